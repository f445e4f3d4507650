// The benchmark's scenes drawn for comparison: a frame's colour, depth and
// counters, at a size where tiles, the screen edge and partly covered tiles
// all occur (600 x 200: 2 x 13 tiles, the last row and column partial).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// `scene` drawing `vertices` through the 32-bit indices `wide` or the
// 16-bit `narrow` (none of them may go before the draw).
inline void UseMesh(scenes::Scene& scene, const std::vector<scenes::Vertex>& vertices, bool useWide,
                    const std::vector<uint32_t>& wide, const std::vector<uint16_t>& narrow) {
    scene.state.streams[0].data = reinterpret_cast<const uint8_t*>(vertices.data());
    scene.state.streams[0].size = vertices.size() * sizeof(scenes::Vertex);
    scene.state.indices = useWide ? IndexSource{reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 4,
                                                D3DFMT_INDEX32}
                                  : IndexSource{reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size() * 2,
                                                D3DFMT_INDEX16};
}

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
