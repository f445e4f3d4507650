// The Direct3D 9 bodies that create and release the device objects behind a
// Surface: image surfaces, render targets, textures of every kind and the
// depth buffer a render target gets.
#include "D3DXImage.h"
#include "DX9Pipe.h"
#include "DisplayDriver.h"
#include "PipeState.h"
#include "GraphicsTexture.h"

namespace {

// Swaps an alpha format for the one of the same size and layout whose alpha bits are ignored.
// Formats other than these two come back unchanged, including others with alpha such as A4R4G4B4.
D3DFORMAT WithoutAlpha(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8) return D3DFMT_X8R8G8B8;
    if (format == D3DFMT_A1R5G5B5) return D3DFMT_X1R5G5B5;
    return format;
}

// The format a display of these bits takes on an adapter with these
// full-screen capabilities; other bit counts keep the format.
D3DFORMAT FormatForCapabilities(D3DFORMAT format, int32_t bits, uint32_t caps) {
    // The order of the tests is the order of preference: a 16-bit display offering both FSF_R5G6B5
    // and FSF_X1R5G5B5 gets R5G6B5. If no capability matches, the given format is returned.
    if (bits == 16) {
        if (caps & FSF_R5G6B5) return D3DFMT_R5G6B5;
        if (caps & FSF_X1R5G5B5) return D3DFMT_X1R5G5B5;
        if (caps & FSF_X1R5G5B5_A) return D3DFMT_A1R5G5B5;
    } else if (bits == 24 || bits == 32) {
        if (caps & FSF_R8G8B8) return D3DFMT_R8G8B8;
        if (caps & FSF_X8R8G8B8) return D3DFMT_X8R8G8B8;
        if (caps & FSF_X8R8G8B8_A) return D3DFMT_A8R8G8B8;
    }
    return format;
}

// Gives up one reference the caller holds; when others still hold the object
// the reference is taken back, so the caller's slot still owns exactly one
// and a later release can be tried again.
bool ReleaseLast(IUnknown* object) {
    // Release returns the count that remains. Above zero, another holder keeps the object alive,
    // so AddRef is still valid here; with two references the count goes 2, 1, 2 and the answer is
    // false.
    if (object->Release() == 0) return true;
    object->AddRef();
    return false;
}

}  // namespace

// Without a current video driver this falls back to adapter 0, the default one.
uint32_t DX9Pipe::CurrentAdapter() {
    const VideoDriver* driver = GetVideoDriver(GetCurrentVideoDriverIndex());
    return driver ? driver->adapter : 0;
}

// Creates the texture behind a surface, as a volume, a cube or a flat texture by its flags. It
// also serves ordinary textures, which pass a usage of zero. The pool decides which slot the
// result goes to, system or video, and the surface then holds the one reference from creation.
int32_t DX9Pipe::CreateRenderTarget(Surface* surface, int32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool) {
    if (!surface) return VX_FAIL;
    const SurfaceType kind = pool == D3DPOOL_SYSTEMMEM ? SYSTEMTEXTURE : VIDEOTEXTURE;
    const UINT width = UINT(surface->GetWidth()), height = UINT(surface->GetHeight());
    // Cubes need equal sides and volumes need a depth, and both take the longer side: 256 by 128
    // gives 256.
    const UINT edge = width > height ? width : height;
    const uint32_t flags = surface->Flags();
    UINT used = 1;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (flags & SURF_VOLUME) {
        // The requested levels count only if the pipe supports mip maps for this type of texture;
        // otherwise a single level is made. Cubes and flat textures follow the same rule with
        // their own flags.
        used = (Flags() & PIPEF_MIPVOLUMEMAP) ? UINT(levels) : 1;
        IDirect3DVolumeTexture9* volume = nullptr;
        if (mDevice) hr = D3DXCreateVolumeTexture(mDevice, width, height, edge, used, usage, format, pool, &volume);
        mLastResult = hr;
        if (FAILED(hr)) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D volume render target", unsigned(hr));
            return VX_FAIL;
        }
        surface->SetDeviceVolumeTexture(volume, kind);
    } else if (flags & SURF_CUBE) {
        used = (Flags() & PIPEF_MIPCUBEMAP) ? UINT(levels) : 1;
        IDirect3DCubeTexture9* cube = nullptr;
        if (mDevice) hr = D3DXCreateCubeTexture(mDevice, edge, used, usage, format, pool, &cube);
        mLastResult = hr;
        if (FAILED(hr)) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D cube render target", unsigned(hr));
            return VX_FAIL;
        }
        surface->SetDeviceCubeTexture(cube, kind);
    } else {
        used = (Flags() & PIPEF_MIPMAP) ? UINT(levels) : 1;
        IDirect3DTexture9* texture = nullptr;
        if (mDevice) hr = D3DXCreateTexture(mDevice, width, height, used, usage, format, pool, &texture);
        mLastResult = hr;
        if (FAILED(hr)) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D render target", unsigned(hr));
            return VX_FAIL;
        }
        surface->SetDeviceTexture(texture, kind);
    }
    // Records the count really asked of D3DX, so that loops over the surface's levels do not run
    // past the texture.
    surface->SetMipLevels(int32_t(used));
    ++mObjectsCreated;
    return VX_OK;
}

