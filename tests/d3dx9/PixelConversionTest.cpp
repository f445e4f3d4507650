/*
 * Checks the conversion between packed pixel formats and 32-bit ARGB, first for single values and
 * then for whole rectangles. Single pixels go through DecodePixel and EncodePixel with a layout
 * looked up by format; rectangles go through WritePixels and ReadPixels, which add pitch, source
 * offset and argument checks. Two tests walk the table from AllLayouts, so a layout added there is
 * covered without a new case. Block layouts are skipped because they have no raw value for a
 * single pixel.
 */
#include "PixelConversion.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace vxd3dx;

namespace {

// Red equals the index, so no two entries share a colour. Without that, a nearest-entry search
// could return a different index from the one decoded, even where alpha is ignored.
std::vector<uint32_t> GreyRampPalette()
{
    std::vector<uint32_t> pal(256);
    for (uint32_t i = 0; i < 256; ++i)
        pal[i] = MakeArgb(255 - i, i, (i * 7) & 0xFF, (i * 13) & 0xFF);
    return pal;
}

struct KnownPixel {
    FormatCode format;
    uint32_t raw;
    uint32_t argb;
};

}  // namespace

TEST(PixelConversion, DecodesKnownValues)
{
    // Narrow channels must widen to the full range: in A4R4G4B4, 0x8F00 has alpha 8, which becomes
    // 0x88, and red 15, which becomes 0xFF. Formats without alpha decode as opaque, and A8 decodes
    // with black colour.
    const KnownPixel cases[] = {
        {fmt::R5G6B5, 0xF800, 0xFFFF0000},   {fmt::R5G6B5, 0x07E0, 0xFF00FF00},
        {fmt::R5G6B5, 0x001F, 0xFF0000FF},   {fmt::X1R5G5B5, 0xFFFF, 0xFFFFFFFF},
        {fmt::A1R5G5B5, 0x7C00, 0x00FF0000}, {fmt::A1R5G5B5, 0x83E0, 0xFF00FF00},
        {fmt::A4R4G4B4, 0x8F00, 0x88FF0000}, {fmt::A8, 0x80, 0x80000000},
        {fmt::L8, 0x40, 0xFF404040},         {fmt::A8L8, 0x2040, 0x20404040},
        {fmt::R8G8B8, 0x123456, 0xFF123456}, {fmt::X8R8G8B8, 0x00123456, 0xFF123456},
        {fmt::A8R8G8B8, 0x80123456, 0x80123456},
    };
    for (const KnownPixel& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(DecodePixel(*FindLayout(c.format), c.raw, nullptr), c.argb);
    }
}

TEST(PixelConversion, EveryRawValueSurvivesTheTripThroughEightBits)
{
    const auto pal = GreyRampPalette();
    size_t count;
    const PixelLayout* all = AllLayouts(count);
    for (size_t i = 0; i < count; ++i) {
        const PixelLayout& l = all[i];
        if (l.kind == PixelKind::Block)
            continue;
        SCOPED_TRACE(l.format);
        // Bits outside the channels are lost in decoding, so they are masked off before comparing.
        // Palette layouts count the low 8 index bits as used, plus alpha if present.
        const uint32_t used = l.kind == PixelKind::Palette ? (l.aMask | 0xFF) : (l.aMask | l.rMask | l.gMask | l.bMask);
        // Up to 16 bits every raw value is tried; wider formats get 65536 samples.
        const uint64_t limit = l.bitsPerPixel >= 24 ? (1u << 16) : (1ull << l.bitsPerPixel);
        for (uint64_t n = 0; n < limit; ++n) {
            // Wide formats: sample values that touch every bit of every channel.
            const uint32_t raw = (l.bitsPerPixel >= 24 ? uint32_t(n * 0x9E3779B1u) : uint32_t(n)) & used;
            const uint32_t back = EncodePixel(l, DecodePixel(l, raw, pal.data()), pal.data());
            ASSERT_EQ(back, raw) << std::hex << raw;
        }
    }
}

TEST(PixelConversion, GreyOfColourUsesLuminanceWeights)
{
    const PixelLayout& l8 = *FindLayout(fmt::L8);
    // The three primaries' results add up to white's: 77 + 149 + 29 = 255.
    EXPECT_EQ(EncodePixel(l8, 0xFFFF0000, nullptr), 77u);
    EXPECT_EQ(EncodePixel(l8, 0xFF00FF00, nullptr), 149u);
    EXPECT_EQ(EncodePixel(l8, 0xFF0000FF, nullptr), 29u);
    EXPECT_EQ(EncodePixel(l8, 0xFFFFFFFF, nullptr), 255u);
}

