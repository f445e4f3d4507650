/*
 * Checks the resampling code on small images whose results can be worked out by hand, or by
 * comparing two ways to the same pixels. Resample is driven through its filter words, while
 * ApplyColorKey, NextMipLevel and IsValidFilter are called directly. In the last test BoxFilter
 * gives the reference pixels that the halving paths must match bit for bit. The tests share no
 * state, since each builds its own source images.
 */
#include "ImageResample.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vxd3dx;

TEST(ImageResample, ColorKeyMakesExactMatchesTransparentBlack) {
    ArgbImage img(3, 1);
    img.pixels = {0xFFFF00FF, 0xFEFF00FF, 0xFF00FF00};
    // The key is compared with its alpha: 0xFEFF00FF has the same colour but alpha 0xFE, so it
    // stays.
    ApplyColorKey(img, 0xFFFF00FF);
    EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0, 0xFEFF00FF, 0xFF00FF00}));
    ApplyColorKey(img, 0);  // key 0 keys nothing
    EXPECT_EQ(img.pixels[2], 0xFF00FF00u);
}

TEST(ImageResample, NoFilterCropsAndPadsWithTransparentBlack) {
    const ArgbImage src = testimg::Scrambled(4, 3);
    const ArgbImage out = Resample(src, 6, 2, D3DX_FILTER_NONE);
    // The 4x3 source goes into 6x2 unscaled, so pixels keep their coordinates, the third row is
    // cut off and columns 4 and 5 have no source.
    EXPECT_EQ(out.At(3, 1), src.At(3, 1));
    EXPECT_EQ(out.At(4, 0), 0u);
    EXPECT_EQ(out.At(5, 1), 0u);
}

TEST(ImageResample, PointPicksTheNearestSourcePixel) {
    const ArgbImage src = testimg::Scrambled(4, 4);
    const ArgbImage down = Resample(src, 2, 2, D3DX_FILTER_POINT);
    // Pixel centres are mapped back: (0 + 0.5) * 4/2 = 1, so pixel 0 takes source 1, and (1 + 0.5)
    // * 2 = 3. Going up, 7.5 / 2 = 3.75 and 6.5 / 2 = 3.25 both fall in source 3.
    EXPECT_EQ(down.At(0, 0), src.At(1, 1));
    EXPECT_EQ(down.At(1, 1), src.At(3, 3));
    const ArgbImage up = Resample(src, 8, 8, D3DX_FILTER_POINT | D3DX_FILTER_DITHER);
    EXPECT_EQ(up.At(7, 6), src.At(3, 3));
}

TEST(ImageResample, BoxHalvingIsTheRoundedMeanOfFour) {
    ArgbImage src(2, 2);
    src.pixels = {MakeArgb(0, 0, 10, 255), MakeArgb(255, 1, 10, 255), MakeArgb(255, 2, 11, 0), MakeArgb(255, 3, 10, 0)};
    for (uint32_t f : {D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX}) {
        // Blue ends exactly on a half, (255+255+0+0)/4 = 127.5, and must round up to 128.
        const ArgbImage out = Resample(src, 1, 1, f);
        // (0+255+255+255)/4 = 191.25, (0+1+2+3)/4 = 1.5 -> 2, (10+10+11+10)/4 = 10.25
        EXPECT_EQ(out.At(0, 0), MakeArgb(191, 2, 10, 128));
    }
}

TEST(ImageResample, BoxOfUnevenSizesWeighsByCoverage) {
    ArgbImage src(3, 1);
    src.pixels = {MakeArgb(255, 0, 0, 0), MakeArgb(255, 90, 0, 0), MakeArgb(255, 180, 0, 0)};
    const ArgbImage out = Resample(src, 2, 1, D3DX_FILTER_BOX);
    // Left covers pixel 0 and half of pixel 1: (0 + 45) / 1.5 = 30.
    EXPECT_EQ(Red(out.At(0, 0)), 30u);
    // Right covers the other half of pixel 1 and all of pixel 2: (45 + 180) / 1.5 = 150.
    EXPECT_EQ(Red(out.At(1, 0)), 150u);
    EXPECT_EQ(Alpha(out.At(1, 0)), 255u);
}

