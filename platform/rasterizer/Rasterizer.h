// The software rasterizer: turns a Direct3D 9 draw call and the state it is
// drawn with into pixels of the bound render target and depth buffer.
//
// Primitives are set up once per draw and binned into screen tiles; each tile
// is then drawn on its own, in primitive order, touching only its own pixels,
// so tiles are shaded in parallel (WorkerPool) and the picture is the same,
// bit for bit, whatever the number of threads. Each worker keeps its own
// scratch and counters (TileContext); counters are summed after the draw.
// Setup lives in RasterSetup.cpp, binning and the tile walk in
// RasterTiles.cpp (which cuts each triangle to the blocks where the depth
// buffer shows it may pass: CoarseDepth.cpp), the specialised
// fixed-function walker in RasterFast.cpp, clears in RasterClear.cpp.
// Everything the rasterizer knows of a draw comes through RasterState.h; it
// never sees the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Clipper.h"
#include "CoarseDepth.h"
#include "PixelPipeline.h"
#include "PixelProgram.h"
#include "RasterState.h"
#include "ScratchBuffer.h"
#include "VertexInput.h"
#include "VertexProcessing.h"
#include "WorkerPool.h"

namespace vxr {

// Tiles are wide and short: each of a tile's rows is a long run of the
// target's and the depth buffer's memory (2 KB at 32 bits), which the
// processor fetches ahead far better than the short runs of square tiles
// (with 8 threads the walls drew 9 % faster than with 64 x 64). Both are
// multiples of four, so that halves of a tile (DrawTile's parts) are whole
// quads apart.
inline constexpr int kTileWidth = 512;
inline constexpr int kTileHeight = 16;

class Rasterizer {
public:
    Rasterizer() = default;
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;
    ~Rasterizer();

    // Draws with the fixed-function pipeline or the bound vertex and pixel
    // programs. A shader bound without its decoded program gives
    // NotSupported and draws nothing; a missing binding or a vertex or index
    // read outside its buffer gives InvalidCall and draws nothing. Pixel
    // programs shade 2x2 quads (RasterQuads.cpp); fixed-function triangles
    // whose states fit FastPixelPlan take the specialised walker
    // (RasterFast.cpp), everything else goes pixel by pixel.
    DrawResult Draw(const PipelineState& state, const DrawCall& call, DrawStats* stats = nullptr);

    // Queued drawing, for frames of many small draws: a draw waits until
    // Finish, which draws everything queued in one pass, vertices and
    // set-up of all the draws shared out on the workers, then every tile
    // drawing the queued draws' primitives in the order queued. The
    // pictures and counters are those of drawing each at its turn with
    // Draw; what the workers save is a fork and join per draw.
    //
    // Queue checks and prepares the draw as Draw does and gives the same
    // result; `queued` false with Ok means a draw the queue does not take
    // (a large one, or one whose vertex reads would need Draw's checks
    // vertex by vertex): Finish, then Draw it. Neither `state` nor what it
    // points to (buffers, textures, targets, programs) may change or go
    // until Finish. Drawing, clearing or sharing rows finishes the queue
    // first.
    DrawResult Queue(const PipelineState& state, const DrawCall& call, bool& queued);
    // Whether the next draw must wait for a Finish: the queue is full, or
    // the draw reads a surface a queued draw writes or writes one a queued
    // draw reads (each tile draws on its own, so such a pair is not
    // ordered across tiles).
    bool MustFinishBefore(const PipelineState& state) const;
    size_t QueuedDraws() const { return queued_; }
    // Draws the queue; afterwards FinishedStats(i) holds the counters of
    // the i-th draw of it, until the next Finish or Launch.
    void Finish();
    const DrawStats& FinishedStats(size_t i) const { return batch_[i]->unitStats_; }
    // Finish without waiting for the tiles: the queue's set-up is finished,
    // its tiles handed to the workers, and the caller goes on queueing the
    // next draws (whose set-up waits for the workers) while they draw. The
    // draws are drawn once Land returns (Finish, Launch, Draw, Clear and
    // ShareRows land first); then FinishedStats holds their counters. Their
    // states and what those point to must outlive Land. Each tile still
    // draws the launched draws before any queued later, so the pictures are
    // those of Finish.
    void Launch();
    void Land();
    // A fill queued among the draws, for clears: fill(x0, y0, x1, y1) is
    // called over parts of `region` (inclusive bounds) that together cover
    // it once, each by the worker drawing the tile it lies in, after the
    // draws queued before it there and before those queued after it.
    // `writes`: the memory of the surfaces it writes. False: not queued
    // (an empty or too large region, a full queue, or a queued draw reads
    // what it writes); the caller fills after Finish, or after Launch
    // queues it again.
    using FillFn = std::function<void(int32_t x0, int32_t y0, int32_t x1, int32_t y1)>;
    bool QueueFill(const RECT& region, const std::vector<const uint8_t*>& writes, FillFn fill);
    // Tiles launched and not landed yet.
    bool Flying() const { return flying_; }

    // Clears the viewport (or the given rectangles inside it, and inside the
    // scissor rectangle when the scissor test is on). Clearing depth or
    // stencil without a depth buffer that has them gives InvalidCall and
    // clears nothing.
    DrawResult Clear(const PipelineState& state, uint32_t rectCount, const RECT* rects, uint32_t flags, uint32_t color,
                     float z, uint32_t stencil);

