// The walk camera over height fields: standing at eye height, speeding up and
// slowing down at the tables' rates, strafing, slopes, the terrain's edge,
// falling, looking, and the parameter file.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/TempFolder.h"
#include "CameraInput.h"
#include "PlayerController.h"
#include "WalkTestWorld.h"

using viewer::BobWave;
using viewer::PlayerController;

namespace {

constexpr float kPi = 3.14159265358979f;
// These mirror the controller's default heights, and kGravityStep is the fall speed gained in one
// 0.1 s frame: 0.1 x 5.81 = 0.581.
constexpr float kEye = 1.71f, kIns = 0.9f, kDt = 0.1f, kGravityStep = kDt * 5.81f;

// The controller goes on using the world passed to Init, so world is declared first and is
// destroyed after pc. The ground callback captures the height by value because it outlives the
// constructor.
struct Walker {
    WalkTestWorld world;
    PlayerController pc;
    explicit Walker(float groundHeight = 0.0f) {
        world.ground = [groundHeight](float, float) { return groundHeight; };
    }
    // A failed ASSERT returns only from Start, so the calling test still runs its remaining lines.
    void Start() { ASSERT_EQ(pc.Init(&world), 0); }
};

}  // namespace

TEST(WalkCamera, InitStandsTheEyeOverTheFoundGround) {
    Walker w(2.0f);
    w.Start();
    EXPECT_EQ(w.pc.mPosition[1], 2.0f);
    EXPECT_FLOAT_EQ(w.world.eye.y, 2.0f + kEye);
    EXPECT_FLOAT_EQ(w.world.player.y, 2.0f + kIns);
    EXPECT_EQ(w.world.eye.x, 0.0f);
    EXPECT_EQ(w.world.eye.z, 0.0f);
    // The probe sits STEPHEIGHT - INSHEIGHT below the instance.
    EXPECT_FLOAT_EQ(w.world.probe[1], 0.4f - 0.9f);
}

TEST(WalkCamera, ForwardSpeedsUpAtForeAndSlowsAtAft) {
    Walker w;
    w.Start();
    // Speed after frame k (up to 75): 50 * 0.1 * k; z grows by dt * speed.
    float z = 0, speed = 0;
    // Speed is raised before it is applied: 5, 10, 15, 20 give z = 0.5, 1.5, 3.0, 5.0. Moving
    // first would leave z one frame behind.
    for (int k = 1; k <= 4; ++k) {
        w.pc.Update(kDt, 1, 0, 0);
        speed += kDt * 50.0f;
        z += kDt * speed;
        EXPECT_NEAR(w.pc.mPosition[2], z, 1e-4f) << k;
        EXPECT_NEAR(w.world.eye.z, z, 1e-4f) << k;
    }
    EXPECT_NEAR(w.world.eye.y, kEye, 1e-6f);
    // Released: AFT[2] = 60 per second, not FORE[2] = 100.
    w.pc.Update(kDt, 0, 0, 0);
    speed -= kDt * 60.0f;
    z += kDt * speed;
    EXPECT_NEAR(w.pc.mPosition[2], z, 1e-4f);
    for (int k = 0; k < 3; ++k) w.pc.Update(kDt, 0, 0, 0);  // 14 -> 8 -> 2 -> 0, not below
    // Only two terms, since the third of these frames already has speed 0: z goes from 6.4 to 7.4.
    z += kDt * (8.0f + 2.0f);
    EXPECT_NEAR(w.pc.mPosition[2], z, 1e-4f);
    EXPECT_NEAR(w.pc.mVelocity[2], 0.0f, 1e-5f);
}

TEST(WalkCamera, BackwardFromRestAtAftRates) {
    Walker w;
    w.Start();
    w.pc.Update(kDt, -1, 0, 0);  // speeds up at AFT[2] = 60
    EXPECT_NEAR(w.pc.mPosition[2], -kDt * (kDt * 60.0f), 1e-5f);
    const float z = w.pc.mPosition[2];
    w.pc.Update(kDt, 0, 0, 0);  // released: slows at AFT[1] = 50, from -6 to -1
    // Traced: the first frame reaches speed -6 and z = -0.6, the second slows to -1 and ends at z
    // = -0.7.
    EXPECT_NEAR(w.pc.mPosition[2], z - kDt * (kDt * 60.0f - kDt * 50.0f), 1e-5f);
}

TEST(WalkCamera, StrafeRightMovesTowardsPlusX) {
    Walker w;
    w.Start();
    w.pc.Update(kDt, 0, 0, 1);  // side speed 2.5 (STRAFE[1] = 25)
    EXPECT_NEAR(w.pc.mPosition[0], kDt * 2.5f, 1e-5f);
    w.pc.Update(kDt, 0, 0, 1);  // capped at STRAFE[0] = 5
    // The second frame lands exactly on 5, giving x = 0.25 + 0.5 = 0.75. The slope test below runs
    // on for two more frames, where an uncapped speed would show.
    EXPECT_NEAR(w.pc.mPosition[0], kDt * 2.5f + kDt * 5.0f, 1e-5f);
}

