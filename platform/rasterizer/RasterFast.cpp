// The fast triangle walker. Fixed-function draws whose pixel work fits
// FastPixelPlan are shaded here: the four channels of a colour at once with
// SSE2, the draw's states fixed as template arguments (one span function
// chosen per draw) and plan data, no per-pixel calls through pointers.
// Every value is computed with the same operations in the same order as the
// general path (RasterTriangle, PixelPipeline, TextureSampler), so the
// pictures are identical; the general path stays the reference and serves
// everything else (and processors without SSE2). Colours are held in memory
// order: blue, green, red, alpha.
#include <cmath>
#include <cstring>

#include "Rasterizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxr {

#if defined(__SSE2__)

namespace {

// Depth compare fixed per instance; kDepthOther reads the function.
enum DepthMode : int { kDepthNone, kDepthLessEqual, kDepthLess, kDepthOther };

inline __m128 Unpack(uint32_t v) {
    const __m128i zero = _mm_setzero_si128();
    __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
    x = _mm_unpacklo_epi16(x, zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(1.0f / 255.0f));
}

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

inline __m128 Lerp(__m128 a, __m128 b, float t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
}

inline uint32_t Texel(const SurfaceView& l, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, l.bits + int64_t(y) * l.pitch + int64_t(x) * 4, 4);
    return v;
}

}  // namespace

namespace {

using FastTexture = Rasterizer::FastTexture;

inline __m128 Filter(const FastTexture& t, const SurfaceView& l, float u, float v, bool linear) {
    const int32_t w = int32_t(l.width), h = int32_t(l.height);
    const float fu = Tame(u * float(l.width)), fv = Tame(v * float(l.height));
    if (!linear) {
        const int32_t x = int32_t(std::floor(fu)) & (w - 1), y = int32_t(std::floor(fv)) & (h - 1);
        return Unpack(Texel(l, x, y) | t.alphaOr);
    }
    const float xu = fu - 0.5f, xv = fv - 0.5f;
    const float x0f = std::floor(xu), y0f = std::floor(xv);
    const float au = xu - x0f, av = xv - y0f;
    const int32_t xi = int32_t(x0f), yi = int32_t(y0f);
    const int32_t x0 = xi & (w - 1), x1 = (xi + 1) & (w - 1), y0 = yi & (h - 1), y1 = (yi + 1) & (h - 1);
    const __m128 t00 = Unpack(Texel(l, x0, y0) | t.alphaOr), t10 = Unpack(Texel(l, x1, y0) | t.alphaOr);
    const __m128 t01 = Unpack(Texel(l, x0, y1) | t.alphaOr), t11 = Unpack(Texel(l, x1, y1) | t.alphaOr);
    const __m128 top = Lerp(t00, t10, au), bottom = Lerp(t01, t11, au);
    return Lerp(top, bottom, av);
}

// SampleTexture and SampleAtLod for this kind of texture.
inline __m128 Sample(const FastTexture& t, float u, float v, float dudx, float dvdx, float dudy, float dvdy) {
    const float bw = t.baseW, bh = t.baseH;
    const float lx = (dudx * bw) * (dudx * bw) + (dvdx * bh) * (dvdx * bh);
    const float ly = (dudy * bw) * (dudy * bw) + (dvdy * bh) * (dvdy * bh);
    // std::fmax without the library call: a NaN side gives the other.
    const float rho2 = (ly != ly || lx > ly) ? lx : ly;
    float lod;
    if (!(rho2 > 0.0f) || !std::isfinite(rho2)) {
        lod = -100.0f + t.lodBias;
    } else {
        lod = 0.5f * FastLog2(rho2) + t.lodBias;
        if (lod > 32.0f) lod = 32.0f;
    }
    lod = std::isnan(lod) ? 0.0f : (lod < -32.0f ? -32.0f : (lod > 32.0f ? 32.0f : lod));
    if (lod <= 0.0f) return Filter(t, t.levels[t.first], u, v, t.magLinear);
    if (!t.mip || t.first == t.last) return Filter(t, t.levels[t.first], u, v, t.minLinear);
    uint32_t level = t.first + uint32_t(std::floor(lod + 0.5f));
    if (level > t.last) level = t.last;
    return Filter(t, t.levels[level], u, v, t.minLinear);
}

template <int kMode>
inline bool DepthPasses(uint32_t func, uint32_t value, uint32_t stored) {
    if (kMode == kDepthLessEqual) return value <= stored;
    if (kMode == kDepthLess) return value < stored;
    return Compare(func, value, stored);
}

}  // namespace

