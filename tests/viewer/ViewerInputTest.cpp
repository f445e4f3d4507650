// Keyboard and mouse through the DirectInput stand-in: repeat modes as the
// bindings say, event words, mouse scaling and clamping, the camera values,
// and injected input moving the walk and orbit cameras, the walk camera also
// over a terrain mesh in an engine scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "CameraInput.h"
#include "DInput.h"
#include "Instance.h"
#include "Mesh.h"
#include "MeshFixtures.h"
#include "OrbitCamera.h"
#include "PlayerController.h"
#include "Scene.h"
#include "SceneWalkWorld.h"
#include "View.h"
#include "ViewerInput.h"
#include "ViewerSettings.h"
#include "WalkTestWorld.h"
#include "WinWindow.h"

using namespace viewer;

namespace {

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x400000);
constexpr int kWidth = 320, kHeight = 240;

// DirectInput scan codes used below.
enum : uint8_t {
    kQ = 0x10,
    kH = 0x23,
    kA = 0x1E,
    kZ = 0x2C,
    kOne = 0x02,
    kLeftShift = 0x2A,
    kCapsLock = 0x3A,
    kUp = 0xC8,
    kDown = 0xD0,
    kLeft = 0xCB,
    kRight = 0xCD,
    kInsert = 0xD2,
};

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class ViewerInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxwin::ResetWindowSystem();
        vxdi::ResetInput();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = kInstance;
        wc.lpszClassName = "Render";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        window =
            CreateWindowExA(0, "Render", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, kInstance, nullptr);
        ShowWindow(window, SW_SHOW);
        SetActiveWindow(window);
        TheViewerSettings = ViewerSettings();
        TheCameraInput = CameraInput();
    }
    void TearDown() override {
        ShutdownInput();
        vxwin::ResetWindowSystem();
        vxdi::ResetInput();
        TheCameraInput = CameraInput();
    }
    void Start(int32_t accessMode = 2) {
        ASSERT_EQ(InitInput(kInstance, window, nullptr, accessMode, nullptr, 0), 0);
        TheMouse.SetBounds(0, 0, kWidth - 1, kHeight - 1);
        BindViewerKeys();
    }
    // The updates (1-based) in which the key counted as pressed.
    std::vector<int> PressedIn(uint8_t code, int updates, float dt) {
        std::vector<int> out;
        vxdi::SetKey(code, true);
        for (int i = 1; i <= updates; ++i) {
            TheKeyboard.Update(dt);
            if (TheKeyboard.KeyPressed(code)) out.push_back(i);
        }
        vxdi::SetKey(code, false);
        TheKeyboard.Update(dt);
        return out;
    }

    HWND window = nullptr;
};

// A height-target terrain of square cells over [x0, x1] x [z0, z1] with the
// height y(x, z) at its vertices, two triangles a cell wound
// counter-clockwise seen from above (upward faces), as a static instance.
void AddTerrain(Scene& scene, float x0, float x1, float z0, float z1, float cell,
                const std::function<float(float, float)>& y) {
    const int nx = int(std::lround((x1 - x0) / cell)), nz = int(std::lround((z1 - z0) / cell));
    std::vector<float> positions;
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float x = x0 + float(i) * cell, z = z0 + float(j) * cell;
            positions.insert(positions.end(), {x, y(x, z), z});
        }
    std::vector<uint16_t> indices;
    const auto v = [&](int i, int j) { return uint16_t(j * (nx + 1) + i); };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
            indices.insert(indices.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j), v(i + 1, j + 1), v(i, j + 1)});
    Instance* ground = nullptr;
    ASSERT_EQ(scene.CreateInstance(&ground, "TERRAIN", 0), 0);
    meshfix::AddWorldMesh(ground, positions, indices, MESHF_TRILIST | MESHF_HATTARGET);
    ground->SetHatTarget(true);
}

// The walk camera on an engine scene, moved one frame at a time as the
// viewer's frame moves it.
struct SceneWalk {
    Scene scene;
    View view;
    SceneWalkWorld world{&scene, &view};
    PlayerController pc;
    float dt = 0.1f;

