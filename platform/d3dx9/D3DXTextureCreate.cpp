// Creating textures, empty or from image files.
#include "D3D9Formats.h"
#include "D3DXImageShared.h"
#include "DdsFile.h"
#include "ImageResample.h"
#include "PixelConversion.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

using namespace vxd3dx;

namespace {

constexpr UINT kDefaultSide = 256;

// Both 0 and D3DX_DEFAULT give 256. This serves the empty-texture functions; loading from a file
// resolves its sides through ResolvesToFile instead.
UINT SideOrDefault(UINT side) {
    return side == 0 || side == D3DX_DEFAULT ? kDefaultSide : side;
}

// 0 and D3DX_DEFAULT ask for the whole chain, and a larger request is cut to it: 20 levels for a
// 256x256 texture become 9. The sides must be resolved before this call.
UINT LevelsFor(UINT levels, UINT w, UINT h, UINT d = 1) {
    const UINT full = vxd3d9::FullChainLevels(w, h, d);
    return levels == 0 || levels == D3DX_DEFAULT ? full : std::min(levels, full);
}

// Keeps the presence of alpha, so a texture with alpha does not turn opaque when its format is
// replaced.
D3DFORMAT Substitute(D3DFORMAT f) {
    return vxd3d9::FormatHasAlpha(f) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// Creates with the format asked for; when the device refuses it (not for
// want of memory), with the 32-bit format of the same alpha instead.
HRESULT CreateWithFallback(D3DFORMAT format, const std::function<HRESULT(D3DFORMAT)>& create) {
    // create may run twice, so it must take the format from its parameter and not from a captured
    // variable. Want of memory returns at once, since another format would not cure it.
    const HRESULT hr = create(format);
    if (SUCCEEDED(hr) || hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) return hr;
    const D3DFORMAT other = Substitute(format);
    // The format refused was already the substitute, so a second try would only repeat the call.
    if (other == format) return hr;
    const HRESULT second = create(other);
    // When both tries fail, the first error is returned, because it concerns the format the caller
    // asked for.
    return SUCCEEDED(second) ? second : hr;
}

// These four values all mean the file's own size here. Any other value is taken as a literal side
// and the image is resampled to it.
bool ResolvesToFile(UINT side) {
    return side == 0 || side == D3DX_DEFAULT || side == D3DX_DEFAULT_NONPOW2 || side == D3DX_FROM_FILE;
}

}  // namespace

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    width = SideOrDefault(width);
    height = SideOrDefault(height);
    // Counted from the resolved sides; the raw arguments may still be 0 or D3DX_DEFAULT.
    mipLevels = LevelsFor(mipLevels, width, height);
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    // The lambda captures by reference, which holds because CreateWithFallback calls it before
    // returning.
    return CreateWithFallback(format, [&](D3DFORMAT f) {
        return device->CreateTexture(width, height, mipLevels, usage, f, pool, texture, nullptr);
    });
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture) {
    if (!device || !cubeTexture) return D3DERR_INVALIDCALL;
    size = SideOrDefault(size);
    // The faces are square, so the one size stands for both sides in the level count.
    mipLevels = LevelsFor(mipLevels, size, size);
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return CreateWithFallback(format, [&](D3DFORMAT f) {
        return device->CreateCubeTexture(size, mipLevels, usage, f, pool, cubeTexture, nullptr);
    });
}

HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT depth, UINT mipLevels,
                                DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture) {
    if (!device || !volumeTexture) return D3DERR_INVALIDCALL;
    width = SideOrDefault(width);
    height = SideOrDefault(height);
    depth = SideOrDefault(depth);
    // Depth takes part in the chain: a volume deeper than it is wide or high has as many levels as
    // its depth needs.
    mipLevels = LevelsFor(mipLevels, width, height, depth);
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return CreateWithFallback(format, [&](D3DFORMAT f) {
        return device->CreateVolumeTexture(width, height, depth, mipLevels, usage, f, pool, volumeTexture, nullptr);
    });
}