// One covered row of a triangle: interpolation as RasterTriangle does it,
// then the stages, depth, blending and the write.
template <int kDepth, bool kDepthWrite, bool kBlend, int kStages>
void Rasterizer::FastSpan(const FastTriangleArgs& a, int y, int lo, int hi, DrawStats& stats) {
    const __m128 diffuse0 = _mm_load_ps(a.diffuse[0]), diffuse1 = _mm_load_ps(a.diffuse[1]),
                 diffuse2 = _mm_load_ps(a.diffuse[2]);
    const FastDraw& fd = *a.draw;
    const FastPixelPlan& plan = fd.plan;
    const float* z = a.planes.z;
    const float* wp = a.planes.invW;
    const float fy = float(y) - a.planes.refY;
    const __m128 fyv = _mm_set1_ps(fy);
    uint8_t* colorRow = plan.target->bits + int64_t(y) * plan.target->pitch;
    uint8_t* depthRow = kDepth != kDepthNone ? plan.depth->bits + int64_t(y) * plan.depth->pitch : nullptr;
    const uint32_t targetOr = plan.targetAlpha ? 0u : 0xFF000000u;
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 src[FastPixelPlan::kSourceCount];
    src[FastPixelPlan::kFactor] = _mm_loadu_ps(fd.factor);
    src[FastPixelPlan::kOne] = one;

    for (int x = lo; x <= hi; ++x) {
        const float fx = float(x) - a.planes.refX;
        const float zf = z[0] + z[1] * fx + z[2] * fy;
        uint32_t* depthAt = kDepth != kDepthNone ? reinterpret_cast<uint32_t*>(depthRow + int64_t(x) * 4) : nullptr;
        if (kDepth != kDepthNone) {
            const uint32_t value = uint32_t(Saturate(zf) * float(0xFFFFFF) + 0.5f);
            uint32_t word;
            std::memcpy(&word, depthAt, 4);
            if (!DepthPasses<kDepth>(plan.depthFunc, value, word >> 8)) continue;
            if (kDepthWrite) {
                word = (word & 0xFFu) | (value << 8);
                std::memcpy(depthAt, &word, 4);
            }
        }
        ++stats.samplesPassed;
        const float w = 1.0f / (wp[0] + wp[1] * fx + wp[2] * fy);
        const __m128 fxv = _mm_set1_ps(fx), wv = _mm_set1_ps(w);
        const __m128 diffuse = Saturate4(
            _mm_mul_ps(_mm_add_ps(_mm_add_ps(diffuse0, _mm_mul_ps(diffuse1, fxv)), _mm_mul_ps(diffuse2, fyv)), wv));
        src[FastPixelPlan::kDiffuse] = diffuse;
        __m128 current = diffuse;
        for (int s = 0; s < kStages; ++s) {
            const FastPixelPlan::Stage& st = plan.stages[s];
            if (st.texture) {
                const float* u = a.texture[s];  // u plane, then v plane
                const float cu = (u[0] + u[1] * fx + u[2] * fy) * w;
                const float cv = (u[3] + u[4] * fx + u[5] * fy) * w;
                const float dudx = (u[1] - cu * wp[1]) * w, dudy = (u[2] - cu * wp[2]) * w;
                const float dvdx = (u[4] - cv * wp[1]) * w, dvdy = (u[5] - cv * wp[2]) * w;
                src[FastPixelPlan::kTexture] = Sample(fd.textures[s], cu, cv, dudx, dvdx, dudy, dvdy);
            }
            src[FastPixelPlan::kCurrent] = current;
            const __m128 color = _mm_mul_ps(src[st.color[0]], src[st.color[1]]);
            const __m128 alpha = _mm_mul_ps(src[st.alpha[0]], src[st.alpha[1]]);
            current = Saturate4(WithAlpha(color, alpha));
        }
        __m128 out = current;
        uint32_t* colorAt = reinterpret_cast<uint32_t*>(colorRow + int64_t(x) * 4);
        if (kBlend) {
            uint32_t d;
            std::memcpy(&d, colorAt, 4);
            const __m128 dst = Unpack(d | targetOr);
            const float alpha = Lane3(out);
            out =
                Saturate4(_mm_add_ps(_mm_mul_ps(out, _mm_set1_ps(alpha)), _mm_mul_ps(dst, _mm_set1_ps(1.0f - alpha))));
        }
        const uint32_t packed = Pack(out) | targetOr;
        std::memcpy(colorAt, &packed, 4);
        ++stats.pixelsWritten;
    }
}

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    if (!fast_) fast_ = std::make_unique<FastDraw>();
    FastDraw& fd = *fast_;
    if (!fastPaths_ || programmable_ || !pixels_.FastPlan(fd.plan)) return false;
    const FastPixelPlan& plan = fd.plan;
    for (uint32_t s = 0; s < plan.stageCount; ++s) {
        if (!plan.stages[s].texture) continue;
        if (!textureStage_[s] || vertices_.ProjectDivisor(s) >= 0) return false;
        const Sampler& sm = *plan.stages[s].sampler;
        FastTexture& t = fd.textures[s];
        t.levels = sm.texture->levels[0];
        t.baseW = float(t.levels[sm.firstLevel].width);
        t.baseH = float(t.levels[sm.firstLevel].height);
        t.first = sm.firstLevel;
        t.last = sm.levelCount - 1;
        t.lodBias = sm.lodBias;
        t.magLinear = sm.magFilter == D3DTEXF_LINEAR;
        t.minLinear = sm.minFilter == D3DTEXF_LINEAR;
        t.mip = sm.mipFilter == D3DTEXF_POINT;
        t.alphaOr = sm.packed32 == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    }
    // Memory order: blue, green, red, alpha.
    const Vec4& f = plan.factor;
    fd.factor[0] = f.z;
    fd.factor[1] = f.y;
    fd.factor[2] = f.x;
    fd.factor[3] = f.w;

    const int depth = !plan.depth                          ? kDepthNone
                      : plan.depthFunc == D3DCMP_LESSEQUAL ? kDepthLessEqual
                      : plan.depthFunc == D3DCMP_LESS      ? kDepthLess
                                                           : kDepthOther;
    // Every combination of the template arguments, indexed
    // [depth][depth write][blend][stages - 1].
    using Span = FastSpanFn;
