// Pixel programs: each instruction family run on a quad against values
// worked out from the instruction's definition, version 1.x's ranges,
// modifiers and co-issue, and whole draws whose pictures follow from the
// program: texture reads with mip levels chosen from the quad's
// differences, texkill, cube-map environment mapping through texm3x3, and
// fog, alpha test and depth after the program.
//
// Index
//   Quad runs      version 2.0 arithmetic; version 1.x ranges, modifiers, shifts, co-issue, r0
//   Whole draws    texld blocks and mip levels, texkill, texcoord, texm3x3 environment maps, texbem,
//                  texreg2ar/gb, fog/alpha/depth after the program, partial quads,
//                  a vs_1_1 + ps_1_1 pair against fixed function
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PixelProgram.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"
#include "ShaderAssembler.h"

namespace vxr::test {
namespace {

// ---- Quad runs -----------------------------------------------------------------------------------------


// Runs a program on one quad whose four lanes hold the same inputs and
// returns lane 0's colour.
Vec4 RunQuad(const std::string& text, float max1x = 1.0f, Vec4 v0 = {0.2f, 0.4f, 0.6f, 0.8f}) {
    Program p(text);
    PipelineState state;
    ResetToDefaults(state);
    state.pixelShader1xMax = max1x;
    PixelProgramRunner runner;
    EXPECT_EQ(runner.Prepare(p.decoded, state), DrawResult::Ok);
    PixelQuad q{};
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kQuadLanes; ++l) q.reg[PixelQuad::kSlotColor].v[c][l] = (&v0.x)[c];
    runner.Run(q);
    const QuadReg& r = runner.Color(q);
    return {r.v[0][0], r.v[1][0], r.v[2][0], r.v[3][0]};
}

void ExpectNear(Vec4 got, Vec4 want, const std::string& name, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << name << " x";
    EXPECT_NEAR(got.y, want.y, tol) << name << " y";
    EXPECT_NEAR(got.z, want.z, tol) << name << " z";
    EXPECT_NEAR(got.w, want.w, tol) << name << " w";
}

Vec4 Splat4(float f) {
    return {f, f, f, f};
}

// Constants of the version 2.0 table.
const Vec4 kA{0.5f, -2.0f, 3.0f, 0.25f};
const Vec4 kB{1.0f, 2.0f, 3.0f, 4.0f};
const Vec4 kC{2.0f, 0.5f, -1.0f, 3.0f};
const char* const kDefs20 =
    "ps_2_0\n"
    "def c0, 0.5, -2, 3, 0.25\n"
    "def c1, 1, 2, 3, 4\n"
    "def c2, 2, 0.5, -1, 3\n"
    "def c3, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668\n"
    "def c4, -0.020833334, -0.125, 1, 0.5\n";

template <class F>
Vec4 Per(F f) {
    return {f(kA.x, kB.x, kC.x), f(kA.y, kB.y, kC.y), f(kA.z, kB.z, kC.z), f(kA.w, kB.w, kC.w)};
}

TEST(PixelProgram, Version20ArithmeticFollowsItsDefinitions) {
    const float dot3 = kA.x * kB.x + kA.y * kB.y + kA.z * kB.z;
    const float len = std::sqrt(kB.x * kB.x + kB.y * kB.y + kB.z * kB.z);
    struct Case {
        const char* line;  // writes r0
        Vec4 expected;
    };
    const Case cases[] = {
        {"add r0, c0, c1", Per([](float a, float b, float) { return a + b; })},
        {"sub r0, c0, c1", Per([](float a, float b, float) { return a - b; })},
        {"mul r0, c0, c1", Per([](float a, float b, float) { return a * b; })},
        {"mad r0, c0, c1, c2", Per([](float a, float b, float c) { return a * b + c; })},
        // lrp: a * b + (1 - a) * c
        {"lrp r0, c0, c1, c2", Per([](float a, float b, float c) { return a * b + (1 - a) * c; })},
        {"min r0, c0, c2", Per([](float a, float, float c) { return std::fmin(a, c); })},
        {"max r0, c0, c2", Per([](float a, float, float c) { return std::fmax(a, c); })},
        {"cmp r0, c0, c1, c2", Per([](float a, float b, float c) { return a >= 0 ? b : c; })},
        {"frc r0, c0", Per([](float a, float, float) { return a - std::floor(a); })},
        {"abs r0, c0", Per([](float a, float, float) { return std::fabs(a); })},
        {"mov r0, -c0", Per([](float a, float, float) { return -a; })},
        {"mov_sat r0, c0", Per([](float a, float, float) { return std::fmin(1.0f, std::fmax(0.0f, a)); })},
        {"mov r0, c0.wzyx", {kA.w, kA.z, kA.y, kA.x}},
        {"dp3 r0, c0, c1", Splat4(dot3)},
        {"dp4 r0, c0, c1", Splat4(dot3 + kA.w * kB.w)},
        {"dp2add r0, c0, c1, c2.w", Splat4(kA.x * kB.x + kA.y * kB.y + kC.w)},
        {"rcp r0, c1.w", Splat4(1.0f / kB.w)},
        {"rsq r0, c1.w", Splat4(1.0f / std::sqrt(kB.w))},
        {"exp r0, c0.w", Splat4(std::exp2(kA.w))},
        {"log r0, c1.w", Splat4(std::log2(kB.w))},
        {"pow r0, c1.w, c0.w", Splat4(std::pow(kB.w, kA.w))},
        {"nrm r0, c1", {kB.x / len, kB.y / len, kB.z / len, kB.w / len}},
        {"crs r0.xyz, c0, c1", {kA.y * kB.z - kA.z * kB.y, kA.z * kB.x - kA.x * kB.z, kA.x * kB.y - kA.y * kB.x, 0.0f}},
        {"sincos r0.xy, c0.w, c3, c4", {std::cos(kA.w), std::sin(kA.w), 0.0f, 0.0f}},
        // m3x2: two rows, dot products of c0 with c1 and c2.
        {"m3x2 r0.xy, c0, c1", {dot3, kA.x * kC.x + kA.y * kC.y + kA.z * kC.z, 0.0f, 0.0f}},
        // The diffuse input v0.
        {"mul r0, v0, c1", {0.2f * kB.x, 0.4f * kB.y, 0.6f * kB.z, 0.8f * kB.w}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(kDefs20) + c.line + "\nmov oC0, r0\n";
        ExpectNear(RunQuad(text), c.expected, c.line, 1e-5f * (1 + std::fabs(c.expected.x)));
    }
}

TEST(PixelProgram, Version1xRangesModifiersAndShifts) {
    // c0 = (0.75, 0.25, 0.5, 1), c1 = (0.5, 1, 0.25, 0.75), c2 = (0.125, 0.375, 0.625, 0.875).
    const Vec4 a{0.75f, 0.25f, 0.5f, 1.0f}, b{0.5f, 1.0f, 0.25f, 0.75f}, c{0.125f, 0.375f, 0.625f, 0.875f};
    const char* defs =
        "def c0, 0.75, 0.25, 0.5, 1\n"
        "def c1, 0.5, 1, 0.25, 0.75\n"
        "def c2, 0.125, 0.375, 0.625, 0.875\n";
    auto per = [&](auto f) { return Vec4{f(a.x, b.x, c.x), f(a.y, b.y, c.y), f(a.z, b.z, c.z), f(a.w, b.w, c.w)}; };
    auto clampTo = [](float v, float m) { return std::fmin(m, std::fmax(-m, v)); };
    struct Case {
        const char* version;
        const char* body;  // leaves the result in r0
        float max1x;
        Vec4 expected;
    };
    const float d3 = a.x * b.x + a.y * b.y + a.z * b.z;
    const Case cases[] = {
        {"ps_1_1", "mov r0, c0", 1, a},
        // Sums beyond the range clamp to it after every instruction: with
        // a range of 1, 2a clamps before the multiply; with 8 it does not.
        {"ps_1_1", "add r0, c0, c0\nmul r0, r0, c1", 1,
         per([&](float x, float y, float) { return clampTo(2 * x, 1) * y; })},
        {"ps_1_1", "add r0, c0, c0\nmul r0, r0, c1", 8, per([&](float x, float y, float) { return 2 * x * y; })},
        {"ps_1_1", "mul_x4 r0, c0, c1", 8, per([&](float x, float y, float) { return clampTo(4 * x * y, 8); })},
        {"ps_1_1", "mul_x4 r0, c0, c1", 1, per([&](float x, float y, float) { return clampTo(4 * x * y, 1); })},
        {"ps_1_1", "mov_d2 r0, c0", 1, per([](float x, float, float) { return x / 2; })},
        {"ps_1_1", "mov_x2 r0, c2", 1, per([&](float, float, float z) { return clampTo(2 * z, 1); })},
        {"ps_1_1", "sub_sat r0, c2, c0", 1, per([](float x, float, float z) { return std::fmax(0.0f, z - x); })},
        {"ps_1_1", "sub r0, c2, c0", 1, per([](float x, float, float z) { return z - x; })},
        {"ps_1_1", "mov r0, c0_bias", 1, per([](float x, float, float) { return x - 0.5f; })},
        {"ps_1_1", "mov r0, c0_bx2", 1, per([](float x, float, float) { return 2 * (x - 0.5f); })},
        {"ps_1_1", "mov r0, -c0_bx2", 1, per([](float x, float, float) { return -2 * (x - 0.5f); })},
        {"ps_1_1", "mov r0, 1-c0", 1, per([](float x, float, float) { return 1 - x; })},
        {"ps_1_1", "mov r0, -c0", 1, per([](float x, float, float) { return -x; })},
        {"ps_1_1", "mad r0, c0, c1, c2", 8, per([](float x, float y, float z) { return x * y + z; })},
        {"ps_1_1", "lrp r0, c0, c1, c2", 1, per([](float x, float y, float z) { return x * y + (1 - x) * z; })},
        // dp3 of 1.x writes all four channels.
        {"ps_1_1", "dp3 r0, c0, c1", 8, Splat4(d3)},
        {"ps_1_2", "dp4 r0, c0, c1", 8, Splat4(d3 + a.w * b.w)},
        // cnd: r0.a > 0.5 picks the second source.
        {"ps_1_1", "mov r0, c0\ncnd r0, r0.a, c1, c2", 1, b},
        {"ps_1_1", "mov r0, c0_bias\ncnd r0, r0.a, c1, c2", 1, c},  // r0.a = 0.5
        {"ps_1_2", "cmp r0, c0_bias, c1, c2", 1, per([](float x, float y, float z) { return x - 0.5f >= 0 ? y : z; })},
        // A co-issued pair reads r0 as it was before the pair: alpha gets
        // c0's red, not c1's.
        {"ps_1_1", "mov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.r", 1, {b.x, b.y, b.z, a.x}},
        // The colour is r0, whatever else was written last.
        {"ps_1_1", "mov r0, c1\nmov r1, c2", 1, b},
    };
    for (const Case& k : cases) {
        const std::string text = std::string(k.version) + "\n" + defs + k.body + "\n";
        ExpectNear(RunQuad(text, k.max1x), k.expected, std::string(k.body) + " max " + std::to_string(k.max1x));
    }
}

// Version 1.x programs read their constants within [-1, 1], those the
// program defines and those the device holds alike; 2.0 reads them as they
// are. The result range (8 here) is wide enough not to hide the difference.
TEST(PixelProgram, Version1xConstantsAreClampedOnRead) {
    const float held[4] = {1.25f, -0.5f, -1.5f, 1.0f};
    struct Case {
        const char* text;
        Vec4 expected;
    } cases[] = {
        {"ps_1_1\ndef c2, -0.5, 1.25, 2, 1\nmov r1, c1\nadd r0, r1, c2\n", {0.5f, 0.5f, 0.0f, 2.0f}},
        {"ps_1_3\ndef c2, -0.5, 1.25, 2, 1\nmov r1, c1\nadd r0, r1, c2\n", {0.5f, 0.5f, 0.0f, 2.0f}},
        {"ps_2_0\ndef c2, -0.5, 1.25, 2, 1\nmov r1, c1\nadd r0, r1, c2\nmov oC0, r0\n", {0.75f, 0.75f, 0.5f, 2.0f}},
    };
    for (const Case& c : cases) {
        Program p(c.text);
        PipelineState state;
        ResetToDefaults(state);
        state.pixelShader1xMax = 8.0f;
        std::copy_n(held, 4, state.psConstantsF[1]);
        PixelProgramRunner runner;
        ASSERT_EQ(runner.Prepare(p.decoded, state), DrawResult::Ok) << c.text;
        PixelQuad q{};
        runner.Run(q);
        const QuadReg& r = runner.Color(q);
        ExpectNear({r.v[0][0], r.v[1][0], r.v[2][0], r.v[3][0]}, c.expected, c.text);
    }
}

// ---- Whole draws ---------------------------------------------------------------------------------------

struct ProgramScene : Scene {
    Program program;
    ProgramScene(uint32_t w, uint32_t h, const std::string& text, D3DFORMAT depth = D3DFMT_UNKNOWN)
        : Scene(w, h, D3DFMT_A8R8G8B8, depth), program(text) {
        state.pixelShaderBound = true;
        state.pixelProgram = &program.decoded;
    }
};

uint32_t LevelColour(uint32_t level) {
    const uint32_t colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080};
    return colours[level];
}

TestTexture MipChain16() {
    TestTexture t = TestTexture::Make(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) t.Fill(LevelColour(l), l);
    return t;
}

TEST(PixelProgramDraw, TexldShowsEachTexelAsABlock) {
    TestTexture t = TestTexture::Make(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.Set(x, y, 0xFF000000u | (x * 60 << 16) | (y * 60 << 8) | 0x80);
    ProgramScene s(16, 16, "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
    s.state.textures[0] = &t.view;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    // Pixel centres at integers: pixel x reads u = x / 16, texel floor(u * 4).
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(s.Pixel(x, y), 0xFF000000u | ((x / 4) * 60 << 16) | ((y / 4) * 60 << 8) | 0x80) << x << "," << y;
}

// A 16x16 quad over a 16x16 texture is one texel a pixel (level 0); a
// coordinate scaled by k in the program covers k texels a pixel, level
// log2(k), found from the quad's differences of the computed coordinate.
TEST(PixelProgramDraw, MipLevelComesFromTheQuadsDifferences) {
    TestTexture t = MipChain16();
    struct Case {
        const char* body;
        uint32_t level;
    };
    const Case cases[] = {
        {"texld r0, t0, s0", 0},
        {"mul r1, t0, c0.x\ntexld r0, r1, s0", 1},                   // c0.x = 2
        {"mul r1, t0, c0.y\ntexld r0, r1, s0", 2},                   // c0.y = 4
        {"mov r1, t0\nmov r1.w, c0.w\ntexldb r0, r1, s0", 1},        // bias c0.w = 1
        {"mul r1, t0, c0.x\nmov r1.w, c0.x\ntexldp r0, r1, s0", 0},  // (2u, 2v) / 2
        {"mul r1, t0, c0.z\ntexld r0, r1, s0", 0},                   // c0.z = 0.5 magnifies
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("ps_2_0\ndef c0, 2, 4, 0.5, 1\ndcl t0\ndcl_2d s0\n") + c.body + "\nmov oC0, r0\n";
        ProgramScene s(16, 16, text);
        s.state.textures[0] = &t.view;
        s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(5, 5), LevelColour(c.level)) << c.body;
        EXPECT_EQ(s.Pixel(14, 9), LevelColour(c.level)) << c.body;
    }
}

TEST(PixelProgramDraw, TexkillThrowsAwayPixelsWithANegativeCoordinate) {
    // u runs -0.5..0.5 across, v 0.25..0.75 down: the left half is killed.
    for (const char* text : {"ps_2_0\ndef c0, 0, 1, 0, 1\ndcl t0\ntexkill t0\nmov oC0, c0\n",
                             "ps_1_1\ndef c0, 0, 1, 0, 1\ntexkill t0\nmov r0, c0\n"}) {
        ProgramScene s(16, 8, text, D3DFMT_D24S8);
        DrawStats stats;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 8, 0xFFFFFFFF, 0.5f, -0.5f, 0.25f, 0.5f, 0.75f),
                         kTLFvf, &stats),
                  DrawResult::Ok);
        for (uint32_t x = 0; x < 16; ++x) {
            const float u = -0.5f + float(x) / 16.0f;
            EXPECT_EQ(s.Pixel(x, 3), u < 0 ? 0u : 0xFF00FF00u) << text << " x " << x;
            // A killed pixel leaves depth alone.
            EXPECT_EQ(s.Depth32(x, 3) >> 8, u < 0 ? 0xFFFFFFu : uint32_t(0.5 * 0xFFFFFF + 0.5)) << x;
        }
        EXPECT_EQ(stats.pixelsWritten, 8u * 8u);
    }
}

