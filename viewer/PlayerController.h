// The walk camera: a person walking over the scene. It speeds up and slows
// down towards the speeds the forward and strafe inputs ask for, follows the
// ground found by a height probe under the "player" instance, falls under
// gravity when the ground drops away by more than a step, bobs the eye by six
// waves, and each update places the camera view at eye height and the player
// instance at the position. Its tuning values can come from a keyword text
// file (ReadParams).
//
// Without a player instance (Init failed) the camera still moves and places
// the view, over the height-0 plane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "WalkWorld.h"

namespace viewer {

struct BobWave {
    enum Function : uint32_t { kNone = 0, kSin = 1, kCos = 2 };

    uint32_t function = kNone;
    float frequency = 0.0f;          // multiplies the phase
    float amplitude = 0.0f;          // at rest
    float amplitudePerSpeed = 0.0f;  // added per unit of horizontal speed

    float Evaluate(float speed, float phase) const;
};

class PlayerController {
public:
    enum Wave { kWaveX, kWaveY, kWaveZ, kWaveP, kWaveQ, kWaveR, kNumWaves };
    static constexpr float kGravity = 5.81f;
    static constexpr float kNoGround = -500.0f;

    PlayerController() = default;

    // 0, or -1 when the player instance cannot be made (the camera then
    // walks without one). Sets every default.
    int32_t Init(WalkWorld* world);
    void Release();
    void Look(float pitchInput, float yawInput, float rollInput);
    void Update(float dt, float forwardInput, float turnInput, float strafeInput);
    void MoveVertical(float d) { mVerticalOffset += d; }
    void SetGroundTracking(int32_t on) { mGroundTracking = on; }
    void SetPosition(float x, float y, float z, float heading);
    void ReadInstancePose();
    void SetLook(float pitchFraction, float yawFraction, uint32_t value);
    // One frame from TheCameraInput, while enabled.
    void Step(float dt);
    int32_t IsEnabled() const { return mEnabled; }
    void SetEnabled(int32_t value) { mEnabled = value; }

    // The tuning values of a keyword text file; a file that cannot be opened
    // changes nothing.
    void ReadParams(const char* fileName);
    void ReadParamsText(const char* data, size_t size);

    WalkWorld* mWorld = nullptr;
    bool mHasPlayer = false;
    float mVerticalOffset = 0.0f;
    int32_t mEnabled = 0;
    float mCollRest = 0.0f;
    float mCrouchHeight = 0.0f;
    float mCrouchSpeed = 0.0f;
    float mCrouchMove = 0.0f;
    float mCrouch = 0.0f;
    float mPitch = 0.0f;
    float mPendingYaw = 0.0f;
    uint32_t mLookValue = 0;
    float mLookRate = 0.0f;
    float mJumpRate = 0.0f;
    float mYawRate = 0.0f;
    float mFore[3] = {};
    float mAft[3] = {};
    float mStrafe[3] = {};
    float mBobPhase = 0.0f;
    float mEyeRate[2] = {};
    BobWave mWaves[kNumWaves];
    int32_t mGroundTracking = 0;
    float mHeading = 0.0f;
    float mRoll = 0.0f;
    float mEyeHeight = 0.0f;
    float mStepHeight = 0.0f;
    float mInsHeight = 0.0f;
    float mPosition[3] = {};
    float mVelocity[3] = {};

private:
    void SetDefaults();
};

}  // namespace viewer
