// Pixel programs shade 2x2 quads aligned on even pixels (tiles are a whole
// number of quads, so a quad never straddles two tiles). Lanes of a quad
// the primitive does not cover run as helpers so texture reads get exact
// differences; only covered lanes reach fog, the tests and the target.
// Where the program runs two (or four) quads at once, a quad that passed
// the early depth test waits in TileContext::pair for the others
// (RasterFast.cpp's PairQuadOut); its inputs are worked out with the last
// one's: of four, always; of two, when they are of one triangle, else at
// its triangle's end.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "Rasterizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxr {

void Rasterizer::QuadInputs(PixelQuad& quad, int lane, const float* var) {
    QuadReg* color = &quad.reg[PixelQuad::kSlotColor];
    for (int c = 0; c < 4; ++c) color[0].v[c][lane] = Saturate(var[kVarDiffuse + c]);
    if (program_.ReadsSpecular())
        for (int c = 0; c < 4; ++c) color[1].v[c][lane] = Saturate(var[kVarSpecular + c]);
    for (uint32_t s = 0; s < stageCount_; ++s) {
        if (!textureStage_[s]) continue;
        QuadReg& t = quad.reg[program_.TextureSlot(s)];
        for (int c = 0; c < 4; ++c) t.v[c][lane] = var[kVarTex + 4 * int(s) + c];
    }
}

void Rasterizer::PlanQuadDraw() {
    quadInputCount_ = 0;
    quadFog_ = false;
    const bool specular = program_.ReadsSpecular();
    // Components the program never reads are left as they are.
    auto read = [&](uint32_t slot, int component) { return (program_.InputComponents(slot) >> component) & 1; };
    auto add = [&](int i, uint32_t slot, int component) {
        const size_t to = slot == kQuadFog ? offsetof(TileContext, pair) + offsetof(QuadPair, fog)
                                           : offsetof(TileContext, quad) + offsetof(PixelQuad, reg) +
                                                 slot * sizeof(QuadReg) + size_t(component) * sizeof(QuadReg::v[0]);
        quadInputs_[quadInputCount_++] = {uint32_t(3 * i), uint32_t(to)};
    };
    for (int a = 0; a < activeCount_; ++a) {
        const int i = active_[a];
        if (i < kVarSpecular || (i < kVarFog && specular)) {
            const uint32_t slot = PixelQuad::kSlotColor + (i < kVarSpecular ? 0 : 1);
            if (read(slot, i & 3)) add(i, slot, i & 3);
        }
    }
    quadSaturated_ = quadInputCount_;
    for (int a = 0; a < activeCount_; ++a) {
        const int i = active_[a];
        if (i == kVarFog) {
            quadFog_ = true;
            add(i, kQuadFog, 0);
        } else if (i >= kVarTex && textureStage_[(i - kVarTex) / 4]) {
            const uint32_t slot = program_.TextureSlot(uint32_t(i - kVarTex) / 4);
            const int component = (i - kVarTex) & 3;
            if (read(slot, component)) add(i, slot, component);
        }
    }
}

#if defined(__SSE2__)

// A triangle's planes splatted once for all its quads, each with where its
// value goes: depth, 1/w, then the inputs, colours (saturated) first.
struct Rasterizer::QuadPlanes {
    struct Plane {
        // The value at the reference corner, the steps across and down, in
        // four lanes, or eight where pairs read them (as memory operands).
        alignas(32) float at[8], across[8], down[8];
        __m128 downRow;     // down times the current quad row's y
        float* to;
    };
    __m128 refX;
    float refY = 0;
    int row = INT32_MIN;       // the quad row z's and 1/w's downRow hold
    int inputRow = INT32_MIN;  // the one the inputs' downRow hold: worked out for a row's first shaded quad
    __m128 fy;                 // the current quad row's lanes' y less refY
    __m128 fx;                 // the current quad's lanes' x less refX
    float* eye = nullptr;      // where w goes
    const float* pool = nullptr;  // the triangle's set-up planes, as pooled
    Plane plane[2 + kMaxVaryings];
    int count = 0, saturated = 0;  // inputs
    Plane& Z() { return plane[0]; }
    Plane& InvW() { return plane[1]; }
    Plane* Inputs() { return plane + 2; }
};

void Rasterizer::PlanQuadCommon(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const {
    out.refX = _mm_set1_ps(t.refX);
    out.refY = t.refY;
    out.row = out.inputRow = INT32_MIN;
    out.eye = tc.pair.eye;
    // Fog not interpolated is zero; interpolated, every quad sets its own
    // (and a quad of an earlier triangle may still wait for it, a pair's
    // first).
    if (!quadFog_)
        for (int l = 0; l < kRegLanes; l += 4) _mm_store_ps(tc.pair.fog + l, _mm_setzero_ps());
    char* const base = reinterpret_cast<char*>(&tc);
    for (int k = 0; k < quadInputCount_; ++k)
        out.Inputs()[k].to = reinterpret_cast<float*>(base + quadInputs_[k].to);
    out.count = quadInputCount_;
    out.saturated = quadSaturated_;
}

void Rasterizer::PlanQuadInputs(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const {
    PlanQuadCommon(t, tc, out);
    auto splat = [](QuadPlanes::Plane& p, const float* from) {
        _mm_store_ps(p.at, _mm_set1_ps(from[0]));
        _mm_store_ps(p.across, _mm_set1_ps(from[1]));
        _mm_store_ps(p.down, _mm_set1_ps(from[2]));
    };
    splat(out.Z(), t.z);
    splat(out.InvW(), t.invW);
    for (int k = 0; k < quadInputCount_; ++k) splat(out.Inputs()[k], t.var + quadInputs_[k].from);
}

#if defined(VX_FAST_AVX2)

VX_AVX2 void Rasterizer::PlanQuadInputs8(const TrianglePlanes& t, TileContext& tc, QuadPlanes& out) const {
    PlanQuadCommon(t, tc, out);
    auto splat = [](QuadPlanes::Plane& p, const float* from) VX_AVX2 __attribute__((always_inline)) {
        _mm256_store_ps(p.at, _mm256_broadcast_ss(from));
        _mm256_store_ps(p.across, _mm256_broadcast_ss(from + 1));
        _mm256_store_ps(p.down, _mm256_broadcast_ss(from + 2));
    };
    splat(out.Z(), t.z);
    splat(out.InvW(), t.invW);
    for (int k = 0; k < quadInputCount_; ++k) splat(out.Inputs()[k], t.var + quadInputs_[k].from);
}

#endif

// The four lanes side by side: the quad's registers are lane-minor, so
// every varying lands as one vector. Same operations as Interpolate:
// (at + across * x) + down * y, times w.
[[gnu::always_inline]] inline void Rasterizer::QuadRow4(QuadPlanes& planes, int qy) {
    planes.row = qy;
    planes.fy = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(qy), _mm_setr_epi32(0, 0, 1, 1))),
                           _mm_set1_ps(planes.refY));
    planes.Z().downRow = _mm_mul_ps(_mm_load_ps(planes.Z().down), planes.fy);
    planes.InvW().downRow = _mm_mul_ps(_mm_load_ps(planes.InvW().down), planes.fy);
}