// texcoord hands 1.x the coordinates themselves, clamped to [0, 1], w = 1:
// u runs -0.5..1.5 across 8 pixels, u(x) = -0.5 + 2 x / 8.
TEST(PixelProgramDraw, TexcoordClampsTheCoordinates) {
    ProgramScene s(8, 2, "ps_1_1\ntexcoord t0\nmov r0, t0\n");
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 2, 0xFFFFFFFF, 0.5f, -0.5f, 0.25f, 1.5f, 0.25f),
                     kTLFvf),
              DrawResult::Ok);
    for (uint32_t x = 0; x < 8; ++x) {
        const double u = std::fmin(1.0, std::fmax(0.0, -0.5 + 2.0 * x / 8));
        EXPECT_NEAR(Channel(s.Pixel(x, 0), 16), 255 * u, 1) << x;
        EXPECT_NEAR(Channel(s.Pixel(x, 0), 8), 255 * 0.25, 1) << x;
        EXPECT_EQ(Channel(s.Pixel(x, 0), 24), 255) << x;
    }
}

// Environment mapping: a normal from a texture (0.5, 0.5, 1 encodes
// (0, 0, 1) after _bx2) through the 3x3 matrix held in texture coordinate
// sets 1..3 gives the cube map direction; texm3x3spec reflects the eye ray
// about it: R = 2 (N.E / N.N) N - E.
struct EnvVertex {
    float x, y, z, rhw;
    float t0[2];
    float rows[3][3];
};
constexpr DWORD kEnvFvf = D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE3(1) |
                          D3DFVF_TEXCOORDSIZE3(2) | D3DFVF_TEXCOORDSIZE3(3);

