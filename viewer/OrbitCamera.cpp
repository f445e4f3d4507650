/*
 * Keeps a distance, an elevation and an azimuth within limits and turns them into a camera pose
 * around a target. The step and set methods change these values between frames. ComputePose then
 * smooths the follow angles, adds them to the elevation and azimuth, converts the sum to an offset
 * with angles that face the target, and adds the target's pose. A changed value therefore shows in
 * GetPose only after the next ComputePose. Angles are in radians and wrap with fmod, which keeps
 * their sign.
 */
#include "OrbitCamera.h"

#include <cmath>

namespace viewer {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

float Multiplier(int32_t mode, float otherwise) {
    return mode == 1 ? 2.0f : otherwise;
}

float Clamped(const OrbitParameter& p, float v) {
    return v < p.minimum ? p.minimum : v > p.maximum ? p.maximum : v;
}

// An increase is held under the maximum and a decrease over the minimum; the
// other limit is left alone.
void StepAngle(OrbitParameter& p, float delta, bool increase, bool noClamp) {
    // The wrap comes before the limits: 6.2 + 0.2 = 6.4 becomes about 0.117, which no longer
    // exceeds a maximum of two pi. With limits of a full turn either way, as the azimuth has at
    // first, the angle can turn endlessly.
    p.value = std::fmod(p.value + delta, kTwoPi);
    if (noClamp) return;
    if (increase && p.value > p.maximum) p.value = p.maximum;
    if (!increase && p.value < p.minimum) p.value = p.minimum;
}

void SetAngle(OrbitParameter& p, float value, bool noClamp) {
    p.value = std::fmod(value, kTwoPi);
    if (!noClamp) p.value = Clamped(p, p.value);
}

float FollowRate(float t) {
    // The huge rate stands for no delay, since Follow cuts its step to the whole difference. Read
    // back through FollowTime it gives 1e-12, not 0.
    return t > 0.0f ? 1.0f / t : 1e12f;
}

float FollowTime(float rate) {
    return rate > 0.0f ? 1.0f / rate : 0.0f;
}

float SignOf(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

// Moves current towards goal the shorter way round, at most dt * rate of the
// difference, and keeps it within [-pi, pi].
float Follow(float current, float goal, float rate, float dt) {
    // From 3.0 to -3.0 the difference of -6.0 becomes about 0.283, the short way across pi. One
    // turn of correction is enough while the two angles are less than three pi apart.
    float d = goal - current;
    if (std::fabs(d) > kPi) d -= SignOf(d) * kTwoPi;
    float step = dt * rate * d;
    // Without this cap a fast rate would overshoot: 1000.5 at a dt of 0.016 asks for 16 times the
    // difference.
    if (std::fabs(d) < std::fabs(step)) step = d;
    current += step;
    if (std::fabs(current) > kPi) current -= SignOf(current) * kTwoPi;
    return current;
}

}  // namespace

// mSaved copies the three parameters, which works because it is declared after them. A restore
// before the first save brings back these defaults.
OrbitCamera::OrbitCamera()
    : mDistance{7.25f, 0.00001f, 1500.0f, 2.0f},
      mElevation{0.15f, -kPi, kPi, 0.4f},
      mElevationFollowRate(2.5f),
      mAzimuth{0.0f, -kTwoPi, kTwoPi, 0.4f},
      mAzimuthFollowRate(1000.5f),
      mSaved{mDistance, mElevation, mAzimuth} {}

// One slot holds the limits and rates along with the values; the follow rates and follow angles
// are not saved.
void OrbitCamera::SaveParameters() {
    mSaved[0] = mDistance;
    mSaved[1] = mElevation;
    mSaved[2] = mAzimuth;
}

void OrbitCamera::RestoreParameters() {
    mDistance = mSaved[0];
    mElevation = mSaved[1];
    mAzimuth = mSaved[2];
}

// The current value is not pulled inside the new limits here; it stays until a later step or set
// clamps it.
void OrbitCamera::SetDistanceLimits(float minimum, float maximum, float rate) {
    mDistance.minimum = minimum;
    mDistance.maximum = maximum;
    mDistance.rate = rate;
}

void OrbitCamera::SetElevationLimits(float minimum, float maximum, float rate) {
    mElevation.minimum = minimum;
    mElevation.maximum = maximum;
    mElevation.rate = rate;
}

void OrbitCamera::SetAzimuthLimits(float minimum, float maximum, float rate) {
    mAzimuth.minimum = minimum;
    mAzimuth.maximum = maximum;
    mAzimuth.rate = rate;
}

void OrbitCamera::IncreaseDistance(int32_t mode, float dt, bool noClamp) {
    mDistance.value += Multiplier(mode, 0.5f) * mDistance.rate * dt;
    if (!noClamp && mDistance.value > mDistance.maximum) mDistance.value = mDistance.maximum;
}

void OrbitCamera::DecreaseDistance(int32_t mode, float dt, bool noClamp) {
    mDistance.value -= Multiplier(mode, 0.5f) * mDistance.rate * dt;
    // This floor holds even with noClamp, so stepping inwards cannot reach the target or come out
    // on its far side.
    if (mDistance.value <= 0.01f) mDistance.value = 0.01f;
    if (!noClamp && mDistance.value < mDistance.minimum) mDistance.value = mDistance.minimum;
}

void OrbitCamera::SetDistance(float value, bool noClamp) {
    mDistance.value = noClamp ? value : Clamped(mDistance, value);
}

void OrbitCamera::AddDistance(float delta, bool noClamp) {
    SetDistance(mDistance.value + delta, noClamp);
}

void OrbitCamera::IncreaseElevation(int32_t mode, float dt, bool noClamp) {
    StepAngle(mElevation, Multiplier(mode, 0.2f) * mElevation.rate * dt, true, noClamp);
}

void OrbitCamera::DecreaseElevation(int32_t mode, float dt, bool noClamp) {
    StepAngle(mElevation, -Multiplier(mode, 0.2f) * mElevation.rate * dt, false, noClamp);
}

void OrbitCamera::SetElevation(float value, bool noClamp) {
    SetAngle(mElevation, value, noClamp);
}

void OrbitCamera::IncreaseAzimuth(int32_t mode, float dt, bool noClamp) {
    StepAngle(mAzimuth, Multiplier(mode, 0.2f) * mAzimuth.rate * dt, true, noClamp);
}

void OrbitCamera::DecreaseAzimuth(int32_t mode, float dt, bool noClamp) {
    StepAngle(mAzimuth, -Multiplier(mode, 0.2f) * mAzimuth.rate * dt, false, noClamp);
}

void OrbitCamera::SetAzimuth(float value, bool noClamp) {
    SetAngle(mAzimuth, value, noClamp);
}

void OrbitCamera::SetElevationFollowTime(float t) {
    mElevationFollowRate = FollowRate(t);
}

void OrbitCamera::SetAzimuthFollowTime(float t) {
    mAzimuthFollowRate = FollowRate(t);
}

float OrbitCamera::GetElevationFollowTime() const {
    return FollowTime(mElevationFollowRate);
}

float OrbitCamera::GetAzimuthFollowTime() const {
    return FollowTime(mAzimuthFollowRate);
}

void OrbitCamera::SetFollowAngles(float a, float b) {
    mFollow1 = a;
    mFollow2 = b;
}

void OrbitCamera::ComputePose(OrbitTarget* target, float dt) {
    // A goal of exactly 0 switches following off for that angle: nothing is smoothed and 0 is
    // added below. Any other goal is overwritten with the smoothed angle, so the caller must set
    // it afresh before each call.
    if (target->followGoal1 != 0.0f) {
        mFollow1 = Follow(mFollow1, target->followGoal1, mElevationFollowRate, dt);
        target->followGoal1 = mFollow1;
    }
    if (target->followGoal2 != 0.0f) {
        mFollow2 = Follow(mFollow2, target->followGoal2, mAzimuthFollowRate, dt);
        target->followGoal2 = mFollow2 + kPi;
    }

    // Past straight up or down the camera is upside down: count the flips.
    const int32_t q = int32_t(mElevation.value * 0.6366197f);
    // q counts whole quarter turns and n the times the elevation passed a pole. Elevation 2.0
    // gives q = 1 and n = 1, a roll of pi; 5.0 gives q = 3 and n = 2, a full turn and upright
    // again.
    const int32_t n = q != 0 ? ((q / std::abs(q)) * (std::abs(q) + 1)) >> 1 : 0;

    const float a = std::fmod(mElevation.value + target->followGoal1, kTwoPi);
    const float b = std::fmod(mAzimuth.value + target->followGoal2, kTwoPi);
    const float d = mDistance.value;
    const float x = std::sin(b) * std::cos(a) * d;
    const float y = -std::sin(a) * d;
    const float z = std::cos(b) * std::cos(a) * d;
    const float h = std::sqrt(x * x + z * z);

    // Straight above or below the target the heading is undefined; face
    // along +z rather than hand the view a NaN.
    float yaw = 0.0f;
    if (h > 0.0f) {
        float c = -z / h;
        // Rounding can push the ratio just past 1, where acos returns NaN.
        c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
        yaw = std::acos(c);
        // acos covers only 0 to pi, so the sign of x picks the side: with the camera at +x of the
        // target, c is 0 and the yaw is -pi/2.
        if (x >= 0.0f) yaw = -yaw;
    }
    const float offset[6] = {x, y, z, std::atan2(y, h), yaw, float(n) * kPi};
    const float base[6] = {target->x, target->y, target->z, target->pitch, target->yaw, target->roll};
    // A plain sum: the target's own yaw and pitch do not swing the offset around it, only the
    // follow angles do.
    for (int i = 0; i < 6; ++i) mPose[i] = offset[i] + base[i];
}

}  // namespace viewer
