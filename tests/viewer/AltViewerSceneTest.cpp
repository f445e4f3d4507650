// The alternative application on a scene drawn by the whole engine (the
// reference device, the core shader set): its sun-occlusion projector is
// made from the sun and follows it through a light transition, R after T
// shows the chosen shadow's map, frustum and strip count, R alone shows
// nothing, and I switches the shadows that carry a prepared texture.
//
// Picture: the view's 160 x 120 pixels, every channel within 2 of the
// reviewed one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "EngineObject.h"
#include "GoldenImage.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "Light.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "PlayerController.h"
#include "Projector.h"
#include "SceneRenderSupport.h"
#include "ShadowObject.h"
#include "Timer.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"
#include "ViewerKeys.h"
#include "ViewerSettings.h"

using namespace viewer;

namespace {

constexpr int kTolerance = 2;

void Normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

class AltViewerSceneTest : public scenefix::AuthoredSceneTest {
protected:
    void SetUp() override {
        mShaderFolder = VORNEX_CORESHADER_FOLDER;
        mViewName = "MAINVIEW";
        AuthoredSceneTest::SetUp();
        TheEngineCore = mCore;
        TheFocusLost = false;
        TheAltSkyPaused = false;
        TheAltShadowsEnabled = true;
        ClearKeys();
        BuildScene();
        if (HasFatalFailure()) return;
        app.mScene = mScene;
        app.mSettings = &settings;
        ASSERT_EQ(app.Init(), 0);
        started = true;
        // Scene motion would move the camera with the orbiting vehicle.
        app.mPaused = 1;
    }
    void TearDown() override {
        if (started) app.Shutdown();
        TheWalkCamera = nullptr;
        TheEngineCore = nullptr;
        ClearKeys();
        AuthoredSceneTest::TearDown();
    }

