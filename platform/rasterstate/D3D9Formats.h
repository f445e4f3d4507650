// Per-format facts of the surface formats: sizes, block layout, channel masks,
// and the pitch and size rules every lock and copy uses. The device and the
// image layer share this one table.
#pragma once

#include <cstddef>

#include "D3D9Types.h"

namespace vxd3d9 {

enum class FormatKind {
    Colour,      // packed RGB(A), optionally with alpha
    Alpha,       // alpha only
    Luminance,   // L and AL formats
    Palette,     // indices into a palette
    Compressed,  // 4x4 blocks (DXT1-5)
    Bump,        // signed U/V(/W/Q) data
    Float,       // floating-point or 16-bit-per-channel colour
    Depth,       // depth and depth-stencil
    Index,       // index buffer data
    Other        // vertex data and the like
};

struct FormatInfo {
    D3DFORMAT format;
    const char* name;
    FormatKind kind;
    UINT bitsPerPixel;  // for block formats: per pixel on average (4 or 8)
    UINT blockBytes;    // bytes per 4x4 block; 0 when not block-compressed
    // Channel masks of packed formats of at most 32 bits (0 for channels the
    // format lacks). Luminance formats hold luminance in redMask; palette
    // formats hold the index in redMask.
    DWORD alphaMask;
    DWORD redMask;
    DWORD greenMask;
    DWORD blueMask;
    UINT depthBits;
    UINT stencilBits;
    bool lockableDepth;  // depth formats that may be locked
};

// The entry of a format, or null when the format is not known to the table.
const FormatInfo* FindFormat(D3DFORMAT format);
// "D3DFMT_A8R8G8B8" and so on; "D3DFMT_UNKNOWN" for unknown formats.
const char* FormatName(D3DFORMAT format);

bool IsCompressedFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
// Bytes per pixel of an uncompressed format (0 for block formats).
UINT BytesPerPixel(D3DFORMAT format);

// Size of a level of a mipmap chain: max(1, size >> level).
UINT LevelSize(UINT size, UINT level);
// Levels of a full chain down to 1x1(x1).
UINT FullChainLevels(UINT width, UINT height, UINT depth = 1);

// Bytes from one row of pixels (or of 4x4 blocks) to the next, packed:
// width x bytes per pixel, or ceil(width / 4) x block bytes.
UINT RowPitch(D3DFORMAT format, UINT width);
// Rows of the memory image: the height, or ceil(height / 4) block rows.
UINT RowCount(D3DFORMAT format, UINT height);
// Bytes of a width x height image (0 for an unknown format).
size_t SurfaceBytes(D3DFORMAT format, UINT width, UINT height);

// Byte offset of pixel (x, y) in a packed image; for block formats x and y
// must be multiples of 4 and address the block holding that pixel.
size_t PixelOffset(D3DFORMAT format, UINT pitch, UINT x, UINT y);

}  // namespace vxd3d9