    void Frame() {
        ReadCameraInput(dt);
        pc.Look(TheCameraInput.pitch, TheCameraInput.yaw, TheCameraInput.roll);
        pc.Update(dt, TheCameraInput.forward, 0, TheCameraInput.strafe);
        pc.MoveVertical(TheCameraInput.vertical);
    }
    // The eye as the view holds it (negated) and the player instance.
    void Eye(float out[3]) const {
        float p, y, r;
        view.GetPosOrient(&out[0], &out[1], &out[2], &p, &y, &r);
        for (int i = 0; i < 3; ++i) out[i] = -out[i];
    }
    Instance* Player() { return scene.FindInstance("PLAYER", nullptr); }
};

}  // namespace

TEST_F(ViewerInputTest, RepeatModesAsTheBindingsSay) {
    Start();
    EXPECT_EQ(TheKeyboard.mRepeatMode[kH], KEYREPEAT_ONCE);
    EXPECT_EQ(TheKeyboard.mRepeatMode[kUp], KEYREPEAT_EVERY);
    EXPECT_EQ(TheKeyboard.mRepeatMode[kQ], KEYREPEAT_AUTO);  // unbound keys auto-repeat
    // Mode 0: once per press, again after a release.
    EXPECT_EQ(PressedIn(kH, 10, 0.1f), (std::vector<int>{1}));
    EXPECT_EQ(PressedIn(kH, 3, 0.1f), (std::vector<int>{1}));
    // Mode 1 with 0.25 s updates: the timer reaches exactly 0 in update 3,
    // then each update adds more than the 0.1 s interval.
    EXPECT_EQ(PressedIn(kQ, 6, 0.25f), (std::vector<int>{1, 3, 4, 5, 6}));
    // Mode 1 with 0.2 s updates: -0.5 + 0.2 k >= 0 at k = 3 (update 4), then
    // -0.1 + 0.2 >= 0 every update.
    EXPECT_EQ(PressedIn(kQ, 6, 0.2f), (std::vector<int>{1, 4, 5, 6}));
    // Mode 2: every update while held.
    EXPECT_EQ(PressedIn(kUp, 4, 0.1f), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ViewerInputTest, RepeatTimesAreStoredNegative) {
    Start();
    TheKeyboard.SetRepeatTimes(0.3f, -0.05f);
    EXPECT_FLOAT_EQ(TheKeyboard.mInitialDelay, -0.3f);
    EXPECT_FLOAT_EQ(TheKeyboard.mRepeatInterval, -0.05f);
    TheKeyboard.BindKey(kQ + 256, KEYREPEAT_ONCE);  // codes are taken modulo 256
    EXPECT_EQ(TheKeyboard.mRepeatMode[kQ], KEYREPEAT_ONCE);
    EXPECT_FALSE(TheKeyboard.KeyPressed(kQ + 512));
}

TEST_F(ViewerInputTest, AKeyHeldWhileBindingIsConsumed) {
    // Pressed once the keyboard is made: a key held before that reads up.
    ASSERT_EQ(InitInput(kInstance, window, nullptr, 2, nullptr, 0), 0);
    vxdi::SetKey(kH, true);
    BindViewerKeys();
    TheKeyboard.Update(0.1f);
    EXPECT_FALSE(TheKeyboard.KeyPressed(kH));
}

TEST_F(ViewerInputTest, EventWordsCarryModifiersAndCapsLock) {
    Start();
    for (uint8_t code : {kQ, kOne, kLeftShift, kCapsLock}) vxdi::SetKey(code, true);
    TheKeyboard.Update(0.0f);
    std::vector<uint16_t> events;
    for (int i = 0; i < TheKeyboard.GetEventCount(); ++i) events.push_back(TheKeyboard.GetEvent(i));
    // Ascending scan codes; Shift sets 0x8000, Caps Lock takes it off letters.
    EXPECT_EQ(events, (std::vector<uint16_t>{0x8000 | kOne, kQ, 0x8000 | kLeftShift, 0x8000 | kCapsLock}));
}

TEST_F(ViewerInputTest, MoreEventsThanTheListHoldsStillCountAsPressed) {
    Start();
    for (int code = 0x10; code < 0x10 + 30; ++code) vxdi::SetKey(uint8_t(code), true);
    TheKeyboard.Update(0.0f);
    EXPECT_EQ(TheKeyboard.GetEventCount(), Keyboard::kMaxEvents);
    for (int code = 0x10; code < 0x10 + 30; ++code) EXPECT_TRUE(TheKeyboard.KeyPressed(code)) << code;
}

TEST_F(ViewerInputTest, BufferedModeDrainsMoreThanOneChunk) {
    Start(1);
    // 70 changes wait: more than the 64 the read array holds.
    for (int code = 0x10; code < 0x10 + 35; ++code) {
        vxdi::SetKey(uint8_t(code), true);
        vxdi::SetKey(uint8_t(code), false);
    }
    vxdi::SetKey(kZ, true);
    TheKeyboard.Update(0.0f);
    EXPECT_TRUE(TheKeyboard.KeyPressed(kZ));
    EXPECT_FALSE(TheKeyboard.KeyPressed(0x10));
    DWORD waiting = 0xFFFFFFFFu;
    TheKeyboard.mInput.mDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &waiting, DIGDD_PEEK);
    EXPECT_EQ(waiting, 0u);
}

