// The alternative application: ViewerApp's frame with a sun-occlusion
// projector, lights carried by the vehicle, vehicle and render-debug keys,
// and F1 to F6 driving time of day and weather directly. The viewer never
// builds it.
#include <cstdio>

#include "EngineCore.h"
#include "Font.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "KAVFile.h"
#include "Light.h"
#include "Mesh.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "Polygon.h"
#include "Projector.h"
#include "RenderWindow.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "Surface.h"
#include "Timer.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerKeys.h"

namespace viewer {

namespace {

// The colour write mask cycle of F11: all, none, blue, green, red, all.
uint32_t NextColorWriteMask(uint32_t mask) {
    switch (mask) {
        case 15: return 0;
        case 0: return 4;
        case 4: return 2;
        case 2: return 1;
        case 1: return 15;
        default: return mask;
    }
}

}  // namespace

AltViewerApp::AltViewerApp() {
    mSkyPaused = &TheAltSkyPaused;
    mStatusMessages = false;
    mSunOcclusion = true;
}

int32_t AltViewerApp::Init() {
    InitScene();
    // The font may sit in "VIEWER.KAV", open only while the font is made.
    if (EngineObject::OpenKAVFile(&mArchive, "VIEWER.KAV", false) != 0) mArchive = nullptr;
    CreateHudFont();
    if (mArchive) {
        EngineObject::CloseKAVFile(mArchive, false);
        mArchive = nullptr;
    }
    if (!mScene) return 0;
    mPhongBump = mScene->FindInstance("PHONGBUMP", nullptr);
    mPhongSpecBump = mScene->FindInstance("PHONGCUBEBUMPSPECMAP", nullptr);
    if (mVehicle) {
        for (const char* name : {"OMNI01", "OMNI02"})
            if (Light* light = mScene->FindLight(name, nullptr)) light->SetParentInstance(mVehicle);
    }
    return 0;
}

int32_t AltViewerApp::Frame() {
    // The close box does not end this application: it destroys the main
    // window, which the setup dialog has cleared, so nothing happens.
    if (PumpMessages() == -1) DestroyWindow(nullptr);
    if (!StartFrame()) return 0;
    if (mScene && !mPaused) {
        MoveSky(mFrameTime);
        for (Instance* turning : {mPhongBump, mPhongSpecBump})
            if (turning) turning->Rotate(0.0f, 0.5f * mFrameTime, 0.0f);
        MoveVehicle(mFrameTime);
    }
    DrawScene();
    DrawProjectorDebug();
    if (mSkyFadeEnabled && SkyFade()) mLastSkyKey = 0;
    DrawHud();
    if (TheEngineCore) TheEngineCore->Flip(0);
    return KeyCommands();
}

int32_t AltViewerApp::Shutdown() {
    PumpMessages();
    ReleaseAll();
    return 0;
}

void AltViewerApp::DrawProjectorDebug() {
    if (!mDebugDisplay || !mShownShadow) return;
    Surface* screen = EngineObject::GetScreenSurface();
    if (mQuadTexture && mTextureQuad) mTextureQuad->Render(screen, nullptr);
    Projector* projector = mShownShadow->GetProjector();
    View* projectorView = projector ? projector->GetView() : nullptr;
    if (projectorView && mView) projectorView->DrawFrustum(mView, kFrustumColour);
    const Mesh* caster = mShownShadow->GetMesh();
    const Instance* owner = caster ? caster->GetInstance() : nullptr;
    std::snprintf(mDebugLine, sizeof mDebugLine, "%s - %d pstrips", owner ? owner->GetName() : "",
                  projector ? projector->GetNumProjectedStrips() : 0);
    if (mFont && screen) mFont->DrawText(mDebugLine, 0, 0, screen, 0);
}

void AltViewerApp::SkyKeys() {
    // Backspace steps the state once the last change has blended, and asks
    // for that state's transition below.
    int32_t requested = 0;
    if (mSky && mSkyMaterial && Pressed(KEY_BACK)) {
        if (mSkyBlendTime == kBlendSeconds) {
            *mSkyPaused = false;
            mSkyBlendTime = 0.0f;
            mSkyState = (mSkyState + 1) % 8;
            SetSkyFrame();
            requested = StateTransition();
        } else {
            ToggleSkyPause();
            if (*mSkyPaused)
                mLastSkyKey |= 0x80;
            else
                mLastSkyKey &= ~0x80;
        }
    }
    SkyBlend();
    if (!mSunLight) return;
    const int32_t keys[6] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6};
    for (int32_t n = 1; n <= 6; ++n) {
        if (!Pressed(keys[n - 1]) && requested != n) continue;
        if (mLastSkyKey == n) {
            mLastSkyKey += 0x80;
            if (mFadeTimer) mFadeTimer->Stop();
        } else if (mLastSkyKey == n + 0x80) {
            mLastSkyKey -= 0x80;
            if (mFadeTimer) mFadeTimer->Start();
        } else {
            StartTransition(n);
            mLastSkyKey = n;
        }
    }
}

int32_t AltViewerApp::KeyCommands() {
    if (Pressed(KEY_ESCAPE)) return -1;
    if (Pressed(KEY_SPACE)) mPaused = !mPaused;
    KeyFrameHook();
    if (Pressed(KEY_D) && mVehicle && mScene) {
        // Everything that pointed into the vehicle goes with it.
        mScene->DeleteInstance(mVehicle);
        mVehicle = nullptr;
        for (Instance*& tire : mTires) tire = nullptr;
        mShownShadow = nullptr;
        mQuadTexture = nullptr;
    }
    KeyBoundingBoxes();
    KeyOutlines();
    KeyNormals();
    KeyFog();
    if (Pressed(KEY_C) && CurrentPipe && CurrentPipe->SupportsAnisotropicFiltering()) {
        mAnisotropy = mAnisotropy ? 0 : 1;
        CurrentPipe->SetTextureFilter(mAnisotropy ? 8 : 0, -1);
    }
    const int32_t tireKeys[4] = {KEY_1, KEY_2, KEY_3, KEY_4};
    for (int i = 0; i < 4; ++i) {
        Instance* tire = mTires[i];
        if (!Pressed(tireKeys[i]) || !mVehicle || !tire) continue;
        if (tire->GetParent())
            mVehicle->DetachChild(tire, false);
        else
            mVehicle->AttachChild(tire);
    }
    KeyShadowUpdates();
    // The intensity may reach 0 or fall just below it here.
    KeyShadowIntensity(0.0f);
    if (Pressed(KEY_R)) mDebugDisplay = !mDebugDisplay;
    KeyShadowObject();
    KeyGrab();
    if (Pressed(KEY_F11) && CurrentPipe)
        CurrentPipe->SetColorWriteMask(NextColorWriteMask(CurrentPipe->GetColorWriteMask()));
    if (Pressed(KEY_S)) mHudLevel = (mHudLevel + 1) % 5;
    if (Pressed(KEY_H)) {
        // Ground tracking follows the help flag; there is no G key here.
        mHelp = !mHelp;
        if (TheWalkCamera) TheWalkCamera->SetGroundTracking(mHelp);
    }
    KeyLights();
    KeyShadowMode();
    if (Pressed(KEY_I) && mVehicle) {
        TheAltShadowsEnabled = !TheAltShadowsEnabled;
        if (mScene) mScene->EnableShadows(TheAltShadowsEnabled);
    }
    SkyKeys();
    SunKeys();
    OrbitKeys();
    return 0;
}

}  // namespace viewer