// Decodes the file, creates the texture, then fills its levels from the top down. A level comes
// from the matching stored DDS level if there is one, else from the decoded image (level 0) or
// from the level before it. The caller's pointer stays null until every level is done.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* /*palette*/, IDirect3DTexture9** texture) {
    if (!device || !srcData || !srcDataSize || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The defaults must be replaced before IsValidFilter, which is meant to see real filter
    // values.
    if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;
    if (!IsValidFilter(filter) || !IsValidFilter(mipFilter)) return D3DERR_INVALIDCALL;
    const auto* data = static_cast<const uint8_t*>(srcData);
    ImageInfo info;
    ArgbImage image;
    Status s = DecodeImage(data, srcDataSize, info, image);
    if (s != Status::Ok) return ToHResult(s);
    DdsLayout dds;
    // DecodeImage yields one image; the layout is needed as well to reach the lower levels stored
    // in the file.
    const bool fromDds = info.fileFormat == D3DXIFF_DDS && ParseDds(data, srcDataSize, dds) == Status::Ok;

    width = ResolvesToFile(width) ? info.width : width;
    height = ResolvesToFile(height) ? info.height : height;
    // The file's count is cut to the chain of the chosen size: a 256x256 file with 9 levels,
    // loaded at 64x64, gets 7.
    mipLevels = mipLevels == D3DX_FROM_FILE ? std::min(info.mipLevels, vxd3d9::FullChainLevels(width, height))
                                            : LevelsFor(mipLevels, width, height);
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = info.format;
    const vxd3d9::FormatInfo* fi = vxd3d9::FindFormat(format);
    if (fi && fi->kind == vxd3d9::FormatKind::Palette) {
        // The file's palette does not survive decoding: keep the colours.
        const bool alpha =
            std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return Alpha(p) != 255; });
        format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }

    ComRef<IDirect3DTexture9> tex;
    // The device may end up with the substitute format, so the loop below compares with each
    // surface's own description and not with format.
    HRESULT hr = CreateWithFallback(format, [&](D3DFORMAT f) {
        return device->CreateTexture(width, height, mipLevels, usage, f, pool, tex.Out(), nullptr);
    });
    if (FAILED(hr)) return hr;

    // It carries full 32-bit pixels from level to level, so a generated level does not inherit the
    // loss of the texture's format.
    ArgbImage previous;  // the last level written, before any compression
    for (UINT level = 0; level < tex->GetLevelCount(); ++level) {
        ComRef<IDirect3DSurface9> surface;
        hr = tex->GetSurfaceLevel(level, surface.Out());
        if (FAILED(hr)) return hr;
        D3DSURFACE_DESC d;
        surface->GetDesc(&d);
        // A stored DDS level of this size fills the level as it is.
        if (fromDds && level < dds.levels && vxd3d9::LevelSize(dds.width, level) == d.Width &&
            vxd3d9::LevelSize(dds.height, level) == d.Height) {
            // Index and size must both match. A 256x256 file loaded at 128x128 matches nowhere,
            // since its level 1 has the size of the texture's level 0, so the chain is generated.
            const ConstPixelRect stored = DdsLevel(data, dds, 0, level);
            // A colour key has to change pixels, so it rules out the raw copy, as does a texture
            // created in another format.
            if (stored.format == d.Format && colorKey == 0) {
                hr = CopyStoredPixels(surface.Get(), stored);
                if (FAILED(hr)) return hr;
                // The level is decoded although it is already stored: if the file has fewer levels
                // than the texture, the next one is made from this image.
                if (ReadPixels(stored, previous) != Status::Ok) return D3DXERR_INVALIDDATA;
                continue;
            }
            if (ReadPixels(stored, previous) != Status::Ok) return D3DXERR_INVALIDDATA;
            ApplyColorKey(previous, colorKey);
        } else if (level == 0) {
            // The key is applied before any scaling, while the pixels still have the file's exact
            // colours; blended edges would no longer match it.
            ApplyColorKey(image, colorKey);
            // Mostly the top level is the source as it is; it is not needed after.
            if (image.width == d.Width && image.height == d.Height)
                previous = std::move(image);
            else
                previous = Resample(image, d.Width, d.Height, filter);
        } else if ((mipFilter & 0xFF) != D3DX_FILTER_NONE) {
            // Each level is made from the one above: in a 64x64 texture, the 16x16 level comes
            // from the 32x32 one.
            previous = Resample(previous, d.Width, d.Height, mipFilter);
        } else {
            // With D3DX_FILTER_NONE nothing is generated and the level keeps what the device
            // created it with. The mask above drops the flag bits, such as dithering, before the
            // comparison.
            continue;
        }
        hr = WriteSurface(surface.Get(), nullptr, nullptr, previous);
        if (FAILED(hr)) return hr;
    }
    // The outputs are set only now that nothing can fail. The AddRef below gives the caller a
    // reference of its own, apart from the one tex holds.
    if (srcInfo) *srcInfo = ToD3DXInfo(info);
    *texture = tex.Get();
    (*texture)->AddRef();
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    // device and texture are checked first, so a bad call does not read the file.
    const HRESULT hr = ReadWholeFile(srcFile, bytes);
    if (FAILED(hr)) return hr;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, srcInfo, palette,
                                               texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture) {
    // With these defaults the texture takes size and format from the file, has a whole MIP chain,
    // is resampled with the triangle filter and dithering, and gets its lower levels from the box
    // filter.
    return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}
