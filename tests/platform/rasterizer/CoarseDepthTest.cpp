// The coarse depth test skips the parts of triangles that lie in blocks
// where the depth buffer shows no pixel of theirs can pass. It must never
// skip a pixel that would pass or that would leave a trace on failing:
//  - CoarseDepth alone: which blocks of a stored depth a plane is hidden
//    in, for each compare, format and at the edges of rounding and
//    saturation (expected rectangles from the block grid);
//  - whole scenes drawn with and without it, compared bit for bit (colour,
//    depth and stencil words, counters): compare modes, overlapping and
//    intersecting draws, clears and edited or replaced depth between draws,
//    stencil, depth bias, the alpha test, pixel programs, every depth
//    format, and the benchmark's scenes on one and on eight threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "CoarseDepth.h"
#include "BenchPictures.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr {
namespace {

// ---- CoarseDepth alone -------------------------------------------------------------------------------

// A 32 x 16 depth buffer (4 x 2 blocks) of one format, every pixel one value
// but for the given blocks.
struct DepthBuffer {
    std::vector<uint8_t> bits;
    SurfaceView view;
    DepthFormat format;

    DepthBuffer(D3DFORMAT f, uint32_t w = 32, uint32_t h = 16) {
        EXPECT_TRUE(GetDepthFormat(f, format));
        bits.assign(size_t(w) * h * format.bytesPerPixel, 0);
        view = {bits.data(), int64_t(w) * format.bytesPerPixel, 0, w, h, 1, uint32_t(f)};
    }
    // Depth z stored at (x, y) as the depth test stores it, stencil bits set.
    void Set(int x, int y, float z) {
        uint8_t* p = bits.data() + y * view.pitch + x * format.bytesPerPixel;
        if (format.floatDepth) {
            std::memcpy(p, &z, 4);
            return;
        }
        const uint32_t maxValue = format.depthBits >= 32 ? 0xFFFFFFFFu : (1u << format.depthBits) - 1;
        const uint32_t v = uint32_t(double(z) * maxValue + 0.5);  // as a clear stores it
        const uint32_t word = (v << format.depthShift) | ((1u << format.stencilBits) - 1);
        std::memcpy(p, &word, format.bytesPerPixel);
    }
    void Fill(float z, int bx0 = 0, int by0 = 0, int bx1 = 3, int by1 = 1) {
        for (int y = by0 * 8; y < (by1 + 1) * 8 && y < int(view.height); ++y)
            for (int x = bx0 * 8; x < (bx1 + 1) * 8 && x < int(view.width); ++x) Set(x, y, z);
    }
};

struct BlockCase {
    const char* name;
    D3DFORMAT format;
    uint32_t func;
    std::function<void(DepthBuffer&)> stored;
    float plane[5];                           // refX, refY, z, dz/dx, dz/dy
    std::vector<CoarseDepth::Rect> expected;  // of the whole buffer's rectangle
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const CoarseDepth::Rect kAll{0, 0, 31, 15};

const BlockCase kBlockCases[] = {
    // Equal depth passes LESSEQUAL and fails LESS; the bound stays on the
    // near side of rounding, so LESS keeps it too (walked, not wrong).
    {"LessFarther", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5001f, 0, 0}, {}},
    {"LessNearer", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.4999f, 0, 0}, {kAll}},
    {"LessSameDepthWalked", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5f, 0, 0}, {kAll}},
    {"LessEqualSameDepth", D3DFMT_D24S8, D3DCMP_LESSEQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5f, 0, 0}, {kAll}},
    {"LessEqualFarther", D3DFMT_D24S8, D3DCMP_LESSEQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5001f, 0, 0}, {}},
    {"GreaterNearer", D3DFMT_D24S8, D3DCMP_GREATER, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.4999f, 0, 0}, {}},
    {"GreaterFarther", D3DFMT_D24S8, D3DCMP_GREATER, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5001f, 0, 0}, {kAll}},
    {"GreaterEqualSame", D3DFMT_D24S8, D3DCMP_GREATEREQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5f, 0, 0}, {kAll}},
    {"EqualOther", D3DFMT_D24S8, D3DCMP_EQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.6f, 0, 0}, {}},
    {"EqualSame", D3DFMT_D24S8, D3DCMP_EQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5f, 0, 0}, {kAll}},
    {"NotEqualNeverRejects", D3DFMT_D24S8, D3DCMP_NOTEQUAL, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5f, 0, 0}, {kAll}},
    // Left two blocks near (0.2), right two at 1: a plane at 0.5 only in
    // the right half; the farthest pixel of a block decides.
    {"BlockColumns",
     D3DFMT_D24S8,
     D3DCMP_LESS,
     [](auto& d) {
         d.Fill(1.0f);
         d.Fill(0.2f, 0, 0, 1, 1);
     },
     {0, 0, 0.5f, 0, 0},
     {{16, 0, 31, 15}}},
    {"OneFarPixelKeepsItsBlock",
     D3DFMT_D24S8,
     D3DCMP_LESS,
     [](auto& d) {
         d.Fill(0.2f);
         d.Set(13, 9, 0.9f);
     },
     {0, 0, 0.5f, 0, 0},
     {{8, 8, 15, 15}}},
    // Rows of blocks with different columns come as two rectangles.
    {"BlockRows",
     D3DFMT_D24S8,
     D3DCMP_LESS,
     [](auto& d) {
         d.Fill(0.2f);
         d.Fill(1.0f, 0, 0, 0, 0);
         d.Fill(1.0f, 2, 1, 3, 1);
     },
     {0, 0, 0.5f, 0, 0},
     {{0, 0, 7, 7}, {16, 8, 31, 15}}},
    // z = 0.3 + 0.01 (x - 0.5) against 0.5: below it up to x = 20, so
    // blocks 0 to 2 (block 2's nearest pixel, x = 16, is at 0.455).
    {"SlopedAcross",
     D3DFMT_D24S8,
     D3DCMP_LESS,
     [](auto& d) { d.Fill(0.5f); },
     {0.5f, 0.5f, 0.3f, 0.01f, 0},
     {{0, 0, 23, 15}}},
    // z = 0.7 - 0.03 (y - 0.5): below 0.5 from y = 7.2 on, so the lower row.
    {"SlopedDown",
     D3DFMT_D24S8,
     D3DCMP_LESS,
     [](auto& d) { d.Fill(0.5f); },
     {0.5f, 0.5f, 0.7f, 0, -0.03f},
     {{0, 8, 31, 15}}},
    // Saturated: depth past 1 is 1, which passes LESSEQUAL against 1 only.
    {"SaturatedFailsLess", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(1.0f); }, {0, 0, 1.5f, 0, 0}, {}},
    {"SaturatedPassesLessEqual",
     D3DFMT_D24S8,
     D3DCMP_LESSEQUAL,
     [](auto& d) { d.Fill(1.0f); },
     {0, 0, 1.5f, 0, 0},
     {kAll}},
    {"NegativePassesGreaterEqualZero",
     D3DFMT_D24S8,
     D3DCMP_GREATEREQUAL,
     [](auto& d) { d.Fill(0.0f); },
     {0, 0, -2.0f, 0, 0},
     {kAll}},
    // No bound from a plane that is not finite.
    {"NaNPlaneWalked", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(0.0f); }, {0, 0, kNaN, 0, 0}, {kAll}},
    {"HugeSlopeWalked", D3DFMT_D24S8, D3DCMP_LESS, [](auto& d) { d.Fill(0.0f); }, {0, 0, 0.5f, 1e30f, 0}, {kAll}},
    // 16 bits: one step is 1/65535; two steps past the stored value fail.
    {"D16TwoStepsFarther",
     D3DFMT_D16,
     D3DCMP_LESS,
     [](auto& d) { d.Fill(0.25f); },
     {0, 0, 0.25f + 2.0f / 65535, 0, 0},
     {}},
    {"D16SameStep", D3DFMT_D16, D3DCMP_LESSEQUAL, [](auto& d) { d.Fill(0.25f); }, {0, 0, 0.25f, 0, 0}, {kAll}},
    {"D32Farther", D3DFMT_D32, D3DCMP_LESS, [](auto& d) { d.Fill(0.75f); }, {0, 0, 0.7501f, 0, 0}, {}},
    {"D32Nearer", D3DFMT_D32, D3DCMP_GREATER, [](auto& d) { d.Fill(0.75f); }, {0, 0, 0.7501f, 0, 0}, {kAll}},
    {"D15S1Farther", D3DFMT_D15S1, D3DCMP_LESS, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.502f, 0, 0}, {}},
    // Float depth: a pixel fails any compare against NaN, and both zeros
    // are equal (0 passes LESSEQUAL against -0).
    {"FloatFarther", D3DFMT_D32F_LOCKABLE, D3DCMP_LESS, [](auto& d) { d.Fill(0.5f); }, {0, 0, 0.5001f, 0, 0}, {}},
    {"FloatNaNBlocksHidden",
     D3DFMT_D32F_LOCKABLE,
     D3DCMP_LESS,
     [](auto& d) {
         d.Fill(kNaN);
         d.Fill(0.9f, 1, 0, 1, 0);
     },
     {0, 0, 0.5f, 0, 0},
     {{8, 0, 15, 7}}},
    {"FloatNegativeZero",
     D3DFMT_D32F_LOCKABLE,
     D3DCMP_LESSEQUAL,
     [](auto& d) { d.Fill(-0.0f); },
     {0, 0, -1.0f, 0, 0},
     {kAll}},
    {"FloatNegativeStored",
     D3DFMT_D32F_LOCKABLE,
     D3DCMP_LESSEQUAL,
     [](auto& d) { d.Fill(-0.5f); },
     {0, 0, 0.0f, 0, 0},
     {}},
    {"FloatAboveOne", D3DFMT_D32F_LOCKABLE, D3DCMP_LESS, [](auto& d) { d.Fill(2.0f); }, {0, 0, 1.5f, 0, 0}, {kAll}},
};