[[gnu::always_inline]] inline void Rasterizer::QuadDepth4(QuadPlanes& planes, int qx, float* z) {
    planes.fx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(qx), _mm_setr_epi32(0, 1, 0, 1))),
                           planes.refX);
    const QuadPlanes::Plane& p = planes.Z();
    _mm_store_ps(z, _mm_add_ps(_mm_add_ps(_mm_load_ps(p.at), _mm_mul_ps(_mm_load_ps(p.across), planes.fx)), p.downRow));
}

void Rasterizer::QuadInputs4(QuadPlanes& planes, int lane) {
    QuadPlanes::Plane* const first = planes.Inputs();
    QuadPlanes::Plane* const saturated = first + planes.saturated;
    QuadPlanes::Plane* const end = first + planes.count;
    if (planes.inputRow != planes.row) {
        // Rows whose quads all fail the early depth test never get here.
        planes.inputRow = planes.row;
        for (QuadPlanes::Plane* p = first; p < end; ++p) p->downRow = _mm_mul_ps(_mm_load_ps(p->down), planes.fy);
    }
    const __m128 fx = planes.fx;
    auto value = [&](const QuadPlanes::Plane& p) {
        return _mm_add_ps(_mm_add_ps(_mm_load_ps(p.at), _mm_mul_ps(_mm_load_ps(p.across), fx)), p.downRow);
    };
    const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), value(planes.InvW()));
    _mm_store_ps(planes.eye + lane, w);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    QuadPlanes::Plane* p = first;
    for (; p < saturated; ++p)
        _mm_store_ps(p->to + lane, _mm_min_ps(_mm_max_ps(_mm_mul_ps(value(*p), w), zero), one));
    for (; p < end; ++p) _mm_store_ps(p->to + lane, _mm_mul_ps(value(*p), w));
}

#if defined(VX_FAST_AVX2)

VX_AVX2 void Rasterizer::QuadInputs8(QuadPlanes& planes, const float* fx0, const float* fy0) {
    QuadInputsAt8(planes, _mm256_set_m128(planes.fx, _mm_load_ps(fx0)), _mm256_set_m128(planes.fy, _mm_load_ps(fy0)));
}

[[gnu::always_inline]] inline VX_AVX2 void Rasterizer::QuadInputsAt8(QuadPlanes& planes, __m256 fx, __m256 fy) {
    QuadPlanes::Plane* const first = planes.Inputs();
    QuadPlanes::Plane* const saturated = first + planes.saturated;
    QuadPlanes::Plane* const end = first + planes.count;
    auto value = [&](const QuadPlanes::Plane& p) VX_AVX2 __attribute__((always_inline)) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_load_ps(p.at), _mm256_mul_ps(_mm256_load_ps(p.across), fx)),
                             _mm256_mul_ps(_mm256_load_ps(p.down), fy));
    };
    const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), value(planes.InvW()));
    _mm256_store_ps(planes.eye, w);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    auto colour = [&](const QuadPlanes::Plane& p) VX_AVX2 __attribute__((always_inline)) {
        _mm256_store_ps(p.to, _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(value(p), w), zero), one));
    };
    auto other = [&](const QuadPlanes::Plane& p) VX_AVX2 __attribute__((always_inline)) {
        _mm256_store_ps(p.to, _mm256_mul_ps(value(p), w));
    };
    // Unrolled: a draw's counts are the same for every pair, so the jumps
    // into the runs below are predicted and no input pays for a loop.
    QuadPlanes::Plane* p = first;
    for (; saturated - p > 4; ++p) colour(*p);
    switch (saturated - p) {
        case 4: colour(p[3]); [[fallthrough]];
        case 3: colour(p[2]); [[fallthrough]];
        case 2: colour(p[1]); [[fallthrough]];
        case 1: colour(p[0]); [[fallthrough]];
        default: break;
    }
    for (p = saturated; end - p > 4; ++p) other(*p);
    switch (end - p) {
        case 4: other(p[3]); [[fallthrough]];
        case 3: other(p[2]); [[fallthrough]];
        case 2: other(p[1]); [[fallthrough]];
        case 1: other(p[0]); [[fallthrough]];
        default: break;
    }
}

#endif

