// Binning and the tile walk: each tile draws the primitives binned to it,
// in primitive order, touching only its own pixels; every covered pixel is
// interpolated and handed to the pixel pipeline. A triangle is first cut
// to the blocks of the tile where it may pass the depth test (CoarseDepth).
#include <algorithm>
#include <cmath>

#include "Rasterizer.h"

namespace vxr {

namespace {

// Below this many pixels of primitive bounds a draw stays on the calling
// thread: waking the workers costs more than it saves.
constexpr int64_t kParallelPixels = 8192;

// A tile and each part of it are whole coarse depth blocks (one thread owns
// a block in a draw) and a tile's rows are few of them.
static_assert(kTileWidth % (2 * CoarseDepth::kBlock) == 0 && kTileHeight % (2 * CoarseDepth::kBlock) == 0);
constexpr int kTileBlockRows = kTileHeight / CoarseDepth::kBlock;

}  // namespace

void Rasterizer::BinChunk(SetupChunk& ch) {
    const size_t tiles = size_t(tilesX_) * tilesY_;
    ch.bins.resize(tiles);
    for (auto& b : ch.bins) b.clear();
    ch.cost.assign(tiles, 0);
    // In locals, and each primitive's bounds read before its first bin is
    // written: an index store may alias them all, and they would be read
    // again after every one.
    Prim* prims = ch.prims.data();
    const uint32_t count = uint32_t(ch.prims.size());
    const float* pool = ch.pool.data();
    std::vector<uint32_t>* bins = ch.bins.data();
    int64_t* cost = ch.cost.data();
    const uint32_t tilesX = uint32_t(tilesX_);
    uint32_t triangles = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Prim& p = prims[i];
        p.planes = pool + p.data;
        triangles += p.kind == PrimKind::Triangle;
        // Bounds are inside the target, so never negative.
        const uint32_t minX = uint32_t(p.minX), minY = uint32_t(p.minY), maxX = uint32_t(p.maxX),
                       maxY = uint32_t(p.maxY);
        const uint32_t tx0 = minX / kTileWidth, tx1 = maxX / kTileWidth;
        const uint32_t ty0 = minY / kTileHeight, ty1 = maxY / kTileHeight;
        if (tx0 == tx1 && ty0 == ty1) {
            // Most small primitives touch one tile.
            const size_t t = size_t(ty0) * tilesX + tx0;
            bins[t].push_back(i);
            cost[t] += int64_t(maxX - minX + 1) * (maxY - minY + 1);
            continue;
        }
        for (uint32_t ty = ty0; ty <= ty1; ++ty) {
            const int64_t h =
                int64_t(std::min(ty * kTileHeight + kTileHeight - 1, maxY)) - std::max(ty * kTileHeight, minY) + 1;
            for (uint32_t tx = tx0; tx <= tx1; ++tx) {
                const int64_t w =
                    int64_t(std::min(tx * kTileWidth + kTileWidth - 1, maxX)) - std::max(tx * kTileWidth, minX) + 1;
                const size_t t = size_t(ty) * tilesX + tx;
                bins[t].push_back(i);
                cost[t] += w * h;
            }
        }
    }
    ch.triangles = triangles;
}

void Rasterizer::PlanTileJobs(std::vector<int>& live, const std::vector<int64_t>& cost, const int* owner, int used) {
    std::stable_sort(live.begin(), live.end(), [&](int a, int b) {
        const int oa = owner[a], ob = owner[b];
        return oa != ob ? oa < ob : cost[size_t(a)] > cost[size_t(b)];
    });
    const bool few = live.size() < 4 * size_t(used);
    tileJobs_.clear();
    jobBounds_.assign(size_t(used) + 1, 0);
    size_t i = 0;
    for (int w = 0; w < used; ++w) {
        size_t end = i;
        while (end < live.size() && owner[live[end]] == w) ++end;
        const size_t whole = few || end == i ? i : end - 1;
        for (; i < whole; ++i) tileJobs_.push_back({live[i], 1, 0});
        for (; i < end; ++i)
            for (int part = 0; part < 4; ++part) tileJobs_.push_back({live[i], 2, part});
        jobBounds_[size_t(w) + 1] = int(tileJobs_.size());
    }
}

