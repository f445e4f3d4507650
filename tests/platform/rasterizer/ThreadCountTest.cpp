// Tiles are drawn on worker threads: the picture, the depth buffer and the
// counters must be the same, bit for bit, whatever the number of threads and
// from run to run. The benchmark's scenes are drawn at a smaller size so
// tiles, the screen edge and partly covered tiles all occur; with 8 threads
// their 26 tiles are few enough to be drawn in parts, with 2 and 3 whole.
#include <gtest/gtest.h>

#include <sched.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "BenchPictures.h"
#include "RasterTestKit.h"

namespace vxr {
namespace {

using scenes::Workload;

using test::Picture;
using test::UseMesh;

// `many` drew what `one` drew: pixels, depth and every counter.
void ExpectSameDraw(const Picture& many, const Picture& one) {
    EXPECT_TRUE(many.color == one.color);
    EXPECT_TRUE(many.depth == one.depth);
    EXPECT_EQ(many.stats.pixelsWritten, one.stats.pixelsWritten);
    EXPECT_EQ(many.stats.samplesPassed, one.stats.samplesPassed);
    EXPECT_EQ(many.stats.trianglesRasterized, one.stats.trianglesRasterized);
    EXPECT_EQ(many.stats.primitivesIn, one.stats.primitivesIn);
}

// Frame 1 of `w` drawn with `threads`.
Picture Render(Workload w, int threads) {
    Rasterizer raster;
    raster.SetThreadCount(threads);
    return test::RenderBench(w, raster);
}

// Frame 1 of `scene` through `call` with `threads`, on a cleared target;
// then `more`, when given, on the same rasterizer (its counters added).
Picture DrawScene(scenes::Scene& scene, const DrawCall& call, int threads,
                  const std::function<void(Rasterizer&, DrawStats&)>& more = {}) {
    Rasterizer raster;
    raster.SetThreadCount(threads);
    Picture p;
    raster.Clear(scene.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    EXPECT_TRUE(scene.DrawFrame(raster, 1, call, p.stats));
    if (more) more(raster, p.stats);
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
}

class ThreadCount : public testing::TestWithParam<Workload> {};

TEST_P(ThreadCount, PicturesAreBitIdentical) {
    const Picture one = Render(GetParam(), 1);
    // The scene must draw something worth comparing: at least the screen once.
    EXPECT_GE(one.stats.pixelsWritten, 600u * 200);
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        ExpectSameDraw(Render(GetParam(), threads), one);
    }
}

INSTANTIATE_TEST_SUITE_P(BenchScenes, ThreadCount, test::kBenchWorkloads, test::BenchWorkloadName);

// Small draws cover few tiles, so with many threads their tiles are drawn
// in parts, and clears of more than a few rows are shared out in bands.
// A whole clear and one of two rectangles (one past the target's corner),
// then overlapping blended triangles, a line strip, large points and a fan,
// each over a few tiles, must come out the same on any thread count.
Picture SmallDraws(int threads) {
    using test::TLVertex;
    test::Scene s(320, 256, D3DFMT_A8R8G8B8, D3DFMT_D24S8);  // 1 x 16 tiles, rows enough to share
    s.raster.SetThreadCount(threads);
    Picture p;
    EXPECT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f), DrawResult::Ok);
    const RECT rects[2] = {{10, 20, 300, 90}, {-5, 200, 77, 300}};
    EXPECT_EQ(s.raster.Clear(s.state, 2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 0.75f, 0),
              DrawResult::Ok);
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG2;  // the diffuse colour, no texture
    s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
    s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
    s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
    s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s.state.renderStates[D3DRS_POINTSIZE] = std::bit_cast<uint32_t>(5.0f);
    auto add = [&](DrawStats d) {
        p.stats.pixelsWritten += d.pixelsWritten;
        p.stats.samplesPassed += d.samplesPassed;
    };
    std::vector<TLVertex> triangles, strip, points, fan;
    for (int i = 0; i < 12; ++i) {
        const float x = 20.0f + 21.3f * float(i), y = 30.0f + 13.7f * float(i % 5);
        const DWORD c = 0x80000000u | ((uint32_t(i) * 0x152637u) & 0xFFFFFF);
        triangles.push_back({x, y, 0.2f + 0.05f * float(i), 1, c, 0, 0});
        triangles.push_back({x + 70.5f, y + 9.25f, 0.6f, 1, c ^ 0x00FF00FFu, 0, 0});
        triangles.push_back({x + 15.75f, y + 80.5f, 0.9f - 0.03f * float(i), 1, c ^ 0x0000FFFFu, 0, 0});
        strip.push_back({5.0f + 26.0f * float(i), 150.0f + (i % 2 ? 40.0f : 0.0f), 0.3f, 1, c, 0, 0});
        points.push_back({31.5f + 9.0f * float(i), 62.0f + 5.5f * float(i), 0.1f, 1, c ^ 0x00808080u, 0, 0});
    }
    fan.push_back({200.0f, 200.0f, 0.4f, 1, 0xC0FF8040u, 0, 0});
    for (int i = 0; i <= 6; ++i)
        fan.push_back({200.0f + 90.0f * std::cos(0.5f * float(i)), 200.0f + 70.0f * std::sin(0.5f * float(i)), 0.4f, 1,
                       0x60000000u | (0x203040u * uint32_t(i + 1)), 0, 0});
    DrawStats d;
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 12, triangles, test::kTLFvf, &d), DrawResult::Ok);
    add(d);
    EXPECT_EQ(s.Draw(D3DPT_LINESTRIP, 11, strip, test::kTLFvf, &d), DrawResult::Ok);
    add(d);
    EXPECT_EQ(s.Draw(D3DPT_POINTLIST, 12, points, test::kTLFvf, &d), DrawResult::Ok);
    add(d);
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLEFAN, 6, fan, test::kTLFvf, &d), DrawResult::Ok);
    add(d);
    p.color = s.color;
    p.depth = s.depth;
    return p;
}