TEST(ImageResample, SameSizeIsACopyAndFlatStaysFlat) {
    const ArgbImage src = testimg::Scrambled(7, 5);
    EXPECT_EQ(Resample(src, 7, 5, D3DX_FILTER_BOX).pixels, src.pixels);
    const ArgbImage flat(9, 7, 0x80402010);
    // One smaller extreme, one uneven reduction and one enlargement of 9: weights that don't add
    // up to a whole would shift the flat colour.
    for (uint32_t w : {1u, 4u, 13u}) {
        const ArgbImage out = Resample(flat, w, 3, D3DX_FILTER_TRIANGLE);
        for (uint32_t p : out.pixels) EXPECT_EQ(p, 0x80402010u);
    }
}

TEST(ImageResample, MipLevelsStopAtOne) {
    ArgbImage img = testimg::Gradient(8, 2);
    // The repeated 1x1 shows that a further step keeps the size instead of reaching zero.
    const uint32_t sizes[][2] = {{4, 1}, {2, 1}, {1, 1}, {1, 1}};
    for (const auto& s : sizes) {
        img = NextMipLevel(img);
        EXPECT_EQ(img.width, s[0]);
        EXPECT_EQ(img.height, s[1]);
    }
}

TEST(ImageResample, FilterWords) {
    EXPECT_TRUE(IsValidFilter(D3DX_FILTER_NONE));
    EXPECT_TRUE(IsValidFilter(D3DX_FILTER_BOX | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER));
    // A word needs a filter in its low bits; 6 is one past D3DX_FILTER_BOX, the highest filter
    // number.
    EXPECT_FALSE(IsValidFilter(0));
    EXPECT_FALSE(IsValidFilter(6));
    EXPECT_FALSE(IsValidFilter(D3DX_DEFAULT));
}

// Halving sides (MIP levels) takes a faster way than the general box filter;
// the pixels must be the same for every pair of sides, odd ones included
// (which the general filter serves), and at the rounding edges: full
// channels, and sums that end exactly on a half.
TEST(ImageResample, MipHalvingGivesTheGeneralBoxFiltersPixels) {
    const uint32_t sides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65};
    ArgbImage halves(4, 2);
    // As rows of four, these put halves in one-sided averages: across, (255+0)/2 = 127.5 and
    // (1+0)/2 = 0.5 in the top row; down, the same sums in columns 1 and 2.
    halves.pixels = {0xFFFFFFFF, 0x00000000, 0x01010101, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x02020202};
    for (uint32_t w : sides) {
        for (uint32_t h : sides) {
            SCOPED_TRACE(::testing::Message() << w << "x" << h);
            ArgbImage edges(w, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) edges.At(x, y) = halves.At(x % 4, y % 2);
            for (const ArgbImage& src : {testimg::Scrambled(w, h), edges, ArgbImage(w, h, 0xFFFFFFFF)}) {
                const uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
                const std::vector<uint32_t> general = BoxFilter(src, dw, dh).pixels;
                EXPECT_EQ(NextMipLevel(src).pixels, general);
                for (uint32_t f : {D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX | D3DX_FILTER_DITHER})
                    EXPECT_EQ(Resample(src, dw, dh, f).pixels, general);
                // One side halved, the other kept.
                EXPECT_EQ(Resample(src, dw, h, D3DX_FILTER_BOX).pixels, BoxFilter(src, dw, h).pixels);
                // With h of 1, dh is also 1, so this covers the same-size case too.
                EXPECT_EQ(Resample(src, w, dh, D3DX_FILTER_BOX).pixels, BoxFilter(src, w, dh).pixels);
            }
        }
    }
}
