// Queued drawing: a frame of many small draws, each too small to be worth
// waking the workers for, drawn together. A draw is checked and prepared
// when it is queued (on a rasterizer of its own, which keeps its state
// until it is drawn); Finish then processes the vertices and sets up the
// primitives of all of them, a job per draw, and draws every tile once
// with all the draws' primitives binned to it, in the order queued. Launch
// does the same without waiting for the tiles, so that the caller queues
// the next draws while the workers draw these.
#include <algorithm>
#include <memory>

#include "Rasterizer.h"

namespace vxr {

namespace {

// Draws larger than this share out their own set-up and take Draw.
constexpr uint32_t kMaxQueuedPrimitivesPerDraw = 4096;
// A queue this long or with this many primitives is drawn: each queued
// draw keeps its own scratch (a few hundred KB at most), and the picture
// is best not held back for long.
constexpr size_t kMaxQueued = 128;
constexpr uint64_t kMaxQueuedPrimitives = 1 << 17;
// Draws queued before their set-up is handed to the workers: enough that
// a job's hand-out is worth it, few enough that the workers start early.
constexpr size_t kSetupBatch = 16;

bool Holds(const std::vector<const uint8_t*>& list, const uint8_t* bits) {
    return bits && std::find(list.begin(), list.end(), bits) != list.end();
}

// Calls f with the memory of every level (and face) of the bound textures.
template <class F>
void ForTextureLevels(const PipelineState& state, F&& f) {
    for (const TextureView* t : state.textures) {
        if (!t) continue;
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t level = 0; level < t->levelCount && level < kMaxLevels; ++level)
                if (t->levels[face][level].bits) f(t->levels[face][level].bits);
    }
}

}  // namespace

bool Rasterizer::MustFinishBefore(const PipelineState& state) const {
    if (queued_ == 0) return false;
    if (queued_ >= kMaxQueued || queuedPrimitives_ >= kMaxQueuedPrimitives) return true;
    if (Holds(queueReads_, state.renderTarget.bits) || Holds(queueReads_, state.depthStencil.bits)) return true;
    bool reads = false;
    ForTextureLevels(state, [&](const uint8_t* bits) { reads = reads || Holds(queueWrites_, bits); });
    return reads;
}

Rasterizer::~Rasterizer() {
    // Set-ups and tiles in flight work on the queued draws.
    if (workers_.Started()) workers_.Join();
}

DrawResult Rasterizer::Queue(const PipelineState& state, const DrawCall& call, bool& queued) {
    queued = false;
    if (call.primitiveCount > kMaxQueuedPrimitivesPerDraw || queued_ >= kMaxQueued) return DrawResult::Ok;
    // Room for a full queue at once: set-ups in flight read units_.
    if (queued_ == 0 && units_.capacity() < kMaxQueued) units_.reserve(kMaxQueued);
    if (units_.size() <= queued_) units_.push_back(std::make_unique<Rasterizer>());
    Rasterizer& d = *units_[queued_];
    d.unitFill_ = nullptr;
    // Its passes stay on the thread Finish gives the draw.
    d.threadCount_ = 1;
    d.fastPaths_ = fastPaths_;
    d.coarseDepth_ = coarseDepth_;
    uint32_t vertexCount = 0;
    DrawResult r = d.Begin(state, call, vertexCount);
    if (r != DrawResult::Ok) return r;
    if (vertexCount == 0) {
        queued = true;  // nothing to draw
        return r;
    }
    // The greatest vertex number the draw reads: from the caller (the
    // pass over the indices then goes to the set-up job) or from that pass.
    uint64_t highest = 0;
    d.unitIndices_ = call.indexed && call.vertexRangeKnown && call.lowestVertex <= call.highestVertex;
    if (d.unitIndices_) {
        if (!IndicesFit(state.indices, call, vertexCount)) return DrawResult::InvalidCall;
        highest = call.highestVertex;
    } else {
        r = d.GatherIndices(state, call, vertexCount);
        if (r != DrawResult::Ok) return r;
        highest = d.gatherHi_;
    }
    // Vertices Finish processes must all read inside their buffers: a draw
    // that might fail there is left to Draw, which says so.
    if (highest >= d.vertices_.ReadLimit()) return DrawResult::Ok;
    queued = true;
    if (d.clipX1_ < d.clipX0_ || d.clipY1_ < d.clipY0_) return r;  // no pixel to draw
    d.unitCall_ = call;
    d.unitVertices_ = vertexCount;
    d.unitReady_ = false;
    d.unitStats_ = DrawStats{};
    d.unitStats_.primitivesIn = call.primitiveCount;
    if (state.renderTarget.bits) queueWrites_.push_back(state.renderTarget.bits);
    if (state.depthStencil.bits) queueWrites_.push_back(state.depthStencil.bits);
    ForTextureLevels(state, [&](const uint8_t* bits) {
        if (!Holds(queueReads_, bits)) queueReads_.push_back(bits);
    });
    ++queued_;
    queuedPrimitives_ += call.primitiveCount;
    // Its set-up may start now, on a worker of launched tiles.
    published_.store(queued_, std::memory_order_release);
    StartSetups();
    return r;
}

