// Setup and binning: a draw's vertices are gathered and processed once,
// its primitives assembled, clipped, projected, set up as edge functions and
// attribute planes, and binned into the screen tiles they touch. A drawn
// (not queued) triangle the depth buffer hides everywhere it lies is
// dropped once its depth plane is known, before the planes of its varyings.
//
// Index
//   Vertices     Gather, ToScreen, ScaleActive, ToCorner, Project, Project4
//   Draw         Draw: per-draw state, the pixel rectangle, clip planes, assembly
//   Assembly     EmitTriangle (by slot, batched), Flush, Assemble, AssembleAll, WrapCoordinates, EmitTriangle,
//                EmitLine, EmitPoint
//   Setup        CoversACentre, SetupTriangle, SetupVaryings, SetupTriangles4 (four at once, AVX2),
//                SetupLine, SetupPoint
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>
#include <type_traits>

#include "Rasterizer.h"
#include "VertexSizes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxr {

namespace {

constexpr int kSubBits = 8;  // sub-pixel precision of vertex positions
constexpr float kSubScale = float(1 << kSubBits);
constexpr float kScreenGuard = float(1 << 20);  // pixels beyond which geometry is clipped
constexpr uint64_t kMaxDrawVertices = uint64_t(1) << 24;

// A clipped vertex that can be projected: finite, in front of the eye.
inline bool Usable(const RasterVertex& v) {
    return v.pos.w > 0.0f && std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z) &&
           std::isfinite(v.pos.w);
}

inline bool FinitePosition(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Asks for the lines of `bytes` from `at` with the intent to write them
// (PREFETCHW, which x86 processors without it take as a no-op). An address
// and not a pointer: the lines may lie past a buffer's end, where a
// prefetch reads nothing and never faults. Set-up writes into buffers that
// other workers read last draw (tiles, neighbouring set-up chunks), and a
// store to a line another core holds waits for it.
inline void PrefetchForWrite(uintptr_t at, size_t bytes) {
    for (uintptr_t line = at & ~uintptr_t(63); line < at + bytes; line += 64) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetchw (%0)" ::"r"(line));
#else
        __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
#endif
    }
}

inline int32_t ToFixed(float v) {
#if defined(__SSE2__) && defined(__x86_64__)
    // lrint's conversion in the current rounding mode, without the call.
    return int32_t(_mm_cvtss_si64(_mm_set_ss(v * kSubScale)));
#else
    return int32_t(std::lrint(v * kSubScale));
#endif
}

// The plane a0 + d/dx * fx + d/dy * fy through three corners' values, over
// the edges (e1x, e1y), (e2x, e2y) from the first corner; inv is one over
// their determinant.
inline void PlaneOf(float a0, float a1, float a2, float e1x, float e1y, float e2x, float e2y, float inv, float* out) {
    const float d1 = a1 - a0, d2 = a2 - a0;
    out[0] = a0;
    out[1] = (d1 * e2y - d2 * e1y) * inv;
    out[2] = (d2 * e1x - d1 * e2x) * inv;
}

// The steps of a triangle's planes: the edges from its first corner and one
// over their determinant, also four to a register.
struct PlaneSteps {
    PlaneSteps(float e1x, float e1y, float e2x, float e2y, float inv) : e1x(e1x), e1y(e1y), e2x(e2x), e2y(e2y), inv(inv) {
#if defined(__SSE2__)
        ve1x = _mm_set1_ps(e1x);
        ve1y = _mm_set1_ps(e1y);
        ve2x = _mm_set1_ps(e2x);
        ve2y = _mm_set1_ps(e2y);
        vinv = _mm_set1_ps(inv);
#endif
    }
    float e1x, e1y, e2x, e2y, inv;
#if defined(__SSE2__)
    __m128 ve1x, ve1y, ve2x, ve2y, vinv;
#endif
};