// Creates a device object for each kind set in the flags, in the order system surface, video
// surface, system texture, video texture. It stops at the first failure and leaves what was
// already made in the surface, so a repeated call goes on with the kinds still absent.
int32_t DX9Pipe::CreateSurfaceHW(Surface* surface, int32_t) {
    if (!surface) return VX_FAIL;
    const uint32_t flags = surface->Flags();
    const UINT width = UINT(surface->GetWidth()), height = UINT(surface->GetHeight());
    const int32_t bits = surface->GetBitsPerPixel();

    // A code without a Direct3D form leaves the format unknown, which every
    // creation below refuses.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // A 24-bit surface is created in the 32-bit form without alpha, so its device pixels take four
    // bytes instead of three.
    const PixelFormatCode code = surface->GetPixelFormat() == PFC_R8G8B8 ? PFC_X8R8G8B8 : surface->GetPixelFormat();
    PixelFormatToD3D(&format, code, 0);
    if (flags & SURF_NOALPHA) format = WithoutAlpha(format);

    // A slot that is already filled is left alone. Creating again would overwrite the pointer and
    // lose its reference.
    if ((flags & SYSTEMSURFACE) && !surface->GetDeviceSurface(SYSTEMSURFACE)) {
        IDirect3DSurface9* plain = nullptr;
        mLastResult =
            mDevice ? mDevice->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &plain, nullptr)
                    : D3DERR_INVALIDCALL;
        if (FAILED(mLastResult)) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D image surface", unsigned(mLastResult));
            return VX_FAIL;
        }
        surface->SetDeviceSurface(plain, SYSTEMSURFACE);
    }

    if ((flags & VIDEOSURFACE) && !surface->GetDeviceSurface(VIDEOSURFACE)) {
        IDirect3DSurface9* plain = nullptr;
        if (!mDevice) {
            mLastResult = D3DERR_INVALIDCALL;
            ReportError(VX_FAIL, "Error 0x%x creating D3D image surface", unsigned(mLastResult));
            return VX_FAIL;
        }
        if (flags & SURF_RENDERTARGET) {
            // The format of a render target comes from the pipe, not from the surface: 32 and 16
            // bits have their own choice, and another depth such as 24 takes the back buffer's
            // format.
            const D3DFORMAT targetFormat = bits == 32   ? mTargetFormat32
                                           : bits == 16 ? mTargetFormat16
                                                        : mPresentParams.BackBufferFormat;
            mLastResult = mD3D ? mD3D->CheckDeviceFormat(CurrentAdapter(), D3DDEVTYPE_HAL, mAdapterFormat,
                                                         D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, targetFormat)
                               : D3DERR_INVALIDCALL;
            if (FAILED(mLastResult)) {
                ReportError(VX_FAIL, "Error 0x%x while verifying render target format", unsigned(mLastResult));
                return VX_FAIL;
            }
            // The FALSE makes the target not lockable, so its pixels are reached by device calls
            // such as the clear in FillSurface.
            mLastResult = mDevice->CreateRenderTarget(width, height, targetFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &plain, nullptr);
            if (FAILED(mLastResult)) {
                ReportError(VX_FAIL, "Error 0x%x creating D3D render target", unsigned(mLastResult));
                return VX_FAIL;
            }
        } else {
            mLastResult = mDevice->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_DEFAULT, &plain, nullptr);
            if (FAILED(mLastResult)) {
                ReportError(VX_FAIL, "Error 0x%x creating D3D image surface", unsigned(mLastResult));
                return VX_FAIL;
            }
        }
        surface->SetDeviceSurface(plain, VIDEOSURFACE);
    }

    if (flags & (SYSTEMTEXTURE | VIDEOTEXTURE)) {
        // Read once before either texture is made, because CreateRenderTarget overwrites the
        // surface's level count. The system copy and an ordinary video copy are thus asked for
        // with the same number of levels.
        const int32_t levels = surface->GetMipLevels() > 0 ? surface->GetMipLevels() : 1;
        if ((flags & SYSTEMTEXTURE) && !surface->GetDeviceBaseTexture(SYSTEMTEXTURE)) {
            if (format == D3DFMT_UNKNOWN) {
                mLastResult = D3DERR_INVALIDCALL;
                ReportError(VX_FAIL, "Error 0x%x creating D3D texture", unsigned(mLastResult));
                return VX_FAIL;
            }
            if (CreateRenderTarget(surface, levels, 0, format, D3DPOOL_SYSTEMMEM) != VX_OK) return VX_FAIL;
        }
        if ((flags & VIDEOTEXTURE) && !surface->GetDeviceBaseTexture(VIDEOTEXTURE)) {
            if (!(flags & SURF_RENDERTARGET)) {
                if (format == D3DFMT_UNKNOWN ||
                    CreateRenderTarget(surface, levels, 0, format, D3DPOOL_DEFAULT) != VX_OK) {
                    // With an unknown format the creation call was never made, so the result still
                    // belongs to an earlier operation and is set here for the report.
                    if (format == D3DFMT_UNKNOWN) mLastResult = D3DERR_INVALIDCALL;
                    ReportError(VX_FAIL, "Error 0x%x creating D3D texture", unsigned(mLastResult));
                    return VX_FAIL;
                }
            } else if (CreateRenderTargetTexture(surface) != VX_OK) {
                return VX_FAIL;
            }
        }
    }
    ++mObjectsCreated;
    return VX_OK;
}

