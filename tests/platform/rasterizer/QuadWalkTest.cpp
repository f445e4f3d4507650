// Pixel programs' quads are found from the edge functions, four lanes at a
// time in 32 bits where every value of a triangle's bounds fits (its edges'
// steps below 128 pixels), row by row otherwise: either way the quads, their
// lanes and their order must be those of the general per-lane code, so the
// pictures and counters match bit for bit. Shapes on both sides of the limit,
// one-row and one-column ones, corners exactly on pixel centres (the top-left
// rule decides ties), rows of more than sixteen quads, slivers with empty
// rows, across tile borders and in scissor windows with odd and even edges;
// quads in pairs (AVX2) and one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FastSampler.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr::test {
namespace {

// Wider than one tile and three tiles high: shapes straddle the borders at
// x = 512 and 1024 and y = 16 and 32.
constexpr uint32_t kWidth = 1040, kHeight = 48;

// Two dependent reads, the colour and both coordinates: the draw runs its
// quads in pairs where AVX2 is there.
const char* const kProgram =
    "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
    "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
    "mov r2.w, v0.w\nmov oC0, r2\n";

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    bool pairs = false;
};

// A scissor rectangle of the target, or none.
struct Window {
    bool on = false;
    RECT rect{};
};

Picture Draw(const std::vector<TLVertex>& v, const Window& window, bool fastPaths) {
    static const Program program(kProgram);
    Scene s(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    TestTexture tex = TestTexture::Make(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = 16 >> l;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                tex.Set(x, y, 0xFF000000u | (x * 37 + l * 50) << 16 | (y * 53) << 8 | 0x40, l);
    }
    s.state.pixelShaderBound = true;
    s.state.pixelProgram = &program.decoded;
    s.state.textures[0] = &tex.view;
    s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
    s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    if (window.on) {
        s.state.renderStates[D3DRS_SCISSORTESTENABLE] = TRUE;
        s.state.scissor = window.rect;
    }
    s.raster.SetFastPaths(fastPaths);
    s.raster.SetThreadCount(1);
    EXPECT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f), DrawResult::Ok);
    Picture p;
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, kTLFvf, &p.stats), DrawResult::Ok);
    p.pairs = s.raster.UsedQuadPairs();
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