void Rasterizer::OwnTilesByChunk(int used) {
    // The live tiles in the order of the chunks their primitives come
    // from, cut into runs of equal work: worker w's chunks (a block,
    // GatherAndAssemble) hold mostly the primitives of its run of tiles,
    // so the tiles read the set-up output where it was written.
    const size_t tiles = tileCost_.size();
    tileCentre_.assign(tiles, 0);
    for (uint32_t c = 0; c < chunkCount_; ++c) {
        const int64_t* cost = chunks_[c].cost.data();
        for (size_t t = 0; t < tiles; ++t) tileCentre_[t] += cost[t] * int64_t(c);
    }
    tileOwner_.assign(tiles, 0);
    order_.assign(liveTiles_.begin(), liveTiles_.end());
    const auto centre = [&](int t) { return double(tileCentre_[size_t(t)]) / double(tileCost_[size_t(t)]); };
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return centre(a) < centre(b); });
    double total = 0;
    for (int t : order_) total += double(tileCost_[size_t(t)]);
    double before = 0;
    for (int t : order_) {
        const double cost = double(tileCost_[size_t(t)]);
        tileOwner_[size_t(t)] = std::min(used - 1, int((before + 0.5 * cost) * used / total));
        before += cost;
    }
    // The clears give each worker the rows of its tiles (ShareRows).
    rowOwner_.assign(size_t(tilesY_), -1);
    for (int t : order_) {
        int& row = rowOwner_[size_t(t / tilesX_)];
        if (row < 0) row = tileOwner_[size_t(t)];
    }
    rowOwnerWorkers_ = used;
}

template <class DrawPart>
void Rasterizer::RunTileJobs(int used, DrawPart&& draw) {
    if (used > 1) {
        OwnTilesByChunk(used);
        PlanTileJobs(liveTiles_, tileCost_, tileOwner_.data(), used);
        workers_.RunOwned(int(tileJobs_.size()), jobBounds_.data(), [&](int i, int w) {
            const TileJobAt& j = tileJobs_[size_t(i)];
            draw(j.tile, j.split, j.part, w);
        });
    } else {
        for (int t : liveTiles_) draw(t, 1, 0, 0);
    }
}

int64_t Rasterizer::PrepareTiles() {
    // The chunks' estimates, summed per tile; a tile with none has no
    // primitive (every bound covers at least its own pixel).
    const size_t tiles = size_t(tilesX_) * tilesY_;
    tileCost_.assign(tiles, 0);
    for (uint32_t c = 0; c < chunkCount_; ++c) {
        const int64_t* cost = chunks_[c].cost.data();
        for (size_t t = 0; t < tiles; ++t) tileCost_[t] += cost[t];
    }
    liveTiles_.clear();
    int64_t area = 0;
    for (size_t t = 0; t < tiles; ++t) {
        if (tileCost_[t] == 0) continue;
        liveTiles_.push_back(int(t));
        area += tileCost_[t];
    }
    return area;
}

void Rasterizer::StartCoarse() {
    // Hidden pixels may go unwalked where failing the depth test leaves no
    // trace, no program moves depth and the depth buffer covers every pixel
    // drawn (beyond it pixels pass).
    const SurfaceView* depth = nullptr;
    DepthFormat depthFormat;
    uint32_t depthFunc = D3DCMP_ALWAYS;
    coarse_.Off();
    if (coarseDepth_ && !(programmable_ && program_.WritesDepth()) &&
        pixels_.DepthFailsInert(depth, depthFormat, depthFunc) && int64_t(clipX1_) < int64_t(depth->width) &&
        int64_t(clipY1_) < int64_t(depth->height))
        coarse_.Begin(*depth, depthFormat, depthFunc);
}

int Rasterizer::TileWorkers(int64_t area, size_t tiles, bool quads) {
    const int threads = (area >= kParallelPixels && tiles > 1) ? ThreadCount() : 1;
    if (threads > 1) workers_.SetWorkers(threads);
    const int used = threads > 1 ? workers_.Workers() : 1;
    contexts_.resize(size_t(std::max(used, 1)));
    for (int w = 0; w < used; ++w) {
        contexts_[w].stats = DrawStats{};
        if (quads) {
            contexts_[w].quad = PixelQuad{};
            contexts_[w].pair = QuadPair{};
        }
    }
    return used;
}

void Rasterizer::DrawTiles(DrawStats& stats) {
    const int64_t area = PrepareTiles();
    const int used = TileWorkers(area, liveTiles_.size(), programmable_);
    RunTileJobs(used, [&](int tile, int split, int part, int w) { DrawTile(tile, split, part, contexts_[w]); });
    for (int w = 0; w < used; ++w) {
        stats.samplesPassed += contexts_[w].stats.samplesPassed;
        stats.pixelsWritten += contexts_[w].stats.pixelsWritten;
    }
}

