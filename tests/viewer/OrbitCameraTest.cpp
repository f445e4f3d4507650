// The orbit camera: stepping within limits and wrapping, follow-angle
// smoothing, and the pose against the spherical formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "OrbitCamera.h"

using viewer::OrbitCamera;
using viewer::OrbitTarget;

namespace {
// Checks one camera at a time against values worked out by hand. A step is a mode multiplier times
// a rate times the frame time, after which distance and elevation are limited and azimuth is
// wrapped. ComputePose moves the follow angles towards the target's goals, writes the outcome back
// into the target, and fills six values: three for position, then three for the angles.
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
}  // namespace

TEST(OrbitCamera, Defaults) {
    OrbitCamera cam;
    EXPECT_FLOAT_EQ(cam.GetDistance(), 7.25f);
    EXPECT_FLOAT_EQ(cam.GetElevation(), 0.15f);
    EXPECT_FLOAT_EQ(cam.GetAzimuth(), 0.0f);
    // Follow times are the reciprocals of the stored rates: 2.5 per second reads as 0.4 s.
    EXPECT_FLOAT_EQ(cam.GetElevationFollowTime(), 1.0f / 2.5f);
    EXPECT_FLOAT_EQ(cam.GetAzimuthFollowTime(), 1.0f / 1000.5f);
}

TEST(OrbitCamera, PageUpShortensByFourPerSecondAndStopsAtOneHundredth) {
    OrbitCamera cam;
    cam.DecreaseDistance(1, 0.5f, false);  // 2.0 (mode 1) x rate 2.0 x 0.5 s
    EXPECT_FLOAT_EQ(cam.GetDistance(), 7.25f - 2.0f);
    // Ten more steps of 2.0 from 5.25 would end at -14.75, so the floor must take hold on the way.
    for (int i = 0; i < 10; ++i) cam.DecreaseDistance(1, 0.5f, false);
    EXPECT_FLOAT_EQ(cam.GetDistance(), 0.01f);
    cam.DecreaseDistance(1, 0.5f, true);  // the floor holds without clamping too
    EXPECT_FLOAT_EQ(cam.GetDistance(), 0.01f);
}

TEST(OrbitCamera, StepsByModeMultiplier) {
    struct Case {
        int mode;
        float distanceStep, angleStep;  // multiplier x rate x dt, dt = 1
    } cases[] = {{1, 2.0f * 2.0f, 2.0f * 0.4f}, {0, 0.5f * 2.0f, 0.2f * 0.4f}, {3, 0.5f * 2.0f, 0.2f * 0.4f}};
    // Mode 1 is the coarse one, with steps of 4.0 and 0.8; modes 0 and 3 share 1.0 and 0.08. The
    // elevation reaches -0.65 in mode 1, so it may go below zero.
    for (const Case& c : cases) {
        OrbitCamera cam;
        cam.IncreaseDistance(c.mode, 1.0f, false);
        cam.IncreaseAzimuth(c.mode, 1.0f, false);
        cam.DecreaseElevation(c.mode, 1.0f, false);
        EXPECT_FLOAT_EQ(cam.GetDistance(), 7.25f + c.distanceStep) << c.mode;
        EXPECT_FLOAT_EQ(cam.GetAzimuth(), c.angleStep) << c.mode;
        EXPECT_FLOAT_EQ(cam.GetElevation(), 0.15f - c.angleStep) << c.mode;
    }
}

TEST(OrbitCamera, ElevationStopsAtPi) {
    OrbitCamera cam;
    cam.SetElevation(3.0f, false);
    // Each step is 2 x 0.4 x 0.25 = 0.2, so the first would already give 3.2, beyond pi, and the
    // others must hold the limit.
    for (int i = 0; i < 5; ++i) cam.IncreaseElevation(1, 0.25f, false);
    EXPECT_FLOAT_EQ(cam.GetElevation(), kPi);
}

TEST(OrbitCamera, AzimuthWraps) {
    OrbitCamera cam;
    cam.SetAzimuth(6.2f, false);
    cam.IncreaseAzimuth(1, 0.25f, false);  // + 2 x 0.4 x 0.25 = 0.2
    EXPECT_NEAR(cam.GetAzimuth(), 6.4f - kTwoPi, 1e-5f);
    cam.SetAzimuth(7.0f, false);  // set wraps too
    EXPECT_NEAR(cam.GetAzimuth(), 7.0f - kTwoPi, 1e-5f);
}

TEST(OrbitCamera, SetClampsUnlessTold) {
    OrbitCamera cam;
    cam.SetDistance(2000.0f, false);
    EXPECT_FLOAT_EQ(cam.GetDistance(), 1500.0f);
    cam.SetDistance(2000.0f, true);
    EXPECT_FLOAT_EQ(cam.GetDistance(), 2000.0f);
    // 2000 - 2500 = -500 is raised to the general minimum, which is lower than the 0.01 where
    // DecreaseDistance stops.
    cam.AddDistance(-2500.0f, false);
    EXPECT_FLOAT_EQ(cam.GetDistance(), 0.00001f);
}

TEST(OrbitCamera, SaveAndRestore) {
    OrbitCamera cam;
    cam.SaveParameters();
    // Changed after saving, because the limits must come back with the values: the maximum is
    // checked as well as the distance.
    cam.SetDistanceLimits(1.0f, 2.0f, 3.0f);
    cam.SetDistance(1.5f, false);
    cam.SetElevation(0.5f, false);
    cam.RestoreParameters();
    EXPECT_FLOAT_EQ(cam.GetDistance(), 7.25f);
    EXPECT_FLOAT_EQ(cam.mDistance.maximum, 1500.0f);
    EXPECT_FLOAT_EQ(cam.GetElevation(), 0.15f);
}