// The planes of `count` varyings in a row: from the corners' values at k
// (a[0..2]), or, flat-shaded (`flat` given), the provoking vertex's values
// from varying `var` on times the 1/w plane (d[5..7]). Written at vp, each
// value, d/dx, d/dy.
inline __attribute__((always_inline)) void SetupRun(const float* d, float* vp, int k, int count, const float* flat,
                                                    int var, const float* const a[3], const PlaneSteps& s) {
    if (flat) {
        for (int n = 0; n < count; ++n) {
            const float f = flat[var + n];
            vp[3 * n] = f * d[5];
            vp[3 * n + 1] = f * d[6];
            vp[3 * n + 2] = f * d[7];
        }
        return;
    }
#if defined(__SSE2__)
    // Four planes at once, with PlaneOf's operations, then interleaved.
    if (count == 4) {
        const __m128 v0 = _mm_loadu_ps(a[0] + k);
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(a[1] + k), v0), d2 = _mm_sub_ps(_mm_loadu_ps(a[2] + k), v0);
        const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, s.ve2y), _mm_mul_ps(d2, s.ve1y)), s.vinv);
        const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, s.ve1x), _mm_mul_ps(d1, s.ve2x)), s.vinv);
        // v0 dx0 dy0 v1 | dx1 dy1 v2 dx2 | dy2 v3 dx3 dy3
        const __m128 v01 = _mm_unpacklo_ps(v0, dx);  // v0 dx0 v1 dx1
        const __m128 v23 = _mm_unpackhi_ps(v0, dx);  // v2 dx2 v3 dx3
        const __m128 y01 = _mm_unpacklo_ps(dy, dy);  // dy0 dy0 dy1 dy1
        const __m128 y23 = _mm_unpackhi_ps(dy, dy);  // dy2 dy2 dy3 dy3
        _mm_storeu_ps(vp, _mm_shuffle_ps(v01, _mm_shuffle_ps(y01, v01, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(vp + 4, _mm_shuffle_ps(_mm_shuffle_ps(v01, y01, _MM_SHUFFLE(3, 3, 3, 3)), v23,
                                             _MM_SHUFFLE(1, 0, 2, 0)));
        _mm_storeu_ps(vp + 8, _mm_shuffle_ps(_mm_shuffle_ps(y23, v23, _MM_SHUFFLE(2, 2, 0, 0)),
                                             _mm_shuffle_ps(v23, y23, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
        return;
    }
#endif
    for (int n = 0; n < count; ++n) PlaneOf(a[0][k + n], a[1][k + n], a[2][k + n], s.e1x, s.e1y, s.e2x, s.e2y, s.inv, vp + 3 * n);
}

// The least and greatest of indices [from, n) (Word each) at p, with
// least and most.
template <class Word>
void IndexRangeOf(const uint8_t* p, uint32_t from, uint32_t n, uint32_t& least, uint32_t& most) {
    for (uint32_t i = from; i < n; ++i) {
        Word v;
        std::memcpy(&v, p + sizeof(Word) * uint64_t(i), sizeof(Word));
        least = std::min<uint32_t>(least, v);
        most = std::max<uint32_t>(most, v);
    }
}

#if defined(VX_FAST_AVX2)
template <class Word>
VX_AVX2 void IndexRangeAvx2(const uint8_t* p, uint32_t n, uint32_t& least, uint32_t& most) {
    constexpr bool kWords = sizeof(Word) == 2;
    constexpr uint32_t kStep = 32 / sizeof(Word);
    const uint32_t whole = n / kStep * kStep;
    __m256i lo = _mm256_set1_epi32(-1), hi = _mm256_setzero_si256();
    for (uint32_t i = 0; i < whole; i += kStep) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + uint64_t(i) * sizeof(Word)));
        lo = kWords ? _mm256_min_epu16(lo, v) : _mm256_min_epu32(lo, v);
        hi = kWords ? _mm256_max_epu16(hi, v) : _mm256_max_epu32(hi, v);
    }
    if (kWords) {
        // Both words of every dword, zero-extended.
        const __m256i low = _mm256_set1_epi32(0xFFFF);
        lo = _mm256_min_epu32(_mm256_and_si256(lo, low), _mm256_srli_epi32(lo, 16));
        hi = _mm256_max_epu32(_mm256_and_si256(hi, low), _mm256_srli_epi32(hi, 16));
    }
    alignas(32) uint32_t l[8], h[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
    for (int k = 0; k < 8; ++k) {
        least = std::min(least, l[k]);
        most = std::max(most, h[k]);
    }
    IndexRangeOf<Word>(p, whole, n, least, most);
}
#endif

// The least and greatest of the n indices (2 or 4 bytes each) at p.
void IndexRange(const uint8_t* p, uint32_t size, uint32_t n, uint32_t& least, uint32_t& most) {
    least = 0xFFFFFFFFu;
    most = 0;
#if defined(VX_FAST_AVX2)
    if (FastAvx2()) {
        if (size == 2)
            IndexRangeAvx2<uint16_t>(p, n, least, most);
        else
            IndexRangeAvx2<uint32_t>(p, n, least, most);
        return;
    }
#endif
    if (size == 2)
        IndexRangeOf<uint16_t>(p, 0, n, least, most);
    else
        IndexRangeOf<uint32_t>(p, 0, n, least, most);
}

}  // namespace

// ---- Vertices ------------------------------------------------------------------------------------------

template <class Pass>
void Rasterizer::ForChunks(uint32_t n, Pass&& pass, uint32_t size) {
    const uint32_t chunks = (n + size - 1) / size;
    auto chunk = [&](int c, int) {
        const uint32_t from = uint32_t(c) * size;
        pass(uint32_t(c), from, std::min(n, from + size));
    };
    if (gatherThreads_ > 1 && chunks > 1) {
        // A worker takes the same share of every pass (and of set-up,
        // GatherAndAssemble): what one pass writes the next reads where
        // it was written.
        workers_.BlockBounds(int(chunks), jobBounds_);
        workers_.RunOwned(int(chunks), jobBounds_.data(), chunk);
    } else {
        for (uint32_t c = 0; c < chunks; ++c) chunk(int(c), 0);
    }
}

DrawResult Rasterizer::GatherIndices(const PipelineState& state, const DrawCall& call, uint32_t vertexCount,
                                     bool inSetup) {
    // Large draws split every pass over their vertices across the workers,
    // in fixed chunks; nothing a pass writes depends on who ran which chunk.
    // Passes over indices take larger chunks than vertex processing: their
    // work per index is a few instructions, less than handing out a job.
    gatherThreads_ = vertexCount >= 2 * kVertexChunk ? ThreadCount() : 1;
    if (gatherThreads_ > 1) workers_.SetWorkers(gatherThreads_);
    slotsInSetup_ = false;
    if (inSetup && call.indexed && call.primitiveType == D3DPT_TRIANGLELIST && gatherThreads_ > 1) {
        const IndexSource& ib = state.indices;
        if (!IndicesFit(ib, call, vertexCount)) return DrawResult::InvalidCall;
        const uint32_t size = IndexSize(ib);
        const uint8_t* p = ib.data + uint64_t(call.startIndex) * size;
        uint32_t least = 0, most = 0;
        IndexRange(p, size, vertexCount, least, most);
        const int64_t base = call.baseVertexIndex;
        if (int64_t(least) + base < 0 || int64_t(most) + base > 0xFFFFFFFFll) return DrawResult::InvalidCall;
        // Every slot of the range is processed, used or not: the vertices
        // between two the draw reads lie in the buffers too. Where each is
        // named four times or more, the few unused ones cost less than
        // marking the used ones.
        const uint64_t range = uint64_t(most) - least + 1;
        if (range > kVertexChunk && range * 4 <= vertexCount) {
            slotsInSetup_ = true;
            indexAt_ = p;
            indexSize_ = size;
            slotOffset_ = -int64_t(least);
            slots_.resize(vertexCount);
            slotOf_ = slots_.data();
            gatherLo_ = uint32_t(int64_t(least) + base);
            gatherHi_ = uint32_t(int64_t(most) + base);
            gatherCount_ = uint32_t(range);
            gatherShared_ = true;
            gatherMarked_ = false;
            return DrawResult::Ok;
        }
    }

    // The vertex number of every primitive vertex, and their range.
    indices_.resize(vertexCount);
    uint32_t* index = indices_.data();
    uint32_t lo = 0, hi = 0;
    bool premarked = false;
    if (!call.indexed) {
        if (uint64_t(call.startVertex) + vertexCount > 0xFFFFFFFFull) return DrawResult::InvalidCall;
        for (uint32_t i = 0; i < vertexCount; ++i) index[i] = call.startVertex + i;
        lo = call.startVertex;
        hi = call.startVertex + vertexCount - 1;
    } else {
        const IndexSource& ib = state.indices;
        const uint32_t size = IndexSize(ib);
        if (!IndicesFit(ib, call, vertexCount)) return DrawResult::InvalidCall;
        const uint8_t* p = ib.data + uint64_t(call.startIndex) * size;
        chunkRange_.resize((vertexCount + kIndexChunk - 1) / kIndexChunk);
        // Sixteen-bit indices shared out are marked as read, by value: with
        // no base and 0 the least (the usual case) values are the slots, and
        // the marking pass below, a join of the workers more, is left out.
        premarked = size == 2 && call.baseVertexIndex == 0 && gatherThreads_ > 1 && vertexCount > kIndexChunk;
        if (premarked) NewMarks(size_t(1) << 16);
        uint8_t* const marks = usedVertex_.data();
        const uint8_t markValue = markValue_;
        // The marking is a template argument, so that each loop is compiled
        // without a test of it per index.
        auto decode = [&](auto word, auto mark) {
            using Word = decltype(word);
            ForChunks(vertexCount, [&](uint32_t c, uint32_t from, uint32_t to) {
                uint32_t least = 0xFFFFFFFFu, most = 0;
                // In locals: a byte store may alias anything.
                uint32_t* const out = index;
                uint8_t* const used = marks;
                const uint8_t value = markValue;
                for (uint32_t i = from; i < to; ++i) {
                    Word v;
                    std::memcpy(&v, p + sizeof(Word) * uint64_t(i), sizeof(Word));
                    out[i] = v;
                    least = std::min<uint32_t>(least, v);
                    most = std::max<uint32_t>(most, v);
                    if constexpr (decltype(mark)::value)
                        std::atomic_ref<uint8_t>(used[v]).store(value, std::memory_order_relaxed);
                }
                chunkRange_[c] = {least, most};
            }, kIndexChunk);
        };
        if (premarked)
            decode(uint16_t{}, std::true_type{});
        else if (size == 2)
            decode(uint16_t{}, std::false_type{});
        else
            decode(uint32_t{}, std::false_type{});
        lo = 0xFFFFFFFFu;
        for (const auto& r : chunkRange_) {
            lo = std::min(lo, r.first);
            hi = std::max(hi, r.second);
        }
        // Every vertex number, index plus base, must be a vertex: the least
        // and the greatest decide.
        const int64_t base = call.baseVertexIndex;
        if (int64_t(lo) + base < 0 || int64_t(hi) + base > 0xFFFFFFFFll) return DrawResult::InvalidCall;
        lo = uint32_t(int64_t(lo) + base);
        hi = uint32_t(int64_t(hi) + base);
        if (base != 0)
            ForChunks(vertexCount, [&](uint32_t, uint32_t from, uint32_t to) {
                for (uint32_t i = from; i < to; ++i) index[i] = uint32_t(int64_t(index[i]) + base);
            });
    }

    // Each vertex is processed once. Indexed draws over a compact range
    // share results: slot v - lo holds vertex v, and only the vertices some
    // primitive uses are processed. Otherwise each primitive vertex has its
    // own slot. Compact: no wider than the draw's vertex count (or 65536),
    // so the slots never outgrow what the draw itself could need.
    // From 0 (the usual case), the slots are the vertex numbers themselves.
    const uint64_t range = uint64_t(hi) - lo + 1;
    const bool shared = call.indexed && range <= std::max<uint64_t>(vertexCount, 65536);
    const uint32_t count = shared ? uint32_t(range) : vertexCount;
    uint32_t* slot = index;
    if (!shared || lo != 0) {
        slots_.resize(vertexCount);
        slot = slots_.data();
    }
    slotOf_ = slot;
    if (shared && premarked && lo == 0) {
        // Marked already, by slot (count is at most 1 << 16).
    } else if (shared) {
        NewMarks(count);
        uint8_t* used = usedVertex_.data();
        const uint8_t markValue = markValue_;
        ForChunks(vertexCount, [&](uint32_t, uint32_t from, uint32_t to) {
            // In locals: a byte store may alias anything, so captured
            // pointers would be read again for every index.
            const uint32_t* in = index;
            uint32_t* out = slot;
            uint8_t* mark = used;
            const uint8_t value = markValue;
            const uint32_t least = lo;
            if (least == 0) {
                for (uint32_t i = from; i < to; ++i)
                    std::atomic_ref<uint8_t>(mark[in[i]]).store(value, std::memory_order_relaxed);
                return;
            }
            for (uint32_t i = from; i < to; ++i) {
                const uint32_t k = in[i] - least;
                out[i] = k;
                std::atomic_ref<uint8_t>(mark[k]).store(value, std::memory_order_relaxed);
            }
        }, kIndexChunk);
    } else {
        for (uint32_t i = 0; i < vertexCount; ++i) slot[i] = i;
    }
    gatherLo_ = lo;
    gatherHi_ = hi;
    gatherCount_ = count;
    gatherShared_ = shared;
    gatherMarked_ = shared;
    return DrawResult::Ok;
}

void Rasterizer::SlotsFromIndices(uint32_t from, uint32_t to, uint32_t& least, uint32_t& most) {
    // In locals: read through `this` they would be read again per index.
    uint32_t* const out = slots_.data();
    const uint8_t* const at = indexAt_;
    const int64_t offset = slotOffset_;
    auto convert = [&](auto word) {
        using Word = decltype(word);
        uint32_t lo = 0xFFFFFFFFu, hi = 0;
        for (uint32_t i = from; i < to; ++i) {
            Word v;
            std::memcpy(&v, at + sizeof(Word) * uint64_t(i), sizeof(Word));
            const uint32_t k = uint32_t(int64_t(v) + offset);
            out[i] = k;
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        least = lo;
        most = hi;
    };
    if (indexSize_ == 2)
        convert(uint16_t{});
    else
        convert(uint32_t{});
}

void Rasterizer::NewMarks(size_t count) {
    if (++markValue_ == 0) {
        std::fill(usedVertex_.begin(), usedVertex_.end(), uint8_t(0));
        markValue_ = 1;
    }
    if (usedVertex_.size() < count) usedVertex_.resize(count, 0);
}

void Rasterizer::PrepareVertices() {
    const uint32_t count = gatherCount_;
    // Every slot the draw uses is written below; a larger vector from an
    // earlier draw is kept as it is rather than cleared.
    if (processed_.size() < count) processed_.resize(count);
    if (projectCorners_) {
        projected_.Resize(count);
        attrs_.Resize(size_t(count) * attrStride_);
    }
}

bool Rasterizer::ProcessVertices(uint32_t from, uint32_t to) {
    const uint32_t* index = indices_.data();
    const uint32_t lo = gatherLo_;
    const bool shared = gatherShared_;
    const uint8_t* used = gatherMarked_ ? usedVertex_.data() : nullptr;
    const uint8_t mark = markValue_;
    // Slot k's vertex, processed and projected; false when a read fails.
    auto one = [&](uint32_t k) {
        if (used && used[k] != mark) return true;
        RasterVertex& out = processed_[k];
        if (!vertices_.Run(shared ? lo + k : index[k], out)) return false;
        if (pretransformed_) {
            // Screen positions become homogeneous so clipping and
            // interpolation treat both kinds of vertex alike.
            const float rhw = out.pos.w;
            const float w = (rhw > 0.0f && std::isfinite(rhw)) ? 1.0f / rhw : 1.0f;
            out.pos = {out.pos.x * w, out.pos.y * w, out.pos.z * w, w};
        }
        if (projectCorners_) Project(out, projected_.data()[k], attrs_.data() + size_t(k) * attrStride_);
        return true;
    };
    // Four slots at a time where the vertex processor takes them (unused
    // slots among them are processed too: they lie in the index range, so
    // they read inside the buffers whenever the used ones do).
    const bool four = fastPaths_ && vertices_.Batched();
    uint32_t k = from;
    for (; four && k + 4 <= to; k += 4) {
        // The outputs of the four after the next, to be written (only
        // within the chunk: the lines past it are another worker's).
        if (k + 12 <= to) {
            const uintptr_t next = reinterpret_cast<uintptr_t>(processed_.data() + k + 8);
            const size_t written = offsetof(RasterVertex, var) + sizeof(float) * size_t(varyingCount_);
            for (uint32_t l = 0; l < 4; ++l) PrefetchForWrite(next + l * sizeof(RasterVertex), written);
            if (projectCorners_) {
                PrefetchForWrite(reinterpret_cast<uintptr_t>(projected_.data() + k + 8), 4 * sizeof(ProjectedVertex));
                PrefetchForWrite(reinterpret_cast<uintptr_t>(attrs_.data() + size_t(k + 8) * attrStride_),
                                 4 * sizeof(float) * attrStride_);
            }
        }
        if (used && used[k] != mark && used[k + 1] != mark && used[k + 2] != mark && used[k + 3] != mark) continue;
        uint32_t number[4];
        RasterVertex* out[4];
        for (uint32_t l = 0; l < 4; ++l) {
            number[l] = shared ? lo + k + l : index[k + l];
            out[l] = &processed_[k + l];
        }
        if (vertices_.Run4(number, out)) {
            if (projectCorners_) {
                ProjectedVertex* pv[4];
                float* attr[4];
                for (uint32_t l = 0; l < 4; ++l) {
                    pv[l] = projected_.data() + k + l;
                    attr[l] = attrs_.data() + size_t(k + l) * attrStride_;
                }
                Project4(out, pv, attr);
            }
            continue;
        }
        for (uint32_t l = 0; l < 4; ++l)
            if (!one(k + l)) return false;
    }
    for (; k < to; ++k)
        if (!one(k)) return false;
    return true;
}

DrawResult Rasterizer::GatherVertices() {
    PrepareVertices();
    std::atomic<bool> failed{false};
    ForChunks(gatherCount_, [&](uint32_t, uint32_t from, uint32_t to) {
        if (!ProcessVertices(from, to)) failed = true;
    });
    return failed ? DrawResult::InvalidCall : DrawResult::Ok;
}

namespace {

// The positions in the draw's vertex list that primitives [first, last)
// read: [from, to), and position 0 for fans.
void PrimitiveVertices(uint32_t primitiveType, uint32_t first, uint32_t last, uint32_t& from, uint32_t& to,
                       bool& andFirst) {
    andFirst = false;
    switch (primitiveType) {
        case D3DPT_POINTLIST: from = first, to = last; break;
        case D3DPT_LINELIST: from = 2 * first, to = 2 * last; break;
        case D3DPT_LINESTRIP: from = first, to = last + 1; break;
        case D3DPT_TRIANGLELIST: from = 3 * first, to = 3 * last; break;
        case D3DPT_TRIANGLESTRIP: from = first, to = last + 2; break;
        case D3DPT_TRIANGLEFAN:
            from = first + 1, to = last + 2;
            andFirst = true;
            break;
        default: from = to = 0; break;
    }
}

// Waits for a job under way on another thread: briefly on the processor,
// then letting others run (on a busy machine the one it waits for may be
// among them).
void WaitUntilProcessed(const std::atomic<uint8_t>& flag) {
    for (int spins = 0; flag.load(std::memory_order_acquire) != 2; ++spins) {
        if (spins < 256) {
#if defined(__SSE2__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace

DrawResult Rasterizer::GatherAndAssemble(const DrawCall& call) {
    PrepareVertices();
    int threads = 1;
    const uint32_t size = PlanChunks(call.primitiveCount, threads);
    const uint32_t count = gatherCount_;
    const uint32_t vertexChunks = (count + kVertexChunk - 1) / kVertexChunk;
    if (vertexDoneSize_ < vertexChunks) {
        vertexDone_ = std::make_unique<std::atomic<uint8_t>[]>(vertexChunks);
        vertexDoneSize_ = vertexChunks;
    }
    for (uint32_t v = 0; v < vertexChunks; ++v) vertexDone_[v].store(0, std::memory_order_relaxed);
    std::atomic<bool> failed{false};
    const uint32_t n = call.primitiveCount;
    // Vertex chunk v: 0 waiting, 1 taken, 2 processed. Taken by its job or
    // by a set-up job that reads it first, so a set-up job only ever waits
    // for a chunk under way on a thread at work.
    auto process = [&](uint32_t v) {
        uint8_t waiting = 0;
        if (!vertexDone_[v].compare_exchange_strong(waiting, 1, std::memory_order_acquire)) return false;
        const uint32_t from = v * kVertexChunk;
        if (!ProcessVertices(from, std::min(count, from + kVertexChunk))) failed = true;
        vertexDone_[v].store(2, std::memory_order_release);
        return true;
    };
    workers_.SetWorkers(threads);
    // Worker w's own jobs: the w-th share of the vertex chunks, then the
    // w-th share of the set-up chunks, whose primitives mostly read those
    // vertices (meshes list their vertices about in the order their
    // primitives use them), and the same share of the passes over the
    // indices before (ForChunks).
    const int workers = workers_.Workers();
    jobOrder_.clear();
    jobBounds_.assign(size_t(workers) + 1, 0);
    // Worker w's block of n jobs starts here (as WorkerPool::BlockBounds).
    const auto share = [workers](uint32_t n, int w) { return uint32_t(uint64_t(n) * uint32_t(w) / uint32_t(workers)); };
    for (int w = 0; w < workers; ++w) {
        for (uint32_t v = share(vertexChunks, w); v < share(vertexChunks, w + 1); ++v) jobOrder_.push_back(int(v));
        for (uint32_t c = share(chunkCount_, w); c < share(chunkCount_, w + 1); ++c)
            jobOrder_.push_back(int(vertexChunks + c));
        jobBounds_[size_t(w) + 1] = int(jobOrder_.size());
    }
    workers_.RunOwned(int(jobOrder_.size()), jobBounds_.data(), [&](int i, int) {
        const int job = jobOrder_[size_t(i)];
        if (uint32_t(job) < vertexChunks) {
            process(uint32_t(job));
            return;
        }
        // The slots this chunk's primitives read, and the vertex chunks
        // holding them.
        const uint32_t c = uint32_t(job) - vertexChunks;
        const uint32_t first = c * size, last = std::min(n, first + size);
        uint32_t from = 0, to = 0;
        bool andFirst = false;
        PrimitiveVertices(call.primitiveType, first, last, from, to, andFirst);
        const uint32_t* slot = slotOf_;
        uint32_t least = andFirst ? slot[0] : 0xFFFFFFFFu, most = andFirst ? slot[0] : 0;
        if (slotsInSetup_) {
            SlotsFromIndices(from, to, least, most);
        } else {
            for (uint32_t i = from; i < to; ++i) {
                least = std::min(least, slot[i]);
                most = std::max(most, slot[i]);
            }
        }
        if (least <= most)
            for (uint32_t v = least / kVertexChunk; v <= most / kVertexChunk; ++v)
                if (!process(v)) WaitUntilProcessed(vertexDone_[v]);
        // A failed read draws nothing; its slots were never written.
        if (failed.load(std::memory_order_relaxed)) return;
        SetupChunkAt(call, c, size);
    });
    return failed ? DrawResult::InvalidCall : DrawResult::Ok;
}

Rasterizer::ScreenVertex Rasterizer::ToScreen(const RasterVertex& v) const {
    ScreenVertex s;
    const float invW = 1.0f / v.pos.w;
    s.invW = invW;
    if (pretransformed_) {
        s.x = v.pos.x * invW;
        s.y = v.pos.y * invW;
        s.z = v.pos.z * invW;
    } else {
        s.x = vpX_ + (1.0f + v.pos.x * invW) * vpHalfW_;
        s.y = vpY_ + (1.0f - v.pos.y * invW) * vpHalfH_;
        s.z = vpMinZ_ + v.pos.z * invW * vpScaleZ_;
    }
    s.var = v.var;
    s.pointSize = v.pointSize;
    return s;
}

void Rasterizer::ScaleActive(const float* var, float invW, float* attr) const {
    for (int r = 0; r < runCount_; ++r) {
        const VaryingRun& run = runs_[r];
#if defined(__SSE2__)
        if (run.count == 4) {
            _mm_storeu_ps(attr + run.attr, _mm_mul_ps(_mm_loadu_ps(var + run.var), _mm_set1_ps(invW)));
            continue;
        }
#endif
        for (int k = 0; k < run.count; ++k) attr[run.attr + k] = var[run.var + k] * invW;
    }
}

Rasterizer::Corner Rasterizer::ToCorner(const ScreenVertex& s, float* attr) const {
    ScaleActive(s.var, s.invW, attr);
    return {ToFixed(s.x), ToFixed(s.y), s.z, s.invW, attr};
}

void Rasterizer::Project(const RasterVertex& v, ProjectedVertex& out, float* attr) const {
    // The clipper's own test: a triangle whose three corners lie inside
    // every plane comes out of it unchanged.
    bool inside = Usable(v);
    for (uint32_t plane = 0; plane < clip_.planeCount && inside; ++plane) {
        const Vec4& p = clip_.planes[plane];
        inside = p.x * v.pos.x + p.y * v.pos.y + p.z * v.pos.z + p.w * v.pos.w >= 0.0f;
    }
    out.usable = inside;
    if (inside) out.corner = ToCorner(ToScreen(v), attr);
}

void Rasterizer::Project4(const RasterVertex* const v[4], ProjectedVertex* const out[4], float* const attr[4]) const {
#if defined(__SSE2__)
    // Positions one per lane: x, y, z, w.
    __m128 x = _mm_loadu_ps(&v[0]->pos.x), y = _mm_loadu_ps(&v[1]->pos.x), z = _mm_loadu_ps(&v[2]->pos.x),
           w = _mm_loadu_ps(&v[3]->pos.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), infinity = _mm_set1_ps(INFINITY);
    auto finite = [&](__m128 a) { return _mm_cmplt_ps(_mm_and_ps(a, magnitude), infinity); };
    // Usable, then Project's plane test.
    __m128 inside = _mm_and_ps(_mm_cmpgt_ps(w, zero),
                               _mm_and_ps(_mm_and_ps(finite(x), finite(y)), _mm_and_ps(finite(z), finite(w))));
    for (uint32_t plane = 0; plane < clip_.planeCount; ++plane) {
        const Vec4& p = clip_.planes[plane];
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), x), _mm_mul_ps(_mm_set1_ps(p.y), y)),
                                               _mm_mul_ps(_mm_set1_ps(p.z), z)),
                                    _mm_mul_ps(_mm_set1_ps(p.w), w));
        inside = _mm_and_ps(inside, _mm_cmpge_ps(d, zero));
    }
    const int usable = _mm_movemask_ps(inside);
    // ToScreen and ToFixed.
    const __m128 invW = _mm_div_ps(one, w);
    const __m128 sx = _mm_add_ps(_mm_set1_ps(vpX_), _mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(x, invW)), _mm_set1_ps(vpHalfW_)));
    const __m128 sy = _mm_add_ps(_mm_set1_ps(vpY_), _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(y, invW)), _mm_set1_ps(vpHalfH_)));
    __m128 sz = _mm_add_ps(_mm_set1_ps(vpMinZ_), _mm_mul_ps(_mm_mul_ps(z, invW), _mm_set1_ps(vpScaleZ_)));
    const __m128 fx = _mm_mul_ps(sx, _mm_set1_ps(kSubScale)), fy = _mm_mul_ps(sy, _mm_set1_ps(kSubScale));
    // The four-lane conversion rounds as ToFixed does inside int32's range;
    // a usable corner so far out (a viewport far off the target) takes Project.
    const __m128 low = _mm_set1_ps(-2147483648.0f), high = _mm_set1_ps(2147483648.0f);
    const __m128 inRange = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fx, low), _mm_cmplt_ps(fx, high)),
                                      _mm_and_ps(_mm_cmpge_ps(fy, low), _mm_cmplt_ps(fy, high)));
    if ((_mm_movemask_ps(inRange) & usable) != usable) {
        for (int l = 0; l < 4; ++l) Project(*v[l], *out[l], attr[l]);
        return;
    }
    __m128 X = _mm_castsi128_ps(_mm_cvtps_epi32(fx)), Y = _mm_castsi128_ps(_mm_cvtps_epi32(fy)), iw = invW;
    // Corner's X, Y, z, invW in a row.
    _MM_TRANSPOSE4_PS(X, Y, sz, iw);
    const __m128 corner[4] = {X, Y, sz, iw};
    for (int l = 0; l < 4; ++l) {
        out[l]->usable = (usable >> l) & 1;
        if (!out[l]->usable) continue;
        static_assert(offsetof(Corner, Y) == 4 && offsetof(Corner, z) == 8 && offsetof(Corner, invW) == 12);
        _mm_storeu_ps(reinterpret_cast<float*>(&out[l]->corner), corner[l]);
        out[l]->corner.attr = attr[l];
    }
    if (usable == 0xF) {
        // ScaleActive for the four, run by run.
        const __m128 lane[4] = {_mm_shuffle_ps(invW, invW, 0x00), _mm_shuffle_ps(invW, invW, 0x55),
                                _mm_shuffle_ps(invW, invW, 0xAA), _mm_shuffle_ps(invW, invW, 0xFF)};
        for (int r = 0; r < runCount_; ++r) {
            const VaryingRun& run = runs_[r];
            if (run.count == 4) {
                for (int l = 0; l < 4; ++l)
                    _mm_storeu_ps(attr[l] + run.attr, _mm_mul_ps(_mm_loadu_ps(v[l]->var + run.var), lane[l]));
                continue;
            }
            alignas(16) float invWs[4];
            _mm_store_ps(invWs, invW);
            for (int l = 0; l < 4; ++l)
                for (int k = 0; k < run.count; ++k) attr[l][run.attr + k] = v[l]->var[run.var + k] * invWs[l];
        }
        return;
    }
    alignas(16) float invWs[4];
    _mm_store_ps(invWs, invW);
    for (int l = 0; l < 4; ++l)
        if (out[l]->usable) ScaleActive(v[l]->var, invWs[l], attr[l]);
