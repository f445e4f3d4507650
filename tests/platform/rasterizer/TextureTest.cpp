// Texture sampling: texels of a textured quad, filtering, address modes,
// mip selection, cube faces, projected coordinates and the texel formats,
// DXT decoding checked against libsquish.
#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "D3D9Profile.h"
#include "PixelFormats.h"
#include "RasterTestKit.h"
#include "FastSampler.h"
#include "TextureSampler.h"

namespace vxr::test {
namespace {

// Red carries the column and green the row in steps of 60, so a failing pixel tells which texel
// was read instead: TexelColour(3, 1) is 0xFFB43C80. Arguments must stay at 4 or below. At 5 the
// product is 300, which no longer fits its eight bits and spills into the next channel.
uint32_t TexelColour(uint32_t x, uint32_t y) {
    return 0xFF000000u | (x * 60 << 16) | (y * 60 << 8) | 0x80;
}

// Gives all sixteen texels different colours rather than two alternating ones, so that a shift by
// any number of texels within the texture changes the picture.
TestTexture Checker4x4() {
    TestTexture t = TestTexture::Make(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.Set(x, y, TexelColour(x, y));
    return t;
}

// Pixel x samples u = x / 16, so x = 4 lands exactly on the border between texels 0 and 1 and must
// pick texel 1. The quad's size is a power of two, which keeps these quotients exact in floating
// point and allows comparison without a tolerance.
TEST(Texture, PointSampledQuadShowsEachTexelAsABlock) {
    // A 4x4 texture on a 16x16 quad: pixel (x, y) samples texel (x / 4, y / 4).
    Scene s(16, 16);
    TestTexture t = Checker4x4();
    s.state.textures[0] = &t.view;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(s.Pixel(x, y), TexelColour(x / 4, y / 4)) << x << "," << y;
}

// The colour channels are products of texture and diffuse over 255: 0xFF * 0x80 gives 0x80, 0x80 *
// 0x80 gives 64.25 or 0x40, and 0x40 * 0x80 gives 32.1 or 0x20. The tolerance of 1 leaves the
// rounding of those products open.
TEST(Texture, ModulateWithDiffuseAndTextureAlpha) {
    Scene s(4, 4);
    TestTexture t = TestTexture::Make(1, 1, 1);
    t.Set(0, 0, 0x80FF8040);
    s.state.textures[0] = &t.view;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0xFF808080), kTLFvf), DrawResult::Ok);
    const uint32_t px = s.Pixel(1, 1);
    EXPECT_EQ(Channel(px, 24), 0x80);  // default alpha: SELECTARG1 texture
    EXPECT_NEAR(Channel(px, 16), 0x80, 1);
    EXPECT_NEAR(Channel(px, 8), 0x40, 1);
    EXPECT_NEAR(Channel(px, 0), 0x20, 1);
}

TEST(Texture, BilinearFilteringBlendsTheFourNearestTexels) {
    // Texel centres sit at (i + 0.5) / size: sampling halfway between two
    // centres gives their mean.
    Scene s(8, 1);
    TestTexture t = TestTexture::Make(2, 1, 1);
    t.Set(0, 0, 0xFF000000);
    t.Set(1, 0, 0xFFFFFFFF);
    s.state.textures[0] = &t.view;
    // Two texels over eight pixels is magnification, so the MAGFILTER state decides the filter
    // here.
    s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    // Clamping keeps the ends pure. Under wrapping, pixel 0 (texel position -0.5) would blend the
    // black texel half and half with the white one from the other end.
    s.state.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 1, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    for (uint32_t x = 0; x < 8; ++x) {
        const double u = x / 8.0;  // pixel centre x maps to u = x / 8
        // Position in texels measured from the first centre: x = 2 gives 0 (black), x = 3 gives
        // 0.25 (63.75), x = 4 gives 0.5 (127.5) and x = 6 gives 1 (white). Pixels 0, 1 and 7 fall
        // outside the two centres, and the clamp below holds them to the end texels.
        const double texel = u * 2 - 0.5;
        const double expected = std::clamp(texel, 0.0, 1.0) * 255;
        EXPECT_NEAR(Channel(s.Pixel(x, 0), 0), expected, 1) << x;
    }
}