// Finds a format the adapter can render to, creates a texture of one level in it and then adds a
// depth buffer. The surface must not be null; CreateSurfaceHW has checked that.
int32_t DX9Pipe::CreateRenderTargetTexture(Surface* surface) {
    const uint32_t flags = surface->Flags();
    const int32_t bits = surface->GetBitsPerPixel();
    const D3DRESOURCETYPE type = (flags & SURF_VOLUME) ? D3DRTYPE_VOLUMETEXTURE
                                 : (flags & SURF_CUBE) ? D3DRTYPE_CUBETEXTURE
                                                       : D3DRTYPE_TEXTURE;
    // Anything but 16 bits starts with the 32-bit target format, so a 24-bit surface does too.
    D3DFORMAT format = bits == 16 ? mTargetFormat16 : mTargetFormat32;
    auto check = [&](D3DFORMAT candidate) {
        mLastResult = mD3D ? mD3D->CheckDeviceFormat(CurrentAdapter(), D3DDEVTYPE_HAL, mAdapterFormat,
                                                     D3DUSAGE_RENDERTARGET, type, candidate)
                           : D3DERR_INVALIDCALL;
        return SUCCEEDED(mLastResult);
    };
    if (!check(format)) {
        // The second choice is the other size: 32 bits falls back to the 16-bit format and 16 bits
        // to the 32-bit one. Another depth has already tried the 32-bit format and takes the back
        // buffer's.
        format = bits == 32 ? mTargetFormat16 : bits == 16 ? mTargetFormat32 : mPresentParams.BackBufferFormat;
        if (!check(format)) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D render target texture", unsigned(mLastResult));
            return VX_FAIL;
        }
    }
    if (CreateRenderTarget(surface, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT) != VX_OK) {
        // The texture caches are flushed before one more attempt, which can succeed if the first
        // lacked memory. A second failure is final.
        FlushTextureCaches(false, 0);
        if (CreateRenderTarget(surface, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT) != VX_OK) {
            ReportError(VX_FAIL, "Error 0x%x creating D3D render target texture", unsigned(mLastResult));
            return VX_FAIL;
        }
    }
    // This must follow the creation above, because CreateZBuffer reads the format of level 0 to
    // find a matching depth format. Its result is not passed on, so the texture counts as created
    // even without a depth buffer.
    if (!(flags & SURF_NODEPTH)) CreateZBuffer(nullptr, surface, D3DMULTISAMPLE_NONE, 0);
    return VX_OK;
}

