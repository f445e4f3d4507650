/*
 * Answers layout and size questions about the supported pixel formats from one constant table.
 * FindLayout is the lookup behind the alpha and row size queries, and SurfaceBytes multiplies
 * bytes per row by the number of rows, where a row means a row of 4x4 blocks for DXT formats.
 */
#include "ImageFormats.h"

namespace vxd3dx {

namespace {

// The four masks run alpha, red, green, blue. Luminance entries keep their grey mask in the red
// column, and A8P8 has its alpha in the high byte above the index.
constexpr PixelLayout kLayouts[] = {
    {fmt::R8G8B8, PixelKind::Rgb, 24, 0, 0, 0xFF0000, 0xFF00, 0xFF},
    {fmt::A8R8G8B8, PixelKind::Rgb, 32, 0, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF},
    {fmt::X8R8G8B8, PixelKind::Rgb, 32, 0, 0, 0xFF0000, 0xFF00, 0xFF},
    {fmt::R5G6B5, PixelKind::Rgb, 16, 0, 0, 0xF800, 0x07E0, 0x001F},
    {fmt::X1R5G5B5, PixelKind::Rgb, 16, 0, 0, 0x7C00, 0x03E0, 0x001F},
    {fmt::A1R5G5B5, PixelKind::Rgb, 16, 0, 0x8000, 0x7C00, 0x03E0, 0x001F},
    {fmt::A4R4G4B4, PixelKind::Rgb, 16, 0, 0xF000, 0x0F00, 0x00F0, 0x000F},
    {fmt::A8, PixelKind::Rgb, 8, 0, 0xFF, 0, 0, 0},
    {fmt::L8, PixelKind::Luminance, 8, 0, 0, 0xFF, 0, 0},
    {fmt::A8L8, PixelKind::Luminance, 16, 0, 0xFF00, 0xFF, 0, 0},
    {fmt::P8, PixelKind::Palette, 8, 0, 0, 0, 0, 0},
    {fmt::A8P8, PixelKind::Palette, 16, 0, 0xFF00, 0, 0, 0},
    {fmt::DXT1, PixelKind::Block, 0, 8, 0, 0, 0, 0},
    {fmt::DXT2, PixelKind::Block, 0, 16, 0, 0, 0, 0},
    {fmt::DXT3, PixelKind::Block, 0, 16, 0, 0, 0, 0},
    {fmt::DXT4, PixelKind::Block, 0, 16, 0, 0, 0, 0},
    {fmt::DXT5, PixelKind::Block, 0, 16, 0, 0, 0, 0},
};

}  // namespace

const PixelLayout* FindLayout(FormatCode format)
{
    for (const PixelLayout& l : kLayouts) {
        if (l.format == format)
            return &l;
    }
    return nullptr;
}

const PixelLayout* AllLayouts(size_t& count)
{
    count = sizeof(kLayouts) / sizeof(kLayouts[0]);
    return kLayouts;
}

// Judges the stored bits only: P8 gives false although its palette entries may carry alpha, and so
// does an unknown format.
bool FormatHasAlpha(FormatCode format)
{
    // DXT1 counts: its three-colour blocks carry transparent black.
    const PixelLayout* l = FindLayout(format);
    return l && (l->aMask != 0 || l->kind == PixelKind::Block);
}

uint64_t RowBytes(FormatCode format, uint32_t width)
{
    const PixelLayout* l = FindLayout(format);
    if (!l)
        return 0;
    // Widened before adding 3 so that a width near the 32-bit limit cannot wrap. A DXT1 row 6
    // pixels wide gives (6 + 3) / 4 = 2 blocks, or 16 bytes.
    if (l->kind == PixelKind::Block)
        return ((uint64_t(width) + 3) / 4) * l->blockBytes;
    return uint64_t(width) * (l->bitsPerPixel / 8);
}

uint32_t RowCount(FormatCode format, uint32_t height)
{
    if (IsBlockFormat(format))
        return uint32_t((uint64_t(height) + 3) / 4);
    return height;
}

// An unknown format gives 0 through RowBytes, even though RowCount returns the plain height for
// it.
uint64_t SurfaceBytes(FormatCode format, uint32_t width, uint32_t height)
{
    return RowBytes(format, width) * RowCount(format, height);
}

uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t m = width > height ? width : height;
    if (depth > m)
        m = depth;
    uint32_t levels = 1;
    // Each halving rounds down, so a largest side of 5 goes 5, 2, 1 and gives 3 levels. A side of
    // 0 still gives 1.
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

}  // namespace vxd3dx
