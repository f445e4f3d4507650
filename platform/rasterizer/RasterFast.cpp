// The fast triangle walker. Fixed-function draws whose pixel work fits
// FastPixelPlan are shaded here: the four channels of a colour at once with
// SSE2, the draw's states fixed as template arguments (one span function
// chosen per draw) and plan data, no per-pixel calls through pointers.
// Every value is computed with the same operations in the same order as the
// general path (RasterTriangle, PixelPipeline, TextureSampler), so the
// pictures are identical; the general path stays the reference and serves
// everything else (and processors without SSE2). Colours are held in memory
// order: blue, green, red, alpha. Pixel programs' quads get their depth,
// blending and write here too (FastQuadOut), four lanes side by side.
#include <cmath>
#include <cstring>

#include "FastOutput.h"
#include "FastSampler.h"
#include "Rasterizer.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)

namespace {

// Depth compare fixed per instance; kDepthOther reads the function.
enum DepthMode : int { kDepthNone, kDepthLessEqual, kDepthLess, kDepthOther };

// Saturate's result for every lane: NaN and negatives to 0, above 1 to 1.
inline __m128 Saturate4(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Lanes set in a four-lane mask (without a library call where the
// processor has no population count).
inline uint32_t LaneCount(unsigned mask) {
    return (0x4332322132212110ull >> (4 * (mask & 0xF))) & 0xF;
}

// Depth and stencil of a quad's lanes at depth values z: the lanes that
// pass, counted in stats.
template <int kDepth>
VX_OUTPUT_INLINE unsigned QuadDepth(const FastPixelPlan& plan, const PixelPipeline& pixels, int x, int y,
                                    unsigned lanes, __m128 z, bool counterClockwise, DrawStats& stats) {
    if (kDepth == FastPixelPlan::kDepth24 || kDepth == FastPixelPlan::kDepth32) {
        const fastout::QuadAt at(*plan.depth, x, y);
        const __m128i words = fastout::LoadQuad(at, lanes);
        const __m128i values =
            kDepth == FastPixelPlan::kDepth24 ? fastout::Depth24Values(z) : fastout::Depth32Values(z);
        __m128i written;
        lanes = fastout::DepthTest<kDepth>(plan.depthFunc, words, values, lanes, written);
        if (plan.depthWrite && lanes) fastout::StoreQuad(at, lanes, written);
    } else if (kDepth == FastPixelPlan::kDepthGeneral) {
        alignas(16) float zs[4];
        _mm_store_ps(zs, z);
        for (int l = 0; l < 4; ++l)
            if ((lanes & (1u << l)) && !pixels.DepthStencil(x + (l & 1), y + (l >> 1), zs[l], counterClockwise))
                lanes &= ~(1u << l);
    }
    stats.samplesPassed += LaneCount(lanes);
    return lanes;
}

// The first `count` (1 to 4) of four words in a row, the others zero; read
// as whole registers, not through memory (a vector load after narrower
// stores would wait for them).
inline __m128i LoadWords(const uint8_t* at, int count) {
    if (count >= 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    uint32_t w[3] = {};
    for (int l = 0; l < count; ++l) std::memcpy(&w[l], at + 4 * l, 4);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(w[0])), _mm_cvtsi32_si128(int(w[1]))),
                              _mm_cvtsi32_si128(int(w[2])));
}

// Stores the words of the lanes set in `lanes`: four in a row at once when
// all are, else one by one (a lane past the span may be another tile's).
inline void StoreLanes(uint8_t* at, __m128i words, unsigned lanes) {
    if (lanes == 0xF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), words);
        return;
    }
    alignas(16) uint32_t w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1u << l)) std::memcpy(at + 4 * l, &w[l], 4);
}

// A plane c0 + c1 * fx + c2 * fy with its row term c2 * fy given, in
// RasterTriangle's order of operations.
inline __m128 Plane4(__m128 c0, __m128 c1, __m128 row, __m128 fx) {
    return _mm_add_ps(_mm_add_ps(c0, _mm_mul_ps(c1, fx)), row);
}

