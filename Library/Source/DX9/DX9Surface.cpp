// The Direct3D 9 bodies that find the device surface behind a Surface, lock,
// fill, blit and refresh it, convert one surface into another, and bracket a
// frame's drawing.
//
// Index (banners below): Locks, Pixels in memory, Fills and blits, Refreshing the device copy,
// Scenes.
#include <cstring>

#include "D3DXImage.h"
#include "DX9Pipe.h"
#include "Surface.h"

namespace {

// A kind with either texture bit counts as a texture, even when plain-surface bits are set too.
// GetBestSurface and ReleaseBestSurface both ask here, so that what is handed out with a reference
// is also what gets released.
bool HasTextureKind(SurfaceType kind) {
    return (kind & (SYSTEMTEXTURE | VIDEOTEXTURE)) != 0;
}

}  // namespace

// The volume form: the surface's volume getters never hand a volume out, so
// no level of one can be given.
int32_t DX9Pipe::GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t, SurfaceType kind) {
    if (out) *out = nullptr;
    if (!surface || !out) return VX_FAIL;
    kind = kind ? kind : surface->Flags();
    // Textures rank before plain surfaces and system before video, so SYSTEMTEXTURE and
    // VIDEOTEXTURE together give SYSTEMTEXTURE. The choice just selects between the two error
    // messages, since both ways out fail.
    const SurfaceType used = (kind & SYSTEMTEXTURE)   ? SYSTEMTEXTURE
                             : (kind & VIDEOTEXTURE)  ? VIDEOTEXTURE
                             : (kind & SYSTEMSURFACE) ? SYSTEMSURFACE
                             : (kind & VIDEOSURFACE)  ? VIDEOSURFACE
                                                      : 0;
    if (!(surface->Flags() & SURF_VOLUME) || !used) {
        ReportError(VX_FAIL, "Invalid source surface specified for GetBestSurface");
        return VX_FAIL;
    }
    ReportError(VX_FAIL, "Invalid source MIP level specified for GetBestSurface");
    return VX_FAIL;
}

// Tries the back buffer first, then a texture level, then a plain surface. The face matters just
// for cubes and the level just for textures. The result must go to ReleaseBestSurface with the
// same kind, because the kind decides whether a reference is given up.
int32_t DX9Pipe::GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t level, SurfaceType kind,
                                int32_t face) {
    if (out) *out = nullptr;
    if (!surface || !out) return VX_FAIL;
    // Zero stands for the surface's own flags, so callers passing zero depend on its kind flags
    // staying the same until the matching release.
    kind = kind ? kind : surface->Flags();
    const uint32_t flags = surface->Flags();

    if (flags & SURF_BACKBUFFER) {
        if (mDevice) mLastResult = mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, out);
        // Without a back buffer there is nothing the caller could use.
        if (!*out) {
            ReportError(VX_FAIL, "Invalid source surface specified for GetBestSurface");
            return VX_FAIL;
        }
        return VX_OK;
    }
    if (HasTextureKind(kind)) {
        IDirect3DBaseTexture9* texture =
            surface->GetDeviceBaseTexture((kind & SYSTEMTEXTURE) ? SYSTEMTEXTURE : VIDEOTEXTURE);
        // Starts as a failure so that a missing texture, a volume or a negative level reaches the
        // error path without a device call.
        HRESULT hr = D3DERR_INVALIDCALL;
        if (texture && !(flags & SURF_VOLUME) && level >= 0) {
            // The flags decide which interface the base pointer is cast to, and the cast is
            // unchecked. CreateRenderTarget picks the texture type from the same flags, so they
            // must not change afterwards.
            if (flags & SURF_CUBE)
                hr = static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face),
                                                                                     UINT(level), out);
            else
                hr = static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(UINT(level), out);
            mLastResult = hr;
        }
        if (FAILED(hr) || !*out) {
            *out = nullptr;
            ReportError(VX_FAIL, "Invalid source MIP level specified for GetBestSurface");
            return VX_FAIL;
        }
        return VX_OK;
    }
    if (kind & (SYSTEMSURFACE | VIDEOSURFACE)) {
        // A cube's plain slot is not consulted at all, so asking for a plain kind fails. System
        // memory wins when both plain bits are set.
        IDirect3DSurface9* plain =
            (flags & SURF_CUBE) ? nullptr
                                : surface->GetDeviceSurface((kind & SYSTEMSURFACE) ? SYSTEMSURFACE : VIDEOSURFACE);
        if (!plain) {
            ReportError(VX_FAIL, "Invalid source source specified for GetBestSurface");
            return VX_FAIL;
        }
        *out = plain;
        return VX_OK;
    }
    ReportError(VX_FAIL, "Invalid source surface specified for GetBestSurface");
    return VX_FAIL;
}