int32_t DX9Pipe::ReleaseSurfaceHW(Surface* surface) {
    if (!surface) return VX_FAIL;
    // The depth buffer goes first; if something else still holds it, the call ends here with the
    // surface's own objects untouched.
    if (ReleaseZBuffer(surface) != VX_OK) return VX_FAIL;

    // The object of one kind, released when it is the surface's last hold on
    // it; otherwise reported, and the slot and flag stay.
    auto releaseKind = [&](SurfaceType kind, const char* message) {
        IUnknown* object = (kind & SYSTEMTEXTURE) ? static_cast<IUnknown*>(surface->GetDeviceBaseTexture(kind))
                                                  : static_cast<IUnknown*>(surface->GetDeviceSurface(kind));
        // A kind without its flag or without an object has nothing to release and counts as
        // success, so a call that failed partway can be repeated.
        if (!(surface->Flags() & kind) || !object) return true;
        if (!ReleaseLast(object)) {
            ReportError(VX_FAIL, "%s", message);
            return false;
        }
        // The slot is emptied before the flag is cleared, and both happen only after the count
        // reached zero, so no pointer to a destroyed object stays behind.
        if (kind & SYSTEMTEXTURE)
            surface->SetDeviceTexture(nullptr, kind);
        else
            surface->SetDeviceSurface(nullptr, kind);
        surface->ClearFlags(kind);
        return true;
    };
    if (!releaseKind(SYSTEMTEXTURE, "Error releasing D3D system texture")) return VX_FAIL;
    if ((surface->Flags() & VIDEOTEXTURE) && surface->GetDeviceBaseTexture(VIDEOTEXTURE)) {
        // The cast is unchecked, so a surface with a video texture has to be a GraphicsTexture.
        // The slot is read again after this call, because the cache may have emptied it.
        ReleaseTextureCache(static_cast<GraphicsTexture*>(surface), 1);
        // Until the texture cache gives it up, the device copy is released
        // here so that it cannot outlive the surface.
        if (IDirect3DBaseTexture9* copy = surface->GetDeviceBaseTexture(VIDEOTEXTURE)) {
            copy->Release();
            surface->SetDeviceTexture(nullptr, VIDEOTEXTURE);
        }
        surface->ClearFlags(VIDEOTEXTURE);
    }
    if (!releaseKind(SYSTEMSURFACE, "Error releasing D3D system surface")) return VX_FAIL;
    if (!releaseKind(VIDEOSURFACE, "Error releasing D3D video surface")) return VX_FAIL;
    return VX_OK;
}

int32_t DX9Pipe::GetSurfaceDesc(Surface* surface, SurfaceType kinds) {
    if (!surface) return VX_OK;
    D3DSURFACE_DESC desc = {};
    const uint32_t flags = surface->Flags();
    for (SurfaceType kind : {SYSTEMSURFACE, VIDEOSURFACE}) {
        if ((kinds & kind) && (flags & kind) && surface->GetDeviceSurface(kind))
            surface->GetDeviceSurface(kind)->GetDesc(&desc);
    }
    for (SurfaceType kind : {SYSTEMTEXTURE, VIDEOTEXTURE}) {
        if (!(kinds & kind) || !(flags & kind) || !surface->GetDeviceBaseTexture(kind)) continue;
        IDirect3DBaseTexture9* texture = surface->GetDeviceBaseTexture(kind);
        if (flags & SURF_VOLUME) continue;
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            if (flags & SURF_CUBE)
                static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(level, &desc);
            else
                static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(level, &desc);
        }
    }
    return VX_OK;
}