#if defined(VX_FAST_AVX512)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// QuadInputs8's operations on sixteen lanes, no product fused with a sum
// (Mul16); each lane's plane values, reference corner too, its triangle's
// as pooled. All sixteen lanes stored whole: the program's loads of them
// can take them before they reach the cache (of two stores, masked, none
// can), and lanes from `to` on, repeating the last quad, are read by none.
[[gnu::noinline]] VX_AVX512 void Rasterizer::QuadInputs16(TileContext& tc, int to, const QuadPlanes* current) const {
    const QuadPair& pair = tc.pair;
    const float* const last = current ? current->pool : pair.planes[to - 1];
    // The quads of other triangles than the last one's, run by run of one
    // triangle: most often none, else one.
    struct Run {
        __mmask16 lanes;
        const float* planes;
    } runs[3];
    int runCount = 0;
    for (int h = 0; h < std::min(pair.filled, to); ++h) {
        const float* const planes = pair.planes[h];
        if (planes == last) continue;
        const __mmask16 lanes = __mmask16(0xFu << (kQuadLanes * h));
        if (runCount && runs[runCount - 1].planes == planes)
            runs[runCount - 1].lanes |= lanes;
        else
            runs[runCount++] = {lanes, planes};
    }
    // The lanes' x and y from the quads' corners, as the walk worked them
    // out for pair.fx and pair.fy (the same operations): a vector load of
    // those would wait for the last quad's stores to reach the cache.
    // Quads from `to` on (none there yet) repeat the last one.
    __m512i qx = _mm512_set1_epi32(pair.x[0]), qy = _mm512_set1_epi32(pair.y[0]);
    for (int h = 1; h < to; ++h) {
        const __mmask16 from_h = __mmask16(0xFFFFu << (kQuadLanes * h));
        qx = _mm512_mask_set1_epi32(qx, from_h, pair.x[h]);
        qy = _mm512_mask_set1_epi32(qy, from_h, pair.y[h]);
    }
    const __m512i dx = _mm512_set_epi32(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
    const __m512i dy = _mm512_set_epi32(1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0);
    const __m512 px = _mm512_cvtepi32_ps(_mm512_add_epi32(qx, dx));
    const __m512 py = _mm512_cvtepi32_ps(_mm512_add_epi32(qy, dy));
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    char* const base = reinterpret_cast<char*>(&tc);
    // Written once for either kind of lane values: `at(i)` the lanes'
    // value i floats into their triangle's planes.
    auto inputs = [&](auto at) VX_AVX512 __attribute__((always_inline)) {
        const __m512 fx = _mm512_sub_ps(px, at(0));
        const __m512 fy = _mm512_sub_ps(py, at(1));
        auto value = [&](int i) VX_AVX512 __attribute__((always_inline)) {
            return _mm512_add_ps(_mm512_add_ps(at(i), Mul16(at(i + 1), fx)), Mul16(at(i + 2), fy));
        };
        const __m512 w = _mm512_div_ps(one, value(5));
        _mm512_store_ps(tc.pair.eye, w);
        int k = 0;
        for (; k < quadSaturated_; ++k) {
            const QuadInputTarget& in = quadInputs_[k];
            _mm512_store_ps(reinterpret_cast<float*>(base + in.to),
                            _mm512_min_ps(_mm512_max_ps(Mul16(value(kTriHeader + int(in.from)), w), zero), one));
        }
        for (; k < quadInputCount_; ++k) {
            const QuadInputTarget& in = quadInputs_[k];
            _mm512_store_ps(reinterpret_cast<float*>(base + in.to), Mul16(value(kTriHeader + int(in.from)), w));
        }
    };
    if (!runCount)
        return inputs([&](int i) VX_AVX512 __attribute__((always_inline)) { return _mm512_set1_ps(last[i]); });
    inputs([&](int i) VX_AVX512 __attribute__((always_inline)) {
        __m512 v = _mm512_set1_ps(last[i]);
        for (int r = 0; r < runCount; ++r)
            v = _mm512_mask_broadcastss_ps(v, runs[r].lanes, _mm_load_ss(runs[r].planes + i));
        return v;
    });
}
#pragma GCC diagnostic pop

#endif

void Rasterizer::FillWaitingFours(TileContext& tc) const {
#if defined(VX_FAST_AVX512)
    QuadInputs16(tc, tc.pair.count, nullptr);
#else
    (void)tc;  // filled at their triangles' end (FillWaitingQuad)
#endif
}

void Rasterizer::FillWaitingQuad(QuadPlanes& planes, QuadPair& pair) {
    // Each one's own x and y, and the planes' row products (1/w's too) for
    // its row, which may lie above the last one walked: the same operations
    // as for any quad. The row caches then hold no walked row.
    for (int h = pair.filled; h < pair.count; ++h) {
        planes.fx = _mm_load_ps(pair.fx + kQuadLanes * h);
        planes.fy = _mm_load_ps(pair.fy + kQuadLanes * h);
        for (int k = 1; k < 2 + planes.count; ++k)
            planes.plane[k].downRow = _mm_mul_ps(_mm_load_ps(planes.plane[k].down), planes.fy);
        planes.row = planes.inputRow = INT32_MIN;
        QuadInputs4(planes, kQuadLanes * h);
    }
    pair.filled = pair.count;
}

#endif

void Rasterizer::ShadeQuad(int x, int y, uint8_t live, const float* z, const float* fog, const float* eyeDepth,
                           const Prim& p, TileContext& tc) {
    if (earlyQuadDepth_) {
        for (int l = 0; l < kQuadLanes; ++l) {
            if (!(live & (1u << l))) continue;
            if (pixels_.DepthStencil(x + (l & 1), y + (l >> 1), z[l], p.counterClockwise))
                ++tc.stats.samplesPassed;
            else
                live &= uint8_t(~(1u << l));
        }
        if (!live) return;
    }
    RunQuadProgram(tc);
    live &= uint8_t(~tc.quad.killed);
    const QuadReg& c = program_.Color(tc.quad);
    const QuadReg& depth = program_.Depth(tc.quad);
    const bool wroteDepth = program_.WritesDepth();
    for (int l = 0; l < kQuadLanes; ++l) {
        if (!(live & (1u << l))) continue;
        const int px = x + (l & 1), py = y + (l >> 1);
        const Vec4 color = pixels_.ApplyFog({c.v[0][l], c.v[1][l], c.v[2][l], c.v[3][l]}, fog[l], z[l], eyeDepth[l]);
        if (!earlyQuadDepth_) {
            if (!pixels_.AlphaTest(color.w)) continue;
            if (!pixels_.DepthStencil(px, py, wroteDepth ? depth.v[0][l] : z[l], p.counterClockwise)) continue;
            ++tc.stats.samplesPassed;
        }
        pixels_.Write(px, py, color);
        ++tc.stats.pixelsWritten;
    }
}

namespace {

// Calls quad(qx, qy, lanes) for each quad with a lane the triangle covers
// in [x0, x1] x [y0, y1] (bit per lane: x + (l & 1), y + (l >> 1)), rows of
// quads top down, quads left to right, each row's spans by RowBounds.
template <class Quad>
[[gnu::always_inline]] inline void QuadsByRows(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC,
                                               int x0, int y0, int x1, int y1, Quad&& quad) {
    RowBounds bounds(edgeA, edgeB, edgeC, y0, y1);
    const int first = bounds.First(), last = bounds.Last();
    for (int qy = first - (first & 1); qy <= last; qy += 2) {
        // The covered spans of the quad's two rows (every row from the
        // first taken in order, as the bounds step).
        int64_t lo[2] = {0, 0}, hi[2] = {-1, -1};
        bool row[2];
        for (int r = 0; r < 2; ++r) row[r] = qy + r >= first && qy + r <= last && bounds.Next(x0, x1, lo[r], hi[r]);
        if (!row[0] && !row[1]) continue;
        const int64_t from = row[0] && row[1] ? std::min(lo[0], lo[1]) : (row[0] ? lo[0] : lo[1]);
        const int64_t to = row[0] && row[1] ? std::max(hi[0], hi[1]) : (row[0] ? hi[0] : hi[1]);
#if defined(__SSE2__)
        // Each lane's span (a row's span lies within [x0, x1]; a row without
        // one covers nothing), so that a quad's lanes are one compare.
        int32_t below[2], above[2];
        for (int r = 0; r < 2; ++r) {
            below[r] = row[r] ? int32_t(lo[r]) - 1 : INT32_MAX;
            above[r] = row[r] ? int32_t(hi[r]) + 1 : INT32_MIN;
        }
        const __m128i laneBelow = _mm_setr_epi32(below[0], below[0], below[1], below[1]);
        const __m128i laneAbove = _mm_setr_epi32(above[0], above[0], above[1], above[1]);
#else
        // Quads whose x and x + 1 both rows cover: no lane test.
        const int64_t fullFrom = row[0] && row[1] ? std::max(lo[0], lo[1]) : INT64_MAX;
        const int64_t fullTo = row[0] && row[1] ? std::min(hi[0], hi[1]) : INT64_MIN;
#endif
        for (int qx = int(from) - (int(from) & 1); qx <= to; qx += 2) {
#if defined(__SSE2__)
            const __m128i px = _mm_add_epi32(_mm_set1_epi32(qx), _mm_setr_epi32(0, 1, 0, 1));
            const uint8_t live = uint8_t(_mm_movemask_ps(
                _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(px, laneBelow), _mm_cmpgt_epi32(laneAbove, px)))));
            if (!live) continue;
#else
            uint8_t live = 0xF;
            if (qx < fullFrom || qx + 1 > fullTo) {
                live = 0;
                for (int l = 0; l < kQuadLanes; ++l) {
                    const int px = qx + (l & 1), r = l >> 1;
                    if (row[r] && px >= lo[r] && px <= hi[r]) live |= uint8_t(1u << l);
                }
                if (!live) continue;
            }
#endif
            quad(qx, qy, live);
        }
    }
}

