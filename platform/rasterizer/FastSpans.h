// The fast walker's instances (FastSpanKernel.inc, one per key and
// instruction set) and the one table of their keys. The instances are built
// in groups, a translation unit each (spans/*.cpp), so that they
// compile side by side; RasterFast.cpp gathers them into the table it picks
// a draw's instance from. Everything here sits in an unnamed namespace (as
// FastLanes.h's): each unit has its own copy, and an instance is built only
// in its group's unit.
#pragma once

#include <array>
#include <cstring>
#include <utility>

#include "FastLanes.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)

namespace {

using P = FastPixelPlan;

// ---- Keys ----------------------------------------------------------------------------------------------

// The stage recipes with instances of their own: the common fixed-function
// cascades, each as its normal recipe.
struct FixedRecipe {
    uint32_t recipe;
    int stages;
    bool alpha;
};
// A stage whose alpha is never read.
constexpr uint32_t ColorStage(int color0, int color1) {
    return StageRecipe(color0, color1, P::kOne, P::kOne);
}
constexpr FixedRecipe kFixedRecipes[] = {
    // Texture times diffuse (the default first stage), its alpha unused,
    // the texture's or the product.
    {ColorStage(P::kDiffuse, P::kTexture), 1, false},
    {StageRecipe(P::kDiffuse, P::kTexture, P::kTexture, P::kOne), 1, true},
    {StageRecipe(P::kDiffuse, P::kTexture, P::kDiffuse, P::kTexture), 1, true},
    // The texture alone, the diffuse colour alone.
    {ColorStage(P::kTexture, P::kOne), 1, false},
    {StageRecipe(P::kTexture, P::kOne, P::kTexture, P::kOne), 1, true},
    {ColorStage(P::kDiffuse, P::kOne), 1, false},
    {StageRecipe(P::kDiffuse, P::kOne, P::kDiffuse, P::kOne), 1, true},
    // Texture times diffuse, then times a second texture (alpha passed on).
    {ColorStage(P::kDiffuse, P::kTexture) | ColorStage(P::kCurrent, P::kTexture) << 12, 2, false},
    {StageRecipe(P::kDiffuse, P::kTexture, P::kDiffuse, P::kTexture) |
         StageRecipe(P::kCurrent, P::kTexture, P::kCurrent, P::kOne) << 12,
     2, true},
    {StageRecipe(P::kDiffuse, P::kTexture, P::kTexture, P::kOne) |
         StageRecipe(P::kCurrent, P::kTexture, P::kCurrent, P::kOne) << 12,
     2, true},
};
// The output states the fixed recipes get instances for: no alpha test,
// blending off where the final alpha is not read, source alpha where it is.
struct FixedOutput {
    int depth;
    bool depthWrite, fog;
};
constexpr FixedOutput kFixedOutputs[] = {
    {kDepthLessEqual, true, false}, {kDepthLessEqual, true, true}, {kDepthLessEqual, false, false},
    {kDepthLess, true, false},      {kDepthNone, false, false},
};

// The depth modes of the general instances for 16-bit targets: without a
// depth test, and any other (kDepthOther reads the compare).
constexpr int kNarrowDepths[] = {kDepthNone, kDepthOther};

constexpr size_t CountSpanKeys() {
    return 4 * 2 * 2 + std::size(kFixedRecipes) * std::size(kFixedOutputs) + std::size(kNarrowDepths) * 2 * 2;
}

// Every instance: first the general ones (sources, depth write, fog, the
// alpha test and the blend kind read from the plan) for every depth mode,
// blending off or on and one or two stages; then the fixed ones; then the
// general ones for 16-bit targets.
constexpr std::array<SpanKey, CountSpanKeys()> MakeSpanKeys() {
    std::array<SpanKey, CountSpanKeys()> keys{};
    size_t n = 0;
    for (int depth = kDepthNone; depth <= kDepthOther; ++depth)
        for (int blend = 0; blend < 2; ++blend)
            for (int stages = 1; stages <= 2; ++stages)
                keys[n++] = SpanKey{kRecipeFromPlan, stages,    depth, kFromPlan, blend ? kFromPlan : int(P::kOpaque),
                                    kFromPlan,       kFromPlan, true};
    for (const FixedRecipe& r : kFixedRecipes)
        for (const FixedOutput& o : kFixedOutputs)
            keys[n++] = SpanKey{r.recipe,
                                r.stages,
                                o.depth,
                                o.depthWrite ? 1 : 0,
                                r.alpha ? int(P::kSourceAlpha) : int(P::kOpaque),
                                o.fog ? 1 : 0,
                                0,
                                r.alpha};
    for (int depth : kNarrowDepths)
        for (int blend = 0; blend < 2; ++blend)
            for (int stages = 1; stages <= 2; ++stages)
                keys[n++] = SpanKey{kRecipeFromPlan, stages,    depth, kFromPlan, blend ? kFromPlan : int(P::kOpaque),
                                    kFromPlan,       kFromPlan, true,  true};
    return keys;
}
constexpr auto kSpanKeys = MakeSpanKeys();

// ---- Groups --------------------------------------------------------------------------------------------

// The instruction sets an instance is built for: SSE2 (four lanes), AVX2
// (eight, four columns of two rows) and, for the fixed two-stage cascades
// only (their state fills AVX2's sixteen registers), AVX-512 (eight lanes,
// twice the registers). Where a set is not built, a draw takes the
// narrower set's instance.
enum SpanSet : int { kSetSse2, kSetAvx2, kSetAvx512, kSetCount };

constexpr bool BuiltFor(const SpanKey& k, int set) {
    switch (set) {
        case kSetSse2: return true;
#if defined(VX_FAST_AVX2)
        case kSetAvx2: return true;
#endif
#if defined(VX_FAST_AVX512)
        case kSetAvx512: return !k.FromPlan() && k.stages == 2;
#endif
        default: return false;
    }
}

// The groups the instances are built in, a file each
// (spans/<group>.cpp), so that no file takes long: the fixed
// instances by recipe (one recipe's every output state, SSE2 and AVX2),
// the two-stage recipes' (the longest to build: two texture reads each)
// further by whether the depth is written and with their AVX-512 instances
// apart; the general ones by depth mode and blending.
enum SpanGroup : int {
    kSpansModulate,                    // texture times diffuse, the final alpha unused
    kSpansModulateTexAlpha,            // the same, the texture's alpha
    kSpansModulateAlpha,               // the same, the product's alpha
    kSpansTexture,                     // the texture alone, the final alpha unused
    kSpansTextureAlpha,                // the texture alone with its alpha
    kSpansDiffuse,                     // the diffuse colour alone, the final alpha unused
    kSpansDiffuseAlpha,                // the diffuse colour alone with its alpha
    kSpansTwoStage,                    // texture times diffuse times a second texture, the final alpha unused
    kSpansTwoStageAlpha,               // the same, alpha: the first stage's product
    kSpansTwoStageTexAlpha,            // the same, alpha: the first texture's
    kSpansTwoStageKept,                // the three two-stage recipes again, the depth not written
    kSpansTwoStageAlphaKept,           //
    kSpansTwoStageTexAlphaKept,        //
    kSpansTwoStageAvx512,              // the six two-stage groups' AVX-512 instances
    kSpansTwoStageAlphaAvx512,         //
    kSpansTwoStageTexAlphaAvx512,      //
    kSpansTwoStageKeptAvx512,          //
    kSpansTwoStageAlphaKeptAvx512,     //
    kSpansTwoStageTexAlphaKeptAvx512,  //
    kSpansGeneralNoDepth,              // the general instances without a depth test, blending off
    kSpansGeneralNoDepthBlend,         // ... blending on
    kSpansGeneralLessEqual,            // ... with 24-bit depth tested less-equal, blending off
    kSpansGeneralLessEqualBlend,       //
    kSpansGeneralLess,                 // ... tested less
    kSpansGeneralLessBlend,            //
    kSpansGeneralOther,                // ... any other depth test
    kSpansGeneralOtherBlend,           //
    kSpansNarrowNoDepth,               // the general instances for 16-bit targets without a depth test
    kSpansNarrowNoDepthBlend,          // ... blending on
    kSpansNarrowOther,                 // ... with a depth test
    kSpansNarrowOtherBlend,            //
    kSpanGroupCount
};
static_assert(size_t(kSpansTwoStageKept) == std::size(kFixedRecipes), "a group per fixed recipe");

// The group that builds key k's instance for an instruction set.
constexpr int SpanGroupOf(const SpanKey& k, int set) {
    if (k.FromPlan() && k.narrow)
        return (k.depth == kDepthNone ? kSpansNarrowNoDepth : kSpansNarrowOther) + (k.blend == P::kOpaque ? 0 : 1);
    if (k.FromPlan()) return kSpansGeneralNoDepth + 2 * k.depth + (k.blend == P::kOpaque ? 0 : 1);
    for (int r = 0; r < int(std::size(kFixedRecipes)); ++r) {
        if (kFixedRecipes[r].recipe != k.recipe || kFixedRecipes[r].alpha != k.alpha) continue;
        if (k.stages == 1) return set == kSetAvx512 ? kSpanGroupCount : r;
        const int kept = k.depthWrite ? 0 : kSpansTwoStageKept - kSpansTwoStage;
        const int avx512 = set == kSetAvx512 ? kSpansTwoStageAvx512 - kSpansTwoStage : 0;
        return r + kept + avx512;
    }
    return kSpanGroupCount;
}
// Every instance has its group.
static_assert([] {
    for (const SpanKey& k : kSpanKeys)
        for (int set = 0; set < kSetCount; ++set)
            if (BuiltFor(k, set) && SpanGroupOf(k, set) >= kSpanGroupCount) return false;
    return true;
}());

// ---- Lanes ---------------------------------------------------------------------------------------------

// The first `count` (1 to 4) of four words in a row, the others zero; read
// as whole registers, not through memory (a vector load after narrower
// stores would wait for them).
inline __m128i LoadWords(const uint8_t* at, int count) {
    if (count >= 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto word = [](const uint8_t* from) {
        int32_t w;
        std::memcpy(&w, from, 4);
        return _mm_cvtsi32_si128(w);
    };
    if (count == 1) return word(at);
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    return count == 2 ? two : _mm_unpacklo_epi64(two, word(at + 8));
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

// The lanes a walker instance shades at once: four pixels of one row
// (SSE2), or with AVX2 eight, the same four columns of two rows. Lane l is
// column l % 4 of row l / 4; each 128-bit half is one row, and what only
// exists four lanes wide (the output stage's pieces) is done half by half.
// Every operation is the same per lane in both, so the pixels are too.
struct Lanes4 {
    using V = __m128;
    using VI = __m128i;
    static constexpr int kRows = 1;
    static constexpr unsigned kAll = 0xF;
    static V Set(float v) { return _mm_set1_ps(v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Div(V a, V b) { return _mm_div_ps(a, b); }
    static V Saturate(V v) { return Saturate4(v); }
    static V Load(const float* f) { return _mm_load_ps(f); }
    static void Store(float* f, V v) { _mm_store_ps(f, v); }
    // Each lane's row offset from the reference corner, and its column's.
    static V RowOffsets(int y, float refY) { return _mm_set1_ps(float(y) - refY); }
    static V ColumnOffsets(const int* x, V refX) {
        return _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x[0]), _mm_setr_epi32(0, 1, 2, 3))), refX);
    }
    static VI SetI(int32_t v) { return _mm_set1_epi32(v); }
    static VI AddI(VI a, VI b) { return _mm_add_epi32(a, b); }
    // Lane l: a * its column (l % 4) plus b * its row (l / 4).
    static VI Ramp(int32_t a, int32_t) { return _mm_setr_epi32(0, a, 2 * a, 3 * a); }
    // The lanes whose sign bit is set.
    static unsigned Negative(VI v) { return unsigned(_mm_movemask_ps(_mm_castsi128_ps(v))); }
    // Row r's sign bits of columns 0 to 3 (a) and 4 to 7 (b) at bits 16r to 16r + 7.
    static unsigned NegativeColumns(VI a, VI b) {
        const __m128i words = _mm_packs_epi32(a, b);
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(words, words))) & 0xFF;
    }
    static VI AndI(VI a, VI b) { return _mm_and_si128(a, b); }
    static VI OrI(VI a, VI b) { return _mm_or_si128(a, b); }
    static VI ShiftLeft(VI a, int n) { return _mm_slli_epi32(a, n); }
    static VI ShiftRight(VI a, int n) { return _mm_srli_epi32(a, n); }
    static unsigned Greater(VI a, VI b) { return fastout::Lanes(_mm_cmpgt_epi32(a, b)); }
    static VI Depth24(V z) { return fastout::Depth24Values(z); }
    static VI Select(unsigned lanes, VI a, VI b) { return fastout::Select(fastout::LaneMask(lanes), a, b); }
    static __m128 Half(V v, int) { return v; }
    static __m128i HalfI(VI v, int) { return v; }
    static V Join(const __m128* h) { return h[0]; }
    static VI JoinI(const __m128i* h) { return h[0]; }
    static uint32_t Count(unsigned lanes) { return LaneCount(lanes); }
    // The words of a group's rows, each row's from its first column up to
    // its span's last pixel (nothing past it is read), and the store of the
    // given lanes (a row's four at once where its span covers them: a lane
    // past a span may be another tile's).
    static VI LoadRows(uint8_t* const* at, const int* count) {
        return count[0] > 0 ? LoadWords(at[0], count[0]) : _mm_setzero_si128();
    }
    static void StoreRows(uint8_t* const* at, VI words, unsigned span, unsigned lanes) {
        if (lanes & 0xF) StoreLanes(at[0], words, span == 0xF ? span : lanes & 0xF);
    }
    template <int kBlend, typename Plan>
    static VI BlendPack(const Plan& plan, V* color, VI target) {
        return fastout::BlendPack<kBlend>(plan, color, target);
    }
    static void Sample(const FastTexture& t, V dudx, V dvdx, V dudy, V dvdy, V u, V v, unsigned live, V* channel,
                       bool alpha, int&) {
        FastSampleFootprints4(t, dudx, dvdx, dudy, dvdy, u, v, live, channel, alpha);
    }
    // Two reads (d: du/dx, dv/dx, du/dy, dv/dy, u, v each), one after the other.
    static void SampleTwo(const FastTexture& t0, const FastTexture& t1, const V* d0, const V* d1, unsigned live,
                          V* c0, V* c1, bool alpha0, bool alpha1, int&, int&) {
        FastSampleFootprints4(t0, d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], live, c0, alpha0);
        FastSampleFootprints4(t1, d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], live, c1, alpha1);
    }
    // A small triangle's pixels packed into the lanes (kCoverColumns), lane
    // l byte l of a word, 8 * row + column: the lanes' bytes; columns or
    // rows as floats less the reference corner's; their words' byte offsets
    // row * pitch + 4 * column; the words of the given lanes at those
    // offsets (the others zero), and their store.
    static VI Pixels(uint64_t bytes) {
        const __m128i b = _mm_cvtsi32_si128(int32_t(uint32_t(bytes)));
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), _mm_setzero_si128());
    }
    static V PixelOffsets(VI at, int first, float ref) {
        return _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(at, _mm_set1_epi32(first))), _mm_set1_ps(ref));
    }
    static VI WordOffsets(uint64_t bytes, int32_t pitch) {
        auto offset = [&](int l) {
            const uint32_t b = uint32_t(bytes >> (8 * l)) & 0xFF;
            return int32_t(b >> 3) * pitch + 4 * int32_t(b & 7);
        };
        return _mm_setr_epi32(offset(0), offset(1), offset(2), offset(3));
    }
    static VI GatherWords(const uint8_t* base, VI offsets, unsigned lanes) {
        alignas(16) int32_t at[4], w[4] = {};
        _mm_store_si128(reinterpret_cast<__m128i*>(at), offsets);
        for (int l = 0; l < 4; ++l)
            if (lanes & (1u << l)) std::memcpy(&w[l], base + at[l], 4);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    }
    static void ScatterWords(uint8_t* base, VI offsets, VI words, unsigned lanes) {
        alignas(16) int32_t at[4], w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), offsets);
        _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
        for (int l = 0; l < 4; ++l)
            if (lanes & (1u << l)) std::memcpy(base + at[l], &w[l], 4);
    }
};

