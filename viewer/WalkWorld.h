// What the walk camera asks of the scene it walks in, and nothing more: the
// "player" instance with its one height probe, and the camera view. Kept
// narrow so that the camera's motion can be driven over any ground.
#pragma once

namespace viewer {

class WalkWorld {
public:
    virtual ~WalkWorld() = default;

    // Makes the "player" instance: moveable, shown but not rendered, with one
    // height probe at the point given in its own frame. False when it cannot
    // be made.
    virtual bool CreatePlayer(const float probe[3]) = 0;
    virtual void DeletePlayer() = 0;
    // Resets the probe to -500, tests it against the scene's height targets
    // and returns its height (positive when the ground lies above the probe).
    // The face normal is written only when a face was found.
    virtual float ProbeGround(float normal[3]) = 0;
    // Angles in radians.
    virtual void PlacePlayer(float x, float y, float z, float pitch, float yaw, float roll) = 0;
    virtual void GetPlayerPose(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const = 0;
    // False when there is no view to place; the view takes the negated eye
    // position.
    virtual bool HasView() const = 0;
    virtual void PlaceView(float x, float y, float z, float pitch, float yaw, float roll) = 0;
};

}  // namespace viewer