// Only a texture level, a cube face or the back buffer carries a reference
// of its own; a plain surface is handed out without one.
void DX9Pipe::ReleaseBestSurface(Surface* surface, IDirect3DSurface9* deviceSurface, SurfaceType kind) {
    if (!surface || !deviceSurface) return;
    kind = kind ? kind : surface->Flags();
    // Mirrors the order in GetBestSurface: the back buffer is recognised by its flag whatever the
    // kind, then either texture bit counts. A kind other than the one used for the lookup could
    // leak a reference or drop one the surface still owns.
    if ((surface->Flags() & SURF_BACKBUFFER) || HasTextureKind(kind)) deviceSurface->Release();
}

// Fills the destination levels one by one, scaling and converting through D3DX. It stops at the
// first failure, and levels already written keep their new content.
int32_t DX9Pipe::LoadSurfaceFromSurface(Surface* source, SurfaceType sourceKind, Surface* destination,
                                        SurfaceType destinationKind, uint32_t flags) {
    if (!source || !destination) return VX_FAIL;
    // Without the colour-key flag magenta source pixels become transparent.
    const D3DCOLOR key = (destination->Flags() & SURF_COLORKEY) ? 0xFF000000u : 0xFFFF00FFu;
    if (flags & SURF_LOADNOTHING) return VX_OK;
    // Six faces are walked only when both sides are cubes; in a mixed pair just face 0 is used.
    const int32_t faces = ((source->Flags() & SURF_CUBE) && (destination->Flags() & SURF_CUBE)) ? 6 : 1;
    const int32_t sourceLevels = source->GetMipLevels() > 0 ? source->GetMipLevels() : 1;
    for (int32_t face = 0; face < faces; ++face) {
        for (int32_t d = 0; d < destination->GetMipLevels(); ++d) {
            // Destination levels beyond the source's chain are shrunk from its last level. With 3
            // source and 5 destination levels, d runs 0 to 4 and s is 0, 1, 2, 2, 2.
            const int32_t s = d < sourceLevels - 1 ? d : sourceLevels - 1;
            IDirect3DSurface9* from = nullptr;
            IDirect3DSurface9* to = nullptr;
            if (GetBestSurface(source, &from, s, sourceKind, face) != VX_OK) return VX_FAIL;
            if (GetBestSurface(destination, &to, d, destinationKind, face) != VX_OK) {
                ReleaseBestSurface(source, from, sourceKind);
                return VX_FAIL;
            }
            const HRESULT hr =
                D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_TRIANGLE, key);
            mLastResult = hr;
            // Both surfaces are given back before the result is tested, so success and failure
            // alike leave no reference behind.
            ReleaseBestSurface(source, from, sourceKind);
            ReleaseBestSurface(destination, to, destinationKind);
            if (FAILED(hr)) {
                ReportError(VX_FAIL, "Error 0x%x from D3DXLoadSurfaceFromSurface", unsigned(hr));
                return VX_FAIL;
            }
        }
    }
    return VX_OK;
}

// Copies one mip level under the same number on both sides. Unlike LoadSurfaceFromSurface it
// neither scales nor keys: D3DX_FILTER_NONE turns resizing off and a key of zero turns colour
// keying off, though D3DX still converts between formats.
int32_t DX9Pipe::CopySurface(Surface* source, Surface* destination, int32_t level) {
    if (!source || !destination) return VX_FAIL;
    const int32_t faces = ((source->Flags() & SURF_CUBE) && (destination->Flags() & SURF_CUBE)) ? 6 : 1;
    for (int32_t face = 0; face < faces; ++face) {
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        if (GetBestSurface(source, &from, level, source->Flags(), face) != VX_OK) return VX_FAIL;
        if (GetBestSurface(destination, &to, level, destination->Flags(), face) != VX_OK) {
            ReleaseBestSurface(source, from, source->Flags());
            return VX_FAIL;
        }
        const HRESULT hr =
            D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0);
        mLastResult = hr;
        ReleaseBestSurface(source, from, source->Flags());
        ReleaseBestSurface(destination, to, destination->Flags());
        if (FAILED(hr)) {
            ReportError(VX_FAIL, "Error 0x%x from D3DXLoadSurfaceFromSurface", unsigned(hr));
            return VX_FAIL;
        }
    }
    return VX_OK;
}