TEST(ThreadCountSmallDraws, PartsOfTilesAndSharedClears) {
    const Picture one = SmallDraws(1);
    // Every kind drew: points alone are 12 squares of 5 x 5 pixels.
    EXPECT_GT(one.stats.pixelsWritten, 12u * 25);
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        const Picture many = SmallDraws(threads);
        EXPECT_TRUE(many.color == one.color);
        EXPECT_TRUE(many.depth == one.depth);
        EXPECT_EQ(many.stats.pixelsWritten, one.stats.pixelsWritten);
        EXPECT_EQ(many.stats.samplesPassed, one.stats.samplesPassed);
    }
}

// Large indexed draws pass over their indices in chunks on the workers: the
// least and greatest index, the base vertex added, the vertices they use.
// The walls' 60000 indices, 16- or 32-bit, found past a base vertex (the
// vertices moved up by it, the indices not) and from a start index, must
// draw the walls' picture on any thread count.
struct IndexedCase {
    const char* name;
    bool wide;
    int32_t base;
    uint32_t start;
};

Picture WallsIndexed(const IndexedCase& c, int threads) {
    scenes::Scene scene(600, 200);  // as Render's
    std::string error;
    EXPECT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
    // More than two chunks of indices a draw, the last one partial.
    EXPECT_GT(scene.indices.size(), 2u * 8192);
    EXPECT_NE(scene.indices.size() % 8192, 0u);
    std::vector<scenes::Vertex> vertices(size_t(c.base), scenes::Vertex{});
    vertices.insert(vertices.end(), scene.vertices.begin(), scene.vertices.end());
    std::vector<uint32_t> wide(c.start, 0);
    std::vector<uint16_t> narrow(c.start, 0);
    for (uint16_t i : scene.indices) {
        wide.push_back(i);
        narrow.push_back(i);
    }
    UseMesh(scene, vertices, c.wide, wide, narrow);
    DrawCall call = scene.FrameCall();
    call.baseVertexIndex = c.base;
    call.startIndex = c.start;
    return DrawScene(scene, call, threads);
}

TEST(ThreadCountIndexed, ChunkedIndexPassesDrawTheSameWalls) {
    const Picture reference = Render(Workload::Walls, 1);
    const IndexedCase cases[] = {
        {"16-bit", false, 0, 0},
        {"16-bit past a base vertex", false, 1000, 0},
        {"32-bit past a base vertex and a start index", true, 70000, 9000},
    };
    for (const IndexedCase& c : cases) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const Picture p = WallsIndexed(c, threads);
            EXPECT_TRUE(p.color == reference.color);
            EXPECT_TRUE(p.depth == reference.depth);
            EXPECT_EQ(p.stats.pixelsWritten, reference.stats.pixelsWritten);
        }
    }
}

// Sixteen-bit indices without a base are marked by value as the workers
// read them, and again by slot when the least is not vertex 0. The walls'
// indices read as a list (a triangle short, so the last chunk is partial),
// as a strip and as a fan of their own, from vertex 0 or with every index
// moved up past a run of unused vertices, must draw as on one thread.
struct TopologyCase {
    const char* name;
    uint32_t primitiveType;
    uint32_t moved;  // added to every index (the vertices moved up as far)
};

