// Conversion between pixels in memory (any format of ImageFormats.h) and the
// A8R8G8B8 working form.
//
// Channels of n bits widen to 8 by rounding v * 255 / (2^n - 1) and narrow by
// rounding back, so a value survives the trip through 8 bits unchanged. Grey
// is (77 R + 150 G + 29 B) / 256, rounded, exact for grey input. A format
// without alpha reads as opaque; one without colour (A8) reads as black.
// Palette formats look colours up in 256 A8R8G8B8 entries and, when written,
// take the nearest entry.
#pragma once

#include "ArgbImage.h"
#include "DxtCodec.h"
#include "ImageFormats.h"

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

// A rectangle of pixels in memory. For block formats bits addresses the block
// holding the top-left pixel, pitch is the distance between block rows, and
// the rectangle starts on a block boundary.
struct ConstPixelRect {
    const uint8_t* bits = nullptr;
    size_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    FormatCode format = fmt::Unknown;
    const uint32_t* palette = nullptr;  // 256 A8R8G8B8 entries, palette formats only
};

struct PixelRect {
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    FormatCode format = fmt::Unknown;
    const uint32_t* palette = nullptr;

    operator ConstPixelRect() const { return {bits, pitch, width, height, format, palette}; }
};

// Reads the rectangle into out (resized to it). InvalidCall for an unknown
// format or a palette format without a palette.
Status ReadPixels(const ConstPixelRect& src, ArgbImage& out);

// Writes the width x height pixels of src starting at (x0, y0) into dst
// (whose width and height give the count).
Status WritePixels(const ArgbImage& src, uint32_t x0, uint32_t y0, const PixelRect& dst,
                   DxtEncoder encoder = kDefaultDxtEncoder);

inline Status WritePixels(const ArgbImage& src, const PixelRect& dst)
{
    return WritePixels(src, 0, 0, dst);
}

// One pixel each way, for fills and tests.
uint32_t DecodePixel(const PixelLayout& layout, uint32_t raw, const uint32_t* palette);
uint32_t EncodePixel(const PixelLayout& layout, uint32_t argb, const uint32_t* palette);

}  // namespace vxd3dx
