// The viewer's application object: one per setup cycle, built before the
// scene loads, initialised after, run frame by frame until it returns -1,
// shut down before the scene goes. It finds the scene's well-known objects
// by name (main view, sky domes, sun, vehicle, sun light) and each frame
// pumps messages, moves the walk camera, animates sky and vehicle, draws the
// scene and the heads-up display, presents, then carries out the keys.
//
// Files:
//   ViewerApp.cpp      the shared steps; ViewerApp's Init, Frame, Shutdown
//   ViewerSky.cpp      time of day and weather, the sun keys
//   ViewerKeys.cpp     heads-up display and key commands
//   AltViewerApp.cpp   the alternative application (never built by the viewer)
//
// Every pointer but the orbit camera, the font and the two timers refers to
// an object of the scene or the engine; a missing object switches off what
// depends on it.
#pragma once

#include <cstdint>

#include "OrbitCamera.h"
#include "WinTypes.h"

class Scene;
class Instance;
class Material;
class MaterialLib;
class View;
class Light;
class Timer;
class GraphicsTexture;
class Projector;
class ShadowObject;
class Font;
class Polygon;
class KAVFile;

namespace viewer {

struct ViewerSettings;
class SceneWalkWorld;

// The application base: four operations, no data. No virtual destructor: the
// owner deletes the object as the class it made.
class AppBase {
public:
    virtual int32_t PreInit() = 0;
    virtual int32_t Init() = 0;
    virtual int32_t Frame() = 0;  // -1 asks the caller to stop
    virtual int32_t Shutdown() = 0;

protected:
    ~AppBase() = default;
};

// The sky's pause flags, one for each application class and the whole run:
// a cycle left while paused starts the next one paused.
extern bool TheSkyPaused;
extern bool TheAltSkyPaused;
// The alternative application's shadows-enabled flag, set at program start.
extern bool TheAltShadowsEnabled;

// What the two application classes share: the scene's well-known objects,
// the display modes, time of day, scene motion and the display keys. Each
// step that needs a missing object does nothing.
class ViewerAppBase : public AppBase {
public:
    static constexpr float kPi = 3.1415927f;
    static constexpr float kBlendSeconds = 3.0f;
    // Projector frustums are drawn in this colour.
    static constexpr uint32_t kFrustumColour = 0x80209060;

    ViewerAppBase();
    ViewerAppBase(const ViewerAppBase&) = delete;
    ViewerAppBase& operator=(const ViewerAppBase&) = delete;

    void SetInstance(HINSTANCE instance, HWND desktopWindow);
    int32_t PreInit() override { return 0; }

    // Time of day (ViewerSky.cpp). Colours r, g, b in 0..1; sunFrom and
    // sunTo may be null.
    void SetLightTransition(const float* ambientFrom, const float* ambientTo, const float* directFrom,
                            const float* directTo, const float* sunFrom, const float* sunTo);
    void CrossFadeSky(Instance* fadeOut, Instance* fadeIn, Material* fadeOutMaterial, Material* fadeInMaterial,
                      float seconds);
    // Starts light transition kind 1 to 6: night to sunrise, sunrise to day,
    // day to sunset, sunset to night, clear to clouds, clouds to clear.
    void StartTransition(int32_t kind);
    // Sets the sky texture frame for mSkyState; the transition kind that
    // leads into it.
    void SetSkyFrame();
    int32_t StateTransition() const;
    // Pauses or resumes a running change (the fade timer with it).
    void ToggleSkyPause();
    void SkyBlend();
    void SunKeys();
    // The cross-fade, the sun instance and the sun-occlusion projector; true
    // in the frame the cross-fade ends.
    bool SkyFade();
    // The "SUNOCCLUSION" shadow projector looking from the scene towards the
    // sun, a hundredth of the sun's size; mSunProjector stays null when the
    // scene has no "SUN" with a mesh or the projector cannot be made.
    void CreateSunProjector();
    // Places the sun-occlusion projector at the walk camera, looking against
    // the light's direction, and draws its frustum over the current view.
    void FollowSun(const float lightDirection[3]);

    // Heads-up display and the shared keys (ViewerKeys.cpp). Each Key*
    // acts when its key was pressed in this frame.
    void DrawHud();
    void ShowMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void KeyFrameHook();
    void KeyBoundingBoxes();
    void KeyOutlines();
    void KeyNormals();
    void KeyFog();
    void KeyShadowUpdates();
    // The intensity falls while above floor.
    void KeyShadowIntensity(float floor);
    // T: the next shadow object (the static ones, then the moveable ones),
    // its projector's texture given to the texture quad; past the last one
    // none, and the next T starts again.
    void KeyShadowObject();
    // The texture quad's corners for mQuadTexture's size, scaled as the text.
    void FitTextureQuad();
    void KeyGrab();
    void KeyLights();
    void KeyShadowMode();
    void OrbitKeys();

