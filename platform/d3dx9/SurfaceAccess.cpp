/*
 * Moves pixels between Direct3D 9 surfaces and ArgbImage buffers, and whole files to and from
 * memory. Surface reads and writes share one path: resolve the rectangle, widen it to whole blocks
 * for compressed formats, lock, convert, unlock. When a lock fails, a system-memory staging
 * surface can stand in, and the same read or write function is run on that. Loading an image
 * crops, applies the colour key and resamples before it joins the write path.
 */
#include "SurfaceAccess.h"

#include "D3D9Formats.h"
#include "D3DXImageValues.h"
#include "ImageResample.h"
#include "PixelConversion.h"
#include "WinPath.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vxd3dx {

namespace {

// Block formats lock whole blocks: widen the rectangle to block edges (or the
// surface's edge).
RECT LockRectFor(const RECT& r, const D3DSURFACE_DESC& d) {
    if (!vxd3d9::IsCompressedFormat(d.Format)) return r;
    RECT a;
    // Rounds down and up to multiples of 4: columns 5 to 10 of a 64-wide surface become 4 to 12,
    // but on a surface 10 wide the right edge stays 10.
    a.left = r.left & ~3;
    a.top = r.top & ~3;
    a.right = std::min<LONG>(LONG(d.Width), (r.right + 3) & ~3);
    a.bottom = std::min<LONG>(LONG(d.Height), (r.bottom + 3) & ~3);
    return a;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Needs a rectangle with right >= left, as ResolveRect guarantees; otherwise the cast gives a huge
// width.
uint32_t Width(const RECT& r) {
    return uint32_t(r.right - r.left);
}
uint32_t Height(const RECT& r) {
    return uint32_t(r.bottom - r.top);
}

// A system-memory surface of the same size and format, for surfaces the
// device will not lock.
HRESULT MakeStagingSurface(IDirect3DSurface9* surface, const D3DSURFACE_DESC& d, UINT w, UINT h,
                           ComRef<IDirect3DDevice9>& device, ComRef<IDirect3DSurface9>& staging) {
    // The device is handed back as well, because the caller needs it to copy between the two
    // surfaces.
    HRESULT hr = surface->GetDevice(device.Out());
    if (FAILED(hr)) return hr;
    return device->CreateOffscreenPlainSurface(w, h, d.Format, D3DPOOL_SYSTEMMEM, staging.Out(), nullptr);
}

// pBits is the address of the locked rectangle's top left pixel, so r must be the rectangle that
// was locked; the view has its size, not the surface's.
ConstPixelRect Locked(const D3DLOCKED_RECT& lr, const RECT& r, D3DFORMAT format, const PALETTEENTRY* palette) {
    return {static_cast<const uint8_t*>(lr.pBits), size_t(lr.Pitch), Width(r), Height(r), format, palette};
}

}  // namespace

// desc and out can be relied on only when this returns D3D_OK.
HRESULT DescribeRect(IDirect3DSurface9* surface, const RECT* rect, D3DSURFACE_DESC& desc, RECT& out) {
    if (!surface) return D3DERR_INVALIDCALL;
    const HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    return ResolveRect(rect, desc.Width, desc.Height, out) && IsImageFormat(desc.Format) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT ToHResult(Status status) {
    switch (status) {
        case Status::Ok: return D3D_OK;
        case Status::InvalidData: return D3DXERR_INVALIDDATA;
        case Status::OutOfMemory: return E_OUTOFMEMORY;
        default: return D3DERR_INVALIDCALL;
    }
}

// No rectangle means the whole area. Empty, reversed or overhanging rectangles are refused, not
// clipped.
bool ResolveRect(const RECT* rect, UINT width, UINT height, RECT& out) {
    if (!rect) {
        out = {0, 0, LONG(width), LONG(height)};
        return width > 0 && height > 0;
    }
    out = *rect;
    // The sign and order tests come first, so right and bottom are positive by the time they are
    // cast to unsigned.
    return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
           uint32_t(out.right) <= width && uint32_t(out.bottom) <= height;
}

HRESULT ReadSurface(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect, ArgbImage& out) {
    D3DSURFACE_DESC d;
    RECT r;
    HRESULT hr = DescribeRect(surface, rect, d, r);
    if (FAILED(hr)) return hr;
    const RECT lockRect = LockRectFor(r, d);
    D3DLOCKED_RECT lr;
    hr = surface->LockRect(&lr, &lockRect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        // GetRenderTargetData copies a whole render target into a surface of equal size, so
        // staging is full size and r still applies to it. The staging surface is no render target,
        // so the nested call cannot come this way again. If the copy fails, the first lock error
        // is returned.
        if (!(d.Usage & D3DUSAGE_RENDERTARGET)) return hr;
        ComRef<IDirect3DDevice9> device;
        ComRef<IDirect3DSurface9> staging;
        HRESULT shr = MakeStagingSurface(surface, d, d.Width, d.Height, device, staging);
        if (SUCCEEDED(shr)) shr = device->GetRenderTargetData(surface, staging.Get());
        return FAILED(shr) ? hr : ReadSurface(staging.Get(), palette, &r, out);
    }
    ArgbImage locked;
    const Status s = ReadPixels(Locked(lr, lockRect, d.Format, palette), locked);
    // Unlocked before the status is looked at, so a failed conversion does not leave the surface
    // locked.
    surface->UnlockRect();
    if (s != Status::Ok) return ToHResult(s);
    // Drops the pixels added by widening: with r.left 5 and a lock from 4, the crop starts at
    // column 1.
    out = Crop(locked, uint32_t(r.left - lockRect.left), uint32_t(r.top - lockRect.top), Width(r), Height(r));
    return D3D_OK;
}

HRESULT WriteSurface(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect,
                     const ArgbImage& image) {
    D3DSURFACE_DESC d;
    RECT r;
    HRESULT hr = DescribeRect(surface, rect, d, r);
    if (FAILED(hr)) return hr;
    // Nothing is scaled here. Since the rectangle is not empty, this also ensures the image has a
    // pixel to repeat below.
    if (Width(r) != image.width || Height(r) != image.height) return D3DERR_INVALIDCALL;
    const RECT lockRect = LockRectFor(r, d);
    D3DLOCKED_RECT lr;
    hr = surface->LockRect(&lr, &lockRect, 0);
    if (FAILED(hr)) {
        // Through a system-memory copy of the locked area. Pixels of partly
        // covered blocks outside the rectangle cannot be read back here; they
        // repeat the image's edge.
        ComRef<IDirect3DDevice9> device;
        ComRef<IDirect3DSurface9> staging;
        HRESULT shr = MakeStagingSurface(surface, d, Width(lockRect), Height(lockRect), device, staging);
        if (FAILED(shr)) return hr;
        ArgbImage padded(Width(lockRect), Height(lockRect));
        for (uint32_t y = 0; y < padded.height; ++y) {
            for (uint32_t x = 0; x < padded.width; ++x) {
                // With the lock from 4 and r.left 5, x = 0 gives -1 and is raised to 0, and x = 1
                // gives 0; columns past the image use its last one.
                const uint32_t sx =
                    std::min<uint32_t>(image.width - 1, uint32_t(std::max<LONG>(0, lockRect.left + LONG(x) - r.left)));
                const uint32_t sy =
                    std::min<uint32_t>(image.height - 1, uint32_t(std::max<LONG>(0, lockRect.top + LONG(y) - r.top)));
                padded.At(x, y) = image.At(sx, sy);
            }
        }
        shr = WriteSurface(staging.Get(), palette, nullptr, padded);
        if (SUCCEEDED(shr)) {
            // The corner comes from lockRect, so for block formats it lies on a block edge.
            const POINT at = {lockRect.left, lockRect.top};
            shr = device->UpdateSurface(staging.Get(), nullptr, surface, &at);
        }
        return FAILED(shr) ? hr : D3D_OK;
    }
    PixelRect dst{
        static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch), Width(lockRect), Height(lockRect), d.Format, palette};
    Status s;
    if (SameRect(lockRect, r)) {
        s = WritePixels(image, dst);
    } else {
        // A DXT rectangle that ends inside blocks: keep the rest of them.
        ArgbImage whole;
        s = ReadPixels(dst, whole);
        if (s == Status::Ok) {
            for (uint32_t y = 0; y < image.height; ++y) {
                // Lays the image's rows over the decoded blocks at the rectangle's offset; the
                // pixels around them go back with the values just read.
                std::copy_n(&image.pixels[size_t(y) * image.width], image.width,
                            &whole.At(uint32_t(r.left - lockRect.left), uint32_t(r.top - lockRect.top) + y));
            }
            s = WritePixels(whole, dst);
        }
    }
    surface->UnlockRect();
    return ToHResult(s);
}

// Copies the stored bytes without conversion, so format and size must match exactly. If the lock
// fails, the pixels are decoded and go through WriteSurface instead.
HRESULT CopyStoredPixels(IDirect3DSurface9* surface, const ConstPixelRect& src) {
    D3DSURFACE_DESC d;
    HRESULT hr = surface->GetDesc(&d);
    if (FAILED(hr)) return hr;
    if (d.Format != src.format || d.Width != src.width || d.Height != src.height) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT lr;
    hr = surface->LockRect(&lr, nullptr, 0);
    if (FAILED(hr)) {
        ArgbImage image;
        const Status s = ReadPixels(src, image);
        return s == Status::Ok ? WriteSurface(surface, src.palette, nullptr, image) : ToHResult(s);
    }
    CopyStoredRows(src, static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch));
    return surface->UnlockRect();
}

