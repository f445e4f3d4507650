#include "ViewerApp.h"

#include <vector>

#include "CameraInput.h"
#include "EngineCore.h"
#include "Font.h"
#include "GraphicsTexture.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "MaterialLib.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "Polygon.h"
#include "RenderWindow.h"
#include "Scene.h"
#include "SceneState.h"
#include "SceneWalkWorld.h"
#include "Surface.h"
#include "Timer.h"
#include "View.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"
#include "ViewerSettings.h"
#include "ViewerStartup.h"

namespace viewer {

ViewerAppBase::ViewerAppBase() : mScene(TheScene), mSettings(&TheViewerSettings) {}

ViewerAppBase::~ViewerAppBase() {
    delete mOrbitCamera;
    delete mWalkWorld;
}

void ViewerAppBase::SetInstance(HINSTANCE instance, HWND desktopWindow) {
    mInstance = instance;
    mDesktopWindow = desktopWindow;
}

void ViewerAppBase::FindSceneObjects() {
    Scene* scene = mScene;
    mSkyBox = scene->FindInstance("SKYBOXI", nullptr);
    mSun = mSkyBox ? scene->FindInstance("SUN", mSkyBox) : nullptr;
    mSkyFadeEnabled = 1;
    const struct {
        Instance** dome;
        Material** material;
        const char* name;
    } domes[] = {{&mCloudDome, &mCloudyMaterial, "CLOUDY"},
                 {&mSunriseDome, &mSunriseMaterial, "SUNRISE"},
                 {&mDayDome, &mDayMaterial, "DAY"},
                 {&mNightDome, &mNightMaterial, "NIGHT"},
                 {&mSunsetDome, &mSunsetMaterial, "SUNSET"}};
    for (const auto& d : domes) {
        *d.dome = mSkyBox ? scene->FindInstance(d.name, mSkyBox) : nullptr;
        if (!*d.dome) mSkyFadeEnabled = 0;
    }
    mSky = scene->FindInstance("SKY", nullptr);
    for (const auto& d : domes) {
        *d.material = mMaterialLib ? mMaterialLib->FindMaterial(d.name) : nullptr;
        if (!*d.material) mSkyFadeEnabled = 0;
    }
    mSkyMaterial = mMaterialLib ? mMaterialLib->FindMaterial("SKY") : nullptr;
    if (mSkyMaterial) mSkyFadeEnabled = 1;
    mSunLight = scene->FindLight("FDIRECT01", nullptr);
    if (!mSunLight) mSunLight = scene->FindLight("DIRECT00", nullptr);
}

void ViewerAppBase::InitScene() {
    // 1., 2. Orbit camera, material library, views.
    mOrbitCamera = new OrbitCamera;
    mMaterialLib = EngineObject::GetMaterialLib();
    if (!mScene) return;
    mMainView = mScene->FindView("MAINVIEW", nullptr);
    if (mMainView) mMainView->SetActive(true);
    mAltView = mScene->FindView("ALTVIEW", nullptr);
    if (mAltView) mAltView->SetActive(false);
    mView = mMainView;
    // 3. The frame advances animated textures itself, so Space can pause them.
    mSceneFogMode = mScene->GetFogMode();
    mScene->mFlags.ClearFlags(SCENEF_ANIMATETEXTURES);
    // 5. The walk camera on this scene.
    if (TheWalkCamera) {
        mWalkWorld = new SceneWalkWorld(mScene, mView);
        TheWalkCamera->Init(mWalkWorld);
    }
    // 6., 7. Sky objects and the sun light; the alternative application's
    // projector follows the sun (made before the quad below looks for the
    // first projector texture).
    FindSceneObjects();
    if (mSunOcclusion) CreateSunProjector();
    // 8. Sky state.
    mFadeDuration = 0.0f;
    mFadeTimer = CreateTimer(1);
    if (mSky && mSkyMaterial) {
        mSkyState = 0;
        mSkyBlendTime = 1.0f;
    }
    // 10. The day dome only.
    for (Instance* dome : {mSunsetDome, mSunriseDome, mNightDome, mCloudDome})
        if (dome) dome->SetVisible(0, 0, 0);
    if (mDayDome) mDayDome->SetVisible(1, 1, 0);
    // 11., 12. Shadow object display, and the quad that shows a projector's
    // texture (drawn only by the alternative application).
    mShadowIndex = 0;
    mDebugLine[0] = '\0';
    mQuadTexture = FindTexture("PROJ000TEX");
    if (mQuadTexture) {
        if (EngineObject::CreatePolygon(&mTextureQuad, POLY_SCREEN, mQuadTexture, 0x20, 0) == 0)
            FitTextureQuad();
        else
            mTextureQuad = nullptr;
    }
    // 13. Vehicle and tires.
    mVehicle = mScene->FindInstance("VA", nullptr);
    const char* tires[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
    for (int i = 0; i < 4; ++i) mTires[i] = mVehicle ? mScene->FindInstance(tires[i], mVehicle) : nullptr;
    // 14. The load time is not a frame.
    EngineObject::GetAppTimerDelta(0);
    mFrameTime = mFpsTime = 0.0f;
}

void ViewerAppBase::CreateHudFont() {
    if (EngineObject::CreateFont("Arial.TTF", 10, 800, 0xFFFFFF, 0xFF000000, 1 | 8 | 0x4000, &mFont) != 0) {
        mFont = nullptr;
        return;
    }
    // Text keeps its size relative to a 1024 x 768 screen.
    int32_t width = 0, height = 0;
    mFont->GetCellSize(&width, &height, false);
    mLineStep = float(height) / 1024.0f;
    if (Surface* screen = EngineObject::GetScreenSurface())
        mFont->SetScale(float(screen->GetWidth()) / 1024.0f, float(screen->GetHeight()) / 768.0f);
}

int32_t ViewerApp::Init() {
    InitScene();
    // 4. The heads-up font.
    CreateHudFont();
    // 9. No message yet.
    mMessageTimer = CreateTimer(1);
    if (mMessageTimer) mMessageTimer->Reset(false);
    return 0;
}

void ViewerAppBase::MoveSky(float dt) {
    if (mScene) mScene->AdvanceTextureAnimations(dt);
    const float* eye = TheWalkCamera ? TheWalkCamera->mPosition : nullptr;
    if (mSkyBox && eye) {
        mSkyBox->SetPosition(eye[0], 0.0f, eye[2]);
        for (Instance* dome : {mCloudDome, mDayDome}) {
            if (!dome) continue;
            dome->SetPosition(0.0f, eye[1] + 1.0f, 0.0f);
            dome->Rotate(0.0f, 0.002f * dt, 0.0f);
        }
    }
}

void ViewerAppBase::MoveVehicle(float dt) {
    // Without a main view there is no camera for the vehicle to follow.
    if (!mVehicle || !mView) return;
    for (Instance* tire : mTires)
        if (tire) tire->Rotate(-2.0f * dt, 0.0f, 0.0f);
    float x, y, z, pitch, yaw, roll;
    mView->GetPosOrient(&x, &y, &z, &pitch, &yaw, &roll);
    mVehicle->SetPosOrient(-x, -y, -z, pitch, kPi - yaw, -roll);
    if (mOrbitEnabled && mOrbitCamera) {
        mOrbitTarget = OrbitTarget{x, y, z, 0.0f, 0.0f, 0.0f, -pitch, kPi - yaw};
        mOrbitCamera->ComputePose(&mOrbitTarget, dt);
        const float* p = mOrbitCamera->GetPose();
        mView->SetPosOrient(p[0], p[1], p[2], p[3], kPi - p[4], -p[5]);
    }
}

bool ViewerAppBase::StartFrame() {
    if (TheFocusLost) return false;
    // 3., 4. Frame time and the walk camera.
    mFrameTime = float(EngineObject::GetAppTimerDelta(0));
    if (TheStartupHooks.frameTime > 0.0f) mFrameTime = TheStartupHooks.frameTime;
    mFpsTime += mFrameTime;
    ReadCameraInput(mFrameTime);
    if (TheWalkCamera) {
        TheWalkCamera->Look(TheCameraInput.pitch, TheCameraInput.yaw, TheCameraInput.roll);
        TheWalkCamera->Update(mFrameTime, TheCameraInput.forward, 0.0f, TheCameraInput.strafe);
        TheWalkCamera->MoveVertical(TheCameraInput.vertical);
    }
    return true;
}

void ViewerAppBase::DrawScene() {
    // 6. Every scene, without presenting (the list is copied first: a scene
    // may walk the list while it renders).
    std::vector<Scene*> scenes;
    for (Scene* scene = SceneList.First(); scene; scene = SceneList.Next()) scenes.push_back(scene);
    for (Scene* scene : scenes) scene->Render(false);
    // 7. The engine's frame hook.
    if (mFrameHook && TheEngineCore) TheEngineCore->FrameHook(mFrameTime, EngineObject::GetScreenSurface());
}

int32_t ViewerApp::Frame() {
    // 1., 2. Messages; nothing while the window lacks the focus.
    if (PumpMessages() == -1) return -1;
    if (!StartFrame()) return 0;
    // 5. Scene motion.
    if (mScene && !mPaused) {
        MoveSky(mFrameTime);
        MoveVehicle(mFrameTime);
    }
    // Without the main view no view clears the screen: the load's progress
    // bar would stay under the heads-up display.
    if (!mView)
        if (Surface* screen = EngineObject::GetScreenSurface())
            screen->Fill(0, 0, screen->GetWidth(), screen->GetHeight(), 0);
    DrawScene();
    // 8. Sky cross-fade and sun.
    if (mSkyFadeEnabled) SkyFade();
    // 9., 10. Heads-up display, then present.
    DrawHud();
    if (TheEngineCore) TheEngineCore->Flip(0);
    // 11. Keys.
    return KeyCommands();
}

void ViewerAppBase::ReleaseAll() {
    if (mFont) EngineObject::ReleaseFontByName("Arial");
    mFont = nullptr;
    delete mOrbitCamera;
    mOrbitCamera = nullptr;
    if (TheWalkCamera) TheWalkCamera->Release();
    delete mWalkWorld;
    mWalkWorld = nullptr;
    if (mFadeTimer) DestroyTimer(mFadeTimer);
    if (mMessageTimer) DestroyTimer(mMessageTimer);
    mFadeTimer = mMessageTimer = nullptr;
}

int32_t ViewerApp::Shutdown() {
    PumpMessages();
    ReleaseAll();
    return 0;
}

}  // namespace viewer
