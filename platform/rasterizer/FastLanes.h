// What the fast walker's translation units share (RasterFast.cpp, the
// instances' files through FastSpans.h, and RasterFast16.cpp, each
// including FastSpanKernel.inc): the instance key,
// the small-triangle cover tables, the eight-lane helpers and the cover
// packing. In an unnamed namespace: each unit has its own copy.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "FastOutput.h"
#include "FastSampler.h"
#include "Rasterizer.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)

namespace {

// Depth compare fixed per instance; kDepthOther reads the function.
enum DepthMode : int { kDepthNone, kDepthLessEqual, kDepthLess, kDepthOther };

// A state a walker instance reads from the plan rather than fixing it.
constexpr int kFromPlan = -1;
constexpr uint32_t kRecipeFromPlan = ~0u;

// What a walker instance fixes (FastSpanKernel.inc). The recipe holds the
// stage sources, FastPixelPlan::Source values of three bits: per stage
// (twelve bits each) colour first and second, alpha first and second. A
// fixed recipe is normal: the first stage's current colour is named
// diffuse, each pair is in ascending order (a selection is a product with
// kOne) and, where the final alpha is never read (`alpha` false), every
// alpha pair is (kOne, kOne).
struct SpanKey {
    uint32_t recipe = kRecipeFromPlan;
    int stages = 1;
    int depth = kDepthNone;
    int depthWrite = kFromPlan;          // 0 or 1, or kFromPlan
    int blend = FastPixelPlan::kOpaque;  // a BlendKind, or kFromPlan
    int fog = kFromPlan;                 // 0 or 1, or kFromPlan
    int alphaTest = kFromPlan;           // 0 or 1, or kFromPlan
    bool alpha = true;                   // the final alpha is read (blending, the alpha test, an alpha target)
    bool narrow = false;                 // a 16-bit target, its channels from the plan

