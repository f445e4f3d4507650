/*
 * Moves a walking viewpoint over the ground and places both the view and the player instance from
 * it. Step is the per-frame entry: Look turns the head, then Update probes the ground, applies
 * gravity, steers the velocity towards the inputs and writes the poses. The probe reads from where
 * the instance was last placed, so each Update relies on the placement made by the one before, by
 * Init or by SetPosition. Horizontal velocity is stored negated: the position moves by minus dt
 * times it.
 */
#include "PlayerController.h"

#include <cmath>

#include "CameraInput.h"

namespace viewer {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;

}  // namespace

float BobWave::Evaluate(float speed, float phase) const {
    // The amplitude grows with speed: 0.01 at rest plus 0.001 per unit gives 0.06 at speed 50. The
    // cosine form runs from 0 down to -2a, so it starts at rest and only swings to one side of it.
    const float a = speed * amplitudePerSpeed + amplitude;
    switch (function) {
        case kSin: return std::sin(phase * frequency) * a;
        case kCos: return (std::cos(phase * frequency) - 1.0f) * a;
        default: return 0.0f;
    }
}

void PlayerController::SetDefaults() {
    mVerticalOffset = 0.0f;
    mEnabled = 1;
    mCollRest = 0.5f;
    mCrouchHeight = 0.75f;
    mCrouchSpeed = 3.0f;
    mCrouchMove = 0.9f;
    mCrouch = 0.0f;
    mLookRate = 2.0f;
    mJumpRate = 4.0f;
    mYawRate = 2.5f;
    const float fore[3] = {75.0f, 50.0f, 100.0f}, aft[3] = {60.0f, 50.0f, 60.0f}, strafe[3] = {5.0f, 25.0f, 50.0f};
    for (int i = 0; i < 3; ++i) {
        mFore[i] = fore[i];
        mAft[i] = aft[i];
        mStrafe[i] = strafe[i];
    }
    mBobPhase = 0.0f;
    mEyeRate[0] = 2.0f;
    mEyeRate[1] = 0.7f;
    // Amplitudes start at 0, so the eye does not bob until they are set, even for the two waves
    // given a function below.
    for (BobWave& w : mWaves) w = BobWave();
    mWaves[kWaveX].function = BobWave::kSin;
    mWaves[kWaveY].function = BobWave::kCos;
    mEyeHeight = 1.71f;
    mStepHeight = 0.4f;
    mInsHeight = 0.9f;
    mGroundTracking = 1;
    for (int i = 0; i < 3; ++i) mPosition[i] = mVelocity[i] = 0.0f;
    mHeading = mPitch = mPendingYaw = 0.0f;
}