TEST_F(ViewerInputTest, ArrowsGiveForwardAndStrafe) {
    Start();
    struct Case {
        std::vector<uint8_t> held;
        float forward, strafe;
    } cases[] = {
        {{kUp}, 1, 0},    {{kDown}, -1, 0}, {{kUp, kDown}, 0, 0},
        {{kRight}, 0, 1}, {{kLeft}, 0, -1}, {{kLeft, kRight}, 0, 0},
    };
    for (const Case& c : cases) {
        for (uint8_t k : c.held) vxdi::SetKey(k, true);
        ReadCameraInput(0.1f);
        EXPECT_EQ(TheCameraInput.forward, c.forward);
        EXPECT_EQ(TheCameraInput.strafe, c.strafe);
        for (uint8_t k : c.held) vxdi::SetKey(k, false);
    }
}

TEST_F(ViewerInputTest, VerticalStepsSlowThenFast) {
    Start();
    TheViewerSettings.moveSlow = 8;
    TheViewerSettings.moveFast = 80;
    TheViewerSettings.moveDelay = 250;  // fast once held longer than 0.25 s
    vxdi::SetKey(kA, true);
    const float expected[] = {0.008f, 0.008f, 0.080f};  // held 0.1, 0.2, 0.3 s
    for (float e : expected) {
        ReadCameraInput(0.1f);
        EXPECT_FLOAT_EQ(TheCameraInput.vertical, e);
    }
    // A and Z together: the held time grows twice per frame, the steps cancel.
    vxdi::SetKey(kZ, true);
    ReadCameraInput(0.1f);
    EXPECT_FLOAT_EQ(TheCameraInput.verticalHeld, 0.5f);
    EXPECT_FLOAT_EQ(TheCameraInput.vertical, 0.0f);
    vxdi::SetKey(kA, false);
    vxdi::SetKey(kZ, false);
    ReadCameraInput(0.1f);
    EXPECT_EQ(TheCameraInput.verticalHeld, 0.0f);
}