    // A light grey ground of two tiles at y -2 with a red box (the caster
    // "CASTER") floating over their common edge, its shadow falling
    // straight down; a sky box with a hidden "SUN" quad 20 wide below it;
    // the sun light "FDIRECT01" pointing down; the "SKY" material, which
    // lets the sky cross-fade; and the vehicle "VA" with its four tires.
    void BuildScene() {
        const uint32_t grey = 0xFFC0C0C0u, red = 0xFFC03030u;
        Instance* ground =
            LoadNamed("GROUND", {scenefix::Ground(-5, 4, 0, 16, -2, grey), scenefix::Ground(0, 4, 5, 16, -2, grey)});
        caster = LoadNamed("CASTER", scenefix::Box(-0.75f, -1.0f, 7.5f, 0.75f, 0.0f, 9.0f, red));
        ASSERT_TRUE(ground && caster);
        mScene->mFlags.SetFlags(SCENEF_STATICCAST | SCENEF_PROJECTSTATIC);
        mScene->AddStaticShadowReceiver(ground, ground->GetMesh(0));
        ASSERT_EQ(mScene->CreateShadowObject(caster->GetMesh(0), caster, 64, 64, 0), VX_OK) << LastText();
        shadow = caster->GetMesh(0)->GetShadowObject();
        ASSERT_TRUE(shadow && shadow->GetProjector());
        shadow->GetProjector()->SetUpdateInterval(0.0f);
        mView->SetDrawShadows(true);

        Instance* skyBox = nullptr;
        mScene->CreateInstance(&skyBox, "SKYBOXI", 0);
        sunQuad = LoadNamed("SUN", {{{{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}}, {0, 0, -1}, grey}});
        ASSERT_TRUE(skyBox && sunQuad);
        skyBox->AttachChild(sunQuad);
        sunQuad->SetVisible(0, 0, 1);
        mScene->CreateLight(&sun, "FDIRECT01", LIGHT_DIRECTIONAL, 0);
        sun->SetDirection(0.0f, -1.0f, 0.0f);
        EngineObject::GetMaterialLib()->AddMaterial(scenefix::MakeMaterial({"SKY"}), true);

        mScene->CreateInstance(&vehicle, "VA", INSTF_MOVEABLE);
        for (const char* name : {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"}) {
            Instance* tire = nullptr;
            mScene->CreateInstance(&tire, name, INSTF_MOVEABLE);
            vehicle->AttachChild(tire);
        }
    }

    Instance* LoadNamed(const std::string& name, const std::vector<scenefix::Face>& faces) {
        const std::string file = name + ".VXR";
        EXPECT_TRUE(scenefix::WriteFaces(mDir.Path(), file, faces, {{"PLAIN"}}, 0));
        Instance* instance = nullptr;
        EXPECT_EQ(mScene->CreateInstanceFromFile(&instance, name.c_str(), (mDir / file).c_str(), nullptr, 0), VX_OK)
            << LastText();
        return instance;
    }

    static void ClearKeys() {
        for (uint8_t& s : TheKeyboard.mState) s = 0;
    }
    static void Press(std::initializer_list<int32_t> codes) {
        ClearKeys();
        for (int32_t c : codes) TheKeyboard.mState[c] |= 2;
    }
    // One frame of the application with these keys pressed (they take
    // effect at its end), and the view's part of what it presented.
    std::vector<uint32_t> RunFrame(std::initializer_list<int32_t> codes = {}) {
        Press(codes);
        EXPECT_EQ(app.Frame(), 0);
        ClearKeys();
        return scenefix::Grab(Device());
    }
    // Only the keys, as the end of a frame carries them out.
    void Keys(std::initializer_list<int32_t> codes) {
        Press(codes);
        EXPECT_EQ(app.KeyCommands(), 0);
        ClearKeys();
    }

    ViewerSettings settings;
    AltViewerApp app;
    bool started = false;
    Instance* caster = nullptr;
    Instance* sunQuad = nullptr;
    Instance* vehicle = nullptr;
    ShadowObject* shadow = nullptr;
    Light* sun = nullptr;
};

TEST_F(AltViewerSceneTest, InitMakesTheSunOcclusionProjectorFromTheSun) {
    Projector* p = app.mSunProjector;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "SUNOCCLUSION");
    // Flags 0: the first (undrawn) list.
    EXPECT_EQ(mScene->GetProjector(0, false), p);
    EXPECT_EQ(mScene->GetProjector(0, true), nullptr);
    // Looking against the light, from the origin.
    EXPECT_NEAR(p->GetDirection()[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p->GetDirection()[1], 1.0f, 1e-6f);
    EXPECT_NEAR(p->GetDirection()[2], 0.0f, 1e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->GetPosition()[i], 0.0f);
    // A hundredth of the sun mesh's radius at 50000: the field of view is
    // 2 atan(1.3 r / 50000).
    const float r = 0.01f * sunQuad->GetMesh(0)->GetRadius();
    EXPECT_GT(r, 0.1f);
    EXPECT_FLOAT_EQ(p->GetFieldOfView(), 2.0f * std::fabs(std::atan2(1.3f * r, 50000.0f)));
    EXPECT_FLOAT_EQ(p->GetLookDistance(), 50000.0f);
    // Its shadow map target is there.
    EXPECT_TRUE(TestFlags(p->Flags(), PROJF_TARGET));
    ASSERT_NE(p->GetTexture(), nullptr);
    // The lights OMNI01/02 are absent; the vehicle and its tires were found.
    EXPECT_EQ(app.mVehicle, vehicle);
    for (Instance* tire : app.mTires) EXPECT_NE(tire, nullptr);
}

TEST_F(AltViewerSceneTest, TheSunProjectorFollowsTheSunThroughATransition) {
    PlayerController walk;
    walk.mPosition[0] = 1.0f, walk.mPosition[1] = 2.0f, walk.mPosition[2] = 3.0f;
    TheWalkCamera = &walk;
    Keys({KEY_F2});  // sunrise to day: (0.8, -0.3, -0.8) to (-0.3, -0.8, 0.3)
    ASSERT_EQ(app.mLastSkyKey, 2);
    // The light at fraction f of the way, and the projector against it.
    struct Case {
        float t;
        float light[3];
    };
    const Case cases[] = {
        {0.0f, {0.8f, -0.3f, -0.8f}},
        {1.5f, {0.25f, -0.55f, -0.25f}},
        {2.7f, {0.8f - 0.9f * 1.1f, -0.3f - 0.9f * 0.5f, -0.8f + 0.9f * 1.1f}},
        // After the cross-fade the light keeps its last value.
        {3.5f, {0.8f - 0.9f * 1.1f, -0.3f - 0.9f * 0.5f, -0.8f + 0.9f * 1.1f}},
    };
    Projector* p = app.mSunProjector;
    ASSERT_NE(p, nullptr);
    View* view = p->GetView();
    ASSERT_NE(view, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        app.mFadeTimer->Reset(false);
        app.mFadeTimer->SetOffset(c.t);
        app.SkyFade();
        float towards[3] = {-c.light[0], -c.light[1], -c.light[2]};
        Normalise(towards);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p->GetDirection()[i], towards[i], 1e-4f) << i;
            EXPECT_EQ(p->GetPosition()[i], walk.mPosition[i]) << i;
        }
        // The view's planes moved with it: 10 along the new direction is
        // inside, 10 straight up (where it looked at first) is not.
        EXPECT_TRUE(
            view->IsPointInside(1.0f + 10.0f * towards[0], 2.0f + 10.0f * towards[1], 3.0f + 10.0f * towards[2]));
        EXPECT_FALSE(view->IsPointInside(1.0f, 12.0f, 3.0f));
    }
    TheWalkCamera = nullptr;
}