int32_t DX9Pipe::CreateZBuffer(DisplayDriver* driver, Surface* target, D3DMULTISAMPLE_TYPE multiSample,
                               uint32_t quality) {
    if (!target || !mD3D || !mDevice) {
        ReportError(VX_FAIL, "Error creating zbuffer");
        return VX_FAIL;
    }
    // A depth buffer made for a target that has one already replaces it;
    // the old one is released first, not dropped.
    if (target->GetDepthSurface() && ReleaseZBuffer(target) != VX_OK) return VX_FAIL;

    // Callers inside the pipe pass null and get the current display driver. That may be null as
    // well, which leaves adapter 0 and the target's own format.
    if (!driver) driver = CurrentDisplayDriver;
    const DisplayMode* mode = driver ? driver->GetCurrentMode() : nullptr;

    D3DFORMAT ownFormat = D3DFMT_UNKNOWN;
    PixelFormatToD3D(&ownFormat, target->GetPixelFormat(), 0);
    ownFormat = WithoutAlpha(ownFormat);

    UINT adapter = 0;
    D3DFORMAT displayFormat = ownFormat;
    if (driver) {
        adapter = UINT(driver->GetAdapter());
        // Without a current mode the target's own format stands in for the
        // display's.
        if (mode) {
            // The mode's pixel format is translated to Direct3D and back to learn its bit count,
            // which then selects among the capabilities. A 16-bit mode on an adapter with
            // FSF_R5G6B5 ends as R5G6B5.
            D3DFORMAT modeFormat = D3DFMT_UNKNOWN;
            PixelFormatToD3D(&modeFormat, mode->GetFormat(), 0);
            int32_t bits = 0;
            D3DToPixelFormat(modeFormat, &bits, nullptr);
            displayFormat = FormatForCapabilities(modeFormat, bits, driver->GetCaps());
        }
    }

    D3DFORMAT targetFormat = D3DFMT_UNKNOWN;
    const SurfaceType bestKind = (target->Flags() & VIDEOSURFACE) ? VIDEOSURFACE
                                 : ((target->Flags() & VIDEOTEXTURE) && (target->Flags() & SURF_RENDERTARGET))
                                     ? VIDEOTEXTURE
                                     : 0;
    if (bestKind) {
        // The real format is read from the device surface, since a render target may have been
        // created in a format other than the surface's own. The match test below needs the one in
        // use.
        IDirect3DSurface9* level0 = nullptr;
        if (GetBestSurface(target, &level0, 0, bestKind, 2) == VX_OK) {
            D3DSURFACE_DESC desc = {};
            if (SUCCEEDED(level0->GetDesc(&desc))) targetFormat = desc.Format;
            ReleaseBestSurface(target, level0, bestKind);
        }
    }
    // A target whose device surface cannot be had takes its own format.
    if (targetFormat == D3DFMT_UNKNOWN) {
        targetFormat = ownFormat;
        if (driver) targetFormat = FormatForCapabilities(targetFormat, target->GetBitsPerPixel(), driver->GetCaps());
    }

    // Tried from the deepest down, so D16 is reached only when both 32-bit formats fail one of the
    // checks or the creation.
    static const D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};
    for (D3DFORMAT depth : kDepthFormats) {
        mLastResult = mD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, depth);
        if (FAILED(mLastResult)) continue;
        mLastResult = mD3D->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, displayFormat, targetFormat, depth);
        if (FAILED(mLastResult)) continue;
        DWORD qualityLevels = 0;
        mLastResult = mD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, depth, mWindowed ? TRUE : FALSE,
                                                       multiSample, &qualityLevels);
        // The device returns a count of quality levels, so valid values run from 0 to one less.
        // With a count of 1, quality 0 passes and quality 1 moves on to the next format.
        if (FAILED(mLastResult) || quality >= qualityLevels) continue;
        IDirect3DSurface9* depthSurface = nullptr;
        // The depth buffer has exactly the target's size. The TRUE lets the device discard its
        // contents when another depth buffer is bound, so they must not be relied on afterwards.
        mLastResult = mDevice->CreateDepthStencilSurface(UINT(target->GetWidth()), UINT(target->GetHeight()), depth,
                                                         multiSample, quality, TRUE, &depthSurface, nullptr);
        if (FAILED(mLastResult)) continue;
        // The wrapping Surface is made only once the device object exists, so a failed attempt
        // leaves the target without a depth surface. ReleaseZBuffer later looks in the
        // VIDEOSURFACE slot filled here.
        target->CreateDepthSurface();
        target->GetDepthSurface()->SetDeviceSurface(depthSurface, VIDEOSURFACE);
        target->GetDepthSurface()->SetFlags(VIDEOSURFACE);
        ++mObjectsCreated;
        return VX_OK;
    }
    ReportError(VX_FAIL, "Error creating zbuffer");
    return VX_FAIL;
}

