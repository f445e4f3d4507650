// Reading and writing the device's pixel formats: texels as floats for
// sampling (DXT blocks decoded on the fly), render-target pixels for blending,
// and the depth and stencil layouts.
#pragma once

#include <cstdint>

#include "RasterMath.h"
#include "RasterState.h"

namespace vxr {

// A texel of level `s` at (x, y, z); the caller keeps x, y, z inside the level.
using TexelFetch = Vec4 (*)(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z);
// Null when the format cannot be sampled.
TexelFetch GetTexelFetch(uint32_t format);

// Render-target pixels: read for blending, written with rounding. X bits are
// written as ones.
using PixelRead = Vec4 (*)(const uint8_t* p);
using PixelWrite = void (*)(uint8_t* p, Vec4 c);
struct TargetFormat {
    PixelRead read = nullptr;
    PixelWrite write = nullptr;
    uint32_t bytesPerPixel = 0;
    bool hasAlpha = false;
};
// False when the format cannot be a render target.
bool GetTargetFormat(uint32_t format, TargetFormat& out);

// Where the channels of a 16-bit target's pixels sit, for code that packs
// and unpacks them many at a time as TargetFormat's read and write do one:
// per channel in memory order (blue, green, red, alpha) its shift and width
// (0: absent, read as one), and the unused bits, written as ones.
struct NarrowChannels {
    uint8_t shift[4] = {}, bits[4] = {};
    uint32_t ones = 0;
};
// False unless the format is a 16-bit colour target without luminance.
bool GetNarrowChannels(uint32_t format, NarrowChannels& out);

// Depth and stencil layout inside one depth-buffer element (little-endian).
struct DepthFormat {
    uint32_t bytesPerPixel = 0;
    uint32_t depthBits = 0;  // 0 for float depth
    uint32_t depthShift = 0;
    uint32_t stencilBits = 0;
    uint32_t stencilShift = 0;
    bool floatDepth = false;
};
bool GetDepthFormat(uint32_t format, DepthFormat& out);

// Decodes one 4x4 DXT block into 16 A8R8G8B8 texels, row by row.
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]);

float HalfToFloat(uint16_t h);

}  // namespace vxr