Picture WallsAs(const TopologyCase& c, int threads) {
    scenes::Scene scene(600, 200);
    std::string error;
    EXPECT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
    std::vector<scenes::Vertex> vertices(size_t(c.moved), scenes::Vertex{});
    vertices.insert(vertices.end(), scene.vertices.begin(), scene.vertices.end());
    std::vector<uint16_t> indices;
    if (c.primitiveType == D3DPT_TRIANGLEFAN) {
        // Around the middle vertex, over the first third of the list's.
        indices.push_back(uint16_t(scene.vertices.size() / 2));
        indices.insert(indices.end(), scene.indices.begin(), scene.indices.begin() + scene.indices.size() / 3);
    } else {
        indices = scene.indices;
    }
    for (uint16_t& i : indices) i = uint16_t(i + c.moved);
    scene.state.streams[0].data = reinterpret_cast<const uint8_t*>(vertices.data());
    scene.state.streams[0].size = vertices.size() * sizeof(scenes::Vertex);
    scene.state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
    DrawCall call = scene.FrameCall();
    call.primitiveType = c.primitiveType;
    switch (c.primitiveType) {
        case D3DPT_TRIANGLELIST: call.primitiveCount = uint32_t(indices.size() / 3 - 1); break;
        case D3DPT_TRIANGLESTRIP: call.primitiveCount = uint32_t(indices.size() - 3); break;
        default: call.primitiveCount = uint32_t(indices.size() - 2); break;
    }
    return DrawScene(scene, call, threads);
}

TEST(ThreadCountIndexed, TopologiesAndIndexRangesDrawTheSame) {
    const TopologyCase cases[] = {
        {"list", D3DPT_TRIANGLELIST, 0},
        {"list, moved up", D3DPT_TRIANGLELIST, 20000},
        {"strip", D3DPT_TRIANGLESTRIP, 0},
        {"strip, moved up", D3DPT_TRIANGLESTRIP, 7},
        {"fan", D3DPT_TRIANGLEFAN, 0},
    };
    for (const TopologyCase& c : cases) {
        const Picture one = WallsAs(c, 1);
        EXPECT_GT(one.stats.pixelsWritten, 10000u) << c.name;
        for (int threads : {3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const Picture p = WallsAs(c, threads);
            EXPECT_TRUE(p.color == one.color);
            EXPECT_TRUE(p.depth == one.depth);
            EXPECT_EQ(p.stats.pixelsWritten, one.stats.pixelsWritten);
            EXPECT_EQ(p.stats.samplesPassed, one.stats.samplesPassed);
            EXPECT_EQ(p.stats.trianglesRasterized, one.stats.trianglesRasterized);
        }
    }
}

// On the workers a large draw's vertices and set-up run as one pass, each
// set-up chunk waiting only for the vertices it reads: a vertex read past
// the stream's end, whichever chunk meets it, still fails the whole draw
// with nothing drawn, on any thread count.
TEST(ThreadCountIndexed, FailedVertexReadDrawsNothing) {
    for (const bool lastVertex : {false, true}) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::string(lastVertex ? "last" : "first") + " vertex, threads " + std::to_string(threads));
            scenes::Scene scene(600, 200);
            std::string error;
            ASSERT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
            std::vector<scenes::Vertex> vertices = scene.vertices;
            // The vertex cut off is the last of the stream; to have the first
            // triangles read it, it trades places with vertex 0.
            if (!lastVertex) {
                std::swap(vertices.front(), vertices.back());
                for (uint16_t& i : scene.indices)
                    i = i == 0 ? uint16_t(vertices.size() - 1) : (i == vertices.size() - 1 ? 0 : i);
            }
            scene.state.streams[0].data = reinterpret_cast<const uint8_t*>(vertices.data());
            scene.state.streams[0].size = vertices.size() * sizeof(scenes::Vertex) - 4;
            Rasterizer raster;
            raster.SetThreadCount(threads);
            raster.Clear(scene.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
            const std::vector<uint8_t> cleared = scene.color;
            scene.state.world[0] = scene.Frame(1)[0].world;
            EXPECT_EQ(raster.Draw(scene.state, scene.FrameCall()), DrawResult::InvalidCall);
            EXPECT_TRUE(scene.color == cleared);
            // The whole stream draws.
            scene.state.streams[0].size += 4;
            EXPECT_EQ(raster.Draw(scene.state, scene.FrameCall()), DrawResult::Ok);
            EXPECT_FALSE(scene.color == cleared);
        }
    }
}