// One row of 14 pixels per mode covers the texture itself, five texels before it and five after
// it. That is enough to tell MIRROR from MIRRORONCE: both reflect below zero, but at i = 4 to 8
// the first turns back (40, 30, 20, 10, 10) and the second stays at 40.
TEST(Texture, AddressModes) {
    // Four texels 10, 20, 30, 40 (red); sample texel index i = -5..8 by
    // placing u at the texel centre.
    struct Case {
        DWORD mode;
        // Entry n belongs to pixel n and texel n - 5. Zero can serve as the marker because no
        // texel has a red of 0.
        int expect[14];  // for i = -5 .. 8; 0 marks the border colour
    };
    const Case cases[] = {
        {D3DTADDRESS_WRAP, {40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10}},
        {D3DTADDRESS_MIRROR, {40, 40, 30, 20, 10, 10, 20, 30, 40, 40, 30, 20, 10, 10}},
        {D3DTADDRESS_CLAMP, {10, 10, 10, 10, 10, 10, 20, 30, 40, 40, 40, 40, 40, 40}},
        {D3DTADDRESS_BORDER, {0, 0, 0, 0, 0, 10, 20, 30, 40, 0, 0, 0, 0, 0}},
        {D3DTADDRESS_MIRRORONCE, {40, 40, 30, 20, 10, 10, 20, 30, 40, 40, 40, 40, 40, 40}},
    };
    TestTexture t = TestTexture::Make(4, 1, 1);
    // Green and blue stay 0, so the blue border colour cannot be mistaken for a texel.
    for (uint32_t i = 0; i < 4; ++i) t.Set(i, 0, 0xFF000000u | ((10 + 10 * i) << 16));
    for (const Case& c : cases) {
        Scene s(14, 1);
        s.state.textures[0] = &t.view;
        s.state.samplerStates[0][D3DSAMP_ADDRESSU] = c.mode;
        s.state.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0xFF0000FF;
        // Pixel x samples u = (x - 5 + 0.5) / 4, the centre of texel x - 5.
        auto q = ScreenQuad(0, 0, 14, 1, 0xFFFFFFFF, 0.5f, -4.5f / 4, 0, 9.5f / 4, 1);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, q, kTLFvf), DrawResult::Ok);
        for (int i = 0; i < 14; ++i) {
            // Border pixels are compared whole, since their red of 0 alone would not show that the
            // border colour was used. The white diffuse leaves both texels and border colour
            // unchanged under the default modulate.
            const uint32_t px = s.Pixel(i, 0);
            if (c.expect[i] == 0)
                EXPECT_EQ(px, 0xFF0000FFu) << "mode " << c.mode << " texel " << i - 5;
            else
                EXPECT_EQ(Channel(px, 16), c.expect[i]) << "mode " << c.mode << " texel " << i - 5;
        }
    }
}

// The level follows log2 of texels per pixel: 16 texels over a quad of 4 pixels give log2(4) = 2.
// The bias is added to that, so 8 pixels with bias 1 also reach level 2. D3DSAMP_MAXMIPLEVEL is a
// lower bound on the level number, so 3 turns level 0 into level 3.
TEST(Texture, MipLevelFollowsTheScreenFootprintAndBias) {
    // 16x16 texture whose levels are red, green, blue, white, grey.
    TestTexture t = TestTexture::Make(16, 16, 5);
    const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080};
    // One flat colour per level makes the sampled level readable from a single pixel, wherever in
    // the level the sample falls.
    for (uint32_t l = 0; l < 5; ++l) t.Fill(colours[l], l);
    struct Case {
        float quadSize, bias;
        DWORD mipFilter;
        uint32_t maxMipLevel;
        uint32_t expected;
    };
    const Case cases[] = {
        {16, 0, D3DTEXF_POINT, 0, colours[0]},  // one texel per pixel
        {4, 0, D3DTEXF_POINT, 0, colours[2]},   // four texels per pixel: level 2
        {8, 0, D3DTEXF_POINT, 0, colours[1]},  {8, 1.0f, D3DTEXF_POINT, 0, colours[2]},  // bias one level coarser
        {4, 0, D3DTEXF_NONE, 0, colours[0]},                                             // no mip filter: level 0
        {16, 0, D3DTEXF_POINT, 3, colours[3]},                                           // largest level allowed is 3
        {1, 0, D3DTEXF_POINT, 0, colours[4]},  // beyond the chain: smallest level
    };
    for (const Case& c : cases) {
        Scene s(16, 16);
        s.state.textures[0] = &t.view;
        s.state.samplerStates[0][D3DSAMP_MIPFILTER] = c.mipFilter;
        // Sampler states are DWORDs, so a float state is passed as its bit pattern. Assigning the
        // float directly would convert 1.0 to the integer 1, which as float bits is almost zero.
        s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(c.bias);
        s.state.samplerStates[0][D3DSAMP_MAXMIPLEVEL] = c.maxMipLevel;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, c.quadSize, c.quadSize, 0xFFFFFFFF), kTLFvf),
                  DrawResult::Ok);
        // Pixel (0, 0) is the one pixel that even the smallest quad, 1 x 1, covers. That quad has
        // 16 texels per pixel, hence level 4, the last of the five.
        EXPECT_EQ(s.Pixel(0, 0), c.expected) << "size " << c.quadSize << " bias " << c.bias;
    }
}

