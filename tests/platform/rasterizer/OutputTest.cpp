// What reaches the render target and depth buffer: blending arithmetic,
// alpha test, depth and stencil, colour mask, target formats and clears.
#include <gtest/gtest.h>

#include <cmath>

#include "RasterTestKit.h"
#include "ShaderAssembler.h"
#include "ShaderCode.h"

namespace vxr::test {
namespace {

// Renders pre-transformed quads into small in-memory scenes and compares the resulting colour,
// depth and stencil words with values worked out here. A typical test builds a Scene, sets
// Direct3D 9 states in its state block, clears, draws and then reads single pixels back. States
// count from the next Clear or Draw on, so the order of assignments and calls matters.
// Table-driven tests build a new Scene for each case, so neither states nor buffers carry over.
// The blending test has its own reference model: FromArgb unpacks the colours, Factor and Op
// compute a channel, and the test clamps and scales the result.
struct Rgba {
    double r, g, b, a;
};

// Unpacks a 0xAARRGGBB colour to fractions of 255. 0x99336699 becomes r 0.2, g 0.4, b 0.6, a 0.6.
// The top byte needs no mask because the shift is unsigned.
Rgba FromArgb(uint32_t c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

// Returns one factor per channel for source s, destination d and blend constant k. The alpha
// channel takes the alpha of the same colour, so SRCCOLOR multiplies alpha by s.a. Unlisted values
// act as ONE, so a new factor in the test's list needs its own case here.
Rgba Factor(DWORD f, Rgba s, Rgba d, Rgba k) {
    switch (f) {
        case D3DBLEND_ZERO: return {0, 0, 0, 0};
        case D3DBLEND_ONE: return {1, 1, 1, 1};
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
        case D3DBLEND_SRCALPHA: return {s.a, s.a, s.a, s.a};
        case D3DBLEND_INVSRCALPHA: return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
        case D3DBLEND_DESTALPHA: return {d.a, d.a, d.a, d.a};
        case D3DBLEND_INVDESTALPHA: return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
        // The colour channels share one factor, limited by the room left in the destination alpha,
        // while alpha always gets 1. With the test's colours this is min(0.6, 1 - 0.4) = 0.6.
        case D3DBLEND_SRCALPHASAT: {
            const double f2 = std::min(s.a, 1 - d.a);
            return {f2, f2, f2, 1};
        }
        case D3DBLEND_BLENDFACTOR: return k;
        case D3DBLEND_INVBLENDFACTOR: return {1 - k.r, 1 - k.g, 1 - k.b, 1 - k.a};
        default: return {1, 1, 1, 1};
    }
}

// Blends one channel without clamping: SUBTRACT can go below 0 and ADD above 1, and the caller
// must limit the result. ADD is the default case.
double Op(DWORD op, double s, double sf, double d, double df) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
        case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
        // MIN and MAX compare the raw colours and ignore both factors, so for these operations
        // every factor pair must give the same pixel.
        case D3DBLENDOP_MIN: return std::min(s, d);
        case D3DBLENDOP_MAX: return std::max(s, d);
        default: return s * sf + d * df;
    }
}

TEST(Output, BlendingFollowsTheFactorAndOperationArithmetic) {
    // In fractions the source is r 0.2, g 0.4, b 0.6, a 0.6 and the destination about r 0.8, g
    // 0.5, b 0.25, a 0.4. With ONE and ONE, red gives 1.0 for ADD, 0.6 for REVSUBTRACT and -0.6
    // for SUBTRACT, which clamps to 0.
    const uint32_t src = 0x99336699, dst = 0x66CC8040, constant = 0x40808020;
    const DWORD factors[] = {D3DBLEND_ZERO,          D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,    D3DBLEND_INVSRCCOLOR,
                             D3DBLEND_SRCALPHA,      D3DBLEND_INVSRCALPHA,  D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA,
                             D3DBLEND_DESTCOLOR,     D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHASAT, D3DBLEND_BLENDFACTOR,
                             D3DBLEND_INVBLENDFACTOR};
    const DWORD ops[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX};
    const Rgba s = FromArgb(src), d = FromArgb(dst), k = FromArgb(constant);
    // 5 operations with 13 source and 13 destination factors make 845 draws, each in its own 4x4
    // scene.
    for (DWORD op : ops) {
        for (DWORD sf : factors) {
            for (DWORD df : factors) {
                Scene sc(4, 4);
                ASSERT_EQ(sc.Clear(D3DCLEAR_TARGET, dst), DrawResult::Ok);
                // With stage 0 disabled no texture stage changes the vertex colour, so the blender
                // receives exactly src.
                sc.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
                sc.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
                sc.state.renderStates[D3DRS_SRCBLEND] = sf;
                sc.state.renderStates[D3DRS_DESTBLEND] = df;
                sc.state.renderStates[D3DRS_BLENDOP] = op;
                sc.state.renderStates[D3DRS_BLENDFACTOR] = constant;
                ASSERT_EQ(sc.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, src), kTLFvf), DrawResult::Ok);
                const Rgba fs = Factor(sf, s, d, k), fd = Factor(df, s, d, k);
                const double expect[4] = {Op(op, s.r, fs.r, d.r, fd.r), Op(op, s.g, fs.g, d.g, fd.g),
                                          Op(op, s.b, fs.b, d.b, fd.b), Op(op, s.a, fs.a, d.a, fd.a)};
                const uint32_t px = sc.Pixel(1, 1);
                // Bit positions of red, green, blue and alpha, in the same order as expect.
                const int shifts[4] = {16, 8, 0, 24};
                // The expected value is clamped before scaling, as the target cannot hold anything
                // outside 0 to 255. The tolerance of 1 allows for rounding in the rasterizer's own
                // arithmetic.
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(Channel(px, shifts[ch]), 255 * std::clamp(expect[ch], 0.0, 1.0), 1)
                        << "op " << op << " src " << sf << " dst " << df << " channel " << ch;
            }
        }
    }
}

