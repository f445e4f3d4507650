// The viewer application's time of day and key commands on a scene built in
// memory: light transitions and their cross-fades, the sky state machine,
// the sun keys, and the display keys with their status messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "TextureStage.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerInput.h"
#include "ViewerSettings.h"

using namespace viewer;

namespace {

// A renderer that offers anisotropic filtering up to a chosen level and
// remembers the filter set.
class AnisoPipe : public GraphicsPipe {
public:
    // One field answers both capability queries: maxLevel 0 means no anisotropic filtering at all,
    // and a positive value is also the highest level reported.
    bool SupportsAnisotropicFiltering() override { return maxLevel > 0; }
    int32_t GetMaxAnisotropy() override { return maxLevel; }
    int32_t SetTextureFilter(int32_t level, int32_t) override {
        filter = level;
        return 0;
    }
    int32_t maxLevel = 4;
    // Starts at -1, a value no expected level uses, so that a 0 found here later proves the filter
    // was really set to off rather than never touched.
    int32_t filter = -1;
};

// The byte a channel of a COLORREF becomes after the trip to 0..1 and back
// through trunc(255 x value).
int32_t Channel(int32_t colorref, int shift) {
    // Shift 0 takes red, 8 green and 16 blue: 0x102030 gives red 0x30 = 48 and blue 0x10 = 16. The
    // expected value makes the same float round trip as the colour under test because truncation
    // could leave it one below the original byte.
    const float v = float((uint32_t(colorref) >> shift) & 0xFF) / 255.0f;
    return int32_t(255.0f * v);
}

// Wires a ViewerApp by hand to a scene, settings and renderer that live as long as one test. Tests
// press keys by writing to the global keyboard state and set the fade timer's reading themselves,
// so neither an input device nor waiting is needed. The globals it touches outlive the fixture,
// which is why both SetUp and TearDown put them in a known state.
class ViewerAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentPipe = &pipe;
        // All the preset bytes differ from one another, so taking the wrong preset or swapping two
        // channels changes the result.
        settings.ambientNight = 0x102030;
        settings.ambientDawn = 0x405060;
        settings.ambientDay = 0x708090;
        settings.ambientDusk = 0xA0B0C0;
        settings.directNight = 0x010203;
        settings.directDawn = 0x112233;
        settings.directDay = 0x445566;
        settings.directDusk = 0x778899;
        app.mScene = &scene;
        app.mSettings = &settings;
        scene.CreateLight(&sun, "FDIRECT01", LIGHT_DIRECTIONAL, 0);
        scene.CreateInstance(&skyBox, "SKYBOXI", 0);
        // The names and the dome pointers are parallel arrays: entry i of one belongs to entry i
        // of the other, so they must be reordered together.
        const char* names[5] = {"DAY", "SUNSET", "NIGHT", "SUNRISE", "CLOUDY"};
        Instance** domes[5] = {&app.mDayDome, &app.mSunsetDome, &app.mNightDome, &app.mSunriseDome, &app.mCloudDome};
        for (int i = 0; i < 5; ++i) { scene.CreateInstance(domes[i], names[i], 0); }
        scene.CreateInstance(&app.mSky, "SKY", 0);
        app.mSunLight = sun;
        app.mSkyFadeEnabled = 1;
        app.mFadeTimer = CreateTimer(1);
        app.mMessageTimer = CreateTimer(1);
        app.mMessageTimer->Reset(false);
        // The pause flag and the keyboard are globals, so a value left by an earlier test would
        // otherwise change what the first key press does here.
        TheSkyPaused = false;
        ClearKeys();
    }
    void TearDown() override {
        DestroyTimer(app.mFadeTimer);
        DestroyTimer(app.mMessageTimer);
        // The app is a member and is destroyed only after TearDown, so it must not be left holding
        // pointers to the destroyed timers.
        app.mFadeTimer = app.mMessageTimer = nullptr;
        CurrentPipe = nullptr;
        ClearKeys();
    }
    static void ClearKeys() {
        for (uint8_t& s : TheKeyboard.mState) s = 0;
    }
    // Presses the keys for one frame's commands.
    int32_t Keys(std::initializer_list<int32_t> codes) {
        // Starting from a cleared keyboard makes the listed codes the only ones down for this
        // call. Bit value 2 is written straight into the state, without going through the
        // keyboard's update.
        ClearKeys();
        for (int32_t c : codes) TheKeyboard.mState[c] |= 2;
        const int32_t result = app.KeyCommands();
        // Cleared again so that a later direct call to SkyKeys or SunKeys does not see these keys.
        ClearKeys();
        return result;
    }
    // The fade timer reads t seconds.
    void FadeTime(float t) {
        // The reset comes first so that the offset set next determines the reading; a test can
        // then jump to any point of a fade.
        app.mFadeTimer->Reset(false);
        app.mFadeTimer->SetOffset(t);
    }
    static bool Visible(Instance* i) {
        bool visible = false, render = false;
        i->GetVisible(&visible, &render);
        return visible;
    }

    AnisoPipe pipe;
    Scene scene;
    ViewerSettings settings;
    ViewerApp app;
    Light* sun = nullptr;
    Instance* skyBox = nullptr;
};

