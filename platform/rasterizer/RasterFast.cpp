// The fast triangle walker. Fixed-function draws whose pixel work fits
// FastPixelPlan are shaded here: the four channels of a colour at once with
// SSE2, the draw's states fixed as template arguments (one span function
// chosen per draw, from instances built in spans/, see FastSpans.h) and
// plan data, no per-pixel calls through pointers.
// Every value is computed with the same operations in the same order as the
// general path (RasterTriangle, PixelPipeline, TextureSampler), so the
// pictures are identical; the general path stays the reference and serves
// everything else (and processors without SSE2). Colours are held in memory
// order: blue, green, red, alpha. Pixel programs' quads get their depth,
// blending and write here too (FastQuadOut), four lanes side by side.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "FastLanes.h"
#include "FastOutput.h"
#include "FastSampler.h"
#include "FastSpans.h"
#include "Rasterizer.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)

namespace {

// A depth compare read from the plan rather than fixed by the instance.
constexpr uint32_t kFuncFromPlan = 0;

// Depth and stencil of a quad's lanes at depth values z: the lanes that
// pass (the caller counts them). kFunc fixes the word-wide kinds' compare;
// kInside: the quad is known to lie inside the depth buffer.
template <int kDepth, uint32_t kFunc = kFuncFromPlan, bool kInside = false>
VX_OUTPUT_INLINE unsigned QuadDepth(const FastPixelPlan& plan, const PixelPipeline& pixels, int x, int y,
                                    unsigned lanes, __m128 z, bool counterClockwise) {
    if (kDepth == FastPixelPlan::kDepth24 || kDepth == FastPixelPlan::kDepth32) {
        const fastout::QuadAt at(*plan.depth, x, y, kInside || fastout::QuadAt::Inside(*plan.depth, x, y));
        const __m128i words = fastout::LoadQuad(at, lanes);
        const __m128i values =
            kDepth == FastPixelPlan::kDepth24 ? fastout::Depth24Values(z) : fastout::Depth32Values(z);
        __m128i written;
        lanes = fastout::DepthTest<kDepth>(kFunc != kFuncFromPlan ? kFunc : plan.depthFunc, words, values, lanes,
                                           written);
        if (plan.depthWrite && lanes) fastout::StoreQuad(at, lanes, written, words);
    } else if (kDepth == FastPixelPlan::kDepthGeneral) {
        alignas(16) float zs[4];
        _mm_store_ps(zs, z);
        for (int l = 0; l < 4; ++l)
            if ((lanes & (1u << l)) && !pixels.DepthStencil(x + (l & 1), y + (l >> 1), zs[l], counterClockwise))
                lanes &= ~(1u << l);
    }
    return lanes;
}

#if defined(VX_FAST_AVX512)
// QuadFoursTriangle's nibble and row conversions (pext, pdep).
const bool kBmi2 = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2"));
#endif

}  // namespace

// ShadeQuad's work on the four lanes at once: depth and stencil before the
// program where the draw allows, else after it and the alpha test; fog,
// blending, the colour mask and the write. Only live lanes (inside the
// target) are tested or changed.
template <int kDepth, int kBlend, bool kFog>
void Rasterizer::FastQuadOut(int x, int y, uint8_t live, const float* z, const float* fog, const float* eye,
                             bool counterClockwise, TileContext& tc) {
    unsigned lanes = live;
    if (earlyQuadDepth_) {
        lanes = QuadDepth<kDepth>(fast_->plan, pixels_, x, y, lanes, _mm_load_ps(z), counterClockwise);
        tc.stats.samplesPassed += LaneCount(lanes);
        if (!lanes) return;
    }
    RunQuadProgram(tc);
    lanes &= ~unsigned(tc.quad.killed);
    if (!lanes) return;
    QuadColorOut<kDepth, kBlend, kFog>(x, y, lanes, 0, z, fog, eye, tc, counterClockwise);
}

