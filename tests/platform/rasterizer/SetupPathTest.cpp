// Triangles whose corners lie inside every clip plane are set up from
// corners projected once per vertex; the others go through the clipper,
// which projects its output itself. A user clip plane that cuts nothing
// sends every triangle through the clipper: the pictures must be the same,
// bit for bit, as without it. Tiny triangles draw the pixels whose centres
// they cover, and those that cover none end before their planes. Triangles
// set up four at a time (AVX2) give the pictures of one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "BenchPictures.h"
#include "RasterTestKit.h"

namespace vxr {
namespace {

using scenes::Workload;

struct Case {
    const char* name;
    Workload workload;
    std::function<void(scenes::Scene&)> tweak;
};

using test::Picture;

Picture Render(const Case& c, bool userPlane) {
    scenes::Scene scene(160, 120);
    scene.wallCells = 24;
    std::string error;
    EXPECT_TRUE(scene.Use(c.workload, 2, error)) << error;
    if (c.tweak) c.tweak(scene);
    if (userPlane) {
        // w >= -1000: every vertex in front of the eye is inside.
        const float plane[4] = {0, 0, 0, 1000};
        std::copy(plane, plane + 4, scene.state.clipPlanes[0]);
        scene.state.renderStates[D3DRS_CLIPPLANEENABLE] = 1;
    }
    Rasterizer raster;
    raster.SetThreadCount(1);
    return test::RenderFrame(scene, raster);
}

TEST(SetupPath, ProjectedCornersGiveTheClippersPicture) {
    const Case cases[] = {
        {"walls", Workload::Walls, nullptr},
        {"small triangles", Workload::SmallTriangles, nullptr},
        {"blended walls, two stages", Workload::BlendedWalls, nullptr},
        {"pixel program", Workload::ShaderWalls, nullptr},
        {"flat", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT; }},
        // The grid's triangles all wind one way: culling the other keeps them.
        {"clockwise culled", Workload::SmallTriangles,
         [](auto& s) { s.state.renderStates[D3DRS_CULLMODE] = D3DCULL_CW; }},
        {"depth bias", Workload::Walls,
         [](auto& s) {
             s.state.renderStates[D3DRS_DEPTHBIAS] = FloatBits(0.001f);
             s.state.renderStates[D3DRS_SLOPESCALEDEPTHBIAS] = FloatBits(0.5f);
         }},
        // The near plane through the middle wall's waves: some triangles are cut either way.
        {"near plane", Workload::Walls, [](auto& s) { s.state.projection = scenes::Perspective(1.0f, 4.0f / 3, 16.0f, 100.0f); }},
    };
    for (const Case& c : cases) {
        const Picture direct = Render(c, false), clipped = Render(c, true);
        EXPECT_GT(direct.stats.pixelsWritten, 0u) << c.name;
        EXPECT_EQ(direct.stats.pixelsWritten, clipped.stats.pixelsWritten) << c.name;
        EXPECT_EQ(direct.stats.trianglesRasterized, clipped.stats.trianglesRasterized) << c.name;
        EXPECT_TRUE(direct.color == clipped.color) << c.name;
        EXPECT_TRUE(direct.depth == clipped.depth) << c.name;
    }
}

}  // namespace
}  // namespace vxr

namespace vxr {
namespace {

// Pixel centre (x, y) covered by the triangle: inside, or on a top or a left
// edge (the corners given in 1/256 of a pixel, as setup snaps them).
bool CoversCentre(const int64_t X[3], const int64_t Y[3], int64_t x, int64_t y) {
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    for (int e = 0; e < 3; ++e) {
        const int a = order[e], b = order[(e + 1) % 3];
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        const int64_t side = dx * (256 * y - Y[a]) - dy * (256 * x - X[a]);
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        if (side < 0 || (side == 0 && !topLeft)) return false;
    }
    return true;
}

// Triangles smaller than two pixels at random sub-pixel positions, both
// windings, some with corners on pixel centres and edges through them:
// each draws exactly the pixels whose centres it covers, and only those
// that cover one count as rasterized (the others end before their planes).
TEST(SetupPath, TinyTrianglesDrawTheirCentresAndCountOnlyWhenTheyCoverOne) {
    std::mt19937 rng(5);
    uint32_t covering = 0, missing = 0;
    for (int t = 0; t < 400; ++t) {
        test::Scene s(8, 8);
        int64_t X[3], Y[3];
        const int64_t baseX = 256 * 3 + rng() % 256, baseY = 256 * 3 + rng() % 256;
        for (int i = 0; i < 3; ++i) {
            // Every fourth triangle snaps its corners to whole and half pixels.
            const int64_t step = t % 4 == 0 ? 128 : 1;
            X[i] = baseX + int64_t(rng() % 400) / step * step - 128;
            Y[i] = baseY + int64_t(rng() % 400) / step * step - 128;
        }
        std::vector<test::TLVertex> v;
        for (int i = 0; i < 3; ++i) v.push_back({float(X[i]) / 256, float(Y[i]) / 256, 0.5f, 1, 0xFFFFFFFF, 0, 0});
        DrawStats stats;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, v, test::kTLFvf, &stats), DrawResult::Ok);
        uint32_t pixels = 0;
        for (int64_t y = 0; y < 8; ++y)
            for (int64_t x = 0; x < 8; ++x) {
                const bool covered = CoversCentre(X, Y, x, y);
                pixels += covered;
                ASSERT_EQ(s.Pixel(uint32_t(x), uint32_t(y)) == 0xFFFFFFFFu, covered) << "triangle " << t;
            }
        EXPECT_EQ(stats.pixelsWritten, pixels) << "triangle " << t;
        const int64_t spanX = (*std::max_element(X, X + 3) >> 8) - ((*std::min_element(X, X + 3) + 255) >> 8);
        const int64_t spanY = (*std::max_element(Y, Y + 3) >> 8) - ((*std::min_element(Y, Y + 3) + 255) >> 8);
        if (spanX <= 1 && spanY <= 1) {
            EXPECT_EQ(stats.trianglesRasterized, pixels > 0 ? 1u : 0u) << "triangle " << t;
            (pixels > 0 ? covering : missing) += 1;
        }
    }
    // Both kinds occur often enough to mean something.
    EXPECT_GT(covering, 50u);
    EXPECT_GT(missing, 50u);
}

