// The alternative application, built only here: F1 to F6 drive time of day
// and weather with pause and resume, the vehicle keys detach tires and
// delete the vehicle, F11 cycles the colour write mask, and nothing shows a
// status message.
#include <gtest/gtest.h>

#include <string>

#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "Timer.h"
#include "ViewerApp.h"
#include "ViewerInput.h"
#include "ViewerSettings.h"

using namespace viewer;

namespace {

// Remembers the colour write mask and the texture filter.
class MaskPipe : public GraphicsPipe {
public:
    void SetColorWriteMask(uint32_t m) override { mask = m; }
    uint32_t GetColorWriteMask() override { return mask; }
    bool SupportsAnisotropicFiltering() override { return true; }
    int32_t GetMaxAnisotropy() override { return 16; }
    int32_t SetTextureFilter(int32_t level, int32_t) override {
        filter = level;
        return 0;
    }
    uint32_t mask = 15;
    int32_t filter = -1;
};

// A renderer with no room for another render target.
class FullPipe : public MaskPipe {
public:
    int32_t CreateSurfaceHW(Surface*, int32_t) override { return -1; }
};

class AltViewerAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentPipe = &pipe;
        app.mScene = &scene;
        app.mSettings = &settings;
        scene.CreateLight(&sun, "FDIRECT01", LIGHT_DIRECTIONAL, 0);
        app.mSunLight = sun;
        scene.CreateInstance(&app.mDayDome, "DAY", 0);
        scene.CreateInstance(&app.mCloudDome, "CLOUDY", 0);
        app.mSkyFadeEnabled = 1;
        app.mFadeTimer = CreateTimer(1);
        TheAltSkyPaused = false;
        Clear();
    }
    void TearDown() override {
        DestroyTimer(app.mFadeTimer);
        app.mFadeTimer = nullptr;
        CurrentPipe = nullptr;
        Clear();
    }
    static void Clear() {
        for (uint8_t& s : TheKeyboard.mState) s = 0;
    }
    int32_t Keys(std::initializer_list<int32_t> codes) {
        Clear();
        for (int32_t c : codes) TheKeyboard.mState[c] |= 2;
        const int32_t result = app.KeyCommands();
        Clear();
        return result;
    }

    MaskPipe pipe;
    Scene scene;
    ViewerSettings settings;
    AltViewerApp app;
    Light* sun = nullptr;
};

TEST_F(AltViewerAppTest, TransitionKeyStartsPausesAndResumes) {
    Keys({0x3B});  // F1: night to sunrise
    EXPECT_EQ(app.mLastSkyKey, 1);
    EXPECT_STREQ(app.mTransitionText, "Transitioning from night to sunrise");
    EXPECT_TRUE(app.mFadeTimer->IsRunning());
    Keys({0x3B});
    EXPECT_EQ(app.mLastSkyKey, 0x81);
    EXPECT_FALSE(app.mFadeTimer->IsRunning());
    Keys({0x3B});
    EXPECT_EQ(app.mLastSkyKey, 1);
    EXPECT_TRUE(app.mFadeTimer->IsRunning());
    // Another key starts its own transition.
    Keys({0x3D});
    EXPECT_EQ(app.mLastSkyKey, 3);
    EXPECT_STREQ(app.mTransitionText, "Transitioning from day to sunset");
}