template <int kDepth, int kBlend, bool kFog>
void Rasterizer::QuadColorOut(int x, int y, unsigned lanes, int lane, const float* z, const float* fog,
                              const float* eye, TileContext& tc, bool counterClockwise) {
    const FastPixelPlan& plan = fast_->plan;
    const QuadReg& c = program_.Color(tc.quad);
    // Memory order: blue, green, red, alpha.
    __m128 color[4] = {_mm_load_ps(c.v[2] + lane), _mm_load_ps(c.v[1] + lane), _mm_load_ps(c.v[0] + lane),
                       _mm_load_ps(c.v[3] + lane)};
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
        const __m128 zv = program_.WritesDepth() ? _mm_load_ps(program_.Depth(tc.quad).v[0] + lane) : _mm_load_ps(z);
        lanes = QuadDepth<kDepth>(plan, pixels_, x, y, lanes, zv, counterClockwise);
        tc.stats.samplesPassed += LaneCount(lanes);
        if (!lanes) return;
    }
    tc.stats.pixelsWritten += LaneCount(lanes);
    if (!plan.writeMask) return;
    const fastout::QuadAt at(*plan.target, x, y);
    const bool readsTarget = kBlend != FastPixelPlan::kOpaque || plan.writeMask != 0xF;
    const __m128i old = readsTarget ? fastout::LoadQuad(at, lanes) : _mm_setzero_si128();
    fastout::StoreQuad(at, lanes, fastout::BlendPack<kBlend>(plan, color, old));
}

// Only draws whose program runs in pairs take it, so only with AVX2. A
// quad's inputs wait for its partner: both of one triangle are worked out
// eight lanes at once.
template <int kDepth, int kBlend, bool kFog, uint32_t kFunc, bool kInside>
#if defined(VX_FAST_AVX2)
VX_AVX2
#endif
void Rasterizer::PairQuadOut(int x, int y, uint8_t live, bool counterClockwise, TileContext& tc) {
    const FastPixelPlan& plan = fast_->plan;
    if constexpr (!kInside && (kDepth == FastPixelPlan::kDepth24 || kDepth == FastPixelPlan::kDepth32)) {
        // A quad over the depth buffer's edge (of a target of odd size) is
        // tested pixel by pixel, so that the rest need no lane by lane code.
        if (!fastout::QuadAt::Inside(*plan.depth, x, y))
            return PairQuadOut<FastPixelPlan::kDepthGeneral, kBlend, kFog, kFuncFromPlan, false>(x, y, live,
                                                                                                 counterClockwise, tc);
    }
    QuadPair& pair = tc.pair;
    const int h = pair.count;
    const unsigned lanes = QuadDepth<kDepth, kFunc, true>(plan, pixels_, x, y, live,
                                                          _mm_load_ps(pair.z + h * kQuadLanes), counterClockwise);
    if (!lanes) return;
    tc.stats.samplesPassed += uint32_t(__builtin_popcount(lanes));
    // Every end jumped to, so that the walk here needs no frame.
    if (!pair.Wait(x, y, lanes, counterClockwise, quadBatch_)) return;
    if (quadBatch_ == 4) return FourOut<kDepth, kBlend, kFog, kInside>(tc);
    return PairOut<kDepth, kBlend, kFog, kInside>(tc);
}

// The instance for a draw: the two common depth compares fixed for the
// word-wide depth kinds, and where every quad is inside the surfaces, no
// edge tests (blending with factors takes QuadColorOut's own).
template <int kDepth, int kBlend, bool kFog>
Rasterizer::PairQuadOutFn Rasterizer::PairQuadOutFor(uint32_t depthFunc, bool inside) {
    // By reference: kinds without the fixed compares never read it.
    auto pick = [&]<bool kInside>() -> PairQuadOutFn {
        if constexpr (kDepth == FastPixelPlan::kDepth24 || kDepth == FastPixelPlan::kDepth32) {
            if (depthFunc == D3DCMP_LESSEQUAL)
                return &Rasterizer::PairQuadOut<kDepth, kBlend, kFog, D3DCMP_LESSEQUAL, kInside>;
            if (depthFunc == D3DCMP_LESS) return &Rasterizer::PairQuadOut<kDepth, kBlend, kFog, D3DCMP_LESS, kInside>;
        }
        return &Rasterizer::PairQuadOut<kDepth, kBlend, kFog, kFuncFromPlan, kInside>;
    };
    if constexpr (kBlend != FastPixelPlan::kBlendGeneral)
        if (inside) return pick.template operator()<true>();
    return pick.template operator()<false>();
}