TEST_F(ViewerAppTest, TransitionsStartFromTheirPresets) {
    struct Case {
        int32_t kind;
        const char* text;
        // Pointers to members let the table name a preset or a dome; they are resolved against the
        // fixture's settings and app inside the loop.
        int32_t ViewerSettings::*ambient;
        int32_t ViewerSettings::*direct;
        float sun[3];
        Instance* ViewerApp::*out;
        Instance* ViewerApp::*in;
    };
    const Case cases[] = {
        {1,
         "Transitioning from night to sunrise",
         &ViewerSettings::ambientNight,
         &ViewerSettings::directNight,
         {0, 1, 0},
         &ViewerApp::mNightDome,
         &ViewerApp::mSunriseDome},
        {2,
         "Transitioning from sunrise to day",
         &ViewerSettings::ambientDawn,
         &ViewerSettings::directDawn,
         {0.8f, -0.3f, -0.8f},
         &ViewerApp::mSunriseDome,
         &ViewerApp::mDayDome},
        {3,
         "Transitioning from day to sunset",
         &ViewerSettings::ambientDay,
         &ViewerSettings::directDay,
         {-0.3f, -0.8f, 0.3f},
         &ViewerApp::mDayDome,
         &ViewerApp::mSunsetDome},
        {4,
         "Transitioning from sunset to night",
         &ViewerSettings::ambientDusk,
         &ViewerSettings::directDusk,
         {-0.8f, -0.3f, 0.8f},
         &ViewerApp::mSunsetDome,
         &ViewerApp::mNightDome},
    };
    for (const Case& c : cases) {
        // The cases share one app, so each start must also hide what the previous one left
        // showing: case 2 has to hide the night dome that case 1 faded out.
        app.StartTransition(c.kind);
        EXPECT_STREQ(app.mTransitionText, c.text);
        int32_t r, g, b;
        scene.GetAmbientColorRGB(&r, &g, &b);
        const int32_t a = settings.*c.ambient, d = settings.*c.direct;
        EXPECT_EQ(r, Channel(a, 0)) << c.kind;
        EXPECT_EQ(g, Channel(a, 8)) << c.kind;
        EXPECT_EQ(b, Channel(a, 16)) << c.kind;
        sun->GetColorRGB(LIGHT_DIFFUSE, &r, &g, &b);
        EXPECT_EQ(r, Channel(d, 0)) << c.kind;
        EXPECT_EQ(b, Channel(d, 16)) << c.kind;
        // The table holds directions as plain vectors while the light returns unit length. For
        // case 2 the length is sqrt(1.37), about 1.170, so x = 0.8 is expected as about 0.683.
        const float len = std::sqrt(c.sun[0] * c.sun[0] + c.sun[1] * c.sun[1] + c.sun[2] * c.sun[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sun->GetLocalDirection()[i], c.sun[i] / len, 1e-5f) << c.kind;
        // Only the two domes of the cross-fade show.
        for (Instance* ViewerApp::*dome : {&ViewerApp::mDayDome, &ViewerApp::mSunsetDome, &ViewerApp::mNightDome,
                                           &ViewerApp::mSunriseDome, &ViewerApp::mCloudDome})
            EXPECT_EQ(Visible(app.*dome), dome == c.out || dome == c.in) << c.kind;
        EXPECT_EQ(app.mFadeDuration, 3.0f);
    }
}

TEST_F(ViewerAppTest, CrossFadeMovesLightAndEndsWithTheFadeOutDomeHidden) {
    app.StartTransition(2);  // sunrise to day
    const float t = 1.5f, f = t / 3.0f;
    FadeTime(t);
    app.SkyFade();
    // Each channel at from + (to - from) x f, then trunc(255 x value).
    auto lerp = [&](int32_t from, int32_t to, int shift) {
        // With f = 0.5, ambient red goes from 0x60 = 96 to 0x90 = 144 and is expected at 120;
        // direct green goes from 34 to 85, where 59.5 truncates to 59.
        const float a = float((uint32_t(from) >> shift) & 0xFF) / 255.0f;
        const float b = float((uint32_t(to) >> shift) & 0xFF) / 255.0f;
        return int32_t(255.0f * (a + (b - a) * f));
    };
    int32_t r, g, b;
    scene.GetAmbientColorRGB(&r, &g, &b);
    // One step of tolerance, since a tiny float difference just below a whole number costs a full
    // unit when truncated.
    EXPECT_NEAR(r, lerp(settings.ambientDawn, settings.ambientDay, 0), 1);
    EXPECT_NEAR(b, lerp(settings.ambientDawn, settings.ambientDay, 16), 1);
    sun->GetColorRGB(LIGHT_DIFFUSE, &r, &g, &b);
    EXPECT_NEAR(g, lerp(settings.directDawn, settings.directDay, 8), 1);
    // Half way between (0.8, -0.3, -0.8) and (-0.3, -0.8, 0.3): (0.25, -0.55, -0.25), normalised.
    const float mid[3] = {0.25f, -0.55f, -0.25f};
    // The blend is taken between the vectors as listed, and only the result is normalised. Their
    // lengths differ (about 1.17 and 0.91), so blending unit vectors instead would give another
    // direction and fail here.
    const float len = std::sqrt(mid[0] * mid[0] + mid[1] * mid[1] + mid[2] * mid[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sun->GetLocalDirection()[i], mid[i] / len, 1e-4f);
    EXPECT_TRUE(Visible(app.mSunriseDome));
    // 3.5 s lies past the 3 s duration, so this one call has to finish the fade: it hides the
    // outgoing dome and clears the pointer to it.
    FadeTime(3.5f);
    app.SkyFade();
    EXPECT_FALSE(Visible(app.mSunriseDome));
    EXPECT_TRUE(Visible(app.mDayDome));
    EXPECT_EQ(app.mFadeOutInstance, nullptr);
}

TEST_F(ViewerAppTest, SkyKeysChangeStateOnlyOnceBlended) {
    // The sky's material animates seven frames; a strip of another material
    // on the sky keeps its frame.
    Material sky, cloud;
    sky.SetNumStages(1);
    sky.SetFirstStage(1, 0);
    sky.SetNumLevelStages(1, 1);
    // Seven frames make 0 to 6 the valid indices, and the table below uses up to 6.
    sky.GetStage(0)->SetFrameCount(7);
    sky.GetStage(0)->SetFrameOrder(nullptr, 7);
    auto* skyMesh = new Mesh;
    skyMesh->CreateStrips(2);
    skyMesh->mStrips[0].mMaterial = &sky;
    skyMesh->mStrips[1].mMaterial = &cloud;
    // 9 is not a frame of the sky's animation, so any write to this strip by a state change would
    // show.
    skyMesh->mStrips[1].mFrameIndex = 9;
    app.mSky->AddMesh(skyMesh);
    app.mSkyMaterial = &sky;
    app.mSkyState = 0;
    app.mSkyBlendTime = 1.0f;  // as Init leaves it
    // Still blending: F1 pauses, a second key resumes.
    Keys({0x3B});
    // Pausing must stop the fade timer as well as set the flag, or the fade would run on while the
    // sky is paused.
    EXPECT_TRUE(TheSkyPaused);
    EXPECT_FALSE(app.mFadeTimer->IsRunning());
    // Backspace, which otherwise advances the state, only resumes here because the blend is
    // unfinished.
    Keys({0x0E});
    EXPECT_FALSE(TheSkyPaused);
    EXPECT_TRUE(app.mFadeTimer->IsRunning());
    struct Case {
        int32_t state;
        int32_t key;
        int32_t next;
        const char* text;
        int32_t frame;
    };
    // The sky frames: clear {0, 3, 5, 6}, cloudy {1, 4, 5, 6}.
    const Case cases[] = {
        {5, 0x3B, 0, "Transitioning from sunrise to day", 0},  // F1: clear day
        {0, 0x3C, 1, "Transitioning from day to sunset", 3},   // F2: sunset
        {0, 0x3D, 2, "Transitioning from sunset to night", 5},
        {0, 0x3E, 3, "Transitioning from night to sunrise", 6},
        {3, 0x0E, 4, "Transitioning from sunrise to day", 1},  // Backspace: cloudy day
        {4, 0x0E, 5, "Transitioning from day to sunset", 4},
        {5, 0x0E, 6, "Transitioning from sunset to night", 5},
        {6, 0x0E, 7, "Transitioning from night to sunrise", 6},
        {7, 0x0E, 0, "Transitioning from sunrise to day", 0},  // wraps to 0
    };
    // The F keys go to a fixed state, while Backspace adds one and wraps from 7 to 0. States 0 to
    // 3 index the clear frames and 4 to 7 the cloudy ones: from state 4, Backspace gives 5, the
    // second cloudy entry, frame 4. The transition text repeats every four states.
    for (const Case& c : cases) {
        app.mSkyState = c.state;
        // A change of state puts the blend time back to 0, so it must be raised again for each
        // case; otherwise the next key would be taken as a pause.
        app.mSkyBlendTime = 3.0f;
        ClearKeys();
        TheKeyboard.mState[c.key] |= 2;
        app.SkyKeys();
        ClearKeys();
        EXPECT_EQ(app.mSkyState, c.next) << c.key;
        EXPECT_EQ(app.mSkyBlendTime, 0.0f);
        EXPECT_STREQ(app.mTransitionText, c.text);
        EXPECT_EQ(skyMesh->mStrips[0].mFrameIndex, c.frame) << c.next;
        EXPECT_EQ(skyMesh->mStrips[1].mFrameIndex, 9);
    }
    // The material is a local of this test, while the app lives on until the fixture is destroyed.
    app.mSkyMaterial = nullptr;
}

TEST_F(ViewerAppTest, SunKeysStepTheDirectionAndTheShadows) {
    sun->SetDirection(0.0f, -1.0f, 0.0f);
    sun->UpdateWorld(nullptr, true);
    struct Case {
        int32_t key;
        float expected[3];  // before normalising
    };
    const Case cases[] = {
        {0x4D, {0.01f, -1.0f, 0.0f}},  // numpad 6: x + 0.01
        {0x48, {0.0f, -1.0f, 0.01f}},  // numpad 8: z + 0.01
        {0x4B, {-0.01f, -1.0f, 0.0f}}, {0x50, {0.0f, -1.0f, -0.01f}}, {0x49, {0.0f, -0.1f, 0.0f}},  // numpad 9: low sun
    };
    for (const Case& c : cases) {
        // Back to straight down for each case, so the steps do not add up. For the low sun this
        // means y = -0.1 with x and z at 0 normalises to (0, -1, 0) again.
        sun->SetDirection(0.0f, -1.0f, 0.0f);
        sun->UpdateWorld(nullptr, true);
        ClearKeys();
        TheKeyboard.mState[c.key] |= 2;
        app.SunKeys();
        const float* e = c.expected;
        const float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        for (int i = 0; i < 3; ++i) {
            // Nothing calls UpdateWorld after SunKeys, so the key handling itself must leave the
            // world direction up to date, and the scene's shadow direction with it.
            EXPECT_NEAR(sun->GetDirection()[i], e[i] / len, 1e-5f) << c.key;
            EXPECT_NEAR(scene.mShadowDirection[i], e[i] / len, 1e-5f) << c.key;
        }
    }
    // Paused, the sun stays.
    TheSkyPaused = true;
    sun->SetDirection(0.0f, -1.0f, 0.0f);
    sun->UpdateWorld(nullptr, true);
    TheKeyboard.mState[0x4D] |= 2;
    app.SunKeys();
    EXPECT_NEAR(sun->GetDirection()[0], 0.0f, 1e-6f);
    TheSkyPaused = false;
    ClearKeys();
}

TEST_F(ViewerAppTest, DisplayKeysAndTheirMessages) {
    scene.SetFogMode(FOG_LINEAR);
    app.mSceneFogMode = FOG_LINEAR;
    // A mesh on a static instance and one on a moveable instance's child:
    // the display keys reach both display-aid words.
    Instance *house = nullptr, *cart = nullptr, *wheel = nullptr;
    scene.CreateInstance(&house, "HOUSE", 0);
    scene.CreateInstance(&cart, "CART", INSTF_MOVEABLE);
    scene.CreateInstance(&wheel, "WHEEL", 0);
    cart->AttachChild(wheel);
    Mesh* meshes[2] = {new Mesh, new Mesh};
    house->AddMesh(meshes[0]);
    wheel->AddMesh(meshes[1]);
    constexpr uint32_t kOutline = MESHDA_OUTLINE;
    struct Case {
        int32_t key;
        const char* message;
        uint32_t aids;  // each mesh's display-aid word afterwards
    };
    // The rows run in order on one app and each builds on those before: the outline bit stays set
    // from its On row to its Off row, and the shadow update limit goes from 8 to 7 and back.
    // Moving a row changes the expected values of others.
    const Case cases[] = {
        {0x30, "Bounding Boxes On", MESHDA_BOUNDINGBOX},
        {0x30, "Bounding Boxes Off", 0},
        {0x11, "Outline Mode On", kOutline},
        {0x31, "Vertex Normals On", kOutline | MESHDA_VERTEXNORMALS},
        {0x31, "Face Normals On", kOutline | MESHDA_FACENORMALS},
        {0x31, "Normals Off", kOutline},
        {0x21, "Fog Off", kOutline},
        {0x21, "Fog On", kOutline},
        {0x22, "Ground Tracking Off", kOutline},
        {0x2E, "Aniso 2x", kOutline},
        {0x2E, "Aniso 4x", kOutline},
        {0x2E, "Aniso Off", kOutline},  // max 4
        {0x0A, "Max Shadow Updates = 7", kOutline},
        {0x0B, "Max Shadow Updates = 8", kOutline},
        {0x11, "Outline Mode Off", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keys({c.key}), 0);
        EXPECT_STREQ(app.mMessage, c.message) << c.key;
        for (const Mesh* mesh : meshes) EXPECT_EQ(mesh->GetDisplayFlags(), c.aids) << c.message;
    }
    EXPECT_EQ(scene.GetNormalLength(), 0.1f);
    // The last anisotropy press must reach the renderer with 0, not just change the app's own
    // level.
    EXPECT_EQ(pipe.filter, 0);
    EXPECT_TRUE(app.mMessageTimer->IsRunning());
}

TEST_F(ViewerAppTest, AnisotropyCycleFollowsTheDevice) {
    // The level doubles from 2 and returns to 0 once the next one would exceed the device's
    // maximum: with 4, 8 is too much, so 4 is followed by 0; with 16 the cycle has five steps and
    // the sixth press is back at 2.
    for (int32_t maxLevel : {4, 16}) {
        pipe.maxLevel = maxLevel;
        app.mAnisotropy = 0;
        std::string seen;
        for (int i = 0; i < 6; ++i) {
            Keys({0x2E});
            seen += std::to_string(app.mAnisotropy) + " ";
        }
        EXPECT_EQ(seen, maxLevel == 4 ? "2 4 0 2 4 0 " : "2 4 8 16 0 2 ") << maxLevel;
    }
    pipe.maxLevel = 0;  // no anisotropic filtering: C does nothing
    // A level other than 0 shows both kinds of unwanted change, a step onwards and a reset to off.
    app.mAnisotropy = 2;
    app.mMessage[0] = '\0';
    Keys({0x2E});
    EXPECT_EQ(app.mAnisotropy, 2);
    EXPECT_STREQ(app.mMessage, "");
}

TEST_F(ViewerAppTest, ShadowLimitsAndIntensityStopAtTheirBounds) {
    // At the lower bound the key leaves the limit alone but still shows the message.
    scene.SetMaxShadowUpdates(0);
    Keys({0x0A});
    EXPECT_EQ(scene.GetMaxShadowUpdates(), 0);
    EXPECT_STREQ(app.mMessage, "Max Shadow Updates = 0");
    // Holding - lowers by 0.01 a frame and stops at the first value at or
    // below 0.01.
    scene.SetShadowIntensity(0.05f);
    // The expected value repeats the same float steps as the key. Rounding decides whether the
    // fourth step lands just above 0.01, which would allow a fifth, so a written constant would be
    // fragile.
    float expected = 0.05f;
    for (int i = 0; i < 10; ++i) {
        Keys({0x0C});
        if (expected > 0.01f) expected -= 0.01f;
    }
    EXPECT_FLOAT_EQ(scene.GetShadowIntensity(), expected);
    EXPECT_LE(scene.GetShadowIntensity(), 0.01f);
    scene.SetShadowIntensity(0.97f);
    expected = 0.97f;
    for (int i = 0; i < 10; ++i) {
        Keys({0x0D});
        // The bound is tested before the step, so the value stops at the first one at or above 1.0
        // and is not clamped to it.
        if (expected < 1.0f) expected += 0.01f;
    }
    EXPECT_FLOAT_EQ(scene.GetShadowIntensity(), expected);
    EXPECT_STREQ(app.mMessage, "Shadow Intensity = 1.00");
}

TEST_F(ViewerAppTest, ShadowModesNeedAViewAndSetTheSceneFlags) {
    Keys({0x16});
    EXPECT_EQ(app.mShadowMode, 1);  // no view: nothing
    View* view = nullptr;
    scene.CreateView(&view, "MAINVIEW", 0);
    app.mView = view;
    // 0x80000 lies inside the four-bit shadow field and 0x100000 just above it. The first press
    // must clear the one, giving exactly 0x20000, and keep the other.
    scene.mFlags.SetFlags(0x80000 | 0x100000);
    const struct {
        int32_t mode;
        uint32_t flags;
        const char* message;
    } cases[] = {{2, 0x20000, "Medium Shadows"},
                 {3, 0x30000, "High Shadows"},
                 {4, 0x70000, "Max Shadows"},
                 {0, 0, "Shadows Off"},
                 {1, 0x10000, "Low Shadows"}};
    // Each press moves on from the mode before, starting at 1: 2, 3, 4, 0, 1. The table order is
    // therefore the cycle itself.
    for (const auto& c : cases) {
        Keys({0x16});
        EXPECT_EQ(app.mShadowMode, c.mode);
        EXPECT_EQ(scene.Flags() & 0xF0000u, c.flags);
        EXPECT_NE(scene.Flags() & 0x100000u, 0u);  // other flags untouched
        EXPECT_STREQ(app.mMessage, c.message);
    }
}

TEST_F(ViewerAppTest, EscapeEndsTheFrameBeforeOtherKeys) {
    EXPECT_EQ(Keys({0x01, 0x39, 0x1F}), -1);
    EXPECT_EQ(app.mPaused, 0);
    EXPECT_EQ(app.mHudLevel, 0);
    // The same two keys without Escape do act, which shows that the zeros above came from the
    // early return.
    EXPECT_EQ(Keys({0x39, 0x1F, 0x23}), 0);
    EXPECT_EQ(app.mPaused, 1);
    EXPECT_EQ(app.mHudLevel, 1);
    EXPECT_EQ(app.mHelp, 1);
    // The level is already 1, so four more presses go 2, 3, 4 and back to 0.
    for (int i = 0; i < 4; ++i) Keys({0x1F});
    EXPECT_EQ(app.mHudLevel, 0);  // five levels
}

TEST_F(ViewerAppTest, LightsKeySwitchesEveryOmniLight) {
    Light* a = nullptr;
    Light* b = nullptr;
    scene.CreateLight(&a, "OMNI01", LIGHT_OMNI, 0);
    scene.CreateLight(&b, "OMNI02", LIGHT_OMNI, 0);
    // Opposite starting states tell flipping each light from setting them all alike: one press
    // swaps the two.
    a->SetActive(true);
    b->SetActive(false);
    Keys({0x26});
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    EXPECT_STREQ(app.mMessage, "Lights On");
    // Now both are off, so two presses switch them on and off again together.
    b->SetActive(false);
    Keys({0x26});
    Keys({0x26});
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    EXPECT_STREQ(app.mMessage, "Lights Off");
}

}  // namespace

// T steps through the static shadow objects, then the moveable ones, then
// shows none and starts again. (Objects without a projector: no texture.)
TEST_F(ViewerAppTest, ShadowObjectKeyStepsThroughBothLists) {
    ShadowObject* statics[2] = {new ShadowObject, new ShadowObject};
    ShadowObject* moveable = new ShadowObject;
    for (ShadowObject* s : statics) scene.mStaticShadows.Add(s, true);
    scene.mDynamicShadows.Add(moveable, true);
    // Static objects come first, then the moveable one, then null for none; the last two entries
    // check that the cycle restarts at the first static object.
    const ShadowObject* expected[] = {statics[0], statics[1], moveable, nullptr, statics[0], statics[1]};
    int press = 0;
    for (const ShadowObject* e : expected) {
        EXPECT_EQ(Keys({0x14}), 0);
        EXPECT_EQ(app.mShownShadow, e) << "press " << press;
        EXPECT_EQ(app.mQuadTexture, nullptr);
        ++press;
    }
    // The index is one past the object shown: statics[1] is at position 1, and 2 is the moveable
    // object that the next press would show.
    EXPECT_EQ(app.mShadowIndex, 2);
}