TEST(PixelProgramDraw, Texm3x3EnvironmentMappingReadsTheCubeFace) {
    TestTexture normal = TestTexture::Make(1, 1, 1);
    normal.Fill(0xFF8080FF);  // (128, 128, 255): N = (1/255, 1/255, 1) after _bx2, z the major axis
    TestTexture cube = TestTexture::Make(2, 2, 1, D3DFMT_A8R8G8B8, TextureKind::Cube);
    const uint32_t faces[6] = {0xFF110000, 0xFF220000, 0xFF330000, 0xFF440000, 0xFF550000, 0xFF660000};
    for (int f = 0; f < 6; ++f) cube.Fill(faces[f], 0, f);
    struct Case {
        const char* name;
        const char* closing;
        float rows[3][3];
        int face;  // +x 0, -x 1, +y 2, -y 3, +z 4, -z 5
    };
    const Case cases[] = {
        {"identity", "texm3x3tex t3, t0_bx2", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4},
        // Rows pick N.z into x: (1, 0, 0) direction.
        {"z to x", "texm3x3tex t3, t0_bx2", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 0},
        {"z to -y", "texm3x3tex t3, t0_bx2", {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, 3},
        // E = (1, 0, 0.5) (a 1.x constant holds [-1, 1]):
        // R = 2 (0.5 / 1) (0, 0, 1) - (1, 0, 0.5) = (-1, 0, 0.5): -x.
        {"specular", "texm3x3spec t3, t0_bx2, c0", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(
                                     "ps_1_1\ndef c0, 1, 0, 0.5, 0\ntex t0\ntexm3x3pad t1, t0_bx2\n"
                                     "texm3x3pad t2, t0_bx2\n") +
                                 c.closing + "\nmov r0, t3\n";
        ProgramScene s(8, 8, text);
        s.state.textures[0] = &normal.view;
        s.state.textures[3] = &cube.view;
        std::vector<EnvVertex> quad;
        const float corners[6][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}};
        for (const auto& p : corners) {
            EnvVertex v{p[0], p[1], 0.5f, 1, {0, 0}, {}};
            std::memcpy(v.rows, c.rows, sizeof v.rows);
            quad.push_back(v);
        }
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, quad, kEnvFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(3, 3), faces[c.face]) << c.name;
    }
}