#if defined(VX_FAST_AVX2)

// The pair's colours go out eight lanes at once where the output stage has
// them so (blending off or source alpha).
template <int kDepth, int kBlend, bool kFog, bool kInside>
[[gnu::noinline]] VX_AVX2 void Rasterizer::PairOut(TileContext& tc) {
    QuadPair& pair = tc.pair;
    if (pair.filled)
        QuadInputs4(*tc.quadPlanes, kQuadLanes);
    else
        QuadInputs8(*tc.quadPlanes, pair.fx, pair.fy);
    program_.RunPair(tc.quad);
    PairColorOut<kDepth, kBlend, kFog, kInside>(tc, 0);
}

template <int kDepth, int kBlend, bool kFog, bool kInside>
[[gnu::noinline]] VX_AVX2 void Rasterizer::PairRunOut(TileContext& tc) {
    program_.RunPair(tc.quad);
    PairColorOut<kDepth, kBlend, kFog, kInside>(tc, 0);
}

// Four quads: the inputs of all four at once (of earlier triangles' too), the
// program on all four, and their colours out pair by pair, in order.
template <int kDepth, int kBlend, bool kFog, bool kInside>
[[gnu::noinline]] VX_AVX2 void Rasterizer::FourOut(TileContext& tc) {
    QuadInputs16(tc, 4, tc.quadPlanes);
    program_.RunFour(tc.quad);
    PairColorOut<kDepth, kBlend, kFog, kInside>(tc, 0);
    PairColorOut<kDepth, kBlend, kFog, kInside>(tc, 2);
}

template <int kDepth, int kBlend, bool kFog, bool kInside>
[[gnu::always_inline]] inline VX_AVX2 void Rasterizer::PairColorOut(TileContext& tc, int first) {
    const FastPixelPlan& plan = fast_->plan;
    QuadPair& pair = tc.pair;
    const int second = first + 1;
    const int base = first * kQuadLanes;
    // Two quads on the same pixels (of triangles over one another) go one
    // after the other where the second reads what the first wrote.
    const bool readsTarget = kBlend != FastPixelPlan::kOpaque || plan.writeMask != 0xF;
    if (kBlend == FastPixelPlan::kBlendGeneral ||
        (readsTarget && pair.x[first] == pair.x[second] && pair.y[first] == pair.y[second])) {
        for (int k = first; k <= second; ++k) {
            const int at = k * kQuadLanes;
            QuadColorOut<kDepth, kBlend, kFog>(pair.x[k], pair.y[k], pair.lanes[k], at, pair.z + at, pair.fog + at,
                                               pair.eye + at, tc, pair.counterClockwise[k]);
        }
        return;
    }
    if constexpr (kBlend != FastPixelPlan::kBlendGeneral) {
        // QuadColorOut's arithmetic on both quads at once.
        const QuadReg& c = program_.Color(tc.quad);
        // Memory order: blue, green, red, alpha.
        __m256 color[4] = {_mm256_load_ps(c.v[2] + base), _mm256_load_ps(c.v[1] + base),
                           _mm256_load_ps(c.v[0] + base), _mm256_load_ps(c.v[3] + base)};
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        if constexpr (kFog) {
            __m256 k;
            if (plan.tableFog) {
                alignas(32) float ks[2 * kQuadLanes];
                for (int l = 0; l < 2 * kQuadLanes; ++l)
                    ks[l] = pixels_.FogFactor(pair.fog[base + l], pair.z[base + l], pair.eye[base + l]);
                k = _mm256_load_ps(ks);
            } else {
                k = _mm256_min_ps(_mm256_max_ps(_mm256_load_ps(pair.fog + base), zero), one);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const __m256 f = _mm256_set1_ps(fast_->fogColor[ch]);
                color[ch] = _mm256_add_ps(f, _mm256_mul_ps(_mm256_sub_ps(color[ch], f), k));
            }
        }
        for (__m256& ch : color) ch = _mm256_min_ps(_mm256_max_ps(ch, zero), one);
        tc.stats.pixelsWritten += uint32_t(__builtin_popcount(pair.lanes[first] | pair.lanes[second] << 4));
        if (!plan.writeMask) return;
        const SurfaceView& target = *plan.target;
        const fastout::QuadAt one0(target, pair.x[first], pair.y[first],
                                   kInside || fastout::QuadAt::Inside(target, pair.x[first], pair.y[first]));
        const fastout::QuadAt one1(target, pair.x[second], pair.y[second],
                                   kInside || fastout::QuadAt::Inside(target, pair.x[second], pair.y[second]));
        const __m256i old = readsTarget ? _mm256_set_m128i(fastout::LoadQuad(one1, pair.lanes[second]),
                                                           fastout::LoadQuad(one0, pair.lanes[first]))
                                        : _mm256_setzero_si256();
        const __m256i words = fastout::BlendPack8<kBlend>(plan, color, old);
        // A quad not wholly written inside the target stores its lanes
        // alone, each row through a masked store: no read of the target
        // (which may not be in the cache) in the way.
        auto store = [](const fastout::QuadAt& at, unsigned lanes, __m128i w) VX_AVX2 __attribute__((always_inline)) {
            if (lanes == 0xF || !at.inside) return fastout::StoreQuad(at, lanes, w);
            _mm_maskstore_epi32(reinterpret_cast<int*>(at.row), fastout::LaneMask(lanes & 3), w);
            _mm_maskstore_epi32(reinterpret_cast<int*>(at.row + at.pitch), fastout::LaneMask(lanes >> 2),
                                _mm_unpackhi_epi64(w, w));
        };
        store(one0, pair.lanes[first], _mm256_castsi256_si128(words));
        store(one1, pair.lanes[second], _mm256_extracti128_si256(words, 1));
    }
}

