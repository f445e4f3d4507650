// The engine-wide surface operations and the engine-wide surface list.
#include <cstring>

#include "PipeState.h"
#include "GraphicsTexture.h"
#include "MemFile.h"
#include "Surface.h"

namespace {

// A surface whose creation or load failed: its device objects go with it,
// and the caller's pointer is left null, never dangling.
int32_t DiscardNewSurface(Surface* surface, Surface** out) {
    surface->ReleaseHW();
    delete surface;
    *out = nullptr;
    ErrorReporter::ReportError(VX_FAIL, "Error initializing surface");
    return VX_FAIL;
}

}  // namespace

int32_t EngineObject::CreateSurface(Surface** out, int32_t width, int32_t height, PixelFormatCode format,
                                    int32_t levels) {
    if (!out) {
        ReportError(VX_FAIL, "Invalid surface pointer");
        return VX_FAIL;
    }
    Surface* surface = new Surface;
    *out = surface;
    // Surfaces made this way are always system-memory surfaces.
    if (surface->Init(width, height, format, levels, SYSTEMSURFACE) != VX_OK) return DiscardNewSurface(surface, out);
    SurfaceList.Add(surface, true);
    surface->AddRef();
    return VX_OK;
}

int32_t EngineObject::LoadSurface(Surface** out, const char* fileName, PixelFormatCode format, uint32_t flags) {
    if (!out) {
        ReportError(VX_FAIL, "Invalid surface pointer");
        return VX_FAIL;
    }
    Surface* surface = new Surface;
    *out = surface;
    if (surface->LoadImage(fileName, 0, 0, format, flags, 0) != VX_OK) return DiscardNewSurface(surface, out);
    SurfaceList.Add(surface, true);
    surface->AddRef();
    return VX_OK;
}

int32_t EngineObject::DeleteSurface(Surface* surface) {
    if (!surface) {
        ReportError(VX_FAIL, "Invalid surface pointer");
        return VX_FAIL;
    }
    if (surface->Release() <= 0) {
        surface->ReleaseHW();
        // Only a surface the list owns is deleted: the screen surface or a
        // texture passed here by mistake is left to its owner.
        SurfaceList.Remove(surface, true);
    }
    return VX_OK;
}

int32_t EngineObject::GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height, PixelFormatCode* format,
                                       int32_t* levels, int32_t unused) {
    Surface probe;
    return probe.GetImageFileInfo(fileName, width, height, format, levels, unused);
}

int32_t EngineObject::GetImageFileStats(const char* path, int32_t* width, int32_t* height, PixelFormatCode* format,
                                        int32_t* levels) {
    return GetImageFileInfo(path, width, height, format, levels);
}

int32_t EngineObject::FindFile(const char* fileName) {
    MemFile* file = OpenMemFile(fileName);
    if (!file) {
        ReportError(VX_NOTFOUND, "File %s not found along any search paths or in any KAV file",
                    fileName ? fileName : "");
        DispatchLastError();
        return VX_NOTFOUND;
    }
    CloseMemFile(file);
    return VX_OK;
}

void ReleaseAllSurfaces() {
    while (Surface* surface = SurfaceList.First()) {
        surface->ReleaseHW();
        SurfaceList.Remove(surface, true);
    }
}
