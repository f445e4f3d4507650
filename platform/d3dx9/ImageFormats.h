// The pixel formats the image layer reads and writes, identified by their
// Direct3D 9 format numbers, and the bit layout of each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

using FormatCode = uint32_t;

// Largest width, height or depth accepted from any image file.
inline constexpr uint32_t kMaxImageSide = 16384;

constexpr FormatCode FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

namespace fmt {
inline constexpr FormatCode Unknown = 0;
inline constexpr FormatCode R8G8B8 = 20;
inline constexpr FormatCode A8R8G8B8 = 21;
inline constexpr FormatCode X8R8G8B8 = 22;
inline constexpr FormatCode R5G6B5 = 23;
inline constexpr FormatCode X1R5G5B5 = 24;
inline constexpr FormatCode A1R5G5B5 = 25;
inline constexpr FormatCode A4R4G4B4 = 26;
inline constexpr FormatCode A8 = 28;
inline constexpr FormatCode A8P8 = 40;
inline constexpr FormatCode P8 = 41;
inline constexpr FormatCode L8 = 50;
inline constexpr FormatCode A8L8 = 51;
inline constexpr FormatCode DXT1 = FourCC('D', 'X', 'T', '1');
inline constexpr FormatCode DXT2 = FourCC('D', 'X', 'T', '2');
inline constexpr FormatCode DXT3 = FourCC('D', 'X', 'T', '3');
inline constexpr FormatCode DXT4 = FourCC('D', 'X', 'T', '4');
inline constexpr FormatCode DXT5 = FourCC('D', 'X', 'T', '5');
}  // namespace fmt

enum class PixelKind : uint8_t {
    Rgb,        // channels by mask
    Luminance,  // one grey value by the red mask, optional alpha
    Palette,    // an 8-bit index into 256 ARGB entries, optional alpha
    Block,      // 4x4 DXT blocks
};

struct PixelLayout {
    FormatCode format;
    PixelKind kind;
    uint32_t bitsPerPixel;  // 0 for block formats
    uint32_t blockBytes;    // 8 or 16 for block formats, else 0
    uint32_t aMask, rMask, gMask, bMask;
};

// The layout of a format this layer converts, or null.
const PixelLayout* FindLayout(FormatCode format);

// Every format FindLayout knows, for tests and tables.
const PixelLayout* AllLayouts(size_t& count);

inline bool IsBlockFormat(FormatCode f)
{
    return f == fmt::DXT1 || f == fmt::DXT2 || f == fmt::DXT3 || f == fmt::DXT4 || f == fmt::DXT5;
}

bool FormatHasAlpha(FormatCode format);

// Bytes of one row of pixels (uncompressed) or of one row of 4x4 blocks.
// Block counts round up, so a 6-pixel-wide DXT level has two block columns;
// for every size that is a power of two or a multiple of four this equals
// max(1, w >> 2), the engine's own rule.
uint64_t RowBytes(FormatCode format, uint32_t width);
// Rows of pixels, or rows of blocks.
uint32_t RowCount(FormatCode format, uint32_t height);
uint64_t SurfaceBytes(FormatCode format, uint32_t width, uint32_t height);

inline uint32_t LevelSize(uint32_t size, uint32_t level)
{
    uint32_t s = level < 32 ? size >> level : 0;
    return s ? s : 1;
}

// 1 + floor(log2(max(w, h, d))): the levels of a whole chain.
uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth = 1);

}  // namespace vxd3dx