// RowSpan's bounds row after row without its divisions. Each edge bounds
// x by floor(K / |A|) (K = B * y + C, negated for a left bound), kept as
// quotient and remainder and stepped by B's each row; an edge with A = 0
// only keeps K's sign.
class RowBounds {
public:
    RowBounds(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC, int y) {
        for (int e = 0; e < 3; ++e) {
            Edge& d = edge_[e];
            const int64_t A = edgeA[e], K = edgeB[e] * y + edgeC[e];
            d.kind = A > 0 ? kLeft : (A < 0 ? kRight : kFlat);
            if (d.kind == kFlat) {
                d.q = K;
                d.qb = edgeB[e];
                continue;
            }
            d.a = A > 0 ? A : -A;
            d.q = FloorDiv(K, d.a);
            d.r = K - d.q * d.a;
            d.qb = FloorDiv(edgeB[e], d.a);
            d.rb = edgeB[e] - d.qb * d.a;
        }
    }

    // This row's span within [x0, x1] (false when empty), then on to the next row.
    bool Next(int64_t x0, int64_t x1, int64_t& lo, int64_t& hi) {
        lo = x0;
        hi = x1;
        for (Edge& d : edge_) {
            if (d.kind == kLeft)
                lo = lo > -d.q ? lo : -d.q;
            else if (d.kind == kRight)
                hi = hi < d.q ? hi : d.q;
            else if (d.q < 0)
                lo = hi + 1;
            d.q += d.qb;
            if (d.kind != kFlat) {
                d.r += d.rb;
                if (d.r >= d.a) {
                    d.r -= d.a;
                    ++d.q;
                }
            }
        }
        return lo <= hi;
    }

private:
    enum Kind : uint8_t { kLeft, kRight, kFlat };
    struct Edge {
        int64_t q = 0, r = 0, qb = 0, rb = 0, a = 1;  // kFlat: q is K, qb is B
        Kind kind = kFlat;
    };
    Edge edge_[3];
};

}  // namespace

namespace sse2 {
#define VX_SPAN_TARGET
#include "FastSpanKernel.inc"
#undef VX_SPAN_TARGET
}  // namespace sse2

#if defined(VX_FAST_AVX2)
namespace avx2 {
#define VX_SPAN_TARGET VX_AVX2
#include "FastSpanKernel.inc"
#undef VX_SPAN_TARGET
}  // namespace avx2
#endif

// Every covered row of a triangle (FastSpanKernel.inc), in AVX2's encoding
// where the processor has it.
template <int kDepth, bool kDepthWrite, bool kBlend, int kStages, bool kFog>
void Rasterizer::FastSpan(const FastTriangleArgs& a, const Prim& p, int x0, int y0, int x1, int y1, DrawStats& stats) {
#if defined(VX_FAST_AVX2)
    if (FastAvx2()) {
        avx2::SpanKernel<kDepth, kDepthWrite, kBlend, kStages, kFog>(a, p, x0, y0, x1, y1, stats);
        return;
    }
#endif
    sse2::SpanKernel<kDepth, kDepthWrite, kBlend, kStages, kFog>(a, p, x0, y0, x1, y1, stats);
}

