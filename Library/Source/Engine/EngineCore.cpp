#include "EngineCore.h"

#include <cstring>
#include <new>

#include "Actor.h"
#include "ArchiveTextures.h"
#include "DX9Pipe.h"
#include "EngineState.h"
#include "FileState.h"
#include "Font.h"
#include "PipeState.h"
#include "Polygon.h"
#include "LoadProgress.h"
#include "SceneState.h"
#include "GraphicsMath.h"
#include "GraphicsTexture.h"
#include "KAVFile.h"
#include "Material.h"
#include "Scene.h"
#include "StatsLog.h"
#include "SysInfo.h"
#include "Timer.h"
#include "View.h"

int32_t CreateEngineCore(EngineCore** out, const EngineConfig& config) {
    EngineCore* core = new (std::nothrow) EngineCore;
    if (out) *out = core;
    if (!core) {
        ErrorReporter::ReportError(VX_FAIL, "Could not create the engine core");
        return VX_FAIL;
    }
    return core->Init(config) == VX_OK ? VX_OK : VX_FAIL;
}

int32_t DestroyEngineCore(EngineCore** core) {
    if (!core) return VX_OK;
    if (*core && (*core)->Shutdown() != VX_OK) return VX_FAIL;
    delete *core;
    return VX_OK;
}

RendererSetup EngineCore::RendererSetupFor(const EngineConfig& config) {
    RendererSetup s;
    const uint32_t flags = config.Flags();
    s.nullRenderer = TestFlags(flags, ENGCF_NULLPIPE) != 0;
    s.builtInShadersOnly = TestFlags(flags, ENGCF_SHADERFILES) == 0;
    if (config.GetShaderPath()[0]) s.shaderPath = config.GetShaderPath();
    if (config.GetCoreShaderArchive()[0]) s.coreShaderArchive = config.GetCoreShaderArchive();
    if (TestFlags(flags, ENGCF_SPAN2 | ENGCF_SPAN3)) {
        const bool two = TestFlags(flags, ENGCF_SPAN2) != 0;
        s.spanCount = two ? 2 : 3;
        s.spanOffset = s.spanScale = two ? 0.5f : 0.3334f;
        s.minh = s.minv = -1;
        s.maxh = 16000;
        s.maxv = 12000;
    } else {
        config.GetModeLimits(&s.minh, &s.minv, &s.maxh, &s.maxv);
    }
    return s;
}

int32_t EngineCore::Init(const EngineConfig& config) {
    const uint32_t flags = config.Flags();
    // Options come back to their start values whatever a program set before,
    // except the global-search switch and the window handles.
    const bool globalSearch = EngineOpts.globalSearch;
    const HWND renderWindow = EngineOpts.renderWindow, focusWindow = EngineOpts.focusWindow;
    const HINSTANCE instance = EngineOpts.instance;
    EngineOpts = EngineOptions();
    EngineOpts.globalSearch = globalSearch;
    EngineOpts.renderWindow = renderWindow;
    EngineOpts.focusWindow = focusWindow;
    EngineOpts.instance = instance;
    LoadVisGroups = DrawVisGroups = 0xFFFFFFFFu;

    CreateMathHelper();
    if (!TestFlags(flags, ENGCF_NOSYSINFO)) CreateSysInfo();
    if (!TestFlags(flags, ENGCF_NOTIMERS)) CreateTimers();
    const RendererSetup setup = RendererSetupFor(config);
    CreateRenderer(setup);
    CreateScreenSurfaces();
    if (TestFlags(flags, ENGCF_NOIMAGESEARCH)) EngineOpts.imageFileSearch = false;
    ConfigureRenderer(setup);
    StartRenderer();
    CreateDisplayDrivers(flags);
    StartStatistics();
    return VX_OK;
}

