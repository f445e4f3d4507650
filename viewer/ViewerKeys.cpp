// The heads-up display and the key commands of the viewer's frame.
#include <cstdarg>
#include <cstdio>

#include "EngineCore.h"
#include "Font.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Light.h"
#include "OrbitCamera.h"
#include "Overlays.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "Polygon.h"
#include "Projector.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "Surface.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"
#include "ViewerKeys.h"

namespace viewer {

namespace {

// Draws the heads-up display and turns key events into changes of the viewer's settings.
// KeyCommands runs the key handlers one after another; a handler does nothing without an event for
// its key, otherwise it changes a setting, passes it on to the scene, view or renderer, and in
// many cases reports it through ShowMessage. DrawHud prints that message until kMessageSeconds
// have passed, along with the statistics chosen by mHudLevel. Pressed reads the result of the last
// keyboard update, so that update has to come before KeyCommands.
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

// vsnprintf cuts a long text to the size of mMessage and still ends it with a null. With status
// messages off, neither the text nor the timer changes.
void ViewerAppBase::ShowMessage(const char* format, ...) {
    if (!mStatusMessages) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(mMessage, sizeof mMessage, format, args);
    va_end(args);
    if (mMessageTimer) mMessageTimer->Reset(true);
}

// The levels build on each other: 1 shows the frame rate, 2 adds the shadow display, 3 the camera
// pose and scene counts, and 4 the culling counts. Without a scene the counts in st stay 0.
void ViewerAppBase::DrawHud() {
    uint32_t st[10] = {};
    if (mScene) mScene->GetRenderStats(&st[0], &st[1], &st[2], &st[3], &st[4], &st[5], &st[6], &st[7], &st[8], &st[9]);
    // Frame rate, counted whether or not it is shown.
    ++mFrameCount;
    if (mFpsTime >= 1.0f) {
        mFps = mFrameCount;
        mFrameCount = 0;
        mFpsTime = 0.0f;
    }
    Surface* screen = EngineObject::GetScreenSurface();
    if (mFont && screen) {
        constexpr float kLeft = 0.00625f, kTop = 0.00625f;
        if (mHudLevel >= 1) {
            std::snprintf(mFpsText, sizeof mFpsText, "FPS: %d ", mFps);
            mFont->DrawTextNdc(mFpsText, kLeft, kTop, screen, 0);
        }
        if (mHudLevel >= 2 && mScene) {
            int32_t textWidth = 0;
            mFont->GetTextExtent(mFpsText, &textWidth, nullptr, 0);
            // The top margin is divided by the font scale: a 768-pixel screen gives 4.8, which is
            // passed as 4 at scale 1 and as 2 at scale 2. A scale of 0 or less counts as 1, which
            // avoids a division by zero.
            const float scaleY = mFont->GetScaleY() > 0.0f ? mFont->GetScaleY() : 1.0f;
            mScene->DrawShadowDebug(textWidth, int32_t(float(screen->GetHeight()) * kTop / scaleY),
                                    int32_t(float(screen->GetWidth()) * 0.2f), screen, mFont);
        }
        const float step = mLineStep + 0.0033333334f;
        if (mHudLevel >= 3) {
            // Without a main view the last pose read stays.
            if (mView) mView->GetPosOrient(&mCameraPose[0], &mCameraPose[1], &mCameraPose[2], &mCameraPose[3],
                                           &mCameraPose[4], &mCameraPose[5]);
            char line[256];
            std::snprintf(line, sizeof line, "LOC: X=%.2f Y=%.2f Z=%.2f Pitch=%.2f Yaw=%.2f Roll=%.2f",
                          double(mCameraPose[0]), double(mCameraPose[1]), double(mCameraPose[2]),
                          double(mCameraPose[3]), double(mCameraPose[4]), double(mCameraPose[5]));
            mFont->DrawTextNdc(line, kLeft, kTop + step, screen, 0);
            std::snprintf(mStatsText, sizeof mStatsText, "Group: %u  Strip: %u  Tri: %u  Vert: %u", st[0], st[6],
                          st[8], st[9]);
            mFont->DrawTextNdc(mStatsText, kLeft, kTop + 2.0f * step, screen, 0);
        }
        if (mHudLevel == 4) {
            // The counts are converted to signed before the subtraction: 100 objects less 20, 5,
            // 10 and 15 culled give 50, and culls above the total would print as a negative
            // number, not a huge one. mStatsText can be reused because its earlier line has
            // already been drawn.
            std::snprintf(mStatsText, sizeof mStatsText,
                          "OBJECTS  Total: %u - FarCull: %u - LODCull: %u - SphereCull: %u - BBoxCull: %u = Result: %d",
                          st[1], st[2], st[3], st[4], st[5],
                          int32_t(st[1]) - int32_t(st[2]) - int32_t(st[3]) - int32_t(st[4]) - int32_t(st[5]));
            mFont->DrawTextNdc(mStatsText, kLeft, kTop + 3.0f * step, screen, 0);
        }
    }
    // The status message shows for three seconds.
    if (mMessageTimer && mFont) {
        const double t = mMessageTimer->GetTime();
        if (t > 0.0 && t < kMessageSeconds && screen) mFont->DrawTextNdc(mMessage, 0.00625f, 0.5f, screen, 0);
        if (t >= kMessageSeconds) mMessageTimer->Reset(false);
    }
    DrawHelpText(mFont, mHelp != 0);
}

void ViewerAppBase::KeyFrameHook() {
    if (!Pressed(KEY_V)) return;
    mFrameHook = !mFrameHook;
    if (TheEngineCore) TheEngineCore->SetFrameHookEnabled(mFrameHook != 0);
}

void ViewerAppBase::KeyBoundingBoxes() {
    if (!Pressed(KEY_B)) return;
    mBoundingBoxes = !mBoundingBoxes;
    if (mScene) mScene->SetBoundingBoxes(mBoundingBoxes != 0);
    ShowMessage(mBoundingBoxes ? "Bounding Boxes On" : "Bounding Boxes Off");
}

void ViewerAppBase::KeyOutlines() {
    if (!Pressed(KEY_W)) return;
    mOutlines = !mOutlines;
    if (mScene) mScene->SetOutlineMode(mOutlines != 0);
    ShowMessage(mOutlines ? "Outline Mode On" : "Outline Mode Off");
}

void ViewerAppBase::KeyNormals() {
    if (!Pressed(KEY_N)) return;
    mNormalsMode = (mNormalsMode + 1) % 3;
    constexpr float kNormalLength = 0.1f;
    if (mScene) {
        // Both displays are set on each press, so going from vertex to face normals turns the
        // first off as the second comes on, and mode 0 turns both off.
        mScene->SetVertexNormals(mNormalsMode == 1, kNormalLength);
        mScene->SetFaceNormals(mNormalsMode == 2, kNormalLength);
    }
    const char* texts[3] = {"Normals Off", "Vertex Normals On", "Face Normals On"};
    ShowMessage("%s", texts[mNormalsMode]);
}

void ViewerAppBase::KeyFog() {
    if (!Pressed(KEY_F) || !mScene) return;
    // The key switches between mSceneFogMode and no fog. If mSceneFogMode is itself FOG_NONE, the
    // scene stays without fog and the message says so.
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

// The intensity moves by 0.01 per event, and BindViewerKeys lets minus and equals report in each
// update, so holding one changes it steadily. At a limit the value stays and is still shown.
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

// The corners run round the quad from 0, 0, with texture coordinates to match. A 256 by 256
// texture covers 512 by 512 pixels on a 2048 by 1536 screen. Without a texture the quad keeps its
// earlier corners and texture.
void ViewerAppBase::FitTextureQuad() {
    if (!mTextureQuad || !mQuadTexture) return;
    // Sized for a 1024 x 768 screen, like the text.
    Surface* screen = EngineObject::GetScreenSurface();
    const float sx = screen ? float(screen->GetWidth()) / 1024.0f : 1.0f;
    const float sy = screen ? float(screen->GetHeight()) / 768.0f : 1.0f;
    const float w = float(mQuadTexture->GetWidth()) * sx, h = float(mQuadTexture->GetHeight()) * sy;
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    mTextureQuad->SetScreenVertex(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kWhite);
    mTextureQuad->SetScreenVertex(1, 0.0f, h, 0.0f, 0.0f, 1.0f, kWhite);
    mTextureQuad->SetScreenVertex(2, w, h, 0.0f, 1.0f, 1.0f, kWhite);
    mTextureQuad->SetScreenVertex(3, w, 0.0f, 0.0f, 1.0f, 0.0f, kWhite);
    mTextureQuad->SetTexture(mQuadTexture);
}

void ViewerAppBase::KeyShadowObject() {
    if (!Pressed(KEY_T) || !mScene) return;
    // One count through both lists, the static shadows first. (Reading both
    // lists at the same index would never reach the first moveable shadows
    // while there are static ones.)
    const int32_t statics = mScene->mStaticShadows.Num();
    // With two static shadows and one moveable one, successive presses from index 0 show static 0,
    // static 1, then moveable 0, which is index 2 less the two statics.
    mShownShadow = mShadowIndex < statics ? mScene->GetStaticShadow(mShadowIndex)
                                          : mScene->GetMoveableShadow(mShadowIndex - statics);
    if (mShownShadow) {
        Projector* projector = mShownShadow->GetProjector();
        mQuadTexture = projector ? projector->GetTexture() : nullptr;
        FitTextureQuad();
    } else {
        // When the lookup gives null, this press shows no shadow, and -1 plus the step below makes
        // the next press start again at 0.
        mShadowIndex = -1;
    }
    ++mShadowIndex;
}

void ViewerAppBase::KeyGrab() {
    if (!Pressed(KEY_F12)) return;
    if (Surface* screen = EngineObject::GetScreenSurface()) screen->GrabScreen(0, 0, 0, 0, nullptr);
}

void ViewerAppBase::KeyLights() {
    if (!Pressed(KEY_L) || !mScene) return;
    for (int32_t i = 0; i < mScene->GetNumOmniLights(); ++i) {
        Light* light = mScene->GetOmniLight(i);
        // Each light is flipped on its own, so a mix stays a mix: with one of three lit, two are
        // lit afterwards. The count for the message therefore has to be taken after the loop.
        if (light) light->SetActive(!light->IsActive());
    }
    ShowMessage(mScene->GetNumActiveOmniLights() > 0 ? "Lights On" : "Lights Off");
}

void ViewerAppBase::KeyShadowMode() {
    if (!Pressed(KEY_U) || !mView || !mScene) return;
    mShadowMode = (mShadowMode + 1) % 5;
    const uint32_t flags[5] = {0, 0x10000, 0x20000, 0x30000, 0x70000};
    const char* texts[5] = {"Shadows Off", "Low Shadows", "Medium Shadows", "High Shadows", "Max Shadows"};
    // The old bits are cleared first so that they cannot mix with the new ones: from Low to
    // Medium, 0x10000 left in place beside 0x20000 would make 0x30000, the High value.
    mScene->mFlags.ClearFlags(SCENEF_SHADOWS);
    mScene->mFlags.SetFlags(flags[mShadowMode]);
    ShowMessage("%s", texts[mShadowMode]);
}

// The tests are independent, so distance, elevation and azimuth can change in the same frame, and
// opposite keys held together are both applied.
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
    // Escape returns before the other keys are handled, so nothing else pressed in that update
    // takes effect.
    if (Pressed(KEY_ESCAPE)) return -1;
    if (Pressed(KEY_SPACE)) mPaused = !mPaused;
    KeyFrameHook();
    KeyBoundingBoxes();
    KeyOutlines();
    KeyNormals();
    KeyFog();
    if (Pressed(KEY_C) && CurrentPipe && CurrentPipe->SupportsAnisotropicFiltering()) {
        const int32_t next = NextAnisotropy(mAnisotropy);
        // A level above the renderer's maximum turns filtering off instead of stopping at the
        // highest one allowed: with a maximum of 8, presses from 0 give 2, 4, 8, then 0.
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
