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
#include "WalkerPictures.h"

namespace vxr::test {
namespace {

using namespace walk;

// Two dependent reads, the colour and both coordinates: the draw runs its
// quads in pairs where AVX2 is there.
const char* const kProgram =
    "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
    "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
    "mov r2.w, v0.w\nmov oC0, r2\n";

const Program& Quads() {
    static const Program program(kProgram);
    return program;
}

// The quad walker's picture in pairs (with AVX2 where the processor has it)
// and one quad at a time (without), against the general code's.
void ExpectSameAsGeneral(const std::vector<TLVertex>& v, const Window& window, const std::string& what) {
    const Picture reference = Draw(v, window, false, &Quads());
    const Picture fast = Draw(v, window, true, &Quads());
    EXPECT_EQ(fast.tookPath, FastAvx2()) << what;
    ExpectSamePixels(fast, reference, what);
    if (FastAvx2()) {
        FastAvx2() = false;
        const Picture single = Draw(v, window, true, &Quads());
        FastAvx2() = true;
        EXPECT_FALSE(single.tookPath) << what;
        ExpectSamePixels(single, reference, what + ", one quad at a time");
    }
}

// The third corner's colour is partly transparent: the program passes
// v0.w on.
constexpr uint8_t kThirdAlpha = 0xC0;

TEST(QuadWalk, ShapesDrawTheGeneralCodesPixels) {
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
    for (const Shape& shape : shapes)
        for (bool counterClockwise : {false, true})
            ExpectSameAsGeneral(Cells(shape, counterClockwise, kThirdAlpha),
                                {}, std::string(shape.name) + (counterClockwise ? ", counter-clockwise" : ", clockwise"));
}

// Triangles from 40 to 2000 pixels across, below and above the 128 pixels
// (edge steps of 2^15 sub-pixels) where the walk turns to rows, whole and
// through scissor windows with odd and even edges, across the tile borders
// and inside a tile.
TEST(QuadWalk, LargeTrianglesAndWindowsDrawTheGeneralCodesPixels) {
    for (double size : {40.0, 90.0, 127.9, 128.1, 260.0, 2000.0}) {
        for (const std::vector<TLVertex>& v : LargeTriangles(size, kThirdAlpha)) {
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