#if defined(__SSE2__)

// Whether every edge function is exact in 32 bits at the pixel centres of
// the triangle's bounds (where every rectangle it is walked in lies):
// E(x, y) = dx * (256 y - Y) - dy * (256 x - X) over an edge's sub-pixel
// steps dx, dy (B and -A over 256) from its corner (X, Y). With every step
// below 2^15 so are the distances inside the bounds, and |E| < 2^31.
inline bool EdgesFit32(const int64_t* edgeA, const int64_t* edgeB) {
    constexpr int64_t kLimit = int64_t(1) << 23;
    uint64_t out = 0;
    for (int e = 0; e < 3; ++e) out |= uint64_t(edgeA[e] + kLimit) | uint64_t(edgeB[e] + kLimit);
    return out < uint64_t(2 * kLimit);
}

// The edge values of a row of quads, stepped quad by quad in 32 bits:
// covered where no sign bit is set. Steps wrap as unsigned: a value is
// exact modulo 2^32, so exact wherever it fits, which is everywhere inside
// the bounds (EdgesFit32). Four lanes: a quad at a time.
struct EdgeLanes4 {
    __m128i row[3], stepX[3], stepY[3], e[3];

    [[gnu::always_inline]] EdgeLanes4(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC, int qx0,
                                      int qy0) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = uint32_t(uint64_t(edgeA[k])), b = uint32_t(uint64_t(edgeB[k]));
            const uint32_t at = uint32_t(uint64_t(edgeA[k] * qx0 + edgeB[k] * qy0 + edgeC[k]));
            row[k] = _mm_add_epi32(_mm_set1_epi32(int32_t(at)), _mm_setr_epi32(0, int32_t(a), int32_t(b), int32_t(a + b)));
            stepX[k] = _mm_set1_epi32(int32_t(2 * a));
            stepY[k] = _mm_set1_epi32(int32_t(2 * b));
        }
    }
    // To the current row's first quad.
    [[gnu::always_inline]] void Start() {
        for (int k = 0; k < 3; ++k) e[k] = row[k];
    }
    // The next n quads (at most sixteen): four bits each, a lane's set
    // where an edge's sign is.
    [[gnu::always_inline]] uint64_t Outside(int n) {
        uint64_t outside = 0;
        for (int b = 0; b < 4 * n; b += 4) {
            const __m128i signs = _mm_or_si128(_mm_or_si128(e[0], e[1]), e[2]);
            outside |= uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(signs)))) << b;
            for (int k = 0; k < 3; ++k) e[k] = _mm_add_epi32(e[k], stepX[k]);
        }
        return outside;
    }
    // On to the next row of quads.
    [[gnu::always_inline]] void Down() {
        for (int k = 0; k < 3; ++k) row[k] = _mm_add_epi32(row[k], stepY[k]);
    }
};

#if defined(VX_FAST_AVX2)

// The same eight lanes wide, two quads at a time: taken inline only into
// flattened AVX2 code. Outside(n) of an odd n steps one quad past them:
// only a row's last run of quads may be odd.
struct EdgeLanes8 {
    __m256i row[3], stepX[3], stepY[3], e[3];