#if defined(VX_FAST_AVX512)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 takes the undefined upper halves of the widening casts inlined
// here for uninitialized values (a Release build's warning only).
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// FourOut's for 24-bit depth, no fog, inside the target: PairColorOut's
// arithmetic on all four quads at once, their rows stored in order (a
// quad over an earlier one's pixels writes after it). Where the target is
// read and two of them are on the same pixels, pair by pair as FourOut.
template <int kBlend>
[[gnu::noinline]] VX_AVX512 void Rasterizer::FourOut16(TileContext& tc) {
    constexpr int kDepth = FastPixelPlan::kDepth24;
    QuadInputs16(tc, 4, tc.quadPlanes);
    program_.RunFour(tc.quad);
    const FastPixelPlan& plan = fast_->plan;
    const QuadPair& pair = tc.pair;
    const bool readsTarget = kBlend != FastPixelPlan::kOpaque || plan.writeMask != 0xF;
    if (readsTarget) {
        bool apart = true;
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 4; ++b) apart &= pair.x[a] != pair.x[b] || pair.y[a] != pair.y[b];
        if (!apart) {
            PairColorOut<kDepth, kBlend, false, true>(tc, 0);
            PairColorOut<kDepth, kBlend, false, true>(tc, 2);
            return;
        }
    }
    const QuadReg& c = program_.Color(tc.quad);
    // Memory order: blue, green, red, alpha.
    __m512 color[4] = {_mm512_load_ps(c.v[2]), _mm512_load_ps(c.v[1]), _mm512_load_ps(c.v[0]), _mm512_load_ps(c.v[3])};
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    for (__m512& ch : color) ch = _mm512_min_ps(_mm512_max_ps(ch, zero), one);
    tc.stats.pixelsWritten +=
        uint32_t(__builtin_popcount(pair.lanes[0] | pair.lanes[1] << 4 | pair.lanes[2] << 8 | pair.lanes[3] << 12));
    if (!plan.writeMask) return;
    const SurfaceView& target = *plan.target;
    uint8_t* row[4];
    for (int k = 0; k < 4; ++k) row[k] = target.bits + int64_t(pair.y[k]) * target.pitch + int64_t(pair.x[k]) * 4;
    const int64_t pitch = target.pitch;
    __m512i old = _mm512_setzero_si512();
    if (readsTarget) {
        auto quadWords = [&](int k) VX_AVX512 __attribute__((always_inline)) {
            return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row[k])),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row[k] + pitch)));
        };
        old = _mm512_inserti32x4(_mm512_castsi128_si512(quadWords(0)), quadWords(1), 1);
        old = _mm512_inserti32x4(_mm512_inserti32x4(old, quadWords(2), 2), quadWords(3), 3);
    }
    const __m512i words = fastout::BlendPack16<kBlend>(plan, color, old);
    // A quad not wholly covered stores its lanes alone: its bottom row's
    // from eight bytes before the row, so that lanes 2 and 3 land on it.
    auto store = [&](int k, __m128i w) VX_AVX512 __attribute__((always_inline)) {
        const unsigned lanes = pair.lanes[k];
        if (lanes == 0xF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row[k]), w);
            _mm_storeh_pi(reinterpret_cast<__m64*>(row[k] + pitch), _mm_castsi128_ps(w));
        } else {
            _mm_mask_storeu_epi32(row[k], __mmask8(lanes & 3), w);
            _mm_mask_storeu_epi32(row[k] + pitch - 8, __mmask8(lanes & 0xC), w);
        }
    };
    store(0, _mm512_castsi512_si128(words));
    store(1, _mm512_extracti32x4_epi32(words, 1));
    store(2, _mm512_extracti32x4_epi32(words, 2));
    store(3, _mm512_extracti32x4_epi32(words, 3));
}
#pragma GCC diagnostic pop

