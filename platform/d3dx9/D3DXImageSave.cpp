// Saving surfaces and textures: BMP, TGA, PNG and JPG of one image, DDS of
// every level and face.
#include "D3D9Formats.h"
#include "D3DXImageShared.h"
#include "DdsFile.h"
#include "PixelConversion.h"

using namespace vxd3dx;

namespace {

// One level's pixels packed as a DDS file holds them.
struct PackedLevel {
    // The format of the packed bytes, which differs from the surface's when PackLevel had to
    // convert.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;

    // A view into bytes without a copy: it holds only while this level exists and its bytes are
    // not resized.
    ConstPixelRect Rect() const {
        return {bytes.data(), vxd3d9::RowPitch(format, width), width, height, format, nullptr};
    }
};

// True for formats whose stored bytes can go into the file unchanged; PackLevel converts the
// others.
bool DdsStores(D3DFORMAT f) {
    return vxd3d9::IsCompressedFormat(f) || IsDdsMaskFormat(f);
}

// Copies the stored bytes of a rectangle; formats a DDS file cannot hold
// (palettes) and surfaces that will not lock go through A8R8G8B8 (the latter
// keeping their format).
HRESULT PackLevel(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect, PackedLevel& out) {
    D3DSURFACE_DESC d;
    RECT r;
    HRESULT hr = DescribeRect(surface, rect, d, r);
    if (FAILED(hr)) return hr;
    out.width = uint32_t(r.right - r.left);
    out.height = uint32_t(r.bottom - r.top);
    // Settled before the buffer is sized, since pitch and row count depend on the packed format,
    // not the surface's.
    out.format = DdsStores(d.Format) ? d.Format : D3DFMT_A8R8G8B8;
    const size_t row = vxd3d9::RowPitch(out.format, out.width);
    // For 10 x 4 pixels of A8R8G8B8 this is 40 bytes a row and 160 in all.
    out.bytes.assign(row * vxd3d9::RowCount(out.format, out.height), 0);
    // On a DXT surface 64 wide, columns 4 to 12 pass, while 4 to 10 fail, because 10 is neither a
    // multiple of 4 nor the edge. On a surface 10 wide the same right side of 10 passes.
    const bool block = vxd3d9::IsCompressedFormat(d.Format);
    // A block rectangle must hold whole blocks (or end at the surface's edge).
    if (block && ((r.left | r.top) & 3 || ((r.right & 3) && UINT(r.right) != d.Width) ||
                  ((r.bottom & 3) && UINT(r.bottom) != d.Height)))
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT lr;
    // The format test comes first, so a surface that needs conversion is never locked here.
    // Copying the stored bytes also spares DXT data a lossy decode and encode.
    if (out.format == d.Format && SUCCEEDED(surface->LockRect(&lr, &r, D3DLOCK_READONLY))) {
        CopyStoredRows({static_cast<const uint8_t*>(lr.pBits), size_t(lr.Pitch), out.width, out.height, out.format,
                        nullptr},
                       out.bytes.data(), row);
        surface->UnlockRect();
        return D3D_OK;
    }
    // Reached for converted formats and after a failed lock. The palette matters only on this
    // path.
    ArgbImage image;
    hr = ReadSurface(surface, palette, &r, image);
    if (FAILED(hr)) return hr;
    const PixelRect dst{out.bytes.data(), row, out.width, out.height, out.format, nullptr};
    return ToHResult(WritePixels(image, dst));
}

// Levels must not be empty: the first one gives the file its format and top size. They are
// expected face by face, each from the largest level down, as PackTextureLevels lays them out. The
// rectangles point into levels, which must stay alive during the write.
HRESULT PackDds(const std::vector<PackedLevel>& levels, uint32_t levelCount, uint32_t faces, std::vector<uint8_t>& out) {
    std::vector<ConstPixelRect> rects;
    for (const PackedLevel& l : levels) rects.push_back(l.Rect());
    return ToHResult(WriteDds(levels[0].format, levels[0].width, levels[0].height, levelCount, faces, rects, out));
}

// Builds the whole file in memory first, so a failure in packing leaves the destination untouched.
HRESULT SaveDds(const char* file, const std::vector<PackedLevel>& levels, uint32_t levelCount, uint32_t faces) {
    std::vector<uint8_t> bytes;
    const HRESULT hr = PackDds(levels, levelCount, faces, bytes);
    return SUCCEEDED(hr) ? WriteWholeFile(file, bytes) : hr;
}

// Every level of every face, packed as a DDS file holds them.
HRESULT PackTextureLevels(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, UINT faces, UINT levelCount,
                          std::vector<PackedLevel>& levels) {
    // One slot for each face and level, with the levels of a face side by side: with 5 levels,
    // face 1 level 2 goes to slot 1 * 5 + 2 = 7.
    levels.assign(size_t(faces) * levelCount, PackedLevel());
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levelCount; ++i) {
            ComRef<IDirect3DSurface9> level;
            HRESULT hr = GetLevelSurface(texture, f, i, level);
            if (SUCCEEDED(hr)) hr = PackLevel(level.Get(), palette, nullptr, levels[size_t(f) * levelCount + i]);
            // The first failure ends the work with some slots still empty; callers must then drop
            // the list, as those below do.
            if (FAILED(hr)) return hr;
        }
    }
    return D3D_OK;
}