TEST_F(AltViewerSceneTest, RAfterTShowsTheChosenShadowsMapFrustumAndStrips) {
    const std::vector<uint32_t> plain = RunFrame({KEY_T, KEY_R});
    EXPECT_EQ(app.mShownShadow, shadow);
    EXPECT_EQ(app.mDebugDisplay, 1);
    const std::vector<uint32_t> shown = RunFrame();
    // The caster lies over both ground tiles: two strips receive its shadow.
    const int32_t strips = shadow->GetProjector()->GetNumProjectedStrips();
    EXPECT_EQ(strips, 2);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%s - %d pstrips", "CASTER", strips);
    EXPECT_STREQ(app.mDebugLine, expected);
    // Below the text line and the map quad (64 x 64 texels scaled to the
    // 800 x 600 screen: 50 x 50 pixels at the top left) only the frustum's
    // lines are new, in its green.
    int changed = 0, green = 0;
    for (int y = 52; y < scenefix::kHeight; ++y)
        for (int x = 0; x < scenefix::kWidth; ++x) {
            const uint32_t before = plain[size_t(y) * scenefix::kWidth + size_t(x)];
            const uint32_t after = shown[size_t(y) * scenefix::kWidth + size_t(x)];
            if (before == after) continue;
            ++changed;
            const uint32_t r = after >> 16 & 0xFF, g = after >> 8 & 0xFF, b = after & 0xFF;
            if (g > r && g > b) ++green;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(green, changed);
    vxtest::Picture picture{scenefix::kWidth, scenefix::kHeight, shown};
    EXPECT_TRUE(vxtest::MatchesGolden("altviewer_shadow_debug", picture, kTolerance));
    // R again hides it all.
    RunFrame({KEY_R});
    EXPECT_EQ(RunFrame(), plain);
}

TEST_F(AltViewerSceneTest, RBeforeTDrawsNothing) {
    const std::vector<uint32_t> plain = RunFrame({KEY_R});
    EXPECT_EQ(app.mDebugDisplay, 1);
    EXPECT_EQ(RunFrame(), plain);
    EXPECT_STREQ(app.mDebugLine, "");
}

TEST_F(AltViewerSceneTest, ISwitchesShadowsWithAPreparedTexture) {
    mDir.WriteFile("BLOT.BMP", scenefix::SolidBmp(16, 16, 0xFF404040u));
    ASSERT_EQ(shadow->CreateTextureStage("BLOT.BMP"), VX_OK) << LastText();
    Projector* map = shadow->GetProjector();
    // The flag starts set; each I flips it and hands it to the scene as
    // "prepared texture only".
    const bool expected[] = {false, true, false, true};
    for (bool preparedOnly : expected) {
        Keys({KEY_I});
        EXPECT_EQ(TheAltShadowsEnabled, preparedOnly);
        EXPECT_EQ(TestFlags(shadow->Flags(), SHADF_NOSHADOWPASS) != 0, preparedOnly);
        EXPECT_EQ(TestFlags(map->Flags(), PROJF_TARGET) != 0, !preparedOnly);
    }
    // Without the vehicle I does nothing.
    Keys({KEY_D});
    ASSERT_EQ(app.mVehicle, nullptr);
    Keys({KEY_I});
    EXPECT_TRUE(TheAltShadowsEnabled);
    EXPECT_TRUE(TestFlags(shadow->Flags(), SHADF_NOSHADOWPASS));
}

}  // namespace