#else
    for (int l = 0; l < 4; ++l) Project(*v[l], *out[l], attr[l]);
#endif
}

// ---- Draw ----------------------------------------------------------------------------------------------

DrawResult Rasterizer::Draw(const PipelineState& state, const DrawCall& call, DrawStats* statsOut) {
    Finish();  // the queue and the tiles in flight first
    DrawStats stats;
    uint32_t vertexCount = 0;
    DrawResult r = Begin(state, call, vertexCount);
    if (r != DrawResult::Ok || vertexCount == 0) return r;
    const bool empty = clipX1_ < clipX0_ || clipY1_ < clipY0_;
    // GatherIndices' slots left to set-up only where the test below takes
    // GatherAndAssemble (its range is more than a chunk).
    r = GatherIndices(state, call, vertexCount, !empty && call.primitiveCount > kSetupChunk);
    if (r != DrawResult::Ok) return r;
    stats.primitivesIn = call.primitiveCount;
    StartCoarse();
    dropHidden_ = coarse_.On();
    if (!empty && gatherThreads_ > 1 && gatherCount_ > kVertexChunk && call.primitiveCount > kSetupChunk) {
        r = GatherAndAssemble(call);
        if (r != DrawResult::Ok) return r;
    } else {
        r = GatherVertices();
        if (r != DrawResult::Ok) return r;
        if (empty) {
            if (statsOut) *statsOut = stats;
            return DrawResult::Ok;
        }
        AssembleAll(call);
    }
    for (uint32_t c = 0; c < chunkCount_; ++c) stats.trianglesRasterized += chunks_[c].triangles;
    DrawTiles(stats);
    if (statsOut) *statsOut = stats;
    return DrawResult::Ok;
}