HRESULT SaveImage(const char* file, D3DXIMAGE_FILEFORMAT kind, IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                  const RECT* rect) {
    // Refuses other kinds before the surface is read. DDS takes a separate path through PackLevel
    // and does not come here.
    if (kind != D3DXIFF_BMP && kind != D3DXIFF_TGA && kind != D3DXIFF_PNG && kind != D3DXIFF_JPG)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    HRESULT hr = surface->GetDesc(&d);
    if (FAILED(hr)) return hr;
    ArgbImage image;
    hr = ReadSurface(surface, palette, rect, image);
    if (FAILED(hr)) return hr;
    // Palettes carry alpha in their entries; other formats by their masks.
    bool alpha = vxd3d9::FormatHasAlpha(d.Format);
    // For P8 the pixels have already been looked up in the palette, so they show the alpha really
    // in use: a single pixel at 254 is enough to store alpha, while unused palette entries have no
    // effect.
    if (d.Format == D3DFMT_P8) {
        for (uint32_t p : image.pixels) alpha |= Alpha(p) != 255;
    }
    std::vector<uint8_t> bytes;
    const Status s = EncodeImage(image, alpha, kind, bytes);
    // The file is written only once encoding has succeeded.
    return s == Status::Ok ? WriteWholeFile(file, bytes) : ToHResult(s);
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY* srcPalette, const RECT* srcRect) {
    if (!destFile || !srcSurface) return D3DERR_INVALIDCALL;
    // DDS alone keeps the stored format; the other kinds go through A8R8G8B8 pixels.
    if (destFormat != D3DXIFF_DDS) return SaveImage(destFile, destFormat, srcSurface, srcPalette, srcRect);
    std::vector<PackedLevel> levels(1);
    const HRESULT hr = PackLevel(srcSurface, srcPalette, srcRect, levels[0]);
    // A lone surface is a file of one level and one face.
    return FAILED(hr) ? hr : SaveDds(destFile, levels, 1, 1);
}

HRESULT D3DXSaveTextureToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DBaseTexture9* srcTexture,
                               const PALETTEENTRY* srcPalette) {
    UINT faces, levelCount;
    // TextureShape fills both counts, so they may be read only after it has succeeded.
    if (!destFile || !TextureShape(srcTexture, faces, levelCount)) return D3DERR_INVALIDCALL;
    if (destFormat != D3DXIFF_DDS) {
        // The other kinds hold one picture: the top level of the first face.
        ComRef<IDirect3DSurface9> top;
        const HRESULT hr = GetLevelSurface(srcTexture, 0, 0, top);
        return FAILED(hr) ? hr : SaveImage(destFile, destFormat, top.Get(), srcPalette, nullptr);
    }
    std::vector<PackedLevel> levels;
    const HRESULT hr = PackTextureLevels(srcTexture, srcPalette, faces, levelCount, levels);
    // The order of the last two arguments matters: both are plain integers, and swapping them
    // would compile.
    return FAILED(hr) ? hr : SaveDds(destFile, levels, levelCount, faces);
}

namespace vxd3dx {

// Shares PackLevel and PackDds with the save to a file and stops before writing, which keeps the
// two results the same.
HRESULT SaveSurfaceAsDds(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect,
                         std::vector<uint8_t>& out) {
    if (!surface) return D3DERR_INVALIDCALL;
    std::vector<PackedLevel> levels(1);
    const HRESULT hr = PackLevel(surface, palette, rect, levels[0]);
    return FAILED(hr) ? hr : PackDds(levels, 1, 1, out);
}

HRESULT SaveTextureAsDds(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, std::vector<uint8_t>& out) {
    UINT faces, levelCount;
    if (!TextureShape(texture, faces, levelCount)) return D3DERR_INVALIDCALL;
    std::vector<PackedLevel> levels;
    const HRESULT hr = PackTextureLevels(texture, palette, faces, levelCount, levels);
    // On failure in packing the levels, out is left as it was.
    return FAILED(hr) ? hr : PackDds(levels, levelCount, faces, out);
}

}  // namespace vxd3dx