bool Rasterizer::StartTiles() {
    // One grid over every batch draw's target: tile (tx, ty) covers the
    // same pixels in each, so a job draws them all there, in queue order.
    int tilesX = 0, tilesY = 0;
    bool quads = false;
    for (size_t u = 0; u < batchCount_; ++u) {
        const Rasterizer& d = *batch_[u];
        if (!d.unitReady_) continue;
        tilesX = std::max(tilesX, d.tilesX_);
        tilesY = std::max(tilesY, d.tilesY_);
        quads = quads || d.programmable_;
    }
    batchTilesX_ = tilesX;
    const size_t tiles = size_t(tilesX) * size_t(tilesY);
    batchCost_.assign(tiles, 0);
    int64_t area = 0;
    for (size_t u = 0; u < batchCount_; ++u) {
        const Rasterizer& d = *batch_[u];
        if (!d.unitReady_) continue;
        for (int ty = 0; ty < d.tilesY_; ++ty)
            for (int tx = 0; tx < d.tilesX_; ++tx) {
                const int64_t c = d.tileCost_[size_t(ty) * size_t(d.tilesX_) + size_t(tx)];
                batchCost_[size_t(ty) * size_t(tilesX) + size_t(tx)] += c;
                area += c;
            }
    }
    liveTiles_.clear();
    for (size_t t = 0; t < tiles; ++t)
        if (batchCost_[t] != 0) liveTiles_.push_back(int(t));
    tileUsed_ = TileWorkers(area, liveTiles_.size(), quads);
    // Per worker, the counters of each batch draw.
    batchStats_.assign(size_t(tileUsed_) * batchCount_, DrawStats{});
    if (tileUsed_ <= 1) {
        for (int t : liveTiles_) BatchTile(t, 1, 0, 0);
        return false;
    }
    // Each worker the tile rows ty % tileUsed_, as the clears share them
    // after a batch.
    rowOwnerWorkers_ = 0;
    tileOwner_.resize(tiles);
    for (size_t t = 0; t < tiles; ++t) tileOwner_[t] = int(t / size_t(tilesX)) % tileUsed_;
    PlanTileJobs(liveTiles_, batchCost_, tileOwner_.data(), tileUsed_);
    // After each worker's tiles, a job of its own: set-ups of the draws
    // queued meanwhile (launched, the caller queues on), so that a worker
    // out of tiles does not wait for the next batch.
    jobOrder_.clear();
    for (int w = 0; w < tileUsed_; ++w) {
        for (int i = jobBounds_[size_t(w)]; i < jobBounds_[size_t(w) + 1]; ++i) jobOrder_.push_back(i);
        jobOrder_.push_back(-1);
    }
    for (int w = 1; w <= tileUsed_; ++w) jobBounds_[size_t(w)] += w;
    if (!tileJob_)
        tileJob_ = [this](int i, int w) {
            const int k = jobOrder_[size_t(i)];
            if (k < 0) {
                HelpSetups();
                return;
            }
            const TileJobAt& j = tileJobs_[size_t(k)];
            BatchTile(j.tile, j.split, j.part, w);
        };
    workers_.Start(int(jobOrder_.size()), tileJob_, jobBounds_.data());
    return true;
}

void Rasterizer::BatchTile(int tile, int split, int part, int w) {
    const int tx = tile % batchTilesX_, ty = tile / batchTilesX_;
    TileContext& tc = contexts_[size_t(w)];
    DrawStats* stats = batchStats_.data() + size_t(w) * batchCount_;
    for (size_t u = 0; u < batchCount_; ++u) {
        Rasterizer& d = *batch_[u];
        if (!d.unitReady_ || tx >= d.tilesX_ || ty >= d.tilesY_) continue;
        const int own = ty * d.tilesX_ + tx;
        if (d.tileCost_[size_t(own)] == 0) continue;
        if (d.unitFill_) {
            const int width = kTileWidth / split, height = kTileHeight / split;
            const int x0 = tx * kTileWidth + (part % split) * width, y0 = ty * kTileHeight + (part / split) * height;
            const int fx0 = std::max(x0, d.fillX0_), fy0 = std::max(y0, d.fillY0_);
            const int fx1 = std::min(x0 + width - 1, d.fillX1_), fy1 = std::min(y0 + height - 1, d.fillY1_);
            if (fx0 <= fx1 && fy0 <= fy1) d.unitFill_(fx0, fy0, fx1, fy1);
            continue;
        }
        d.DrawTile(own, split, part, tc);
        stats[u].samplesPassed += tc.stats.samplesPassed;
        stats[u].pixelsWritten += tc.stats.pixelsWritten;
        tc.stats = DrawStats{};
    }
}