DrawResult Rasterizer::Begin(const PipelineState& state, const DrawCall& call, uint32_t& vertexCount) {
    vertexCount = 0;
    dropHidden_ = false;
    // A shader the device bound without a decoded program cannot run.
    if ((state.pixelShaderBound && !state.pixelProgram) || (state.vertexShaderBound && !state.vertexProgram))
        return DrawResult::NotSupported;
    // Neither elements nor an FVF code: a declaration without elements,
    // which a vertex program reading no input draws with (nothing is read).
    bool haveLayout = false;
    if (state.declCount > 0) {
        haveLayout = LayoutFromDeclaration(state.declaration, state.declCount, layout_);
    } else if (state.fvf != 0) {
        haveLayout = LayoutFromFvf(state.fvf, layout_);
    } else {
        layout_ = InputLayout{};
        haveLayout = state.vertexProgram != nullptr;
    }
    if (!haveLayout) return DrawResult::InvalidCall;
    if (call.primitiveType < D3DPT_POINTLIST || call.primitiveType > D3DPT_TRIANGLEFAN) return DrawResult::InvalidCall;
    if (call.primitiveCount == 0) return DrawResult::Ok;
    const uint32_t vertices = vxd3d9::VerticesForPrimitives(D3DPRIMITIVETYPE(call.primitiveType), call.primitiveCount);
    if (vertices == 0 || vertices > kMaxDrawVertices) return DrawResult::InvalidCall;

    state_ = &state;
    programmable_ = state.pixelProgram != nullptr;
    DrawResult r = pixels_.Prepare(state, programmable_);
    if (r != DrawResult::Ok) return r;
    if (programmable_) {
        r = program_.Prepare(*state.pixelProgram, state, fastPaths_);
        if (r != DrawResult::Ok) return r;
        // Depth and stencil before shading unless the program or the alpha
        // test may still throw the pixel away or move it.
        earlyQuadDepth_ = pixels_.EarlyDepthStencil() && !program_.Kills() && !program_.WritesDepth();
    }
    stageCount_ = programmable_ ? program_.TextureSetCount() : pixels_.StageCount();
    const bool points = call.primitiveType == D3DPT_POINTLIST;
    r = vertices_.Prepare(state, layout_, stageCount_, points);
    if (r != DrawResult::Ok) return r;
    pretransformed_ = layout_.pretransformed && !state.vertexProgram;
    varyingCount_ = vertices_.VaryingCount();
    int divisors[kMaxStages];
    for (uint32_t s = 0; s < kMaxStages; ++s) divisors[s] = s < stageCount_ ? vertices_.ProjectDivisor(s) : -1;
    if (programmable_) program_.SetProjection(divisors);
    for (uint32_t s = 0; s < stageCount_; ++s)
        textureStage_[s] = programmable_ ? (program_.TextureMask() >> s) & 1 : pixels_.NeedsStageCoordinates(s);
    // Cylindrical wrapping of the coordinate sets the stages read.
    anyWrap_ = false;
    for (uint32_t st = 0; st < stageCount_; ++st) {
        const uint32_t set = state.stageStates[st][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        wrap_[st] = set < 8 ? state.renderStates[D3DRS_WRAP0 + set] & 0xF : 0;
        anyWrap_ = anyWrap_ || wrap_[st];
    }
    PrepareFast();
    activeCount_ = 0;
    for (int i = 0; i < varyingCount_; ++i) {
        const bool specular = programmable_ ? program_.ReadsSpecular() : pixels_.ReadsSpecular();
        const bool used = i < kVarSpecular || (i < kVarFog && specular) || (i == kVarFog && pixels_.ReadsVertexFog()) ||
                          (i >= kVarTex && textureStage_[(i - kVarTex) / 4]);
        if (used) active_[activeCount_++] = uint8_t(i);
    }
    const uint32_t* rs = state.renderStates;
    flatShade_ = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    runCount_ = 0;
    for (int k = 0; k < activeCount_;) {
        const int i = active_[k];
        // Four in a row, all flat-shaded or none.
        const bool four = k + 3 < activeCount_ && active_[k + 3] == i + 3 && (i + 3 < kVarFog || i >= kVarFog);
        const int n = four ? 4 : 1;
        runs_[runCount_++] = {uint8_t(k), uint8_t(i), uint8_t(n), i < kVarFog, false};
        k += n;
    }
    // Two runs of four interpolated (not flat) in a row pair up.
    allPaired_ = true;
    for (int r = 0; r < runCount_;) {
        VaryingRun& run = runs_[r];
        run.pairNext = r + 1 < runCount_ && run.count == 4 && runs_[r + 1].count == 4 &&
                       !(flatShade_ && (run.flat || runs_[r + 1].flat));
        allPaired_ = allPaired_ && run.pairNext;
        r += run.pairNext ? 2 : 1;
    }
    if (programmable_) PlanQuadDraw();

    cullMode_ = rs[D3DRS_CULLMODE];
    fillMode_ = rs[D3DRS_FILLMODE];
    lastPixel_ = rs[D3DRS_LASTPIXEL] != 0;
    pointSprite_ = rs[D3DRS_POINTSPRITEENABLE] != 0;
    depthBias_ = StateFloat(rs[D3DRS_DEPTHBIAS]);
    slopeBias_ = StateFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (!std::isfinite(depthBias_)) depthBias_ = 0.0f;
    if (!std::isfinite(slopeBias_)) slopeBias_ = 0.0f;

    const D3DVIEWPORT9& vp = state.viewport;
    vpX_ = float(vp.X);
    vpY_ = float(vp.Y);
    vpHalfW_ = float(vp.Width) * 0.5f;
    vpHalfH_ = float(vp.Height) * 0.5f;
    vpMinZ_ = vp.MinZ;
    vpScaleZ_ = vp.MaxZ - vp.MinZ;

    // Pixels drawn: viewport, render target and scissor rectangle together.
    const SurfaceView& rt = state.renderTarget;
    int64_t x0 = vp.X, y0 = vp.Y, x1 = int64_t(vp.X) + vp.Width, y1 = int64_t(vp.Y) + vp.Height;
    x1 = std::min<int64_t>(x1, rt.width);
    y1 = std::min<int64_t>(y1, rt.height);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        x0 = std::max<int64_t>(x0, state.scissor.left);
        y0 = std::max<int64_t>(y0, state.scissor.top);
        x1 = std::min<int64_t>(x1, state.scissor.right);
        y1 = std::min<int64_t>(y1, state.scissor.bottom);
    }
    clipX0_ = int32_t(x0);
    clipY0_ = int32_t(y0);
    clipX1_ = int32_t(x1 - 1);
    clipY1_ = int32_t(y1 - 1);

    // Clip planes in the space of the processed positions.
    clip_ = ClipSetup{};
    clip_.varyingCount = varyingCount_;
    auto plane = [&](float a, float b, float c, float d) { clip_.planes[clip_.planeCount++] = {a, b, c, d}; };
    plane(0, 0, 0, 1);  // w >= 0
    if (pretransformed_) {
        plane(1, 0, 0, kScreenGuard);
        plane(-1, 0, 0, kScreenGuard);
        plane(0, 1, 0, kScreenGuard);
        plane(0, -1, 0, kScreenGuard);
        // The device clips pre-transformed vertices too (its caps say so):
        // in depth, 0 <= z <= 1 is 0 <= z w <= w for the positions above.
        if (rs[D3DRS_CLIPPING]) {
            plane(0, 0, 1, 0);
            plane(0, 0, -1, 1);
        }
    } else {
        const float g = kScreenGuard / std::max(1.0f, std::max(vpHalfW_, vpHalfH_));
        plane(1, 0, 0, g);
        plane(-1, 0, 0, g);
        plane(0, 1, 0, g);
        plane(0, -1, 0, g);
        if (rs[D3DRS_CLIPPING]) {
            plane(0, 0, 1, 0);   // z >= 0
            plane(0, 0, -1, 1);  // z <= w
            clip_.userMask = vertices_.ClipPlaneMask();
        }
    }

    // Solid triangles whose corners need no clipping are set up straight
    // from corners projected once per vertex (the clipper takes the rest);
    // wrapped coordinates differ per triangle, user planes need the clipper.
    const bool triangles = call.primitiveType >= D3DPT_TRIANGLELIST;
    projectCorners_ = triangles && fillMode_ == D3DFILL_SOLID && !anyWrap_ && clip_.userMask == 0;
    attrStride_ = uint32_t(activeCount_);
    tilesX_ = int((rt.width + kTileWidth - 1) / kTileWidth);
    tilesY_ = int((rt.height + kTileHeight - 1) / kTileHeight);
    vertexCount = vertices;
    return DrawResult::Ok;
}