// ---- Locks ----

void* DX9Pipe::LockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face) {
    // Returns the first pixel of the level and leaves its row stride in the surface's pitch; null
    // means no lock is held. Each successful lock needs an UnlockSurface with the same level, kind
    // and face.
    if (!surface) return nullptr;
    kind = kind ? kind : surface->Flags();
    const uint32_t flags = surface->Flags();
    D3DLOCKED_RECT locked = {};
    HRESULT hr = D3DERR_INVALIDCALL;
    // Tested first, so a surface with both texture copies locks the system one. UpdateTexture then
    // carries the change to the video copy.
    if (kind & SYSTEMTEXTURE) {
        IDirect3DBaseTexture9* texture = surface->GetDeviceBaseTexture(SYSTEMTEXTURE);
        if (texture && !(flags & SURF_VOLUME) && level >= 0) {
            if (flags & SURF_CUBE)
                hr = static_cast<IDirect3DCubeTexture9*>(texture)->LockRect(D3DCUBEMAP_FACES(face), UINT(level),
                                                                            &locked, nullptr, 0);
            else
                hr = static_cast<IDirect3DTexture9*>(texture)->LockRect(UINT(level), &locked, nullptr, 0);
            mLastResult = hr;
        }
    } else if (kind & VIDEOTEXTURE) {
        ReportError(VX_FAIL, "Cannot lock video memory texture.");
        return nullptr;
    } else if ((kind & (SYSTEMSURFACE | VIDEOSURFACE)) && !(flags & SURF_CUBE)) {
        IDirect3DSurface9* plain = surface->GetDeviceSurface((kind & SYSTEMSURFACE) ? SYSTEMSURFACE : VIDEOSURFACE);
        if (plain) mLastResult = hr = plain->LockRect(&locked, nullptr, 0);
    }
    if (FAILED(hr) || !locked.pBits) {
        ReportError(VX_FAIL, "Invalid source surface specified for LockSurface");
        return nullptr;
    }
    // Direct3D chooses the stride, which can exceed width times pixel size, so callers must step
    // from row to row by this value.
    surface->SetPitch(locked.Pitch);
    return locked.pBits;
}

// Takes the same branches as LockSurface, so the arguments must be those of the lock. The pitch
// returns to zero even if the device's unlock fails.
void DX9Pipe::UnlockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face) {
    if (!surface) return;
    kind = kind ? kind : surface->Flags();
    const uint32_t flags = surface->Flags();
    if (kind & SYSTEMTEXTURE) {
        IDirect3DBaseTexture9* texture = surface->GetDeviceBaseTexture(SYSTEMTEXTURE);
        if (texture && !(flags & SURF_VOLUME) && level >= 0) {
            if (flags & SURF_CUBE)
                mLastResult =
                    static_cast<IDirect3DCubeTexture9*>(texture)->UnlockRect(D3DCUBEMAP_FACES(face), UINT(level));
            else
                mLastResult = static_cast<IDirect3DTexture9*>(texture)->UnlockRect(UINT(level));
        }
        surface->SetPitch(0);
    } else if (kind & VIDEOTEXTURE) {
        // A video texture is never locked.
    } else if (kind & (SYSTEMSURFACE | VIDEOSURFACE)) {
        IDirect3DSurface9* plain = surface->GetDeviceSurface((kind & SYSTEMSURFACE) ? SYSTEMSURFACE : VIDEOSURFACE);
        if (plain && !(flags & SURF_CUBE)) mLastResult = plain->UnlockRect();
        surface->SetPitch(0);
    } else {
        ReportError(VX_FAIL, "Invalid source surface specified for UnlockSurface");
    }
}

// ---- Pixels in memory ----