    // Calls fill(top, bottom) over bands of the rows [top, bottom) that
    // together cover them once, on the workers when the rows (rowPixels
    // wide) are enough to pay for it. Clears share out their rows this way.
    void ShareRows(int32_t top, int32_t bottom, int64_t rowPixels, const std::function<void(int32_t, int32_t)>& fill);

    // Threads that draw tiles, the caller's included; 0 (the default) means
    // one per processor the calling thread may run on (its affinity mask),
    // read when the rasterizer is made and at each call. Output does not
    // depend on it.
    void SetThreadCount(int threads) {
        threadCount_ = threads < 0 ? 0 : threads;
        processors_ = AvailableProcessors();
    }
    int ThreadCount() const { return threadCount_ > 0 ? threadCount_ : processors_; }

    // Off: every draw takes the general per-pixel code, the reference the
    // specialised walkers are tested against (they draw the same pictures).
    void SetFastPaths(bool on) { fastPaths_ = on; }
    // Off: triangles are set up and walked even in blocks where the depth
    // buffer shows none of their pixels can pass (CoarseDepth); the
    // pictures and counters are the same.
    void SetCoarseDepth(bool on) { coarseDepth_ = on; }
    // Off: pixel-program quads are depth tested one by one even where rows
    // of them could be at once; the pictures and counters are the same.
    void SetQuadRows(bool on) { quadRows_ = on; }
    // Whether the last draw's triangles took a specialised walker.
    bool UsedFastPath() const { return fastSpan_ != nullptr; }
    // ... and, of it, an instance with the stage sources fixed.
    bool UsedFixedSpan() const { return fastSpan_ != nullptr && fixedSpan_; }
    // ... and, of that, one with sixteen lanes.
    bool UsedSixteenLanes() const { return fastSpan_ != nullptr && fast_ && fast_->rowSpan != nullptr; }
    // Whether the last draw's pixel-program quads took the specialised
    // depth, blend and write stage.
    bool UsedFastQuadOutput() const { return fastQuadOut_ != nullptr; }
    // ... and ran the program on two quads at once.
    bool UsedQuadPairs() const { return pairQuadOut_ != nullptr; }
    // ... four at once.
    bool UsedQuadFours() const { return pairQuadOut_ != nullptr && quadBatch_ == 4; }
    // ... with rows of quads depth tested at once (QuadFoursTriangle).
    bool UsedQuadRows() const { return fourOut_ != nullptr; }
    // ... with rows of quads depth tested four quads at once, the program
    // run on two (QuadRowPairsTriangle).
    bool UsedQuadRowPairs() const { return rowPairOut_ != nullptr; }

private:
    // What one worker changes while it draws tiles; a cache line of its
    // own, or the counters of one worker and the registers of the next
    // would share one written for every pixel.
    struct QuadPlanes;
    // Quads that passed the early depth test waiting to run as a pair (or
    // as four, quadBatch_): quad k in lanes 4k to 4k + 3 of the quad
    // registers and of these. Those still waiting when the tile's draw ends
    // run by themselves.
    struct QuadPair {
        alignas(64) float z[kRegLanes], fog[kRegLanes], eye[kRegLanes];
        // The quads' lanes' x and y from their triangle's reference corner,
        // while their inputs wait to be worked out with the next quads'.
        alignas(64) float fx[kRegLanes], fy[kRegLanes];
        int x[4], y[4];
        unsigned lanes[4];
        bool counterClockwise[4];
        // Four at once, the set-up planes of each waiting quad's triangle:
        // its inputs are worked out with the fourth quad's.
        const float* planes[4];
        int count = 0;  // quads waiting: fewer than quadBatch_
        // The first `filled` of them have their inputs in place, or four at
        // once, their triangle's planes in `planes`.
        int filled = 0;

        // A quad that passed joins the waiting ones; true when that makes
        // `batch` of them, which then run (count back to 0).
        bool Wait(int qx, int qy, unsigned live, bool ccw, int batch) {
            const int k = count;
            x[k] = qx;
            y[k] = qy;
            lanes[k] = live;
            counterClockwise[k] = ccw;
            if (k + 1 < batch) {
                count = k + 1;
                if (k == 0) filled = 0;
                return false;
            }
            count = 0;
            return true;
        }
    };
    struct alignas(64) TileContext {
        DrawStats stats;
        PixelQuad quad;
        // The triangle whose quad inputs RunQuadProgram fills, or none
        // (filled already).
        QuadPlanes* quadPlanes = nullptr;
        // The last column of the tile part being drawn: its columns are
        // this worker's alone, so whole rows of them may be read.
        int partX1 = 0;
        QuadPair pair;
    };

    enum class PrimKind : uint8_t { Triangle, Line, Point };

    struct Prim {
        PrimKind kind;
        bool counterClockwise;
        int32_t minX, minY, maxX, maxY;  // inclusive pixel bounds
        int64_t edgeA[3], edgeB[3], edgeC[3];
        uint32_t data;        // offset into its chunk's pool
        const float* planes;  // the same, once the chunk's setup is done
    };

    // Pool layouts per primitive kind (floats):
    //   triangle: refX, refY, z plane (3), 1/w plane (3), varyings x (v, d/dx, d/dy) premultiplied by 1/w
    //             (only the planes of the varyings the pixels read are written)
    //   line:     x0, y0, z0, 1/w0, x1, y1, z1, 1/w1, varyings0 * 1/w0, varyings1 * 1/w1
    //   point:    x, y, z, 1/w, size, varyings
    static constexpr int kTriHeader = 8;
    static constexpr int kLineHeader = 8;
    static constexpr int kPointHeader = 5;