    VX_AVX2 EdgeLanes8(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC, int qx0, int qy0) {
        const EdgeLanes4 four(edgeA, edgeB, edgeC, qx0, qy0);
        for (int k = 0; k < 3; ++k) {
            row[k] = _mm256_set_m128i(_mm_add_epi32(four.row[k], four.stepX[k]), four.row[k]);
            stepX[k] = _mm256_broadcastsi128_si256(_mm_add_epi32(four.stepX[k], four.stepX[k]));
            stepY[k] = _mm256_broadcastsi128_si256(four.stepY[k]);
        }
    }
    VX_AVX2 void Start() {
        for (int k = 0; k < 3; ++k) e[k] = row[k];
    }
    VX_AVX2 uint64_t Outside(int n) {
        uint64_t outside = 0;
        for (int b = 0; b < 4 * n; b += 8) {
            const __m256i signs = _mm256_or_si256(_mm256_or_si256(e[0], e[1]), e[2]);
            outside |= uint64_t(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(signs)))) << b;
            for (int k = 0; k < 3; ++k) e[k] = _mm256_add_epi32(e[k], stepX[k]);
        }
        return outside;
    }
    VX_AVX2 void Down() {
        for (int k = 0; k < 3; ++k) row[k] = _mm256_add_epi32(row[k], stepY[k]);
    }
};

#endif

// QuadsByRows' quads where EdgesFit32, from the edge values (Lanes:
// EdgeLanes4 or 8), handed over as runs of up to sixteen quads of a row:
// take(live, qx, qy) with four bits per quad from (qx, qy) to the right
// (bit per lane as for a quad), runs and rows in QuadsByRows' order. Lanes
// outside [x0, x1] x [y0, y1] (a quad's column or row past an odd edge) are
// masked off. No division, no set-up per row but three adds.
template <class Lanes, class Row>
[[gnu::always_inline]] inline void QuadRowsByEdges(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC,
                                                   int x0, int y0, int x1, int y1, Row&& take) {
    const int qx0 = x0 & ~1, qy0 = y0 & ~1;
    const int quads = (x1 - qx0) / 2 + 1;  // per row
    Lanes lanes(edgeA, edgeB, edgeC, qx0, qy0);
    // Lanes left of x0 (the first quad's left column) and right of x1 (the
    // last one's right column) are off.
    const uint64_t leftOut = (x0 & 1) ? 0x5 : 0, rightOut = (x1 & 1) ? 0 : 0xA;
    constexpr uint64_t kTop = 0x3333333333333333u, kBottom = 0xCCCCCCCCCCCCCCCCu;
    if (quads <= 16) {
        // Most: a row's quads in one go, their lanes inside [x0, x1] known
        // once; eight rows (a tile's height) tested before their quads are
        // taken, so that no edge value lives across the calls.
        const uint64_t inside = ((quads == 16 ? 0 : uint64_t(1) << (4 * quads)) - 1) & ~leftOut &
                                ~(rightOut << (4 * (quads - 1)));
        for (int top = qy0; top <= y1; top += 16) {
            const int rows = std::min(8, (y1 - top) / 2 + 1);
            uint64_t live[8];
            for (int r = 0; r < rows; ++r) {
                const int qy = top + 2 * r;
                const uint64_t rowLanes = (qy >= y0 ? kTop : 0) | (qy < y1 ? kBottom : 0);
                lanes.Start();
                live[r] = ~lanes.Outside(quads) & inside & rowLanes;
                lanes.Down();
            }
            for (int r = 0; r < rows; ++r) take(live[r], qx0, top + 2 * r);
        }
        return;
    }
    for (int qy = qy0; qy <= y1; qy += 2) {
        const uint64_t rowLanes = (qy >= y0 ? kTop : 0) | (qy < y1 ? kBottom : 0);
        lanes.Start();
        for (int c = 0; c < quads; c += 16) {
            const int n = std::min(16, quads - c);
            uint64_t inside = (n == 16 ? ~uint64_t(0) : (uint64_t(1) << (4 * n)) - 1) & rowLanes;
            if (c == 0) inside &= ~leftOut;
            if (c + n == quads) inside &= ~(rightOut << (4 * (n - 1)));
            take(~lanes.Outside(n) & inside, qx0 + 2 * c, qy);
        }
        lanes.Down();
    }
}

// QuadsByRows' quads, the same ones in the same order, where EdgesFit32:
// QuadRowsByEdges' runs quad by quad.
template <class Lanes, class Quad>
[[gnu::always_inline]] inline void QuadsByEdges(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC,
                                                int x0, int y0, int x1, int y1, Quad&& quad) {
    auto take = [&](uint64_t live, int qx, int qy) __attribute__((always_inline)) {
        while (live) {
            const int skip = std::countr_zero(live) >> 2;
            live >>= 4 * skip;
            qx += 2 * skip;
            quad(qx, qy, uint8_t(live & 0xF));
            live >>= 4;
            qx += 2;
        }
    };
    QuadRowsByEdges<Lanes>(edgeA, edgeB, edgeC, x0, y0, x1, y1, take);
}

#endif

}  // namespace

#if defined(VX_FAST_AVX2)