// Level 0 is black and the others white, so the blue channel is the blend weight times 255: lod
// 0.5 gives 127.5.
TEST(Texture, TrilinearBlendsNeighbouringLevels) {
    TestTexture t = TestTexture::Make(16, 16, 3);
    t.Fill(0xFF000000, 0);
    t.Fill(0xFFFFFFFF, 1);
    t.Fill(0xFFFFFFFF, 2);
    Scene s(16, 16);
    s.state.textures[0] = &t.view;
    s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
    // 16 texels over 16 * 2^-0.5 pixels: lod 0.5, halfway between levels 0 and 1.
    const float size = 16.0f / std::sqrt(2.0f);
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, size, size, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    EXPECT_NEAR(Channel(s.Pixel(2, 2), 0), 128, 2);
}

// Between the powers of two the blend follows log2 of the footprint: a
// quad of 16 / k pixels over the 16 texels has lod log2(k), and the blend
// towards level 1 (white over black) is that lod's fraction.
TEST(Texture, TrilinearWeightIsTheLog2OfTheFootprint) {
    // The expected values are 82.1, 149.2 and 205.9 for k = 1.25, 1.5 and 1.75. A weight that ran
    // linearly between powers of two, k - 1, would give 63.8, 127.5 and 191.3, well outside the
    // tolerance of 2.
    TestTexture t = TestTexture::Make(16, 16, 3);
    t.Fill(0xFF000000, 0);
    t.Fill(0xFFFFFFFF, 1);
    t.Fill(0xFFFFFFFF, 2);
    for (const float k : {1.25f, 1.5f, 1.75f}) {
        for (const bool fast : {false, true}) {
            Scene s(16, 16);
            // Both settings must meet the same expectation, so the general and the fast code are
            // each held to the true logarithm and not merely to one another.
            s.raster.SetFastPaths(fast);
            s.state.textures[0] = &t.view;
            s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
            const float size = 16.0f / k;
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, size, size, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
            EXPECT_NEAR(Channel(s.Pixel(2, 2), 0), 255.0 * std::log2(k), 2) << "k " << k << " fast " << fast;
        }
    }
}

// Random exponents spread the inputs evenly over 80 powers of two; drawing x itself uniformly
// would leave nearly all of them in the top few. The fixed seed makes a failure repeatable.
TEST(Texture, FastLog2IsLog2) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = std::exp2(exponent(rng));
        // The allowed error is 1e-4 absolute while the logarithm lies within -1 to 1 and relative
        // beyond that: at log2(x) = 40 it is 0.004.
        EXPECT_NEAR(FastLog2(x), std::log2(x), 1e-4f * std::max(1.0f, std::fabs(std::log2(x)))) << x;
#if defined(VX_FAST_SAMPLER)
        // The four-lane form gives the same bits.
        alignas(16) float four[4];
        // The aligned store needs a 16-byte boundary, which the alignas on the array provides. All
        // lanes hold the same x, and the first one is compared.
        _mm_store_ps(four, FastLog2x4(_mm_set1_ps(x)));
        const float one = FastLog2(x);
        EXPECT_EQ(std::memcmp(&four[0], &one, 4), 0) << x;
#endif
    }
    // Powers of two must come out exact, with no tolerance, so that a footprint of exactly 8
    // texels has lod 3 with no fraction left over.
    EXPECT_EQ(FastLog2(8.0f), 3.0f);
    EXPECT_EQ(FastLog2(0.25f), -2.0f);
}

