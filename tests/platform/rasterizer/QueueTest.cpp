// Queued draws (Queue, then Finish) are drawn in one pass over the tiles:
// the picture, the depth buffer and each draw's counters must be those of
// drawing every draw at its turn with Draw, on any thread count, and a
// draw the queue cannot order (it reads a surface a queued draw writes, or
// writes one a queued draw reads) must be refused until Finish.
#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "RasterTestKit.h"

namespace vxr {
namespace {

using scenes::Workload;
using test::Picture;

struct Drawn {
    Picture picture;
    std::vector<DrawStats> perDraw;
    bool flew = false;  // a launch left its tiles to the workers
};

void ExpectSame(const Drawn& a, const Drawn& b) {
    EXPECT_TRUE(a.picture.color == b.picture.color);
    EXPECT_TRUE(a.picture.depth == b.picture.depth);
    ASSERT_EQ(a.perDraw.size(), b.perDraw.size());
    for (size_t i = 0; i < a.perDraw.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(a.perDraw[i].primitivesIn, b.perDraw[i].primitivesIn);
        EXPECT_EQ(a.perDraw[i].trianglesRasterized, b.perDraw[i].trianglesRasterized);
        EXPECT_EQ(a.perDraw[i].samplesPassed, b.perDraw[i].samplesPassed);
        EXPECT_EQ(a.perDraw[i].pixelsWritten, b.perDraw[i].pixelsWritten);
    }
}

// Draws each state of `states` with `call`, at its turn or queued (and
// finished at the end), with `threads`.
Drawn DrawAll(Rasterizer& raster, const std::deque<PipelineState>& states, const DrawCall& call, bool queue) {
    Drawn d;
    for (const PipelineState& s : states) {
        if (!queue) {
            DrawStats stats;
            EXPECT_EQ(raster.Draw(s, call, &stats), DrawResult::Ok);
            d.perDraw.push_back(stats);
            continue;
        }
        EXPECT_FALSE(raster.MustFinishBefore(s));
        bool queued = false;
        EXPECT_EQ(raster.Queue(s, call, queued), DrawResult::Ok);
        EXPECT_TRUE(queued);
    }
    if (queue) {
        const size_t count = raster.QueuedDraws();
        EXPECT_EQ(count, states.size());
        raster.Finish();
        EXPECT_EQ(raster.QueuedDraws(), 0u);
        for (size_t i = 0; i < count; ++i) d.perDraw.push_back(raster.FinishedStats(i));
    }
    return d;
}

// Two frames of a bench scene's walls, small enough to be queued (3,200
// triangles each), overlapping in depth, blended, or shaded by a program;
// with `knownRange` their vertex range comes with the call.
Drawn Walls(Workload w, int threads, bool queue, bool knownRange = false) {
    scenes::Scene scene(600, 200);
    scene.wallCells = 40;
    std::string error;
    EXPECT_TRUE(scene.Use(w, 2, error)) << error;
    Rasterizer raster;
    raster.SetThreadCount(threads);
    raster.Clear(scene.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    // Each queued draw keeps its own state until Finish.
    std::deque<PipelineState> states;
    for (int frame : {0, 1})
        for (const auto& draw : scene.Frame(frame)) {
            states.push_back(scene.state);
            states.back().world[0] = draw.world;
        }
    DrawCall call = scene.FrameCall();
    if (knownRange) {
        call.vertexRangeKnown = true;
        call.lowestVertex = 0;
        call.highestVertex = uint32_t(scene.vertices.size() - 1);
    }
    Drawn d = DrawAll(raster, states, call, queue);
    d.picture.color = scene.color;
    d.picture.depth = scene.depth;
    return d;
}

class QueuedWalls : public testing::TestWithParam<Workload> {};

TEST_P(QueuedWalls, SameAsDrawingEachAtItsTurn) {
    const Drawn reference = Walls(GetParam(), 1, false);
    EXPECT_GT(reference.perDraw.at(0).pixelsWritten, 0u);
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        ExpectSame(Walls(GetParam(), threads, true), reference);
    }
    SCOPED_TRACE("vertex range given");
    ExpectSame(Walls(GetParam(), 8, true, true), reference);
}

INSTANTIATE_TEST_SUITE_P(BenchScenes, QueuedWalls,
                         testing::Values(Workload::Walls, Workload::BlendedWalls, Workload::ShaderWalls),
                         test::BenchWorkloadName);

// Many small draws of every primitive kind over two targets of different
// sizes (so their tile grids differ) and depth tests that make the order
// matter: queued, they come out as drawn one by one.
// With `launchEvery`, the queue is launched every so many draws (drawn
// while the next are queued) and finished at the end.
Drawn SmallDraws(int threads, bool queue, size_t launchEvery = 0) {
    using test::TLVertex;
    test::Scene big(600, 200, D3DFMT_A8R8G8B8, D3DFMT_D24S8), small(100, 50, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    big.raster.SetThreadCount(threads);
    EXPECT_EQ(big.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f), DrawResult::Ok);
    EXPECT_EQ(big.raster.Clear(small.state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF302010, 1.0f, 0),
              DrawResult::Ok);
    std::vector<std::vector<TLVertex>> vertices;
    std::deque<PipelineState> states;
    std::vector<DrawCall> calls;
    for (int i = 0; i < 120; ++i) {
        const bool second = i % 3 == 2;
        PipelineState s = second ? small.state : big.state;
        s.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG2;
        s.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
        s.renderStates[D3DRS_ZFUNC] = i % 2 ? D3DCMP_LESS : D3DCMP_GREATEREQUAL;
        s.renderStates[D3DRS_ALPHABLENDENABLE] = i % 5 == 0;
        s.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
        s.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
        s.renderStates[D3DRS_POINTSIZE] = std::bit_cast<uint32_t>(3.0f);
        const float x = float((i * 37) % 560), y = float((i * 23) % 180), z = 0.1f + 0.006f * float(i % 97);
        const DWORD c = 0x90000000u | ((uint32_t(i) * 0x2A5F13u) & 0xFFFFFF);
        std::vector<TLVertex> v;
        for (int k = 0; k < 6; ++k)
            v.push_back(
                {x + float(k * 7 % 40), y + float(k * 11 % 30), z + 0.01f * float(k), 1, c ^ uint32_t(k << 4), 0, 0});
        DrawCall call;
        call.primitiveType = i % 7 == 3 ? D3DPT_LINESTRIP : i % 7 == 5 ? D3DPT_POINTLIST : D3DPT_TRIANGLESTRIP;
        call.primitiveCount = call.primitiveType == D3DPT_POINTLIST ? 6 : call.primitiveType == D3DPT_LINESTRIP ? 5 : 4;
        vertices.push_back(v);
        s.fvf = test::kTLFvf;
        s.streams[0] = {reinterpret_cast<const uint8_t*>(vertices.back().data()), v.size() * sizeof(TLVertex), 0,
                        uint32_t(sizeof(TLVertex))};
        states.push_back(s);
        calls.push_back(call);
    }
    // Pointers into `vertices` are taken after it stopped growing.
    for (size_t i = 0; i < states.size(); ++i)
        states[i].streams[0].data = reinterpret_cast<const uint8_t*>(vertices[i].data());
    Drawn d;
    size_t flying = 0;  // draws launched, their counters not read yet
    const auto land = [&] {
        big.raster.Land();
        EXPECT_FALSE(big.raster.Flying());
        for (size_t i = 0; i < flying; ++i) d.perDraw.push_back(big.raster.FinishedStats(i));
        flying = 0;
    };
    for (size_t i = 0; i < states.size(); ++i) {
        if (!queue) {
            DrawStats stats;
            EXPECT_EQ(big.raster.Draw(states[i], calls[i], &stats), DrawResult::Ok);
            d.perDraw.push_back(stats);
            continue;
        }
        if (launchEvery && i % launchEvery == launchEvery - 1) {
            land();
            flying = big.raster.QueuedDraws();
            big.raster.Launch();
            EXPECT_EQ(big.raster.QueuedDraws(), 0u);
            d.flew = d.flew || big.raster.Flying();
        }
        bool queued = false;
        EXPECT_FALSE(big.raster.MustFinishBefore(states[i]));
        EXPECT_EQ(big.raster.Queue(states[i], calls[i], queued), DrawResult::Ok);
        EXPECT_TRUE(queued);
    }
    if (queue) {
        land();
        const size_t count = big.raster.QueuedDraws();
        EXPECT_EQ(count + d.perDraw.size(), states.size());
        big.raster.Finish();
        for (size_t i = 0; i < count; ++i) d.perDraw.push_back(big.raster.FinishedStats(i));
    }
    d.picture.color = big.color;
    d.picture.color.insert(d.picture.color.end(), small.color.begin(), small.color.end());
    d.picture.depth = big.depth;
    d.picture.depth.insert(d.picture.depth.end(), small.depth.begin(), small.depth.end());
    return d;
}

TEST(QueuedSmallDraws, TwoTargetsEveryKindInOrder) {
    const Drawn reference = SmallDraws(1, false);
    uint64_t written = 0;
    for (const DrawStats& s : reference.perDraw) written += s.pixelsWritten;
    EXPECT_GT(written, 1000u);
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        ExpectSame(SmallDraws(threads, true), reference);
    }
    // Launched in runs, the tiles of each run drawn while the next is
    // queued (and set up), runs of one draw among them.
    for (size_t every : {1, 9, 40}) {
        SCOPED_TRACE("launched every " + std::to_string(every));
        for (int threads : {2, 8}) {
            SCOPED_TRACE(threads);
            const Drawn launched = SmallDraws(threads, true, every);
            ExpectSame(launched, reference);
            if (every == 40) {
                EXPECT_TRUE(launched.flew);
            }
        }
    }
}

// A target one queued draw writes and another reads as a texture, or a
// texture one reads and another writes, cannot share a pass; nor can the
// queue grow without end.
TEST(QueueOrder, SurfacesWrittenAndReadAcrossDrawsFinishFirst) {
    test::Scene target(64, 64), other(64, 64);
    std::vector<uint32_t> texels(64 * 64, 0xFF808080u);
    TextureView texture;
    texture.format = D3DFMT_A8R8G8B8;
    texture.levelCount = 1;
    texture.levels[0][0] = {reinterpret_cast<uint8_t*>(texels.data()), 64 * 4, 0, 64, 64, 1, D3DFMT_A8R8G8B8};
    const std::vector<test::TLVertex> quad = test::ScreenQuad(0, 0, 64, 64, 0xFFFFFFFF);
    target.Bind(quad, test::kTLFvf);
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = 2;
    Rasterizer raster;
    bool queued = false;
    ASSERT_EQ(raster.Queue(target.state, call, queued), DrawResult::Ok);
    ASSERT_TRUE(queued);

    // Reads what the queued draw writes.
    PipelineState reads = other.state;
    reads.fvf = target.state.fvf;
    reads.streams[0] = target.state.streams[0];
    TextureView drawnTo = texture;
    drawnTo.levels[0][0] = target.state.renderTarget;
    reads.textures[0] = &drawnTo;
    EXPECT_TRUE(raster.MustFinishBefore(reads));
    // An unrelated texture and target do not wait.
    PipelineState apart = reads;
    apart.textures[0] = &texture;
    EXPECT_FALSE(raster.MustFinishBefore(apart));
    ASSERT_EQ(raster.Queue(apart, call, queued), DrawResult::Ok);
    ASSERT_TRUE(queued);
    // Writes what a queued draw reads.
    PipelineState writes = target.state;
    writes.renderTarget = texture.levels[0][0];
    EXPECT_TRUE(raster.MustFinishBefore(writes));
    raster.Finish();
    EXPECT_FALSE(raster.MustFinishBefore(reads));
    EXPECT_FALSE(raster.MustFinishBefore(writes));

    // A full queue waits too.
    size_t count = 0;
    while (!raster.MustFinishBefore(target.state) && count < 10000) {
        ASSERT_EQ(raster.Queue(target.state, call, queued), DrawResult::Ok);
        ++count;
    }
    EXPECT_GT(count, 16u);
    EXPECT_LT(count, 10000u);
    raster.Finish();
}

// Queue gives Draw's result, and leaves to Draw the draws it does not take:
// a large one, and one whose vertices may read outside their buffer.
TEST(QueueOrder, ResultsAndDrawsLeftToDraw) {
    test::Scene s(64, 64);
    const std::vector<test::TLVertex> quad = test::ScreenQuad(0, 0, 64, 64, 0xFFFFFFFF);
    s.Bind(quad, test::kTLFvf);
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = 2;
    bool queued = true;

    PipelineState unsupported = s.state;
    unsupported.pixelShaderBound = true;  // without a decoded program
    EXPECT_EQ(s.raster.Queue(unsupported, call, queued), DrawResult::NotSupported);
    EXPECT_EQ(s.raster.QueuedDraws(), 0u);

    PipelineState noLayout = s.state;
    noLayout.fvf = 0;
    EXPECT_EQ(s.raster.Queue(noLayout, call, queued), DrawResult::InvalidCall);

    // Six vertices where the buffer holds four: Draw says InvalidCall.
    PipelineState shortBuffer = s.state;
    shortBuffer.streams[0].size = 4 * sizeof(test::TLVertex);
    EXPECT_EQ(s.raster.Queue(shortBuffer, call, queued), DrawResult::Ok);
    EXPECT_FALSE(queued);
    EXPECT_EQ(s.raster.Draw(shortBuffer, call), DrawResult::InvalidCall);

    // A vertex range given with the call that the indices leave: queued on
    // its word, the draw reads no vertex outside the buffer and draws nothing.
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 9};
    PipelineState indexed = s.state;
    indexed.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
    DrawCall vouched = call;
    vouched.indexed = true;
    vouched.vertexRangeKnown = true;
    vouched.lowestVertex = 0;
    vouched.highestVertex = 5;
    s.Clear(D3DCLEAR_TARGET, 0xFF000000);
    EXPECT_EQ(s.raster.Queue(indexed, vouched, queued), DrawResult::Ok);
    EXPECT_TRUE(queued);
    s.raster.Finish();
    EXPECT_EQ(s.raster.FinishedStats(0).pixelsWritten, 0u);
    EXPECT_EQ(s.Pixel(32, 32), 0xFF000000u);
    EXPECT_EQ(s.raster.Draw(indexed, vouched), DrawResult::InvalidCall);

    DrawCall none = call;
    none.primitiveCount = 0;
    EXPECT_EQ(s.raster.Queue(s.state, none, queued), DrawResult::Ok);
    EXPECT_TRUE(queued);
    EXPECT_EQ(s.raster.QueuedDraws(), 0u);

    std::vector<test::TLVertex> many;
    for (int i = 0; i < 5000; ++i) many.insert(many.end(), quad.begin(), quad.end());
    PipelineState large = s.state;
    large.streams[0] = {reinterpret_cast<const uint8_t*>(many.data()), many.size() * sizeof(test::TLVertex), 0,
                        uint32_t(sizeof(test::TLVertex))};
    DrawCall largeCall = call;
    largeCall.primitiveCount = uint32_t(many.size() / 3);
    EXPECT_EQ(s.raster.Queue(large, largeCall, queued), DrawResult::Ok);
    EXPECT_FALSE(queued);
    EXPECT_EQ(s.raster.QueuedDraws(), 0u);
}

}  // namespace
}  // namespace vxr
