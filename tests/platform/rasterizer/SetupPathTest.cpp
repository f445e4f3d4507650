// Triangles whose corners lie inside every clip plane are set up from
// corners projected once per vertex; the others go through the clipper,
// which projects its output itself. A user clip plane that cuts nothing
// sends every triangle through the clipper: the pictures must be the same,
// bit for bit, as without it.
#include <gtest/gtest.h>

#include <functional>

#include "RasterScenes.h"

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