TEST(WalkCamera, TurnedHeadingWalksAlongIt) {
    Walker w;
    w.Start();
    w.pc.mHeading = 0.5f * kPi;  // s = 1, c = 0: forward runs along +x
    w.pc.Update(kDt, 1, 0, 0);
    // One forward frame covers 0.1 x 5 = 0.5, and at this heading all of it goes into x, with a
    // negative sign.
    EXPECT_NEAR(w.pc.mPosition[0], -kDt * (kDt * 50.0f), 1e-5f);
    EXPECT_NEAR(w.pc.mPosition[2], 0.0f, 1e-5f);
}

TEST(WalkCamera, ClimbsASlopeAlongItsPlane) {
    // Ground y = s x; a step m along x on it moves m / (1 + s^2) in x and s
    // times that in y (the step is projected onto the face's plane).
    const float s = 0.5f;
    Walker w;
    w.world.ground = [s](float x, float) { return s * x; };
    // The callback fills in a unit normal (-s, 1, 0) / len. Taking the normal part out of a step
    // (m, 0, 0) leaves m / (1 + s^2) in x and s times that in y.
    w.world.slope = [s](float, float, float* n) {
        const float len = std::sqrt(1 + s * s);
        n[0] = -s / len;
        n[1] = 1 / len;
        n[2] = 0;
    };
    w.Start();
    float x = 0, side = 0;
    for (int k = 1; k <= 4; ++k) {
        w.pc.Update(kDt, 0, 0, 1);
        side = std::min(side + kDt * 25.0f, 5.0f);
        // With s = 0.5 the factor is 0.8, so side speeds 2.5, 5, 5, 5 give x = 0.2, 0.6, 1.0, 1.4
        // and half of that in y.
        x += kDt * side / (1 + s * s);
        EXPECT_NEAR(w.pc.mPosition[0], x, 1e-4f) << k;
        EXPECT_NEAR(w.pc.mPosition[1], s * x, 1e-4f) << k;
        EXPECT_NEAR(w.world.eye.y, s * x + kEye, 1e-4f) << k;
    }
}

TEST(WalkCamera, OverTheTerrainEdgeItFallsKeepingItsSpeed) {
    Walker w(1.0f);
    w.world.extent = 1.0f;
    w.Start();
    w.pc.SetPosition(0.95f, 1.0f, 0.0f, 0.0f);
    // mVelocity[0] has the opposite sign to the movement in x. Strafe stays held in every update
    // below so that the speed remains at its cap of 5.
    w.pc.mVelocity[0] = -5.0f;  // 5 units per second towards +x
    w.pc.Update(kDt, 0, 0, 1);  // still on the terrain
    EXPECT_NEAR(w.pc.mPosition[0], 1.45f, 1e-5f);
    // The step ends at x = 1.45, past the extent of 1, yet the height is unchanged: the fall
    // begins only in the next update.
    EXPECT_NEAR(w.pc.mPosition[1], 1.0f, 1e-6f);
    w.pc.Update(kDt, 0, 0, 1);  // off it: ground is the height-0 plane, 1 below
    // The vertical velocity is added to the height whole, not scaled by dt again: 1 - 0.581 =
    // 0.419.
    EXPECT_NEAR(w.pc.mPosition[1], 1.0f - kGravityStep, 1e-5f);
    EXPECT_NEAR(w.pc.mPosition[0], 1.95f, 1e-5f);
    EXPECT_NEAR(w.pc.mVelocity[1], -kGravityStep, 1e-6f);
    w.pc.Update(kDt, 0, 0, 1);  // 0.419 - 1.162 is below 0: landed
    // Landing sets the height to the ground's and clears the fall speed, so both compare exactly.
    EXPECT_EQ(w.pc.mPosition[1], 0.0f);
    EXPECT_EQ(w.pc.mVelocity[1], 0.0f);
    EXPECT_NEAR(w.pc.mPosition[0], 2.45f, 1e-5f);
}

TEST(WalkCamera, HigherGroundLiftsInOneUpdate) {
    Walker w(0.0f);
    w.Start();
    w.world.ground = [](float, float) { return 0.3f; };  // within a step
    // A fall speed is planted so that the test can see the lift clear it as well as raise the
    // position.
    w.pc.mVelocity[1] = -1.0f;
    w.pc.Update(kDt, 0, 0, 0);
    EXPECT_FLOAT_EQ(w.pc.mPosition[1], 0.3f);
    EXPECT_EQ(w.pc.mVelocity[1], 0.0f);
}