TEST_F(ViewerInputTest, MouseMotionIsClampedScaledAndSticky) {
    Start();
    const int32_t sensitivity = int32_t(1.8f * 65536.0f);
    const float xScale = 1.0f / ((kWidth - 1) * 0.5f), yScale = 1.0f / ((kHeight - 1) * 0.5f);
    vxdi::SetButton(0, true);
    vxdi::AddMotion(5000, -100);  // 5000 counts are taken as 1024
    ReadCameraInput(0.1f);
    EXPECT_FLOAT_EQ(TheCameraInput.yaw, float((int64_t(1024) * sensitivity) >> 16) * xScale);
    EXPECT_FLOAT_EQ(TheCameraInput.pitch, -float((int64_t(-100) * sensitivity) >> 16) * yScale);
    // The position stays within the bounds.
    EXPECT_EQ(TheMouse.mX, kWidth - 1);
    // Released during motion: yaw and pitch keep their last values.
    const float yaw = TheCameraInput.yaw;
    vxdi::SetButton(0, false);
    vxdi::AddMotion(-40, 0);
    ReadCameraInput(0.1f);
    EXPECT_EQ(TheCameraInput.yaw, yaw);
    // The right button rolls.
    vxdi::SetButton(1, true);
    vxdi::AddMotion(40, 0);
    ReadCameraInput(0.1f);
    EXPECT_FLOAT_EQ(TheCameraInput.roll, float((int64_t(40) * sensitivity) >> 16) * xScale);
    EXPECT_EQ(TheCameraInput.yaw, yaw);
}