#define VX_SPANS(D)                                                                                \
    {                                                                                              \
        {{&Rasterizer::FastSpan<D, false, false, 1>, &Rasterizer::FastSpan<D, false, false, 2>},   \
         {&Rasterizer::FastSpan<D, false, true, 1>, &Rasterizer::FastSpan<D, false, true, 2>}},    \
            {{&Rasterizer::FastSpan<D, true, false, 1>, &Rasterizer::FastSpan<D, true, false, 2>}, \
             {&Rasterizer::FastSpan<D, true, true, 1>, &Rasterizer::FastSpan<D, true, true, 2>}},  \
    }
    static const Span kSpans[4][2][2][2] = {VX_SPANS(kDepthNone), VX_SPANS(kDepthLessEqual), VX_SPANS(kDepthLess),
                                            VX_SPANS(kDepthOther)};
#undef VX_SPANS
    fastSpan_ = kSpans[depth][plan.depthWrite ? 1 : 0][plan.blend ? 1 : 0][plan.stageCount - 1];
    return true;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    FastTriangleArgs a{TrianglePlanes(pool_.data() + p.data), fast_.get(), {}, {}};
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
    for (int y = y0; y <= y1; ++y) {
        int64_t lo, hi;
        if (!RowSpan(p, y, x0, x1, lo, hi)) continue;
        fastSpan_(a, y, int(lo), int(hi), tc.stats);
    }
}

#else  // no SSE2: the general path draws everything

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    return false;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    RasterTriangle(p, x0, y0, x1, y1, tc);
}

#endif

}  // namespace vxr