// ShadeQuad's work on the four lanes at once: depth and stencil before the
// program where the draw allows, else after it and the alpha test; fog,
// blending, the colour mask and the write. Only live lanes (inside the
// target) are tested or changed.
template <int kDepth, int kBlend, bool kFog>
void Rasterizer::FastQuadOut(int x, int y, uint8_t live, const float* z, const float* fog, const float* eye,
                             bool counterClockwise, TileContext& tc) {
    const FastPixelPlan& plan = fast_->plan;
    unsigned lanes = live;
    if (earlyQuadDepth_) {
        lanes = QuadDepth<kDepth>(plan, pixels_, x, y, lanes, _mm_load_ps(z), counterClockwise, tc.stats);
        if (!lanes) return;
    }
    RunQuadProgram(tc);
    lanes &= ~unsigned(tc.quad.killed);
    if (!lanes) return;
    const QuadReg& c = program_.Color(tc.quad);
    // Memory order: blue, green, red, alpha.
    __m128 color[4] = {_mm_loadu_ps(c.v[2]), _mm_loadu_ps(c.v[1]), _mm_loadu_ps(c.v[0]), _mm_loadu_ps(c.v[3])};
    if (kFog) {
        // ApplyFog's arithmetic on the program's colour, before Write's saturate.
        __m128 k;
        if (plan.tableFog) {
            alignas(16) float ks[4];
            for (int l = 0; l < 4; ++l) ks[l] = pixels_.FogFactor(fog[l], z[l], eye[l]);
            k = _mm_load_ps(ks);
        } else {
            k = Saturate4(_mm_load_ps(fog));
        }
        for (int ch = 0; ch < 3; ++ch) {
            const __m128 f = _mm_set1_ps(fast_->fogColor[ch]);
            color[ch] = _mm_add_ps(f, _mm_mul_ps(_mm_sub_ps(color[ch], f), k));
        }
    }
    for (__m128& ch : color) ch = Saturate4(ch);
    if (!earlyQuadDepth_) {
        if (plan.alphaTest) lanes &= fastout::AlphaTestLanes(plan, color[3]);
        if (!lanes) return;
        const __m128 zv = program_.WritesDepth() ? _mm_loadu_ps(program_.Depth(tc.quad).v[0]) : _mm_load_ps(z);
        lanes = QuadDepth<kDepth>(plan, pixels_, x, y, lanes, zv, counterClockwise, tc.stats);
        if (!lanes) return;
    }
    tc.stats.pixelsWritten += LaneCount(lanes);
    if (!plan.writeMask) return;
    const fastout::QuadAt at(*plan.target, x, y);
    const bool readsTarget = kBlend != FastPixelPlan::kOpaque || plan.writeMask != 0xF;
    const __m128i old = readsTarget ? fastout::LoadQuad(at, lanes) : _mm_setzero_si128();
    fastout::StoreQuad(at, lanes, fastout::BlendPack<kBlend>(plan, color, old));
}

namespace {

// The plan's fog colour in memory order: blue, green, red, alpha.
template <typename Draw>
void SetFastFogColor(Draw& fd) {
    const Vec4& fc = fd.plan.fogColor;
    fd.fogColor[0] = fc.z;
    fd.fogColor[1] = fc.y;
    fd.fogColor[2] = fc.x;
    fd.fogColor[3] = fc.w;
}

}  // namespace

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    fastQuadOut_ = nullptr;
    if (!fast_) fast_ = std::make_unique<FastDraw>();
    FastDraw& fd = *fast_;
    if (!fastPaths_) return false;
    if (programmable_) {
        fd.plan = FastPixelPlan{};
        if (!pixels_.FastOutput(fd.plan)) return false;
        SetFastFogColor(fd);
        // Every combination of the template arguments, indexed [fog][depth][blend].
#define VX_QUAD_OUTS(D, F)                                               \
    {                                                                    \
        &Rasterizer::FastQuadOut<D, FastPixelPlan::kOpaque, F>,          \
            &Rasterizer::FastQuadOut<D, FastPixelPlan::kSourceAlpha, F>, \
            &Rasterizer::FastQuadOut<D, FastPixelPlan::kBlendGeneral, F> \
    }
#define VX_FOG_QUAD_OUTS(F)                                                                         \
    {                                                                                               \
        VX_QUAD_OUTS(FastPixelPlan::kNoDepth, F), VX_QUAD_OUTS(FastPixelPlan::kDepth24, F),         \
            VX_QUAD_OUTS(FastPixelPlan::kDepth32, F), VX_QUAD_OUTS(FastPixelPlan::kDepthGeneral, F) \
    }
        static const FastQuadOutFn kQuadOuts[2][4][3] = {VX_FOG_QUAD_OUTS(false), VX_FOG_QUAD_OUTS(true)};
#undef VX_FOG_QUAD_OUTS
#undef VX_QUAD_OUTS
        fastQuadOut_ = kQuadOuts[fd.plan.fog ? 1 : 0][fd.plan.depthKind][fd.plan.blendKind];
        return true;
    }
    if (!pixels_.FastPlan(fd.plan)) return false;
    const FastPixelPlan& plan = fd.plan;
    for (uint32_t s = 0; s < plan.stageCount; ++s)
        if (plan.stages[s].texture && (!textureStage_[s] || vertices_.ProjectDivisor(s) >= 0)) return false;
    // Memory order: blue, green, red, alpha.
    const Vec4& f = plan.factor;
    fd.factor[0] = f.z;
    fd.factor[1] = f.y;
    fd.factor[2] = f.x;
    fd.factor[3] = f.w;
    SetFastFogColor(fd);

    fd.pixels = &pixels_;
    // The two common compares of 24-bit depth fixed; the rest reads the plan.
    const bool depth24 = plan.depthKind == FastPixelPlan::kDepth24;
    const int depth = !plan.depth                                     ? kDepthNone
                      : depth24 && plan.depthFunc == D3DCMP_LESSEQUAL ? kDepthLessEqual
                      : depth24 && plan.depthFunc == D3DCMP_LESS      ? kDepthLess
                                                                      : kDepthOther;
    // Every combination of the template arguments, indexed
    // [fog][depth][depth write][blend][stages - 1].
    using Span = FastSpanFn;