    // A triangle's planes as SetupTriangle pools them, evaluated at (fx, fy)
    // from the reference corner.
    struct TrianglePlanes {
        explicit TrianglePlanes(const float* d) : refX(d[0]), refY(d[1]), z(d + 2), invW(d + 5), var(d + kTriHeader) {}
        float refX, refY;
        const float* z;
        const float* invW;
        const float* var;
        float Z(float fx, float fy) const { return z[0] + z[1] * fx + z[2] * fy; }
        float W(float fx, float fy) const { return 1.0f / (invW[0] + invW[1] * fx + invW[2] * fy); }
    };

    struct ScreenVertex {
        float x, y, z, invW;
        const float* var;  // varyings, not yet divided by w
        float pointSize;
    };

    // A triangle corner as SetupTriangle reads it: the snapped position,
    // depth, 1/w and the varyings the pixels read (active_ order) times 1/w.
    struct Corner {
        int32_t X, Y;  // sub-pixel fixed point
        float z, invW;
        const float* attr;
    };
    // A processed vertex projected once for all the triangles that take it
    // as it is. Not `usable`: outside a clip plane or not projectable, so
    // its triangles go through the clipper.
    struct ProjectedVertex {
        Corner corner;
        bool usable;
    };

    // Draw's parts: Begin prepares the draw (vertexCount 0 with Ok: nothing
    // to draw), GatherIndices the index pass and the slots, GatherVertices
    // reads and processes the vertices, then AssembleAll (the two as one
    // pass: GatherAndAssemble), then the tiles (PrepareTiles, DrawTiles).
    DrawResult Begin(const PipelineState& state, const DrawCall& call, uint32_t& vertexCount);
    // `inSetup`: a draw set up in GatherAndAssemble may leave turning its
    // indices into slots to the set-up jobs (slotsInSetup_).
    DrawResult GatherIndices(const PipelineState& state, const DrawCall& call, uint32_t vertexCount,
                             bool inSetup = false);
    DrawResult GatherVertices();
    // GatherVertices' parts: room for the slots, then the slots [from, to)
    // (false when a read fails).
    void PrepareVertices();
    bool ProcessVertices(uint32_t from, uint32_t to);
    // GatherVertices and AssembleAll as one batch of jobs, for draws whose
    // passes both go to the workers: every join costs the time of the
    // slowest thread, more so on a busy machine. Each worker processes its
    // vertex chunks, then sets up its chunks, each waiting only for the
    // vertex chunks its primitives read (processing those not yet taken
    // itself). The same chunks as the two passes, so the same primitives.
    DrawResult GatherAndAssemble(const DrawCall& call);
    std::unique_ptr<std::atomic<uint8_t>[]> vertexDone_;  // per vertex chunk: taken, processed
    // Owned batches' jobs (WorkerPool::RunOwned): the jobs in the order
    // handed out, and where each worker's own start.
    std::vector<int> jobOrder_, jobBounds_;
    uint32_t vertexDoneSize_ = 0;
    // Bytes an index takes (0 for no index format); whether the draw's
    // indices lie in the buffer.
    static uint32_t IndexSize(const IndexSource& ib) {
        return ib.format == D3DFMT_INDEX32 ? 4 : (ib.format == D3DFMT_INDEX16 ? 2 : 0);
    }
    static bool IndicesFit(const IndexSource& ib, const DrawCall& call, uint32_t vertexCount) {
        const uint32_t size = IndexSize(ib);
        return ib.data && size != 0 && (uint64_t(call.startIndex) + vertexCount) * size <= ib.size;
    }
    // Chunks of n items (size each) through pass(chunk, from, to), on the
    // workers when gatherThreads_ says so.
    template <class Pass>
    void ForChunks(uint32_t n, Pass&& pass, uint32_t size = kVertexChunk);
    // What GatherIndices leaves GatherVertices: the least vertex number,
    // the slots, whether they are shared.
    uint32_t gatherLo_ = 0, gatherHi_ = 0, gatherCount_ = 0;
    bool gatherShared_ = false;
    // Whether only the slots marked in usedVertex_ are processed (else
    // every slot of the range is).
    bool gatherMarked_ = false;
    // Indexed triangle lists whose indices name a range of vertices a few
    // times each: the index pass is one scan for the range on the calling
    // thread, and each set-up job turns its own primitives' indices into
    // slots (indexAt_ plus slotOffset_) as it starts, every slot of the
    // range processed. What a pass of its own over the indices cost was
    // mostly its join.
    bool slotsInSetup_ = false;
    const uint8_t* indexAt_ = nullptr;
    uint32_t indexSize_ = 0;
    int64_t slotOffset_ = 0;
    // Slots [from, to) from the indices, their least and greatest.
    void SlotsFromIndices(uint32_t from, uint32_t to, uint32_t& least, uint32_t& most);
    int gatherThreads_ = 1;
    // Set-up's dropping of triangles hidden everywhere they lie
    // (CoarseDepth::Hidden) in one chunk: when to try, and how many went
    // (counted as rasterized: their pixels would all have failed). Tried
    // sparsely until it finds one: hidden triangles come as whole meshes
    // or large parts of them, and those it misses the tiles' test still
    // cuts, where the layers of one depth it never drops (small triangles)
    // would pay for reading blocks the tiles do not read.
    struct HiddenDrop {
        CoarseDepth::Tries tries = CoarseDepth::Tries::Sparse();
        uint32_t dropped = 0;
    };
    // Where setup puts primitives: a chunk's lists.
    struct SetupOut {
        Clipper& clipper;
        ScratchBuffer<Prim>& prims;
        ScratchBuffer<float>& pool;
        HiddenDrop* hidden;  // none: every triangle is kept
    };
    // Whether set-up drops triangle p, its depth plane at d (kept in h).
    bool DropHidden(HiddenDrop& h, const float* d, const Prim& p) {
        if (!h.tries.Now()) return false;
        const bool hidden = coarse_.Hidden(d, p.minX, p.minY, p.maxX, p.maxY);
        h.tries.Found(hidden);
        h.dropped += hidden;
        return hidden;
    }
    struct SetupChunk {
        Clipper clipper;
        ScratchBuffer<Prim> prims;  // set up in place, not copied
        ScratchBuffer<float> pool;
        std::vector<std::vector<uint32_t>> bins;  // per tile: indices into prims
        // Per tile: the pixels of its primitives' bounds inside it, the
        // estimate of its work; summed over the chunks to order the tiles.
        std::vector<int64_t> cost;
        uint32_t triangles = 0;
    };
    static constexpr uint32_t kSetupChunk = 1024;       // primitives per chunk, at most
    static constexpr uint32_t kVertexChunk = 128;       // vertices per chunk
    static constexpr uint32_t kIndexChunk = 8192;       // indices per chunk of the passes over indices
    static constexpr int64_t kParallelClear = 1 << 16;  // pixels below which a clear stays on one thread