// ---- Assembly ------------------------------------------------------------------------------------------

// Inlined into Assemble's loops: most triangles go straight to setup.
inline void Rasterizer::EmitTriangle(SetupOut& o, TriangleBatch& batch, uint32_t a, uint32_t b, uint32_t c,
                                      uint32_t provoking) {
    const RasterVertex* v = processed_.data();
    if (projectCorners_) {
        const ProjectedVertex* pv = projected_.data();
        if (pv[a].usable && pv[b].usable && pv[c].usable) {
            batch.t[batch.count++] = {{&pv[a].corner, &pv[b].corner, &pv[c].corner},
                                      flatShade_ ? v[provoking].var : nullptr};
            if (batch.count < 4) return;
#if defined(VX_FAST_AVX2)
            if (FastAvx2()) {
                SetupTriangles4(o, batch.t);
                batch.count = 0;
                return;
            }
#endif
            Flush(o, batch);
            return;
        }
    }
    Flush(o, batch);
    EmitTriangle(o, &v[a], &v[b], &v[c], &v[provoking]);
}

void Rasterizer::Flush(SetupOut& o, TriangleBatch& batch) {
    for (int k = 0; k < batch.count; ++k) {
        const CornerTriangle& t = batch.t[k];
        SetupTriangle(o, *t.corner[0], *t.corner[1], *t.corner[2], t.flat);
    }
    batch.count = 0;
}