// texbem: t(n)'s (du, dv) through stage m's matrix moves t(m)'s
// coordinates: u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv; texbeml
// also scales the colour by L * scale + offset.
TEST(PixelProgramDraw, TexbemMovesTheNextReadsCoordinates) {
    for (bool luminance : {false, true}) {
        BumpFixture bump(luminance);
        ProgramScene s(4, 2,
                       luminance ? "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n"
                                 : "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n");
        s.state.textures[0] = &bump.map;
        s.state.textures[1] = &bump.ramp.view;
        auto* ts = s.state.stageStates;
        ts[1][D3DTSS_BUMPENVMAT00] = FloatBits(0.25f);
        ts[1][D3DTSS_BUMPENVMAT11] = FloatBits(0.25f);
        ts[1][D3DTSS_BUMPENVLSCALE] = FloatBits(1.0f);
        ts[1][D3DTSS_BUMPENVLOFFSET] = FloatBits(0.0f);
        ts[1][D3DTSS_TEXCOORDINDEX] = 0;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 2, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_NEAR(Channel(s.Pixel(x, 0), 16), BumpFixture::ExpectedRed(x, luminance), 1)
                << x << " luminance " << luminance;
    }
}

// texreg2ar reads t(m) at (t(n).a, t(n).r), texreg2gb at (t(n).g, t(n).b):
// on a 4x4 grid, texel (floor(4 a), floor(4 r)).
TEST(PixelProgramDraw, TexregReadsAtAnotherTexelsChannels) {
    TestTexture source = TestTexture::Make(1, 1, 1);
    source.Fill(0xA02060E0u);  // a 0xA0, r 0x20, g 0x60, b 0xE0
    TestTexture grid = TestTexture::Make(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) grid.Set(x, y, 0xFF000000u | (x * 64 << 16) | (y * 64 << 8));
    struct Case {
        const char* op;
        uint32_t x, y;
    };
    const Case cases[] = {
        {"texreg2ar", 0xA0 * 4 / 255, 0x20 * 4 / 255},
        {"texreg2gb", 0x60 * 4 / 255, 0xE0 * 4 / 255},
    };
    for (const Case& c : cases) {
        ProgramScene s(4, 4, std::string("ps_1_1\ntex t0\n") + c.op + " t1, t0\nmov r0, t1\n");
        s.state.textures[0] = &source.view;
        s.state.textures[1] = &grid.view;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(1, 2), 0xFF000000u | (c.x * 64 << 16) | (c.y * 64 << 8)) << c.op;
    }
}