TEST_F(AltViewerAppTest, WeatherKeysCrossFadeBetweenDayAndClouds) {
    settings.ambientSunny = 0x0A0B0C;
    settings.ambientCloudy = 0x202020;
    bool visible = false, render = false;
    Keys({0x3F});  // F5
    EXPECT_STREQ(app.mTransitionText, "Transitioning from clear to clouds");
    EXPECT_EQ(app.mFadeOutInstance, app.mDayDome);
    EXPECT_EQ(app.mFadeInInstance, app.mCloudDome);
    int32_t r, g, b;
    scene.GetAmbientColorRGB(&r, &g, &b);
    EXPECT_EQ(r, int32_t(255.0f * (float(0x0C) / 255.0f)));  // COLORREF red is the low byte
    Keys({0x40});                                            // F6
    EXPECT_STREQ(app.mTransitionText, "Transitioning from clouds to clear");
    EXPECT_EQ(app.mFadeOutInstance, app.mCloudDome);
    app.mCloudDome->GetVisible(&visible, &render);
    EXPECT_TRUE(visible);
    // The cross-fade's end reports itself, so the frame can forget the key.
    app.mFadeTimer->Reset(false);
    app.mFadeTimer->SetOffset(3.5f);
    EXPECT_TRUE(app.SkyFade());
    app.mCloudDome->GetVisible(&visible, &render);
    EXPECT_FALSE(visible);
}

TEST_F(AltViewerAppTest, VehicleKeys) {
    Instance* vehicle = nullptr;
    Instance* tire = nullptr;
    scene.CreateInstance(&vehicle, "VA", 0x100000);
    scene.CreateInstance(&tire, "LFTIRE", 0x100000);
    vehicle->AttachChild(tire);
    app.mVehicle = vehicle;
    app.mTires[0] = tire;
    Keys({0x02});
    EXPECT_EQ(tire->GetParent(), nullptr);
    Keys({0x02});
    EXPECT_EQ(tire->GetParent(), vehicle);
    Keys({0x20});  // D
    EXPECT_EQ(app.mVehicle, nullptr);
    EXPECT_EQ(app.mTires[0], nullptr);
    EXPECT_EQ(scene.FindInstance("VA", nullptr), nullptr);
    Keys({0x02, 0x17});  // no vehicle: the tire and I keys do nothing
}

TEST_F(AltViewerAppTest, RenderDebugKeysAndNoMessages) {
    std::string masks;
    for (int i = 0; i < 6; ++i) {
        Keys({0x57});
        masks += std::to_string(pipe.mask) + " ";
    }
    EXPECT_EQ(masks, "0 4 2 1 15 0 ");
    pipe.mask = 7;  // any other mask stays
    Keys({0x57});
    EXPECT_EQ(pipe.mask, 7u);
    Keys({0x2E});
    EXPECT_EQ(app.mAnisotropy, 1);
    EXPECT_EQ(pipe.filter, 8);
    Keys({0x2E});
    EXPECT_EQ(app.mAnisotropy, 0);
    EXPECT_EQ(pipe.filter, 0);
    Keys({0x13});
    EXPECT_EQ(app.mDebugDisplay, 1);
    // The intensity may fall to 0 and just below.
    scene.SetShadowIntensity(0.005f);
    Keys({0x0C});
    EXPECT_LT(scene.GetShadowIntensity(), 0.0f);
    Keys({0x30, 0x21, 0x0B});
    EXPECT_STREQ(app.mMessage, "");
    EXPECT_EQ(Keys({0x01}), -1);
}

TEST_F(AltViewerAppTest, NoSunProjectorWithoutASunMeshOrWhenItCannotBeMade) {
    Instance* sunInstance = nullptr;
    scene.CreateInstance(&sunInstance, "SUN", 0);
    app.mSun = sunInstance;
    app.CreateSunProjector();
    EXPECT_EQ(app.mSunProjector, nullptr) << "no mesh: no size to take";
    auto* mesh = new Mesh;
    mesh->mRadius = 5.0f;
    sunInstance->AddMesh(mesh);
    // The projector's shadow map cannot be made: the creation fails, is
    // reported, and nothing is kept.
    FullPipe full;
    CurrentPipe = &full;
    app.CreateSunProjector();
    EXPECT_EQ(app.mSunProjector, nullptr);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Error creating projector SUNOCCLUSION");
    EXPECT_EQ(scene.GetProjector(0, false), nullptr);
    // The frame's sun step then has no projector to move.
    app.SkyFade();
    sunInstance->RemoveMesh(mesh);  // frees it
}

}  // namespace
