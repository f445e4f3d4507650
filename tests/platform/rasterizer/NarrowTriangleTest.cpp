// The fast walker finds the spans of a triangle at most eight columns wide
// (in the part of a tile it draws) from the edge functions at those
// columns, in 32-bit lanes where every value it walks fits, and wider or
// larger ones row by row: either way it must draw exactly what the general
// per-pixel code draws. Shapes on both sides of each limit (four and five
// columns, eight and nine, sixteen and seventeen (two pieces of eight or
// row by row), eight rows and nine, steps and edge values near what 32
// bits hold), one-pixel and degenerate ones, slivers with empty rows,
// across tile borders, with AVX2 and without (and with AVX-512 and
// without).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "FastSampler.h"
#include "WalkerPictures.h"

namespace vxr::test {
namespace {

using namespace walk;

// The fast walker's picture (with AVX2 where the processor has it, and
// without) against the general code's; `edit` changes the states last.
void ExpectSameAsGeneral(const std::vector<TLVertex>& v, const Window& window, const std::string& what,
                         const std::function<void(Scene&)>& edit = nullptr) {
    const Picture reference = Draw(v, window, false, nullptr, edit);
    ASSERT_FALSE(reference.tookPath);
    auto check = [&](const Picture& fast, const std::string& where) {
        EXPECT_TRUE(fast.tookPath) << where;
        ExpectSamePixels(fast, reference, where);
    };
    check(Draw(v, window, true, nullptr, edit), what);
#if defined(VX_FAST_SAMPLER)
    if (FastAvx512()) {
        FastAvx512() = false;
        const Picture fast = Draw(v, window, true, nullptr, edit);
        FastAvx512() = true;
        check(fast, what + ", without AVX-512");
    }
    if (FastAvx2()) {
        FastAvx2() = false;
        const Picture fast = Draw(v, window, true, nullptr, edit);
        FastAvx2() = true;
        check(fast, what + ", without AVX2");
    }
#endif
}

constexpr uint8_t kThirdAlpha = 0xFF;

// Narrow shapes either side of the fast walker's limits.
const Shape kNarrowShapes[] = {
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
    // Up to sixteen columns (two pieces of eight, each read off the edges)
    // and seventeen (row by row).
    {"twelve columns", {0, 11.5, 2.2}, {0, 3.7, 12.6}, 13, 14},
    {"sixteen columns", {0.1, 15.9, 6.3}, {0, 5.1, 9.2}, 17, 10},
    {"seventeen columns", {0.1, 16.9, 6.3}, {0, 5.1, 9.2}, 18, 10},
    // Two pieces where one has no pixel in some rows: a sliver from the
    // first piece's columns down to the second's, a triangle whose first
    // rows lie in the second piece alone, and sixteen columns of sixteen
    // rows (seventeen where the nudge moves the last down).
    {"sliver across both pieces", {0, 1.6, 13.8}, {0, 0.2, 15.6}, 15, 17},
    {"second piece first", {15.2, 15.9, 0.3}, {0, 12.6, 12.4}, 17, 14},
    {"sixteen columns, sixteen rows", {0.1, 15.9, 4.3}, {0, 6.1, 15.9}, 17, 17},
    // Eight rows (packed at once with AVX-512) and nine (row by row).
    {"eight rows", {0, 6.9, 3.2}, {0, 3.3, 7.9}, 8, 9},
    {"nine rows", {0, 6.9, 3.2}, {0, 3.3, 8.9}, 8, 10},
    // Thin and steep: most rows have no pixel, the first covered one
    // comes after empty ones.
    {"steep sliver", {0, 7.5, 7.62}, {0, 15.3, 15.9}, 9, 17},
    {"flat sliver", {0, 7.9, 0.25}, {0, 0.3, 0.55}, 9, 2},
    // Taller than a tile: its part of each tile walked on its own.
    {"tall", {0.5, 6.5, 3.2}, {0, 2, 40}, 8, 41},
};

TEST(NarrowTriangles, DrawTheGeneralCodesPixels) {
    for (const Shape& shape : kNarrowShapes)
        for (bool counterClockwise : {false, true})
            ExpectSameAsGeneral(Cells(shape, counterClockwise, kThirdAlpha),
                                {}, std::string(shape.name) + (counterClockwise ? ", counter-clockwise" : ", clockwise"));
}

// Small triangles `size` pixels across, six to a cell, each partly on the
// pixels of the one before and by turns nearer and farther, in cells
// across the tile borders.
std::vector<TLVertex> OverlappingCells(int size) {
    const DWORD colors[3] = {0xFFFF4020, 0xFF20FF40, 0xFF4020FF};
    std::vector<TLVertex> v;
    for (int cell = 0; cell < 6 * 130; ++cell) {
        const double ox = 8.0 * (cell % 130) + (cell % 7) / 8.0, oy = 8.0 * (cell / 130) + (cell % 5) / 8.0;
        for (int k = 0; k < 6; ++k) {
            // Moved a third of a pixel on each time, nearer and farther by turns.
            const double x = ox + k / 3.0, y = oy + (k % 2) / 3.0;
            const float z = 0.5f + 0.1f * float((k * 3) % 5 - 2);
            const double xs[3] = {x, x + size, x + (k % 3) * 0.4}, ys[3] = {y, y + 0.5, y + size};
            for (int c = 0; c < 3; ++c)
                v.push_back({float(xs[c]), float(ys[c]), z + 0.01f * float(c), 1.0f, colors[(c + k) % 3],
                             float(xs[c]) * 0.37f, float(ys[c]) * 0.29f});
        }
    }
    return v;
}

// Where two meet the later must be drawn over what the earlier left (its
// depth test reading the earlier one's depth), as the general code draws.
TEST(NarrowTriangles, TrianglesOnOneAnothersPixelsDrawInTheirOrder) {
    for (int size : {1, 2, 4, 7}) ExpectSameAsGeneral(OverlappingCells(size), {}, "size " + std::to_string(size));
}

// The blended two-stage cascade (texture times diffuse in colour and
// alpha, times a second texture at the same coordinates, blended by
// source alpha), onto a target with alpha and one without: its instances
// built for AVX-512 pack small triangles' pixels and walk those up to
// sixteen columns wide in two pieces; the others walk rows. The second
// texture's texels and alpha differ from the first's at every level, so
// a stage reading the other's texels or level shows.
TEST(NarrowTriangles, TwoStagesDrawTheGeneralCodesPixels) {
    TestTexture second = TestTexture::Make(8, 8, 4);
    for (uint32_t l = 0; l < 4; ++l) {
        const uint32_t n = 8 >> l;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                second.Set(x, y, (0x60u + 40 * x) << 24 | (y * 29 + l * 60) << 16 | (x * 31) << 8 | (0xF0 - 50 * l), l);
    }
    for (const D3DFORMAT target : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        const std::function<void(Scene&)> edit = [&](Scene& s) {
            s.state.renderTarget.format = target;
            s.state.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
            s.state.renderStates[D3DRS_ZWRITEENABLE] = TRUE;
            scenes::BlendCascade(s.state, second.view);
            s.state.samplerStates[1][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
            s.state.samplerStates[1][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
            s.state.samplerStates[1][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        };
        const std::string name = target == D3DFMT_A8R8G8B8 ? "target alpha" : "no target alpha";
        for (const Shape& shape : kNarrowShapes)
            for (bool counterClockwise : {false, true})
                ExpectSameAsGeneral(Cells(shape, counterClockwise, kThirdAlpha), {},
                                    name + ", " + shape.name + (counterClockwise ? ", counter-clockwise" : ""), edit);
        // Later triangles over earlier ones' pixels, nearer and farther:
        // each blends onto what the one before left.
        for (int size : {1, 2, 4, 7})
            ExpectSameAsGeneral(OverlappingCells(size), {}, name + ", overlapping, size " + std::to_string(size), edit);
    }
}

// The states of the walker's sixteen-lane instances (AVX-512): a target
// without alpha and the default first stage (texture times diffuse), with
// each depth state they fix. Small triangles' pixels are packed sixteen to
// a group there (up to eight columns and sixteen rows: 128 pixels, the
// last group's lanes past the last pixel repeating it), the others left to
// the eight-lane instance. Each picture against the general code's and
// the eight-lane walker's.
void ExpectSixteenLanesSameAsGeneral(const std::vector<TLVertex>& v, const Window& window,
                                     const std::function<void(Scene&)>& edit, const std::string& what) {
    const Picture reference = Draw(v, window, false, nullptr, edit);
    ASSERT_FALSE(reference.tookPath);
    const Picture fast = Draw(v, window, true, nullptr, edit);
    EXPECT_TRUE(fast.tookPath) << what;
    ExpectSamePixels(fast, reference, what);
#if defined(VX_FAST_SAMPLER)
    if (FastAvx512()) {
        EXPECT_TRUE(fast.sixteenLanes) << what;
        FastAvx512() = false;
        const Picture eight = Draw(v, window, true, nullptr, edit);
        FastAvx512() = true;
        EXPECT_FALSE(eight.sixteenLanes) << what;
        ExpectSamePixels(eight, reference, what + ", without AVX-512");
        ExpectSamePixels(fast, eight, what + ", against eight lanes");
    }
#endif
}

TEST(NarrowTriangles, SixteenLanesDrawTheGeneralCodesPixels) {
    // Besides the narrow shapes: up to eight columns of sixteen rows, and
    // seventeen rows.
    const Shape taller[] = {
        {"sixteen rows", {0, 7.95, 0}, {0, 0, 15.95}, 9, 17},
        {"seventeen rows", {0, 7.95, 0}, {0, 0, 16.95}, 9, 18},
    };
    for (const SixteenLaneState& state : kSixteenLaneStates) {
        const std::function<void(Scene&)> edit = [&](Scene& s) {
            s.state.renderTarget.format = D3DFMT_X8R8G8B8;
            s.state.renderStates[D3DRS_ZENABLE] = state.zEnable;
            s.state.renderStates[D3DRS_ZWRITEENABLE] = state.zWrite;
            s.state.renderStates[D3DRS_ZFUNC] = state.zFunc;
        };
        for (const auto& table : {std::span<const Shape>(kNarrowShapes), std::span<const Shape>(taller)})
            for (const Shape& shape : table)
                ExpectSixteenLanesSameAsGeneral(Cells(shape, false, kThirdAlpha), {}, edit,
                                                std::string(state.name) + ", " + shape.name);
        // Later triangles over earlier ones' pixels, nearer and farther:
        // lanes failing the depth test among those passing.
        for (int size : {1, 2, 4, 7})
            ExpectSixteenLanesSameAsGeneral(OverlappingCells(size), {}, edit,
                                            std::string(state.name) + ", overlapping, size " + std::to_string(size));
        // A viewport at odd rows and columns, and a scissor window of five
        // columns across a tile border.
        const std::function<void(Scene&)> oddViewport = [&](Scene& s) {
            edit(s);
            s.state.viewport = {3, 1, 1001, 45, 0.0f, 1.0f};
        };
        ExpectSixteenLanesSameAsGeneral(OverlappingCells(4), {}, oddViewport,
                                        std::string(state.name) + ", odd viewport");
        Window w;
        w.on = true;
        w.rect = {509, 3, 514, 45};
        ExpectSixteenLanesSameAsGeneral(OverlappingCells(7), w, edit, std::string(state.name) + ", window");
        // A depth buffer whose rows lie farther apart than the target's
        // (by 3 and by 40 words): each surface's words found by its own
        // pitch. The padding, compared with the rest, stays as cleared.
        for (uint32_t pad : {3u, 40u}) {
            const std::function<void(Scene&)> padded = [&](Scene& s) {
                edit(s);
                const int64_t pitch = int64_t(kWidth + pad) * 4;
                s.depth.assign(size_t(pitch) * kHeight, 0xFF);
                s.state.depthStencil.bits = s.depth.data();
                s.state.depthStencil.pitch = pitch;
            };
            for (int size : {2, 4, 7})
                ExpectSixteenLanesSameAsGeneral(OverlappingCells(size), {}, padded,
                                                std::string(state.name) + ", depth rows " + std::to_string(pad) +
                                                    " words apart, size " + std::to_string(size));
        }
        // Scissor windows onto large triangles, inside one tile and across
        // tile borders: a window of eight by eight wholly covered is 64
        // pixels, four groups; eight columns of seven and eight rows, seven
        // columns of eight rows, and nine rows either side of the limits
        // of reading the cover off the edges at once; edge steps from
        // small to above 2^23 (the cover then found row by row).
        const struct {
            int width, height;
        } windows[] = {{8, 8}, {8, 7}, {7, 8}, {8, 9}, {1, 1}, {3, 5}};
        for (double size : {40.0, 128.1, 2000.0})
            for (const std::vector<TLVertex>& v : LargeTriangles(size, kThirdAlpha))
                for (const auto& window : windows)
                    for (const auto& at : {std::pair{514, 18}, std::pair{509, 13}}) {  // the latter across x = 512, y = 16
                        Window large;
                        large.on = true;
                        large.rect = {at.first, at.second, at.first + window.width, at.second + window.height};
                        ExpectSixteenLanesSameAsGeneral(v, large, edit,
                                                        std::string(state.name) + ", size " + std::to_string(size) +
                                                            ", window " + std::to_string(window.width) + " x " +
                                                            std::to_string(window.height) + " at " +
                                                            std::to_string(at.first) + ", " + std::to_string(at.second));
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
        for (const std::vector<TLVertex>& v : LargeTriangles(size, kThirdAlpha)) {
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