// Flattened: the eight-lane edge tests are taken inline.
VX_AVX2 __attribute__((flatten)) void Rasterizer::QuadPairsTriangle(const Prim& p, int x0, int y0, int x1, int y1,
                                                                   TileContext& tc) {
    const TrianglePlanes t(p.planes);
    QuadPlanes planes;
    tc.quadPlanes = &planes;
    // The depth, fog and w of a quad go to its half of tc.pair; the other
    // inputs wait for the early depth test.
    PlanQuadInputs8(t, tc, planes);
    planes.pool = p.planes;
    const PairQuadOutFn pairOut = pairQuadOut_;
    const bool counterClockwise = p.counterClockwise;
    auto quad = [&](int qx, int qy, uint8_t live) {
        if (planes.row != qy) QuadRow4(planes, qy);
        const int at = tc.pair.count * kQuadLanes;
        QuadDepth4(planes, qx, tc.pair.z + at);
        // Its lanes' x and y too, for its inputs should it wait.
        _mm_store_ps(tc.pair.fx + at, planes.fx);
        _mm_store_ps(tc.pair.fy + at, planes.fy);
        (this->*pairOut)(qx, qy, live, counterClockwise, tc);
    };
    if (EdgesFit32(p.edgeA, p.edgeB) && x0 >= p.minX && y0 >= p.minY && x1 <= p.maxX && y1 <= p.maxY)
        QuadsByEdges<EdgeLanes8>(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, quad);
    else
        QuadsByRows(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, quad);
    if (tc.pair.filled < tc.pair.count) {
#if defined(VX_FAST_AVX512)
        if (quadBatch_ == 4) {
            // Worked out with the fourth quad's: their x and y wait in the
            // pair, their planes in the pool.
            for (int h = tc.pair.filled; h < tc.pair.count; ++h) tc.pair.planes[h] = p.planes;
            tc.pair.filled = tc.pair.count;
        } else
#endif
            FillWaitingQuad(planes, tc.pair);
    }
    tc.quadPlanes = nullptr;
}

#endif

#if defined(VX_FAST_AVX2)

namespace {

// Eight pixels of a row (bits 0 to 7) as the top row's bits of four
// quads' nibbles (bits 0, 1, 4, 5, ...): shifts, no pdep, which some
// processors take many cycles over.
[[gnu::always_inline]] inline unsigned NibblesOfRow(unsigned row) {
    unsigned t = (row | row << 4) & 0x0F0Fu;
    return (t | t << 2) & 0x3333u;
}

}  // namespace

// PairQuadOut's depth test (fastout::QuadDepth's arithmetic per lane: z as
// QuadDepth4 gives it, Depth24Values, DepthTest) on four quads of a row at
// once, each of their two rows of pixels one load and one store instead of
// two of each a quad. The quads that pass wait in tc.pair as PairQuadOut
// leaves them (no z: without fog nothing reads it) and run in pairs in the
// walk's order. The order of the tests does not matter: a triangle's quads
// are apart and nothing else touches the depth buffer meanwhile.
[[gnu::noinline]] VX_AVX2 __attribute__((flatten)) void Rasterizer::QuadRowPairsTriangle(const Prim& p, int x0, int y0,
                                                                                        int x1, int y1,
                                                                                        TileContext& tc) {
    const TrianglePlanes t(p.planes);
    QuadPlanes planes;
    tc.quadPlanes = &planes;
    // The inputs as QuadPairsTriangle plans them; depth is worked out from t.
    PlanQuadInputs8(t, tc, planes);
    const FastPixelPlan& plan = fast_->plan;
    uint8_t* const depth = plan.depth->bits;
    const int64_t pitch = plan.depth->pitch;
    // The last column that may be read: this worker's, on the surface.
    const int readX1 = std::min(tc.partX1, int(plan.depth->width) - 1);
    const bool less = plan.depthFunc == D3DCMP_LESS, write = plan.depthWrite;
    const bool counterClockwise = p.counterClockwise;
    const FourOutFn out = rowPairOut_;
    const float refY = t.refY;
    const __m256 refX = _mm256_set1_ps(t.refX);
    const __m256 zAt = _mm256_set1_ps(t.z[0]), zAcross = _mm256_set1_ps(t.z[1]), zDown = _mm256_set1_ps(t.z[2]);
    QuadPair& pair = tc.pair;
    // The runs of quads that passed, handed on after the tests (a call
    // would cost the tests' constants, held in registers): four bits a
    // quad from x, as QuadRowsByEdges gives them.
    struct Passed {
        uint64_t lanes;
        int x, y;
    };
    constexpr int kPassedRuns = 32;
    Passed passed[kPassedRuns];
    int passedRuns = 0;
    // In the walk's order. A pair's inputs are worked out here, from the
    // lanes' x and y at hand (a quad of an earlier triangle first: the
    // second's alone); a quad left waiting keeps its x and y in the pair.
    __m128 firstFx = _mm_setzero_ps(), firstFy = _mm_setzero_ps();
    auto handOn = [&]() VX_AVX2 {
        for (int k = 0; k < passedRuns; ++k) {
            uint64_t lanes = passed[k].lanes;
            const int qy = passed[k].y;
            if (planes.row != qy) QuadRow4(planes, qy);
            while (lanes) {
                const int j = std::countr_zero(lanes) >> 2;
                const int quadX = passed[k].x + 2 * j;
                const unsigned quad = unsigned(lanes >> (4 * j)) & 0xFu;
                lanes &= ~(uint64_t(0xF) << (4 * j));
                // As QuadDepth4 works them out.
                const __m128 fx = _mm_sub_ps(
                    _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(quadX), _mm_setr_epi32(0, 1, 0, 1))), planes.refX);
                if (pair.count == 0) {
                    _mm_store_ps(pair.fx, fx);
                    _mm_store_ps(pair.fy, planes.fy);
                    firstFx = fx;
                    firstFy = planes.fy;
                    pair.Wait(quadX, qy, quad, counterClockwise, 2);
                    continue;
                }
                if (pair.filled) {
                    planes.fx = fx;
                    QuadInputs4(planes, kQuadLanes);
                } else {
                    QuadInputsAt8(planes, _mm256_set_m128(fx, firstFx), _mm256_set_m128(planes.fy, firstFy));
                }
                pair.Wait(quadX, qy, quad, counterClockwise, 2);
                (this->*out)(tc);
            }
        }
        passedRuns = 0;
    };
    auto test = [&](uint64_t live, int qx, int qy) VX_AVX2 {
        const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        // A lane's bit in a run of four quads' nibbles: the top row's lanes
        // are a quad's bits 0 and 1, the bottom row's 2 and 3.
        const __m256i rowBits[2] = {_mm256_setr_epi32(1 << 0, 1 << 1, 1 << 4, 1 << 5, 1 << 8, 1 << 9, 1 << 12, 1 << 13),
                                    _mm256_setr_epi32(1 << 2, 1 << 3, 1 << 6, 1 << 7, 1 << 10, 1 << 11, 1 << 14,
                                                      1 << 15)};
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
        const __m256 most = _mm256_set1_ps(float(0xFFFFFF));
        const __m256 down[2] = {_mm256_mul_ps(zDown, _mm256_set1_ps(float(qy) - refY)),
                                _mm256_mul_ps(zDown, _mm256_set1_ps(float(qy + 1) - refY))};
        uint64_t runPassed = 0;
        for (int g = 0; g < 4; ++g) {
            const unsigned nibbles = unsigned(live >> (16 * g)) & 0xFFFFu;
            if (!nibbles) continue;
            const int x = qx + 8 * g;
            const __m256 fx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), iota)), refX);
            const __m256 across = _mm256_add_ps(zAt, _mm256_mul_ps(zAcross, fx));
            // Read whole where the eight pixels lie inside the tile part's
            // columns (this worker's alone), though past the triangle's: a
            // masked read waits longer, and so does a masked write, so the
            // words are written back whole there, those not passed as read.
            const bool whole = x + 8 <= readX1 + 1;
            const __m256i spread = _mm256_set1_epi32(int(nibbles));
            unsigned groupPassed = 0;
            for (int r = 0; r < 2; ++r) {
                if (!(nibbles & (r ? 0xCCCCu : 0x3333u))) continue;
                const __m256i covered = _mm256_cmpeq_epi32(_mm256_and_si256(spread, rowBits[r]), rowBits[r]);
                uint8_t* const at = depth + int64_t(qy + r) * pitch + int64_t(x) * 4;
                const __m256i words = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                            : _mm256_maskload_epi32(reinterpret_cast<const int*>(at), covered);
                const __m256 z = _mm256_add_ps(across, down[r]);
                const __m256 saturated = _mm256_min_ps(_mm256_max_ps(z, zero), one);
                const __m256i values =
                    _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(saturated, most), half), most));
                const __m256i stored = _mm256_srli_epi32(words, 8);
                const __m256i pass = less ? _mm256_and_si256(_mm256_cmpgt_epi32(stored, values), covered)
                                          : _mm256_andnot_si256(_mm256_cmpgt_epi32(values, stored), covered);
                const unsigned bits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
                if (!bits) continue;
                groupPassed |= NibblesOfRow(bits) << (2 * r);
                if (!write) continue;
                // Only the depth bits change: the stencil byte stays.
                const __m256i written = _mm256_xor_si256(words, _mm256_slli_epi32(_mm256_xor_si256(stored, values), 8));
                if (whole)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(words, written, pass));
                else
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(at), pass, written);
            }
            runPassed |= uint64_t(groupPassed) << (16 * g);
        }
        if (!runPassed) return;
        tc.stats.samplesPassed += uint32_t(std::popcount(runPassed));
        if (passedRuns == kPassedRuns) handOn();
        passed[passedRuns++] = {runPassed, qx, qy};
    };
    QuadRowsByEdges<EdgeLanes8>(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, test);
    handOn();
    if (pair.filled < pair.count) FillWaitingQuad(planes, pair);
    tc.quadPlanes = nullptr;
}