bool Rasterizer::QueueFill(const RECT& region, const std::vector<const uint8_t*>& writes, FillFn fill) {
    // Past this the grid of tiles grows large for a fill alone.
    constexpr int32_t kMostPixels = 1 << 15;
    if (queued_ >= kMaxQueued || !fill) return false;
    for (const uint8_t* bits : writes)
        if (Holds(queueReads_, bits)) return false;
    const int32_t x0 = std::max<int32_t>(region.left, 0), y0 = std::max<int32_t>(region.top, 0);
    const int32_t x1 = region.right, y1 = region.bottom;  // past the last
    if (x0 >= x1 || y0 >= y1 || x1 > kMostPixels || y1 > kMostPixels) return false;
    if (queued_ == 0 && units_.capacity() < kMaxQueued) units_.reserve(kMaxQueued);
    if (units_.size() <= queued_) units_.push_back(std::make_unique<Rasterizer>());
    Rasterizer& d = *units_[queued_];
    d.unitFill_ = std::move(fill);
    d.fillX0_ = x0;
    d.fillY0_ = y0;
    d.fillX1_ = x1 - 1;
    d.fillY1_ = y1 - 1;
    // The tiles it covers, their work its pixels there.
    d.tilesX_ = (x1 + kTileWidth - 1) / kTileWidth;
    d.tilesY_ = (y1 + kTileHeight - 1) / kTileHeight;
    d.tileCost_.assign(size_t(d.tilesX_) * size_t(d.tilesY_), 0);
    for (int ty = y0 / kTileHeight; ty < d.tilesY_; ++ty)
        for (int tx = x0 / kTileWidth; tx < d.tilesX_; ++tx) {
            const int64_t w = int64_t(std::min(x1, (tx + 1) * kTileWidth)) - std::max(x0, tx * kTileWidth);
            const int64_t h = int64_t(std::min(y1, (ty + 1) * kTileHeight)) - std::max(y0, ty * kTileHeight);
            d.tileCost_[size_t(ty) * size_t(d.tilesX_) + size_t(tx)] = w * h;
        }
    d.programmable_ = false;
    d.unitReady_ = true;  // nothing to set up
    d.unitStats_ = DrawStats{};
    for (const uint8_t* bits : writes)
        if (bits) queueWrites_.push_back(bits);
    ++queued_;
    published_.store(queued_, std::memory_order_release);
    return true;
}

void Rasterizer::SetupUnit(size_t u) {
    // Each draw's chunks, bins and counters are its own, so the order the
    // jobs ran in leaves no trace.
    Rasterizer& d = *units_[u];
    if (d.unitFill_) return;  // a fill: ready as queued
    // Failures here are excluded by Queue's checks (a range its caller
    // vouched for is read again, and every vertex read is checked).
    if (d.unitIndices_ && d.GatherIndices(*d.state_, d.unitCall_, d.unitVertices_) != DrawResult::Ok) return;
    if (d.GatherVertices() != DrawResult::Ok) return;
    d.AssembleAll(d.unitCall_);
    for (uint32_t c = 0; c < d.chunkCount_; ++c) d.unitStats_.trianglesRasterized += d.chunks_[c].triangles;
    d.PrepareTiles();
    d.StartCoarse();
    d.unitReady_ = true;
}

void Rasterizer::StartSetups() {
    if (workers_.Started()) {
        if (!workers_.Done()) return;
        Land();
    }
    const int threads = ThreadCount();
    if (threads <= 1 || queued_ - setupStarted_.load() < kSetupBatch) return;
    workers_.SetWorkers(threads);
    if (!setupJob_) setupJob_ = [this](int i, int) { SetupUnit(setupFrom_ + size_t(i)); };
    // Nothing else takes set-ups now (no tiles are in flight).
    setupFrom_ = setupStarted_.exchange(queued_);
    workers_.Start(int(queued_ - setupFrom_), setupJob_);
}

void Rasterizer::HelpSetups() {
    for (;;) {
        size_t u = setupStarted_.load();
        do {
            if (u >= published_.load(std::memory_order_acquire)) return;
        } while (!setupStarted_.compare_exchange_weak(u, u + 1));
        SetupUnit(u);
    }
}

void Rasterizer::Land() {
    if (!workers_.Started()) return;
    workers_.Join();
    if (!flying_) return;  // set-ups, not tiles
    flying_ = false;
    EndTiles();
}

void Rasterizer::SetUpQueue() {
    // The set-ups not handed out yet, a job per draw.
    const size_t from = setupStarted_.load(), left = queued_ - from;
    const int threads = left > 1 ? ThreadCount() : 1;
    if (threads > 1) {
        workers_.SetWorkers(threads);
        workers_.Run(int(left), [&](int i, int) { SetupUnit(from + size_t(i)); });
    } else {
        for (size_t u = from; u < queued_; ++u) SetupUnit(u);
    }
    setupStarted_.store(0);
    published_.store(0);
    // The other set of rasterizers takes the next draws.
    std::swap(units_, batch_);
    batchCount_ = queued_;
    queued_ = 0;
    queuedPrimitives_ = 0;
    queueWrites_.clear();
    queueReads_.clear();
}

void Rasterizer::Finish() {
    Land();
    if (queued_ == 0) return;
    SetUpQueue();
    if (StartTiles()) workers_.Join();
    EndTiles();
}

void Rasterizer::Launch() {
    Land();
    if (queued_ == 0) return;
    SetUpQueue();
    flying_ = StartTiles();
    if (!flying_) EndTiles();
}

}  // namespace vxr