// Random screen triangles of every size, both windings, degenerate ones
// (a corner repeated, three in a line), some on whole pixels, some far enough out for the
// clipper (which breaks a run of four), drawn as lists of 1 to 9 and 301
// and as a strip and a fan. With one texture the colour's and the
// coordinates' runs of four varyings are set up together; with two, the
// third alone; with three, two pairs; flat or untextured, each alone.
std::vector<test::TLVertex> RandomTriangles(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float sizes[] = {0.3f, 1.0f, 3.0f, 10.0f, 40.0f};
    std::vector<test::TLVertex> v;
    for (uint32_t t = 0; t < count; ++t) {
        const float cx = -10 + 84 * unit(rng), cy = -10 + 68 * unit(rng), size = sizes[rng() % 5];
        test::TLVertex c[3];
        for (auto& corner : c)
            corner = {cx + size * (unit(rng) - 0.5f), cy + size * (unit(rng) - 0.5f), unit(rng), 0.5f + 1.5f * unit(rng),
                      uint32_t(rng()), 2 * unit(rng), 2 * unit(rng)};
        // Every third on whole pixels: edges through pixel centres, where
        // the top-left rule decides.
        if (t % 3 == 0)
            for (auto& corner : c) corner.x = std::round(corner.x), corner.y = std::round(corner.y);
        if (t % 7 == 3) c[2] = c[0];
        if (t % 11 == 5) c[2].x = 2 * c[1].x - c[0].x, c[2].y = 2 * c[1].y - c[0].y;
        if (t % 13 == 8) c[1].x = -3e6f;  // beyond the guard band
        v.insert(v.end(), c, c + 3);
    }
    return v;
}