TEST(PixelProgramDraw, FogAlphaTestAndDepthFollowTheProgram) {
    // Linear table fog on device depth z = 0.25 between 0 and 1: f = 0.75,
    // colour = f * C + (1 - f) * fog colour, C = (0, 1, 0), fog (1, 0, 0).
    {
        ProgramScene s(8, 8, "ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
        s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
        s.state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
        s.state.renderStates[D3DRS_FOGCOLOR] = 0xFFFF0000;
        s.state.renderStates[D3DRS_FOGSTART] = FloatBits(0.0f);
        s.state.renderStates[D3DRS_FOGEND] = FloatBits(1.0f);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF, 0.25f), kTLFvf), DrawResult::Ok);
        EXPECT_NEAR(Channel(s.Pixel(4, 4), 16), 255 * 0.25, 1);
        EXPECT_NEAR(Channel(s.Pixel(4, 4), 8), 255 * 0.75, 1);
    }
    // Alpha test against the program's alpha: 0x80 / 255 fails GREATER 0x90.
    {
        ProgramScene s(8, 8, "ps_1_1\nmov r0, v0\n");
        s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
        s.state.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
        s.state.renderStates[D3DRS_ALPHAREF] = 0x90;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0x80FFFFFF), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(4, 4), 0u);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xA0FFFFFF), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(4, 4), 0xA0FFFFFFu);
    }
    // Depth: a nearer quad first hides a farther one drawn after it.
    {
        ProgramScene s(8, 8, "ps_1_1\nmov r0, v0\n", D3DFMT_D24S8);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFF0000FF, 0.3f), kTLFvf), DrawResult::Ok);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFF0000, 0.6f), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(4, 4), 0xFF0000FFu);
    }
    // oDepth replaces the interpolated depth: 0.75 written at z 0.25.
    {
        ProgramScene s(8, 8, "ps_2_0\ndef c0, 0.75, 1, 1, 1\nmov oC0, c0\nmov oDepth, c0.x\n", D3DFMT_D24S8);
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF, 0.25f), kTLFvf), DrawResult::Ok);
        // 24-bit depth is rounded in float arithmetic, as every depth write is.
        EXPECT_EQ(s.Depth32(4, 4) >> 8, uint32_t(0.75f * float(0xFFFFFF) + 0.5f));
    }
}

