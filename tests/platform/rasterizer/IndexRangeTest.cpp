// A large indexed triangle list on the workers finds its indices' range in
// one scan (sixteen or eight indices at a time, the rest one by one) and
// each set-up job turns its own indices into slots. Wherever the least and
// the greatest index lie among the indices (first, a vector's last lane,
// the next vector's first, the odd ones past the last whole vector, last),
// whatever the base vertex, and with 32-bit indices past 2^31 (unsigned
// order), the walls must draw as on one thread; an index past the stream,
// wherever it lies, fails the draw with nothing drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FastSampler.h"
#include "BenchPictures.h"
#include "RasterScenes.h"

namespace vxr {
namespace {

using scenes::Workload;
using test::UseMesh;

struct Drawn {
    DrawResult result = DrawResult::Ok;
    std::vector<uint8_t> color, depth;
    DrawStats stats;
};

// Where the extreme index of a case is put: counted from the start of the
// list, or from its end when negative (-1: the last index).
struct RangeCase {
    const char* name;
    bool greatest;  // the greatest index is moved there, else the least
    int64_t at;
    bool wide;      // 32-bit indices
    uint32_t add;   // added to every index, taken off again by the base vertex
    uint32_t dropped;  // triangles left off the end, so that the list's length is not whole vectors
};

// The walls' first draw of frame 1, its indices from `c`, on `threads`. The
// extreme vertex trades places (and numbers) with the one the index at
// c.at names, so that the triangles, and the picture, stay the same.
// `past`: that index names one vertex past the stream instead.
Drawn DrawWalls(const RangeCase& c, int threads, bool past = false) {
    scenes::Scene scene(600, 200);
    std::string error;
    EXPECT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
    std::vector<scenes::Vertex> vertices = scene.vertices;
    std::vector<uint32_t> indices(scene.indices.begin(), scene.indices.end() - 3 * c.dropped);
    const size_t at = c.at >= 0 ? size_t(c.at) : size_t(int64_t(indices.size()) + c.at);
    const uint32_t extreme = c.greatest ? uint32_t(vertices.size() - 1) : 0;
    const uint32_t there = indices[at];
    std::swap(vertices[extreme], vertices[there]);
    for (uint32_t& i : indices) i = i == extreme ? there : (i == there ? extreme : i);
    EXPECT_EQ(indices[at], extreme);
    if (past) indices[at] = uint32_t(vertices.size());
    for (uint32_t& i : indices) i += c.add;
    std::vector<uint16_t> narrow(indices.begin(), indices.end());
    UseMesh(scene, vertices, c.wide, indices, narrow);
    DrawCall call = scene.FrameCall();
    call.primitiveCount = uint32_t(indices.size() / 3);
    call.baseVertexIndex = int32_t(-int64_t(c.add));
    Rasterizer raster;
    raster.SetThreadCount(threads);
    raster.Clear(scene.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    Drawn d;
    scene.state.world[0] = scene.Frame(1)[0].world;
    d.result = raster.Draw(scene.state, call, &d.stats);
    d.color = scene.color;
    d.depth = scene.depth;
    return d;
}

TEST(IndexRange, ExtremesAnywhereDrawAsOnOneThread) {
    const RangeCase cases[] = {
        {"least first", false, 0, false, 0, 0},
        {"greatest first", true, 0, false, 0, 0},
        {"greatest in a vector's last lane", true, 15, false, 0, 0},
        {"least in the next vector's first lane", false, 16, false, 0, 0},
        {"greatest in the middle", true, 30001, false, 0, 0},
        {"greatest last, past whole vectors", true, -1, false, 0, 1},
        {"least last, past whole vectors", false, -1, false, 0, 1},
        {"greatest second to last", true, -2, false, 0, 0},
        {"32-bit, greatest in a vector's last lane", true, 7, true, 0, 0},
        {"32-bit, least last, past whole vectors", false, -1, true, 0, 1},
        {"32-bit past 2^31, greatest last", true, -1, true, 0x80000000u, 1},
        {"32-bit past 2^31, least in the middle", false, 20003, true, 0x80000000u, 0},
        {"16-bit moved up, taken off by the base", true, -3, false, 1000, 1},
    };
    for (const RangeCase& c : cases) {
        const Drawn one = DrawWalls(c, 1);
        ASSERT_EQ(one.result, DrawResult::Ok) << c.name;
        EXPECT_GT(one.stats.pixelsWritten, 10000u) << c.name;
        // The scan's vector code and its plain loop alike.
        for (const bool avx2 : {true, false}) {
            FastAvx2() = avx2 && DetectFastAvx2();
            for (int threads : {3, 8}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + (avx2 ? ", AVX2" : ""));
                const Drawn many = DrawWalls(c, threads);
                EXPECT_EQ(many.result, DrawResult::Ok);
                EXPECT_TRUE(many.color == one.color);
                EXPECT_TRUE(many.depth == one.depth);
                EXPECT_EQ(many.stats.pixelsWritten, one.stats.pixelsWritten);
                EXPECT_EQ(many.stats.trianglesRasterized, one.stats.trianglesRasterized);
            }
        }
        FastAvx2() = DetectFastAvx2();
    }
}

TEST(IndexRange, IndexPastTheStreamDrawsNothing) {
    const RangeCase cases[] = {
        {"first", true, 0, false, 0, 0},
        {"in a vector's last lane", true, 15, false, 0, 0},
        {"last, past whole vectors", true, -1, false, 0, 1},
        {"32-bit, in the middle", true, 30001, true, 0, 0},
        {"32-bit past 2^31, last", true, -1, true, 0x80000000u, 1},
    };
    for (const RangeCase& c : cases) {
        const Drawn reference = DrawWalls(c, 1);
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const Drawn d = DrawWalls(c, threads, true);
            EXPECT_EQ(d.result, DrawResult::InvalidCall);
            // Only the clear: every pixel the clear colour.
            for (size_t i = 0; i < d.color.size(); i += 4) {
                uint32_t pixel;
                std::memcpy(&pixel, d.color.data() + i, 4);
                if (pixel != 0xFF204060u) {
                    ADD_FAILURE() << "pixel " << i / 4 << " drawn";
                    break;
                }
            }
            EXPECT_FALSE(reference.color == d.color);
        }
    }
}

}  // namespace
}  // namespace vxr