// The FSAA flag bits in their own layout: 0x1 two samples, 0x2 four, 0x4
// three, 0x8 to 0x4000 five to sixteen, 0x10000 << q non-maskable with
// quality q.
int32_t DX9Pipe::CreateMultisampleZBuffer(Surface* target, uint32_t fsaaFlag) {
    // These defaults stand when the flag matches none of the cases below, and the target then gets
    // an ordinary depth buffer without multisampling.
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    uint32_t quality = 0;
    if (fsaaFlag == 0x1)
        type = D3DMULTISAMPLE_TYPE(2);
    else if (fsaaFlag == 0x2)
        type = D3DMULTISAMPLE_TYPE(4);
    else if (fsaaFlag == 0x4)
        type = D3DMULTISAMPLE_TYPE(3);
    // From five samples on, the count is the bit number plus two: 0x8 is bit 3 and gives 5, 0x4000
    // is bit 14 and gives 16.
    for (uint32_t bit = 3; bit <= 14; ++bit)
        if (fsaaFlag == (1u << bit)) type = D3DMULTISAMPLE_TYPE(bit + 2);
    // The quality is the distance from bit 16, so 0x40000 gives 2. CreateZBuffer rejects a quality
    // that the device does not offer.
    for (uint32_t q = 0; q < 8; ++q)
        if (fsaaFlag == (0x10000u << q)) {
            type = D3DMULTISAMPLE_NONMASKABLE;
            quality = q;
        }
    return CreateZBuffer(nullptr, target, type, quality);
}

// Unbinds the depth buffer, releases it and removes its wrapper, in that order. A surface without
// a depth buffer is a success, so callers need not test first.
int32_t DX9Pipe::ReleaseZBuffer(Surface* surface) {
    if (!surface) return VX_OK;
    Surface* depth = surface->GetDepthSurface();
    if (!depth || !depth->GetDeviceSurface(VIDEOSURFACE)) return VX_OK;
    IDirect3DSurface9* depthSurface = depth->GetDeviceSurface(VIDEOSURFACE);
    if (mDevice) {
        IDirect3DSurface9* current = nullptr;
        mDevice->GetDepthStencilSurface(&current);
        // The getter added a reference that would spoil the count below, so it is returned at
        // once. Afterwards the pointer is just compared, not used.
        if (current) current->Release();
        // A bound depth buffer is also held by the device. Without unbinding it, ReleaseLast would
        // find that reference and report failure.
        if (current == depthSurface) mDevice->SetDepthStencilSurface(nullptr);
    }
    // The screen depth surface records the screen's depth buffer without a
    // reference of its own; it must not keep pointing at it once it is gone.
    const bool recorded = SecondScreenSurface && SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE) == depthSurface;
    // When something else still holds the buffer, the wrapper and its pointer stay in place for a
    // later attempt, but the buffer is no longer bound to the device.
    if (!ReleaseLast(depthSurface)) {
        ReportError(VX_FAIL, "Reference count not zero while releasing zbuffer");
        return VX_FAIL;
    }
    if (recorded) {
        SecondScreenSurface->SetDeviceSurface(nullptr, VIDEOSURFACE);
        SecondScreenSurface->ClearFlags(VIDEOSURFACE);
    }
    surface->DeleteDepthSurface();
    return VX_OK;
}
