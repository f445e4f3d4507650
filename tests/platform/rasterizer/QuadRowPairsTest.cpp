// Pixel-program quads whose program runs two at a time, depth tested a row
// of quads at once (eight pixels of each of a quad row's two rows per load
// and store, AVX2), against the same draw with the quads tested one by one
// and against the general per-pixel code: pictures, depth and stencil
// words, and the counters must be the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FastSampler.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr::test {
namespace {

// Keeps the instruction sets the fast code may use as they were.
struct KeepInstructionSets {
    bool avx2 = FastAvx2(), avx512 = FastAvx512();
    ~KeepInstructionSets() {
        FastAvx2() = avx2;
        FastAvx512() = avx512;
    }
};

TestTexture NoiseTexture(uint32_t size, uint32_t seed) {
    TestTexture t = TestTexture::Make(size, size, 1);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) t.Set(x, y, rng());
    return t;
}

// Triangles large and small over the whole surface, some past its edges,
// thin ones, and pairs at one depth over each other (where LESS and
// LESSEQUAL differ); depths from 0 to 1 both ends included.
std::vector<TLVertex> Triangles(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<TLVertex> v;
    const float w = float(width), h = float(height);
    auto colour = [&] { return uint32_t(rng()) | 0x20000000u; };
    for (int i = 0; i < 48; ++i) {
        const float cx = unit(rng) * w, cy = unit(rng) * h;
        const float r = i % 5 == 0 ? w : i % 5 == 1 ? 1.5f : 3.0f + 30.0f * unit(rng);
        const float z = i % 7 == 0 ? 0.0f : i % 7 == 1 ? 1.0f : unit(rng);
        const bool flat = i % 3 == 0;
        const size_t first = v.size();
        for (int k = 0; k < 3; ++k) {
            const float a = 2.1f * float(k) + unit(rng);
            const float x = cx + r * std::cos(a), y = cy + (i % 11 == 4 ? 0.3f : 1.0f) * r * std::sin(a);
            v.push_back(TLVertex{x, y, flat ? z : unit(rng), 1.0f, colour(), x / 13.0f, y / 7.0f});
        }
        // The same again at the same depths, another colour.
        if (i % 4 == 2)
            for (size_t k = first; k < first + 3; ++k) {
                TLVertex again = v[k];
                again.color = colour();
                v.push_back(again);
            }
    }
    return v;
}

struct Case {
    uint32_t width, height;
    int threads;
    D3DCMPFUNC func;
    bool write, blend;
    uint32_t offsetWords = 0;  // of the depth surface's first row from a 32-byte boundary
    uint32_t pitchWords = 0;   // 0: the width
    bool exact = false;        // the depth rows alone in their own allocation
    bool rows = true;          // the draw tests rows of quads at once
};

TEST(QuadRowPairs, SameAsQuadByQuadAndTheGeneralCode) {
    KeepInstructionSets keep;
    if (!FastAvx2()) return;
    // Pairs of quads, not four: the rows' AVX2 form.
    FastAvx512() = false;
    Program p(
        "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
        "mov r2.w, v0.w\nmov oC0, r2\n");
    TestTexture tex = NoiseTexture(32, 3);
    constexpr D3DCMPFUNC kLess = D3DCMP_LESS, kLessEqual = D3DCMP_LESSEQUAL;
    const Case cases[] = {
        // Tiles whole and cut short, one thread and the tiles' parts of many.
        {64, 48, 1, kLessEqual, true, false},
        {64, 48, 8, kLess, true, true},
        {600, 40, 1, kLess, true, false},
        {600, 40, 8, kLessEqual, true, true},
        {602, 34, 3, kLessEqual, false, false},
        {602, 34, 8, kLess, false, true},
        // Rows not a whole number of eight pixels, padded or odd pitches,
        // rows starting anywhere in a 32-byte line.
        {70, 22, 1, kLess, true, false, 3, 80},
        {70, 22, 8, kLessEqual, true, true, 5, 70},
        {530, 18, 2, kLessEqual, true, false, 7, 544},
        {1030, 20, 8, kLess, true, false, 1, 1031},
        // Rows alone in their allocation: nothing past a row's end is read.
        {70, 22, 1, kLessEqual, true, false, 0, 0, true},
        {602, 34, 8, kLess, true, true, 0, 0, true},
        {1030, 20, 3, kLessEqual, false, false, 0, 0, true},
        // Odd sizes: quads over the edge, tested quad by quad.
        {65, 47, 1, kLessEqual, true, false, 0, 0, false, false},
        {601, 35, 8, kLess, true, true, 0, 0, false, false},
        // Compares the rows are not for.
        {64, 48, 3, D3DCMP_GREATER, true, false, 0, 0, false, false},
        {64, 48, 3, D3DCMP_ALWAYS, true, true, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", threads " << c.threads << ", compare "
                                        << c.func << ", writes " << c.write << ", blend " << c.blend << ", offset "
                                        << c.offsetWords << ", pitch " << c.pitchWords << ", exact " << c.exact);
        const std::vector<TLVertex> v = Triangles(c.width, c.height, c.width * 7 + c.height);
        const uint32_t pitchWords = c.pitchWords ? c.pitchWords : c.width;
        std::mt19937 rng(c.width + c.height);
        PaddedDepth depth(pitchWords, c.height, c.offsetWords, c.exact, rng);
        // 0: the general code, 1: quad by quad, 2: rows of quads.
        std::vector<uint8_t> pictures[3], depths[3];
        DrawStats stats[3];
        for (int mode = 0; mode < 3; ++mode) {
            Scene s(c.width, c.height, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
            depth.Attach(s);
            s.state.pixelShaderBound = true;
            s.state.pixelProgram = &p.decoded;
            s.state.textures[0] = &tex.view;
            s.state.renderStates[D3DRS_ZFUNC] = c.func;
            s.state.renderStates[D3DRS_ZWRITEENABLE] = c.write ? TRUE : FALSE;
            if (c.blend) {
                s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
                s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
            }
            s.raster.SetThreadCount(c.threads);
            s.raster.SetFastPaths(mode > 0);
            s.raster.SetQuadRows(mode == 2);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, kTLFvf, &stats[mode]), DrawResult::Ok);
            EXPECT_EQ(s.raster.UsedQuadPairs(), mode > 0);
            EXPECT_EQ(s.raster.UsedQuadRowPairs(), mode == 2 && c.rows);
            pictures[mode] = s.color;
            depths[mode] = depth.Words();
        }
        size_t drawn = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 4) drawn += pictures[0][i + 3] != 0;
        EXPECT_GT(drawn, size_t(c.width) * c.height / 8);
        for (int mode = 1; mode < 3; ++mode) {
            SCOPED_TRACE(mode == 1 ? "quad by quad" : "rows of quads");
            EXPECT_TRUE(pictures[0] == pictures[mode]);
            EXPECT_TRUE(depths[0] == depths[mode]);
            EXPECT_EQ(stats[0].samplesPassed, stats[mode].samplesPassed);
            EXPECT_EQ(stats[0].pixelsWritten, stats[mode].pixelsWritten);
        }
    }
}

}  // namespace
}  // namespace vxr::test