// The case's depth stored and the test begun on it.
class CoarseBlocks : public testing::TestWithParam<BlockCase> {
protected:
    void SetUp() override {
        const BlockCase& c = GetParam();
        d.emplace(c.format);
        c.stored(*d);
        coarse.Begin(d->view, d->format, c.func);
    }
    std::optional<DepthBuffer> d;
    CoarseDepth coarse;
};

// Visible's answer, rectangle by rectangle.
void ExpectRects(const CoarseDepth::Rect* out, int n, const std::vector<CoarseDepth::Rect>& expected) {
    ASSERT_EQ(size_t(n), expected.size());
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out[k].x0, expected[size_t(k)].x0);
        EXPECT_EQ(out[k].y0, expected[size_t(k)].y0);
        EXPECT_EQ(out[k].x1, expected[size_t(k)].x1);
        EXPECT_EQ(out[k].y1, expected[size_t(k)].y1);
    }
}

TEST_P(CoarseBlocks, HiddenWhereNoPixelCanPass) {
    const BlockCase& c = GetParam();
    CoarseDepth::Rect out[2];
    int n;
    if (!coarse.On()) {
        // Compares it does not decide walk everything.
        EXPECT_EQ(c.expected.size(), 1u);
        n = 1;
        out[0] = kAll;
    } else {
        n = coarse.Visible(c.plane, 0, 0, 31, 15, out, 2);
    }
    ExpectRects(out, n, c.expected);
}