TEST(Texture, BumpMappingMovesTheNextStagesCoordinates) {
    // Stage 0's bump texel through its matrix 0.25 * I moves stage 1's u by
    // one texel of its four; the luminance form also scales stage 1's colour
    // by L * scale + offset.
    for (bool luminance : {false, true}) {
        // The fixture supplies the bump map for stage 0, the colour ramp for stage 1 and the
        // expected reds. It must outlive the draw, because the state only holds pointers to its
        // textures.
        BumpFixture bump(luminance);
        Scene s(4, 1);
        s.state.textures[0] = &bump.map;
        s.state.textures[1] = &bump.ramp.view;
        auto* ts = s.state.stageStates;
        ts[0][D3DTSS_COLOROP] = luminance ? D3DTOP_BUMPENVMAPLUMINANCE : D3DTOP_BUMPENVMAP;
        // Only the diagonal entries are set. With the other two left at their default of zero, the
        // map's first component moves u alone and its second moves v alone.
        ts[0][D3DTSS_BUMPENVMAT00] = FloatBits(0.25f);
        ts[0][D3DTSS_BUMPENVMAT11] = FloatBits(0.25f);
        // Scale 1 and offset 0 reduce the luminance factor to L itself. The plain bump operation
        // does not use these two states.
        ts[0][D3DTSS_BUMPENVLSCALE] = FloatBits(1.0f);
        ts[0][D3DTSS_BUMPENVLOFFSET] = FloatBits(0.0f);
        // Stage 1 is disabled by default, so it must be given an operation. Selecting the texture
        // alone keeps diffuse and stage 0's result out of the pixel, which then shows just the
        // displaced texel.
        ts[1][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
        ts[1][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[1][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        ts[1][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        // The vertices carry one coordinate set, while stage 1 would by default read set 1. Both
        // stages therefore share set 0, and stage 1 adds the bump offset to it.
        ts[1][D3DTSS_TEXCOORDINDEX] = 0;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 1, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_NEAR(Channel(s.Pixel(x, 0), 16), BumpFixture::ExpectedRed(x, luminance), 1)
                << x << " luminance " << luminance;
    }
}

// The two ends differ by 0.8, more than half the texture, so wrapping treats 0.1 as 1.1 and
// interpolates over 0.2 instead. At the middle that is 0.9 + 0.1 = 1.0 rather than 0.9 - 0.4 =
// 0.5. Texel 5, at u = 0.5, has a red of 100.
TEST(Texture, WrapRenderStateTakesTheShorterWayRound) {
    // u runs 0.9 -> 0.1 across the quad: without D3DRS_WRAP0 it sweeps
    // back through the whole texture, with it it crosses the seam.
    TestTexture t = TestTexture::Make(10, 1, 1);
    for (uint32_t x = 0; x < 10; ++x) t.Set(x, 0, 0xFF000000u | (x * 20 << 16));
    for (bool wrap : {false, true}) {
        Scene s(20, 1);
        s.state.textures[0] = &t.view;
        s.state.renderStates[D3DRS_WRAP0] = wrap ? D3DWRAP_U : 0;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 20, 1, 0xFFFFFFFF, 0.5f, 0.9f, 0, 0.1f, 1), kTLFvf),
                  DrawResult::Ok);
        // Halfway: u = 0.5 the long way, u = 1.0 (texel 0) across the seam.
        EXPECT_EQ(Channel(s.Pixel(10, 0), 16), wrap ? 0 : 100) << wrap;
    }
}

// The coordinates repeat the texture four times across but once down, so a pixel's footprint is 4
// texels by 1. Isotropic filtering takes its lod from the longer side, log2(4) = 2. The
// anisotropic filter divides that side by its number of taps and stays at level 0.
TEST(Texture, AnisotropicFilteringSamplesAlongTheLongAxis) {
    // Four texels per pixel across, one down: plain minification drops to
    // level 2 (red); anisotropic filtering averages four taps of level 0's
    // black and white columns instead.
    TestTexture t = TestTexture::Make(16, 16, 5);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) t.Set(x, y, (x & 1) ? 0xFFFFFFFF : 0xFF000000);
    // Every level below the top is red, so a drop to any of them is visible; averaged black and
    // white would be grey with equal channels.
    for (uint32_t l = 1; l < 5; ++l) t.Fill(0xFFFF0000, l);
    for (bool anisotropic : {false, true}) {
        Scene s(16, 16);
        s.state.textures[0] = &t.view;
        s.state.samplerStates[0][D3DSAMP_MINFILTER] = anisotropic ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        // The ratio of 4 is just within this limit. A smaller limit would leave a footprint longer
        // than one texel per tap and so raise the lod above 0. The linear case ignores the state.
        s.state.samplerStates[0][D3DSAMP_MAXANISOTROPY] = 4;
        s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFFFFFFFF, 0.5f, 0, 0, 4, 1), kTLFvf),
                  DrawResult::Ok);
        const uint32_t px = s.Pixel(8, 8);
        if (anisotropic) {
            EXPECT_NEAR(Channel(px, 16), 128, 2);
            EXPECT_NEAR(Channel(px, 8), 128, 2);
        } else {
            EXPECT_EQ(px, 0xFFFF0000u);
        }
    }
}