int32_t EngineCore::Shutdown() {
    // Fonts and polygons hold textures, surfaces and buffers of this
    // renderer: they let go of them first, and kept past the renderer they
    // would point at freed objects.
    ReleaseFonts();
    DestroyAllPolygons();
    ReleaseDeviceLists();
    EmptyList(GlobalViews);
    EmptyList(SceneViews);
    while (Scene* scene = SceneList.First()) {
        scene->Clear();
        SceneList.Remove(scene, true);
    }
    EmptyList(GlobalSearchPaths);
    CloseSceneSearchLists();
    DeleteDisplayDrivers();
    ShutdownRenderer();
    DeleteScreenSurfaces();
    DeleteRenderer();
    DeleteSysInfo();
    DeleteMathHelper();
    DeleteTimers();
    StopStatistics();
    // The video, actor, response and archive lists and the global
    // material library keep their elements until the program ends.
    return VX_OK;
}

void EngineCore::SetVideoTextures(bool on) {
    EngineOpts.videoTextures = on;
}
void EngineCore::SetMipMapping(bool on) {
    EngineOpts.mipMapping = on;
}
void EngineCore::SetTextureCompression(bool on) {
    EngineOpts.textureCompression = on;
}
void EngineCore::SetTextureDetail(int32_t halvings) {
    EngineOpts.textureDetail = halvings;
}
int32_t EngineCore::GetTextureDetail() const {
    return EngineOpts.textureDetail;
}
void EngineCore::SetTextureColorDepth(int32_t depth) {
    EngineOpts.textureColorDepth = depth;
}
void EngineCore::SetImageFileSearch(bool on) {
    EngineOpts.imageFileSearch = on;
}

void EngineCore::SetWindowHandles(HWND renderWindow, HWND focusWindow, HINSTANCE instance) {
    EngineOpts.renderWindow = renderWindow;
    EngineOpts.focusWindow = focusWindow;
    EngineOpts.instance = instance;
}

// The viewer's frame hook was never more than a place to hang experiments.
void EngineCore::SetFrameHookEnabled(bool) {}
void EngineCore::FrameHook(float, Surface*) {}

int32_t EngineCore::SetRootPath(const char* path) {
    return ValidateDirectory(path, &RootPath);
}

int32_t EngineCore::SetScreenshotPath(const char* path) {
    return ValidateDirectory(path, &ScreenshotPath);
}

int32_t EngineCore::SetMipmapLodBias(uint32_t bias) {
    if (!CurrentPipe) {
        ReportError(VX_FAIL, "Renderer not available");
        return VX_FAIL;
    }
    // The 32-bit value is the bias's float bits.
    float value;
    std::memcpy(&value, &bias, sizeof value);
    CurrentPipe->SetMipmapLodBias(value);
    return VX_OK;
}

// ---- Steps of Init and Shutdown, one per module ----

void EngineCore::CreateMathHelper() {
    delete TheGraphicsMath;
    TheGraphicsMath = new (std::nothrow) GraphicsMath;
}

void EngineCore::DeleteMathHelper() {
    delete TheGraphicsMath;
    TheGraphicsMath = nullptr;
}

void EngineCore::CreateSysInfo() {
    SysInfoFpuPrecision = [](int32_t mode) {
        if (GraphicsMath* math = TheGraphicsMath) math->SetFpuPrecision(mode);
    };
    delete TheSysInfo;
    TheSysInfo = new (std::nothrow) SysInfo;
    if (TheSysInfo) TheSysInfo->Detect<EngineCore>(this);
}

void EngineCore::DeleteSysInfo() {
    delete TheSysInfo;
    TheSysInfo = nullptr;
}

void EngineCore::CreateTimers() {
    InitTimers();
}
void EngineCore::DeleteTimers() {
    ReleaseTimers();
}