void DX9Pipe::FillPixels(void* destination, int32_t pitch, int32_t width, int32_t height, uint32_t color,
                         PixelFormatCode format) {
    // Only 32-bit ARGB is filled; with another format the memory stays as it was and the caller is
    // not told.
    if (format != PFC_A8R8G8B8 || !destination) return;
    uint8_t* row = static_cast<uint8_t*>(destination);
    // The row pointer moves in bytes, the inner index in pixels. Three pixels take 12 bytes, but
    // with a pitch of 16 the next row starts 16 bytes on and the padding stays untouched.
    for (int32_t y = 0; y < height; ++y, row += pitch) {
        uint32_t* pixel = reinterpret_cast<uint32_t*>(row);
        for (int32_t x = 0; x < width; ++x) pixel[x] = color;
    }
}

void DX9Pipe::CopyPixels32(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                           int32_t width, int32_t height, uint32_t colorKey) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    // The key loses its top byte, yet the whole pixel is compared. For colorKey 0xFFFF00FF the key
    // is 0x00FF00FF: a source pixel 0x00FF00FF is skipped, while 0xFFFF00FF is copied.
    const uint32_t key = colorKey & 0x00FFFFFFu;
    for (int32_t y = 0; y < height; ++y, from += sourcePitch, to += destinationPitch) {
        // All ones means no key. The unmasked value has to be tested, since masking would turn it
        // into 0x00FFFFFF.
        if (colorKey == 0xFFFFFFFFu) {
            std::memcpy(to, from, size_t(width) * 4);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, from + 4 * x, 4);
            if (pixel != key) std::memcpy(to + 4 * x, &pixel, 4);
        }
    }
}

void DX9Pipe::CopyPixels16(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                           int32_t width, int32_t height, uint32_t colorKey) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    // Twelve bits are kept, leaving the key's top four bits zero. For colorKey 0xFF0F the key is
    // 0x0F0F, so a pixel 0x0F0F is skipped and 0xFF0F is copied.
    const uint16_t key = uint16_t(colorKey & 0x0FFFu);
    for (int32_t y = 0; y < height; ++y, from += sourcePitch, to += destinationPitch) {
        // Just the low half is tested, so 0xFFFFFFFF and 0x0000FFFF both switch keying off.
        if ((colorKey & 0xFFFFu) == 0xFFFFu) {
            std::memcpy(to, from, size_t(width) * 2);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint16_t pixel;
            std::memcpy(&pixel, from + 2 * x, 2);
            if (pixel != key) std::memcpy(to + 2 * x, &pixel, 2);
        }
    }
}

void DX9Pipe::CopyPixels(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                         int32_t width, int32_t height, uint32_t colorKey, PixelFormatCode format) {
    // One format code describes both sides, so the caller must make sure that they match. Formats
    // outside these four are left uncopied without a report.
    if (!source || !destination) return;
    if (format == PFC_A4R4G4B4 || format == PFC_A1R5G5B5 || format == PFC_R5G6B5)
        CopyPixels16(source, sourcePitch, destination, destinationPitch, width, height, colorKey);
    else if (format == PFC_A8R8G8B8)
        CopyPixels32(source, sourcePitch, destination, destinationPitch, width, height, colorKey);
}

// ---- Fills and blits ----