// A large indexed draw's indices are read on the workers. Whichever of the
// draw's state and its indices fails, the draw gives the result it gives on
// one thread, the state's failure before the indices', and draws nothing;
// the same rasterizer then draws the walls as before.
struct FailureCase {
    const char* name;
    bool stateFails;      // a texture stage premodulates: not supported
    int32_t base;         // added to every index; -1 takes index 0 below vertex 0
    uint32_t startIndex;  // past the buffer's end when large
    DrawResult expected;
};

TEST(ThreadCountIndexed, StateAndIndexFailuresGiveOneThreadsResults) {
    const FailureCase cases[] = {
        {"state", true, 0, 0, DrawResult::NotSupported},
        {"index below vertex 0", false, -1, 0, DrawResult::InvalidCall},
        {"state and index below vertex 0", true, -1, 0, DrawResult::NotSupported},
        {"state and indices past the end", true, 0, 1u << 20, DrawResult::NotSupported},
        {"indices past the end", false, 0, 1u << 20, DrawResult::InvalidCall},
    };
    const Picture reference = Render(Workload::Walls, 1);
    for (const FailureCase& c : cases) {
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            scenes::Scene scene(600, 200);
            std::string error;
            ASSERT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
            // More than one chunk of indices, so that the workers take them.
            ASSERT_GT(scene.indices.size(), 2u * 8192);
            Rasterizer raster;
            raster.SetThreadCount(threads);
            raster.Clear(scene.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
            const std::vector<uint8_t> cleared = scene.color;
            scene.state.world[0] = scene.Frame(1)[0].world;
            PipelineState failing = scene.state;
            if (c.stateFails) failing.stageStates[0][D3DTSS_COLOROP] = D3DTOP_PREMODULATE;
            DrawCall call = scene.FrameCall();
            call.baseVertexIndex = c.base;
            call.startIndex = c.startIndex;
            EXPECT_EQ(raster.Draw(failing, call), c.expected);
            EXPECT_TRUE(scene.color == cleared);
            Picture p;
            EXPECT_TRUE(scene.DrawFrame(raster, 1, scene.FrameCall(), p.stats));
            EXPECT_TRUE(scene.color == reference.color);
            EXPECT_TRUE(scene.depth == reference.depth);
            EXPECT_EQ(p.stats.pixelsWritten, reference.stats.pixelsWritten);
        }
    }
}

// A draw's tiles go to the workers by where their primitives come in the
// draw, and the clears after it give each worker the rows it drew last.
// The small-triangle layer with its triangles listed in other orders (up
// the screen, down it, its rows taken alternately from the two halves,
// one half only), each drawn, then a clear of a band and a rectangle by
// the same rasterizer, then drawn again over them, must come out as on
// one thread.
enum class TriangleOrder { AsListed, Reversed, HalvesAlternately, LowerHalfOnly };

struct OrderCase {
    const char* name;
    TriangleOrder order;
};

Picture LayerInOrder(const OrderCase& c, int threads) {
    scenes::Scene scene(600, 200);
    std::string error;
    EXPECT_TRUE(scene.Use(Workload::SmallTriangles, 2, error)) << error;
    // The mesh's rows of cells, two triangles (six indices) a cell.
    const size_t rowIndices = 6 * 226, rows = scene.indices.size() / rowIndices;
    std::vector<size_t> order;
    for (size_t r = 0; r < rows; ++r) {
        switch (c.order) {
            case TriangleOrder::AsListed: order.push_back(r); break;
            case TriangleOrder::Reversed: order.push_back(rows - 1 - r); break;
            case TriangleOrder::HalvesAlternately: order.push_back(r % 2 ? rows / 2 + r / 2 : r / 2); break;
            case TriangleOrder::LowerHalfOnly:
                if (r < rows / 2) order.push_back(r);
                break;
        }
    }
    std::vector<uint16_t> indices;
    for (size_t r : order)
        indices.insert(indices.end(), scene.indices.begin() + std::ptrdiff_t(r * rowIndices),
                       scene.indices.begin() + std::ptrdiff_t((r + 1) * rowIndices));
    EXPECT_EQ(rows * rowIndices, scene.indices.size());
    scene.state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
    DrawCall call = scene.FrameCall();
    call.primitiveCount = uint32_t(indices.size() / 3);
    return DrawScene(scene, call, threads, [&](Rasterizer& raster, DrawStats& stats) {
        const RECT band[2] = {{0, 37, 600, 150}, {100, 5, 350, 190}};
        raster.Clear(scene.state, 1, band, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF605040, 0.999f, 0);
        raster.Clear(scene.state, 1, band + 1, D3DCLEAR_TARGET, 0xFF406050, 0.0f, 0);
        EXPECT_TRUE(scene.DrawFrame(raster, 2, call, stats));
    });
}