// Calls the sampler directly, without a draw. The faces are numbered +X, -X, +Y, -Y, +Z, -Z, and
// face f is filled with 16 * (f + 1) in each colour channel, so the value returned names the face.
TEST(Texture, CubeMapPicksTheFaceOfTheMajorAxis) {
    TestTexture t = TestTexture::Make(2, 2, 1, D3DFMT_A8R8G8B8, TextureKind::Cube);
    for (int f = 0; f < 6; ++f) t.Fill(0xFF000000u | uint32_t(f + 1) * 0x101010u, 0, f);
    Sampler smp;
    PipelineState st;
    ResetToDefaults(st);
    st.textures[0] = &t.view;
    ASSERT_TRUE(PrepareSampler(st, 0, smp));
    // Row f points at face f: its component of size 1 is the largest, and the smaller ones, some
    // negative, must not affect the choice.
    const float dirs[6][3] = {{1, 0.2f, 0.1f},  {-1, 0.1f, 0.3f}, {0.2f, 1, -0.4f},
                              {0.1f, -1, 0.2f}, {0.3f, -0.2f, 1}, {-0.1f, 0.4f, -1}};
    for (int f = 0; f < 6; ++f) {
        const Vec4 c = SampleTexture(smp, dirs[f][0], dirs[f][1], dirs[f][2], Footprint{});
        EXPECT_NEAR(c.x * 255, (f + 1) * 16, 0.01) << "face " << f;
    }
    // Within +X, -z runs along u and -y along v.
    t.Set(0, 0, 0xFFAA0000, 0, 0);
    // On +X, u = (1 - z / x) / 2 and v = (1 - y / x) / 2, so (1, 0.5, 0.5) gives (0.25, 0.25), the
    // centre of texel (0, 0). The sampler was prepared before that texel was set, so this also
    // needs it to read the texture's current contents.
    const Vec4 c = SampleTexture(smp, 1, 0.5f, 0.5f, Footprint{});
    EXPECT_NEAR(c.x * 255, 0xAA, 0.01);
}

// With q = 2 the undivided coordinates run to 2, so a missing division shows at once: pixel 6
// would read u = 0.75, texel 3, instead of u = 0.375, texel 1.
TEST(Texture, ProjectedCoordinatesAreDividedByTheLastOne) {
    // Three coordinates (u*q, v*q, q) with PROJECTED|COUNT3 sample (u, v).
    Scene s(16, 16);
    TestTexture t = Checker4x4();
    s.state.textures[0] = &t.view;
    s.state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
    // The members must follow the order the vertex format prescribes: position with rhw, diffuse
    // colour, then the coordinates. All are four bytes wide, so no padding comes between them.
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float s, t, q;
    };
    const float q = 2.0f;
    const std::vector<V> v = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, q},   {16, 0, 0.5f, 1, 0xFFFFFFFF, q, 0, q},
                              {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, q, q},  {16, 0, 0.5f, 1, 0xFFFFFFFF, q, 0, q},
                              {16, 16, 0.5f, 1, 0xFFFFFFFF, q, q, q}, {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, q, q}};
    // The value 1 in bits 16 and 17 declares coordinate set 0 as three floats. Without it the
    // format means two, and the stride would no longer match the struct.
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, v, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | (1 << 16)),
              DrawResult::Ok);
    for (uint32_t y = 0; y < 16; y += 3)
        for (uint32_t x = 0; x < 16; x += 3) EXPECT_EQ(s.Pixel(x, y), TexelColour(x / 4, y / 4)) << x << "," << y;
}