// BOTHSRCALPHA in the source factor implies INVSRCALPHA for the destination. Source alpha 0x40 is
// 64/255, so red becomes 64 and the blue already there 255 - 64 = 191. Had the ZERO below been
// used, blue would be 0.
TEST(Output, BothSrcAlphaSetsTheDestinationFactorToo) {
    Scene sc(4, 4);
    ASSERT_EQ(sc.Clear(D3DCLEAR_TARGET, 0xFF0000FF), DrawResult::Ok);
    sc.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    sc.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    sc.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_BOTHSRCALPHA;
    sc.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ZERO;  // overridden
    ASSERT_EQ(sc.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x40FF0000), kTLFvf), DrawResult::Ok);
    const uint32_t px = sc.Pixel(1, 1);
    EXPECT_NEAR(Channel(px, 16), 64, 1);
    EXPECT_NEAR(Channel(px, 0), 191, 1);
}

// Colour adds with ONE and ONE, 0x80 + 0x10 = 0x90, while alpha uses ZERO and ZERO and ends at 0.
// With shared factors alpha would be 0x80 + 0x40 = 0xC0.
TEST(Output, SeparateAlphaBlendUsesItsOwnFactors) {
    Scene sc(4, 4);
    ASSERT_EQ(sc.Clear(D3DCLEAR_TARGET, 0x80808080), DrawResult::Ok);
    sc.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    auto* rs = sc.state.renderStates;
    rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ONE;
    rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    ASSERT_EQ(sc.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x40101010), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(sc.Pixel(1, 1), 0x00909090u);
}