#if defined(VX_FAST_AVX512)
// Lanes8 for walkers built for AVX-512 too (two-stage cascades, whose
// state fills the registers): the same lanes and arithmetic, twice the
// registers, rows' ends through mask registers and the two stages' texture
// reads filtered inline.
struct Lanes8x : Lanes8 {
    VX_AVX512 static VI Select(unsigned lanes, VI a, VI b) { return _mm256_mask_blend_epi32(__mmask8(lanes), b, a); }
    VX_AVX512 static VI LoadRows(uint8_t* const* at, const int* count) { return MaskedLoadRows<Lanes8x>(at, count); }
    VX_AVX512 static void StoreRows(uint8_t* const* at, VI words, unsigned span, unsigned) {
        MaskedStoreRows<Lanes8x>(at, words, span);
    }
    VX_AVX512 static void SampleTwo(const FastTexture& t0, const FastTexture& t1, const V* d0, const V* d1,
                                    unsigned live, V* c0, V* c1, bool alpha0, bool alpha1, int& hint0, int& hint1) {
        FastSampleTwoFootprints8Wide(t0, t1, d0, d1, live, c0, c1, alpha0, alpha1, hint0, hint1);
    }
};
#endif

}  // namespace

// ---- Instances -----------------------------------------------------------------------------------------