int32_t PlayerController::Init(WalkWorld* world) {
    mWorld = world;
    SetDefaults();
    // With the defaults this is 0.4 - 0.9 = -0.5. The instance stands 0.9 above the position, so
    // the probe sits 0.4, one step height, above the feet.
    const float probe[3] = {0.0f, mStepHeight - mInsHeight, 0.0f};
    mHasPlayer = world && world->CreatePlayer(probe);
    if (!mHasPlayer) return -1;
    // The probe starts where the position is, so that the first update finds
    // the ground under it rather than under the origin of a fresh instance.
    world->PlacePlayer(mPosition[0], mPosition[1] + mInsHeight, mPosition[2], 0.0f, 0.0f, 0.0f);
    Update(0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}

void PlayerController::Release() {
    if (mHasPlayer && mWorld) mWorld->DeletePlayer();
    mHasPlayer = false;
}

void PlayerController::Look(float pitchInput, float yawInput, float rollInput) {
    mPitch += pitchInput * mLookRate;
    // Pitch stops at straight up and straight down, while the heading below wraps round.
    mPitch = mPitch < -kHalfPi ? -kHalfPi : mPitch > kHalfPi ? kHalfPi : mPitch;
    mHeading = std::fmod(mHeading - (yawInput * mLookRate + mPendingYaw), kTwoPi);
    // Cleared because the heading has just taken it in; otherwise the next Look would apply it
    // again.
    mPendingYaw = 0.0f;
    mRoll += rollInput;
}

void PlayerController::Update(float dt, float forwardInput, float turnInput, float strafeInput) {
    float* const pos = mPosition;
    float* const vel = mVelocity;

    float normal[3] = {0.0f, -1.0f, 0.0f};
    float h = kNoGround;
    if (mHasPlayer && mGroundTracking) h = mWorld->ProbeGround(normal);
    // No ground: stand on the height-0 plane.
    if (h == kNoGround) {
        // Chosen so that the position cancels out of target below, leaving only mVerticalOffset -
        // mCrouch. Switching ground tracking off leads here too.
        h = -(pos[1] + mStepHeight);
        normal[0] = 0.0f;
        normal[1] = -1.0f;
        normal[2] = 0.0f;
    }
    // h is the ground's height relative to the probe, one step height above the feet. On level
    // ground it is -0.4 with the defaults, and target equals the current height.
    const float target = pos[1] + mVerticalOffset + mStepHeight - mCrouch + h;

    vel[1] -= dt * kGravity;
    pos[1] += vel[1];

    float wave[kNumWaves] = {};
    float ox = 0.0f, oy = 0.0f, oz = 0.0f;
    // Up to one step above the target still counts as walking, so going down a stair does not cut
    // off steering while gravity closes the gap.
    if (target + mStepHeight < pos[1]) {
        // In the air: the horizontal velocity and the heading carry on.
        pos[0] -= dt * vel[0];
        pos[2] -= dt * vel[2];
    } else {
        if (pos[1] <= target) {
            // Only a fall is stopped by the ground; an upward speed is kept.
            if (vel[1] <= 0.0f) vel[1] = 0.0f;
            pos[1] = target;
        }
        mHeading = std::fmod(mHeading - turnInput * dt * mYawRate, kTwoPi);
        const float s = std::sin(mHeading), c = std::cos(mHeading);
        // At a crouch of 1 the default mCrouchMove of 0.9 leaves a tenth of the speed.
        const float k = 1.0f - mCrouchMove * mCrouch;

        // Forward speed towards its goal, at the table's rates.
        float vf = s * vel[0] - c * vel[2];
        // Entry 0 is the top speed, 1 the rate of increase and 2 the rate of decrease. Zero input
        // picks mAft, so letting go at a forward speed of 75 slows by 60 per second towards 0.
        const float* table = forwardInput > 0.0f ? mFore : mAft;
        const float goal = k * table[0] * forwardInput;
        if (vf < goal) {
            vf += dt * table[1];
            if (vf > goal) vf = goal;
        } else {
            vf -= dt * table[2];
            if (vf < goal) vf = goal;
        }

        // Side speed: the faster rate only when speeding up towards a
        // non-zero goal.
        float vs = c * vel[0] + s * vel[2];
        const float goalSide = -mStrafe[0] * k * strafeInput;
        if (goalSide > vs) {
            vs += dt * (goalSide > 0.0f ? mStrafe[1] : mStrafe[2]);
            if (vs > goalSide) vs = goalSide;
        } else {
            vs -= dt * (goalSide < 0.0f ? mStrafe[1] : mStrafe[2]);
            if (vs < goalSide) vs = goalSide;
        }

        // The inverse of the split into vf and vs, using the same heading. At heading 0 a forward
        // speed of 10 becomes vel[2] = -10, and pos[2] then rises.
        vel[0] = c * vs + s * vf;
        vel[2] = s * vs - c * vf;

        const float speed = std::sqrt(vel[0] * vel[0] + vel[2] * vel[2]);
        mBobPhase += dt * (speed * mEyeRate[1] + mEyeRate[0]);
        // Taken back below 2 pi in one step: a rate from the parameter file
        // can make the phase too large for repeated subtraction to move.
        if (mBobPhase > kTwoPi) mBobPhase = std::fmod(mBobPhase, kTwoPi);
        for (int i = 0; i < kNumWaves; ++i) wave[i] = mWaves[i].Evaluate(speed, mBobPhase);
        // The sideways and fore-aft waves are turned by the heading, so the bob follows the
        // walking direction. These offsets go only into the view and never build up in the
        // position.
        ox = c * wave[kWaveX] - s * wave[kWaveZ];
        oz = s * wave[kWaveX] + c * wave[kWaveZ];
        oy = wave[kWaveY];

        // Walk along the ground's slope: the step is projected onto the
        // face's plane.
        const float dx = dt * vel[0], dz = dt * vel[2];
        // Needs a unit normal. With normal (0.6, -0.8, 0) and dx = 1, p is 0.6: pos[0] drops by
        // 0.64 and pos[1] by 0.48, a step of length 0.8 along the slope.
        const float p = dx * normal[0] + dz * normal[2];
        pos[0] -= dx - p * normal[0];
        pos[1] += p * normal[1];
        pos[2] -= dz - p * normal[2];
    }
    oy -= mCrouch;

    const float yaw = mHeading + mPendingYaw + wave[kWaveQ];
    const float roll = wave[kWaveR] + mRoll;
    if (mWorld && mWorld->HasView())
        mWorld->PlaceView(-(ox + pos[0]), -(pos[1] + mEyeHeight + oy), -(oz + pos[2]), wave[kWaveP] + mPitch, yaw,
                          roll);
    // The instance is placed after the move so that the next probe starts under the new position.
    if (mHasPlayer) mWorld->PlacePlayer(pos[0], pos[1] + mInsHeight - mCrouch, pos[2], 0.0f, -yaw, -roll);
}

// Moves the instance at once, so the next probe is taken at the new place. The velocity is kept,
// and the view follows at the next Update.
void PlayerController::SetPosition(float x, float y, float z, float heading) {
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    mHeading = heading;
    if (mHasPlayer) mWorld->PlacePlayer(x, y + mInsHeight, z, 0.0f, 0.0f, 0.0f);
}

void PlayerController::ReadInstancePose() {
    if (!mHasPlayer) return;
    float pitch = 0.0f, roll = 0.0f;
    mWorld->GetPlayerPose(&mPosition[0], &mPosition[1], &mPosition[2], &pitch, &mHeading, &roll);
}

void PlayerController::SetLook(float pitchFraction, float yawFraction, uint32_t value) {
    // Fractions are of a quarter turn: 0.5 gives pi/4. The yaw waits in mPendingYaw, where Update
    // adds it to the view until Look takes it into the heading.
    mPitch = pitchFraction * kHalfPi;
    mPendingYaw = yawFraction * kHalfPi;
    mLookValue = value;
}

void PlayerController::Step(float dt) {
    if (!mEnabled) return;
    const CameraInput& in = TheCameraInput;
    // Looking comes before moving so that the step uses this frame's heading. The height change
    // comes last and takes effect in the next Update.
    Look(in.pitch, in.yaw, 0.0f);
    Update(dt, in.forward, 0.0f, in.strafe);
    MoveVertical(-2.0f * dt * in.vertical);
}

}  // namespace viewer