TEST(Output, AlphaTestComparesAgainstTheReference) {
    // Alpha runs 0..255 across 64 pixels; GREATEREQUAL 128 keeps the right half.
    struct Case {
        DWORD func;
        bool (*keep)(int a);
    };
    const Case cases[] = {
        {D3DCMP_GREATEREQUAL, [](int a) { return a >= 128; }},
        {D3DCMP_LESS, [](int a) { return a < 128; }},
        {D3DCMP_EQUAL, [](int a) { return a == 128; }},
        {D3DCMP_NEVER, [](int) { return false; }},
        {D3DCMP_ALWAYS, [](int) { return true; }},
    };
    for (const Case& c : cases) {
        Scene s(64, 2);
        s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
        s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
        s.state.renderStates[D3DRS_ALPHAFUNC] = c.func;
        s.state.renderStates[D3DRS_ALPHAREF] = 128;
        std::vector<TLVertex> v;
        // One quad per pixel column gives each column a constant alpha, free of interpolation
        // error. Integer division puts 125 in column 31 and 129 in column 32, so the reference of
        // 128 falls between the halves. 64 quads make the 128 triangles drawn below.
        for (int x = 0; x < 64; ++x) {
            // The colour bits stay white so that a kept pixel is nonzero even in column 0, where
            // alpha is 0.
            const DWORD col = (DWORD(x * 255 / 63) << 24) | 0xFFFFFF;
            const auto q = ScreenQuad(float(x), 0, float(x + 1), 2, col);
            v.insert(v.end(), q.begin(), q.end());
        }
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 128, v, kTLFvf), DrawResult::Ok);
        // A rejected pixel must still be 0, so this relies on a new Scene starting with a zeroed
        // target. The alpha formula must match the one used to build the columns.
        for (int x = 0; x < 64; ++x) EXPECT_EQ(s.Pixel(x, 0) != 0, c.keep(x * 255 / 63)) << c.func << " " << x;
    }
}

TEST(Output, DepthTestKeepsTheNearerSurfaceInEveryDepthFormat) {
    for (D3DFORMAT fmt : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
        // Both orders are needed: far first shows that a nearer surface replaces a farther one,
        // near first that a farther one is rejected. Either way the green quad and its depth must
        // remain.
        for (bool farFirst : {true, false}) {
            Scene s(8, 8, D3DFMT_A8R8G8B8, fmt);
            s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
            ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER, 0, 1.0f), DrawResult::Ok);
            const auto nearQuad = ScreenQuad(0, 0, 8, 8, 0xFF00FF00, 0.25f);
            const auto farQuad = ScreenQuad(0, 0, 8, 8, 0xFFFF0000, 0.75f);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, farFirst ? farQuad : nearQuad, kTLFvf), DrawResult::Ok);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, farFirst ? nearQuad : farQuad, kTLFvf), DrawResult::Ok);
            EXPECT_EQ(s.Pixel(3, 3), 0xFF00FF00u) << "format " << fmt;
            // The stored depth is 0.25 in the format's own precision.
            if (fmt == D3DFMT_D16) {
                // 0.25 * 65535 = 16383.75, which rounds to 16384.
                EXPECT_EQ(s.Depth16(3, 3), uint16_t(std::lround(0.25 * 65535)));
            } else if (fmt == D3DFMT_D32) {
                EXPECT_EQ(s.Depth32(3, 3), uint32_t(std::llround(0.25 * 4294967295.0)));
            } else {
                // The 24-bit formats keep depth in the upper bits, so the shift drops the low
                // byte. 0.25 * 16777215 = 4194303.75 rounds to 0x400000.
                EXPECT_EQ(s.Depth32(3, 3) >> 8, uint32_t(std::lround(0.25 * 16777215)));
            }
        }
    }
}