#define VX_SPANS(D, F)                                                                                   \
    {                                                                                                    \
        {{&Rasterizer::FastSpan<D, false, false, 1, F>, &Rasterizer::FastSpan<D, false, false, 2, F>},   \
         {&Rasterizer::FastSpan<D, false, true, 1, F>, &Rasterizer::FastSpan<D, false, true, 2, F>}},    \
            {{&Rasterizer::FastSpan<D, true, false, 1, F>, &Rasterizer::FastSpan<D, true, false, 2, F>}, \
             {&Rasterizer::FastSpan<D, true, true, 1, F>, &Rasterizer::FastSpan<D, true, true, 2, F>}},  \
    }
#define VX_FOG_SPANS(F) \
    { VX_SPANS(kDepthNone, F), VX_SPANS(kDepthLessEqual, F), VX_SPANS(kDepthLess, F), VX_SPANS(kDepthOther, F) }
    static const Span kSpans[2][4][2][2][2] = {VX_FOG_SPANS(false), VX_FOG_SPANS(true)};
#undef VX_FOG_SPANS
#undef VX_SPANS
    fastSpan_ = kSpans[plan.fog ? 1 : 0][depth][plan.depthWrite ? 1 : 0][plan.blend ? 1 : 0][plan.stageCount - 1];
    return true;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    FastTriangleArgs a{TrianglePlanes(p.planes), fast_.get(), {}, {}, {}};
    // Diffuse planes in memory order (blue, green, red, alpha).
    const float* dv = a.planes.var + 3 * kVarDiffuse;
    for (int k = 0; k < 3; ++k) {
        a.diffuse[k][0] = dv[3 * 2 + k];
        a.diffuse[k][1] = dv[3 * 1 + k];
        a.diffuse[k][2] = dv[3 * 0 + k];
        a.diffuse[k][3] = dv[3 * 3 + k];
    }
    for (uint32_t s = 0; s < a.draw->plan.stageCount; ++s) {
        const float* t = a.planes.var + 3 * (kVarTex + 4 * int(s));
        std::memcpy(a.texture[s], t, sizeof a.texture[s]);
    }
    if (a.draw->plan.fog && !a.draw->plan.tableFog) std::memcpy(a.fog, a.planes.var + 3 * kVarFog, sizeof a.fog);
    fastSpan_(a, p, x0, y0, x1, y1, tc.stats);
}

#else  // no SSE2: the general path draws everything

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    fastQuadOut_ = nullptr;
    return false;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    RasterTriangle(p, x0, y0, x1, y1, tc);
}

#endif

}  // namespace vxr