// Set-up's test of a whole triangle on the same cases: the rectangle of
// each block is hidden exactly where Visible leaves that block out, the
// whole buffer's exactly where Visible finds no block; the blocks it read
// (claimed as set-up's threads claim them) then serve Visible.
TEST_P(CoarseBlocks, HiddenExactlyWhereNoBlockIsVisible) {
    const BlockCase& c = GetParam();
    if (!coarse.On()) return;  // compares it does not decide: set-up drops nothing
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            SCOPED_TRACE(testing::Message() << "block " << bx << ", " << by);
            bool visible = false;
            for (const CoarseDepth::Rect& r : c.expected)
                visible = visible || (r.x0 <= bx * 8 && bx * 8 + 7 <= r.x1 && r.y0 <= by * 8 && by * 8 + 7 <= r.y1);
            EXPECT_EQ(coarse.Hidden(c.plane, bx * 8, by * 8, bx * 8 + 7, by * 8 + 7), !visible);
        }
    EXPECT_EQ(coarse.Hidden(c.plane, 0, 0, 31, 15), c.expected.empty());
    CoarseDepth::Rect out[2];
    const int n = coarse.Visible(c.plane, 0, 0, 31, 15, out, 2);
    ExpectRects(out, n, c.expected);
}

// More blocks than set-up looks at: never hidden, whatever is stored.
TEST(CoarseBlocksEdges, HiddenLooksAtFewBlocks) {
    DepthBuffer d(D3DFMT_D24S8, 64, 24);
    d.Fill(0.0f, 0, 0, 7, 2);
    CoarseDepth coarse;
    coarse.Begin(d.view, d.format, D3DCMP_LESS);
    const float plane[5] = {0, 0, 0.5f, 0, 0};
    static_assert(CoarseDepth::kHiddenBlocks == 16);
    EXPECT_TRUE(coarse.Hidden(plane, 0, 0, 63, 15));    // 8 x 2 blocks
    EXPECT_TRUE(coarse.Hidden(plane, 4, 4, 35, 19));     // 5 x 3
    EXPECT_FALSE(coarse.Hidden(plane, 0, 0, 63, 16));   // 8 x 3
    EXPECT_FALSE(coarse.Hidden(plane, 0, 0, 63, 23));
}

