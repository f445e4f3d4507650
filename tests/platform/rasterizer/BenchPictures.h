// The benchmark's scenes drawn for comparison: a frame's colour, depth and
// counters, at a size where tiles, the screen edge and partly covered tiles
// all occur (600 x 200: 2 x 13 tiles, the last row and column partial).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RasterScenes.h"
#include "Rasterizer.h"

namespace vxr::scenes {

inline void PrintTo(Workload w, std::ostream* os) { *os << WorkloadName(w); }  // GoogleTest's parameter text

}  // namespace vxr::scenes

namespace vxr::test {

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    // A draw's counters added to the picture's.
    void Add(const DrawStats& d) {
        stats.samplesPassed += d.samplesPassed;
        stats.pixelsWritten += d.pixelsWritten;
        stats.trianglesRasterized += d.trianglesRasterized;
    }
};

// Frame 1 of `scene` (the walls slid off centre) drawn by `raster`.
inline Picture RenderFrame(scenes::Scene& scene, Rasterizer& raster) {
    Picture p;
    EXPECT_TRUE(scene.Render(raster, 1, p.stats));
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
}

inline Picture RenderBench(scenes::Workload w, Rasterizer& raster) {
    scenes::Scene scene(600, 200);
    std::string error;
    EXPECT_TRUE(scene.Use(w, 2, error)) << error;
    return RenderFrame(scene, raster);
}

inline const auto kBenchWorkloads = testing::Values(scenes::Workload::Walls, scenes::Workload::SmallTriangles,
                                                    scenes::Workload::BlendedWalls, scenes::Workload::ShaderWalls);

inline std::string BenchWorkloadName(const testing::TestParamInfo<scenes::Workload>& info) {
    switch (info.param) {
        case scenes::Workload::Walls: return "Walls";
        case scenes::Workload::SmallTriangles: return "SmallTriangles";
        case scenes::Workload::BlendedWalls: return "BlendedWalls";
        case scenes::Workload::ShaderWalls: return "ShaderWalls";
    }
    return "Unknown";
}

}  // namespace vxr::test