TEST(WalkCamera, WithoutGroundTrackingTheEyeRidesTheOffsetPlane) {
    Walker w(5.0f);
    w.Start();
    w.pc.SetGroundTracking(0);
    w.pc.MoveVertical(0.5f);
    // Compared with the count at this point rather than with 0, so probes made during Init do not
    // matter.
    const int probes = w.world.probes;
    // Only the height after all 40 updates is checked; the way down from 5 is left open.
    for (int i = 0; i < 40; ++i) w.pc.Update(kDt, 0, 0, 0);
    EXPECT_EQ(w.world.probes, probes);
    EXPECT_NEAR(w.world.eye.y, 0.5f + kEye, 1e-4f);
}

TEST(WalkCamera, LookClampsPitchAndWrapsHeading) {
    Walker w;
    w.Start();
    w.pc.Look(10.0f, 0, 0);
    EXPECT_FLOAT_EQ(w.pc.mPitch, 0.5f * kPi);
    w.pc.Look(-20.0f, 0, 0);
    EXPECT_FLOAT_EQ(w.pc.mPitch, -0.5f * kPi);
    w.pc.Look(0, 7.0f, 0.25f);  // heading -= 7 x LOOKRATE 2, kept within 2 pi
    // fmod keeps the sign of its first argument, so the heading stays negative: -14 + 4 pi, about
    // -1.434.
    EXPECT_NEAR(w.pc.mHeading, std::fmod(-14.0f, 2 * kPi), 1e-5f);
    EXPECT_FLOAT_EQ(w.pc.mRoll, 0.25f);
    // A frame of zero length moves nothing but still passes the new angles on; the player gets yaw
    // and roll negated.
    w.pc.Update(0, 0, 0, 0);
    EXPECT_NEAR(w.world.eye.yaw, w.pc.mHeading, 1e-6f);
    EXPECT_NEAR(w.world.player.yaw, -w.pc.mHeading, 1e-6f);
    EXPECT_FLOAT_EQ(w.world.player.roll, -0.25f);
}

// A failed Init leaves the controller usable: Update places the eye but never probes, so the
// ground at 3 has no effect.
TEST(WalkCamera, WithoutAPlayerItStillPlacesTheView) {
    Walker w(3.0f);
    w.world.refuse = true;
    EXPECT_EQ(w.pc.Init(&w.world), -1);
    w.pc.Update(kDt, 1, 0, 0);
    EXPECT_EQ(w.world.probes, 0);
    EXPECT_NEAR(w.world.eye.y, kEye, 1e-5f);  // over the height-0 plane
    w.pc.Release();                           // nothing to delete
}

TEST(WalkCamera, ReleaseDeletesThePlayer) {
    Walker w;
    w.Start();
    w.pc.Release();
    EXPECT_FALSE(w.world.created);
}

TEST(WalkCamera, StepTakesTheCameraInput) {
    Walker w;
    w.Start();
    // The input is a global shared by all tests, so it is cleared here and again at the end.
    viewer::TheCameraInput = {};
    viewer::TheCameraInput.forward = 1;
    viewer::TheCameraInput.vertical = 0.25f;
    w.pc.Step(kDt);
    EXPECT_NEAR(w.pc.mPosition[2], kDt * kDt * 50.0f, 1e-5f);
    EXPECT_FLOAT_EQ(w.pc.mVerticalOffset, -2.0f * kDt * 0.25f);
    w.pc.SetEnabled(0);
    w.pc.Step(kDt);
    // The position is still 0.5 because a disabled Step ignores the input; otherwise this frame
    // would add 0.1 x 10 = 1.
    EXPECT_NEAR(w.pc.mPosition[2], kDt * kDt * 50.0f, 1e-5f);
    viewer::TheCameraInput = {};
}

TEST(WalkCamera, BobWaves) {
    const BobWave sin{BobWave::kSin, 2.0f, 0.1f, 0.01f}, cos{BobWave::kCos, 1.0f, 0.2f, 0.0f}, none{};
    EXPECT_FLOAT_EQ(sin.Evaluate(10, 0.3f), std::sin(0.6f) * (10 * 0.01f + 0.1f));
    // The cosine wave has 1 subtracted, so it starts from 0 at phase 0 just like the sine: (0.8776
    // - 1) x 0.2 = -0.0245.
    EXPECT_FLOAT_EQ(cos.Evaluate(3, 0.5f), (std::cos(0.5f) - 1) * 0.2f);
    EXPECT_EQ(none.Evaluate(3, 0.5f), 0.0f);
}