TEST(OrbitCamera, FollowTimes) {
    OrbitCamera cam;
    cam.SetElevationFollowTime(0.5f);
    EXPECT_FLOAT_EQ(cam.mElevationFollowRate, 2.0f);
    cam.SetAzimuthFollowTime(0.0f);
    // A time of zero has no reciprocal, so the rate becomes a very large finite number. In the
    // other direction, a rate of zero reads as time 0.
    EXPECT_FLOAT_EQ(cam.mAzimuthFollowRate, 1e12f);
    cam.mAzimuthFollowRate = 0.0f;
    EXPECT_FLOAT_EQ(cam.GetAzimuthFollowTime(), 0.0f);
}

TEST(OrbitCamera, PoseIsTheSphericalOffsetPlusTheTarget) {
    OrbitCamera cam;
    cam.SetDistance(10.0f, false);
    cam.SetElevation(0.3f, false);
    cam.SetAzimuth(0.7f, false);
    OrbitTarget t{1, 2, 3, 0.1f, 0.2f, 0.3f, 0, 0};
    cam.ComputePose(&t, 0.1f);
    const float a = 0.3f, b = 0.7f, d = 10.0f;
    // A positive elevation puts the camera below the target: y is about -2.96, with x about 6.15
    // and z about 7.31.
    const float x = std::sin(b) * std::cos(a) * d, y = -std::sin(a) * d, z = std::cos(b) * std::cos(a) * d;
    const float h = std::sqrt(x * x + z * z);
    const float* p = cam.GetPose();
    EXPECT_NEAR(p[0], 1 + x, 1e-5f);
    EXPECT_NEAR(p[1], 2 + y, 1e-5f);
    EXPECT_NEAR(p[2], 3 + z, 1e-5f);
    // The camera's angles are added to the target's own: pitch from height over horizontal
    // distance h, yaw from z over h, and roll passed through.
    EXPECT_NEAR(p[3], 0.1f + std::atan2(y, h), 1e-5f);
    EXPECT_NEAR(p[4], 0.2f - std::acos(-z / h), 1e-5f);  // negated: x >= 0
    EXPECT_NEAR(p[5], 0.3f, 1e-6f);
}

TEST(OrbitCamera, ZeroGoalLeavesTheFollowAngleAlone) {
    OrbitCamera cam;
    cam.SetFollowAngles(0.4f, 0.5f);
    OrbitTarget t{};
    cam.ComputePose(&t, 1.0f);
    EXPECT_FLOAT_EQ(cam.mFollow1, 0.4f);
    EXPECT_FLOAT_EQ(cam.mFollow2, 0.5f);
    // The goal stays zero too; it is not overwritten with the follow angle of 0.4.
    EXPECT_FLOAT_EQ(t.followGoal1, 0.0f);
}

TEST(OrbitCamera, FollowTakesTheShorterWay) {
    OrbitCamera cam;
    cam.SetFollowAngles(0.0f, 0.0f);
    OrbitTarget t{};
    t.followGoal1 = 1.5f * kPi;  // 3pi/2 ahead is pi/2 behind
    cam.ComputePose(&t, 0.1f);   // step = 0.1 x 2.5 x (-pi/2)
    EXPECT_NEAR(cam.mFollow1, 0.1f * 2.5f * (-0.5f * kPi), 1e-5f);
    // The goal is replaced by the angle reached, about -0.39, so after the call the target no
    // longer holds the angle asked for.
    EXPECT_FLOAT_EQ(t.followGoal1, cam.mFollow1);
}

TEST(OrbitCamera, FollowTimeZeroReachesTheGoalInOneFrame) {
    OrbitCamera cam;
    cam.SetElevationFollowTime(0.0f);
    OrbitTarget t{};
    t.followGoal1 = 0.8f;
    t.followGoal2 = 0.6f;
    cam.ComputePose(&t, 0.016f);
    // The huge rate times 16 ms is far above 1, so the step must be held to the remaining
    // difference or it would overshoot.
    EXPECT_FLOAT_EQ(cam.mFollow1, 0.8f);
    // The azimuth follows at 1000.5 per second: 16 ms is far more than enough.
    EXPECT_FLOAT_EQ(cam.mFollow2, 0.6f);
    // Unlike the first goal, the second is written back with pi added: 0.6 becomes about 3.74.
    EXPECT_FLOAT_EQ(t.followGoal2, 0.6f + kPi);
}

TEST(OrbitCamera, PastStraightUpTheCameraRolls) {
    // Both values lie just past pi/2, about 1.571, one on each side; the roll takes the sign of
    // the elevation.
    for (float e : {1.7f, -1.7f}) {
        OrbitCamera cam;
        cam.SetElevation(e, false);
        OrbitTarget t{};
        cam.ComputePose(&t, 0.0f);
        EXPECT_NEAR(cam.GetPose()[5], e > 0 ? kPi : -kPi, 1e-6f) << e;
    }
}

TEST(OrbitCamera, NoHorizontalOffsetGivesYawZeroNotNaN) {
    OrbitCamera cam;
    // Passing true skips the minimum, which would otherwise leave a tiny offset. With h at 0, z /
    // h would be 0 / 0, which is NaN unless handled separately.
    cam.SetDistance(0.0f, true);  // no horizontal offset at all
    OrbitTarget t{};
    cam.ComputePose(&t, 0.0f);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(cam.GetPose()[i])) << i;
}