TEST(Texture, TextureTransformTranslatesTwoDimensionalCoordinates) {
    // For two coordinates the translation sits in the third matrix row.
    Scene s(16, 16);
    TestTexture t = Checker4x4();
    s.state.textures[0] = &t.view;
    struct V {
        float x, y, z;
        DWORD c;
        float u, v;
    };
    const std::vector<V> v = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},  {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                              {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                              {1, -1, 0.5f, 0xFFFFFFFF, 1, 1},  {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}};
    s.state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    // Two coordinates enter the matrix as (u, v, 1), which is why the third row acts as the
    // translation. Pixel 1 goes from u = 0.0625 to 0.3125, texel 1; pixel 13 goes from 0.8125 to
    // 1.0625, which wraps to texel 0.
    s.state.texture[0]._31 = 0.25f;  // one texel to the right
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, v, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), TexelColour(1, 0));
    EXPECT_EQ(s.Pixel(13, 1), TexelColour(0, 0));  // wrapped
}

TEST(Texture, GeneratedCameraSpacePositionCoordinates) {
    Scene s(16, 16);
    TestTexture t = Checker4x4();
    s.state.textures[0] = &t.view;
    s.state.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
    // u = x * 0.5 + 0.5, v = -y * 0.5 + 0.5 maps the quad onto the texture.
    D3DMATRIX m{};
    // The generated coordinates are a full position (x, y, z, 1), so here the translation sits in
    // the fourth row, not the third. The negative _22 is needed because y points up in camera
    // space while v runs down: y = 1 must give v = 0.
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._41 = 0.5f;
    m._42 = 0.5f;
    m._44 = 1;
    s.state.texture[0] = m;
    s.state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ClipSpaceQuad(0xFFFFFFFF), kColorFvf), DrawResult::Ok);
    // Steps of 4 from 1 visit each texel's block once, one pixel in from its edge, where a small
    // rounding error in the transform cannot select the neighbour.
    for (uint32_t y = 1; y < 16; y += 4)
        for (uint32_t x = 1; x < 16; x += 4) EXPECT_EQ(s.Pixel(x, y), TexelColour(x / 4, y / 4)) << x << "," << y;
}

// Texel decoding of the uncompressed formats: one texel each, read back as
// floats against the format's own channel arithmetic.
TEST(Texture, FormatsDecodeTheirChannels) {
    struct Case {
        D3DFORMAT format;
        uint32_t bits;  // the texel, little-endian
        float r, g, b, a;
    };
    // Channels a format lacks read as 1, except in A8, whose colour is 0. Signed fields scale by
    // their largest positive value: 0x81 in V8U8 is -127 / 127 = -1, and 17 in a five-bit field is
    // -15 / 15 = -1. The half float 0x3A00 is 1.5 * 2^-1 = 0.75.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80FF4000, 1, 64 / 255.f, 0, 128 / 255.f},
        {D3DFMT_X8R8G8B8, 0x00FF4000, 1, 64 / 255.f, 0, 1},
        {D3DFMT_R5G6B5, (31u << 11) | (21u << 5) | 10, 1, 21 / 63.f, 10 / 31.f, 1},
        {D3DFMT_X1R5G5B5, (16u << 10) | (8u << 5) | 31, 16 / 31.f, 8 / 31.f, 1, 1},
        {D3DFMT_A1R5G5B5, 0x8000u | (16u << 10), 16 / 31.f, 0, 0, 1},
        {D3DFMT_A4R4G4B4, 0x5A3Cu, 10 / 15.f, 3 / 15.f, 12 / 15.f, 5 / 15.f},
        {D3DFMT_L8, 0x40, 64 / 255.f, 64 / 255.f, 64 / 255.f, 1},
        {D3DFMT_A8L8, 0x8040, 64 / 255.f, 64 / 255.f, 64 / 255.f, 128 / 255.f},
        {D3DFMT_A8, 0x80, 0, 0, 0, 128 / 255.f},
        {D3DFMT_R8G8B8, 0x102030, 16 / 255.f, 32 / 255.f, 48 / 255.f, 1},
        {D3DFMT_A8B8G8R8, 0x80302010, 16 / 255.f, 32 / 255.f, 48 / 255.f, 128 / 255.f},
        {D3DFMT_A2R10G10B10, (3u << 30) | (1023u << 20) | (512u << 10), 1, 512 / 1023.f, 0, 1},
        {D3DFMT_G16R16, 0xFFFF8000, 0x8000 / 65535.f, 1, 1, 1},
        {D3DFMT_R32F, 0x3F400000, 0.75f, 1, 1, 1},
        {D3DFMT_R16F, 0x3A00, 0.75f, 1, 1, 1},
        {D3DFMT_V8U8, 0x817F, 1, -1, 1, 1},
        {D3DFMT_L6V5U5, 15u | (17u << 5) | (63u << 10), 1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        uint8_t mem[16] = {};
        // Copying the low bytes first matches the texel's layout on a little-endian host; formats
        // narrower than 32 bits use only the leading ones.
        std::memcpy(mem, &c.bits, 4);
        SurfaceView level{mem, 16, 0, 1, 1, 1, uint32_t(c.format)};
        TexelFetch fetch = GetTexelFetch(c.format);
        // Stops the test here, because the next step calls through this pointer.
        ASSERT_NE(fetch, nullptr) << c.format;
        const Vec4 v = fetch(level, 0, 0, 0);
        EXPECT_NEAR(v.x, c.r, 1e-5) << c.format;
        EXPECT_NEAR(v.y, c.g, 1e-5) << c.format;
        EXPECT_NEAR(v.z, c.b, 1e-5) << c.format;
        EXPECT_NEAR(v.w, c.a, 1e-5) << c.format;
    }
    // A null pointer is how an unsupported format is reported; the check of the device's format
    // lists further down relies on that.
    EXPECT_EQ(GetTexelFetch(D3DFMT_P8), nullptr);
    EXPECT_EQ(GetTexelFetch(D3DFMT_D24S8), nullptr);
}