TEST_F(ViewerInputTest, MouseSettings) {
    Start();
    TheMouse.SetSensitivity(100.0f);
    EXPECT_EQ(TheMouse.mSensitivity, 31 * 65536);
    TheMouse.SetSensitivity(0.0f);
    EXPECT_EQ(TheMouse.mSensitivity, int32_t(0.001f * 65536.0f));
    TheMouse.SetBounds(10, 20, 30, 41);
    EXPECT_EQ(TheMouse.mX, 20);
    EXPECT_EQ(TheMouse.mY, 30);
    float x = 0, y = 0;
    TheMouse.ReadNormalizedPosition(&x, &y, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(x, 20 * (1.0f / 10.0f) - 1.0f);
    TheMouse.SetBounds(5, 5, 5, 5);  // an empty extent: no motion, no infinity
    EXPECT_EQ(TheMouse.mXScale, 0.0f);
}

TEST_F(ViewerInputTest, ThreeCursorsAreRefusedBeforeTheDevice) {
    Start();
    ShutdownInput();
    Mouse m;
    EXPECT_EQ(m.Create(window, nullptr, nullptr, 3), -1);
    EXPECT_EQ(m.mInput.mDevice, nullptr);
}

TEST_F(ViewerInputTest, WithoutDevicesNothingIsPressed) {
    vxdi::SetAttachedDevices(false, false);
    Start();
    EXPECT_EQ(TheKeyboard.mInput.mDevice, nullptr);
    vxdi::SetKey(kUp, true);
    ReadCameraInput(0.1f);
    EXPECT_EQ(TheCameraInput.forward, 0.0f);
}

TEST_F(ViewerInputTest, NoDirectInputFailsInit) {
    vxdi::RefuseCreation(true);
    EXPECT_EQ(InitInput(kInstance, window, nullptr, 2, nullptr, 0), -1);
}

TEST_F(ViewerInputTest, InjectedInputWalksTheCamera) {
    Start();
    WalkTestWorld world;
    world.ground = [](float, float) { return 1.0f; };
    PlayerController pc;
    ASSERT_EQ(pc.Init(&world), 0);
    const float dt = 0.1f;
    // One frame as the viewer runs it.
    auto frame = [&]() {
        ReadCameraInput(dt);
        pc.Look(TheCameraInput.pitch, TheCameraInput.yaw, TheCameraInput.roll);
        pc.Update(dt, TheCameraInput.forward, 0, TheCameraInput.strafe);
        pc.MoveVertical(TheCameraInput.vertical);
    };
    vxdi::SetKey(kUp, true);
    frame();
    frame();
    // Forward speed 5 then 10: z = 0.1 x 5 + 0.1 x 10.
    EXPECT_NEAR(world.eye.z, 1.5f, 1e-4f);
    EXPECT_NEAR(world.eye.y, 1.0f + 1.71f, 1e-5f);
    vxdi::SetKey(kUp, false);

    // Mouse to the right with the left button: the heading turns by
    // -dx x LOOKRATE.
    vxdi::SetButton(0, true);
    vxdi::AddMotion(100, 0);
    frame();
    const float dx = float((int64_t(100) * int32_t(1.8f * 65536.0f)) >> 16) / ((kWidth - 1) * 0.5f);
    EXPECT_NEAR(pc.mHeading, -dx * 2.0f, 1e-5f);
    EXPECT_NEAR(world.eye.yaw, pc.mHeading, 1e-6f);
}

// Up and Down walk the camera up and down a plane of slope a = 0.25 along z,
// the mouse turns it, and it keeps its eye at EYEHEIGHT over the plane. On
// the slope a step of length d along z moves the position by d / (1 + a^2)
// along z (the step projected onto the face) and by a times that upwards.
TEST_F(ViewerInputTest, InjectedInputWalksTheCameraOverASlopedTerrainMesh) {
    Start();
    constexpr float a = 0.25f, base = 1.0f, eyeHeight = 1.71f, insHeight = 0.9f;
    const auto ground = [&](float, float z) { return base + a * z; };
    SceneWalk w;
    AddTerrain(w.scene, -40, 40, -40, 80, 20, ground);
    ASSERT_EQ(w.pc.Init(&w.world), 0);
    ASSERT_NE(w.Player(), nullptr);
    ASSERT_EQ(w.Player()->GetNumHatProbes(), 1);
    // Standing at the origin on the found ground, not on the height-0 plane.
    float eye[3];
    w.Eye(eye);
    EXPECT_NEAR(eye[1], base + eyeHeight, 1e-5f);
    EXPECT_NEAR(w.pc.mPosition[1], base, 1e-5f);

    const float shorten = 1.0f / (1.0f + a * a);
    // Up held 4 frames: forward speeds 5, 10, 15, 20 (FORE rate 50 / s).
    vxdi::SetKey(kUp, true);
    float z = 0.0f;
    for (int k = 1; k <= 4; ++k) {
        w.Frame();
        z += w.dt * (5.0f * float(k)) * shorten;
        w.Eye(eye);
        EXPECT_NEAR(eye[2], z, 1e-4f) << k;
        EXPECT_NEAR(eye[0], 0.0f, 1e-5f) << k;
        EXPECT_NEAR(eye[1], ground(0, z) + eyeHeight, 1e-4f) << k;
    }
    vxdi::SetKey(kUp, false);
    float x, y, zi, p, yw, r;
    w.Player()->GetPosOrient(&x, &y, &zi, &p, &yw, &r);
    EXPECT_NEAR(y, ground(0, z) + insHeight, 1e-4f);
    EXPECT_NEAR(zi, z, 1e-4f);

    // Released: slows at AFT[2] = 60 / s, 20 -> 14 -> 8 -> 2 -> 0.
    for (float speed : {14.0f, 8.0f, 2.0f, 0.0f}) {
        w.Frame();
        z += w.dt * speed * shorten;
    }
    w.Eye(eye);
    EXPECT_NEAR(eye[2], z, 1e-4f);
    EXPECT_NEAR(eye[1], ground(0, z) + eyeHeight, 1e-4f);

    // Backwards down the slope: AFT speeds up at 60 / s: 6, 12.
    vxdi::SetKey(kDown, true);
    for (float speed : {6.0f, 12.0f}) {
        w.Frame();
        z -= w.dt * speed * shorten;
    }
    vxdi::SetKey(kDown, false);
    for (float speed : {7.0f, 2.0f, 0.0f}) {  // released: slows at AFT[1] = 50 / s
        w.Frame();
        z -= w.dt * speed * shorten;
    }
    w.Eye(eye);
    EXPECT_NEAR(eye[2], z, 1e-4f);
    EXPECT_NEAR(eye[1], ground(0, z) + eyeHeight, 1e-4f);

    // The mouse with the left button turns the heading by -dx x LOOKRATE;
    // then forward walks along (-sin h, cos h): x by -sin h times the step,
    // z by cos h times the step, shortened on the z slope.
    vxdi::SetButton(0, true);
    vxdi::AddMotion(200, 0);
    w.Frame();
    vxdi::SetButton(0, false);
    const float dx = float((int64_t(200) * int32_t(1.8f * 65536.0f)) >> 16) / ((kWidth - 1) * 0.5f);
    const float heading = -dx * 2.0f;
    EXPECT_NEAR(w.pc.mHeading, heading, 1e-5f);
    // The look input stays until the mouse moves again: the next frames go
    // on turning unless the motion is put back to zero.
    vxdi::SetButton(0, true);
    w.Frame();  // no motion: yaw 0 from now on
    vxdi::SetButton(0, false);
    ASSERT_NEAR(w.pc.mHeading, heading, 1e-5f);
    float xx = 0.0f;
    vxdi::SetKey(kUp, true);
    for (int k = 1; k <= 3; ++k) {
        w.Frame();
        const float step = w.dt * 5.0f * float(k);
        xx -= std::sin(heading) * step;
        z += std::cos(heading) * step * shorten;
    }
    vxdi::SetKey(kUp, false);
    w.Eye(eye);
    EXPECT_NEAR(eye[0], xx, 1e-4f);
    EXPECT_NEAR(eye[2], z, 1e-4f);
    EXPECT_NEAR(eye[1], ground(xx, z) + eyeHeight, 1e-4f);
    w.pc.Release();
    EXPECT_EQ(w.Player(), nullptr);
}

// Strafing right off the edge of a flat terrain at height 1: past the edge
// nothing answers the probe, the drop to the height-0 plane is more than a
// step, so the camera falls one frame (keeping its sideways speed) and lands.
TEST_F(ViewerInputTest, InjectedInputWalksTheCameraOffTheTerrainsEdge) {
    Start();
    constexpr float gravityStep = 0.1f * 5.81f, eyeHeight = 1.71f;
    SceneWalk w;
    AddTerrain(w.scene, -10, 2, -10, 10, 2, [](float, float) { return 1.0f; });
    ASSERT_EQ(w.pc.Init(&w.world), 0);
    vxdi::SetKey(kRight, true);
    // Side speed 2.5, then 5 (STRAFE rate 25 / s up to 5): x by 0.25, 0.5, ...
    const float xs[] = {0.25f, 0.75f, 1.25f, 1.75f, 2.25f};
    float eye[3];
    for (float x : xs) {
        w.Frame();
        w.Eye(eye);
        EXPECT_NEAR(eye[0], x, 1e-5f);
        EXPECT_NEAR(eye[1], 1.0f + eyeHeight, 1e-5f);  // on the terrain when the frame began
    }
    // Off the edge: in the air, one gravity step down, still 0.5 to the side.
    w.Frame();
    w.Eye(eye);
    EXPECT_NEAR(eye[0], 2.75f, 1e-5f);
    EXPECT_NEAR(eye[1], 1.0f - gravityStep + eyeHeight, 1e-5f);
    // The next gravity step passes the plane: landed on it.
    w.Frame();
    w.Eye(eye);
    EXPECT_NEAR(eye[0], 3.25f, 1e-5f);
    EXPECT_NEAR(eye[1], eyeHeight, 1e-5f);
    EXPECT_EQ(w.pc.mVelocity[1], 0.0f);
    vxdi::SetKey(kRight, false);
    w.pc.Release();
}

TEST_F(ViewerInputTest, InjectedKeysStepTheOrbitCamera) {
    Start();
    OrbitCamera orbit;
    vxdi::SetKey(kInsert, true);  // held: pressed every frame, mode 1 steps
    for (int i = 0; i < 5; ++i) {
        ReadCameraInput(0.1f);
        if (TheKeyboard.KeyPressed(kInsert)) orbit.IncreaseDistance(1, 0.1f, false);
    }
    EXPECT_NEAR(orbit.GetDistance(), 7.25f + 5 * 0.1f * 2.0f * 2.0f, 1e-5f);
    OrbitTarget target{0, 0, 0, 0, 0, 0, 0, 0};
    orbit.ComputePose(&target, 0.1f);
    EXPECT_NEAR(orbit.GetPose()[2], std::cos(0.15f) * orbit.GetDistance(), 1e-4f);
}