TEST(SetupPath, FourAtATimeGiveOneAtATimesPictures) {
    if (!DetectFastAvx2()) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        const char* name;
        uint32_t cull, shade;
        int stages;  // textured stages: runs of four varyings after the colour's
        bool bias;
    };
    const Case cases[] = {
        {"plain", D3DCULL_NONE, D3DSHADE_GOURAUD, 1, false},
        {"clockwise culled", D3DCULL_CW, D3DSHADE_GOURAUD, 1, false},
        {"counterclockwise culled", D3DCULL_CCW, D3DSHADE_GOURAUD, 1, false},
        {"flat", D3DCULL_NONE, D3DSHADE_FLAT, 1, false},
        {"flat, two stages", D3DCULL_NONE, D3DSHADE_FLAT, 2, false},
        {"untextured", D3DCULL_NONE, D3DSHADE_GOURAUD, 0, false},
        {"two stages", D3DCULL_NONE, D3DSHADE_GOURAUD, 2, false},
        {"three stages", D3DCULL_NONE, D3DSHADE_GOURAUD, 3, false},
        {"depth bias", D3DCULL_NONE, D3DSHADE_GOURAUD, 1, true},
    };
    test::TestTexture texture = test::TestTexture::Make(16, 16, 1);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) texture.Set(x, y, 0xFF000000u | (x * 0x10u << 16) | (y * 0x10u << 8) | ((x ^ y) * 0x10u));
    struct Draw {
        D3DPRIMITIVETYPE type;
        uint32_t primitives;
    };
    const Draw draws[] = {{D3DPT_TRIANGLELIST, 1}, {D3DPT_TRIANGLELIST, 2}, {D3DPT_TRIANGLELIST, 3},
                          {D3DPT_TRIANGLELIST, 5}, {D3DPT_TRIANGLELIST, 9}, {D3DPT_TRIANGLELIST, 301},
                          {D3DPT_TRIANGLESTRIP, 301}, {D3DPT_TRIANGLEFAN, 301}};
    const std::vector<test::TLVertex> vertices = RandomTriangles(310, 17);
    const bool avx2 = FastAvx2();
    for (const Case& c : cases) {
        for (const Draw& d : draws) {
            test::Scene scene[2] = {test::Scene(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
                                    test::Scene(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8)};
            DrawStats stats[2];
            for (int wide = 0; wide < 2; ++wide) {
                test::Scene& s = scene[wide];
                s.raster.SetThreadCount(1);
                s.state.renderStates[D3DRS_CULLMODE] = c.cull;
                s.state.renderStates[D3DRS_SHADEMODE] = c.shade;
                if (c.bias) {
                    s.state.renderStates[D3DRS_DEPTHBIAS] = FloatBits(-0.01f);
                    s.state.renderStates[D3DRS_SLOPESCALEDEPTHBIAS] = FloatBits(0.25f);
                }
                for (int st = 0; st < c.stages; ++st) {
                    s.state.textures[st] = &texture.view;
                    s.state.stageStates[st][D3DTSS_COLOROP] = D3DTOP_MODULATE;
                    s.state.stageStates[st][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    s.state.stageStates[st][D3DTSS_COLORARG2] = st == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT;
                    s.state.stageStates[st][D3DTSS_TEXCOORDINDEX] = 0;
                }
                FastAvx2() = wide == 1;
                EXPECT_EQ(s.Draw(d.type, d.primitives, vertices, test::kTLFvf, &stats[wide]), DrawResult::Ok);
                FastAvx2() = avx2;
            }
            const std::string what = std::string(c.name) + ", " + std::to_string(d.type) + " x " + std::to_string(d.primitives);
            EXPECT_EQ(stats[0].trianglesRasterized, stats[1].trianglesRasterized) << what;
            EXPECT_EQ(stats[0].pixelsWritten, stats[1].pixelsWritten) << what;
            EXPECT_TRUE(scene[0].color == scene[1].color) << what;
            EXPECT_TRUE(scene[0].depth == scene[1].depth) << what;
            if (d.primitives > 100) {
                EXPECT_GT(stats[1].pixelsWritten, 1000u) << what;
            }
        }
    }
}

// Indexed draws whose least vertex is 0 take the vertex numbers as slots;
// others (a base vertex, or indices that start higher) number their own.
// Each draws the picture of the same triangles unindexed.
TEST(SetupPath, IndexedDrawsFromZeroOrNotGiveThePictureOfTheirTriangles) {
    const std::vector<test::TLVertex> triangles = RandomTriangles(120, 23);
    std::vector<test::TLVertex> shifted(5, test::TLVertex{1000, 1000, 0.5f, 1, 0xFFFF0000u, 0, 0});
    shifted.insert(shifted.end(), triangles.begin(), triangles.end());
    // Each corner once, in reverse, so the indices are not the identity.
    std::vector<test::TLVertex> reversed(triangles.rbegin(), triangles.rend());
    std::vector<uint16_t> fromZero, fromFive;
    for (size_t i = 0; i < triangles.size(); ++i) {
        fromZero.push_back(uint16_t(triangles.size() - 1 - i));
        fromFive.push_back(uint16_t(i + 5));
    }
    std::vector<test::TLVertex> shiftedReversed(shifted.begin(), shifted.begin() + 5);
    shiftedReversed.insert(shiftedReversed.end(), reversed.begin(), reversed.end());
    test::Scene plain(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8), zero(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8),
        base(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8), high(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    const std::vector<uint8_t> blank = plain.color;
    const uint32_t count = uint32_t(triangles.size() / 3);
    ASSERT_EQ(plain.Draw(D3DPT_TRIANGLELIST, count, triangles, test::kTLFvf), DrawResult::Ok);
    ASSERT_EQ(zero.DrawIndexed(D3DPT_TRIANGLELIST, count, reversed, fromZero, test::kTLFvf), DrawResult::Ok);
    ASSERT_EQ(base.DrawIndexed(D3DPT_TRIANGLELIST, count, shiftedReversed, fromZero, test::kTLFvf, 5), DrawResult::Ok);
    ASSERT_EQ(high.DrawIndexed(D3DPT_TRIANGLELIST, count, shifted, fromFive, test::kTLFvf), DrawResult::Ok);
    EXPECT_NE(plain.color, blank);
    for (const test::Scene* s : {&zero, &base, &high}) {
        EXPECT_TRUE(s->color == plain.color);
        EXPECT_TRUE(s->depth == plain.depth);
    }
}

}  // namespace
}  // namespace vxr
