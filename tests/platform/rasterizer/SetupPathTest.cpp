// Triangles whose corners lie inside every clip plane are set up from
// corners projected once per vertex; the others go through the clipper,
// which projects its output itself. A user clip plane that cuts nothing
// sends every triangle through the clipper: the pictures must be the same,
// bit for bit, as without it. Tiny triangles draw the pixels whose centres
// they cover, and those that cover none end before their planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "RasterScenes.h"
#include "RasterTestKit.h"

namespace vxr {
namespace {

using scenes::Workload;

struct Case {
    const char* name;
    Workload workload;
    std::function<void(scenes::Scene&)> tweak;
};

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
};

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
    Picture p;
    EXPECT_TRUE(scene.Render(raster, 1, p.stats));
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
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

}  // namespace
}  // namespace vxr