    constexpr bool FromPlan() const { return recipe == kRecipeFromPlan; }
    constexpr int Source(int s, int i) const { return int(recipe >> (12 * s + 3 * i)) & 7; }
    // Whether stage s reads `source` for a result that is used.
    constexpr bool Reads(int s, int source) const {
        for (int i = 0; i < (alpha ? 4 : 2); ++i)
            if (Source(s, i) == source) return true;
        return false;
    }
    constexpr bool Samples(int s) const { return Reads(s, FastPixelPlan::kTexture); }
    // Whether diffuse channel c (blue, green, red, alpha) is read.
    constexpr bool ReadsDiffuse(int c) const {
        for (int s = 0; s < stages; ++s)
            for (int i = c < 3 ? 0 : 2; i < (c < 3 ? 2 : 4); ++i)
                if (Source(s, i) == FastPixelPlan::kDiffuse && (c < 3 || alpha)) return true;
        return false;
    }
    constexpr bool operator==(const SpanKey&) const = default;
    // The key as one number, to name an instance across translation units:
    // the recipe, then the other fields (each plus one: kFromPlan is -1)
    // in three bits each.
    constexpr uint64_t Code() const {
        uint64_t code = recipe;
        for (int field : {stages, depth, depthWrite, blend, fog, alphaTest, int(alpha), int(narrow)})
            code = code << 3 | uint64_t(field + 1);
        return code;
    }
};

// One stage's sources as a recipe holds them.
constexpr uint32_t StageRecipe(int color0, int color1, int alpha0, int alpha1) {
    return uint32_t(color0) | uint32_t(color1) << 3 | uint32_t(alpha0) << 6 | uint32_t(alpha1) << 9;
}

// Saturate's result for every lane: NaN and negatives to 0, above 1 to 1.
inline __m128 Saturate4(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Lanes set in a four-lane mask (without a library call where the
// processor has no population count).
constexpr uint32_t LaneCount(unsigned mask) {
    return (0x4332322132212110ull >> (4 * (mask & 0xF))) & 0xF;
}

// A small triangle's covered pixels, packed into the lanes one after
// another: per row mask of eight columns, the columns set in it in order
// (byte k of the word the k-th, the rest zero) and their count; a word's
// first k bytes.
constexpr auto kCoverColumns = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned c = 0, n = 0; c < 8; ++c)
            if (m & (1u << c)) t[m] |= uint64_t(c) << (8 * n++);
    return t;
}();
constexpr auto kByteMasks = [] {
    std::array<uint64_t, 9> t{};
    for (unsigned k = 1; k <= 8; ++k) t[k] = ~uint64_t(0) >> (64 - 8 * k);
    return t;
}();
constexpr auto kCoverCounts = [] {
    std::array<uint8_t, 256> n{};
    for (unsigned m = 0; m < 256; ++m) n[m] = uint8_t(std::popcount(m));
    return n;
}();

#if defined(VX_FAST_AVX2)
struct Lanes8 {
    using V = __m256;
    using VI = __m256i;
    static constexpr int kRows = 2;
    static constexpr unsigned kAll = 0xFF;
    VX_AVX2 static V Set(float v) { return _mm256_set1_ps(v); }
    VX_AVX2 static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    VX_AVX2 static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    VX_AVX2 static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    VX_AVX2 static V Div(V a, V b) { return _mm256_div_ps(a, b); }
    VX_AVX2 static V Saturate(V v) { return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)); }
    VX_AVX2 static V Load(const float* f) { return _mm256_load_ps(f); }
    VX_AVX2 static void Store(float* f, V v) { _mm256_store_ps(f, v); }
    VX_AVX2 static V RowOffsets(int y, float refY) {
        return _mm256_set_m128(_mm_set1_ps(float(y + 1) - refY), _mm_set1_ps(float(y) - refY));
    }
    VX_AVX2 static V ColumnOffsets(const int* x, V refX) {
        const __m256i first = _mm256_set_m128i(_mm_set1_epi32(x[1]), _mm_set1_epi32(x[0]));
        return _mm256_sub_ps(
            _mm256_cvtepi32_ps(_mm256_add_epi32(first, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3))), refX);
    }
    VX_AVX2 static VI SetI(int32_t v) { return _mm256_set1_epi32(v); }
    VX_AVX2 static VI AddI(VI a, VI b) { return _mm256_add_epi32(a, b); }
    VX_AVX2 static VI Ramp(int32_t a, int32_t b) {
        return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(a), _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3)),
                                _mm256_and_si256(_mm256_set1_epi32(b), _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1)));
    }
    VX_AVX2 static unsigned Negative(VI v) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(v))); }
    // Each 128-bit half packed on its own: row 0 in bits 0 to 7, row 1 in 16 to 23.
    VX_AVX2 static unsigned NegativeColumns(VI a, VI b) {
        const __m256i words = _mm256_packs_epi32(a, b);
        return unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(words, words))) & 0xFF00FF;
    }
    VX_AVX2 static VI AndI(VI a, VI b) { return _mm256_and_si256(a, b); }
    VX_AVX2 static VI OrI(VI a, VI b) { return _mm256_or_si256(a, b); }
    VX_AVX2 static VI ShiftLeft(VI a, int n) { return _mm256_slli_epi32(a, n); }
    VX_AVX2 static VI ShiftRight(VI a, int n) { return _mm256_srli_epi32(a, n); }
    VX_AVX2 static unsigned Greater(VI a, VI b) {
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b))));
    }
    // fastout::Depth24Values' arithmetic.
    VX_AVX2 static VI Depth24(V z) {
        const __m256 most = _mm256_set1_ps(float(0xFFFFFF));
        return _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(Saturate(z), most), _mm256_set1_ps(0.5f)), most));
    }
    VX_AVX2 static VI Select(unsigned lanes, VI a, VI b) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int32_t(lanes)), bit), bit);
        return _mm256_blendv_epi8(b, a, mask);
    }
    VX_AVX2 static __m128 Half(V v, int h) { return h ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v); }
    VX_AVX2 static __m128i HalfI(VI v, int h) {
        return h ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
    }
    VX_AVX2 static V Join(const __m128* h) { return _mm256_set_m128(h[1], h[0]); }
    VX_AVX2 static VI JoinI(const __m128i* h) { return _mm256_set_m128i(h[1], h[0]); }
    // Lanes set in an eight-lane mask: looked up (the baseline has no
    // population count).
    static constexpr auto kCounts = [] {
        std::array<uint8_t, 256> n{};
        for (unsigned m = 0; m < 256; ++m) n[m] = uint8_t(LaneCount(m & 0xF) + LaneCount(m >> 4));
        return n;
    }();
    static uint32_t Count(unsigned lanes) { return kCounts[lanes & 0xFF]; }
    // Lanes4's, with masked moves for the rows' ends: which words of a row
    // its span takes changes from row to row as no branch predictor
    // follows. Lanes of a row's span that are not written hold the words
    // read (Select), so the whole span is stored.
    VX_AVX2 static __m128i FirstLanes(int count) {
        return _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3));
    }
    VX_AVX2 static VI LoadRows(uint8_t* const* at, const int* count) {
        __m128i rows[kRows];
        for (int r = 0; r < kRows; ++r)
            rows[r] = _mm_maskload_epi32(reinterpret_cast<const int*>(at[r]), FirstLanes(count[r]));
        return JoinI(rows);
    }
    VX_AVX2 static void StoreRows(uint8_t* const* at, VI words, unsigned span, unsigned) {
        for (int r = 0; r < kRows; ++r) {
            const unsigned rowSpan = (span >> (4 * r)) & 0xF;
            const __m128i mask = fastout::LaneMask(rowSpan);
            _mm_maskstore_epi32(reinterpret_cast<int*>(at[r]), mask, HalfI(words, r));
        }
    }
    template <int kBlend, typename Plan>
    VX_AVX2 static VI BlendPack(const Plan& plan, V* color, VI target) {
        return fastout::BlendPack8<kBlend>(plan, color, target);
    }
    VX_AVX2 static void Sample(const FastTexture& t, V dudx, V dvdx, V dudy, V dvdy, V u, V v, unsigned live,
                               V* channel, bool alpha, int& hint) {
        FastSampleFootprints8(t, dudx, dvdx, dudy, dvdy, u, v, live, channel, alpha, hint);
    }
    VX_AVX2 static void SampleTwo(const FastTexture& t0, const FastTexture& t1, const V* d0, const V* d1,
                                  unsigned live, V* c0, V* c1, bool alpha0, bool alpha1, int& hint0, int& hint1) {
        FastSampleTwoFootprints8(t0, t1, d0, d1, live, c0, c1, alpha0, alpha1, hint0, hint1);
    }
    VX_AVX2 static VI Pixels(uint64_t bytes) { return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(bytes))); }
    VX_AVX2 static V PixelOffsets(VI at, int first, float ref) {
        return _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(at, _mm256_set1_epi32(first))), _mm256_set1_ps(ref));
    }
    // Lanes4's, the words read by one gather. The offsets are within 31
    // bits: the walker packs pixels only where the pitch is below 2^26,
    // the rows below 16.
    VX_AVX2 static VI WordOffsets(uint64_t bytes, int32_t pitch) {
        const __m256i at = Pixels(bytes);
        return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(at, 3), _mm256_set1_epi32(pitch)),
                                _mm256_slli_epi32(_mm256_and_si256(at, _mm256_set1_epi32(7)), 2));
    }
    VX_AVX2 static VI GatherWords(const uint8_t* base, VI offsets, unsigned lanes) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int32_t(lanes)), bit), bit);
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), offsets, mask,
                                           1);
    }
    VX_AVX2 static void ScatterWords(uint8_t* base, VI offsets, VI words, unsigned lanes) {
        alignas(32) int32_t at[8], w[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
        _mm256_store_si256(reinterpret_cast<__m256i*>(w), words);
        if (lanes == 0xFF) {  // the usual case: no test per lane
            for (int l = 0; l < 8; ++l) std::memcpy(base + at[l], &w[l], 4);
            return;
        }
        while (lanes) {
            const int l = __builtin_ctz(lanes);
            lanes &= lanes - 1;
            std::memcpy(base + at[l], &w[l], 4);
        }
    }
};
#endif