// Depth 1 is the format's greatest value, as a clear of 1 stores it: it
// passes LESSEQUAL against a buffer cleared to 1 and, written, stays the
// farthest (24 bits through float once rounded it up to 2^24, stored as 0).
// Through the general code, the fixed-function walker and pixel programs.
TEST(Output, DepthOfOneIsTheFormatsGreatestValue) {
    // Copies the interpolated vertex colour to the output, so the program path must give the same
    // pixels as the two fixed-function paths.
    static const char* const kProgram = "ps_2_0\ndcl v0\nmov oC0, v0\n";
    std::vector<uint32_t> tokens;
    vxd3dx::ShaderDiagnostic diag;
    ASSERT_TRUE(vxd3dx::AssembleShaderText(kProgram, tokens, diag)) << diag.message;
    // Scenes hold only a pointer to the program, so it is declared outside the loops and outlives
    // them all.
    ShaderProgram program;
    ASSERT_TRUE(DecodeShader(tokens.data(), tokens.size(), program));
    for (D3DFORMAT fmt : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
        for (int path = 0; path < 3; ++path) {
            SCOPED_TRACE(testing::Message() << "format " << fmt << ", path " << path);
            Scene s(8, 8, D3DFMT_A8R8G8B8, fmt);
            // Path 0 turns the fast paths off and so takes the general code; path 1 leaves them on
            // with fixed-function shading; path 2 leaves them on and binds the pixel program.
            s.raster.SetFastPaths(path != 0);
            if (path == 2) {
                s.state.pixelShaderBound = true;
                s.state.pixelProgram = &program;
            }
            s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG2;
            ASSERT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f), DrawResult::Ok);
            // The whole word serves as the reference, low byte included. That works because the
            // later depth-only clear and the draws, with stencil off, leave that byte alone.
            const uint32_t cleared = fmt == D3DFMT_D16 ? s.Depth16(3, 3) : s.Depth32(3, 3);
            s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFF00FF00, 1.0f), kTLFvf), DrawResult::Ok);
            EXPECT_EQ(s.Pixel(3, 3), 0xFF00FF00u);
            // Moves the buffer away from its greatest value, so that the final comparison can only
            // succeed if the draw really wrote its depth.
            ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER, 0, 0.5f), DrawResult::Ok);
            // Depth 1 is behind the 0.5 now stored and would fail LESSEQUAL, so the test must let
            // everything pass.
            s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFF0000, 1.0f), kTLFvf), DrawResult::Ok);
            EXPECT_EQ(fmt == D3DFMT_D16 ? s.Depth16(3, 3) : s.Depth32(3, 3), cleared);
        }
    }
}

// The quad at 0.5 passes against 1.0 and writes its colour, yet the stored depth must stay at the
// cleared 0xFFFFFF.
TEST(Output, DepthWriteOffKeepsTheBuffer) {
    Scene s(8, 8, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER, 0, 1.0f), DrawResult::Ok);
    s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF, 0.5f), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(s.Depth32(2, 2) >> 8, 0xFFFFFFu);
}

TEST(Output, StencilReplaceThenEqualMasksTheSecondDraw) {
    Scene s(16, 16, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), DrawResult::Ok);
    auto* rs = s.state.renderStates;
    // With the depth test off, the stencil comparison alone decides which pixels pass.
    rs[D3DRS_ZENABLE] = D3DZB_FALSE;
    rs[D3DRS_STENCILENABLE] = TRUE;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_REPLACE;
    rs[D3DRS_STENCILREF] = 5;
    // The first draw only marks the square from 4 to 12 with stencil 5; an empty colour mask must
    // not stop stencil writes.
    rs[D3DRS_COLORWRITEENABLE] = 0;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(4, 4, 12, 12, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Depth32(5, 5) & 0xFF, 5u);
    EXPECT_EQ(s.Pixel(5, 5), 0u);

    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_STENCILFUNC] = D3DCMP_EQUAL;
    // Inside the square the stored 5 equals the reference and rises to 6. Outside, 0 fails the
    // comparison, so neither colour nor stencil may change there.
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_INCR;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFF00FF00), kTLFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            EXPECT_EQ(s.Pixel(x, y) == 0xFF00FF00u, inside) << x << "," << y;
            EXPECT_EQ(s.Depth32(x, y) & 0xFF, inside ? 6u : 0u);
        }
}

// Runs each operation on a value that shows its edge: the SAT forms stop at 255 and 0, while INCR
// and DECR wrap around. REPLACE yields the reference, 3. The pixel must be covered exactly once,
// since a second hit would turn INVERT back to 0x0F and INCR to 1.
TEST(Output, StencilOperationsTable) {
    struct Case {
        DWORD op;
        uint32_t before, after;
    };
    const Case cases[] = {{D3DSTENCILOP_KEEP, 7, 7},    {D3DSTENCILOP_ZERO, 7, 0},
                          {D3DSTENCILOP_REPLACE, 7, 3}, {D3DSTENCILOP_INCRSAT, 255, 255},
                          {D3DSTENCILOP_DECRSAT, 0, 0}, {D3DSTENCILOP_INVERT, 0x0F, 0xF0},
                          {D3DSTENCILOP_INCR, 255, 0},  {D3DSTENCILOP_DECR, 0, 255}};
    for (const Case& c : cases) {
        Scene s(4, 4, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
        // Depth is cleared to the farthest value because STENCILPASS applies only where the depth
        // test passes as well.
        ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, c.before), DrawResult::Ok);
        s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
        s.state.renderStates[D3DRS_STENCILREF] = 3;
        s.state.renderStates[D3DRS_STENCILPASS] = c.op;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Depth32(1, 1) & 0xFF, c.after) << "op " << c.op;
    }
}