#endif

#else

template <int kDepth, int kBlend, bool kFog, bool kInside>
void Rasterizer::PairOut(TileContext&) {}  // never reached: no pairs without AVX2
template <int kDepth, int kBlend, bool kFog, bool kInside>
void Rasterizer::PairRunOut(TileContext&) {}
template <int kDepth, int kBlend, bool kFog, bool kInside>
void Rasterizer::FourOut(TileContext&) {}

#endif

template <int kDepth, int kBlend, bool kFog>
void Rasterizer::FlushQuadPair(TileContext& tc) {
    // Their inputs are in place: a pair's filled at their triangles' end,
    // four's just before (FillWaitingFours). Of three, the
    // fourth quad's lanes run on whatever they hold: no lane depends on
    // another quad's.
    QuadPair& pair = tc.pair;
    const int n = pair.count;
    pair.count = 0;
    if (n == 1)
        program_.Run(tc.quad);
    else if (n == 2)
        program_.RunPair(tc.quad);
    else
        program_.RunFour(tc.quad);
    for (int k = 0; k < n; ++k) {
        const int at = k * kQuadLanes;
        QuadColorOut<kDepth, kBlend, kFog>(pair.x[k], pair.y[k], pair.lanes[k], at, pair.z + at, pair.fog + at,
                                           pair.eye + at, tc, pair.counterClockwise[k]);
    }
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

// The draw's instance key with everything it fixes, the recipe normal.
SpanKey FixedSpanKey(const FastPixelPlan& plan, int depth) {
    SpanKey k;
    k.alpha = plan.alphaTest || plan.blend || (plan.targetAlpha && (plan.writeMask & 8));
    k.recipe = 0;
    for (uint32_t s = 0; s < plan.stageCount; ++s) {
        const P::Stage& st = plan.stages[s];
        uint8_t pair[2][2] = {{st.color[0], st.color[1]}, {st.alpha[0], st.alpha[1]}};
        for (auto& sources : pair) {
            for (uint8_t& source : sources)
                if (s == 0 && source == P::kCurrent) source = P::kDiffuse;
            if (sources[0] > sources[1]) std::swap(sources[0], sources[1]);  // a * b is b * a
        }
        if (!k.alpha) pair[1][0] = pair[1][1] = P::kOne;
        k.recipe |= StageRecipe(pair[0][0], pair[0][1], pair[1][0], pair[1][1]) << (12 * s);
    }
    k.stages = int(plan.stageCount);
    k.depth = depth;
    k.depthWrite = depth != kDepthNone && plan.depthWrite ? 1 : 0;
    k.blend = plan.blendKind;
    k.fog = plan.fog ? 1 : 0;
    k.alphaTest = plan.alphaTest ? 1 : 0;
    k.narrow = plan.narrow;
    return k;
}

// The general instance key of the draw. A 16-bit target's instances test
// depth as kDepthOther does (reading the compare), so as not to multiply
// them by every depth mode.
SpanKey GeneralSpanKey(const FastPixelPlan& plan, int depth) {
    return SpanKey{kRecipeFromPlan,
                   int(plan.stageCount),
                   plan.narrow && depth != kDepthNone ? kDepthOther : depth,
                   kFromPlan,
                   plan.blend ? kFromPlan : int(P::kOpaque),
                   kFromPlan,
                   kFromPlan,
                   true,
                   plan.narrow};
}

size_t FindSpanKey(const SpanKey& key) {
    for (size_t i = 0; i < kSpanKeys.size(); ++i)
        if (kSpanKeys[i] == key) return i;
    return kSpanKeys.size();
}

}  // namespace

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    fastQuadOut_ = nullptr;
    pairQuadOut_ = nullptr;
    pairFlush_ = nullptr;
    fourOut_ = nullptr;
    rowPairOut_ = nullptr;
    if (!fast_) fast_ = std::make_unique<FastDraw>();
    FastDraw& fd = *fast_;
    if (!fastPaths_) return false;
    if (programmable_) {
        fd.plan = FastPixelPlan{};
        // The quads' output stage packs 32-bit targets only.
        if (!pixels_.FastOutput(fd.plan) || fd.plan.narrow) return false;
        SetFastFogColor(fd);
        // Every combination of the template arguments, indexed [fog][depth][blend].
#define VX_QUAD_OUTS(FN, D, F)                                  \
    {                                                           \
        &Rasterizer::FN<D, FastPixelPlan::kOpaque, F>,          \
            &Rasterizer::FN<D, FastPixelPlan::kSourceAlpha, F>, \
            &Rasterizer::FN<D, FastPixelPlan::kBlendGeneral, F> \
    }
#define VX_FOG_QUAD_OUTS(FN, F)                                                                             \
    {                                                                                                       \
        VX_QUAD_OUTS(FN, FastPixelPlan::kNoDepth, F), VX_QUAD_OUTS(FN, FastPixelPlan::kDepth24, F),         \
            VX_QUAD_OUTS(FN, FastPixelPlan::kDepth32, F), VX_QUAD_OUTS(FN, FastPixelPlan::kDepthGeneral, F) \
    }
        static const FastQuadOutFn kQuadOuts[2][4][3] = {VX_FOG_QUAD_OUTS(FastQuadOut, false),
                                                         VX_FOG_QUAD_OUTS(FastQuadOut, true)};
        static PairQuadOutFn (*const kPairOuts[2][4][3])(uint32_t, bool) = {VX_FOG_QUAD_OUTS(PairQuadOutFor, false),
                                                                      VX_FOG_QUAD_OUTS(PairQuadOutFor, true)};
        static const PairFlushFn kPairFlushes[2][4][3] = {VX_FOG_QUAD_OUTS(FlushQuadPair, false),
                                                          VX_FOG_QUAD_OUTS(FlushQuadPair, true)};
#undef VX_FOG_QUAD_OUTS
#undef VX_QUAD_OUTS
        const int fog = fd.plan.fog ? 1 : 0;
        fastQuadOut_ = kQuadOuts[fog][fd.plan.depthKind][fd.plan.blendKind];
        if (earlyQuadDepth_ && program_.RunsPairs()) {
            // Quads are on even pixels: of a target of even size, none is
            // over its edge, nor over that of the depth buffer (the
            // word-wide kinds' covers the target).
            const bool inside = fd.plan.target->width % 2 == 0 && fd.plan.target->height % 2 == 0;
            pairQuadOut_ = kPairOuts[fog][fd.plan.depthKind][fd.plan.blendKind](fd.plan.depthFunc, inside);
            pairFlush_ = kPairFlushes[fog][fd.plan.depthKind][fd.plan.blendKind];
            quadBatch_ = program_.RunsFours() ? 4 : 2;
#if defined(VX_FAST_AVX2)
            const FastPixelPlan& plan = fd.plan;
            const bool rows = quadRows_ && inside && !fog && plan.depthKind == FastPixelPlan::kDepth24 &&
                              (plan.depthFunc == D3DCMP_LESS || plan.depthFunc == D3DCMP_LESSEQUAL);
            if (rows && quadBatch_ == 2) {
                if (plan.blendKind == FastPixelPlan::kOpaque)
                    rowPairOut_ = &Rasterizer::PairRunOut<FastPixelPlan::kDepth24, FastPixelPlan::kOpaque, false, true>;
                else if (plan.blendKind == FastPixelPlan::kSourceAlpha)
                    rowPairOut_ =
                        &Rasterizer::PairRunOut<FastPixelPlan::kDepth24, FastPixelPlan::kSourceAlpha, false, true>;
            }
#endif
#if defined(VX_FAST_AVX512)
            if (rows && quadBatch_ == 4 && kBmi2) {
                if (plan.blendKind == FastPixelPlan::kOpaque)
                    fourOut_ = &Rasterizer::FourOut16<FastPixelPlan::kOpaque>;
                else if (plan.blendKind == FastPixelPlan::kSourceAlpha)
                    fourOut_ = &Rasterizer::FourOut16<FastPixelPlan::kSourceAlpha>;
            }
#endif
        }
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
#if defined(VX_FAST_AVX512)
    fd.packCover = FastAvx2() && FastAvx512() && kPackCoverBytes;
#endif
    // The two common compares of 24-bit depth fixed; the rest reads the plan.
    const bool depth24 = plan.depthKind == FastPixelPlan::kDepth24;
    const int depth = !plan.depth                                     ? kDepthNone
                      : depth24 && plan.depthFunc == D3DCMP_LESSEQUAL ? kDepthLessEqual
                      : depth24 && plan.depthFunc == D3DCMP_LESS      ? kDepthLess
                                                                      : kDepthOther;
    // Every instance, per key of kSpanKeys and instruction set, from the
    // groups' files (FastSpans.h); where a set has none, the narrower set's.
    struct SpanTable {
        FastSpanFn at[kSpanKeys.size()][kSetCount] = {};
    };
    static const SpanTable kSpans = [] {
        SpanTable t;
        [&]<int... G>(std::integer_sequence<int, G...>) {
            (AddFastSpans<G>(t.at), ...);
        }(std::make_integer_sequence<int, kSpanGroupCount>{});
        for (auto& sets : t.at)
            for (int set = 1; set < kSetCount; ++set)
                if (!sets[set]) sets[set] = sets[set - 1];
        return t;
    }();
    size_t at = FindSpanKey(FixedSpanKey(plan, depth));
    fixedSpan_ = at < kSpanKeys.size();
    if (!fixedSpan_) at = FindSpanKey(GeneralSpanKey(plan, depth));
    fastSpan_ = kSpans.at[at][!FastAvx2() ? kSetSse2 : FastAvx512() ? kSetAvx512 : kSetAvx2];
    // Small triangles' packed pixels sixteen at a time where an instance is
    // built for it; the rest as this one walks them.
    fd.rowSpan = nullptr;
    if (FastAvx2() && FastAvx512() && fixedSpan_) {
        if (const FastSpanFn wide = SixteenLaneSpan(kSpanKeys[at].Code())) {
            fd.rowSpan = fastSpan_;
            fastSpan_ = wide;
        }
    }
    return true;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    // A triangle up to sixteen columns wide is walked as two pieces of at
    // most eight, each with its pixels packed into whole groups (one stage
    // only: the walker packs none of two): runs of four columns per row
    // would leave a third of the lanes empty.
    if (x1 - x0 >= 8 && x1 - x0 < 16 && y1 - y0 < 16 && fast_->plan.stageCount == 1) {
        fastSpan_(*fast_, p, x0, y0, x0 + 7, y1, tc.stats);
        fastSpan_(*fast_, p, x0 + 8, y0, x1, y1, tc.stats);
        return;
    }
    fastSpan_(*fast_, p, x0, y0, x1, y1, tc.stats);
}

#else  // no SSE2: the general path draws everything

bool Rasterizer::PrepareFast() {
    fastSpan_ = nullptr;
    fastQuadOut_ = nullptr;
    pairQuadOut_ = nullptr;
    pairFlush_ = nullptr;
    fourOut_ = nullptr;
    rowPairOut_ = nullptr;
    return false;
}

void Rasterizer::FastTriangle(const Prim& p, int x0, int y0, int x1, int y1, TileContext& tc) {
    RasterTriangle(p, x0, y0, x1, y1, tc);
}

#endif

}  // namespace vxr