INSTANTIATE_TEST_SUITE_P(Cases, CoarseBlocks, testing::ValuesIn(kBlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A rectangle inside the blocks keeps to its own pixels, a buffer whose
// edge cuts blocks reads only its pixels, and blocks are read again by the
// next draw (a value written between draws counts).
TEST(CoarseBlocksEdges, PartialBlocksAndRereadEachDraw) {
    DepthBuffer d(D3DFMT_D24S8, 21, 11);  // the last column and row of blocks partial
    d.Fill(0.2f);
    d.Set(20, 10, 0.9f);  // the corner pixel, in the partial block
    CoarseDepth coarse;
    coarse.Begin(d.view, d.format, D3DCMP_LESS);
    const float plane[5] = {0, 0, 0.5f, 0, 0};
    CoarseDepth::Rect out[2];
    ASSERT_EQ(coarse.Visible(plane, 3, 2, 20, 10, out, 2), 1);
    EXPECT_EQ(out[0].x0, 16);
    EXPECT_EQ(out[0].y0, 8);
    EXPECT_EQ(out[0].x1, 20);
    EXPECT_EQ(out[0].y1, 10);
    // Inside the first block only: hidden.
    EXPECT_EQ(coarse.Visible(plane, 3, 2, 6, 5, out, 2), 0);
    // The buffer changed between draws: the next draw sees it.
    d.Set(4, 4, 1.0f);
    EXPECT_EQ(coarse.Visible(plane, 3, 2, 6, 5, out, 2), 0);  // same draw: the values read stand
    coarse.Begin(d.view, d.format, D3DCMP_LESS);
    ASSERT_EQ(coarse.Visible(plane, 3, 2, 6, 5, out, 2), 1);
    EXPECT_EQ(out[0].x0, 3);
    EXPECT_EQ(out[0].x1, 6);
    // Rows past the room: the last rectangle grows to take them in.
    DepthBuffer tall(D3DFMT_D24S8, 32, 24);
    tall.Fill(1.0f, 0, 0, 3, 2);
    tall.Fill(0.2f, 1, 1, 3, 1);  // the middle row of blocks visible in its first only
    coarse.Begin(tall.view, tall.format, D3DCMP_LESS);
    ASSERT_EQ(coarse.Visible(plane, 0, 0, 31, 23, out, 1), 1);
    EXPECT_EQ(out[0].x0, 0);
    EXPECT_EQ(out[0].y0, 0);
    EXPECT_EQ(out[0].x1, 31);
    EXPECT_EQ(out[0].y1, 23);
}

// ---- Whole scenes with and without -------------------------------------------------------------------

using test::TLVertex;

using test::Picture;

// Triangles of every size over a 96 x 80 target (and past its edges), at
// depths from `zLo` to `zHi` with each corner its own, from a fixed seed.
std::vector<TLVertex> Triangles(uint32_t seed, int count, float zLo, float zHi) {
    uint32_t r = seed * 2654435761u + 12345u;
    auto next = [&] {
        r = r * 1664525u + 1013904223u;
        return float(r >> 8) / float(1u << 24);
    };
    std::vector<TLVertex> v;
    for (int i = 0; i < count; ++i) {
        const float cx = -10.0f + 116.0f * next(), cy = -10.0f + 100.0f * next();
        const float size = 3.0f + (i % 4 == 0 ? 70.0f : 20.0f) * next();
        const DWORD c = 0xFF000000u | (r & 0xFFFFFF);
        for (int k = 0; k < 3; ++k)
            v.push_back({cx + size * (next() - 0.5f), cy + size * (next() - 0.5f), zLo + (zHi - zLo) * next(), 1, c,
                         next(), next()});
    }
    return v;
}

struct SceneCase {
    const char* name;
    D3DFORMAT depthFormat;
    std::function<void(test::Scene&, const std::function<void(const std::vector<TLVertex>&)>&)> draw;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

void DiffuseOnly(test::Scene& s) {
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG2;
    s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
}

// Layer 0, 1 or 2 of Layers: near, far, middle.
std::vector<TLVertex> Layer(uint32_t layer) {
    const float z = layer == 0 ? 0.3f : layer == 1 ? 0.7f : 0.5f;
    return Triangles(layer + 1, 30, z - 0.2f, z + 0.2f);
}

// Three layers of triangles drawn near, far and middle under `func`.
void Layers(test::Scene& s, const std::function<void(const std::vector<TLVertex>&)>& draw, uint32_t func) {
    s.state.renderStates[D3DRS_ZFUNC] = func;
    for (uint32_t layer = 0; layer < 3; ++layer) draw(Layer(layer));
}

using Draw = std::function<void(const std::vector<TLVertex>&)>;

const char* const kWritesDepth = "ps_2_0\ndef c0, 0.1, 0, 0, 1\ndcl v0\nmov oDepth, c0.x\nmov oC0, v0\n";
const char* const kKills =
    "ps_2_0\ndef c0, -0.2, 0, 0, 1\ndcl v0\ndcl t0\nmov r0, c0.w\nadd r0.xy, t0, c0.x\ntexkill r0\nmov oC0, v0\n";
const char* const kPlain = "ps_2_0\ndcl v0\ndcl t0\nmul r0, v0, t0.x\nmov oC0, r0\n";

const SceneCase kSceneCases[] = {
    {"Less", D3DFMT_D24S8, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESS); }},
    {"LessEqual", D3DFMT_D24S8, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESSEQUAL); }},
    {"GreaterFromZero", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.Clear(D3DCLEAR_ZBUFFER, 0, 0.0f);
         Layers(s, d, D3DCMP_GREATER);
     }},
    {"GreaterEqualFromZero", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.Clear(D3DCLEAR_ZBUFFER, 0, 0.0f);
         Layers(s, d, D3DCMP_GREATEREQUAL);
     }},
    // The same triangles again, under LESSEQUAL and then EQUAL: every pixel
    // drawn first is drawn again (the bound must not round past equal).
    {"RedrawnLessEqualThenEqual", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0xFF00FF00;
         s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
         s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
         d(Layer(0));
         s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0xFFFF0000;
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_EQUAL;
         d(Layer(2));
     }},
    {"NotEqualAndAlways", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_NOTEQUAL);
         Layers(s, d, D3DCMP_ALWAYS);
     }},
    {"ClearsInBetween", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         const RECT r[2] = {{5, 3, 40, 50}, {60, 20, 200, 33}};
         s.raster.Clear(s.state, 2, r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
         d(Triangles(7, 30, 0.4f, 0.9f));
         s.raster.Clear(s.state, 1, r, D3DCLEAR_ZBUFFER, 0, 0.05f, 0);
         d(Triangles(8, 30, 0.0f, 0.3f));
     }},
    // Depth written between draws as a lock or a copy would: far in one
    // corner, near in another.
    {"DepthEditedBetweenDraws", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         for (uint32_t y = 0; y < 40; ++y)
             for (uint32_t x = 0; x < 50; ++x) {
                 const uint32_t far = 0xFFFFFF00u, near = 0x00100000u;
                 std::memcpy(s.depth.data() + (size_t(y) * s.width + x) * 4, &far, 4);
                 std::memcpy(s.depth.data() + (size_t(y + 40) * s.width + x + 46) * 4, &near, 4);
             }
         d(Triangles(9, 40, 0.2f, 0.9f));
     }},
    // Another depth buffer of another size bound between draws, then the
    // first again.
    {"DepthBufferReplaced", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         static std::vector<uint8_t> other;
         other.assign(size_t(128) * 96 * 4, 0);
         for (size_t i = 0; i < other.size(); i += 4) other[i + 3] = uint8_t(i * 7 / 4);
         const SurfaceView first = s.state.depthStencil;
         s.state.depthStencil = {other.data(), 128 * 4, 0, 128, 96, 1, D3DFMT_D24S8};
         d(Triangles(10, 30, 0.0f, 1.0f));
         // The first takes the other's bytes, as a copy would, and is bound again.
         std::memcpy(s.depth.data(), other.data(), s.depth.size());
         s.state.depthStencil = first;
         d(Triangles(11, 30, 0.0f, 1.0f));
     }},
    // A depth buffer smaller than the target: pixels past it always pass.
    {"DepthBufferSmaller", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.depthStencil.width = 50;
         s.state.depthStencil.height = 41;
         Layers(s, d, D3DCMP_LESS);
     }},
    // Failing the depth test changes stencil here: nothing may be skipped.
    {"StencilOnDepthFail", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_STENCILZFAIL] = D3DSTENCILOP_INCR;
         Layers(s, d, D3DCMP_LESS);
     }},
    {"StencilOnStencilFail", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_STENCILFUNC] = D3DCMP_EQUAL;
         s.state.renderStates[D3DRS_STENCILREF] = 0;
         s.state.renderStates[D3DRS_STENCILPASS] = D3DSTENCILOP_INCRSAT;
         s.state.renderStates[D3DRS_STENCILFAIL] = D3DSTENCILOP_INVERT;
         Layers(s, d, D3DCMP_LESS);
     }},
    {"TwoSidedStencilCounterClockwiseFail", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
         s.state.renderStates[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_DECR;
         Layers(s, d, D3DCMP_LESS);
     }},
    // Stencil written only by passing pixels, or not at all: skipping is sound.
    {"StencilOnPassOnly", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_STENCILPASS] = D3DSTENCILOP_INCR;
         Layers(s, d, D3DCMP_LESS);
     }},
    {"StencilWriteMaskZero", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_STENCILZFAIL] = D3DSTENCILOP_INCR;
         s.state.renderStates[D3DRS_STENCILWRITEMASK] = 0;
         Layers(s, d, D3DCMP_LESS);
     }},
    {"DepthBias", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         s.state.renderStates[D3DRS_DEPTHBIAS] = FloatBits(-0.002f);
         s.state.renderStates[D3DRS_SLOPESCALEDEPTHBIAS] = FloatBits(-1.5f);
         d(Triangles(2, 30, 0.5f, 0.9f));
         s.state.renderStates[D3DRS_DEPTHBIAS] = FloatBits(0.3f);
         d(Triangles(3, 30, 0.3f, 0.7f));
     }},
    {"ViewportDepthRange", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         s.state.viewport.MinZ = 0.25f;
         s.state.viewport.MaxZ = 0.5f;
         Layers(s, d, D3DCMP_LESSEQUAL);
     }},
    {"NoDepthWrite", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         Layers(s, d, D3DCMP_LESS);
         s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE;
         d(Triangles(12, 30, 0.0f, 1.0f));
     }},
    {"AlphaTestAndBlend", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
         s.state.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
         s.state.renderStates[D3DRS_ALPHAREF] = 0x40;
         s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
         s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
         s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
         s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0x80FFFFFF;
         s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
         s.state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_TFACTOR;
         Layers(s, d, D3DCMP_LESSEQUAL);
     }},
    {"D16", D3DFMT_D16, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESS); }},
    {"D15S1", D3DFMT_D15S1, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESSEQUAL); }},
    {"D24X8", D3DFMT_D24X8, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESS); }},
    {"D24FS8", D3DFMT_D24FS8, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESS); }},
    {"D32", D3DFMT_D32, [](auto& s, const Draw& d) { Layers(s, d, D3DCMP_LESS); }},
    {"D32FLockable", D3DFMT_D32F_LOCKABLE,
     [](auto& s, const Draw& d) {
         // Uncleared, every word is NaN and every pixel fails.
         d(Triangles(13, 20, 0.0f, 1.0f));
         s.Clear(D3DCLEAR_ZBUFFER, 0, 1.0f);
         Layers(s, d, D3DCMP_LESS);
     }},
    {"ProgramPlain", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         static test::Program p(kPlain);
         s.state.pixelShaderBound = true;
         s.state.pixelProgram = &p.decoded;
         Layers(s, d, D3DCMP_LESS);
     }},
    {"ProgramKills", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         static test::Program p(kKills);
         s.state.pixelShaderBound = true;
         s.state.pixelProgram = &p.decoded;
         Layers(s, d, D3DCMP_LESSEQUAL);
     }},
    // Depth 0.5 everywhere, then small triangles whose second corner
    // (not the planes' reference) sits on a pixel centre at 0.5 less or
    // more than a step of the stored value, the rest at 0.9: under LESS
    // and LESSEQUAL that one pixel alone passes or not, so a triangle may
    // be dropped whole only where it fails.
    {"NearestPixelJustPasses", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
         d(test::ScreenQuad(0, 0, 96, 80, 0xFF808080, 0.5f));
         const float offsets[] = {-1e-6f, -1e-7f, -3e-8f, 0.0f, 3e-8f, 1e-7f, 1e-6f};
         for (const uint32_t func : {D3DCMP_LESS, D3DCMP_LESSEQUAL}) {
             s.state.renderStates[D3DRS_ZFUNC] = func;
             std::vector<TLVertex> v;
             const float shift = func == D3DCMP_LESS ? 0.0f : 3.0f;  // fresh corners
             int i = 0;
             for (float y = 1; y + 7 < 80; y += 8)
                 for (float x = 1; x + 7 < 96; x += 8, ++i) {
                     const DWORD c = 0xFF000000u | uint32_t(i * 0x10305);
                     const float z = 0.5f + offsets[i % 7];
                     v.push_back({x + shift + 6, y + shift, 0.9f, 1, c, 0, 0});
                     v.push_back({x + shift, y + shift, z, 1, c, 0, 0});
                     v.push_back({x + shift, y + shift + 6, 0.9f, 1, c, 0, 0});
                 }
             d(v);
         }
     }},
    // The program puts every pixel at 0.1, nearer than what the
    // triangles' own depth (behind the first layer) says.
    {"ProgramWritesDepth", D3DFMT_D24S8,
     [](auto& s, const Draw& d) {
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
         d(Triangles(1, 30, 0.2f, 0.4f));
         static test::Program p(kWritesDepth);
         s.state.pixelShaderBound = true;
         s.state.pixelProgram = &p.decoded;
         d(Triangles(2, 30, 0.8f, 1.0f));
     }},
};