// Red and blue come from the draw (BB, DD), alpha and green from the clear (11, 33).
TEST(Output, ColourWriteMaskKeepsMaskedChannels) {
    Scene s(4, 4);
    ASSERT_EQ(s.Clear(D3DCLEAR_TARGET, 0x11223344), DrawResult::Ok);
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    s.state.renderStates[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0xAABBCCDD), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), 0x11BB33DDu);
}

TEST(Output, SixteenBitTargetsRoundToTheirPrecision) {
    struct Case {
        D3DFORMAT format;
        uint16_t expected;
    };
    // Colour (1.0, 0.5, 0.25, alpha 0.5).
    const Case cases[] = {{D3DFMT_R5G6B5, uint16_t((31 << 11) | (32 << 5) | 8)},
                          {D3DFMT_X1R5G5B5, uint16_t(0x8000 | (31 << 10) | (16 << 5) | 8)},
                          {D3DFMT_A1R5G5B5, uint16_t(0x8000 | (31 << 10) | (16 << 5) | 8)},
                          {D3DFMT_A4R4G4B4, uint16_t((8 << 12) | (15 << 8) | (8 << 4) | 4)}};
    // Each channel is rounded to the nearest step, not truncated: 0x80 is 0.502, giving 31.6 or 32
    // in six bits, 15.6 or 16 in five and 7.5 or 8 in four. 0x40 gives 7.8 or 8 in five bits and
    // 3.8 or 4 in four. One-bit alpha rounds up to 1, and X1R5G5B5 is expected to have its unused
    // bit set.
    for (const Case& c : cases) {
        Scene s(4, 4, c.format);
        s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x80FF8040), kTLFvf), DrawResult::Ok);
        uint16_t v;
        // Reads pixel (1, 1): four pixels of row 0 plus one, at two bytes each, is byte 10. This
        // assumes rows without padding.
        std::memcpy(&v, s.color.data() + (4 + 1) * 2, 2);
        EXPECT_EQ(v, c.expected) << "format " << c.format;
    }
}

TEST(Output, ClearHonoursRectanglesViewportAndMissingDepth) {
    Scene s(16, 16);
    // The viewport covers 2 to 14 on both axes and cuts both rectangles: 0..6 shrinks to 2..6 and
    // 10..20 to 10..14. The second also reaches past the target itself.
    s.state.viewport = {2, 2, 12, 12, 0, 1};
    const RECT rects[] = {{0, 0, 6, 6}, {10, 10, 20, 20}};
    ASSERT_EQ(s.raster.Clear(s.state, 2, rects, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), DrawResult::Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool first = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool second = x >= 10 && x < 14 && y >= 10 && y < 14;
            EXPECT_EQ(s.Pixel(x, y) == 0xFF112233u, first || second) << x << "," << y;
        }
    // No depth buffer: clearing it fails and clears nothing, the colour neither.
    EXPECT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF), DrawResult::InvalidCall);
    // This pixel lies inside the viewport but outside both rectangles, so it is still 0 unless the
    // failed clear touched the colour.
    EXPECT_EQ(s.Pixel(8, 8), 0u);
}

