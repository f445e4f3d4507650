// Loading surfaces from files, memory and other surfaces.
#include "D3D9Formats.h"
#include "D3DXImageShared.h"
#include "DdsFile.h"
#include "PixelConversion.h"

using namespace vxd3dx;

// The data is decoded before the choice of path, so a bad file fails here and leaves the surface
// untouched.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, const void* srcData, UINT srcDataSize,
                                        const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    if (!destSurface || !srcData || !srcDataSize) return D3DERR_INVALIDCALL;
    const auto* data = static_cast<const uint8_t*>(srcData);
    ImageInfo info;
    ArgbImage image;
    const Status s = DecodeImage(data, srcDataSize, info, image);
    if (s != Status::Ok) return ToHResult(s);
    HRESULT hr;
    D3DSURFACE_DESC d;
    DdsLayout dds;
    // The stored bytes can go in only when nothing would change them: whole surface, whole image,
    // no colour key, same format and size. For DXT this also avoids a second lossy compression.
    // GetDesc stands before the comparisons because they read d.
    if (info.fileFormat == D3DXIFF_DDS && !destRect && !srcRect && !colorKey && SUCCEEDED(destSurface->GetDesc(&d)) &&
        d.Format == info.format && d.Width == info.width && d.Height == info.height &&
        ParseDds(data, srcDataSize, dds) == Status::Ok) {
        // Nothing to convert: the stored pixels go in as they are.
        hr = CopyStoredPixels(destSurface, DdsLevel(data, dds, 0, 0));
    } else {
        hr = LoadImageIntoSurface(destSurface, destPalette, destRect, image, srcRect, filter, colorKey);
    }
    // The caller's info is written only after the pixels are in, so a failed load leaves it as it
    // was.
    if (SUCCEEDED(hr) && srcInfo) *srcInfo = ToD3DXInfo(info);
    return hr;
}

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                 const char* srcFile, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                 D3DXIMAGE_INFO* srcInfo) {
    if (!destSurface) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    const HRESULT hr = ReadWholeFile(srcFile, bytes);
    if (FAILED(hr)) return hr;
    // The vector owns the file's bytes until the call returns. An empty file arrives as size 0 and
    // comes back as D3DERR_INVALIDCALL.
    return D3DXLoadSurfaceFromFileInMemory(destSurface, destPalette, destRect, bytes.data(), UINT(bytes.size()),
                                           srcRect, filter, colorKey, srcInfo);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                   const RECT* destRect, IDirect3DSurface9* srcSurface, const PALETTEENTRY* srcPalette,
                                   const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    if (!destSurface || !srcSurface) return D3DERR_INVALIDCALL;
    ArgbImage image;
    // ReadSurface already cuts out srcRect, so the load below passes a null source rectangle;
    // passing srcRect again would cut twice.
    const HRESULT hr = ReadSurface(srcSurface, srcPalette, srcRect, image);
    if (FAILED(hr)) return hr;
    return LoadImageIntoSurface(destSurface, destPalette, destRect, image, nullptr, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                  const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter,
                                  D3DCOLOR colorKey) {
    // The source rectangle is the only thing that says how large the memory is.
    if (!destSurface || !srcMemory || !srcRect || !IsImageFormat(srcFormat) || srcRect->left < 0 || srcRect->top < 0 ||
        srcRect->left >= srcRect->right || srcRect->top >= srcRect->bottom || srcRect->right > LONG(kMaxImageSide) ||
        srcRect->bottom > LONG(kMaxImageSide))
        return D3DERR_INVALIDCALL;
    const auto* bits = static_cast<const uint8_t*>(srcMemory);
    const UINT left = UINT(srcRect->left), top = UINT(srcRect->top);
    if (vxd3d9::IsCompressedFormat(srcFormat)) {
        // A compressed source can be addressed only by whole 4x4 blocks, so the corner must lie on
        // a block boundary. The right and bottom edges may end inside a block.
        if (left % 4 || top % 4) return D3DERR_INVALIDCALL;
        // Here srcPitch is the bytes of a row of blocks. For DXT1 with left 8 and top 4, bits
        // moves on by one pitch plus two 8-byte blocks.
        bits += size_t(top / 4) * srcPitch + vxd3d9::RowPitch(srcFormat, left);
    } else {
        bits += size_t(top) * srcPitch + vxd3d9::RowPitch(srcFormat, left);
    }
    const uint32_t w = uint32_t(srcRect->right - srcRect->left), h = uint32_t(srcRect->bottom - srcRect->top);
    // A pitch smaller than one row of the rectangle would make its rows overlap.
    if (srcPitch < vxd3d9::RowPitch(srcFormat, w)) return D3DERR_INVALIDCALL;
    ArgbImage image;
    // bits now points at the rectangle's corner, so the rect starts at 0,0 with size w x h, and
    // the load below takes the whole image.
    const Status s = ReadPixels(ConstPixelRect{bits, srcPitch, w, h, srcFormat, srcPalette}, image);
    if (s != Status::Ok) return ToHResult(s);
    return LoadImageIntoSurface(destSurface, destPalette, destRect, image, nullptr, filter, colorKey);
}