void Rasterizer::Assemble(uint32_t primitiveType, uint32_t first, uint32_t last, SetupOut& o) {
    const RasterVertex* v = processed_.data();
    const uint32_t* slot = slotOf_;
    auto at = [&](uint32_t i) { return &v[slot[i]]; };
    switch (primitiveType) {
        case D3DPT_POINTLIST:
            for (uint32_t i = first; i < last; ++i) EmitPoint(o, at(i));
            break;
        case D3DPT_LINELIST:
            for (uint32_t i = first; i < last; ++i) EmitLine(o, at(2 * i), at(2 * i + 1), at(2 * i));
            break;
        case D3DPT_LINESTRIP:
            for (uint32_t i = first; i < last; ++i) EmitLine(o, at(i), at(i + 1), at(i));
            break;
        default: break;
    }
    TriangleBatch batch;
    switch (primitiveType) {
        case D3DPT_TRIANGLELIST:
            for (uint32_t i = first; i < last; ++i)
                EmitTriangle(o, batch, slot[3 * i], slot[3 * i + 1], slot[3 * i + 2], slot[3 * i]);
            break;
        case D3DPT_TRIANGLESTRIP:
            // Every other triangle swaps two vertices to keep one winding.
            for (uint32_t i = first; i < last; ++i) {
                if (i & 1)
                    EmitTriangle(o, batch, slot[i + 1], slot[i], slot[i + 2], slot[i]);
                else
                    EmitTriangle(o, batch, slot[i], slot[i + 1], slot[i + 2], slot[i]);
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (uint32_t i = first; i < last; ++i)
                EmitTriangle(o, batch, slot[0], slot[i + 1], slot[i + 2], slot[i + 1]);
            break;
        default: break;
    }
    Flush(o, batch);
}

uint32_t Rasterizer::PlanChunks(uint32_t n, int& threads) {
    uint32_t chunks = std::max<uint32_t>(1, (n + kSetupChunk - 1) / kSetupChunk);
    threads = chunks >= 2 ? ThreadCount() : 1;
    // A whole number of chunks a thread, so none waits long for the last.
    if (threads > 1) chunks = (chunks + uint32_t(threads) - 1) / uint32_t(threads) * uint32_t(threads);
    const uint32_t size = (n + chunks - 1) / chunks;
    chunkCount_ = (n + size - 1) / size;
    if (chunks_.size() < chunkCount_) chunks_.resize(chunkCount_);
    return size;
}

void Rasterizer::SetupChunkAt(const DrawCall& call, uint32_t c, uint32_t size) {
    SetupChunk& ch = chunks_[size_t(c)];
    ch.prims.clear();
    ch.pool.clear();
    HiddenDrop hidden;
    SetupOut o{ch.clipper, ch.prims, ch.pool, dropHidden_ ? &hidden : nullptr};
    const uint32_t first = c * size;
    Assemble(call.primitiveType, first, std::min(call.primitiveCount, first + size), o);
    BinChunk(ch);
    ch.triangles += hidden.dropped;
}

void Rasterizer::AssembleAll(const DrawCall& call) {
    // Chunks of primitives are set up and binned on their own (on the
    // workers for large draws); tiles then walk the chunks in order, so the
    // primitive order, and the picture, do not depend on who did what.
    int threads = 1;
    const uint32_t size = PlanChunks(call.primitiveCount, threads);
    if (threads > 1) {
        workers_.SetWorkers(threads);
        // The same share of the chunks for a worker as in GatherAndAssemble.
        workers_.BlockBounds(int(chunkCount_), jobBounds_);
        workers_.RunOwned(int(chunkCount_), jobBounds_.data(), [&](int c, int) { SetupChunkAt(call, uint32_t(c), size); });
    } else {
        for (uint32_t c = 0; c < chunkCount_; ++c) SetupChunkAt(call, c, size);
    }
}

void Rasterizer::WrapCoordinates(const RasterVertex* a, RasterVertex& b) const {
    // A wrapped coordinate takes the shorter way round between two vertices.
    for (uint32_t st = 0; st < stageCount_; ++st) {
        for (int k = 0; k < 4; ++k) {
            if (!(wrap_[st] & (1u << k))) continue;
            const int i = kVarTex + 4 * int(st) + k;
            const float d = b.var[i] - a->var[i];
            if (d > 0.5f)
                b.var[i] -= 1.0f;
            else if (d < -0.5f)
                b.var[i] += 1.0f;
        }
    }
}

void Rasterizer::EmitTriangle(SetupOut& o, const RasterVertex* a, const RasterVertex* b, const RasterVertex* c,
                              const RasterVertex* provoking) {
    RasterVertex wrappedB, wrappedC;
    if (anyWrap_) {
        wrappedB = *b;
        wrappedC = *c;
        WrapCoordinates(a, wrappedB);
        WrapCoordinates(a, wrappedC);
        b = &wrappedB;
        c = &wrappedC;
    }
    const RasterVertex* poly[kMaxClippedVertices];
    const uint32_t count = o.clipper.ClipTriangle(clip_, a, b, c, poly);
    if (count < 3) return;
    for (uint32_t i = 0; i < count; ++i)
        if (!Usable(*poly[i])) return;
    const float* flat = flatShade_ ? provoking->var : nullptr;
    if (fillMode_ == D3DFILL_WIREFRAME || fillMode_ == D3DFILL_POINT) {
        // The outline of what is left after clipping, culled by its winding.
        ScreenVertex sv[kMaxClippedVertices];
        double area = 0;
        for (uint32_t i = 0; i < count; ++i) sv[i] = ToScreen(*poly[i]);
        for (uint32_t i = 0; i < count; ++i) {
            const ScreenVertex& p = sv[i];
            const ScreenVertex& q = sv[(i + 1) % count];
            area += double(p.x) * q.y - double(q.x) * p.y;
        }
        if (area == 0) return;
        const bool counterClockwise = area < 0;
        if ((cullMode_ == D3DCULL_CW && !counterClockwise) || (cullMode_ == D3DCULL_CCW && counterClockwise)) return;
        for (uint32_t i = 0; i < count; ++i) {
            if (fillMode_ == D3DFILL_POINT) {
                ScreenVertex p = sv[i];
                p.pointSize = 1.0f;
                SetupPoint(o, p);
            } else {
                SetupLine(o, sv[i], sv[(i + 1) % count], flat);
            }
        }
        return;
    }
    // A fan over the polygon, each corner projected once.
    float attr[kMaxClippedVertices][kMaxVaryings];
    Corner corners[kMaxClippedVertices];
    for (uint32_t i = 0; i < count; ++i) corners[i] = ToCorner(ToScreen(*poly[i]), attr[i]);
    for (uint32_t i = 2; i < count; ++i) SetupTriangle(o, corners[0], corners[i - 1], corners[i], flat);
}

void Rasterizer::EmitLine(SetupOut& o, const RasterVertex* a, const RasterVertex* b, const RasterVertex* provoking) {
    const RasterVertex* ends[2];
    if (!o.clipper.ClipLine(clip_, a, b, ends)) return;
    if (!Usable(*ends[0]) || !Usable(*ends[1])) return;
    SetupLine(o, ToScreen(*ends[0]), ToScreen(*ends[1]), flatShade_ ? provoking->var : nullptr);
}

void Rasterizer::EmitPoint(SetupOut& o, const RasterVertex* v) {
    if (!Clipper::PointInside(clip_, *v) || !Usable(*v)) return;
    SetupPoint(o, ToScreen(*v));
}

// ---- Setup ---------------------------------------------------------------------------------------------

bool Rasterizer::CoversACentre(const Prim& p) {
    for (int64_t y = p.minY; y <= p.maxY; ++y)
        for (int64_t x = p.minX; x <= p.maxX; ++x)
            if (p.edgeA[0] * x + p.edgeB[0] * y + p.edgeC[0] >= 0 && p.edgeA[1] * x + p.edgeB[1] * y + p.edgeC[1] >= 0 &&
                p.edgeA[2] * x + p.edgeB[2] * y + p.edgeC[2] >= 0)
                return true;
    return false;
}

void Rasterizer::SetupVaryings(float* d, const Corner* const sv[3], const float* flat, float e1x, float e1y, float e2x,
                               float e2y, float inv) const {
    const PlaneSteps steps(e1x, e1y, e2x, e2y, inv);
    const float* a[3] = {sv[0]->attr, sv[1]->attr, sv[2]->attr};
    for (int r = 0; r < runCount_; ++r) {
        const VaryingRun& run = runs_[r];
        SetupRun(d, d + kTriHeader + 3 * run.var, run.attr, run.count, run.flat ? flat : nullptr, run.var, a,
                 steps);
    }
}

void Rasterizer::SetupTriangle(SetupOut& o, const Corner& a, const Corner& b, const Corner& c, const float* flat) {
    const int64_t area =
        (int64_t(b.X) - a.X) * (int64_t(c.Y) - a.Y) - (int64_t(c.X) - a.X) * (int64_t(b.Y) - a.Y);
    if (area == 0) return;
    // Positive area runs clockwise on screen (y grows downwards).
    const bool counterClockwise = area < 0;
    if ((cullMode_ == D3DCULL_CW && !counterClockwise) || (cullMode_ == D3DCULL_CCW && counterClockwise)) return;
    // Edges run clockwise so that inside is positive.
    const Corner* sv[3] = {&a, counterClockwise ? &c : &b, counterClockwise ? &b : &c};
    const int64_t X[3] = {sv[0]->X, sv[1]->X, sv[2]->X};
    const int64_t Y[3] = {sv[0]->Y, sv[1]->Y, sv[2]->Y};

    // Pixel centres sit on integer coordinates: the first at or after the
    // least position, the last at or before the greatest.
    constexpr int64_t kSubMask = (1 << kSubBits) - 1;
    const int32_t minX = int32_t(std::max<int64_t>((std::min({X[0], X[1], X[2]}) + kSubMask) >> kSubBits, clipX0_));
    const int32_t minY = int32_t(std::max<int64_t>((std::min({Y[0], Y[1], Y[2]}) + kSubMask) >> kSubBits, clipY0_));
    const int32_t maxX = int32_t(std::min<int64_t>(std::max({X[0], X[1], X[2]}) >> kSubBits, clipX1_));
    const int32_t maxY = int32_t(std::min<int64_t>(std::max({Y[0], Y[1], Y[2]}) >> kSubBits, clipY1_));
    if (minX > maxX || minY > maxY) return;

    // Set up in place; taken back if it draws nothing after all.
    Prim& p = *o.prims.Append(1);
    p.kind = PrimKind::Triangle;
    p.counterClockwise = counterClockwise;
    p.minX = minX;
    p.minY = minY;
    p.maxX = maxX;
    p.maxY = maxY;
    for (int e = 0; e < 3; ++e) {
        const int j = e == 2 ? 0 : e + 1;
        const int64_t dx = X[j] - X[e], dy = Y[j] - Y[e];
        // E(px, py) = dx * (py * S - Y0) - dy * (px * S - X0), S the sub-pixel scale.
        p.edgeA[e] = -dy * (1 << kSubBits);
        p.edgeB[e] = dx * (1 << kSubBits);
        // Top-left rule: pixels exactly on an edge belong to it only when it
        // is a top edge (horizontal, running right) or a left edge (running up).
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        p.edgeC[e] = -dx * Y[e] + dy * X[e] - (topLeft ? 0 : 1);
    }
    // A small triangle (at most 2 x 2 pixel centres in its bounds) that
    // covers none of them ends here, before its planes.
    if (maxX - minX <= 1 && maxY - minY <= 1 && !CoversACentre(p)) {
        o.prims.pop_back();
        return;
    }

    // Attribute planes over the snapped positions.
    const float fx[3] = {float(X[0]) / kSubScale, float(X[1]) / kSubScale, float(X[2]) / kSubScale};
    const float fy[3] = {float(Y[0]) / kSubScale, float(Y[1]) / kSubScale, float(Y[2]) / kSubScale};
    const float e1x = fx[1] - fx[0], e1y = fy[1] - fy[0], e2x = fx[2] - fx[0], e2y = fy[2] - fy[0];
    const float det = e1x * e2y - e2x * e1y;
    if (det == 0.0f) {
        o.prims.pop_back();
        return;
    }
    const float inv = 1.0f / det;

    p.data = uint32_t(o.pool.size());
    // Only the planes the pixels read are written (and ever read).
    float* d = o.pool.Append(kTriHeader + 3 * size_t(varyingCount_));
    d[0] = fx[0];
    d[1] = fy[0];
#if defined(__SSE2__)
    const __m128 vinv = _mm_set1_ps(inv), ve1x = _mm_set1_ps(e1x), ve1y = _mm_set1_ps(e1y), ve2x = _mm_set1_ps(e2x),
                 ve2y = _mm_set1_ps(e2y);
    {
        // The depth and 1/w planes side by side, with PlaneOf's operations.
        static_assert(offsetof(Corner, invW) == offsetof(Corner, z) + 4);
        auto zw = [](const Corner* c) {
            return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&c->z)));  // z, 1/w, 0, 0
        };
        const __m128 v0 = zw(sv[0]);
        const __m128 d1 = _mm_sub_ps(zw(sv[1]), v0), d2 = _mm_sub_ps(zw(sv[2]), v0);
        const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, ve2y), _mm_mul_ps(d2, ve1y)), vinv);
        const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, ve1x), _mm_mul_ps(d1, ve2x)), vinv);
        const __m128 steps = _mm_unpacklo_ps(dx, dy);  // dz/dx dz/dy d(1/w)/dx d(1/w)/dy
        d[2] = sv[0]->z;
        _mm_storel_pi(reinterpret_cast<__m64*>(d + 3), steps);
        d[5] = sv[0]->invW;
        _mm_storeh_pi(reinterpret_cast<__m64*>(d + 6), steps);
    }
