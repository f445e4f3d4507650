/*
 * Checks ReadPixels and WritePixels, which carry pixels between raw memory in a Direct3D format
 * and an A8R8G8B8 ArgbImage. The main test sends raw values through both and compares whole
 * buffers, padding included. The others look at palette matching, at writing from part of an image
 * and at the calls that must be refused.
 */
#include "D3D9Formats.h"
#include "PixelConversion.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace vxd3dx;

namespace {

std::vector<PALETTEENTRY> TestPalette() {
    std::vector<PALETTEENTRY> pal(256);
    // Red equals the index, so no two entries are alike and an exact colour leads back to one
    // index. Green and blue wrap at 256, and peFlags holds alpha: entry 77 is {77, 27, 233, 178}.
    for (uint32_t i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i * 7), uint8_t(i * 13), uint8_t(255 - i)};
    return pal;
}

// Formats of at most eight bits a channel: they pass through A8R8G8B8 unchanged.
const D3DFORMAT kExactFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
    D3DFMT_A8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_P8,       D3DFMT_A8P8,
};

}  // namespace

// Each format's every raw value (a sample of them for the wide formats)
// survives a rectangle read and write, and rows keep to their pitch.
TEST(PixelConversion, RectanglesRoundTripEveryValueAndLeavePaddingAlone) {
    const auto pal = TestPalette();
    for (D3DFORMAT f : kExactFormats) {
        SCOPED_TRACE(vxd3d9::FormatName(f));
        const vxd3d9::FormatInfo& l = *vxd3d9::FindFormat(f);
        const uint32_t bytes = l.bitsPerPixel / 8;
        // For palette formats the low byte is the index, so 0xFF stands in for the colour masks.
        const uint32_t used = l.kind == vxd3d9::FormatKind::Palette
                                  ? (l.alphaMask | 0xFF)
                                  : (l.alphaMask | l.redMask | l.greenMask | l.blueMask);
        // 256 pixels cover each one-byte value, and 256 x 256 = 65536 cover each two-byte value.
        const uint32_t w = 256, h = bytes == 1 ? 1 : 256;
        // Five spare bytes make a pitch that is no multiple of the wider pixel sizes, so rows can
        // start unaligned.
        const size_t row = size_t(w) * bytes, pitch = row + 5;
        std::vector<uint8_t> mem(pitch * h, 0xCD);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < w * h; ++i) {
            // For wider pixels the odd multiplier spreads the counter over all 32 bits. Bits that
            // no channel uses are cleared, as the image can't carry them and the comparison
            // expects zeros there.
            const uint32_t raw = (bytes > 2 ? i * 0x9E3779B1u : i) & used;
            expected.push_back(raw);
            for (uint32_t b = 0; b < bytes; ++b) mem[(i / w) * pitch + (i % w) * bytes + b] = uint8_t(raw >> (8 * b));
        }
        ArgbImage img;
        ASSERT_EQ(ReadPixels(ConstPixelRect{mem.data(), pitch, w, h, f, pal.data()}, img), Status::Ok);
        // Filled with the same 0xCD as mem, so comparing the whole buffers also catches a write
        // into the padding.
        std::vector<uint8_t> back(mem.size(), 0xCD);
        ASSERT_EQ(WritePixels(img, PixelRect{back.data(), pitch, w, h, f, pal.data()}), Status::Ok);
        EXPECT_EQ(back, mem);
    }
}

TEST(PixelConversion, PaletteTakesNearestEntry) {
    const auto pal = TestPalette();
    ArgbImage img(2, 1);
    // The first pixel is entry 77 exactly. The second is entry 9 with red one too high; entry 10
    // matches its red but is 7 off in green and 13 in blue. Its alpha 0x12 is far from that
    // entry's 246 and must not change the choice.
    img.pixels = {MakeArgb(pal[77].peFlags, 77, pal[77].peGreen, pal[77].peBlue),
                  MakeArgb(0x12, 10, pal[9].peGreen, pal[9].peBlue)};
    uint8_t p8[2];
    ASSERT_EQ(WritePixels(img, PixelRect{p8, 2, 2, 1, D3DFMT_P8, pal.data()}), Status::Ok);
    EXPECT_EQ(p8[0], 77);
    EXPECT_EQ(p8[1], 9);
    // A8P8 keeps its own alpha beside the index.
    uint8_t a8p8[4];
    ASSERT_EQ(WritePixels(img, PixelRect{a8p8, 4, 2, 1, D3DFMT_A8P8, pal.data()}), Status::Ok);
    EXPECT_EQ(a8p8[2], 9);
    EXPECT_EQ(a8p8[3], 0x12);
}

TEST(PixelConversion, WritesFromAnOffsetInTheSource) {
    ArgbImage src = testimg::Scrambled(8, 8);
    std::vector<uint32_t> mem(4);
    PixelRect r{reinterpret_cast<uint8_t*>(mem.data()), 8, 2, 2, D3DFMT_A8R8G8B8, nullptr};
    ASSERT_EQ(WritePixels(src, 3, 5, r), Status::Ok);
    EXPECT_EQ(mem[0], src.At(3, 5));
    // mem[3] is column 1, row 1 of the 2x2 target, so it comes from (3+1, 5+1).
    EXPECT_EQ(mem[3], src.At(4, 6));
    // A source rectangle reaching past the image is refused.
    EXPECT_EQ(WritePixels(src, 7, 5, r), Status::InvalidCall);
}

TEST(PixelConversion, RefusesFormatsWithoutColourAndMissingPalettes) {
    std::vector<uint8_t> mem(256);
    ArgbImage img(4, 4), out;
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_V8U8, D3DFMT_INDEX16, D3DFMT_R32F, D3DFORMAT(999)}) {
        EXPECT_FALSE(IsImageFormat(f));
        EXPECT_EQ(WritePixels(img, PixelRect{mem.data(), 16, 4, 4, f, nullptr}), Status::InvalidCall);
    }
    // A palette is needed both ways: to find an index when writing and to look up its colour when
    // reading.
    EXPECT_EQ(WritePixels(img, PixelRect{mem.data(), 4, 4, 4, D3DFMT_P8, nullptr}), Status::InvalidCall);
    EXPECT_EQ(ReadPixels(ConstPixelRect{mem.data(), 4, 4, 4, D3DFMT_P8, nullptr}, out), Status::InvalidCall);
    EXPECT_EQ(ReadPixels(ConstPixelRect{nullptr, 4, 4, 4, D3DFMT_L8, nullptr}, out), Status::InvalidCall);
    EXPECT_TRUE(IsImageFormat(D3DFMT_DXT3));
}