void Rasterizer::EndTiles() {
    for (int w = 0; w < tileUsed_; ++w)
        for (size_t u = 0; u < batchCount_; ++u) {
            const DrawStats& s = batchStats_[size_t(w) * batchCount_ + u];
            batch_[u]->unitStats_.samplesPassed += s.samplesPassed;
            batch_[u]->unitStats_.pixelsWritten += s.pixelsWritten;
        }
}

void Rasterizer::DrawTile(int tile, int split, int part, TileContext& tc) {
    const int width = kTileWidth / split, height = kTileHeight / split;
    const int tx = tile % tilesX_, ty = tile / tilesX_;
    const int x0 = tx * kTileWidth + (part % split) * width, y0 = ty * kTileHeight + (part / split) * height;
    const int x1 = x0 + width - 1, y1 = y0 + height - 1;
    tc.partX1 = x1;
    // The coarse depth test costs a few hundred instructions a triangle:
    // where it cuts nothing it is tried on fewer of the part's triangles.
    CoarseDepth::Tries tries;
    for (uint32_t c = 0; c < chunkCount_; ++c) {
        const SetupChunk& ch = chunks_[c];
        for (uint32_t index : ch.bins[size_t(tile)]) {
            const Prim& p = ch.prims[index];
            const int ax = std::max(x0, p.minX), ay = std::max(y0, p.minY);
            const int bx = std::min(x1, p.maxX), by = std::min(y1, p.maxY);
            if (ax > bx || ay > by) continue;
            if (p.kind != PrimKind::Triangle) {
                if (programmable_) FlushQuadPair(tc);  // lines and points shade quads one by one
                if (p.kind == PrimKind::Line)
                    RasterLine(p, ax, ay, bx, by, tc);
                else
                    RasterPoint(p, ax, ay, bx, by, tc);
                continue;
            }
            if (coarse_.On() && tries.Now()) {
                CoarseDepth::Rect parts[kTileBlockRows];
                const int n = coarse_.Visible(p.planes, ax, ay, bx, by, parts, kTileBlockRows);
                for (int k = 0; k < n; ++k) WalkTriangle(p, parts[k].x0, parts[k].y0, parts[k].x1, parts[k].y1, tc);
                const CoarseDepth::Rect& r = parts[0];
                tries.Found(n != 1 || r.x0 != ax || r.y0 != ay || r.x1 != bx || r.y1 != by);
                continue;
            }
            WalkTriangle(p, ax, ay, bx, by, tc);
        }
    }
    // The part's last quad of the draw, if it waits for a second.
    FlushQuadPair(tc);
}

inline void Rasterizer::WalkTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    if (programmable_)
        QuadTriangle(p, x0, y0, x1, y1, tc);
    else if (fastSpan_)
        FastTriangle(p, x0, y0, x1, y1, tc);
    else
        RasterTriangle(p, x0, y0, x1, y1, tc);
}

void Rasterizer::ShadePixel(int x, int y, float z, const Prim& p, Fragment& f, TileContext& tc) {
    f.z = z;
    const Vec4 color = pixels_.Shade(f);
    if (!pixels_.EarlyDepthStencil()) {
        if (!pixels_.AlphaTest(color.w)) return;
        if (!pixels_.DepthStencil(x, y, z, p.counterClockwise)) return;
        ++tc.stats.samplesPassed;
    }
    pixels_.Write(x, y, color);
    ++tc.stats.pixelsWritten;
}

bool Rasterizer::RowSpan(const Prim& p, int y, int x0, int x1, int64_t& lo, int64_t& hi) {
    // The covered span of this row, exactly, from the three edge functions.
    lo = x0;
    hi = x1;
    for (int e = 0; e < 3; ++e) {
        const int64_t A = p.edgeA[e];
        const int64_t K = p.edgeB[e] * y + p.edgeC[e];
        if (A > 0)
            lo = std::max(lo, -FloorDiv(K, A));  // x >= ceil(-K / A)
        else if (A < 0)
            hi = std::min(hi, FloorDiv(K, -A));  // x <= floor(K / -A)
        else if (K < 0)
            lo = hi + 1;
    }
    return lo <= hi;
}