namespace {

namespace sse2 {
#define VX_SPAN_TARGET
#define VX_SPAN_LAMBDA __attribute__((always_inline))
#define VX_SPAN_LANES Lanes4
#include "FastSpanKernel.inc"
#undef VX_SPAN_LANES
#undef VX_SPAN_LAMBDA
#undef VX_SPAN_TARGET
}  // namespace sse2

#if defined(VX_FAST_AVX2)
namespace avx2 {
// Flattened: the AVX2 filter is taken inline whatever the size of the body.
// The texel channels a stage reads were always sampled first (the plan
// names the texture exactly where a stage samples); flattened, the compiler
// can no longer see that.
#pragma GCC diagnostic push
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VX_SPAN_TARGET VX_AVX2 __attribute__((flatten))
#define VX_SPAN_LAMBDA __attribute__((always_inline, target("avx2")))
#define VX_SPAN_LANES Lanes8
#include "FastSpanKernel.inc"
#undef VX_SPAN_LANES
#undef VX_SPAN_LAMBDA
#undef VX_SPAN_TARGET
#pragma GCC diagnostic pop
}  // namespace avx2
#endif

#if defined(VX_FAST_AVX512)
namespace avx512 {
// As avx2's, for the instances kept for AVX-512 (WideSpan). Built without
// fused multiply-adds (CMakeLists.txt): every product is rounded on its own.
#pragma GCC diagnostic push
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"
#define VX_SPAN_TARGET VX_AVX512 __attribute__((flatten))
#define VX_SPAN_LAMBDA __attribute__((always_inline, target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#define VX_SPAN_LANES Lanes8x
// Each plane coefficient broadcast by the instruction reading it: broadcast
// at a triangle's start, the two stages' were spilled to the stack, some
// thirty stores a triangle.
#define VX_SPAN_COEF_READ
#include "FastSpanKernel.inc"
#undef VX_SPAN_COEF_READ
#undef VX_SPAN_LANES
#undef VX_SPAN_LAMBDA
#undef VX_SPAN_TARGET
#pragma GCC diagnostic pop
}  // namespace avx512
#endif

// The instances group kGroup builds, each key's into spans[key][set].
template <int kGroup, typename Draw, typename Prim, typename Fn>
void FillSpans(Fn (*spans)[kSetCount]) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto fill = [&]<size_t J>() {
            constexpr SpanKey k = kSpanKeys[J];
            if constexpr (SpanGroupOf(k, kSetSse2) == kGroup) spans[J][kSetSse2] = &sse2::SpanKernel<k, Draw, Prim>;
#if defined(VX_FAST_AVX2)
            if constexpr (SpanGroupOf(k, kSetAvx2) == kGroup) spans[J][kSetAvx2] = &avx2::SpanKernel<k, Draw, Prim>;
#endif
#if defined(VX_FAST_AVX512)
            if constexpr (BuiltFor(k, kSetAvx512) && SpanGroupOf(k, kSetAvx512) == kGroup)
                spans[J][kSetAvx512] = &avx512::SpanKernel<k, Draw, Prim>;
#endif
        };
        (fill.template operator()<I>(), ...);
    }(std::make_index_sequence<kSpanKeys.size()>{});
}

}  // namespace