#else
    PlaneOf(sv[0]->z, sv[1]->z, sv[2]->z, e1x, e1y, e2x, e2y, inv, d + 2);
    PlaneOf(sv[0]->invW, sv[1]->invW, sv[2]->invW, e1x, e1y, e2x, e2y, inv, d + 5);
#endif
    // Depth bias moves the whole plane; the slope part by its steepest step.
    const float bias = depthBias_ + slopeBias_ * std::max(std::fabs(d[3]), std::fabs(d[4]));
    d[2] += bias;
    if (o.hidden && DropHidden(*o.hidden, d, p)) {
        o.pool.Resize(p.data);
        o.prims.pop_back();
        return;
    }
    SetupVaryings(d, sv, flat, e1x, e1y, e2x, e2y, inv);
}

#if defined(VX_FAST_AVX2)
namespace {

// Four 32-bit lanes sign-extended to 64.
VX_AVX2 inline __m256i Wide(__m128i v) {
    return _mm256_cvtepi32_epi64(v);
}

// Column k of the rows r0..r3 (64-bit lanes) into c[k].
VX_AVX2 inline void Transpose4x64(__m256i r0, __m256i r1, __m256i r2, __m256i r3, __m256i* c) {
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    c[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
    c[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
    c[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
    c[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
}

}  // namespace

// SetupVaryings with two runs of four at once where they come in pairs.
VX_AVX2 inline __attribute__((always_inline)) void Rasterizer::SetupVaryings8(float* d, const Corner* const sv[3],
                                                                              const float* flat, float e1x, float e1y,
                                                                              float e2x, float e2y, float inv) const {
    const float* a[3] = {sv[0]->attr, sv[1]->attr, sv[2]->attr};
    const __m256 vinv = _mm256_set1_ps(inv), ve1x = _mm256_set1_ps(e1x), ve1y = _mm256_set1_ps(e1y),
                 ve2x = _mm256_set1_ps(e2x), ve2y = _mm256_set1_ps(e2y);
    // SetupRun's steps for runs r and r + 1, each 128-bit half a run.
    auto pair = [&](int r) VX_AVX2 {
        const int k = runs_[r].attr;
        float* vp0 = d + kTriHeader + 3 * runs_[r].var;
        float* vp1 = d + kTriHeader + 3 * runs_[r + 1].var;
        const __m256 v0 = _mm256_loadu_ps(a[0] + k);
        const __m256 d1 = _mm256_sub_ps(_mm256_loadu_ps(a[1] + k), v0), d2 = _mm256_sub_ps(_mm256_loadu_ps(a[2] + k), v0);
        const __m256 dx = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d1, ve2y), _mm256_mul_ps(d2, ve1y)), vinv);
        const __m256 dy = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(d2, ve1x), _mm256_mul_ps(d1, ve2x)), vinv);
        const __m256 v01 = _mm256_unpacklo_ps(v0, dx);
        const __m256 v23 = _mm256_unpackhi_ps(v0, dx);
        const __m256 y01 = _mm256_unpacklo_ps(dy, dy);
        const __m256 y23 = _mm256_unpackhi_ps(dy, dy);
        const __m256 o0 = _mm256_shuffle_ps(v01, _mm256_shuffle_ps(y01, v01, _MM_SHUFFLE(2, 2, 0, 0)),
                                            _MM_SHUFFLE(2, 0, 1, 0));
        const __m256 o1 = _mm256_shuffle_ps(_mm256_shuffle_ps(v01, y01, _MM_SHUFFLE(3, 3, 3, 3)), v23,
                                            _MM_SHUFFLE(1, 0, 2, 0));
        const __m256 o2 = _mm256_shuffle_ps(_mm256_shuffle_ps(y23, v23, _MM_SHUFFLE(2, 2, 0, 0)),
                                            _mm256_shuffle_ps(v23, y23, _MM_SHUFFLE(3, 3, 3, 3)),
                                            _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storeu_ps(vp0, _mm256_castps256_ps128(o0));
        _mm_storeu_ps(vp0 + 4, _mm256_castps256_ps128(o1));
        _mm_storeu_ps(vp0 + 8, _mm256_castps256_ps128(o2));
        _mm_storeu_ps(vp1, _mm256_extractf128_ps(o0, 1));
        _mm_storeu_ps(vp1 + 4, _mm256_extractf128_ps(o1, 1));
        _mm_storeu_ps(vp1 + 8, _mm256_extractf128_ps(o2, 1));
    };
    if (allPaired_) {
        for (int r = 0; r < runCount_; r += 2) pair(r);
        return;
    }
    const PlaneSteps steps(e1x, e1y, e2x, e2y, inv);
    for (int r = 0; r < runCount_;) {
        const VaryingRun& run = runs_[r];
        if (run.pairNext) {
            pair(r);
            r += 2;
            continue;
        }
        SetupRun(d, d + kTriHeader + 3 * run.var, run.attr, run.count, run.flat ? flat : nullptr, run.var, a, steps);
        ++r;
    }
}

