// The renderer's own surface bodies, which both the null renderer and the
// Direct3D 9 renderer start from: no device objects, and the memory estimate
// shared by both.
#include "GraphicsPipe.h"
#include "PixelFormatSizes.h"
#include "Surface.h"

// Every kind the surface names that it does not hold stays empty: the null
// renderer makes no device objects.
int32_t GraphicsPipe::CreateSurfaceHW(Surface* surface, int32_t) {
    if (!surface) return VX_OK;
    for (SurfaceType kind : {SYSTEMSURFACE, VIDEOSURFACE})
        if ((surface->Flags() & kind) && !surface->GetDeviceSurface(kind)) surface->SetDeviceSurface(nullptr, kind);
    for (SurfaceType kind : {SYSTEMTEXTURE, VIDEOTEXTURE})
        if ((surface->Flags() & kind) && !surface->GetDeviceBaseTexture(kind)) surface->SetDeviceTexture(nullptr, kind);
    return VX_OK;
}

int32_t GraphicsPipe::ReleaseSurfaceHW(Surface* surface) {
    if (!surface) return VX_OK;
    for (SurfaceType kind : {SYSTEMTEXTURE, VIDEOTEXTURE, SYSTEMSURFACE, VIDEOSURFACE}) {
        if (!(surface->Flags() & kind)) continue;
        if (kind & (SYSTEMTEXTURE | VIDEOTEXTURE))
            surface->SetDeviceTexture(nullptr, kind);
        else
            surface->SetDeviceSurface(nullptr, kind);
        surface->ClearFlags(kind);
    }
    return VX_OK;
}

// Gives no memory: callers see a zero pitch.
void* GraphicsPipe::LockSurface(Surface* surface, int32_t, SurfaceType, int32_t) {
    if (surface) surface->SetPitch(0);
    return nullptr;
}

uint32_t GraphicsPipe::GetTextureMemorySize(Surface* surface) {
    if (!surface) return 0;
    return TextureMemoryBytes(surface->GetPixelFormat(), surface->GetWidth(), surface->GetHeight(),
                              surface->GetMipLevels());
}