// Squish both makes the blocks from random texels and supplies the expected result, so compression
// loss does not matter: two decoders are compared on the same block. A difference of 1 per channel
// is accepted, as interpolated colours may be rounded differently.
TEST(Texture, DxtBlocksDecodeAsLibsquishDoes) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Case {
        D3DFORMAT format;
        int flags;
        int bytes;
    };
    const Case cases[] = {{D3DFMT_DXT1, squish::kDxt1, 8},
                          {D3DFMT_DXT3, squish::kDxt3, 16},
                          {D3DFMT_DXT5, squish::kDxt5, 16}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 50; ++trial) {
            uint8_t rgba[64];
            for (int i = 0; i < 64; ++i) rgba[i] = uint8_t(byte(rng));
            if (trial % 5 == 0)  // some blocks with transparent texels
                for (int i = 3; i < 64; i += 8) rgba[i] = 0;
            // Sized for the larger formats; DXT1 fills and reads only the first 8 bytes.
            uint8_t block[16];
            squish::Compress(rgba, block, c.flags);
            uint8_t expected[64];
            squish::Decompress(expected, block, c.flags);
            uint32_t ours[16];
            DecodeDxtBlock(c.format, block, ours);
            for (int i = 0; i < 16; ++i) {
                // The decoder packs a texel as ARGB in one word, whereas squish writes the bytes
                // R, G, B, A, hence the reordering.
                const int r = (ours[i] >> 16) & 0xFF, g = (ours[i] >> 8) & 0xFF, b = ours[i] & 0xFF, a = ours[i] >> 24;
                EXPECT_NEAR(r, expected[4 * i + 0], 1) << c.format << " texel " << i;
                EXPECT_NEAR(g, expected[4 * i + 1], 1) << c.format << " texel " << i;
                EXPECT_NEAR(b, expected[4 * i + 2], 1) << c.format << " texel " << i;
                EXPECT_NEAR(a, expected[4 * i + 3], 1) << c.format << " texel " << i;
            }
            // The per-texel fetch sees the same texels as the block decode.
            SurfaceView level{block, c.bytes, 0, 4, 4, 1, uint32_t(c.format)};
            const TexelFetch fetch = GetTexelFetch(c.format);
            for (int i = 0; i < 16; ++i) {
                const Vec4 v = fetch(level, i % 4, i / 4, 0);
                // Exact, unlike the comparison with squish: both values come from the same decoder
                // family, and an eight-bit channel must survive the trip through a float and back.
                EXPECT_EQ(PackColor(v), ours[i]);
            }
        }
    }
}

