// Tiles are drawn on worker threads: the picture, the depth buffer and the
// counters must be the same, bit for bit, whatever the number of threads and
// from run to run. The benchmark's scenes are drawn at a smaller size so
// tiles, the screen edge and partly covered tiles all occur.
#include <gtest/gtest.h>

#include "RasterScenes.h"

namespace vxr {
namespace {

using scenes::Workload;

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
};

// Frame 1 of `w` (the walls slid off centre) drawn with `threads`.
Picture Render(Workload w, int threads) {
    scenes::Scene scene(200, 150);  // 4 x 3 tiles, the last row and column partial
    std::string error;
    EXPECT_TRUE(scene.Use(w, 2, error)) << error;
    Rasterizer raster;
    raster.SetThreadCount(threads);
    Picture p;
    EXPECT_TRUE(scene.Render(raster, 1, p.stats));
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
}

class ThreadCount : public testing::TestWithParam<Workload> {};

TEST_P(ThreadCount, PicturesAreBitIdentical) {
    const Picture one = Render(GetParam(), 1);
    // The scene must draw something worth comparing: at least the screen once.
    EXPECT_GE(one.stats.pixelsWritten, 200u * 150);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const Picture many = Render(GetParam(), threads);
        EXPECT_TRUE(many.color == one.color);
        EXPECT_TRUE(many.depth == one.depth);
        EXPECT_EQ(many.stats.pixelsWritten, one.stats.pixelsWritten);
        EXPECT_EQ(many.stats.samplesPassed, one.stats.samplesPassed);
        EXPECT_EQ(many.stats.trianglesRasterized, one.stats.trianglesRasterized);
        EXPECT_EQ(many.stats.primitivesIn, one.stats.primitivesIn);
    }
}

INSTANTIATE_TEST_SUITE_P(BenchScenes, ThreadCount,
                         testing::Values(Workload::Walls, Workload::SmallTriangles, Workload::BlendedWalls,
                                         Workload::ShaderWalls),
                         [](const testing::TestParamInfo<Workload>& info) {
                             switch (info.param) {
                                 case Workload::Walls: return std::string("Walls");
                                 case Workload::SmallTriangles: return std::string("SmallTriangles");
                                 case Workload::BlendedWalls: return std::string("BlendedWalls");
                                 case Workload::ShaderWalls: return std::string("ShaderWalls");
                             }
                             return std::string("Unknown");
                         });

// One rasterizer changing its thread count between draws keeps drawing the
// same picture.
TEST(ThreadCountChange, SameRasterizerAcrossCounts) {
    scenes::Scene scene(200, 150);
    std::string error;
    ASSERT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
    Rasterizer raster;
    raster.SetThreadCount(1);
    DrawStats stats;
    ASSERT_TRUE(scene.Render(raster, 0, stats));
    const std::vector<uint8_t> reference = scene.color;
    for (int threads : {4, 0}) {
        raster.SetThreadCount(threads);
        ASSERT_TRUE(scene.Render(raster, 0, stats));
        EXPECT_TRUE(scene.color == reference) << threads;
    }
}

}  // namespace
}  // namespace vxr