#if defined(VX_FAST_AVX512)
// Rows of four words read and written through mask registers, for lanes L
// of L::kRows rows of four (the AVX-512 instances): without branches, as
// which words of a row its span takes changes from row to row as no branch
// predictor follows.
template <typename L>
VX_AVX512 inline typename L::VI MaskedLoadRows(uint8_t* const* at, const int* count) {
    __m128i rows[L::kRows];
    for (int r = 0; r < L::kRows; ++r)
        rows[r] = _mm_maskz_loadu_epi32(__mmask8(0xFu >> (4 - std::min(std::max(count[r], 0), 4))), at[r]);
    return L::JoinI(rows);
}
template <typename L>
VX_AVX512 inline void MaskedStoreRows(uint8_t* const* at, typename L::VI words, unsigned span) {
    for (int r = 0; r < L::kRows; ++r)
        _mm_mask_storeu_epi32(at[r], __mmask8((span >> (4 * r)) & 0xF), L::HalfI(words, r));
}

#define VX_AVX512_VBMI2 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")))

inline bool DetectPackCoverBytes() {
    return (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt"));
}
const bool kPackCoverBytes = DetectPackCoverBytes();

// A small triangle's covered pixels in its first eight rows (bit
// 8 * row + column of `cover`, not zero, as NarrowCover holds them) packed
// the way the walker's loop packs them a row at a time: byte k the k-th
// pixel's 8 * row + column, the bytes after the last (from `total`, the
// count) up to the 64th copies of it. One compress rather than a loop over
// the rows.
VX_AVX512_VBMI2 inline __attribute__((always_inline)) __m512i CoverBytes(uint64_t cover, int total) {
    static constexpr auto kIota = [] {
        std::array<uint8_t, 64> t{};
        for (int i = 0; i < 64; ++i) t[size_t(i)] = uint8_t(i);
        return t;
    }();
    const __m512i packed = _mm512_maskz_compress_epi8(cover, _mm512_loadu_si512(kIota.data()));
    const uint64_t after = total >= 64 ? 0 : ~uint64_t(0) << total;
    return _mm512_mask_set1_epi8(packed, after, char(63 - __builtin_clzll(cover)));
}

// CoverBytes into `words`, for walkers not built for it: their count. One
// store (the groups' words read back from it whole).
// Unused where a file includes this header only for the lanes (tests).
[[gnu::noinline]] [[maybe_unused]] VX_AVX512_VBMI2 int PackCoverBytes(uint64_t cover, uint64_t* words) {
    if (!cover) return 0;
    const int total = int(_mm_popcnt_u64(cover));
    _mm512_storeu_si512(words, CoverBytes(cover, total));
    return total;
}
#endif

}  // namespace

#endif

}  // namespace vxr