Picture RenderScene(const SceneCase& c, bool coarse, int threads) {
    test::Scene s(96, 80, D3DFMT_A8R8G8B8, c.depthFormat);
    s.raster.SetCoarseDepth(coarse);
    s.raster.SetThreadCount(threads);
    DiffuseOnly(s);
    DepthFormat f;
    EXPECT_TRUE(GetDepthFormat(c.depthFormat, f));
    if (c.depthFormat != D3DFMT_D32F_LOCKABLE) {
        EXPECT_EQ(s.Clear(D3DCLEAR_ZBUFFER | (f.stencilBits ? D3DCLEAR_STENCIL : 0), 0, 1.0f, 0), DrawResult::Ok);
    }
    Picture p;
    c.draw(s, [&](const std::vector<TLVertex>& v) {
        DrawStats d;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, test::kTLFvf, &d), DrawResult::Ok);
        p.Add(d);
    });
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

class CoarseScenes : public testing::TestWithParam<SceneCase> {};

TEST_P(CoarseScenes, SamePicturesWithAndWithout) {
    const Picture without = RenderScene(GetParam(), false, 1);
    // Something to compare: the layers overlap and wrote some pixels.
    EXPECT_GT(without.stats.pixelsWritten, 1000u);
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const Picture with = RenderScene(GetParam(), true, threads);
        EXPECT_TRUE(with.color == without.color);
        EXPECT_TRUE(with.depth == without.depth);
        EXPECT_EQ(with.stats.pixelsWritten, without.stats.pixelsWritten);
        EXPECT_EQ(with.stats.samplesPassed, without.stats.samplesPassed);
        EXPECT_EQ(with.stats.trianglesRasterized, without.stats.trianglesRasterized);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CoarseScenes, testing::ValuesIn(kSceneCases),
                         [](const testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// A queued draw is set up before the draws and fills queued ahead of it
// are drawn, so its set-up must drop nothing against the depth buffer as
// it is then: near triangles drawn, then queued a fill moving depth back
// to 1 and far triangles, which all pass it. As drawn at their turns.
Picture FarBehindAQueuedFill(bool queue, bool coarse, int threads) {
    test::Scene s(96, 80, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    s.raster.SetCoarseDepth(coarse);
    s.raster.SetThreadCount(threads);
    DiffuseOnly(s);
    s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
    EXPECT_EQ(s.Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), DrawResult::Ok);
    Picture p;
    const std::vector<TLVertex> near = test::ScreenQuad(0, 0, 96, 80, 0xFF102030, 0.2f);
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, near, test::kTLFvf, &p.stats), DrawResult::Ok);
    auto fill = [&s](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const uint32_t far = 0xFFFFFF00u;  // depth 1, stencil 0
                std::memcpy(s.depth.data() + (size_t(y) * s.width + size_t(x)) * 4, &far, 4);
            }
    };
    const std::vector<TLVertex> far = Triangles(21, 120, 0.5f, 0.9f);
    s.Bind(far, test::kTLFvf);
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = uint32_t(far.size() / 3);
    DrawStats stats;
    if (queue) {
        const RECT all{0, 0, 96, 80};
        EXPECT_TRUE(s.raster.QueueFill(all, {s.depth.data()}, fill));
        bool queued = false;
        EXPECT_EQ(s.raster.Queue(s.state, call, queued), DrawResult::Ok);
        EXPECT_TRUE(queued);
        s.raster.Finish();
        stats = s.raster.FinishedStats(1);
    } else {
        fill(0, 0, 95, 79);
        EXPECT_EQ(s.raster.Draw(s.state, call, &stats), DrawResult::Ok);
    }
    p.Add(stats);
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