TEST(PixelConversion, PaletteTakesNearestEntry)
{
    auto pal = GreyRampPalette();
    const PixelLayout& p8 = *FindLayout(fmt::P8);
    EXPECT_EQ(EncodePixel(p8, pal[77], pal.data()), 77u);
    // Adding 1 moves only the lowest byte, from 233 to 234, so entry 77 is still the closest.
    EXPECT_EQ(EncodePixel(p8, pal[77] + 1, pal.data()), 77u);
    const PixelLayout& a8p8 = *FindLayout(fmt::A8P8);
    // A8P8 matches colour only and keeps its own alpha.
    EXPECT_EQ(EncodePixel(a8p8, (pal[9] & 0xFFFFFF) | 0x12000000, pal.data()), 0x1209u);
}

TEST(PixelConversion, RectanglesKeepToTheirRowsAndLeavePaddingAlone)
{
    const auto pal = GreyRampPalette();
    size_t count;
    const PixelLayout* all = AllLayouts(count);
    for (size_t i = 0; i < count; ++i) {
        const PixelLayout& l = all[i];
        if (l.kind == PixelKind::Block)
            continue;
        SCOPED_TRACE(l.format);
        const uint32_t w = 5, h = 3;
        // Seven spare bytes make the pitch differ from the row size. In R5G6B5 a row takes 10
        // bytes and the next starts at byte 17, an odd offset.
        const size_t row = size_t(RowBytes(l.format, w)), pitch = row + 7;
        std::vector<uint8_t> mem(pitch * h, 0xCD);
        ArgbImage src = testimg::Scrambled(w, h);
        PixelRect r{mem.data(), pitch, w, h, l.format, pal.data()};
        ASSERT_EQ(WritePixels(src, r), Status::Ok);
        for (uint32_t y = 0; y < h; ++y) {
            for (size_t b = row; b < pitch; ++b)
                EXPECT_EQ(mem[y * pitch + b], 0xCD);
        }
        // Reading back and writing again changes nothing: the first write
        // already dropped what the format cannot hold.
        ArgbImage back;
        ASSERT_EQ(ReadPixels(r, back), Status::Ok);
        // The same filler as in the first buffer lets the final comparison cover the padding too.
        std::vector<uint8_t> again(mem.size(), 0xCD);
        PixelRect r2{again.data(), pitch, w, h, l.format, pal.data()};
        ASSERT_EQ(WritePixels(back, r2), Status::Ok);
        EXPECT_EQ(again, mem);
    }
}

TEST(PixelConversion, WritesFromAnOffsetInTheSource)
{
    ArgbImage src = testimg::Scrambled(8, 8);
    std::vector<uint32_t> mem(4);
    PixelRect r{reinterpret_cast<uint8_t*>(mem.data()), 8, 2, 2, fmt::A8R8G8B8, nullptr};
    ASSERT_EQ(WritePixels(src, 3, 5, r), Status::Ok);
    EXPECT_EQ(mem[0], src.At(3, 5));
    EXPECT_EQ(mem[3], src.At(4, 6));
    // A source rectangle reaching past the image is refused.
    EXPECT_EQ(WritePixels(src, 7, 5, r), Status::InvalidCall);
}

TEST(PixelConversion, RefusesUnknownFormatsAndMissingPalettes)
{
    std::vector<uint8_t> mem(64);
    ArgbImage img(4, 4), out;
    EXPECT_EQ(WritePixels(img, PixelRect{mem.data(), 16, 4, 4, 999, nullptr}), Status::InvalidCall);
    EXPECT_EQ(WritePixels(img, PixelRect{mem.data(), 4, 4, 4, fmt::P8, nullptr}), Status::InvalidCall);
    EXPECT_EQ(ReadPixels(ConstPixelRect{mem.data(), 4, 4, 4, fmt::P8, nullptr}, out), Status::InvalidCall);
    // L8 needs no palette, so here the null pixel pointer is what gets refused.
    EXPECT_EQ(ReadPixels(ConstPixelRect{nullptr, 4, 4, 4, fmt::L8, nullptr}, out), Status::InvalidCall);
}