TEST(PixelProgramDraw, PartialQuadsOnlyWriteCoveredPixels) {
    // A triangle with odd corners covers pixels of quads it only grazes;
    // the program's picture must equal the fixed-function coverage.
    const std::vector<TLVertex> tri = {{1.3f, 0.7f, 0.5f, 1, 0xFF00FF00, 0, 0},
                                       {14.2f, 3.1f, 0.5f, 1, 0xFF00FF00, 0, 0},
                                       {4.9f, 12.6f, 0.5f, 1, 0xFF00FF00, 0, 0}};
    Scene fixed(16, 16);
    ASSERT_EQ(fixed.Draw(D3DPT_TRIANGLELIST, 1, tri, kTLFvf), DrawResult::Ok);
    ProgramScene prog(16, 16, "ps_1_1\nmov r0, v0\n");
    ASSERT_EQ(prog.Draw(D3DPT_TRIANGLELIST, 1, tri, kTLFvf), DrawResult::Ok);
    EXPECT_EQ(prog.color, fixed.color);
}

// The same lit, textured quad through fixed function and through a
// vs_1_1 + ps_1_1 pair that computes what fixed function does: diffuse =
// ambient + max(N.L, 0) * light * material per vertex, times the texel.
// Tolerance: one step of an 8-bit channel, for rounding.
struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