// Four triangles at once, one a lane, each lane taking SetupTriangle's steps:
// the edges are exact integers, and every float goes through the same
// operations in the same order, so the primitives and planes come out the
// same, bit for bit, in the same order.
VX_AVX2 void Rasterizer::SetupTriangles4(SetupOut& o, const CornerTriangle* t) {
    // Corner i's snapped position, a triangle a lane.
    __m128i X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        auto xy = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t[k].corner[i]->X)); };
        static_assert(offsetof(Corner, X) == 0 && offsetof(Corner, Y) == 4);
        const __m128i xy01 = _mm_unpacklo_epi32(xy(0), xy(1));  // X0 X1 Y0 Y1
        const __m128i xy23 = _mm_unpacklo_epi32(xy(2), xy(3));
        X[i] = _mm_unpacklo_epi64(xy01, xy23);
        Y[i] = _mm_unpackhi_epi64(xy01, xy23);
    }
    // In 32-bit lanes only when every difference fits in 32 bits, as it
    // does for positions within 2^22 pixels of the origin; farther out,
    // one at a time.
    {
        const __m128i half = _mm_set1_epi32(1 << 30);
        __m128i outside = _mm_setzero_si128();
        for (int i = 0; i < 3; ++i)
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_add_epi32(X[i], half), _mm_add_epi32(Y[i], half)));
        if (_mm_movemask_ps(_mm_castsi128_ps(outside))) {
            for (int k = 0; k < 4; ++k) SetupTriangle(o, *t[k].corner[0], *t[k].corner[1], *t[k].corner[2], t[k].flat);
            return;
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i area = _mm256_sub_epi64(_mm256_mul_epi32(Wide(_mm_sub_epi32(X[1], X[0])), Wide(_mm_sub_epi32(Y[2], Y[0]))),
                                          _mm256_mul_epi32(Wide(_mm_sub_epi32(X[2], X[0])), Wide(_mm_sub_epi32(Y[1], Y[0]))));
    const __m256i negative = _mm256_cmpgt_epi64(zero, area);
    const int counterClockwise = _mm256_movemask_pd(_mm256_castsi256_pd(negative));
    int live = ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(area, zero))) & 0xF;
    if (cullMode_ == D3DCULL_CW)
        live &= counterClockwise;
    else if (cullMode_ == D3DCULL_CCW)
        live &= ~counterClockwise;
    if (!live) return;
    // Edges run clockwise: counterclockwise lanes swap corners 1 and 2.
    const __m128i swap =
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(negative, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
    {
        const __m128i x1 = X[1], y1 = Y[1];
        X[1] = _mm_blendv_epi8(X[1], X[2], swap);
        X[2] = _mm_blendv_epi8(X[2], x1, swap);
        Y[1] = _mm_blendv_epi8(Y[1], Y[2], swap);
        Y[2] = _mm_blendv_epi8(Y[2], y1, swap);
    }
    const Corner* sv[4][3];
    for (int k = 0; k < 4; ++k) {
        const bool s = (counterClockwise >> k) & 1;
        sv[k][0] = t[k].corner[0];
        sv[k][1] = t[k].corner[s ? 2 : 1];
        sv[k][2] = t[k].corner[s ? 1 : 2];
    }

    // Bounds, as SetupTriangle clamps them.
    const __m128i mask = _mm_set1_epi32((1 << kSubBits) - 1);
    __m128i minX = _mm_max_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_min_epi32(_mm_min_epi32(X[0], X[1]), X[2]), mask), kSubBits),
        _mm_set1_epi32(clipX0_));
    __m128i minY = _mm_max_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_min_epi32(_mm_min_epi32(Y[0], Y[1]), Y[2]), mask), kSubBits),
        _mm_set1_epi32(clipY0_));
    __m128i maxX = _mm_min_epi32(_mm_srai_epi32(_mm_max_epi32(_mm_max_epi32(X[0], X[1]), X[2]), kSubBits),
                                 _mm_set1_epi32(clipX1_));
    __m128i maxY = _mm_min_epi32(_mm_srai_epi32(_mm_max_epi32(_mm_max_epi32(Y[0], Y[1]), Y[2]), kSubBits),
                                 _mm_set1_epi32(clipY1_));
    live &= ~_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpgt_epi32(minX, maxX), _mm_cmpgt_epi32(minY, maxY))));
    // At most 2 x 2 pixel centres in the bounds.
    const __m128i two = _mm_set1_epi32(2);
    const int small = _mm_movemask_ps(_mm_castsi128_ps(
        _mm_and_si128(_mm_cmplt_epi32(_mm_sub_epi32(maxX, minX), two), _mm_cmplt_epi32(_mm_sub_epi32(maxY, minY), two))));

    // Edge functions, with the top-left rule.
    __m256i A[3], B[3], C[3];
    for (int e = 0; e < 3; ++e) {
        const int j = e == 2 ? 0 : e + 1;
        const __m128i dx = _mm_sub_epi32(X[j], X[e]), dy = _mm_sub_epi32(Y[j], Y[e]);
        const __m256i dxw = Wide(dx), dyw = Wide(dy);
        A[e] = _mm256_slli_epi64(_mm256_sub_epi64(zero, dyw), kSubBits);
        B[e] = _mm256_slli_epi64(dxw, kSubBits);
        const __m128i topLeft = _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi32(dy, _mm_setzero_si128()), _mm_cmpgt_epi32(dx, _mm_setzero_si128())),
            _mm_cmplt_epi32(dy, _mm_setzero_si128()));
        C[e] = _mm256_add_epi64(_mm256_sub_epi64(_mm256_mul_epi32(dyw, Wide(X[e])), _mm256_mul_epi32(dxw, Wide(Y[e]))),
                                Wide(_mm_andnot_si128(topLeft, _mm_set1_epi32(-1))));
    }

    // Attribute planes over the snapped positions.
    const __m128 scale = _mm_set1_ps(1.0f / kSubScale);  // exact: a power of two
    __m128 fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = _mm_mul_ps(_mm_cvtepi32_ps(X[i]), scale);
        fy[i] = _mm_mul_ps(_mm_cvtepi32_ps(Y[i]), scale);
    }
    const __m128 e1x = _mm_sub_ps(fx[1], fx[0]), e1y = _mm_sub_ps(fy[1], fy[0]), e2x = _mm_sub_ps(fx[2], fx[0]),
                 e2y = _mm_sub_ps(fy[2], fy[0]);
    const __m128 det = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e2x, e1y));
    live &= ~_mm_movemask_ps(_mm_cmpeq_ps(det, _mm_setzero_ps()));
    if (!live) return;
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
    // Depth and 1/w of each corner, a triangle a lane.
    __m128 Z[3], W[3];
    for (int i = 0; i < 3; ++i) {
        auto zw = [&](int k) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&sv[k][i]->z))); };
        const __m128 zw01 = _mm_unpacklo_ps(zw(0), zw(1));  // z0 z1 w0 w1
        const __m128 zw23 = _mm_unpacklo_ps(zw(2), zw(3));
        Z[i] = _mm_movelh_ps(zw01, zw23);
        W[i] = _mm_movehl_ps(zw23, zw01);
    }
    auto steps = [&](const __m128* v, __m128& dx, __m128& dy) {
        const __m128 d1 = _mm_sub_ps(v[1], v[0]), d2 = _mm_sub_ps(v[2], v[0]);
        dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, e2y), _mm_mul_ps(d2, e1y)), inv);
        dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, e1x), _mm_mul_ps(d1, e2x)), inv);
    };
    __m128 zx, zy, wx, wy;
    steps(Z, zx, zy);
    steps(W, wx, wy);
    // std::max(|dz/dx|, |dz/dy|) is _mm_max_ps(|dz/dy|, |dz/dx|), NaNs included.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 bias = _mm_add_ps(_mm_set1_ps(depthBias_),
                                   _mm_mul_ps(_mm_set1_ps(slopeBias_),
                                              _mm_max_ps(_mm_and_ps(zy, magnitude), _mm_and_ps(zx, magnitude))));
    // The header of each lane: refX, refY, z, dz/dx | dz/dy, 1/w, d(1/w)/dx, d(1/w)/dy.
    __m128 h0 = fx[0], h1 = fy[0], h2 = _mm_add_ps(Z[0], bias), h3 = zx;
    __m128 h4 = zy, h5 = W[0], h6 = wx, h7 = wy;
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
    _MM_TRANSPOSE4_PS(h4, h5, h6, h7);
    const __m128 head[2][4] = {{h0, h1, h2, h3}, {h4, h5, h6, h7}};
    // Bounds and edges of each lane, laid out as Prim holds them.
    static_assert(offsetof(Prim, minY) == offsetof(Prim, minX) + 4 && offsetof(Prim, maxX) == offsetof(Prim, minX) + 8 &&
                  offsetof(Prim, maxY) == offsetof(Prim, minX) + 12);
    static_assert(offsetof(Prim, edgeB) == offsetof(Prim, edgeA) + 24 && offsetof(Prim, edgeC) == offsetof(Prim, edgeB) + 24);
    {
        __m128 b0 = _mm_castsi128_ps(minX), b1 = _mm_castsi128_ps(minY), b2 = _mm_castsi128_ps(maxX),
               b3 = _mm_castsi128_ps(maxY);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        minX = _mm_castps_si128(b0);
        minY = _mm_castps_si128(b1);
        maxX = _mm_castps_si128(b2);
        maxY = _mm_castps_si128(b3);
    }
    const __m128i bounds[4] = {minX, minY, maxX, maxY};
    __m256i edges0[4], edges1[4];  // A0 A1 A2 B0, B1 B2 C0 C1
    Transpose4x64(A[0], A[1], A[2], B[0], edges0);
    Transpose4x64(B[1], B[2], C[0], C[1], edges1);
    alignas(32) int64_t c2[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c2), C[2]);
    alignas(16) float le1x[4], le1y[4], le2x[4], le2y[4], linv[4];
    _mm_store_ps(le1x, e1x);
    _mm_store_ps(le1y, e1y);
    _mm_store_ps(le2x, e2x);
    _mm_store_ps(le2y, e2y);
    _mm_store_ps(linv, inv);

    // Room for all four, what is not used given back.
    const size_t poolSize = kTriHeader + 3 * size_t(varyingCount_);
    const size_t primBase = o.prims.size(), poolBase = o.pool.size();
    Prim* prims = o.prims.Append(4);
    float* pool = o.pool.Append(4 * poolSize);
    // The lines of the four after the next, to be written: last draw
    // another worker's tiles read them. On 8 threads set-up took a tenth
    // longer without.
    PrefetchForWrite(reinterpret_cast<uintptr_t>(prims) + 8 * sizeof(Prim), 4 * sizeof(Prim));
    PrefetchForWrite(reinterpret_cast<uintptr_t>(pool) + 8 * poolSize * sizeof(float), 4 * poolSize * sizeof(float));
    size_t made = 0;
    for (int k = 0; k < 4; ++k) {
        if (!((live >> k) & 1)) continue;
        Prim& p = prims[made];
        p.kind = PrimKind::Triangle;
        p.counterClockwise = (counterClockwise >> k) & 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&p.minX), bounds[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&p.edgeA[0]), edges0[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&p.edgeB[1]), edges1[k]);
        p.edgeC[2] = c2[k];
        if (((small >> k) & 1) && !CoversACentre(p)) continue;
        p.data = uint32_t(poolBase + made * poolSize);
        float* d = pool + made * poolSize;
        _mm_storeu_ps(d, head[0][k]);
        _mm_storeu_ps(d + 4, head[1][k]);
        if (o.hidden && DropHidden(*o.hidden, d, p)) continue;
        SetupVaryings8(d, sv[k], t[k].flat, le1x[k], le1y[k], le2x[k], le2y[k], linv[k]);
        ++made;
    }
    o.prims.Resize(primBase + made);
    o.pool.Resize(poolBase + made * poolSize);
}
#endif

void Rasterizer::SetupLine(SetupOut& o, const ScreenVertex& a, const ScreenVertex& b, const float* flat) {
    // An end projected to infinity has no pixels to name.
    if (!FinitePosition(a.x, a.y) || !FinitePosition(b.x, b.y)) return;
    Prim p{};
    p.kind = PrimKind::Line;
    const float lo[2] = {std::min(a.x, b.x), std::min(a.y, b.y)};
    const float hi[2] = {std::max(a.x, b.x), std::max(a.y, b.y)};
    p.minX = std::max(FloorPixel(lo[0] - 1.0f), clipX0_);
    p.minY = std::max(FloorPixel(lo[1] - 1.0f), clipY0_);
    p.maxX = std::min(CeilPixel(hi[0] + 1.0f), clipX1_);
    p.maxY = std::min(CeilPixel(hi[1] + 1.0f), clipY1_);
    if (p.minX > p.maxX || p.minY > p.maxY) return;
    p.data = uint32_t(o.pool.size());
    float* d = o.pool.Append(kLineHeader + 2 * size_t(varyingCount_));
    const ScreenVertex* ends[2] = {&a, &b};
    for (int e = 0; e < 2; ++e) {
        d[4 * e + 0] = ends[e]->x;
        d[4 * e + 1] = ends[e]->y;
        d[4 * e + 2] = ends[e]->z + depthBias_;
        d[4 * e + 3] = ends[e]->invW;
        float* v = d + kLineHeader + e * varyingCount_;
        for (int i = 0; i < varyingCount_; ++i)
            v[i] = ((flat && i < kVarFog) ? flat[i] : ends[e]->var[i]) * ends[e]->invW;
    }
    *o.prims.Append(1) = p;
}

void Rasterizer::SetupPoint(SetupOut& o, const ScreenVertex& v) {
    if (!FinitePosition(v.x, v.y)) return;
    Prim p{};
    p.kind = PrimKind::Point;
    const float half = std::min(std::max(1.0f, v.pointSize), 8192.0f) * 0.5f;
    // Pixels whose centres lie in [x - half, x + half), top-left inclusive.
    p.minX = std::max(CeilPixel(v.x - half), clipX0_);
    p.minY = std::max(CeilPixel(v.y - half), clipY0_);
    p.maxX = std::min(CeilPixel(v.x + half) - 1, clipX1_);
    p.maxY = std::min(CeilPixel(v.y + half) - 1, clipY1_);
    if (!(v.x - half < float(clipX1_ + 1) && v.x + half > float(clipX0_ - 1) && v.y - half < float(clipY1_ + 1) &&
          v.y + half > float(clipY0_ - 1)))
        return;
    if (p.minX > p.maxX || p.minY > p.maxY) return;
    p.data = uint32_t(o.pool.size());
    float* d = o.pool.Append(kPointHeader + size_t(varyingCount_));
    d[0] = v.x;
    d[1] = v.y;
    d[2] = v.z + depthBias_;
    d[3] = v.invW;
    d[4] = half * 2.0f;
    std::memcpy(d + kPointHeader, v.var, sizeof(float) * size_t(varyingCount_));
    *o.prims.Append(1) = p;
}

}  // namespace vxr