int32_t DX9Pipe::FillSurface(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
    // A render target is cleared by the device; other surfaces are locked and filled by
    // FillPixels. The rectangle is not clipped here.
    if (!surface) return VX_FAIL;
    if (surface->Flags() & SURF_RENDERTARGET) {
        if (!mDevice) return VX_FAIL;
        // Narrowed to one video bit because GetBestSurface prefers system memory: a target that
        // also has a system copy would resolve to that one, which cannot be bound as a render
        // target.
        const SurfaceType kind = (surface->Flags() & VIDEOSURFACE)   ? VIDEOSURFACE
                                 : (surface->Flags() & VIDEOTEXTURE) ? VIDEOTEXTURE
                                                                     : 0;
        if (!kind) return VX_FAIL;
        IDirect3DSurface9* target = nullptr;
        if (GetBestSurface(surface, &target, 0, kind, 2) != VX_OK) return VX_OK;
        // The device's own target and depth buffer are held until they are
        // bound again.
        IDirect3DSurface9* oldTarget = nullptr;
        IDirect3DSurface9* oldDepth = nullptr;
        // Both getters add a reference, keeping the old pair alive while another target is bound.
        // The two releases at the end balance them.
        mDevice->GetRenderTarget(0, &oldTarget);
        mDevice->GetDepthStencilSurface(&oldDepth);
        const bool swap = target != oldTarget;
        Surface* oldPipeTarget = mRenderTarget;
        if (swap) {
            mRenderTarget = surface;
            mLastResult = mDevice->SetRenderTarget(0, target);
            // The bound depth buffer belongs to the old target and could be smaller than the new
            // one, which Direct3D 9 does not allow.
            mDevice->SetDepthStencilSurface(nullptr);
        }
        // Right and bottom are exclusive: x 10 with width 20 clears columns 10 to 29.
        const D3DRECT rect = {x, y, x + width, y + height};
        mLastResult = mDevice->Clear(1, &rect, D3DCLEAR_TARGET, color, 0.0f, 0);
        ReleaseBestSurface(surface, target, kind);
        surface->SetFlags(SURF_REFRESHED);
        if (swap) {
            mRenderTarget = oldPipeTarget;
            if (oldTarget) mDevice->SetRenderTarget(0, oldTarget);
            if (oldDepth) mDevice->SetDepthStencilSurface(oldDepth);
        }
        if (oldTarget) oldTarget->Release();
        if (oldDepth) oldDepth->Release();
        return VX_OK;
    }
    IDirect3DSurface9* plain = nullptr;
    if (GetBestSurface(surface, &plain, 0, 0, 2) != VX_OK) return VX_OK;
    const RECT rect = {x, y, x + width, y + height};
    D3DLOCKED_RECT locked = {};
    // Locking with a rectangle makes pBits point at its top left pixel, so FillPixels needs the
    // size but no offset.
    mLastResult = plain->LockRect(&locked, &rect, 0);
    if (FAILED(mLastResult)) {
        ReleaseBestSurface(surface, plain, 0);
        return VX_FAIL;
    }
    surface->SetPitch(locked.Pitch);
    FillPixels(locked.pBits, locked.Pitch, width, height, color, surface->GetPixelFormat());
    plain->UnlockRect();
    ReleaseBestSurface(surface, plain, 0);
    // The device has not necessarily seen these pixels, so the flag is dropped until UpdateSurface
    // or UpdateTexture sets it again. The clear above sets it instead, having written through the
    // device.
    surface->ClearFlags(SURF_REFRESHED);
    return VX_OK;
}

// Pixels are never copied between different formats by a raw copy, which
// would write rows of the source's pixel size into the destination: a copy
// that the device cannot make goes through the image library, which
// converts (or refuses).
int32_t DX9Pipe::BlitSurface(Surface* source, int32_t sourceX, int32_t sourceY, Surface* destination,
                             int32_t destinationX, int32_t destinationY, int32_t width, int32_t height,
                             uint32_t colorKey, int32_t, int32_t) {
    if (!source || !destination) return VX_FAIL;
    const bool sameFormat = source->GetPixelFormat() == destination->GetPixelFormat();
    const bool toBackBuffer = (destination->Flags() & SURF_BACKBUFFER) != 0;
    const uint32_t memoryKinds = SYSTEMSURFACE | SYSTEMTEXTURE;
    // Decides whether the device is tried first. Equal formats go there unless both surfaces have
    // a system memory bit; unequal formats go there just for a back buffer. What the device
    // refuses falls through to D3DX, as does everything when there is no device.
    bool onDevice;
    if (!sameFormat)
        onDevice = toBackBuffer;
    else
        onDevice = !((source->Flags() & memoryKinds) && (destination->Flags() & memoryKinds));

    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    if (GetBestSurface(source, &from, 0, 0, 2) != VX_OK) return VX_FAIL;
    if (GetBestSurface(destination, &to, 0, 0, 2) != VX_OK) {
        ReleaseBestSurface(source, from, 0);
        return VX_FAIL;
    }
    const RECT sourceRect = {sourceX, sourceY, sourceX + width, sourceY + height};
    HRESULT hr = D3DERR_INVALIDCALL;
    if (onDevice && mDevice) {
        const POINT point = {destinationX, destinationY};
        // This call cannot stretch, so it takes a point instead of a second rectangle. It has no
        // colour key either; the key is handed to D3DX alone.
        hr = mDevice->UpdateSurface(from, &sourceRect, to, &point);
        mLastResult = hr;
    }
    if (FAILED(hr)) {
        const RECT destinationRect = {destinationX, destinationY, destinationX + width, destinationY + height};
        hr = D3DXLoadSurfaceFromSurface(to, nullptr, &destinationRect, from, nullptr, &sourceRect, D3DX_FILTER_NONE,
                                        colorKey);
        mLastResult = hr;
    }
    ReleaseBestSurface(source, from, 0);
    ReleaseBestSurface(destination, to, 0);
    if (FAILED(hr)) return VX_FAIL;
    destination->ClearFlags(SURF_REFRESHED);
    return VX_OK;
}