HRESULT LoadImageIntoSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                             const ArgbImage& src, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    if (!dest) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    HRESULT hr = dest->GetDesc(&d);
    if (FAILED(hr)) return hr;
    if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    RECT dr, sr;
    if (!IsValidFilter(filter) || !ResolveRect(destRect, d.Width, d.Height, dr) ||
        !ResolveRect(srcRect, src.width, src.height, sr))
        return D3DERR_INVALIDCALL;
    ArgbImage cut = Crop(src, uint32_t(sr.left), uint32_t(sr.top), Width(sr), Height(sr));
    // Done on the cropped copy, so src is unchanged, and before resampling, because a filter mixes
    // neighbouring pixels and the key colour would no longer match.
    ApplyColorKey(cut, colorKey);
    return WriteSurface(dest, destPalette, &dr, Resample(cut, Width(dr), Height(dr), filter));
}

bool TextureShape(IDirect3DBaseTexture9* texture, UINT& faces, UINT& levels) {
    if (!texture) return false;
    const D3DRESOURCETYPE type = texture->GetType();
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE) return false;
    faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    levels = texture->GetLevelCount();
    return levels > 0;
}

// face is ignored for a plain texture. Other types must be ruled out first, as TextureShape does,
// since whatever is not a cube is cast to IDirect3DTexture9.
HRESULT GetLevelSurface(IDirect3DBaseTexture9* texture, UINT face, UINT level, ComRef<IDirect3DSurface9>& out) {
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level,
                                                                               out.Out());
    return static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, out.Out());
}