    // Assembles, clips, sets up and bins every primitive of the draw, in
    // chunks (on the workers for large draws).
    void AssembleAll(const DrawCall& call);
    // AssembleAll's parts: the chunks of the draw's n primitives (sets
    // chunkCount_; returns the primitives per chunk and the threads), and
    // one chunk set up and binned.
    uint32_t PlanChunks(uint32_t n, int& threads);
    void SetupChunkAt(const DrawCall& call, uint32_t c, uint32_t size);
    void Assemble(uint32_t primitiveType, uint32_t first, uint32_t last, SetupOut& o);
    void SetupTriangle(SetupOut& o, const Corner& a, const Corner& b, const Corner& c, const float* flat);
    // A triangle of projected corners waiting for setup, and flat shading's
    // varyings (or none).
    struct CornerTriangle {
        const Corner* corner[3];
        const float* flat;
    };
    // Triangles of projected corners in the order given, set up four at a
    // time where AVX2 is there, each as SetupTriangle sets it up.
    struct TriangleBatch {
        CornerTriangle t[4];
        int count = 0;
    };
    void Flush(SetupOut& o, TriangleBatch& batch);
#if defined(VX_FAST_AVX2)
    VX_AVX2 void SetupTriangles4(SetupOut& o, const CornerTriangle* t);
    VX_AVX2 void SetupVaryings8(float* d, const Corner* const sv[3], const float* flat, float e1x, float e1y, float e2x,
                                float e2y, float inv) const;
#endif
    // SetupTriangle's end: the planes of the varyings the pixels read, from
    // the corners in edge order and the inverse of the determinant.
    void SetupVaryings(float* d, const Corner* const sv[3], const float* flat, float e1x, float e1y, float e2x,
                       float e2y, float inv) const;
    // Whether a triangle covers one of the at most 2 x 2 pixel centres in
    // its bounds (every edge function at least 0, as the walkers decide).
    static bool CoversACentre(const Prim& p);
    void SetupLine(SetupOut& o, const ScreenVertex& a, const ScreenVertex& b, const float* flat);
    void SetupPoint(SetupOut& o, const ScreenVertex& v);
    ScreenVertex ToScreen(const RasterVertex& v) const;
    // The corner of a projected vertex; attr receives activeCount_ floats.
    Corner ToCorner(const ScreenVertex& s, float* attr) const;
    // Projects a processed vertex for Corner-ready triangles.
    void Project(const RasterVertex& v, ProjectedVertex& out, float* attr) const;
    // Project for four vertices at once (SSE2), with the same results.
    void Project4(const RasterVertex* const v[4], ProjectedVertex* const out[4], float* const attr[4]) const;
    // attr[a] = var[active_[a]] * invW for the varyings the pixels read.
    void ScaleActive(const float* var, float invW, float* attr) const;
    // A triangle of processed vertices by slot: straight to setup (through
    // `batch`, flushed before any triangle the clipper takes, so the order
    // holds) when its corners are projected and usable, through the clipper
    // otherwise.
    void EmitTriangle(SetupOut& o, TriangleBatch& batch, uint32_t a, uint32_t b, uint32_t c, uint32_t provoking);
    void EmitTriangle(SetupOut& o, const RasterVertex* a, const RasterVertex* b, const RasterVertex* c,
                      const RasterVertex* provoking);
    void WrapCoordinates(const RasterVertex* a, RasterVertex& b) const;
    void EmitLine(SetupOut& o, const RasterVertex* a, const RasterVertex* b, const RasterVertex* provoking);
    void EmitPoint(SetupOut& o, const RasterVertex* v);
    // Resolves the plane pointers of a chunk's primitives, counts its
    // triangles and puts each primitive in the bins of the tiles its bounds
    // touch, adding to their work. Runs on the chunk's worker.
    void BinChunk(SetupChunk& ch);
    // Draws every tile with primitives, on the workers when the draw is
    // large enough to pay for waking them, and adds the counters to stats.
    void DrawTiles(DrawStats& stats);
    // DrawTiles' start: the work per tile summed over the chunks, the tiles
    // with primitives; returns the pixels of all the primitives' bounds.
    int64_t PrepareTiles();
    // The coarse depth test turned on or off for the draw, before its
    // set-up (whose threads may read its blocks) or its tiles.
    void StartCoarse();
    // Hands the live tiles to `used` workers (OwnTilesByChunk), whole or in
    // parts: draw(tile, split, part, worker).
    template <class DrawPart>
    void RunTileJobs(int used, DrawPart&& draw);
    // A draw's tiles to `used` workers: each worker a run of tiles of about
    // equal work, the tiles ordered by the mean chunk number of their
    // primitives (tileCentre_ / tileCost_), so that a worker draws mostly
    // the primitives its own block of chunks set up. A chunk's primitives
    // then stay in the cache of the processor that wrote them, and the next
    // draw's set-up rewrites memory its own processor last read; a mesh
    // drawn again gives the same runs, so a tile's pixels stay in one cache
    // too. The rows of each run go to the same worker in the clears
    // (rowOwner_, ShareRows).
    void OwnTilesByChunk(int used);
    std::vector<int64_t> tileCentre_;  // per tile: the chunk numbers of its primitives weighted by their work
    std::vector<int> tileOwner_, order_;
    // Per tile row, the worker that drew it last (-1: none), when the last
    // tiles ran on rowOwnerWorkers_ workers (0: rows go to ty % workers).
    std::vector<int> rowOwner_;
    int rowOwnerWorkers_ = 0;
    int RowOwner(int64_t row, int workers) const;
    // PlanTileJobs' jobs (tileJobs_, worker w's own from jobBounds_[w]):
    // each worker owns the tiles whose `owner` is w, the rows the clears
    // give it too (ShareRows), so a tile's pixels stay in one processor's
    // cache from the clear through every draw of a frame. A worker's tiles
    // go heaviest first, so that the last jobs are small; its lightest is
    // drawn in four parts (all are when there are few tiles for the
    // threads), so that the threads finish close together (whole tiles are
    // cheaper, a part drawing again the primitives it shares with the
    // others). Parts of a tile are whole quads apart and every pixel is
    // still drawn by one job, in primitive order, so the picture is the
    // same whoever draws what. Sorts `live`.
    struct TileJobAt {
        int tile;
        int split, part;  // part of split x split equal parts
    };
    void PlanTileJobs(std::vector<int>& live, const std::vector<int64_t>& cost, const int* owner, int used);
    std::vector<TileJobAt> tileJobs_;
    // The workers a tile pass over `area` pixels in `tiles` tiles uses, its
    // contexts made ready (their quads emptied when `quads`).
    int TileWorkers(int64_t area, size_t tiles, bool quads);
    // The queue's draws, each a rasterizer of its own: per-draw state and
    // scratch are members, and the walkers read them from the draw's own.
    std::vector<std::unique_ptr<Rasterizer>> units_;
    size_t queued_ = 0;
    // The draws Finish or Launch drew last (their tiles in flight while
    // flying_), their rasterizers moved out of units_ so that queueing goes
    // on in the other set.
    std::vector<std::unique_ptr<Rasterizer>> batch_;
    size_t batchCount_ = 0;
    bool flying_ = false;
    uint64_t queuedPrimitives_ = 0;
    // Surfaces the queued draws write (targets, depth buffers) and read
    // (texture levels), by their memory.
    std::vector<const uint8_t*> queueWrites_, queueReads_;
    // A queued draw's own: its call, whether set-up reached its tiles, its
    // counters once finished.
    DrawCall unitCall_;
    // A queued fill's own (no draw then): what it fills, inclusive.
    FillFn unitFill_;
    int32_t fillX0_ = 0, fillY0_ = 0, fillX1_ = -1, fillY1_ = -1;
    uint32_t unitVertices_ = 0;
    bool unitIndices_ = false;  // GatherIndices still to run (at set-up)
    bool unitReady_ = false;
    DrawStats unitStats_;
    // Finish's passes: set-up of every queued draw, then the tiles of all.
    // Set-up starts on the workers while more draws are queued: every few
    // draws queued, those not yet handed out, once the last ones are done.
    void SetupUnit(size_t u);
    void StartSetups();
    std::function<void(int, int)> setupJob_;
    size_t setupFrom_ = 0;  // the first draw of the set-ups in flight
    // Draws whose set-up was handed out or taken: a batch of them by
    // StartSetups, or one at a time by workers of launched tiles that ran
    // out of tiles (HelpSetups), up to the draws queued so far (published).
    std::atomic<size_t> setupStarted_{0};
    std::atomic<size_t> published_{0};
    void HelpSetups();
    // Finish and Launch: the set-ups left, the queue moved to batch_, the
    // tiles handed out (on the workers when StartTiles says so; EndTiles
    // sums the counters once they are drawn).
    void SetUpQueue();
    bool StartTiles();
    void EndTiles();
    std::function<void(int, int)> tileJob_;
    int tileUsed_ = 1;
    std::vector<int64_t> batchCost_;
    std::vector<DrawStats> batchStats_;  // per batch draw and worker
    // A tile of the batch: every batch draw's primitives binned there.
    void BatchTile(int tile, int split, int part, int worker);
    int batchTilesX_ = 0;
    // Draws the primitives binned to `tile` inside its part `part` of
    // split x split equal parts (split 1 or 2).
    void DrawTile(int tile, int split, int part, TileContext& tc);
    // A triangle's pixels within [x0, x1] x [y0, y1] by the draw's walker.
    void WalkTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    void RasterTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    void RasterLine(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    void RasterPoint(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    void ShadePixel(int x, int y, float z, const Prim& p, Fragment& f, TileContext& tc);
    // The covered span [lo, hi] of row y within [x0, x1]; false when empty.
    static bool RowSpan(const Prim& p, int y, int x0, int x1, int64_t& lo, int64_t& hi);
    // The varyings the pixels read, at (fx, fy) where w is given.
    void Interpolate(const TrianglePlanes& t, float fx, float fy, float w, float* var) const {
        for (int a = 0; a < activeCount_; ++a) {
            const int i = active_[a];
            var[i] = (t.var[3 * i] + t.var[3 * i + 1] * fx + t.var[3 * i + 2] * fy) * w;
        }
    }
    void QuadTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
#if defined(VX_FAST_AVX2)
    // QuadTriangle for draws whose quads run in pairs.
    VX_AVX2 void QuadPairsTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    // QuadPairsTriangle where rowPairOut_ is set and the edges fit 32 bits:
    // each row of quads' early depth test eight pixels of a row at a time,
    // then the passing quads two by two to rowPairOut_.
    VX_AVX2 void QuadRowPairsTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
#endif
#if defined(VX_FAST_AVX512)
    // QuadPairsTriangle where fourOut_ is set and the edges fit 32 bits:
    // each row of quads' early depth test at once, sixteen pixels of a row
    // at a time, then the passing quads four by four to fourOut_.
    VX_AVX512_BMI2 void QuadFoursTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
#endif

    // The fast walker (RasterFast.cpp, its instances in spans/) for
    // fixed-function draws that fit FastPixelPlan. PrepareFast decides per
    // draw and picks the span function (or, for pixel programs, the quad
    // output stage); false leaves the draw to RasterTriangle.
private:
    struct FastDraw {
        FastPixelPlan plan;
        float factor[4] = {};                            // texture factor, blue, green, red, alpha
        float fogColor[4] = {};                          // blue, green, red, alpha
        const PixelPipeline* pixels = nullptr;           // table fog and the general depth and stencil test
        bool packCover = false;                          // a small triangle's pixels packed by PackCoverBytes
        static constexpr int kPlaneHeader = kTriHeader;  // where a triangle's varying planes start
        // The eight-lane instance a sixteen-lane one leaves all but small
        // triangles to.
        void (*rowSpan)(const FastDraw& fd, const Prim& p, int x0, int y0, int x1, int y1, DrawStats& stats) = nullptr;
    };
    // Every covered row of the triangle within [x0, x1] x [y0, y1].
    using FastSpanFn = void (*)(const FastDraw& fd, const Prim& p, int x0, int y0, int x1, int y1, DrawStats& stats);
    // The instance with sixteen lanes (AVX-512, RasterFast16.cpp) of the
    // fixed instance whose key has this Code(), where one is built; else null.
    static FastSpanFn SixteenLaneSpan(uint64_t keyCode);
    // The instances of one group of keys (FastSpans.h), each group built in
    // a file of its own: their entries of spans[key][instruction set].
    template <int kGroup>
    static void AddFastSpans(FastSpanFn (*spans)[3]);
    // ShadeQuad for pixel programs whose output fits FastPixelPlan's output
    // fields (a 32-bit target).
    using FastQuadOutFn = void (Rasterizer::*)(int x, int y, uint8_t live, const float* z, const float* fog,
                                               const float* eye, bool counterClockwise, TileContext& tc);
    template <int kDepth, int kBlend, bool kFog>
    void FastQuadOut(int x, int y, uint8_t live, const float* z, const float* fog, const float* eye,
                     bool counterClockwise, TileContext& tc);
    // The same for draws whose program runs in pairs (RunsPairs, the early
    // depth test): the quad's depth test (its depth in tc.pair.z), its
    // inputs into the free half of tc.quad, and with both halves taken the
    // program once and both quads' colours out, in order.
    using PairQuadOutFn = void (Rasterizer::*)(int x, int y, uint8_t live, bool counterClockwise, TileContext& tc);
    // kFunc: the depth compare, or 0 where the plan's is read. kInside:
    // every quad lies inside the target and the depth buffer.
    template <int kDepth, int kBlend, bool kFog, uint32_t kFunc, bool kInside>
#if defined(VX_FAST_AVX2)
    VX_AVX2
#endif
    void PairQuadOut(int x, int y, uint8_t live, bool counterClockwise, TileContext& tc);
    template <int kDepth, int kBlend, bool kFog>
    static PairQuadOutFn PairQuadOutFor(uint32_t depthFunc, bool inside);
    // PairQuadOut's end, with both quads there: the inputs still to work
    // out, the program, the colours.
    template <int kDepth, int kBlend, bool kFog, bool kInside>
#if defined(VX_FAST_AVX2)
    VX_AVX2
#endif
    void PairOut(TileContext& tc);
    // The same with the pair's inputs filled already.
    template <int kDepth, int kBlend, bool kFog, bool kInside>
#if defined(VX_FAST_AVX2)
    VX_AVX2
#endif
    void PairRunOut(TileContext& tc);
    // The same with four quads there (quadBatch_ 4).
    template <int kDepth, int kBlend, bool kFog, bool kInside>
#if defined(VX_FAST_AVX2)
    VX_AVX2
#endif
    void FourOut(TileContext& tc);
    // Both quads of the pair from quad `first` (0 or 2) out, as the
    // program left their colours: eight lanes at once where the output
    // stage has them so, else one after the other.
    template <int kDepth, int kBlend, bool kFog, bool kInside>
#if defined(VX_FAST_AVX2)
    VX_AVX2
#endif
    void PairColorOut(TileContext& tc, int first);
#if defined(VX_FAST_AVX512)
    // FourOut for fourOut_'s draws: the four quads' colours packed
    // sixteen lanes at once.
    template <int kBlend>
    VX_AVX512 void FourOut16(TileContext& tc);
#endif
    // The waiting quads, if any, run and written.
    using PairFlushFn = void (Rasterizer::*)(TileContext& tc);
    template <int kDepth, int kBlend, bool kFog>
    void FlushQuadPair(TileContext& tc);
    void FlushQuadPair(TileContext& tc) {
        if (!pairFlush_ || !tc.pair.count) return;
        if (quadBatch_ == 4) FillWaitingFours(tc);
        (this->*pairFlush_)(tc);
    }
    // FastQuadOut's part after the program: its colour in lanes [lane,
    // lane + 4) fogged and saturated, the late tests where the early depth
    // test is off, blended and written to the lanes set in `lanes`.
    template <int kDepth, int kBlend, bool kFog>
    void QuadColorOut(int x, int y, unsigned lanes, int lane, const float* z, const float* fog, const float* eye,
                      TileContext& tc, bool counterClockwise);
    bool PrepareFast();
    void FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc);
    // All four lanes of a quad's inputs, depth, fog and w at once (SSE2),
    // from a triangle's planes as PlanQuadInputs lays them out: the depth
    // first (QuadDepth4), the rest once a lane survives the early depth
    // test (QuadInputs4, through RunQuadProgram).
    // Depth, fog and w go to tc.pair's first half (a pair's quads to their
    // own halves).
    void PlanQuadInputs(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const;
#if defined(VX_FAST_AVX2)
    // The same with the planes' values in all eight lanes, for pairs
    // (QuadInputs8 reads them as memory operands).
    VX_AVX2 void PlanQuadInputs8(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const;
#endif
    // Their common part: all but the inputs' planes.
    void PlanQuadCommon(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const;
    // Which varyings a pixel program's quads read and where each goes: the
    // same for every triangle of a draw, so worked out once per draw.
    void PlanQuadDraw();
    static void QuadRow4(QuadPlanes& planes, int qy);
    static void QuadDepth4(QuadPlanes& planes, int qx, float* z);
    // lane: 0, or 4 for the second quad of a pair.
    static void QuadInputs4(QuadPlanes& planes, int lane = 0);
#if defined(VX_FAST_AVX2)
    // QuadInputs4 for a pair's two quads of one triangle at once: the first
    // at the lanes' x and y given, the second at the planes' current quad.
    VX_AVX2 static void QuadInputs8(QuadPlanes& planes, const float* fx, const float* fy);
    // The same at the eight lanes' x and y given.
    VX_AVX2 static void QuadInputsAt8(QuadPlanes& planes, __m256 fx, __m256 fy);
#endif
#if defined(VX_FAST_AVX512)
    // The inputs of quads [0, to) of four at the lanes' x and y in tc.pair:
    // of the triangles in pair.planes for the first pair.filled, the rest
    // of `current`'s.
    VX_AVX512 void QuadInputs16(TileContext& tc, int to, const QuadPlanes* current) const;
#endif
    // Four at once, the inputs of the quads still waiting at the tile's end.
    void FillWaitingFours(TileContext& tc) const;
    // The quads of a pair or four that wait (their lanes' x and y in the
    // pair), their inputs not worked out yet: at their triangle's end they are.
    static void FillWaitingQuad(QuadPlanes& planes, QuadPair& pair);
    // The inputs still to fill (tc.quadPlanes), then the program.
    void RunQuadProgram(TileContext& tc) {
#if defined(__SSE2__)
        if (tc.quadPlanes) QuadInputs4(*tc.quadPlanes);
#endif
        program_.Run(tc.quad);
    }
    // One lane of the quad's inputs from interpolated varyings.
    void QuadInputs(PixelQuad& quad, int lane, const float* var);
    // Runs the program on a quad whose inputs are filled and writes its
    // live lanes (bit per lane: x + (l & 1), y + (l >> 1)).
    void ShadeQuad(int x, int y, uint8_t live, const float* z, const float* fog, const float* eyeDepth, const Prim& p,
                   TileContext& tc);

    // Per-draw state.
    const PipelineState* state_ = nullptr;
    InputLayout layout_;
    VertexProcessor vertices_;
    PixelPipeline pixels_;
    PixelProgramRunner program_;
    bool programmable_ = false;  // a pixel program shades this draw
    std::unique_ptr<FastDraw> fast_;
    FastSpanFn fastSpan_ = nullptr;
    bool fixedSpan_ = false;
    FastQuadOutFn fastQuadOut_ = nullptr;
    PairQuadOutFn pairQuadOut_ = nullptr;
    PairFlushFn pairFlush_ = nullptr;
    // FourOut for draws of 24-bit depth tested less or less-equal (no
    // stencil), no fog, inside the target, four quads at once (AVX-512 and
    // BMI2): QuadFoursTriangle takes their triangles. Else none.
    using FourOutFn = void (Rasterizer::*)(TileContext& tc);
    FourOutFn fourOut_ = nullptr;
    // PairRunOut for the same draws with two quads at once (AVX2):
    // QuadRowPairsTriangle takes their triangles. Else none.
    FourOutFn rowPairOut_ = nullptr;
    int quadBatch_ = 2;  // quads the program runs at once with pairQuadOut_: 2, or 4 (RunsFours)
    bool fastPaths_ = true;  // set when the fast walker draws this draw's triangles
    bool quadRows_ = true;   // SetQuadRows
    bool earlyQuadDepth_ = false;
    // PlanQuadDraw's result: a varying's plane (its place among a
    // triangle's varying floats) and where its lanes go, in bytes from the
    // start of a TileContext (a quad register's component, or the fog
    // lanes: slot kQuadFog); the colours, saturated, first.
    struct QuadInputTarget {
        uint32_t from, to;
    };
    static constexpr uint8_t kQuadFog = 0xFF;
    QuadInputTarget quadInputs_[kMaxVaryings] = {};
    int quadInputCount_ = 0, quadSaturated_ = 0;
    bool quadFog_ = false;  // fog is among them
    ClipSetup clip_;
    int varyingCount_ = 0;
    // The varyings the pixels read; only these are set up and interpolated.
    uint8_t active_[kMaxVaryings] = {};
    int activeCount_ = 0;
    // The same as setup walks them: runs of four varyings in a row (a
    // colour, a coordinate set) taken at once, and single ones. `attr` is
    // the run's place among a corner's values, `var` its first varying;
    // `flat`: all below kVarFog, so flat shading replaces them.
    // `pairNext`: this run and the next are four long and interpolated (set
    // up together, eight at once, where AVX2 is there).
    struct VaryingRun {
        uint8_t attr, var, count;
        bool flat, pairNext;
    };
    VaryingRun runs_[kMaxVaryings] = {};
    int runCount_ = 0;
    bool allPaired_ = false;  // every run pairs with the next or the one before
    bool pretransformed_ = false;
    bool flatShade_ = false;
    uint32_t cullMode_ = D3DCULL_CCW;
    uint32_t fillMode_ = D3DFILL_SOLID;
    bool lastPixel_ = true;
    bool pointSprite_ = false;
    float depthBias_ = 0.0f, slopeBias_ = 0.0f;
    float vpX_ = 0, vpY_ = 0, vpHalfW_ = 0, vpHalfH_ = 0, vpMinZ_ = 0, vpScaleZ_ = 1;
    int32_t clipX0_ = 0, clipY0_ = 0, clipX1_ = -1, clipY1_ = -1;  // inclusive
    int tilesX_ = 0, tilesY_ = 0;
    bool textureStage_[kMaxStages] = {};
    uint32_t wrap_[kMaxStages] = {};  // D3DRS_WRAPn bits (u 1, v 2, w 4, q 8) per stage
    bool anyWrap_ = false;
    uint32_t stageCount_ = 0;

    // Scratch kept between draws.
    std::vector<uint32_t> indices_;    // vertex number of each primitive vertex
    std::vector<uint32_t> slots_;      // processed-vertex slot of each primitive vertex
    const uint32_t* slotOf_ = nullptr;  // the same, or indices_ where they are equal
    // Per vertex number in the index range: markValue_ when some primitive
    // of this draw uses it. A value per draw rather than clearing them all:
    // the clear was a pass over the whole range on one thread, and the
    // workers then marked and read lines that thread had written.
    std::vector<uint8_t> usedVertex_;
    uint8_t markValue_ = 0;
    void NewMarks(size_t count);  // the next draw's value, room for count
    std::vector<std::pair<uint32_t, uint32_t>> chunkRange_;  // least and greatest index per chunk
    std::vector<RasterVertex> processed_;  // grown, never shrunk: slots past the draw's count are stale
    // Per slot, for draws whose triangles skip the clipper when they can
    // (projectCorners_): the corner and its varyings (attrStride_ apart).
    bool projectCorners_ = false;
    uint32_t attrStride_ = 0;
    ScratchBuffer<ProjectedVertex> projected_;
    ScratchBuffer<float> attrs_;
    std::vector<SetupChunk> chunks_;
    uint32_t chunkCount_ = 0;  // chunks this draw uses
    std::vector<int> liveTiles_;
    std::vector<int64_t> tileCost_;  // per tile, over all chunks
    std::vector<TileContext> contexts_;  // one per worker
    bool coarseDepth_ = true;
    CoarseDepth coarse_;  // on for draws whose hidden pixels leave no trace
    // Set-up drops hidden triangles: Draw's, whose set-up reads a depth
    // buffer every earlier draw is finished with, where coarse_ is on (not
    // a queued draw's: the draws queued before it are not drawn yet).
    bool dropHidden_ = false;
    int threadCount_ = 0;
    // Read once, not per draw: a system call each time would add up over
    // the hundreds of draws of a frame.
    int processors_ = AvailableProcessors();
    WorkerPool workers_;
};

}  // namespace vxr