namespace {

inline void FillColors(Fragment& f, const float* v) {
    f.diffuse = Saturate(Vec4{v[kVarDiffuse], v[kVarDiffuse + 1], v[kVarDiffuse + 2], v[kVarDiffuse + 3]});
    f.specular = Saturate(Vec4{v[kVarSpecular], v[kVarSpecular + 1], v[kVarSpecular + 2], v[kVarSpecular + 3]});
    f.fog = v[kVarFog];
}

}  // namespace

void Rasterizer::RasterTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    const TrianglePlanes t(p.planes);
    const float* wp = t.invW;
    const float* planes = t.var;
    const bool early = pixels_.EarlyDepthStencil();
    float var[kMaxVaryings] = {};
    Fragment f;

    for (int y = y0; y <= y1; ++y) {
        int64_t lo, hi;
        if (!RowSpan(p, y, x0, x1, lo, hi)) continue;
        const float fy = float(y) - t.refY;
        for (int x = int(lo); x <= int(hi); ++x) {
            const float fx = float(x) - t.refX;
            const float z = t.Z(fx, fy);
            if (early) {
                if (!pixels_.DepthStencil(x, y, z, p.counterClockwise)) continue;
                ++tc.stats.samplesPassed;
            }
            const float w = t.W(fx, fy);
            Interpolate(t, fx, fy, w, var);
            FillColors(f, var);
            f.eyeDepth = w;
            for (uint32_t s = 0; s < stageCount_; ++s) {
                if (!textureStage_[s]) continue;
                const int base = kVarTex + 4 * int(s);
                float c[4], dx[4], dy[4];
                for (int k = 0; k < 4; ++k) {
                    c[k] = var[base + k];
                    dx[k] = (planes[3 * (base + k) + 1] - c[k] * wp[1]) * w;
                    dy[k] = (planes[3 * (base + k) + 2] - c[k] * wp[2]) * w;
                }
                const int q = vertices_.ProjectDivisor(s);
                if (q >= 0 && c[q] != 0.0f) {
                    const float iq = 1.0f / c[q];
                    for (int k = 0; k < q; ++k) {
                        const float u = c[k] * iq;
                        dx[k] = (dx[k] - u * dx[q]) * iq;
                        dy[k] = (dy[k] - u * dy[q]) * iq;
                        c[k] = u;
                    }
                }
                f.tex[s] = {c[0], c[1], c[2], c[3]};
                f.footprint[s] = {dx[0], dx[1], dx[2], dy[0], dy[1], dy[2]};
            }
            ShadePixel(x, y, z, p, f, tc);
        }
    }
}

