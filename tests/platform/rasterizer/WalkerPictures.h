// What the walker tests share: a strip of tiles drawn with one textured
// draw, fast and through the general per-pixel code, and compared bit for
// bit; triangle shapes repeated in cells across it, and large triangles
// through its middle.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr::test::walk {

// Wider than one tile and three tiles high: shapes straddle the borders at
// x = 512 and 1024 and y = 16 and 32.
constexpr uint32_t kWidth = 1040, kHeight = 48;

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    bool tookPath = false;  // the fast walker (fixed function) or quads in pairs (a program)
    bool sixteenLanes = false;  // the walker's instance of sixteen lanes
};

// A 16 x 16 texture with its full chain, every texel of every level its
// own colour.
inline TestTexture WalkerTexture() {
    TestTexture tex = TestTexture::Make(16, 16, 5);
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t n = 16 >> l;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                tex.Set(x, y, 0xFF000000u | (x * 37 + l * 50) << 16 | (y * 53) << 8 | 0x40, l);
    }
    return tex;
}

// The depth states the walker's sixteen-lane instances fix (for a target
// without alpha and the default first stage, texture times diffuse).
struct SixteenLaneState {
    const char* name;
    DWORD zEnable, zWrite, zFunc;
};
constexpr SixteenLaneState kSixteenLaneStates[] = {
    {"less-equal", D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL},
    {"less-equal, no depth write", D3DZB_TRUE, FALSE, D3DCMP_LESSEQUAL},
    {"less", D3DZB_TRUE, TRUE, D3DCMP_LESS},
    {"no depth test", D3DZB_FALSE, FALSE, D3DCMP_LESSEQUAL},
};

// A scissor rectangle of the target, or none.
struct Window {
    bool on = false;
    RECT rect{};
};

// The draw with fixed-function texturing, or with `program` where given;
// `edit` changes the states last.
inline Picture Draw(const std::vector<TLVertex>& v, const Window& window, bool fastPaths,
                    const Program* program = nullptr, const std::function<void(Scene&)>& edit = nullptr) {
    Scene s(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    // Colour, coordinates and depth differ at every corner, so that each
    // pixel's values come from its own position.
    TestTexture tex = WalkerTexture();
    if (program) {
        s.state.pixelShaderBound = true;
        s.state.pixelProgram = &program->decoded;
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
    if (edit) edit(s);
    s.raster.SetFastPaths(fastPaths);
    s.raster.SetThreadCount(1);
    EXPECT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f), DrawResult::Ok);
    Picture p;
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, kTLFvf, &p.stats), DrawResult::Ok);
    p.tookPath = program ? s.raster.UsedQuadPairs() : s.raster.UsedFastPath();
    p.sixteenLanes = s.raster.UsedSixteenLanes();
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

inline void ExpectSamePixels(const Picture& fast, const Picture& reference, const std::string& where) {
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < fast.color.size(); ++i)
        if (fast.color[i] != reference.color[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << where << ": first at pixel " << first / 4 % kWidth << ", " << first / 4 / kWidth;
    EXPECT_TRUE(fast.depth == reference.depth) << where;
    EXPECT_EQ(fast.stats.pixelsWritten, reference.stats.pixelsWritten) << where;
    EXPECT_EQ(fast.stats.samplesPassed, reference.stats.samplesPassed) << where;
}

// A corner with its own colour, depth and coordinates; the third corner's
// colour alpha as given.
inline TLVertex Corner(double x, double y, int k, uint8_t thirdAlpha) {
    const DWORD colors[3] = {0xFFFF4020, 0xFF20FF40, DWORD(thirdAlpha) << 24 | 0x4020FF};
    return {float(x), float(y), 0.2f + 0.3f * float(k), 1.0f, colors[k], float(x) * 0.37f, float(y) * 0.29f};
}

struct Shape {
    const char* name;
    double x[3], y[3];  // from the cell's origin, before the offset
    int cellW, cellH;
    bool nudge = true;  // cells moved by sixteenths of a pixel (else corners stay where given)
};

// The shape in cells across the whole target, each (where nudged) moved by
// its own sixteenth of a pixel in x and y.
inline std::vector<TLVertex> Cells(const Shape& shape, bool counterClockwise, uint8_t thirdAlpha) {
    const int order[3] = {0, counterClockwise ? 2 : 1, counterClockwise ? 1 : 2};
    std::vector<TLVertex> v;
    const int cellsX = int(kWidth) / shape.cellW, cellsY = int(kHeight) / shape.cellH;
    for (int cy = 0; cy < cellsY; ++cy)
        for (int cx = 0; cx < cellsX; ++cx) {
            const int n = cy * cellsX + cx;
            const double nx = shape.nudge ? (n % 16) / 16.0 : 0, ny = shape.nudge ? (n / 16 % 16) / 16.0 : 0;
            const double ox = cx * shape.cellW + nx, oy = cy * shape.cellH + ny;
            for (int k : order) v.push_back(Corner(ox + shape.x[k], oy + shape.y[k], k, thirdAlpha));
        }
    return v;
}

// A right triangle and a slanted one `size` pixels across through the
// target's middle.
inline std::array<std::vector<TLVertex>, 2> LargeTriangles(double size, uint8_t thirdAlpha) {
    const double cx = 520.3, cy = 23.7;
    const double shapes[2][6] = {
        {cx - size / 2, cx + size / 2, cx - size / 2, cy - size / 2, cy - size / 2, cy + size / 2},
        {cx - size * 0.45, cx + size * 0.55, cx - size * 0.1, cy - size * 0.7, cy + size * 0.05, cy + size * 0.6},
    };
    std::array<std::vector<TLVertex>, 2> out;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) out[i].push_back(Corner(shapes[i][k], shapes[i][3 + k], k, thirdAlpha));
    return out;
}

}  // namespace vxr::test::walk