// The null renderer (flag 1) or the Direct3D 9 renderer, which is also
// recorded as such.
void EngineCore::CreateRenderer(const RendererSetup& setup) {
    TheSceneHooks = SceneLayerHooks();
    TheShadingHooks = ShadingLayerHooks();
    if (setup.nullRenderer) {
        CurrentPipe = new GraphicsPipe;
        CurrentDX9Pipe = nullptr;
        CurrentPipe->SetFlags(PIPEF_NULLRENDERER);
    } else {
        CurrentDX9Pipe = new DX9Pipe;
        CurrentPipe = CurrentDX9Pipe;
        CurrentPipe->ClearFlags(PIPEF_NULLRENDERER);
    }
}
void EngineCore::ConfigureRenderer(const RendererSetup& setup) {
    CurrentPipe->SetBuiltInShadersOnly(setup.builtInShadersOnly ? 1 : 0);
    if (setup.shaderPath) CurrentPipe->SetShaderPath(setup.shaderPath);
    if (setup.coreShaderArchive) CurrentPipe->SetCoreShaderArchive(setup.coreShaderArchive);
    if (setup.spanCount > 1) {
        CurrentPipe->SetSpanCount(setup.spanCount);
        CurrentPipe->SetSpanOffset(setup.spanOffset);
        CurrentPipe->SetSpanScale(setup.spanScale);
    }
    CurrentPipe->SetModeLimits(setup.minh, setup.minv, setup.maxh, setup.maxv);
}
namespace {
int32_t ReadImageInfo(const void* data, uint32_t size, int32_t* width, int32_t* height, PixelFormatCode* format,
                      int32_t* levels, uint32_t* kind) {
    // Size 0 would make the renderer take the bytes for a file name.
    if (!CurrentPipe || !data || size == 0) return VX_FAIL;
    return CurrentPipe->GetImageInfo(data, size, width, height, format, levels, kind);
}
}  // namespace

// Its result is not looked at: a failure is recorded and shows when a mode
// is set.
// Archives written while the engine runs convert their images on its device,
// and archive members are measured by it.
void EngineCore::StartRenderer() {
    CurrentPipe->Init();
    SetImageConverter(ConvertArchiveImage);
    SetImageInfoReader(ReadImageInfo);
}
void EngineCore::ShutdownRenderer() {
    SetImageConverter(nullptr);
    SetImageInfoReader(nullptr);
    if (!CurrentPipe) return;
    CurrentPipe->ReleaseShaders();
    CurrentPipe->Shutdown();
}
// The null renderer is deleted too, so that it does not leak; objects
// destroyed at program exit then find no renderer and skip device work.
void EngineCore::DeleteRenderer() {
    delete CurrentPipe;
    CurrentPipe = nullptr;
    CurrentDX9Pipe = nullptr;
}

// Two empty Surfaces into ScreenSurface and SecondScreenSurface.
void EngineCore::CreateScreenSurfaces() {
    if (!ScreenSurface) ScreenSurface = new Surface;
    if (!SecondScreenSurface) SecondScreenSurface = new Surface;
}
// Delete both screen surfaces and set the pointers to null.
void EngineCore::DeleteScreenSurfaces() {
    delete ScreenSurface;
    ScreenSurface = nullptr;
    delete SecondScreenSurface;
    SecondScreenSurface = nullptr;
}

void EngineCore::CreateDisplayDrivers(uint32_t configFlags) {
    InitVideoDrivers(0, configFlags);
}
void EngineCore::DeleteDisplayDrivers() {
    ReleaseVideoDrivers();
}

// In this order: release and delete every surface of the surface list;
// release, remove and delete every texture array of the shared-texture list;
// polygon work: remove and delete every polygon.
void EngineCore::ReleaseDeviceLists() {
    ReleaseAllSurfaces();
    ReleaseAllTextures();
}

// Statistics logging off and its counters 0; with the switch off the logs
// are left as they are.
void EngineCore::StartStatistics() {
    ResetStatsState();
    ResetStatsLogs();
}

void EngineCore::ResetStatsLogs() {
    EmptyStatsLogs();
}

// Each line opens and closes its log: nothing stays open.
void EngineCore::CloseStatsLogs() {}

void EngineCore::StopStatistics() {
    CloseStatsLogs();
}

void EngineCore::SetLoadProgress(int32_t total, float scale) {
    StartLoadProgress(total, scale);
}