// A depth clear keeps the stencil bits and a stencil clear the depth bits;
// clearing both (or a format without stencil) leaves nothing of the old
// word. Every word starts as a pattern; after the clear it must be the
// pattern's kept bits and the cleared value's, in every pixel.
TEST(Output, DepthAndStencilClearsKeepTheOtherPart) {
    struct Case {
        D3DFORMAT format;
        DWORD flags;
        uint32_t expected;  // from old 0xA5C3E781 (low bytes for D16), z 0.5, stencil 0x3C
    };
    // D24S8: depth 0x800000 (0.5 of 2^24 - 1, rounded) above stencil 0x3C.
    const Case cases[] = {
        {D3DFMT_D24S8, D3DCLEAR_ZBUFFER, (0x800000u << 8) | 0x81u},
        {D3DFMT_D24S8, D3DCLEAR_STENCIL, 0xA5C3E700u | 0x3Cu},
        {D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, (0x800000u << 8) | 0x3Cu},
        {D3DFMT_D24X8, D3DCLEAR_ZBUFFER, (0x800000u << 8) | 0x81u},
        {D3DFMT_D32, D3DCLEAR_ZBUFFER, 0x80000000u},
        {D3DFMT_D16, D3DCLEAR_ZBUFFER, 0x8000u},
    };
    // In the other formats 0.5 also rounds up: 32767.5 to 0x8000 for D16 and 2147483647.5 to
    // 0x80000000 for D32. D24X8 has no stencil, but its unused low byte must survive a depth clear
    // too, here as 0x81.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " flags " << c.flags);
        // 13 is not a multiple of 4 or 8, so a clear that works in blocks must also get the end of
        // each row right.
        Scene s(13, 5, D3DFMT_A8R8G8B8, c.format);
        const uint32_t bytes = c.format == D3DFMT_D16 ? 2 : 4;
        const uint32_t old = 0xA5C3E781u;
        // Fills the buffer as one run of words, so rows must have no padding. For D16 only the low
        // two bytes are copied, 0xE781 on a little-endian machine.
        for (size_t i = 0; i + bytes <= s.depth.size(); i += bytes) std::memcpy(s.depth.data() + i, &old, bytes);
        ASSERT_EQ(s.Clear(c.flags, 0, 0.5f, 0x3C), DrawResult::Ok);
        for (size_t i = 0; i + bytes <= s.depth.size(); i += bytes) {
            // Zeroed first because D16 fills only two of the four bytes, and the comparison uses
            // the whole word.
            uint32_t word = 0;
            std::memcpy(&word, s.depth.data() + i, bytes);
            ASSERT_EQ(word, c.expected) << "byte " << i;
        }
    }
}

// Inside the 8x8 corner, 0.5 fails against the cleared 0 and nothing is drawn. Pixels beyond the
// depth buffer count as passing and take the colour.
TEST(Output, DepthBufferSmallerThanTheTargetTestsOnlyWhereItExists) {
    Scene s(16, 16, D3DFMT_A8R8G8B8, D3DFMT_D16);
    s.state.depthStencil.width = 8;  // an 8x8 depth buffer at the same pitch
    s.state.depthStencil.height = 8;
    ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER, 0, 0.0f), DrawResult::Ok);  // nothing passes LESSEQUAL inside
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFFFFFFFF, 0.5f), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(3, 3), 0u);
    EXPECT_EQ(s.Pixel(12, 12), 0xFFFFFFFFu);
    // This pixel is in a row the depth buffer has but right of its 8 columns, so the width must be
    // checked as well as the height.
    EXPECT_EQ(s.Pixel(12, 3), 0xFFFFFFFFu);
}

// The first quad covers 8 x 4 = 32 pixels, all nearer than the cleared 1.0. Pixels on the diagonal
// shared by its two triangles must be counted once.
TEST(Output, StatsCountPassingSamples) {
    Scene s(8, 8, D3DFMT_A8R8G8B8, D3DFMT_D24X8);
    ASSERT_EQ(s.Clear(D3DCLEAR_ZBUFFER, 0, 1.0f), DrawResult::Ok);
    DrawStats stats;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 4, 0xFFFFFFFF, 0.5f), kTLFvf, &stats), DrawResult::Ok);
    EXPECT_EQ(stats.samplesPassed, 32u);
    EXPECT_EQ(stats.pixelsWritten, 32u);
    EXPECT_EQ(stats.trianglesRasterized, 2u);
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF, 0.75f), kTLFvf, &stats), DrawResult::Ok);
    // Of 64 pixels, the upper 32 at 0.75 lie behind the stored 0.5 and the lower 32 pass. The same
    // stats object is passed again, so each draw must start its counts anew; a running total would
    // be 64.
    EXPECT_EQ(stats.samplesPassed, 32u);  // the upper half is hidden
}

}  // namespace
}  // namespace vxr::test
