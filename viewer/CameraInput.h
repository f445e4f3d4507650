// The per-frame camera input: written by ReadCameraInput from the keyboard
// and mouse, read by the frame and the walk camera.
#pragma once

namespace viewer {

struct CameraInput {
    float forward = 0.0f;   // -1, 0 or 1
    float strafe = 0.0f;    // -1, 0 or 1
    float vertical = 0.0f;  // height change this frame
    float yaw = 0.0f;       // scaled mouse motion; kept while no button is held
    float pitch = 0.0f;
    float roll = 0.0f;
    float verticalHeld = 0.0f;  // seconds A or Z has been held
};

extern CameraInput TheCameraInput;

}  // namespace viewer