void Rasterizer::RasterLine(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    const float* d = p.planes;
    const float ax = d[0], ay = d[1], bx = d[4], by = d[5];
    const float* va = d + kLineHeader;
    const float* vb = va + varyingCount_;
    const float dx = bx - ax, dy = by - ay;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float major0 = xMajor ? ax : ay, major1 = xMajor ? bx : by;
    const float span = major1 - major0;
    // Pixels along the major axis from the first end's pixel to the last
    // end's, the last one only with D3DRS_LASTPIXEL.
    const int first = FloorPixel(major0 + 0.5f);
    const int last = FloorPixel(major1 + 0.5f);
    const int step = last >= first ? 1 : -1;
    // In 64 bits: ends clamped to +-2^30 are up to 2^31 pixels apart.
    const int64_t count = std::abs(int64_t(last) - first) + (lastPixel_ ? 1 : 0);
    const bool early = !programmable_ && pixels_.EarlyDepthStencil();
    float var[kMaxVaryings];
    Fragment f;
    // Only the steps that fall inside this tile's rows or columns.
    const int mLo = xMajor ? x0 : y0, mHi = xMajor ? x1 : y1;
    const int iStart = std::max(0, step > 0 ? mLo - first : first - mHi);
    const int iEnd = int(std::min<int64_t>(count - 1, step > 0 ? mHi - first : first - mLo));
    // Pixel programs see a line pixel as a quad of four equal lanes, so
    // texture reads have no footprint, as in fixed function.
    const bool quads = programmable_;
    for (int i = iStart; i <= iEnd; ++i) {
        const int m = first + i * step;
        float t = span != 0.0f ? (float(m) - major0) / span : 0.0f;
        t = Saturate(t);
        const float minor = xMajor ? ay + dy * t : ax + dx * t;
        const int n = FloorPixel(minor + 0.5f);
        const int x = xMajor ? m : n, y = xMajor ? n : m;
        if (x < x0 || x > x1 || y < y0 || y > y1) continue;
        const float z = d[2] + (d[6] - d[2]) * t;
        if (early) {
            if (!pixels_.DepthStencil(x, y, z, false)) continue;
            ++tc.stats.samplesPassed;
        }
        const float invW = d[3] + (d[7] - d[3]) * t;
        const float w = 1.0f / invW;
        for (int k = 0; k < varyingCount_; ++k) var[k] = (va[k] + (vb[k] - va[k]) * t) * w;
        if (quads) {
            for (int l = 0; l < kQuadLanes; ++l) QuadInputs(tc.quad, l, var);
            const float zs[4] = {z, z, z, z}, fogs[4] = {var[kVarFog], 0, 0, 0}, eyes[4] = {w, w, w, w};
            ShadeQuad(x, y, 1, zs, fogs, eyes, p, tc);
            continue;
        }
        FillColors(f, var);
        f.eyeDepth = w;
        for (uint32_t s = 0; s < stageCount_; ++s) {
            if (!textureStage_[s]) continue;
            const float* c = var + kVarTex + 4 * s;
            Vec4 tc{c[0], c[1], c[2], c[3]};
            const int q = vertices_.ProjectDivisor(s);
            if (q >= 0 && c[q] != 0.0f) {
                const float iq = 1.0f / c[q];
                tc.x *= q > 0 ? iq : 1.0f;
                tc.y *= q > 1 ? iq : 1.0f;
                tc.z *= q > 2 ? iq : 1.0f;
            }
            f.tex[s] = tc;
            f.footprint[s] = Footprint{};
        }
        ShadePixel(x, y, z, p, f, tc);
    }
}

void Rasterizer::RasterPoint(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    const float* d = p.planes;
    const float size = d[4];
    const float left = d[0] - size * 0.5f, top = d[1] - size * 0.5f;
    const bool early = !programmable_ && pixels_.EarlyDepthStencil();
    Fragment f;
    FillColors(f, d + kPointHeader);
    f.eyeDepth = 1.0f / d[3];
    float var[kMaxVaryings];
    std::copy_n(d + kPointHeader, varyingCount_, var);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float z = d[2];
            if (programmable_) {
                // The helper lanes sit one pixel right and down, so a
                // sprite's texture has its footprint.
                for (int l = 0; l < kQuadLanes; ++l) {
                    for (uint32_t s = 0; s < stageCount_ && pointSprite_; ++s) {
                        var[kVarTex + 4 * s] = (float(x + (l & 1)) - left) / size;
                        var[kVarTex + 4 * s + 1] = (float(y + (l >> 1)) - top) / size;
                        var[kVarTex + 4 * s + 2] = 0.0f;
                        var[kVarTex + 4 * s + 3] = 1.0f;
                    }
                    QuadInputs(tc.quad, l, var);
                }
                const float zs[4] = {z, z, z, z}, fogs[4] = {var[kVarFog], 0, 0, 0};
                const float eyes[4] = {f.eyeDepth, f.eyeDepth, f.eyeDepth, f.eyeDepth};
                ShadeQuad(x, y, 1, zs, fogs, eyes, p, tc);
                continue;
            }
            if (early) {
                if (!pixels_.DepthStencil(x, y, z, false)) continue;
                ++tc.stats.samplesPassed;
            }
            for (uint32_t s = 0; s < stageCount_; ++s) {
                if (!textureStage_[s]) continue;
                if (pointSprite_) {
                    // Sprites spread their texture across the square.
                    f.tex[s] = {(float(x) - left) / size, (float(y) - top) / size, 0, 1};
                    f.footprint[s] = {1.0f / size, 0, 0, 0, 1.0f / size, 0};
                } else {
                    const float* c = d + kPointHeader + kVarTex + 4 * s;
                    f.tex[s] = {c[0], c[1], c[2], c[3]};
                    f.footprint[s] = Footprint{};
                }
            }
            ShadePixel(x, y, z, p, f, tc);
        }
    }
}

}  // namespace vxr
