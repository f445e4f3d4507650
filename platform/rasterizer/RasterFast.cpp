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

inline uint32_t Pack(__m128 v) {
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i w = _mm_packs_epi32(i, i);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

inline float Lane3(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Lanes 0..2 of c, lane 3 from a's lane 3.
inline __m128 WithAlpha(__m128 c, __m128 a) {
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    return _mm_or_ps(_mm_andnot_ps(mask, c), _mm_and_ps(mask, a));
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
        if (plan.depthWrite && lanes) fastout::StoreQuad(at, lanes, written, words);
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

template <int kMode>
inline bool DepthPasses(uint32_t func, uint32_t value, uint32_t stored) {
    if (kMode == kDepthLessEqual) return value <= stored;
    if (kMode == kDepthLess) return value < stored;
    return Compare(func, value, stored);
}

}  // namespace

// The covered runs of a triangle in a tile: interpolation as RasterTriangle
// does it, then the stages, vertex fog, depth, blending and the write. The
// runs' pixels fill four lanes at a time in order, across rows, so a small
// triangle's few pixels per row still share vectors; every lane is computed
// on its own, so the grouping does not change a result.
template <int kDepth, bool kDepthWrite, bool kBlend, int kStages, bool kFog>
void Rasterizer::FastSpan(const FastTriangleArgs& a, const FastRun* runs, int count, DrawStats& stats) {
    const __m128 diffuse0 = _mm_load_ps(a.diffuse[0]), diffuse1 = _mm_load_ps(a.diffuse[1]),
                 diffuse2 = _mm_load_ps(a.diffuse[2]);
    const FastDraw& fd = *a.draw;
    const FastPixelPlan& plan = fd.plan;
    const float* z = a.planes.z;
    const float* wp = a.planes.invW;
    const uint32_t targetOr = plan.targetAlpha ? 0u : 0xFF000000u;
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 src[FastPixelPlan::kSourceCount];
    src[FastPixelPlan::kFactor] = _mm_loadu_ps(fd.factor);
    src[FastPixelPlan::kOne] = one;
    const __m128 fogColor = _mm_loadu_ps(fd.fogColor);

    const __m128 z0 = _mm_set1_ps(z[0]), z1 = _mm_set1_ps(z[1]), z2 = _mm_set1_ps(z[2]);
    const __m128 w0 = _mm_set1_ps(wp[0]), w1 = _mm_set1_ps(wp[1]), w2 = _mm_set1_ps(wp[2]);
    const __m128 refX = _mm_set1_ps(a.planes.refX), refY = _mm_set1_ps(a.planes.refY);
    int run = 0, next = count > 0 ? runs[0].lo : 0;
    // Four pixels at a time up to the level of detail, lane by lane after.
    while (run < count) {
        alignas(16) int32_t xs[4], ys[4];
        int lanes = 0;
        if (runs[run].hi - next >= 3) {
            // Four in a row: the common case of wide triangles.
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_add_epi32(_mm_set1_epi32(next), _mm_setr_epi32(0, 1, 2, 3)));
            _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_set1_epi32(runs[run].y));
            lanes = 4;
            next += 4;
            if (next > runs[run].hi && ++run < count) next = runs[run].lo;
        }
        while (lanes < 4 && run < count) {
            xs[lanes] = next;
            ys[lanes] = runs[run].y;
            ++lanes;
            if (++next > runs[run].hi && ++run < count) next = runs[run].lo;
        }
        // Lanes past the last pixel repeat it (computed, never written).
        for (int l = lanes; l < 4; ++l) {
            xs[l] = xs[lanes - 1];
            ys[l] = ys[lanes - 1];
        }
        unsigned live = (1u << lanes) - 1;
        const __m128 fx4 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(xs))), refX);
        const __m128 fy4 = _mm_sub_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(ys))), refY);
        if (kDepth != kDepthNone) {
            const __m128 z4 = _mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(z1, fx4)), _mm_mul_ps(z2, fy4));
            alignas(16) uint32_t values[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(values),
                            _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Saturate4(z4), _mm_set1_ps(float(0xFFFFFF))),
                                                        _mm_set1_ps(0.5f))));
            for (int l = 0; l < lanes; ++l) {
                uint8_t* depthAt = plan.depth->bits + int64_t(ys[l]) * plan.depth->pitch + int64_t(xs[l]) * 4;
                uint32_t word;
                std::memcpy(&word, depthAt, 4);
                if (!DepthPasses<kDepth>(plan.depthFunc, values[l], word >> 8)) {
                    live &= ~(1u << l);
                    continue;
                }
                if (kDepthWrite) {
                    word = (word & 0xFFu) | (values[l] << 8);
                    std::memcpy(depthAt, &word, 4);
                }
            }
            if (!live) continue;
        }
        const __m128 w4 = _mm_div_ps(one, _mm_add_ps(_mm_add_ps(w0, _mm_mul_ps(w1, fx4)), _mm_mul_ps(w2, fy4)));
        alignas(16) float fxs[4], fys[4], ws[4], cus[2][4], cvs[2][4], lods[2][4];
        _mm_store_ps(fxs, fx4);
        _mm_store_ps(fys, fy4);
        _mm_store_ps(ws, w4);
        for (int s = 0; s < kStages; ++s) {
            const FastPixelPlan::Stage& st = plan.stages[s];
            if (!st.texture) continue;
            const float* u = a.texture[s];  // u plane, then v plane
            const __m128 u1 = _mm_set1_ps(u[1]), u2 = _mm_set1_ps(u[2]), v1 = _mm_set1_ps(u[4]), v2 = _mm_set1_ps(u[5]);
            const __m128 cu =
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(u[0]), _mm_mul_ps(u1, fx4)), _mm_mul_ps(u2, fy4)), w4);
            const __m128 cv =
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(u[3]), _mm_mul_ps(v1, fx4)), _mm_mul_ps(v2, fy4)), w4);
            const __m128 dudx = _mm_mul_ps(_mm_sub_ps(u1, _mm_mul_ps(cu, w1)), w4);
            const __m128 dudy = _mm_mul_ps(_mm_sub_ps(u2, _mm_mul_ps(cu, w2)), w4);
            const __m128 dvdx = _mm_mul_ps(_mm_sub_ps(v1, _mm_mul_ps(cv, w1)), w4);
            const __m128 dvdy = _mm_mul_ps(_mm_sub_ps(v2, _mm_mul_ps(cv, w2)), w4);
            _mm_store_ps(cus[s], cu);
            _mm_store_ps(cvs[s], cv);
            _mm_store_ps(lods[s], FastLod4(st.sampler, dudx, dvdx, dudy, dvdy));
        }
        for (int l = 0; l < lanes; ++l) {
            if (!(live & (1u << l))) continue;
            ++stats.samplesPassed;
            const __m128 fxv = _mm_set1_ps(fxs[l]), fyv = _mm_set1_ps(fys[l]), wv = _mm_set1_ps(ws[l]);
            const __m128 diffuse = Saturate4(
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(diffuse0, _mm_mul_ps(diffuse1, fxv)), _mm_mul_ps(diffuse2, fyv)), wv));
            src[FastPixelPlan::kDiffuse] = diffuse;
            __m128 current = diffuse;
            for (int s = 0; s < kStages; ++s) {
                const FastPixelPlan::Stage& st = plan.stages[s];
                if (st.texture) {
                    src[FastPixelPlan::kTexture] =
                        FastSample(st.sampler, LevelsForLod(st.sampler, lods[s][l]), cus[s][l], cvs[s][l]);
                }
                src[FastPixelPlan::kCurrent] = current;
                const __m128 color = _mm_mul_ps(src[st.color[0]], src[st.color[1]]);
                const __m128 alpha = _mm_mul_ps(src[st.alpha[0]], src[st.alpha[1]]);
                current = Saturate4(WithAlpha(color, alpha));
            }
            __m128 out = current;
            if (kFog) {
                // ApplyFog's arithmetic on blue, green and red, then Write's
                // saturate; alpha is left as it is.
                const float fog = (a.fog[0] + a.fog[1] * fxs[l] + a.fog[2] * fys[l]) * ws[l];
                const __m128 k = Saturate4(_mm_set1_ps(fog));
                out = Saturate4(WithAlpha(_mm_add_ps(fogColor, _mm_mul_ps(_mm_sub_ps(out, fogColor), k)), out));
            }
            uint8_t* colorAt = plan.target->bits + int64_t(ys[l]) * plan.target->pitch + int64_t(xs[l]) * 4;
            if (kBlend) {
                uint32_t d;
                std::memcpy(&d, colorAt, 4);
                const __m128 dst = UnpackTexel(d | targetOr);
                const float alpha = Lane3(out);
                out = Saturate4(
                    _mm_add_ps(_mm_mul_ps(out, _mm_set1_ps(alpha)), _mm_mul_ps(dst, _mm_set1_ps(1.0f - alpha))));
            }
            const uint32_t packed = Pack(out) | targetOr;
            std::memcpy(colorAt, &packed, 4);
            ++stats.pixelsWritten;
        }
    }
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
    program_.Run(tc.quad);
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
    const bool readsTarget = kBlend != FastPixelPlan::kOpaque || plan.writeMask != 0xF || (lanes != 0xF && at.inside);
    const __m128i old = readsTarget ? fastout::LoadQuad(at, lanes) : _mm_setzero_si128();
    fastout::StoreQuad(at, lanes, fastout::BlendPack<kBlend>(plan, color, old), old);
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
#define VX_QUAD_OUTS(D, F)                                                                      \
    {                                                                                           \
        &Rasterizer::FastQuadOut<D, FastPixelPlan::kOpaque, F>,                                 \
            &Rasterizer::FastQuadOut<D, FastPixelPlan::kSourceAlpha, F>,                        \
            &Rasterizer::FastQuadOut<D, FastPixelPlan::kBlendGeneral, F>                        \
    }