    HINSTANCE mInstance = nullptr;
    HWND mDesktopWindow = nullptr;
    uint8_t mSkyFadeEnabled = 0;
    uint8_t mGroundTracking = 1;
    float mAmbientFrom[3] = {}, mAmbientTo[3] = {};
    float mDirectFrom[3] = {}, mDirectTo[3] = {};
    float mSunFrom[3] = {}, mSunTo[3] = {};
    float mCameraPose[6] = {};
    float mFrameTime = 0.0f;
    float mFpsTime = 0.0f;
    float mLineStep = 0.0f;
    float mFadeDuration = 0.0f;
    float mSkyBlendTime = 0.0f;
    int32_t mFrameCount = 0;
    int32_t mFps = 0;
    int32_t mPaused = 0;
    int32_t mOutlines = 0;
    int32_t mNormalsMode = 0;
    int32_t mBoundingBoxes = 0;
    int32_t mHudLevel = 0;
    int32_t mHelp = 0;
    int32_t mShadowMode = 1;
    int32_t mAnisotropy = 0;
    int32_t mOrbitEnabled = 1;
    int32_t mFrameHook = 0;
    int32_t mShadowIndex = 0;
    int32_t mSceneFogMode = 0;
    char mFpsText[256] = {};
    char mStatsText[256] = {};
    char mDebugLine[256] = {};
    char mTransitionText[256] = {};
    char mMessage[256] = {};
    int32_t mSkyState = 0;
    Font* mFont = nullptr;
    Instance* mSkyBox = nullptr;
    Instance* mCloudDome = nullptr;
    Instance* mVehicle = nullptr;
    Instance* mSunriseDome = nullptr;
    Instance* mSunsetDome = nullptr;
    Instance* mSun = nullptr;
    Instance* mDayDome = nullptr;
    Instance* mNightDome = nullptr;
    Instance* mFadeOutInstance = nullptr;
    Instance* mFadeInInstance = nullptr;
    Instance* mSky = nullptr;
    Material* mCloudyMaterial = nullptr;
    Material* mSunriseMaterial = nullptr;
    Material* mSunsetMaterial = nullptr;
    Material* mDayMaterial = nullptr;
    Material* mNightMaterial = nullptr;
    Material* mFadeOutMaterial = nullptr;
    Material* mFadeInMaterial = nullptr;
    Material* mSkyMaterial = nullptr;
    Timer* mFadeTimer = nullptr;
    Timer* mMessageTimer = nullptr;  // none in the alternative application
    Instance* mTires[4] = {};
    View* mView = nullptr;
    View* mMainView = nullptr;
    View* mAltView = nullptr;
    Light* mSunLight = nullptr;
    GraphicsTexture* mQuadTexture = nullptr;
    Polygon* mTextureQuad = nullptr;
    OrbitCamera* mOrbitCamera = nullptr;
    OrbitTarget mOrbitTarget = {};
    MaterialLib* mMaterialLib = nullptr;
    Projector* mSunProjector = nullptr;
    ShadowObject* mShownShadow = nullptr;

    // The scene and settings the application works on: the running cycle's
    // by default; tests give their own.
    Scene* mScene = nullptr;
    const ViewerSettings* mSettings = nullptr;
    SceneWalkWorld* mWalkWorld = nullptr;  // owned: the walk camera's hold on the scene
    bool* mSkyPaused = &TheSkyPaused;
    bool mStatusMessages = true;
    bool mSunOcclusion = false;  // Init makes the sun-occlusion projector

protected:
    ~ViewerAppBase();
    // Init steps 1 to 3 and 5 to 14 but the message timer; step 4.
    void InitScene();
    void CreateHudFont();
    void FindSceneObjects();
    // Frame steps 2 to 4: false while the window lacks the focus.
    bool StartFrame();
    void MoveSky(float dt);
    void MoveVehicle(float dt);
    // Frame steps 6 and 7.
    void DrawScene();
    // Shutdown without the message pump.
    void ReleaseAll();
};

// The viewer's application.
class ViewerApp final : public ViewerAppBase {
public:
    ViewerApp() = default;
    ~ViewerApp() = default;

    int32_t Init() override;
    int32_t Frame() override;
    int32_t Shutdown() override;
    // Backspace and F1 to F4 (ViewerSky.cpp).
    void SkyKeys();
    // Frame step 11: -1 on Esc.
    int32_t KeyCommands();
};

// A second application with extras (a sun-occlusion projector, lights on the
// vehicle, vehicle and render-debug keys, F1 to F6 for time of day and
// weather) and no status messages. The viewer never builds it
// (AltViewerApp.cpp).
class AltViewerApp final : public ViewerAppBase {
public:
    AltViewerApp();
    ~AltViewerApp() = default;

    int32_t Init() override;
    int32_t Frame() override;
    int32_t Shutdown() override;
    void SkyKeys();
    int32_t KeyCommands();
    // R's display of the shadow object chosen with T: its projector's
    // texture, its projector's frustum and a line naming the caster with its
    // count of projected strips. Nothing until T has chosen one.
    void DrawProjectorDebug();

    KAVFile* mArchive = nullptr;
    int32_t mDebugDisplay = 0;
    int32_t mLastSkyKey = 0;  // 1 to 6; 0x80 added while paused
    Instance* mPhongBump = nullptr;
    Instance* mPhongSpecBump = nullptr;
};

}  // namespace viewer