TEST(PixelProgramDraw, ProgramPairMatchesFixedFunction) {
    TestTexture t = TestTexture::Make(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.Set(x, y, ((x + y) & 1) ? 0xFFE0C080u : 0xC0406090u);
    // Unit normals leaning away from the light (which shines along +z): N.L
    // = 1, 0.8, 0.8 and 0.64 at the corners.
    const NormalVertex corners[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                                     {1, 1, 0.5f, 0.6f, 0, -0.8f, 1, 0},
                                     {-1, -1, 0.5f, 0, 0.6f, -0.8f, 0, 1},
                                     {1, -1, 0.5f, 0.6f, 0.48f, -0.64f, 1, 1}};
    const std::vector<NormalVertex> quad = {corners[0], corners[1], corners[2], corners[1], corners[3], corners[2]};
    auto setUp = [&](Scene& s) {
        s.state.textures[0] = &t.view;
        s.state.renderStates[D3DRS_LIGHTING] = TRUE;
        s.state.renderStates[D3DRS_AMBIENT] = 0xFF202020;
        s.state.material.Diffuse = {1, 1, 1, 1};
        s.state.material.Ambient = {1, 1, 1, 1};
        s.state.lights[0].Type = D3DLIGHT_DIRECTIONAL;
        s.state.lights[0].Diffuse = {0.8f, 0.6f, 0.4f, 1};
        s.state.lights[0].Direction = {0, 0, 1};
        s.state.lightCount = 1;
    };
    Scene fixed(32, 32);
    setUp(fixed);
    ASSERT_EQ(fixed.Draw(D3DPT_TRIANGLELIST, 2, quad, kNormalFvf), DrawResult::Ok);

    Program vs(
        "vs_1_1\n"
        "dcl_position v0\n"
        "dcl_normal v3\n"
        "dcl_texcoord v7\n"
        "m4x4 oPos, v0, c0\n"
        "dp3 r0.x, v3, c4\n"
        "max r0.x, r0.x, c5.x\n"
        "mad oD0, r0.x, c6, c7\n"
        "mov oT0, v7\n");
    ProgramScene programs(32, 32, "ps_1_1\ntex t0\nmul r0, t0, v0\n");
    setUp(programs);
    const float ambient = float(0x20) / 255.0f;
    const float constants[8][4] = {{1, 0, 0, 0},
                                   {0, 1, 0, 0},
                                   {0, 0, 1, 0},
                                   {0, 0, 0, 1},   // identity rows
                                   {0, 0, -1, 0},  // towards the light
                                   {0, 0, 0, 0},
                                   {0.8f, 0.6f, 0.4f, 0},  // light times material
                                   {ambient, ambient, ambient, 1}};
    std::memcpy(programs.state.vsConstantsF, constants, sizeof constants);
    programs.state.vertexShaderBound = true;
    programs.state.vertexProgram = &vs.decoded;
    ASSERT_EQ(programs.Draw(D3DPT_TRIANGLELIST, 2, quad, kNormalFvf), DrawResult::Ok);

    int worst = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int shift : {0, 8, 16, 24})
                worst =
                    std::max(worst, std::abs(Channel(fixed.Pixel(x, y), shift) - Channel(programs.Pixel(x, y), shift)));
    EXPECT_LE(worst, 1);
    EXPECT_NE(fixed.Pixel(16, 16), 0u);  // the quad was drawn
}

}  // namespace
}  // namespace vxr::test
