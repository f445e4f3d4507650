#include "ViewerStartup.h"

#include <string>

#include "EngineConfig.h"
#include "EngineCore.h"
#include "GraphicsPipe.h"
#include "LoadProgress.h"
#include "Overlays.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "RenderWindow.h"
#include "SceneFileList.h"
#include "SetupDialogQt.h"
#include "Surface.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerInput.h"
#include "ViewerSettings.h"

namespace viewer {

StartupHooks TheStartupHooks;

namespace {

constexpr char kSettingsFile[] = "SETUP2.INI";
constexpr uint32_t kSetupColor = 0x308090;

// The shader-level limit the pipe takes for each SHADERLEVEL.
uint32_t ShaderLevelLimit(int32_t level) {
    switch (level) {
        case 0: return 4;
        case 1: return 8;
        case 2: return 16;
        default: return 0;
    }
}

void ClearScreen() {
    if (Surface* screen = EngineObject::GetScreenSurface())
        screen->Fill(0, 0, screen->GetWidth(), screen->GetHeight(), kSetupColor);
    TheEngineCore->Flip(0);
}

// Loads and runs the chosen scene on an open render window.
void RunScene(HINSTANCE instance, HWND window) {
    ViewerSettings& s = TheViewerSettings;
    TheEngineCore->SetScreenshotPath("ScreenShots");
    ClearScreen();
    InitInput(instance, window, TheEngineCore, 2, nullptr, 0);
    TheMouse.SetBounds(0, 0, s.modeWidth - 1, s.modeHeight - 1);
    BindViewerKeys();
    ClearScreen();

    ViewerApp* app = new ViewerApp;
    app->SetInstance(instance, GetDesktopWindow());
    app->PreInit();
    const SceneFileEntry* entry = TheSceneFiles.Selected();
    const std::string path = std::string(s.sceneDirs.Selected()) + "\\" + (entry ? entry->name : "");
    TheEngineCore->SetTextureDetail(s.lowDetail);
    const int32_t count = EngineObject::CountSceneMeshFiles(path.c_str());
    SetLoadProgressCallback(DrawLoadProgress, 8.0f);
    EngineCore::SetLoadProgress(count, 1.0f);
    Scene* scene = nullptr;
    const int32_t loaded = EngineObject::CreateScene(&scene, path.c_str(), uint32_t(s.shadow));
    // Registered for this load only, whatever its outcome.
    SetLoadProgressCallback(nullptr, 0.0f);
    if (loaded == 0 && scene) {
        TheScene = scene;
        app->mScene = scene;
        app->Init();
        for (int64_t frame = 0;; ++frame) {
            if (TheStartupHooks.beforeFrame) TheStartupHooks.beforeFrame(*app, frame);
            if (app->Frame() == -1) break;
        }
        app->Shutdown();
        EngineObject::DestroyScene(scene);
        TheScene = nullptr;
    }
    TheEngineCore->ReleaseAllResources();
    delete app;
}

// Set once a cycle has run: Esc may then be held from its scene or its
// message box when the dialog comes back.
bool TheCycleRan = false;

// One cycle after OK: window, video mode, the scene, tear-down.
void RunCycle(HINSTANCE instance) {
    TheCycleRan = true;
    ViewerSettings& s = TheViewerSettings;
    WriteViewerSettings(kSettingsFile);
    HWND window = nullptr, window2 = nullptr;
    const bool windowed = s.windowMode == 1;
    const int32_t made = CurrentPipe
                             ? CurrentPipe->CreateAppWindow(instance, RenderWindowProc, s.modeWidth, s.modeHeight,
                                                            uint32_t(s.windowMode), &window, &window2, true)
                             : -1;
    TheEngineCore->SetWindowHandles(window, window2, instance);
    // No window counts as a refused video mode.
    if (made == 0 && window) {
        SetWindowTextA(window, "Vornex 2.0 Viewer");
        CurrentPipe->SetShaderLevelLimit(ShaderLevelLimit(s.shaderLevel));
        CurrentPipe->SetShaderPath(s.shaderDirs.Selected());
        // Registered before the video mode: a start that fails there (no
        // core shaders, say) is shown like any other failed start. A
        // refused mode itself is only recorded.
        EngineCore::SetErrorCallback(ShowErrorBox, -32);
        const uint32_t flags = (windowed ? 1u : 2u) | 0x80u;
        if (TheEngineCore->SetVideoMode(s.videoDriver, s.modeWidth, s.modeHeight, PixelFormatCode(s.modeFormat), flags,
                                        uint32_t(s.fsaa), s.videoRefresh) == 0)
            RunScene(instance, window);
    }
    if (CurrentPipe && window) CurrentPipe->DestroyAppWindow(instance, window, window2);
    TheEngineCore->SetWindowHandles(nullptr, nullptr, instance);
    ShutdownInput();
}

}  // namespace

void ShowErrorBox(int32_t, const char* text) {
    // Before the device exists there is nothing to show it on.
    if (!CurrentPipe || !CurrentPipe->GetD3DDevice()) return;
    HWND window = nullptr;
    EngineObject::GetWindowHandles(&window, nullptr, nullptr);
    MessageBoxA(window, text, "Vornex 2 Error", MB_OK);
}

int32_t RunSetupDialog(HINSTANCE, HWND) {
    ViewerSettings& s = TheViewerSettings;
    BuildSceneFileList(s, &TheSceneFiles, &TheAnimFiles);
    if (s.applyAnim) BuildAnimFileList(s, &TheAnimFiles);
    InitControls();
    SetupDialogContext context;
    context.settings = &s;
    context.scenes = &TheSceneFiles;
    context.anims = &TheAnimFiles;
    for (int32_t i = 0; TheEngineCore && i < TheEngineCore->GetDisplayDriverCount(); ++i)
        context.drivers.push_back(TheEngineCore->GetDisplayDriver(i));
    context.sysInfo = EngineObject::GetSysInfo();
    context.setRootPath = [](const char* path) { return TheEngineCore ? TheEngineCore->SetRootPath(path) : -1; };
    context.escapeMayBeHeld = TheCycleRan;
    int32_t result = 1;
    while (result == 1) result = ShowSetupDialog(context, TheStartupHooks.dialog);
    return result == 0 ? 0 : -1;
}

int32_t ViewerMain(HINSTANCE instance) {
    HWND desktop = GetDesktopWindow();
    TheCycleRan = false;
    ReadViewerSettings(kSettingsFile);
    EngineConfig config;
    config.SetFlags(ENGCF_SHADERFILES);
    config.SetModeLimits(0, 0, 16000, 12000);
    config.SetShaderPath(".\\");
    config.SetCoreShaderArchive("CORESHADERS.KAV");
    if (CreateEngineCore(&TheEngineCore, config) != 0) return -1;
    TheWalkCamera = new PlayerController;
    while (RunSetupDialog(instance, desktop) == 0) RunCycle(instance);
    WriteViewerSettings(kSettingsFile);
    DestroyEngineCore(&TheEngineCore);
    delete TheWalkCamera;
    TheWalkCamera = nullptr;
    return 0;
}

}  // namespace viewer
