// Conversion between pixels in memory, in any format of the device's format
// table that holds colour (packed RGB, alpha, luminance, palette, DXT1 to
// DXT5), and the A8R8G8B8 working form. Single pixels go through the device's
// own conversion (D3D9Pixels.h), so the image layer and the device agree on
// every value; blocks go through DxtCodec.h.
#pragma once

#include "ArgbImage.h"
#include "D3D9Types.h"
#include "DxtCodec.h"

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

// Whether ReadPixels and WritePixels handle the format.
bool IsImageFormat(D3DFORMAT format);

// A rectangle of pixels in memory. For block formats bits addresses the block
// holding the top-left pixel, pitch is the distance between block rows, and
// the rectangle starts on a block boundary.
struct ConstPixelRect {
    const uint8_t* bits = nullptr;
    size_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const PALETTEENTRY* palette = nullptr;  // 256 entries, palette formats only
};

struct PixelRect {
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    const PALETTEENTRY* palette = nullptr;

    operator ConstPixelRect() const { return {bits, pitch, width, height, format, palette}; }
};

// Reads the rectangle into out (resized to it). InvalidCall for a format this
// layer does not handle or a palette format without a palette.
Status ReadPixels(const ConstPixelRect& src, ArgbImage& out);

// Writes the width x height pixels of src starting at (x0, y0) into dst
// (whose width and height give the count).
Status WritePixels(const ArgbImage& src, uint32_t x0, uint32_t y0, const PixelRect& dst,
                   DxtEncoder encoder = kDefaultDxtEncoder);

inline Status WritePixels(const ArgbImage& src, const PixelRect& dst) {
    return WritePixels(src, 0, 0, dst);
}

// Copies the stored bytes of a rectangle as they are: rows of pixels (or of
// blocks) from one pitch to another.
void CopyStoredRows(const ConstPixelRect& src, uint8_t* dst, size_t dstPitch);

}  // namespace vxd3dx
