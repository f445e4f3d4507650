// The engine core's display operations: its list of display drivers, video
// modes, presenting, and the release of every device resource between
// setup cycles.
#include "EngineCore.h"
#include "Font.h"
#include "Polygon.h"
#include "PipeState.h"
#include "SceneState.h"
#include "GraphicsPipe.h"
#include "Scene.h"

namespace {

// Name a driver after its adapter record; the record number is kept as the
// driver's version record.
void NameDriver(DisplayDriver* driver) {
    const VideoDriver* record = CurrentPipe ? CurrentPipe->GetVideoDriver(driver->GetVersionRecord()) : nullptr;
    driver->SetName(record ? record->description : "");
}

}  // namespace

void EngineCore::InitVideoDrivers(uint32_t, uint32_t configFlags) {
    if (!CurrentPipe) return;
    CurrentPipe->EnumerateVideoDrivers(configFlags);
    const int32_t count = CurrentPipe->GetVideoDriverCount();
    for (int32_t i = 0; i < count; ++i) {
        const VideoDriver* record = CurrentPipe->GetVideoDriver(i);
        if (!record) continue;
        DisplayDriver* driver = new (std::nothrow) DisplayDriver(i);
        if (!driver) return;
        driver->Reset();
        // Records skip adapters that cannot be used, so a driver's adapter is
        // its record's adapter, not its place in the list.
        driver->SetAdapter(int32_t(record->adapter));
        driver->SetVersionRecord(i);
        driver->SetReserved(0);
        NameDriver(driver);
        driver->EnumerateModes();
        if (!mDrivers.Add(driver, true)) delete driver;
    }
}

void EngineCore::ReleaseVideoDrivers() {
    CurrentDisplayDriver = nullptr;
    while (DisplayDriver* driver = mDrivers.First()) {
        driver->Release();
        mDrivers.Remove(driver, true);
    }
}

int32_t EngineCore::SetVideoMode(int32_t index, int32_t width, int32_t height, PixelFormatCode format,
                                 uint32_t windowMode, uint32_t fsaaFlags, int32_t refresh) {
    DisplayDriver* driver = mDrivers.GetAtOrNull(index);
    if (driver && driver->SetMode(width, height, format, windowMode, fsaaFlags, refresh) == VX_OK) {
        CurrentDisplayDriver = driver;
        return VX_OK;
    }
    ReportError(VX_FAIL, "Error setting video mode %d x %d x %d", width, height, format);
    return VX_FAIL;
}

DisplayDriver* EngineCore::GetCurrentDisplayDriver() const {
    return CurrentDisplayDriver;
}

// The current driver is held explicitly: the driver list's cursor is lost by
// any walk of the list.
int32_t EngineCore::GetCurrentModeInfo(int32_t index, int32_t* width, int32_t* height, int32_t* depth,
                                       PixelFormatCode* format, uint32_t* flags) {
    if (!CurrentDisplayDriver) {
        ReportError(VX_FAIL, "No current video driver is set");
        return VX_FAIL;
    }
    return CurrentDisplayDriver->GetModeInfo(index, width, height, depth, format, flags, 0);
}

int32_t EngineCore::GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format) {
    if (!CurrentPipe) {
        ReportError(VX_FAIL, "Cannot get desktop mode - HW device not available.");
        return VX_FAIL;
    }
    return CurrentPipe->GetDesktopMode(width, height, format);
}

void EngineCore::SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
    if (!CurrentPipe) return;
    CurrentPipe->SetModeLimits(minWidth, minHeight, maxWidth, maxHeight);
    for (DisplayDriver* driver = mDrivers.First(); driver; driver = mDrivers.Next()) {
        if (driver->Reset() != VX_OK) continue;
        // Reset empties the name with the rest; the driver keeps its adapter's.
        NameDriver(driver);
        driver->EnumerateModes();
    }
}

void EngineCore::ReleaseAllResources() {
    // Fonts first: they hold textures and surfaces of the lists.
    ReleaseFonts();
    DestroyAllPolygons();
    ReleaseDeviceLists();
    while (Scene* scene = SceneList.First()) {
        scene->Clear();
        SceneList.Remove(scene, true);
    }
    // A failed load's paths and archives must not serve the next cycle.
    CloseSceneSearchLists();
    if (CurrentPipe) {
        HWND focus = nullptr;
        GetWindowHandles(nullptr, &focus, nullptr);
        CurrentPipe->ReleaseDevice(focus);
    }
}

// Presents through the renderer: that is all a display driver's Present
// does, and it needs no driver under a list cursor.
int32_t EngineCore::Flip(uint32_t) {
    return CurrentPipe ? CurrentPipe->Present() : VX_FAIL;
}

void EngineCore::SetGammaRamp(const D3DGAMMARAMP* ramp) {
    if (CurrentPipe) CurrentPipe->SetGammaRamp(ramp);
}

void EngineCore::FadeGammaRamp(const D3DGAMMARAMP* from, const D3DGAMMARAMP* to, float seconds, bool wait) {
    if (CurrentPipe) CurrentPipe->FadeGammaRamp(from, to, seconds, wait);
}

void EngineCore::ReleaseFonts() {
    ReleaseAllFonts();
}
