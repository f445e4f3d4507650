// The fast walker finds the spans of a triangle at most eight columns wide
// (in the part of a tile it draws) from the edge functions at those
// columns, in 32-bit lanes where every value it walks fits, and wider or
// larger ones row by row: either way it must draw exactly what the general
// per-pixel code draws. Shapes on both sides of each limit (four and five
// columns, eight and nine, steps and edge values near what 32 bits hold),
// one-pixel and degenerate ones, slivers with empty rows, across tile
// borders, with AVX2 and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FastSampler.h"
#include "RasterTestKit.h"

namespace vxr::test {
namespace {

// Wider than one tile and three tiles high: cells of every shape straddle
// the borders at x = 512 and 1024 and y = 16 and 32.
constexpr uint32_t kWidth = 1040, kHeight = 48;

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    bool fast = false;
};

// A scissor rectangle of the target, or none.
struct Window {
    bool on = false;
    RECT rect{};
};

Picture Draw(const std::vector<TLVertex>& v, const Window& window, bool fastPaths) {
    Scene s(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    // Colour, coordinates and depth differ at every corner, so that each
    // pixel's values come from its own position.
    TestTexture tex = TestTexture::Make(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = 16 >> l;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                tex.Set(x, y, 0xFF000000u | (x * 37 + l * 50) << 16 | (y * 53) << 8 | 0x40, l);
    }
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
    p.fast = s.raster.UsedFastPath();
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

// The fast walker's picture (with AVX2 where the processor has it, and
// without) against the general code's.
void ExpectSameAsGeneral(const std::vector<TLVertex>& v, const Window& window, const std::string& what) {
    const Picture reference = Draw(v, window, false);
    ASSERT_FALSE(reference.fast);
    auto check = [&](const Picture& fast, const std::string& where) {
        EXPECT_TRUE(fast.fast) << where;
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < fast.color.size(); ++i)
            if (fast.color[i] != reference.color[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << where << ": first at pixel " << first / 4 % kWidth << ", " << first / 4 / kWidth;
        EXPECT_TRUE(fast.depth == reference.depth) << where;
        EXPECT_EQ(fast.stats.pixelsWritten, reference.stats.pixelsWritten) << where;
        EXPECT_EQ(fast.stats.samplesPassed, reference.stats.samplesPassed) << where;
    };
    check(Draw(v, window, true), what);
#if defined(VX_FAST_SAMPLER)
    if (FastAvx2()) {
        FastAvx2() = false;
        const Picture fast = Draw(v, window, true);
        FastAvx2() = true;
        check(fast, what + ", without AVX2");
    }
#endif
}

// A corner with its own colour, depth and coordinates.
TLVertex Corner(double x, double y, int k) {
    static constexpr DWORD kColors[3] = {0xFFFF4020, 0xFF20FF40, 0xFF4020FF};
    return {float(x), float(y), 0.2f + 0.3f * float(k), 1.0f, kColors[k], float(x) * 0.37f, float(y) * 0.29f};
}

TEST(NarrowTriangles, DrawTheGeneralCodesPixels) {
    struct Shape {
        const char* name;
        double x[3], y[3];  // from the cell's origin, before the offset
        int cellW, cellH;
    };
    const Shape shapes[] = {
        // One pixel centre or none inside.
        {"one pixel", {0.4, 1.6, 0.4}, {0.4, 0.4, 1.6}, 3, 3},
        {"between centres", {0.1, 0.9, 0.1}, {0.1, 0.1, 0.9}, 2, 2},
        // All three corners on one line: no area, nothing drawn.
        {"degenerate", {0, 3, 6}, {0, 1.5, 3}, 7, 4},
        // Four columns (one block of lanes) and five (two).
        {"four columns", {0, 3.9, 0.2}, {0, 0.6, 5.1}, 5, 6},
        {"five columns", {0, 4.7, 1.1}, {0, 2.2, 5.6}, 6, 7},
        // Eight columns (the widest read off the edges) and nine (row by row).
        {"eight columns", {0.1, 7.9, 3.3}, {0, 3.1, 6.2}, 9, 8},
        {"nine columns", {0.1, 8.9, 3.3}, {0, 3.1, 6.2}, 10, 8},
        // Thin and steep: most rows have no pixel, the first covered one
        // comes after empty ones.
        {"steep sliver", {0, 7.5, 7.62}, {0, 15.3, 15.9}, 9, 17},
        {"flat sliver", {0, 7.9, 0.25}, {0, 0.3, 0.55}, 9, 2},
        // Taller than a tile: its part of each tile walked on its own.
        {"tall", {0.5, 6.5, 3.2}, {0, 2, 40}, 8, 41},
    };
    for (const Shape& shape : shapes) {
        for (int winding = 0; winding < 2; ++winding) {
            const int order[3] = {0, winding ? 2 : 1, winding ? 1 : 2};
            std::vector<TLVertex> v;
            // Cells across the whole target, each moved by its own
            // sixteenth of a pixel in x and y.
            const int cellsX = int(kWidth) / shape.cellW, cellsY = int(kHeight) / shape.cellH;
            for (int cy = 0; cy < cellsY; ++cy)
                for (int cx = 0; cx < cellsX; ++cx) {
                    const int n = cy * cellsX + cx;
                    const double ox = cx * shape.cellW + (n % 16) / 16.0, oy = cy * shape.cellH + (n / 16 % 16) / 16.0;
                    for (int k : order) v.push_back(Corner(ox + shape.x[k], oy + shape.y[k], k));
                }
            ExpectSameAsGeneral(v, {}, std::string(shape.name) + (winding ? ", counter-clockwise" : ", clockwise"));
        }
    }
}

// Scissor windows of one, four, five, eight and nine columns (one block of
// lanes, two, the widest read off the edges, row by row) onto triangles
// from 40 to 2000 pixels across: edge values at the window run from well
// inside 32 bits to far beyond, the steps from small to above 2^23, so the
// triangles are taken either way near the limits.
TEST(NarrowTriangles, NarrowWindowsOntoLargeTrianglesDrawTheGeneralCodesPixels) {
    for (double size : {40.0, 90.0, 120.0, 127.9, 128.1, 181.0, 260.0, 2000.0}) {
        // A right triangle and a slanted one through the target's middle.
        const double cx = 520.3, cy = 23.7;
        const double shapes[2][6] = {
            {cx - size / 2, cx + size / 2, cx - size / 2, cy - size / 2, cy - size / 2, cy + size / 2},
            {cx - size * 0.45, cx + size * 0.55, cx - size * 0.1, cy - size * 0.7, cy + size * 0.05, cy + size * 0.6},
        };
        for (const auto& s : shapes) {
            std::vector<TLVertex> v;
            for (int k = 0; k < 3; ++k) v.push_back(Corner(s[k], s[3 + k], k));
            for (int width : {1, 4, 5, 8, 9}) {
                // Across the tile borders at x = 512 and 1024.
                for (int left : {509, 1021}) {
                    Window w;
                    w.on = true;
                    w.rect = {left, 0, left + width, LONG(kHeight)};
                    ExpectSameAsGeneral(v, w,
                                        "size " + std::to_string(size) + ", window " + std::to_string(left) + " + " +
                                            std::to_string(width));
                }
            }
        }
    }
}

}  // namespace
}  // namespace vxr::test