TEST(WalkCamera, BobbingMovesTheEyeOnly) {
    Walker w;
    w.Start();
    w.pc.mWaves[PlayerController::kWaveY] = {BobWave::kCos, 1.0f, 0.05f, 0.0f};
    w.pc.Update(kDt, 0, 0, 0);  // phase = dt x EYERATE[0] at rest
    const float phase = kDt * 2.0f;
    // At phase 0.2 the wave is (0.9801 - 1) x 0.05, about -0.001, well above the tolerance.
    EXPECT_NEAR(w.world.eye.y, kEye + (std::cos(phase) - 1) * 0.05f, 1e-6f);
    EXPECT_NEAR(w.world.player.y, kIns, 1e-6f);
}

TEST(WalkParams, ReadsEveryKey) {
    TempFolder dir;
    dir.WriteFile("walk.txt",
                  "// tuning\r\n"
                  "FORE=(1,2,3)\r\nAFT=(4,5,6)\nYAWRATE=(7)\nJUMPRATE=(8)\nSTRAFE=(9,10,11)\nEYERATE=(12,13)\n"
                  "CROUCHHEIGHT=(14)\nCROUCHSPEED=(15)\nCROUCHMOVE=(16)\n"
                  "xfunc=cos\nYFUNC=TAN\nRFUNC=SIN\nQMODEL=(17,18,19)\n"
                  "EYEHEIGHT=(20)\nSTEPHEIGHT=(21)\nINSHEIGHT=(22)\nLOOKRATE=(23)\nCOLLREST=(24)\nFOV=(90,60)\n"
                  "// FORE=(99,99,99)\n"
                  "ZFUNC=COS");  // no line end: keeps its last character
    Walker w;
    w.Start();
    // The file was written as walk.txt, so this also needs a lookup that ignores case.
    w.pc.ReadParams(dir.At("WALK.TXT").c_str());
    const PlayerController& p = w.pc;
    EXPECT_EQ(p.mFore[0], 1);
    EXPECT_EQ(p.mFore[2], 3);
    EXPECT_EQ(p.mAft[1], 5);
    EXPECT_EQ(p.mYawRate, 7);
    EXPECT_EQ(p.mJumpRate, 8);
    EXPECT_EQ(p.mStrafe[2], 11);
    EXPECT_EQ(p.mEyeRate[1], 13);
    EXPECT_EQ(p.mCrouchHeight, 14);
    EXPECT_EQ(p.mCrouchSpeed, 15);
    EXPECT_EQ(p.mCrouchMove, 16);
    EXPECT_EQ(p.mWaves[PlayerController::kWaveX].function, BobWave::kCos);
    // TAN is not a known function name and gives no wave, while the lower-case xfunc=cos is
    // accepted.
    EXPECT_EQ(p.mWaves[PlayerController::kWaveY].function, BobWave::kNone);
    EXPECT_EQ(p.mWaves[PlayerController::kWaveZ].function, BobWave::kCos);
    EXPECT_EQ(p.mWaves[PlayerController::kWaveR].function, BobWave::kSin);
    EXPECT_EQ(p.mWaves[PlayerController::kWaveQ].amplitudePerSpeed, 19);
    EXPECT_EQ(p.mEyeHeight, 20);
    EXPECT_EQ(p.mStepHeight, 21);
    EXPECT_EQ(p.mInsHeight, 22);
    EXPECT_EQ(p.mLookRate, 23);
    EXPECT_EQ(p.mCollRest, 24);
}

TEST(WalkParams, MissingValuesReadAsZeroAndAMissingFileChangesNothing) {
    TempFolder dir;
    dir.WriteFile("short.txt", "FORE=(1)\n");
    Walker w;
    w.Start();
    w.pc.ReadParams(dir.At("NONE.TXT").c_str());
    EXPECT_EQ(w.pc.mFore[1], 50);
    w.pc.ReadParams(dir.At("SHORT.TXT").c_str());
    EXPECT_EQ(w.pc.mFore[0], 1);
    // Values left out become 0 instead of keeping the default of 50.
    EXPECT_EQ(w.pc.mFore[1], 0);
    EXPECT_EQ(w.pc.mFore[2], 0);
}

TEST(WalkParams, HugeRatesFromTheFileDoNotStallTheUpdate) {
    Walker w;
    w.Start();
    const std::string text = "EYERATE=(1e38,1e38)\nFORE=(1e38,1e38,1e38)\n";
    w.pc.ReadParamsText(text.data(), text.size());
    w.pc.Update(kDt, 1, 0, 0);
    w.pc.Update(kDt, 1, 0, 0);  // the phase is infinite now: it must not loop
    // Written as "not greater" because the phase may end up as NaN, for which every ordered
    // comparison is false.
    EXPECT_FALSE(w.pc.mBobPhase > 2 * kPi);
}
