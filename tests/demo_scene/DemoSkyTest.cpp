// The demo's sky through the viewer's changes of the time of day, drawn at
// the shader level its settings ask for: once a cross-fade has ended the
// arriving dome is drawn without blending, and the sky must look as it did
// in the fade's last moment, its colour and stars showing between the
// clouds, not a sheet of the clouds' colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "DemoBuilder.h"
#include "EngineObject.h"
#include "Instance.h"
#include "Material.h"
#include "Scene.h"
#include "SceneRenderSupport.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"
#include "ViewerKeys.h"
#include "ViewerSettings.h"

namespace {

namespace fs = std::filesystem;
using demo::DemoBuilder;
using namespace viewer;

struct Stats {
    double mean = 0, deviation = 0;  // of the grey level
    int bright = 0;                  // pixels with every channel above 150
};

// The upper half of the picture: sky only, the village lies below it.
Stats SkyStats(const std::vector<uint32_t>& picture) {
    Stats s;
    std::vector<double> grey;
    for (int y = 0; y < scenefix::kHeight / 2; ++y)
        for (int x = 0; x < scenefix::kWidth; ++x) {
            const uint32_t p = picture[size_t(y) * scenefix::kWidth + size_t(x)];
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            grey.push_back(0.3 * r + 0.59 * g + 0.11 * b);
            if (r > 150 && g > 150 && b > 150) ++s.bright;
        }
    for (double v : grey) s.mean += v / double(grey.size());
    for (double v : grey) s.deviation += (v - s.mean) * (v - s.mean) / double(grey.size());
    s.deviation = std::sqrt(s.deviation);
    return s;
}

// Pixels of the two pictures whose channels differ by more than 40.
int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > 40) {
                ++n;
                break;
            }
    return n;
}

class DemoSkyTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        mOldFolder = fs::current_path();
        fs::current_path(VORNEX_DEMO_DIR);
        mShaderLevelLimit = 4;  // the settings' shader level, as the viewer passes it
        Start(true, ENGCF_SHADERFILES);
        std::ifstream in("SETUP2.INI", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ParseViewerSettings(text.data(), text.size(), &mSettings);
        ASSERT_EQ(mSettings.shaderLevel, 0);
        const std::string path = std::string(DemoBuilder::kSceneFolder) + "\\" + DemoBuilder::kLooseScene;
        ASSERT_EQ(EngineObject::CreateScene(&mScene, path.c_str(), mSettings.shadow), VX_OK) << LastText();
        TheEngineCore = mCore;
        TheFocusLost = false;
        TheSkyPaused = false;
        ClearKeys();
        mApp.mScene = mScene;
        mApp.mSettings = &mSettings;
        ASSERT_EQ(mApp.Init(), 0);
        mStarted = true;
        ASSERT_TRUE(mApp.mSkyFadeEnabled);
        // From walking height, looking up over the village into the sky.
        View* view = mScene->FindView("MAINVIEW", nullptr);
        ASSERT_NE(view, nullptr);
        view->SetViewport(0, 0, float(scenefix::kWidth), float(scenefix::kHeight), 0);
        view->SetPosOrient(0, -1.71f * DemoBuilder::kVillageScale, 0, 0.6f, 0, 0);
    }
    void TearDown() override {
        if (mStarted) mApp.Shutdown();
        ClearKeys();
        TheEngineCore = nullptr;
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
        SurfaceTest::TearDown();
        fs::current_path(mOldFolder);
    }

    static void ClearKeys() {
        for (uint8_t& s : TheKeyboard.mState) s = 0;
    }
    // A sky key once the last change has blended, as the frame's end
    // carries it out.
    void SkyKey(int32_t key) {
        mApp.mSkyBlendTime = ViewerApp::kBlendSeconds;
        ClearKeys();
        TheKeyboard.mState[key] |= 2;
        EXPECT_EQ(mApp.KeyCommands(), 0);
        ClearKeys();
    }
    // The cross-fade t seconds after it started, and the frame drawn then.
    std::vector<uint32_t> FadeAt(float t) {
        mApp.mFadeTimer->Reset(false);
        mApp.mFadeTimer->SetOffset(t);
        mApp.SkyFade();
        mScene->Render(false);
        EXPECT_EQ(Pipe()->Present(), VX_OK);
        return scenefix::Grab(Device());
    }

    ViewerSettings mSettings;
    ViewerApp mApp;
    bool mStarted = false;
    Scene* mScene = nullptr;
    fs::path mOldFolder;
};

TEST_F(DemoSkyTest, SunsetAndNightKeepTheirSkyAfterTheCrossFade) {
    const struct {
        const char* name;
        int32_t key;
        Material* ViewerAppBase::*arriving;
        int minBright;  // stars, or clouds in the light
    } steps[] = {
        {"sunset", KEY_F2, &ViewerAppBase::mSunsetMaterial, 0},
        {"night", KEY_F3, &ViewerAppBase::mNightMaterial, 10},
        {"sunrise", KEY_F4, &ViewerAppBase::mSunriseMaterial, 0},
        {"day", KEY_F1, &ViewerAppBase::mDayMaterial, 100},  // white clouds
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        SkyKey(step.key);
        Material* arriving = mApp.*step.arriving;
        ASSERT_EQ(mApp.mFadeInMaterial, arriving);
        const std::vector<uint32_t> last = FadeAt(0.97f * ViewerApp::kBlendSeconds);
        const std::vector<uint32_t> after = FadeAt(ViewerApp::kBlendSeconds + 0.5f);
        // The viewer has ended the fade: the arriving dome draws unblended.
        ASSERT_EQ(arriving->GetRenderFlags(0) & 0x800u, 0u);
        const Stats s = SkyStats(after);
        EXPECT_LT(Changed(last, after), scenefix::kWidth * scenefix::kHeight * 8 / 100) << "mean grey " << s.mean;
        EXPECT_GT(s.deviation, 8.0) << "a sheet of one colour, mean grey " << s.mean;
        EXPECT_GE(s.bright, step.minBright) << "mean grey " << s.mean;
    }
}

}  // namespace
