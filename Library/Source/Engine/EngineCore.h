// The engine core: a program creates one with CreateEngineCore to start the
// engine and ends it with DestroyEngineCore. Between the two it is the
// program's handle on the engine-wide operations.
#pragma once

#include <cstdint>

#include "D3D9Types.h"
#include "DisplayDriver.h"
#include "EngineConfig.h"
#include "EngineObject.h"
#include "PixelFormat.h"
#include "tsList.h"

class Surface;

// What the start-up configuration asks of the renderer, worked out once so
// that the renderer step only has to apply it.
struct RendererSetup {
    bool nullRenderer = false;                // base GraphicsPipe; its flag word gets 0x40000000
    bool builtInShadersOnly = true;           // GraphicsPipe::SetBuiltInShadersOnly
    const char* shaderPath = nullptr;         // null: keep the renderer's own
    const char* coreShaderArchive = nullptr;  // null: keep the renderer's own
    int32_t spanCount = 1;                    // 1: no span set
    float spanOffset = 0.0f;
    float spanScale = 0.0f;
    int32_t minh = 0, minv = 0, maxh = 16000, maxv = 12000;
};

class EngineCore : public EngineObject {
public:
    EngineCore() = default;
    ~EngineCore() = default;
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    int32_t Init(const EngineConfig& config);
    int32_t Shutdown();

    static RendererSetup RendererSetupFor(const EngineConfig& config);

    // Engine-wide options.
    void SetVideoTextures(bool on);
    void SetMipMapping(bool on);
    void SetTextureCompression(bool on);
    void SetTextureDetail(int32_t halvings);
    int32_t GetTextureDetail() const;
    void SetTextureColorDepth(int32_t depth);
    void SetImageFileSearch(bool on);
    int32_t SetMipmapLodBias(uint32_t bias);
    void SetWindowHandles(HWND renderWindow, HWND focusWindow, HINSTANCE instance);
    void SetFrameHookEnabled(bool on);
    void FrameHook(float timeStep, Surface* screen);

    int32_t SetRootPath(const char* path);
    int32_t SetScreenshotPath(const char* path);

    // With statistics logging on, empties both logs.
    static void ResetStatsLogs();
    static void CloseStatsLogs();
    // A scene load of total steps, reported from 0 to scale.
    static void SetLoadProgress(int32_t total, float scale);

    // ---- Display drivers, video modes and the device ----
    void InitVideoDrivers(uint32_t unused, uint32_t configFlags);
    void ReleaseVideoDrivers();
    int32_t GetDisplayDriverCount() const { return mDrivers.Num(); }
    DisplayDriver* GetDisplayDriver(int32_t index) const { return mDrivers.GetAtOrNull(index); }
    int32_t SetVideoMode(int32_t driver, int32_t width, int32_t height, PixelFormatCode format, uint32_t windowMode,
                         uint32_t fsaaFlags, int32_t refresh);
    DisplayDriver* GetCurrentDisplayDriver() const;
    // 0, or -1 when there is no current driver or no such mode.
    int32_t GetCurrentModeInfo(int32_t index, int32_t* width, int32_t* height, int32_t* depth, PixelFormatCode* format,
                               uint32_t* flags);
    int32_t GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format);
    void SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
    void ReleaseAllResources();
    int32_t Flip(uint32_t unused);
    void SetGammaRamp(const D3DGAMMARAMP* ramp);
    void FadeGammaRamp(const D3DGAMMARAMP* from, const D3DGAMMARAMP* to, float seconds, bool wait);

private:
    // Steps of Init and Shutdown, one per module.
    void CreateMathHelper();
    void DeleteMathHelper();
    void CreateSysInfo();
    void DeleteSysInfo();
    void CreateTimers();
    void DeleteTimers();
    void CreateRenderer(const RendererSetup& setup);
    void ConfigureRenderer(const RendererSetup& setup);
    void StartRenderer();
    void ShutdownRenderer();
    void DeleteRenderer();
    void CreateScreenSurfaces();
    void DeleteScreenSurfaces();
    void CreateDisplayDrivers(uint32_t configFlags);
    void DeleteDisplayDrivers();
    void ReleaseDeviceLists();
    void ReleaseFonts();
    void StartStatistics();
    void StopStatistics();

    // The machine's display drivers, owned.
    tsList<DisplayDriver> mDrivers;
};

int32_t CreateEngineCore(EngineCore** out, const EngineConfig& config);
int32_t DestroyEngineCore(EngineCore** core);