// Each group's file defines its own (VX_FAST_SPAN_GROUP).
template <>
void Rasterizer::AddFastSpans<kSpansModulate>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansModulateTexAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansModulateAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTexture>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTextureAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansDiffuse>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansDiffuseAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStage>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageTexAlpha>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageKept>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageAlphaKept>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageTexAlphaKept>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageAlphaAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageTexAlphaAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageKeptAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageAlphaKeptAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansTwoStageTexAlphaKeptAvx512>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralNoDepth>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralNoDepthBlend>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralLessEqual>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralLessEqualBlend>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralLess>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralLessBlend>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralOther>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansGeneralOtherBlend>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansNarrowNoDepth>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansNarrowNoDepthBlend>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansNarrowOther>(FastSpanFn (*)[kSetCount]);
template <>
void Rasterizer::AddFastSpans<kSpansNarrowOtherBlend>(FastSpanFn (*)[kSetCount]);

// A group's file: its instances, built there alone.
#define VX_FAST_SPAN_GROUP(kGroup)                                         \
    template <>                                                            \
    void Rasterizer::AddFastSpans<kGroup>(FastSpanFn(*spans)[kSetCount]) { \
        FillSpans<kGroup, FastDraw, Prim>(spans);                          \
    }

#endif

}  // namespace vxr
