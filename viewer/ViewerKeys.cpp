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
#include "ViewerKeys.h"

namespace viewer {

namespace {

constexpr float kMessageSeconds = 3.0f;
constexpr int32_t kOrbitFast = 1;  // twice the rate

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

bool Pressed(int32_t key) {
    return TheKeyboard.KeyPressed(key);
}

void ViewerAppBase::ShowMessage(const char* format, ...) {
    if (!mStatusMessages) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(mMessage, sizeof mMessage, format, args);
    va_end(args);
    if (mMessageTimer) mMessageTimer->Reset(true);
}

void ViewerAppBase::DrawHud() {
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

void ViewerAppBase::KeyFrameHook() {
    if (!Pressed(KEY_V)) return;
    mFrameHook = !mFrameHook;
    if (TheEngineCore) TheEngineCore->SetFrameHookEnabled(mFrameHook != 0);
}

void ViewerAppBase::KeyBoundingBoxes() {
    if (!Pressed(KEY_B)) return;
    mBoundingBoxes = !mBoundingBoxes;
    ReportNotBuilt("bounding-box display");
    ShowMessage(mBoundingBoxes ? "Bounding Boxes On" : "Bounding Boxes Off");
}

void ViewerAppBase::KeyOutlines() {
    if (!Pressed(KEY_W)) return;
    mOutlines = !mOutlines;
    ReportNotBuilt("outline display");
    ShowMessage(mOutlines ? "Outline Mode On" : "Outline Mode Off");
}

void ViewerAppBase::KeyNormals() {
    if (!Pressed(KEY_N)) return;
    mNormalsMode = (mNormalsMode + 1) % 3;
    ReportNotBuilt("normals display");
    const char* texts[3] = {"Normals Off", "Vertex Normals On", "Face Normals On"};
    ShowMessage("%s", texts[mNormalsMode]);
}

void ViewerAppBase::KeyFog() {
    if (!Pressed(KEY_F) || !mScene) return;
    if (mScene->GetFogMode() == mSceneFogMode)
        mScene->SetFogMode(FOG_NONE);
    else
        mScene->SetFogMode(mSceneFogMode);
    ShowMessage(mScene->GetFogMode() == FOG_NONE ? "Fog Off" : "Fog On");
}

void ViewerAppBase::KeyShadowUpdates() {
    if (!mScene) return;
    if (Pressed(KEY_0)) {
        mScene->SetMaxShadowUpdates(mScene->GetMaxShadowUpdates() + 1);
        ShowMessage("Max Shadow Updates = %d", mScene->GetMaxShadowUpdates());
    }
    if (Pressed(KEY_9)) {
        if (mScene->GetMaxShadowUpdates() > 0) mScene->SetMaxShadowUpdates(mScene->GetMaxShadowUpdates() - 1);
        ShowMessage("Max Shadow Updates = %d", mScene->GetMaxShadowUpdates());
    }
}

void ViewerAppBase::KeyShadowIntensity(float floor) {
    if (!mScene) return;
    if (Pressed(KEY_MINUS)) {
        if (mScene->GetShadowIntensity() > floor) mScene->SetShadowIntensity(mScene->GetShadowIntensity() - 0.01f);
        ShowMessage("Shadow Intensity = %.2f", double(mScene->GetShadowIntensity()));
    }
    if (Pressed(KEY_EQUALS)) {
        if (mScene->GetShadowIntensity() < 1.0f) mScene->SetShadowIntensity(mScene->GetShadowIntensity() + 0.01f);
        ShowMessage("Shadow Intensity = %.2f", double(mScene->GetShadowIntensity()));
    }
}

void ViewerAppBase::KeyShadowObject() {
    if (Pressed(KEY_T)) ReportNotBuilt("shadow objects (T shows none)");
}

void ViewerAppBase::KeyGrab() {
    if (!Pressed(KEY_F12)) return;
    if (Surface* screen = EngineObject::GetScreenSurface()) screen->GrabScreen(0, 0, 0, 0, nullptr);
}

void ViewerAppBase::KeyLights() {
    if (!Pressed(KEY_L) || !mScene) return;
    for (int32_t i = 0; i < mScene->GetNumOmniLights(); ++i) {
        Light* light = mScene->GetOmniLight(i);
        if (light) light->SetActive(!light->IsActive());
    }
    ShowMessage(mScene->GetNumActiveOmniLights() > 0 ? "Lights On" : "Lights Off");
}

void ViewerAppBase::KeyShadowMode() {
    if (!Pressed(KEY_U) || !mView || !mScene) return;
    mShadowMode = (mShadowMode + 1) % 5;
    const uint32_t flags[5] = {0, 0x10000, 0x20000, 0x30000, 0x70000};
    const char* texts[5] = {"Shadows Off", "Low Shadows", "Medium Shadows", "High Shadows", "Max Shadows"};
    mScene->mFlags.ClearFlags(SCENEF_SHADOWS);
    mScene->mFlags.SetFlags(flags[mShadowMode]);
    ReportNotBuilt("shadow drawing (U changes the scene's shadow flags only)");
    ShowMessage("%s", texts[mShadowMode]);
}

void ViewerAppBase::OrbitKeys() {
    OrbitCamera* orbit = mOrbitCamera;
    if (!orbit) return;
    const float dt = mFrameTime;
    if (Pressed(KEY_INSERT)) orbit->IncreaseDistance(kOrbitFast, dt, false);
    if (Pressed(KEY_PRIOR)) orbit->DecreaseDistance(kOrbitFast, dt, false);
    if (Pressed(KEY_HOME)) orbit->IncreaseElevation(kOrbitFast, dt, false);
    if (Pressed(KEY_END)) orbit->DecreaseElevation(kOrbitFast, dt, false);
    if (Pressed(KEY_DELETE)) orbit->IncreaseAzimuth(kOrbitFast, dt, false);
    if (Pressed(KEY_NEXT)) orbit->DecreaseAzimuth(kOrbitFast, dt, false);
}

int32_t ViewerApp::KeyCommands() {
    if (Pressed(KEY_ESCAPE)) return -1;
    if (Pressed(KEY_SPACE)) mPaused = !mPaused;
    KeyFrameHook();
    KeyBoundingBoxes();
    KeyOutlines();
    KeyNormals();
    KeyFog();
    if (Pressed(KEY_C) && CurrentPipe && CurrentPipe->SupportsAnisotropicFiltering()) {
        const int32_t next = NextAnisotropy(mAnisotropy);
        mAnisotropy = next == 0 || next > CurrentPipe->GetMaxAnisotropy() ? 0 : next;
        CurrentPipe->SetTextureFilter(mAnisotropy, -1);
        if (mAnisotropy == 0)
            ShowMessage("Aniso Off");
        else
            ShowMessage("Aniso %dx", mAnisotropy);
    }
    KeyShadowUpdates();
    KeyShadowIntensity(0.01f);
    KeyShadowObject();
    KeyGrab();
    if (Pressed(KEY_S)) mHudLevel = (mHudLevel + 1) % 5;
    if (Pressed(KEY_H)) mHelp = !mHelp;
    if (Pressed(KEY_G)) {
        mGroundTracking = !mGroundTracking;
        if (TheWalkCamera) TheWalkCamera->SetGroundTracking(mGroundTracking);
        ShowMessage(mGroundTracking ? "Ground Tracking On" : "Ground Tracking Off");
    }
    KeyLights();
    KeyShadowMode();
    SkyKeys();
    SkyBlend();
    SunKeys();
    OrbitKeys();
    return 0;
}

}  // namespace viewer