// ---- Refreshing the device copy ----

int32_t DX9Pipe::UpdateSurface(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind) {
    if (!surface) return VX_FAIL;
    IDirect3DSurface9* from = surface->GetDeviceSurface(sourceKind);
    IDirect3DSurface9* to = surface->GetDeviceSurface(destinationKind);
    // A missing copy, one object in both slots or no device leaves nothing to transfer, and the
    // surface still counts as refreshed.
    if (from && to && from != to && mDevice) {
        mLastResult = mDevice->UpdateSurface(from, nullptr, to, nullptr);
        if (FAILED(mLastResult)) {
            ReportError(VX_FAIL, "HW error during surface refresh.");
            return VX_FAIL;
        }
    }
    surface->SetFlags(SURF_REFRESHED);
    return VX_OK;
}

// Moves content between the system and video copies in either direction, with a different device
// call for each. Another pair of kinds transfers nothing and is still marked refreshed.
int32_t DX9Pipe::UpdateTexture(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind) {
    if (!surface) return VX_FAIL;
    IDirect3DBaseTexture9* from = surface->GetDeviceBaseTexture(sourceKind);
    IDirect3DBaseTexture9* to = surface->GetDeviceBaseTexture(destinationKind);
    if (from && to && from != to && mDevice) {
        if (sourceKind == SYSTEMTEXTURE && destinationKind == VIDEOTEXTURE) {
            // The device's UpdateTexture copies just the dirty regions of the source, so the
            // marking has to come first.
            surface->MarkSystemTextureDirty();
            mLastResult = mDevice->UpdateTexture(from, to);
            if (FAILED(mLastResult)) {
                ReportError(VX_FAIL, "HW error during texture refresh - system to video.");
                return VX_FAIL;
            }
        } else if (sourceKind == VIDEOTEXTURE && destinationKind == SYSTEMTEXTURE) {
            if (!(surface->Flags() & SURF_RENDERTARGET)) {
                ReportError(VX_FAIL, "Update texture: Source texture is not a render target - video to system.");
                return VX_FAIL;
            }
            IDirect3DSurface9* video = nullptr;
            IDirect3DSurface9* system = nullptr;
            const bool haveVideo = GetBestSurface(surface, &video, 0, VIDEOTEXTURE, 2) == VX_OK;
            // The second lookup runs only after the first succeeded, so on failure at most the
            // video level holds a reference, and ReleaseBestSurface accepts a null.
            const bool haveSystem = haveVideo && GetBestSurface(surface, &system, 0, SYSTEMTEXTURE, 2) == VX_OK;
            if (!haveVideo || !haveSystem) {
                ReleaseBestSurface(surface, video, VIDEOTEXTURE);
                ReportError(VX_FAIL, "Update texture: Error getting surface ptrs - video to system.");
                return VX_FAIL;
            }
            // Reads back level 0 alone. Direct3D needs both surfaces to have the same size and
            // format.
            mLastResult = mDevice->GetRenderTargetData(video, system);
            ReleaseBestSurface(surface, video, VIDEOTEXTURE);
            ReleaseBestSurface(surface, system, SYSTEMTEXTURE);
            if (FAILED(mLastResult)) {
                ReportError(VX_FAIL, "HW error during texture refresh - video to system.");
                return VX_FAIL;
            }
        }
    }
    surface->SetFlags(SURF_REFRESHED);
    return VX_OK;
}

// ---- Scenes ----

void DX9Pipe::BeginScene(bool force) {
    // Direct3D 9 scenes do not nest, so an unforced call inside an open scene does nothing. With
    // force the device is called whatever mInScene says.
    if (!mDevice || (!force && mInScene)) return;
    mLastResult = mDevice->BeginScene();
    // A failed call leaves the flag alone, so a later unforced call tries again. EndScene keeps
    // the same rule.
    if (SUCCEEDED(mLastResult)) mInScene = true;
}

void DX9Pipe::EndScene(bool force) {
    if (!mDevice || (!force && !mInScene)) return;
    mLastResult = mDevice->EndScene();
    if (SUCCEEDED(mLastResult)) mInScene = false;
}
