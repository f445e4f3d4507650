// What a device reset takes away and gives back (Direct3D 9 renderer).
//
// A reset succeeds only when no object of the device's own memory is alive,
// so ReleaseDeviceObjects lets go of every one the engine holds: the screen
// depth buffer, the pipe's line and box buffers, texture caches, render
// targets, queries, the buffer pools and the video-memory objects of the
// engine's own surfaces. RestoreDeviceObjects makes again what nothing else
// makes on its next use. Shaders and vertex declarations are not device
// memory and live through a reset untouched.
#include "DX9Pipe.h"
#include "Font.h"
#include "Polygon.h"
#include "GraphicsTexture.h"
#include "PipeState.h"
#include "Surface.h"

namespace {

// An engine surface (not a screen surface, not a texture of the cache)
// whose kind bit says it lives in device memory.
bool IsOwnDeviceSurface(const Surface* surface) {
    return surface != ScreenSurface && surface != SecondScreenSurface && !(surface->Flags() & SURF_BACKBUFFER);
}

}  // namespace

// Every polygon lets go of its vertex buffer; each makes it again when next
// drawn.
void DX9Pipe::ReleasePolygonBuffers() {
    for (int32_t i = 0; i < g_PolygonList.Num(); ++i)
        if (Polygon* polygon = g_PolygonList.GetAtOrNull(i)) polygon->ReleaseVertexBuffer();
}

int32_t DX9Pipe::ReleaseDeviceObjects(bool renderTargets, bool defaultBuffers, bool screenDepth) {
    if (screenDepth && ScreenSurface) ReleaseZBuffer(ScreenSurface);
    if (defaultBuffers) ReleaseDefaultBuffers();
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* head = TextureList.GetAtOrNull(i);
        if (!head) break;
        const int32_t frames = head->GetArrayCount() > 1 ? head->GetArrayCount() : 1;
        for (int32_t f = 0; f < frames; ++f) ReleaseTextureCache(&head[f], renderTargets ? 1 : 0);
    }
    // The engine's own video surfaces would keep every reset failing. Their
    // objects go; the kind bits stay, so that the restore knows to make
    // them again.
    if (renderTargets) {
        for (int32_t i = 0; i < SurfaceList.Num(); ++i) {
            Surface* surface = SurfaceList.GetAtOrNull(i);
            if (!surface || !IsOwnDeviceSurface(surface)) continue;
            ReleaseZBuffer(surface);
            if (IDirect3DSurface9* plain = surface->GetDeviceSurface(VIDEOSURFACE)) {
                plain->Release();
                surface->SetDeviceSurface(nullptr, VIDEOSURFACE);
            }
            if (IDirect3DBaseTexture9* copy = surface->GetDeviceBaseTexture(VIDEOTEXTURE)) {
                copy->Release();
                surface->SetDeviceTexture(nullptr, VIDEOTEXTURE);
            }
        }
    }
    ReleaseFontVertexBuffers();
    if (mDebugFont) mDebugFont->ReleaseVertexBuffer();
    ReleasePolygonBuffers();
    ReleaseDeviceQueries();
    if (TheSceneHooks.releaseDeviceData) TheSceneHooks.releaseDeviceData(renderTargets);
    ReleaseBufferPools(true, true);
    return VX_OK;
}

// A render target that cannot be made again does not stop the restore: the
// rest, default states included, are still made, and the first failure is
// reported last so that the objects made after it do not clear the report.
int32_t DX9Pipe::RestoreDeviceObjects(uint32_t) {
    const GraphicsTexture* failedTarget = nullptr;
    bool failed = false;  // each failure below reports itself
    SetTextureFilter(mAnisotropy, -1);
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* texture = TextureList.GetAtOrNull(i);
        if (!texture) break;
        if (!(texture->Flags() & SURF_RENDERTARGET)) continue;
        if (CreateSurfaceHW(texture, 1) != VX_OK) {
            if (!failedTarget) failedTarget = texture;
            continue;
        }
        texture->Fill(0, 0, texture->GetWidth(), texture->GetHeight(), 0);
    }
    for (int32_t i = 0; i < SurfaceList.Num(); ++i) {
        Surface* surface = SurfaceList.GetAtOrNull(i);
        if (!surface || !IsOwnDeviceSurface(surface)) continue;
        const uint32_t flags = surface->Flags();
        const bool plainGone = (flags & VIDEOSURFACE) && !surface->GetDeviceSurface(VIDEOSURFACE);
        const bool copyGone = (flags & VIDEOTEXTURE) && !surface->GetDeviceBaseTexture(VIDEOTEXTURE);
        if (!plainGone && !copyGone) continue;
        const int32_t levels = surface->GetMipLevels() > 0 ? surface->GetMipLevels() : 1;
        if (CreateSurfaceHW(surface, levels) != VX_OK) {
            failed = true;
            continue;
        }
        if ((flags & (VIDEOSURFACE | SURF_RENDERTARGET | SURF_NODEPTH)) == (VIDEOSURFACE | SURF_RENDERTARGET))
            CreateZBuffer(nullptr, surface, D3DMULTISAMPLE_NONE, 0);
        // The pixels come back from the system copy when there is one.
        if (plainGone) {
            if (!(flags & SYSTEMSURFACE) || UpdateSurface(surface, SYSTEMSURFACE, VIDEOSURFACE) != VX_OK)
                FillSurface(surface, 0, 0, surface->GetWidth(), surface->GetHeight(), 0);
        }
        if (copyGone && (flags & SYSTEMTEXTURE)) UpdateTexture(surface, SYSTEMTEXTURE, VIDEOTEXTURE);
    }
    // Queries come back empty: one issued before the loss is not pending.
    for (DeviceQuery* query = mQueries.First(); query; query = mQueries.Next())
        if (query->CreateDeviceQuery(mDevice) != VX_OK) failed = true;
    // Scene lights, meshes and particle buffers are rebuilt by the scene.
    if (TheSceneHooks.deviceRestored) TheSceneHooks.deviceRestored();
    const int32_t states = SetDefaultStates();
    if (failedTarget) {
        ReportError(VX_FAIL, "Error restoring render target for texture %s", failedTarget->GetName());
        return VX_FAIL;
    }
    return failed ? VX_FAIL : states;
}
