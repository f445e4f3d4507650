/*
 * Checks the arithmetic under the Direct3D 9 surfaces without creating a device. One group covers
 * the format table: pitch, row count, byte size and mip levels. The other writes single pixels and
 * reads them back to show what each format keeps of a colour. Both are table-driven where many
 * formats share one rule, with the format's name in the failure trace.
 */
#include <gtest/gtest.h>

#include "D3D9Formats.h"
#include "D3D9Pixels.h"

using namespace vxd3d9;

namespace {

// Pitch is in bytes. For the DXT formats a row is a row of 4x4 blocks, so rows is smaller than
// height.
struct SizeCase {
    D3DFORMAT format;
    UINT width, height;
    UINT pitch;
    UINT rows;
    size_t bytes;
};

TEST(FormatTable, PitchRowsAndSizes) {
    // Rows are packed without padding: three R8G8B8 pixels take 9 bytes. DXT sizes round up to
    // whole blocks, so DXT1 at 6x5 is 2x2 blocks of 8 bytes, giving a pitch of 16, 2 rows and 32
    // bytes.
    const SizeCase cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, 20, 3, 60}, {D3DFMT_X8R8G8B8, 1, 1, 4, 1, 4}, {D3DFMT_R8G8B8, 3, 2, 9, 2, 18},
        {D3DFMT_R5G6B5, 7, 1, 14, 1, 14},   {D3DFMT_A4R4G4B4, 2, 2, 4, 2, 8}, {D3DFMT_P8, 9, 4, 9, 4, 36},
        {D3DFMT_L8, 3, 3, 3, 3, 9},         {D3DFMT_A8L8, 3, 3, 6, 3, 18},    {D3DFMT_DXT1, 8, 8, 16, 2, 32},
        {D3DFMT_DXT1, 1, 1, 8, 1, 8},       {D3DFMT_DXT1, 6, 5, 16, 2, 32},   {D3DFMT_DXT3, 8, 4, 32, 1, 32},
        {D3DFMT_DXT5, 2, 2, 16, 1, 16},     {D3DFMT_D16, 4, 4, 8, 4, 32},     {D3DFMT_D24S8, 4, 4, 16, 4, 64},
        {D3DFMT_INDEX16, 10, 1, 20, 1, 20},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        EXPECT_EQ(RowPitch(c.format, c.width), c.pitch);
        EXPECT_EQ(RowCount(c.format, c.height), c.rows);
        EXPECT_EQ(SurfaceBytes(c.format, c.width, c.height), c.bytes);
    }
}

TEST(FormatTable, UnknownFormatsHaveNoSize) {
    EXPECT_EQ(FindFormat(D3DFMT_UNKNOWN), nullptr);
    // An unknown format gives 0 bytes and a fallback name, so callers can test the size without
    // looking the format up first.
    EXPECT_EQ(SurfaceBytes(D3DFORMAT(12345), 4, 4), 0u);
    EXPECT_STREQ(FormatName(D3DFORMAT(12345)), "D3DFMT_UNKNOWN");
}

TEST(FormatTable, FourccValues) {
    // The four characters are packed with the first in the lowest byte: D is 0x44, X 0x58, T 0x54
    // and 1 0x31.
    EXPECT_EQ(DWORD(D3DFMT_DXT1), 0x31545844u);
    EXPECT_EQ(DWORD(D3DFMT_DXT5), 0x35545844u);
    EXPECT_EQ(DWORD(D3DERR_INVALIDCALL), 0x8876086Cu);
    EXPECT_EQ(DWORD(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
}

TEST(FormatTable, LevelSizes) {
    EXPECT_EQ(LevelSize(256, 0), 256u);
    EXPECT_EQ(LevelSize(256, 3), 32u);
    // 5 >> 3 is 0, but no level is smaller than one pixel.
    EXPECT_EQ(LevelSize(5, 3), 1u);
    // Shifting a 32-bit value by 40 is undefined in C++, so a level this large must reach 1 some
    // other way.
    EXPECT_EQ(LevelSize(5, 40), 1u);
    // The longer side decides: 256 halves eight times to reach 1, which makes nine levels.
    EXPECT_EQ(FullChainLevels(256, 128), 9u);
    EXPECT_EQ(FullChainLevels(1, 1), 1u);
    EXPECT_EQ(FullChainLevels(3, 1), 2u);
    // The third size counts too. 16 needs five levels where 4x4 alone would need three.
    EXPECT_EQ(FullChainLevels(4, 4, 16), 5u);
}

struct PixelCase {
    D3DFORMAT format;
    D3DCOLOR in;
    D3DCOLOR out;  // after a write and a read
};

TEST(Pixels, RoundTrips) {
    // Formats without alpha read back as opaque, and A8 reads back with black colour. A1R5G5B5
    // keeps only the top alpha bit, so 0x80 becomes 0xFF and 0x7F becomes 0. A4R4G4B4 repeats its
    // four bits, so 0x88 survives unchanged.
    const PixelCase cases[] = {
        {D3DFMT_A8R8G8B8, 0x80123456, 0x80123456}, {D3DFMT_X8R8G8B8, 0x80123456, 0xFF123456},
        {D3DFMT_R8G8B8, 0x00ABCDEF, 0xFFABCDEF},   {D3DFMT_R5G6B5, 0xFFFF0000, 0xFFFF0000},
        {D3DFMT_R5G6B5, 0xFF00FF00, 0xFF00FF00},   {D3DFMT_X1R5G5B5, 0x000000FF, 0xFF0000FF},
        {D3DFMT_A1R5G5B5, 0x80FFFFFF, 0xFFFFFFFF}, {D3DFMT_A1R5G5B5, 0x7FFFFFFF, 0x00FFFFFF},
        {D3DFMT_A4R4G4B4, 0x88FF0000, 0x88FF0000}, {D3DFMT_A8, 0x40FFFFFF, 0x40000000},
        {D3DFMT_L8, 0xFF808080, 0xFF808080},       {D3DFMT_A8L8, 0x20FFFFFF, 0x20FFFFFF},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        BYTE buffer[8] = {};
        WritePixel(c.format, c.in, buffer);
        EXPECT_EQ(ReadPixel(c.format, buffer), c.out);
    }
}

TEST(Pixels, LayoutIsLittleEndian) {
    BYTE b[4] = {};
    WritePixel(D3DFMT_R8G8B8, 0x00112233, b);
    // Blue is stored first, the reverse of how the colour reads as a hex number.
    EXPECT_EQ(b[0], 0x33);
    EXPECT_EQ(b[1], 0x22);
    EXPECT_EQ(b[2], 0x11);
    WritePixel(D3DFMT_R5G6B5, 0xFFFFFFFF, b);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
}

TEST(Pixels, PaletteLookupAndNearestIndex) {
    PALETTEENTRY palette[256] = {};
    palette[7] = {10, 200, 30, 0xFF};
    BYTE b = 7;
    // Entries list red, green, blue: 10, 200, 30 is 0x0A, 0xC8, 0x1E. Alpha comes out opaque.
    EXPECT_EQ(ReadPixel(D3DFMT_P8, &b, palette), 0xFF0AC81Eu);
    // The colour is off by 1, 2 and 1 from entry 7, while the other entries are black, so 7 is the
    // nearest.
    WritePixel(D3DFMT_P8, 0xFF0BC61F, &b, palette);
    EXPECT_EQ(b, 7);
    // Compressed blocks and depth values have no single colour per pixel to convert.
    EXPECT_FALSE(CanConvertPixels(D3DFMT_DXT1));
    EXPECT_FALSE(CanConvertPixels(D3DFMT_D16));
}

}  // namespace