HRESULT ReadWholeFile(const char* name, std::vector<uint8_t>& out) {
    if (!name) return D3DERR_INVALIDCALL;
    std::unique_ptr<FILE, int (*)(FILE*)> f(vxfs::Open(name, "rb"), fclose);
    if (!f) return D3DERR_NOTFOUND;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return D3DXERR_INVALIDDATA;
    // ftell returns -1 on failure, which the size test below catches together with empty files.
    const long size = std::ftell(f.get());
    // stb reads sizes as int; no image of ours comes near that.
    if (size <= 0 || size > 0x7FFFFFFF || std::fseek(f.get(), 0, SEEK_SET) != 0) return D3DXERR_INVALIDDATA;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return D3DXERR_INVALIDDATA;
    // out changes only here, after a complete read; on an error it keeps its old content.
    out.swap(bytes);
    return D3D_OK;
}

HRESULT WriteWholeFile(const char* name, const std::vector<uint8_t>& bytes) {
    if (!name || !*name) return D3DERR_INVALIDCALL;
    FILE* f = vxfs::Open(name, "wb");
    if (!f) return D3DERR_INVALIDCALL;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write. It also flushes buffered data,
    // so its failure counts as a failed write.
    return std::fclose(f) == 0 && ok ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace vxd3dx