TEST(ThreadCountOrder, TrianglesInAnyOrderDrawAndClearTheSame) {
    const OrderCase cases[] = {
        {"as listed", TriangleOrder::AsListed},
        {"reversed", TriangleOrder::Reversed},
        {"halves alternately", TriangleOrder::HalvesAlternately},
        {"lower half only", TriangleOrder::LowerHalfOnly},
    };
    for (const OrderCase& c : cases) {
        const Picture one = LayerInOrder(c, 1);
        EXPECT_GT(one.stats.pixelsWritten, 20000u) << c.name;
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const Picture p = LayerInOrder(c, threads);
            EXPECT_TRUE(p.color == one.color);
            EXPECT_TRUE(p.depth == one.depth);
            EXPECT_EQ(p.stats.pixelsWritten, one.stats.pixelsWritten);
            EXPECT_EQ(p.stats.samplesPassed, one.stats.samplesPassed);
        }
    }
}

// A large draw's primitives are set up in chunks, a whole number of them
// a thread, the last one short where the count does not divide. Prefixes
// of the walls' list of uneven sizes, and many triangles over few vertices
// (vertices processed before set-up, apart), must draw as on one thread: a
// primitive left out or set up twice shows in the picture or the counters.
struct ShareCase {
    const char* name;
    uint32_t primitives;
    int threads;
    bool fewVertices;  // the triangles of a strip of cells over and over
};

Picture WallsPart(const ShareCase& c, int threads) {
    scenes::Scene scene(600, 200);
    std::string error;
    EXPECT_TRUE(scene.Use(Workload::Walls, 2, error)) << error;
    std::vector<uint16_t> indices = scene.indices;
    if (c.fewVertices) {
        // 26 cells along the middle row: no more vertices than a vertex chunk.
        indices.clear();
        const uint16_t row = 101, from = uint16_t(50 * row);
        while (indices.size() < 3 * size_t(c.primitives))
            for (uint16_t i = 0; i < 26; ++i) {
                const uint16_t v = uint16_t(from + i);
                indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + row)});
                indices.insert(indices.end(), {uint16_t(v + 1), uint16_t(v + row + 1), uint16_t(v + row)});
            }
    }
    EXPECT_GE(indices.size(), 3 * size_t(c.primitives));
    scene.state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
    DrawCall call = scene.FrameCall();
    call.primitiveCount = c.primitives;
    return DrawScene(scene, call, threads);
}

TEST(ThreadCountChunks, EveryCutOfTheSharesDrawsTheSame) {
    const ShareCase cases[] = {
        {"eight chunks of 188, the last 184", 1500, 8, false},
        {"eight chunks of 376, the last 369", 3001, 8, false},
        {"twenty-four chunks of 834, the last 817", 19999, 8, false},
        {"twenty chunks on two threads, the last 997", 19997, 2, false},
        {"twelve chunks on three threads, the last 827", 10001, 3, false},
        {"few vertices, eight chunks, the last 159", 1300, 8, true},
        {"few vertices, two chunks, the last 650", 1301, 2, true},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture one = WallsPart(c, 1);
        EXPECT_GT(one.stats.pixelsWritten, 100u);
        ExpectSameDraw(WallsPart(c, c.threads), one);
    }
}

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

// The default count is the processors the program may run on (as taskset
// or a container's cpuset narrows them), not the host's cores. Narrowed on
// a thread of its own, so the other tests keep the whole machine.
TEST(ThreadCountDefault, FollowsTheAffinityMask) {
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(AvailableProcessors(), CPU_COUNT(&all));
        // The first two processors allowed (one where only one is).
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
        ASSERT_FALSE(allowed.empty());
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu : allowed) CPU_SET(cpu, &narrow);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        EXPECT_EQ(AvailableProcessors(), int(allowed.size()));
        Rasterizer raster;
        EXPECT_EQ(raster.ThreadCount(), int(allowed.size()));
        // A count given wins; 0 reads the mask again.
        raster.SetThreadCount(5);
        EXPECT_EQ(raster.ThreadCount(), 5);
        CPU_ZERO(&narrow);
        CPU_SET(allowed[0], &narrow);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        raster.SetThreadCount(0);
        EXPECT_EQ(raster.ThreadCount(), 1);
    }).join();
}

}  // namespace
}  // namespace vxr