TEST(Texture, DxtTextureDrawsItsBlocks) {
    // An 8x8 DXT1 texture of four solid blocks, drawn one texel per pixel.
    TestTexture t;
    t.view.kind = TextureKind::Plain;
    t.view.format = D3DFMT_DXT1;
    t.view.levelCount = 1;
    // The zero fill also sets each block's index bytes, 4 to 7, so every texel selects the first
    // colour.
    t.memory.emplace_back(4 * 8, 0);
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int b = 0; b < 4; ++b) {
        uint8_t* block = t.memory[0].data() + b * 8;
        // The first endpoint is an RGB565 value stored low byte first: 0xF800 is full red. Being
        // greater than the black second endpoint, it selects DXT1's opaque four-colour mode.
        block[0] = uint8_t(colours[b]);
        block[1] = uint8_t(colours[b] >> 8);
        block[2] = block[3] = 0;  // c1 = black; indices 0 select c0
    }
    // For block formats the pitch counts a row of blocks, here two of 8 bytes. Blocks 0 and 1
    // therefore form the upper half of the picture and blocks 2 and 3 the lower.
    t.view.levels[0][0] = {t.memory[0].data(), 16, 0, 8, 8, 1, D3DFMT_DXT1};
    Scene s(8, 8);
    s.state.textures[0] = &t.view;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(s.Pixel(6, 1), 0xFF00FF00u);
    EXPECT_EQ(s.Pixel(1, 6), 0xFF0000FFu);
    EXPECT_EQ(s.Pixel(6, 6), 0xFFFFFFFFu);
}

// Ties the adapter profile to the rasterizer: a format added to one of these lists without a
// matching decoder or target description fails here, with its number in the message.
TEST(Texture, EveryFormatTheDeviceOffersIsHandled) {
    const vxd3d9::AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    for (auto* list : {&a.textureFormats, &a.cubeTextureFormats, &a.volumeTextureFormats})
        for (D3DFORMAT f : *list) EXPECT_NE(GetTexelFetch(f), nullptr) << "texture format " << f;
    TargetFormat tf;
    for (D3DFORMAT f : a.renderTargetFormats) EXPECT_TRUE(GetTargetFormat(f, tf)) << "target format " << f;
    DepthFormat df;
    for (D3DFORMAT f : a.depthFormats) EXPECT_TRUE(GetDepthFormat(f, df)) << "depth format " << f;
}

TEST(Texture, VolumeTextureSamplesItsSlices) {
    // 2x2x2: slice 0 dark, slice 1 bright; w picks the slice.
    std::vector<uint8_t> mem(2 * 2 * 2 * 4);
    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < 4; ++i) {
            // Texel i of slice z lies at byte (z * 4 + i) * 4, so slice 1 starts at byte 16, the
            // slice pitch given to the view below.
            const uint32_t c = z ? 0xFFC0C0C0u : 0xFF404040u;
            std::memcpy(&mem[(z * 4 + i) * 4], &c, 4);
        }
    TextureView v;
    v.kind = TextureKind::Volume;
    v.format = D3DFMT_A8R8G8B8;
    v.levelCount = 1;
    v.levels[0][0] = {mem.data(), 8, 16, 2, 2, 2, D3DFMT_A8R8G8B8};
    PipelineState st;
    ResetToDefaults(st);
    st.textures[0] = &v;
    Sampler smp;
    ASSERT_TRUE(PrepareSampler(st, 0, smp));
    EXPECT_NEAR(SampleTexture(smp, 0.25f, 0.25f, 0.25f, Footprint{}).x * 255, 0x40, 0.01);
    EXPECT_NEAR(SampleTexture(smp, 0.25f, 0.25f, 0.75f, Footprint{}).x * 255, 0xC0, 0.01);
    // Changes the prepared sampler directly instead of preparing it again. The slice centres lie
    // at w = 0.25 and 0.75, so w = 0.5 weighs both equally: (0x40 + 0xC0) / 2 = 0x80.
    smp.magFilter = D3DTEXF_LINEAR;
    smp.addressW = D3DTADDRESS_CLAMP;
    EXPECT_NEAR(SampleTexture(smp, 0.25f, 0.25f, 0.5f, Footprint{}).x * 255, 0x80, 0.01);
}

TEST(Texture, PointSpritesSpreadTheTexture) {
    Scene s(16, 16);
    TestTexture t = Checker4x4();
    s.state.textures[0] = &t.view;
    s.state.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE;
    s.state.renderStates[D3DRS_POINTSIZE] = FloatBits(8.0f);
    // The vertex's own coordinates are (0, 0), so without sprite expansion the whole square would
    // show texel (0, 0). Size 8 around (8, 8) covers pixels 4 to 11, and pixel 11 samples u = 7 /
    // 8, texel 3.
    const std::vector<TLVertex> v = {{8, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_POINTLIST, 1, v, kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(4, 4), TexelColour(0, 0));
    EXPECT_EQ(s.Pixel(11, 11), TexelColour(3, 3));
}

}  // namespace
}  // namespace vxr::test