#endif

#if defined(VX_FAST_AVX512)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// PairQuadOut's depth test (fastout::QuadDepth's arithmetic per lane: z as
// QuadDepth4 gives it, Depth24Values, DepthTest) on a row of quads' pixels,
// row by row, sixteen at a time: one load and store a row instead of one a
// quad. The quads that pass wait in tc.pair as PairQuadOut leaves them (no
// z: without fog nothing reads it), their program run four at a time. The
// order of the tests does not matter (a triangle's quads are apart and
// nothing else touches the depth buffer meanwhile); the quads' does, and is
// the walk's.
[[gnu::noinline]] VX_AVX512_BMI2 __attribute__((flatten)) void Rasterizer::QuadFoursTriangle(const Prim& p, int x0,
                                                                                             int y0, int x1, int y1,
                                                                                             TileContext& tc) {
    const FastPixelPlan& plan = fast_->plan;
    {
        // The depth rows' lines asked for at once: the walk reads them one
        // after another, each test's branch waiting for its row.
        const uint8_t* const depth = plan.depth->bits + int64_t(x0 & ~1) * 4;
        const int64_t pitch = plan.depth->pitch, last = int64_t(x1 - (x0 & ~1)) * 4;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* const row = depth + int64_t(y) * pitch;
            _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(row + last), _MM_HINT_T0);
        }
    }
    const TrianglePlanes t(p.planes);
    // QuadInputs16 reads the planes from the pool; depth is worked out
    // from t.
    QuadPlanes planes;
    planes.pool = p.planes;
    tc.quadPlanes = &planes;
    // Fog not interpolated is zero (as PlanQuadCommon leaves it).
    if (!quadFog_)
        for (int l = 0; l < kRegLanes; l += 16) _mm512_store_ps(tc.pair.fog + l, _mm512_setzero_ps());
    // A run of quads of a row (QuadRowsByEdges).
    struct Run {
        Rasterizer& raster;
        TileContext& tc;
        uint8_t* depth;
        int64_t pitch;
        int readX1;  // the last column that may be read: this worker's, on the surface
        bool less, write, counterClockwise;
        FourOutFn out;
        float refY;
        __m512 refX, zAt, zAcross, zDown;

        VX_AVX512_BMI2 void operator()(uint64_t live, int qx, int qy) const {
            const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
            const __m512 most = _mm512_set1_ps(float(0xFFFFFF));
            const __m512 down[2] = {Mul16(zDown, _mm512_set1_ps(float(qy) - refY)),
                                    Mul16(zDown, _mm512_set1_ps(float(qy + 1) - refY))};
            QuadPair& pair = tc.pair;
            for (int h = 0; h < 2; ++h) {
                const uint32_t nibbles = uint32_t(live >> (32 * h));
                if (!nibbles) continue;
                const int x = qx + 16 * h;
                const __m512 fx = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(x), iota)), refX);
                const __m512 across = _mm512_add_ps(zAt, Mul16(zAcross, fx));
                __mmask16 pass[2];
                for (int r = 0; r < 2; ++r) {
                    // A quad's lanes 0 and 1 are its top row's pixels, 2 and 3 its bottom's.
                    const __mmask16 covered = __mmask16(_pext_u32(nibbles, r ? 0xCCCCCCCCu : 0x33333333u));
                    if (!covered) {
                        pass[r] = 0;
                        continue;
                    }
                    uint8_t* const at = depth + int64_t(qy + r) * pitch + int64_t(x) * 4;
                    // Read whole where the sixteen pixels lie inside the
                    // tile part's columns (this worker's alone), though
                    // past the triangle's: a masked load waits longer.
                    // The lanes not covered are never tested or stored.
                    const __m512i words =
                        x + 16 <= readX1 + 1 ? _mm512_loadu_si512(at) : _mm512_maskz_loadu_epi32(covered, at);
                    const __m512 z = _mm512_add_ps(across, down[r]);
                    const __m512 saturated = _mm512_min_ps(_mm512_max_ps(z, zero), one);
                    const __m512i values =
                        _mm512_cvttps_epi32(_mm512_min_ps(_mm512_add_ps(Mul16(saturated, most), half), most));
                    const __m512i stored = _mm512_srli_epi32(words, 8);
                    pass[r] = less ? _mm512_mask_cmplt_epi32_mask(covered, values, stored)
                                   : _mm512_mask_cmple_epi32_mask(covered, values, stored);
                    // Only the depth bits change: the stencil byte stays.
                    if (write && pass[r])
                        _mm512_mask_storeu_epi32(
                            at, pass[r],
                            _mm512_xor_si512(words, _mm512_slli_epi32(_mm512_xor_si512(stored, values), 8)));
                }
                uint32_t passed = _pdep_u32(pass[0], 0x33333333u) | _pdep_u32(pass[1], 0xCCCCCCCCu);
                tc.stats.samplesPassed += uint32_t(__builtin_popcount(passed));
                while (passed) {
                    const int j = std::countr_zero(passed) >> 2;
                    const bool four = pair.Wait(x + 2 * j, qy, (passed >> (4 * j)) & 0xF, counterClockwise, 4);
                    passed &= ~(0xFu << (4 * j));
                    if (four) (raster.*out)(tc);
                }
            }
        }
    };
    const Run run{*this,
                  tc,
                  plan.depth->bits,
                  plan.depth->pitch,
                  std::min(tc.partX1, int(plan.depth->width) - 1),
                  plan.depthFunc == D3DCMP_LESS,
                  plan.depthWrite,
                  p.counterClockwise,
                  fourOut_,
                  t.refY,
                  _mm512_set1_ps(t.refX),
                  _mm512_set1_ps(t.z[0]),
                  _mm512_set1_ps(t.z[1]),
                  _mm512_set1_ps(t.z[2])};
    QuadRowsByEdges<EdgeLanes8>(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, run);
    // Those waiting have their inputs worked out with the fourth quad's.
    QuadPair& pair = tc.pair;
    for (int h = pair.filled; h < pair.count; ++h) pair.planes[h] = p.planes;
    pair.filled = pair.count;
    tc.quadPlanes = nullptr;
}
#pragma GCC diagnostic pop