// The quad walker's picture in pairs (with AVX2 where the processor has it)
// and one quad at a time (without), against the general code's.
void ExpectSameAsGeneral(const std::vector<TLVertex>& v, const Window& window, const std::string& what) {
    const Picture reference = Draw(v, window, false);
    auto check = [&](const Picture& fast, const std::string& where) {
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < fast.color.size(); ++i)
            if (fast.color[i] != reference.color[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << where << ": first at pixel " << first / 4 % kWidth << ", " << first / 4 / kWidth;
        EXPECT_TRUE(fast.depth == reference.depth) << where;
        EXPECT_EQ(fast.stats.pixelsWritten, reference.stats.pixelsWritten) << where;
        EXPECT_EQ(fast.stats.samplesPassed, reference.stats.samplesPassed) << where;
    };
    const Picture fast = Draw(v, window, true);
    EXPECT_EQ(fast.pairs, FastAvx2()) << what;
    check(fast, what);
    if (FastAvx2()) {
        FastAvx2() = false;
        const Picture single = Draw(v, window, true);
        FastAvx2() = true;
        EXPECT_FALSE(single.pairs) << what;
        check(single, what + ", one quad at a time");
    }
}

// A corner with its own colour, depth and coordinates.
TLVertex Corner(double x, double y, int k) {
    static constexpr DWORD kColors[3] = {0xFFFF4020, 0xFF20FF40, 0xC04020FF};
    return {float(x), float(y), 0.2f + 0.3f * float(k), 1.0f, kColors[k], float(x) * 0.37f, float(y) * 0.29f};
}

TEST(QuadWalk, ShapesDrawTheGeneralCodesPixels) {
    struct Shape {
        const char* name;
        double x[3], y[3];  // from the cell's origin, before the offset
        int cellW, cellH;
        bool nudge;  // cells moved by sixteenths of a pixel (else corners stay where given)
    };
    const Shape shapes[] = {
        {"one pixel", {0.4, 1.6, 0.4}, {0.4, 0.4, 1.6}, 3, 3, true},
        {"between centres", {0.1, 0.9, 0.1}, {0.1, 0.1, 0.9}, 2, 2, true},
        {"degenerate", {0, 3, 6}, {0, 1.5, 3}, 7, 4, true},
        // A row of centres only (an odd and an even one as the cells move),
        // a column only.
        {"one row", {0.2, 9.7, 0.2}, {0.6, 0.6, 1.4}, 11, 2, true},
        {"one column", {0.6, 1.4, 0.6}, {0.2, 9.7, 9.7}, 2, 11, true},
        // Corners on pixel centres: edges through centres, decided by the
        // top-left rule (top and bottom, left and right edges, both
        // diagonals), the cells an odd and an even number of pixels apart.
        {"ties, right triangle", {0, 6, 0}, {0, 0, 6}, 7, 7, false},
        {"ties, other half", {6, 6, 0}, {0, 6, 6}, 7, 7, false},
        {"ties, flat top", {0, 8, 4}, {0, 0, 5}, 9, 6, false},
        {"ties, flat bottom", {4, 8, 0}, {0, 5, 5}, 9, 6, false},
        {"ties, even cells", {0, 5, 0}, {0, 0, 5}, 6, 6, false},
        {"steep sliver", {0, 7.5, 7.62}, {0, 15.3, 15.9}, 9, 17, true},
        {"flat sliver", {0, 7.9, 0.25}, {0, 0.3, 0.55}, 9, 2, true},
        // Rows of more than sixteen quads, and of exactly sixteen.
        {"wide", {0.3, 45.2, 12.1}, {0.2, 3.1, 7.8}, 47, 9, true},
        {"sixteen quads", {0.5, 31.5, 0.5}, {0.5, 0.5, 5.5}, 33, 6, false},
        // Taller than a tile: its part of each tile walked on its own.
        {"tall", {0.5, 6.5, 3.2}, {0, 2, 40}, 8, 41, true},
    };
    for (const Shape& shape : shapes) {
        for (int winding = 0; winding < 2; ++winding) {
            const int order[3] = {0, winding ? 2 : 1, winding ? 1 : 2};
            std::vector<TLVertex> v;
            const int cellsX = int(kWidth) / shape.cellW, cellsY = int(kHeight) / shape.cellH;
            for (int cy = 0; cy < cellsY; ++cy)
                for (int cx = 0; cx < cellsX; ++cx) {
                    const int n = cy * cellsX + cx;
                    const double nx = shape.nudge ? (n % 16) / 16.0 : 0, ny = shape.nudge ? (n / 16 % 16) / 16.0 : 0;
                    const double ox = cx * shape.cellW + nx, oy = cy * shape.cellH + ny;
                    for (int k : order) v.push_back(Corner(ox + shape.x[k], oy + shape.y[k], k));
                }
            ExpectSameAsGeneral(v, {}, std::string(shape.name) + (winding ? ", counter-clockwise" : ", clockwise"));
        }
    }
}

// Triangles from 40 to 2000 pixels across, below and above the 128 pixels
// (edge steps of 2^15 sub-pixels) where the walk turns to rows, whole and
// through scissor windows with odd and even edges, across the tile borders
// and inside a tile.
TEST(QuadWalk, LargeTrianglesAndWindowsDrawTheGeneralCodesPixels) {
    for (double size : {40.0, 90.0, 127.9, 128.1, 260.0, 2000.0}) {
        const double cx = 520.3, cy = 23.7;
        const double shapes[2][6] = {
            {cx - size / 2, cx + size / 2, cx - size / 2, cy - size / 2, cy - size / 2, cy + size / 2},
            {cx - size * 0.45, cx + size * 0.55, cx - size * 0.1, cy - size * 0.7, cy + size * 0.05, cy + size * 0.6},
        };
        for (const auto& s : shapes) {
            std::vector<TLVertex> v;
            for (int k = 0; k < 3; ++k) v.push_back(Corner(s[k], s[3 + k], k));
            const std::string name = "size " + std::to_string(size);
            ExpectSameAsGeneral(v, {}, name);
            for (int left : {509, 510, 521, 522}) {
                for (int width : {1, 2, 5, 40}) {
                    Window w;
                    w.on = true;
                    w.rect = {left, 3, left + width, 3 + width};
                    ExpectSameAsGeneral(v, w, name + ", window " + std::to_string(left) + " + " + std::to_string(width));
                }
            }
        }
    }
}

}  // namespace
}  // namespace vxr::test