TEST(CoarseQueue, QueuedDrawsDropNothingBeforeTheDepthIsFinal) {
    const Picture reference = FarBehindAQueuedFill(false, false, 1);
    EXPECT_GT(reference.stats.pixelsWritten, 96u * 80 + 1000);  // the far triangles drawn
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        for (const bool queue : {false, true}) {
            SCOPED_TRACE(queue ? "queued" : "drawn");
            const Picture p = FarBehindAQueuedFill(queue, true, threads);
            EXPECT_TRUE(p.color == reference.color);
            EXPECT_TRUE(p.depth == reference.depth);
            EXPECT_EQ(p.stats.pixelsWritten, reference.stats.pixelsWritten);
            EXPECT_EQ(p.stats.samplesPassed, reference.stats.samplesPassed);
            EXPECT_EQ(p.stats.trianglesRasterized, reference.stats.trianglesRasterized);
        }
    }
}

// The benchmark's scenes (three walls drawn middle, near, far: a third of
// their pixels hidden) at a size with partial tiles, one and eight threads.
class CoarseBenchScenes : public testing::TestWithParam<scenes::Workload> {};

Picture RenderBench(scenes::Workload w, bool coarse, int threads) {
    Rasterizer raster;
    raster.SetCoarseDepth(coarse);
    raster.SetThreadCount(threads);
    return test::RenderBench(w, raster);
}

TEST_P(CoarseBenchScenes, SamePicturesWithAndWithout) {
    const Picture without = RenderBench(GetParam(), false, 1);
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const Picture with = RenderBench(GetParam(), true, threads);
        EXPECT_TRUE(with.color == without.color);
        EXPECT_TRUE(with.depth == without.depth);
        EXPECT_EQ(with.stats.pixelsWritten, without.stats.pixelsWritten);
        EXPECT_EQ(with.stats.samplesPassed, without.stats.samplesPassed);
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, CoarseBenchScenes, test::kBenchWorkloads, test::BenchWorkloadName);

}  // namespace
}  // namespace vxr
