// The heads-up display and the key commands of the viewer's frame.
#include <cstdarg>
#include <cstdio>

#include "EngineCore.h"
#include "GraphicsPipe.h"
#include "Light.h"
#include "OrbitCamera.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "Scene.h"
#include "Surface.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"

namespace viewer {

namespace {

enum : int32_t {
    KEY_ESCAPE = 0x01,
    KEY_9 = 0x0A,
    KEY_0 = 0x0B,
    KEY_MINUS = 0x0C,
    KEY_EQUALS = 0x0D,
    KEY_W = 0x11,
    KEY_T = 0x14,
    KEY_U = 0x16,
    KEY_S = 0x1F,
    KEY_F = 0x21,
    KEY_G = 0x22,
    KEY_H = 0x23,
    KEY_L = 0x26,
    KEY_C = 0x2E,
    KEY_V = 0x2F,
    KEY_B = 0x30,
    KEY_N = 0x31,
    KEY_SPACE = 0x39,
    KEY_F12 = 0x58,
    KEY_HOME = 0xC7,
    KEY_PRIOR = 0xC9,
    KEY_END = 0xCF,
    KEY_NEXT = 0xD1,
    KEY_INSERT = 0xD2,
    KEY_DELETE = 0xD3,
};

constexpr float kMessageSeconds = 3.0f;
constexpr int32_t kOrbitFast = 1;  // twice the rate

bool Pressed(int32_t key) {
    return TheKeyboard.KeyPressed(key);
}

// The next anisotropy level: 0, 2, 4, 8, 16, then off.
int32_t NextAnisotropy(int32_t level) {
    switch (level) {
        case 0: return 2;
        case 2: return 4;
        case 4: return 8;
        case 8: return 16;
        default: return 0;
    }
}

}  // namespace

void ViewerApp::ShowMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mMessage, sizeof mMessage, format, args);
    va_end(args);
    if (mMessageTimer) mMessageTimer->Reset(true);
}

void ViewerApp::DrawHud() {
    // Frame rate, counted whether or not it is shown.
    ++mFrameCount;
    if (mFpsTime >= 1.0f) {
        mFps = mFrameCount;
        mFrameCount = 0;
        mFpsTime = 0.0f;
    }
    std::snprintf(mFpsText, sizeof mFpsText, "FPS: %d ", mFps);
    if (mHudLevel >= 3 && mView)
        mView->GetPosOrient(&mCameraPose[0], &mCameraPose[1], &mCameraPose[2], &mCameraPose[3], &mCameraPose[4],
                            &mCameraPose[5]);
    // The status message ends after three seconds.
    if (mMessageTimer) {
        const double t = mMessageTimer->GetTime();
        if (t >= kMessageSeconds) mMessageTimer->Reset(false);
    }
    // Drawing the lines, the shadow bars and the help text needs the
    // engine's fonts, which are not built yet (ReportNotBuilt at Init).
}

