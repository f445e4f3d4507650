/*
 * Answers questions about a surface format, such as its name, alpha, pitch and image size, from
 * one constant table. FindFormat searches that table, and the format functions below it build on
 * the row it returns: RowPitch and RowCount give the packed layout, SurfaceBytes multiplies the
 * two, and PixelOffset addresses a pixel with a pitch the caller supplies. Block-compressed
 * formats take a separate path throughout, chosen by a non-zero block size. A format without a row
 * yields false, zero or a fallback name instead of an error. No state is kept, so calls may come
 * in any order.
 */
#include "D3D9Formats.h"

namespace vxd3d9 {

namespace {

using K = FormatKind;

// format, name, kind, bpp, block bytes, A, R, G, B masks, depth, stencil, lockable depth
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", K::Colour, 24, 0, 0, 0xFF0000, 0xFF00, 0xFF, 0, 0, false},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", K::Colour, 32, 0, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 0, 0, false},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", K::Colour, 32, 0, 0, 0xFF0000, 0xFF00, 0xFF, 0, 0, false},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", K::Colour, 16, 0, 0, 0xF800, 0x07E0, 0x001F, 0, 0, false},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", K::Colour, 16, 0, 0, 0x7C00, 0x03E0, 0x001F, 0, 0, false},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", K::Colour, 16, 0, 0x8000, 0x7C00, 0x03E0, 0x001F, 0, 0, false},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", K::Colour, 16, 0, 0xF000, 0x0F00, 0x00F0, 0x000F, 0, 0, false},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2", K::Colour, 8, 0, 0, 0xE0, 0x1C, 0x03, 0, 0, false},
    {D3DFMT_A8, "D3DFMT_A8", K::Alpha, 8, 0, 0xFF, 0, 0, 0, 0, 0, false},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2", K::Colour, 16, 0, 0xFF00, 0xE0, 0x1C, 0x03, 0, 0, false},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", K::Colour, 16, 0, 0, 0x0F00, 0x00F0, 0x000F, 0, 0, false},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", K::Colour, 32, 0, 0xC0000000, 0x3FF, 0xFFC00, 0x3FF00000, 0, 0, false},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", K::Colour, 32, 0, 0xFF000000, 0xFF, 0xFF00, 0xFF0000, 0, 0, false},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", K::Colour, 32, 0, 0, 0xFF, 0xFF00, 0xFF0000, 0, 0, false},
    {D3DFMT_G16R16, "D3DFMT_G16R16", K::Float, 32, 0, 0, 0xFFFF, 0xFFFF0000, 0, 0, 0, false},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", K::Colour, 32, 0, 0xC0000000, 0x3FF00000, 0xFFC00, 0x3FF, 0, 0, false},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", K::Float, 64, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_A8P8, "D3DFMT_A8P8", K::Palette, 16, 0, 0xFF00, 0xFF, 0, 0, 0, 0, false},
    {D3DFMT_P8, "D3DFMT_P8", K::Palette, 8, 0, 0, 0xFF, 0, 0, 0, 0, false},
    {D3DFMT_L8, "D3DFMT_L8", K::Luminance, 8, 0, 0, 0xFF, 0, 0, 0, 0, false},
    {D3DFMT_A8L8, "D3DFMT_A8L8", K::Luminance, 16, 0, 0xFF00, 0xFF, 0, 0, 0, 0, false},
    {D3DFMT_A4L4, "D3DFMT_A4L4", K::Luminance, 8, 0, 0xF0, 0x0F, 0, 0, 0, 0, false},
    {D3DFMT_L16, "D3DFMT_L16", K::Luminance, 16, 0, 0, 0xFFFF, 0, 0, 0, 0, false},
    {D3DFMT_V8U8, "D3DFMT_V8U8", K::Bump, 16, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5", K::Bump, 16, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8", K::Bump, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8", K::Bump, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_V16U16, "D3DFMT_V16U16", K::Bump, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10", K::Bump, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16", K::Bump, 64, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8", K::Bump, 16, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_DXT1, "D3DFMT_DXT1", K::Compressed, 4, 8, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_DXT2, "D3DFMT_DXT2", K::Compressed, 8, 16, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_DXT3, "D3DFMT_DXT3", K::Compressed, 8, 16, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_DXT4, "D3DFMT_DXT4", K::Compressed, 8, 16, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_DXT5, "D3DFMT_DXT5", K::Compressed, 8, 16, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", K::Depth, 16, 0, 0, 0, 0, 0, 16, 0, true},
    {D3DFMT_D32, "D3DFMT_D32", K::Depth, 32, 0, 0, 0, 0, 0, 32, 0, false},
    {D3DFMT_D15S1, "D3DFMT_D15S1", K::Depth, 16, 0, 0, 0, 0, 0, 15, 1, false},
    {D3DFMT_D24S8, "D3DFMT_D24S8", K::Depth, 32, 0, 0, 0, 0, 0, 24, 8, false},
    {D3DFMT_D24X8, "D3DFMT_D24X8", K::Depth, 32, 0, 0, 0, 0, 0, 24, 0, false},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", K::Depth, 32, 0, 0, 0, 0, 0, 24, 4, false},
    {D3DFMT_D16, "D3DFMT_D16", K::Depth, 16, 0, 0, 0, 0, 0, 16, 0, false},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", K::Depth, 32, 0, 0, 0, 0, 0, 32, 0, true},
    {D3DFMT_D24FS8, "D3DFMT_D24FS8", K::Depth, 32, 0, 0, 0, 0, 0, 24, 8, false},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA", K::Other, 8, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16", K::Index, 16, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32", K::Index, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_R16F, "D3DFMT_R16F", K::Float, 16, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", K::Float, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", K::Float, 64, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_R32F, "D3DFMT_R32F", K::Float, 32, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", K::Float, 64, 0, 0, 0, 0, 0, 0, 0, false},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", K::Float, 128, 0, 0, 0, 0, 0, 0, 0, false},
};

}  // namespace