#define VX_FOG_QUAD_OUTS(F)                                                                                 \
    {                                                                                                       \
        VX_QUAD_OUTS(FastPixelPlan::kNoDepth, F), VX_QUAD_OUTS(FastPixelPlan::kDepth24, F),                 \
            VX_QUAD_OUTS(FastPixelPlan::kDepth32, F), VX_QUAD_OUTS(FastPixelPlan::kDepthGeneral, F)         \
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

    const int depth = !plan.depth                          ? kDepthNone
                      : plan.depthFunc == D3DCMP_LESSEQUAL ? kDepthLessEqual
                      : plan.depthFunc == D3DCMP_LESS      ? kDepthLess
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
    fastSpan_ =
        kSpans[plan.fog ? 1 : 0][depth][plan.depthWrite ? 1 : 0][plan.blend ? 1 : 0][plan.stageCount - 1];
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
    if (a.draw->plan.fog) std::memcpy(a.fog, a.planes.var + 3 * kVarFog, sizeof a.fog);
    // The rows of the triangle's part in this tile, shaded in one call.
    FastRun runs[kTileSize];
    int count = 0;
    for (int y = y0; y <= y1; ++y) {
        int64_t lo, hi;
        if (RowSpan(p, y, x0, x1, lo, hi)) runs[count++] = {y, int(lo), int(hi)};
    }
    if (count) fastSpan_(a, runs, count, tc.stats);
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