int32_t ViewerApp::KeyCommands() {
    Scene* scene = mScene;
    if (Pressed(KEY_ESCAPE)) return -1;
    if (Pressed(KEY_SPACE)) mPaused = !mPaused;
    if (Pressed(KEY_V)) {
        mFrameHook = !mFrameHook;
        if (TheEngineCore) TheEngineCore->SetFrameHookEnabled(mFrameHook != 0);
    }
    if (Pressed(KEY_B)) {
        mBoundingBoxes = !mBoundingBoxes;
        ReportNotBuilt("bounding-box display");
        ShowMessage(mBoundingBoxes ? "Bounding Boxes On" : "Bounding Boxes Off");
    }
    if (Pressed(KEY_W)) {
        mOutlines = !mOutlines;
        ReportNotBuilt("outline display");
        ShowMessage(mOutlines ? "Outline Mode On" : "Outline Mode Off");
    }
    if (Pressed(KEY_N)) {
        mNormalsMode = (mNormalsMode + 1) % 3;
        ReportNotBuilt("normals display");
        const char* texts[3] = {"Normals Off", "Vertex Normals On", "Face Normals On"};
        ShowMessage("%s", texts[mNormalsMode]);
    }
    if (Pressed(KEY_F) && scene) {
        if (scene->GetFogMode() == mSceneFogMode)
            scene->SetFogMode(FOG_NONE);
        else
            scene->SetFogMode(mSceneFogMode);
        ShowMessage(scene->GetFogMode() == FOG_NONE ? "Fog Off" : "Fog On");
    }
    if (Pressed(KEY_C) && CurrentPipe && CurrentPipe->SupportsAnisotropicFiltering()) {
        const int32_t next = NextAnisotropy(mAnisotropy);
        mAnisotropy = next == 0 || next > CurrentPipe->GetMaxAnisotropy() ? 0 : next;
        CurrentPipe->SetTextureFilter(mAnisotropy, -1);
        if (mAnisotropy == 0)
            ShowMessage("Aniso Off");
        else
            ShowMessage("Aniso %dx", mAnisotropy);
    }
    if (Pressed(KEY_0) && scene) {
        scene->SetMaxShadowUpdates(scene->GetMaxShadowUpdates() + 1);
        ShowMessage("Max Shadow Updates = %d", scene->GetMaxShadowUpdates());
    }
    if (Pressed(KEY_9) && scene) {
        if (scene->GetMaxShadowUpdates() > 0) scene->SetMaxShadowUpdates(scene->GetMaxShadowUpdates() - 1);
        ShowMessage("Max Shadow Updates = %d", scene->GetMaxShadowUpdates());
    }
    if (Pressed(KEY_MINUS) && scene) {
        if (scene->GetShadowIntensity() > 0.01f) scene->SetShadowIntensity(scene->GetShadowIntensity() - 0.01f);
        ShowMessage("Shadow Intensity = %.2f", double(scene->GetShadowIntensity()));
    }
    if (Pressed(KEY_EQUALS) && scene) {
        if (scene->GetShadowIntensity() < 1.0f) scene->SetShadowIntensity(scene->GetShadowIntensity() + 0.01f);
        ShowMessage("Shadow Intensity = %.2f", double(scene->GetShadowIntensity()));
    }
    if (Pressed(KEY_T)) ReportNotBuilt("shadow objects (T shows none)");
    if (Pressed(KEY_F12)) {
        if (Surface* screen = EngineObject::GetScreenSurface()) screen->GrabScreen(0, 0, 0, 0, nullptr);
    }
    if (Pressed(KEY_S)) mHudLevel = (mHudLevel + 1) % 5;
    if (Pressed(KEY_H)) mHelp = !mHelp;
    if (Pressed(KEY_G)) {
        mGroundTracking = !mGroundTracking;
        if (TheWalkCamera) TheWalkCamera->SetGroundTracking(mGroundTracking);
        ShowMessage(mGroundTracking ? "Ground Tracking On" : "Ground Tracking Off");
    }
    if (Pressed(KEY_L) && scene) {
        for (int32_t i = 0; i < scene->GetNumOmniLights(); ++i) {
            Light* light = scene->GetOmniLight(i);
            if (light) light->SetActive(!light->IsActive());
        }
        ShowMessage(scene->GetNumActiveOmniLights() > 0 ? "Lights On" : "Lights Off");
    }
    if (Pressed(KEY_U) && mView && scene) {
        mShadowMode = (mShadowMode + 1) % 5;
        const uint32_t flags[5] = {0, 0x10000, 0x20000, 0x30000, 0x70000};
        const char* texts[5] = {"Shadows Off", "Low Shadows", "Medium Shadows", "High Shadows", "Max Shadows"};
        scene->mFlags.ClearFlags(SCENEF_SHADOWS);
        scene->mFlags.SetFlags(flags[mShadowMode]);
        ReportNotBuilt("shadow drawing (U changes the scene's shadow flags only)");
        ShowMessage("%s", texts[mShadowMode]);
    }
    SkyKeys();
    SkyBlend();
    SunKeys();
    if (OrbitCamera* orbit = mOrbitCamera) {
        const float dt = mFrameTime;
        if (Pressed(KEY_INSERT)) orbit->IncreaseDistance(kOrbitFast, dt, false);
        if (Pressed(KEY_PRIOR)) orbit->DecreaseDistance(kOrbitFast, dt, false);
        if (Pressed(KEY_HOME)) orbit->IncreaseElevation(kOrbitFast, dt, false);
        if (Pressed(KEY_END)) orbit->DecreaseElevation(kOrbitFast, dt, false);
        if (Pressed(KEY_DELETE)) orbit->IncreaseAzimuth(kOrbitFast, dt, false);
        if (Pressed(KEY_NEXT)) orbit->DecreaseAzimuth(kOrbitFast, dt, false);
    }
    return 0;
}

}  // namespace viewer