// Searches from the top, so the first row of a format would win over a later duplicate. The
// pointer leads into the constant table: it stays valid for the whole run and is not the caller's
// to free.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

// Returns a string literal in both cases, so the result is never null and needs no freeing.
const char* FormatName(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info ? info->name : "D3DFMT_UNKNOWN";
}

// Goes by the block size rather than the kind, the same test RowPitch and PixelOffset make, so the
// three agree on which layout applies. An unlisted format counts as uncompressed.
bool IsCompressedFormat(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info && info->blockBytes != 0;
}

bool IsDepthFormat(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    return info && info->kind == FormatKind::Depth;
}

// The formats in the switch can carry alpha but have an alphaMask of 0 in the table, since a
// 32-bit mask cannot describe blocks or wide pixels. They must be answered before the mask test,
// which would report no alpha for them.
bool FormatHasAlpha(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_DXT1:  // one-bit alpha is possible in any DXT1 block
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_A32B32G32R32F: return true;
        default: break;
    }
    const FormatInfo* info = FindFormat(format);
    return info && info->alphaMask != 0;
}

// The division is exact because the uncompressed rows hold whole bytes: 24 bits give 3. A result
// of 0 means either a block format or an unlisted one.
UINT BytesPerPixel(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    if (!info || info->blockBytes != 0) return 0;
    return info->bitsPerPixel / 8;
}

UINT LevelSize(UINT size, UINT level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels leave early. The
    // answer is 1 anyway, as no 32-bit size is left after 32 halvings.
    if (level >= 32) return 1;
    UINT s = size >> level;
    // The shorter side runs out first: level 4 of a 256x4 texture is 16 wide, while 4 >> 4 is 0
    // and is raised to 1.
    return s ? s : 1;
}

// The longest side alone sets the count, since the others stay at 1 once they get there. A 256x64
// texture goes 256, 128 and so on down to 1, which is 9 levels; sizes of 0 still give 1.
UINT FullChainLevels(UINT width, UINT height, UINT depth) {
    UINT largest = width;
    if (height > largest) largest = height;
    if (depth > largest) largest = depth;
    UINT levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

UINT RowPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* info = FindFormat(format);
    if (!info) return 0;
    // Rounds up to whole blocks: a DXT1 row 10 pixels wide takes (10 + 3) / 4 = 3 blocks, or 24
    // bytes, and a 1-pixel mip level still takes one block.
    if (info->blockBytes) return ((width + 3) / 4) * info->blockBytes;
    return width * (info->bitsPerPixel / 8);
}

UINT RowCount(D3DFORMAT format, UINT height) {
    // An unlisted format gets its plain height here; SurfaceBytes still comes to 0 for it because
    // the pitch is 0.
    return IsCompressedFormat(format) ? (height + 3) / 4 : height;
}

size_t SurfaceBytes(D3DFORMAT format, UINT width, UINT height) {
    // The pitch is widened before multiplying, so the product is not cut to 32 bits where size_t
    // is larger. A 256x256 DXT5 image has a pitch of 1024 and 64 block rows, which makes 65536
    // bytes.
    return size_t(RowPitch(format, width)) * RowCount(format, height);
}

size_t PixelOffset(D3DFORMAT format, UINT pitch, UINT x, UINT y) {
    const FormatInfo* info = FindFormat(format);
    if (!info) return 0;
    // With DXT1 and a pitch of 128, pixel (8, 4) lies in block row 1 and block column 2: 1 * 128 +
    // 2 * 8 = 144.
    if (info->blockBytes) return size_t(y / 4) * pitch + size_t(x / 4) * info->blockBytes;
    return size_t(y) * pitch + size_t(x) * (info->bitsPerPixel / 8);
}

}  // namespace vxd3d9