#endif

void Rasterizer::QuadTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
#if defined(VX_FAST_AVX2)
    if (fastPaths_ && pairQuadOut_) {
#if defined(VX_FAST_AVX512)
        if (fourOut_ && EdgesFit32(p.edgeA, p.edgeB) && x0 >= p.minX && y0 >= p.minY && x1 <= p.maxX && y1 <= p.maxY) {
            QuadFoursTriangle(p, x0, y0, x1, y1, tc);
            return;
        }
#endif
        if (rowPairOut_ && EdgesFit32(p.edgeA, p.edgeB) && x0 >= p.minX && y0 >= p.minY && x1 <= p.maxX &&
            y1 <= p.maxY) {
            QuadRowPairsTriangle(p, x0, y0, x1, y1, tc);
            return;
        }
        QuadPairsTriangle(p, x0, y0, x1, y1, tc);
        return;
    }
#endif
    const TrianglePlanes t(p.planes);
#if defined(__SSE2__)
    if (fastPaths_) {
        // One by one: depth, fog and w in the pair's first half; the other
        // inputs wait for the early depth test.
        QuadPlanes planes;
        tc.quadPlanes = &planes;
        PlanQuadInputs(t, tc, planes);
        const FastQuadOutFn out = fastQuadOut_;
        const bool counterClockwise = p.counterClockwise;
        float* const z = tc.pair.z;
        const float* const fog = tc.pair.fog;
        const float* const eye = tc.pair.eye;
        auto quad = [&](int qx, int qy, uint8_t live) {
            if (planes.row != qy) QuadRow4(planes, qy);
            QuadDepth4(planes, qx, z);
            if (out)
                (this->*out)(qx, qy, live, z, fog, eye, counterClockwise, tc);
            else
                ShadeQuad(qx, qy, live, z, fog, eye, p, tc);
        };
        // Within the bounds always, as the tiles cut them; checked, as
        // exactness rests on it.
        if (EdgesFit32(p.edgeA, p.edgeB) && x0 >= p.minX && y0 >= p.minY && x1 <= p.maxX && y1 <= p.maxY)
            QuadsByEdges<EdgeLanes4>(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, quad);
        else
            QuadsByRows(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, quad);
        tc.quadPlanes = nullptr;
        return;
    }
#endif
    tc.quadPlanes = nullptr;
    QuadsByRows(p.edgeA, p.edgeB, p.edgeC, x0, y0, x1, y1, [&](int qx, int qy, uint8_t live) {
        alignas(16) float z[kQuadLanes], fog[kQuadLanes], eye[kQuadLanes];
        float var[kMaxVaryings] = {};
        for (int l = 0; l < kQuadLanes; ++l) {
            const int px = qx + (l & 1), r = l >> 1;
            const float fx = float(px) - t.refX, fy = float(qy + r) - t.refY;
            z[l] = t.Z(fx, fy);
            const float w = t.W(fx, fy);
            eye[l] = w;
            Interpolate(t, fx, fy, w, var);
            fog[l] = var[kVarFog];
            QuadInputs(tc.quad, l, var);
        }
        ShadeQuad(qx, qy, live, z, fog, eye, p, tc);
    });
}

}  // namespace vxr
