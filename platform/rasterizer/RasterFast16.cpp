// The fast walker's instances of sixteen lanes (AVX-512, where
// FastAvx512() holds and the processor has the byte compress): a small triangle's covered pixels packed sixteen to
// a group rather than eight, so that one of about ten pixels takes one
// group instead of two. Built for the fixed single-stage instances of the
// common textured draw (texture times diffuse) only; their other triangles
// are walked by the eight-lane instance (FastDraw::rowSpan). Each lane's
// arithmetic is the eight-lane code's, operation by operation, so the
// pictures are the same; built without fused multiply-adds
// (CMakeLists.txt), as the other instances.
#include <type_traits>
#include <utility>

#include "FastLanes.h"

namespace vxr {

#if defined(VX_FAST_AVX512)

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The instances' instruction sets: AVX-512's with the byte compress
// (CoverBytes), without which they are not taken.
#define VX_SIXTEEN __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi2,popcnt")))

// SureStepCount8 on sixteen lanes.
VX_AVX512 inline __attribute__((always_inline)) bool SureStepCount16(const FastTexture& t, __m512 dudx, __m512 dvdx,
                                                                     __m512 dudy, __m512 dvdy, unsigned live,
                                                                     int& hint, int& count) {
    const FastSteps& st = t.steps;
    const __m512 bw = _mm512_set1_ps(t.baseW), bh = _mm512_set1_ps(t.baseH);
    const __m512 ux = _mm512_mul_ps(dudx, bw), vx = _mm512_mul_ps(dvdx, bh);
    const __m512 uy = _mm512_mul_ps(dudy, bw), vy = _mm512_mul_ps(dvdy, bh);
    const __m512 lx = _mm512_add_ps(_mm512_mul_ps(ux, ux), _mm512_mul_ps(vx, vx));
    const __m512 ly = _mm512_add_ps(_mm512_mul_ps(uy, uy), _mm512_mul_ps(vy, vy));
    const __mmask16 longer = _mm512_cmp_ps_mask(ly, ly, _CMP_UNORD_Q) | _mm512_cmp_ps_mask(lx, ly, _CMP_GT_OQ);
    const __m512i bits = _mm512_castps_si512(_mm512_mask_blend_ps(longer, ly, lx));
    auto sure = [&](int c) VX_AVX512 __attribute__((always_inline)) {
        const unsigned lanes = _mm512_cmpgt_epi32_mask(bits, _mm512_set1_epi32(st.above[c])) &
                               ~unsigned(_mm512_cmpgt_epi32_mask(bits, _mm512_set1_epi32(st.sure[c])));
        return (lanes & live) == live;
    };
    int c = hint;
    bool all = sure(c);
    if (!all) {
        alignas(64) int32_t laneBits[16];
        _mm512_store_si512(laneBits, bits);
        c = StepCount(st, laneBits[__builtin_ctz(live)]);
        all = sure(c);
        if (all) hint = c;
    }
    count = c;
    return all;
}

VX_AVX512 inline __attribute__((always_inline)) __m256 Low8(__m512 v) { return _mm512_castps512_ps256(v); }
VX_AVX512 inline __attribute__((always_inline)) __m256 High8(__m512 v) { return _mm512_extractf32x8_ps(v, 1); }

// FastSampleFootprints8 on sixteen lanes: where every live lane surely
// takes one level filtered linearly from rows without padding, the sixteen
// filtered at once (FastFilter16, each half what FastFilter8 gives it);
// else each half of eight as FastSampleFootprints8 samples it. Alpha is
// filtered where the eight-lane code might leave it zero: only read where
// asked for.
VX_AVX512 inline __attribute__((always_inline)) void FastSampleFootprints16(const FastTexture& t, __m512 dudx,
                                                                            __m512 dvdx, __m512 dudy, __m512 dvdy,
                                                                            __m512 u, __m512 v, unsigned live,
                                                                            __m512* channel, bool alpha, int& hint) {
    int c = 0;
    if (t.stepped && SureStepCount16(t, dudx, dvdx, dudy, dvdy, live, hint, c)) {
        const FastSteps::Pick pick = t.steps.pick[c];
        const FastLevel& l = t.level[pick.level];
        if (pick.linear && l.packed) {
            FastFilter16(t, l, l, u, v, channel);
            return;
        }
    }
    __m256 half[2][4];
    for (int h = 0; h < 2; ++h) {
        const unsigned halfLive = (live >> (8 * h)) & 0xFF;
        auto pick = [h](__m512 x) VX_AVX512 __attribute__((always_inline)) { return h ? High8(x) : Low8(x); };
        if (halfLive)
            FastSampleFootprints8(t, pick(dudx), pick(dvdx), pick(dudy), pick(dvdy), pick(u), pick(v), halfLive,
                                  half[h], alpha, hint);
        else
            for (__m256& ch : half[h]) ch = _mm256_setzero_ps();
    }
    for (int k = 0; k < 4; ++k)
        channel[k] = _mm512_insertf32x8(_mm512_castps256_ps512(half[0][k]), half[1][k], 1);
}

// The lanes of the sixteen-lane instances: lane l the l-th of a small
// triangle's packed pixels (kPacked groups only; as rows of columns, the
// rare group of a row walk would be four rows of four). What exists only
// four lanes wide is done a quarter at a time.
struct Lanes16 {
    using V = __m512;
    using VI = __m512i;
    static constexpr int kRows = 4;
    static constexpr unsigned kAll = 0xFFFF;
    VX_AVX512 static V Set(float v) { return _mm512_set1_ps(v); }
    VX_AVX512 static V Add(V a, V b) { return _mm512_add_ps(a, b); }
    VX_AVX512 static V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
    VX_AVX512 static V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
    VX_AVX512 static V Div(V a, V b) { return _mm512_div_ps(a, b); }
    VX_AVX512 static V Saturate(V v) { return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f)); }
    VX_AVX512 static V Load(const float* f) { return _mm512_loadu_ps(f); }
    VX_AVX512 static void Store(float* f, V v) { _mm512_storeu_ps(f, v); }
    VX_AVX512 static VI SetI(int32_t v) { return _mm512_set1_epi32(v); }
    VX_AVX512 static VI AddI(VI a, VI b) { return _mm512_add_epi32(a, b); }
    VX_AVX512 static VI AndI(VI a, VI b) { return _mm512_and_si512(a, b); }
    VX_AVX512 static VI OrI(VI a, VI b) { return _mm512_or_si512(a, b); }
    VX_AVX512 static VI ShiftLeft(VI a, int n) { return _mm512_slli_epi32(a, unsigned(n)); }
    VX_AVX512 static VI ShiftRight(VI a, int n) { return _mm512_srli_epi32(a, unsigned(n)); }
    VX_AVX512 static unsigned Greater(VI a, VI b) { return _mm512_cmpgt_epi32_mask(a, b); }
    // fastout::Depth24Values' arithmetic.
    VX_AVX512 static VI Depth24(V z) {
        const __m512 most = _mm512_set1_ps(float(0xFFFFFF));
        return _mm512_cvttps_epi32(
            _mm512_min_ps(_mm512_add_ps(_mm512_mul_ps(Saturate(z), most), _mm512_set1_ps(0.5f)), most));
    }
    VX_AVX512 static VI Select(unsigned lanes, VI a, VI b) { return _mm512_mask_blend_epi32(__mmask16(lanes), b, a); }
    VX_AVX512 static __m128 Half(V v, int q) {
        switch (q) {
            case 0: return _mm512_castps512_ps128(v);
            case 1: return _mm512_extractf32x4_ps(v, 1);
            case 2: return _mm512_extractf32x4_ps(v, 2);
            default: return _mm512_extractf32x4_ps(v, 3);
        }
    }
    VX_AVX512 static __m128i HalfI(VI v, int q) { return _mm_castps_si128(Half(_mm512_castsi512_ps(v), q)); }
    VX_AVX512 static V Join(const __m128* q) {
        const __m256 lo = _mm256_set_m128(q[1], q[0]), hi = _mm256_set_m128(q[3], q[2]);
        return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    }
    VX_AVX512 static VI JoinI(const __m128i* q) {
        const __m256i lo = _mm256_set_m128i(q[1], q[0]), hi = _mm256_set_m128i(q[3], q[2]);
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    static uint32_t Count(unsigned lanes) { return uint32_t(__builtin_popcount(lanes & 0xFFFF)); }
    // Lanes8x's, four rows.
    VX_AVX512 static VI LoadRows(uint8_t* const* at, const int* count) { return MaskedLoadRows<Lanes16>(at, count); }
    VX_AVX512 static void StoreRows(uint8_t* const* at, VI words, unsigned span, unsigned) {
        MaskedStoreRows<Lanes16>(at, words, span);
    }
    template <int kBlend, typename Plan>
    VX_AVX512 static VI BlendPack(const Plan& plan, V* color, VI target) {
        return fastout::BlendPack16<kBlend>(plan, color, target);
    }
    VX_AVX512 static void Sample(const FastTexture& t, V dudx, V dvdx, V dudy, V dvdy, V u, V v, unsigned live,
                                 V* channel, bool alpha, int& hint) {
        FastSampleFootprints16(t, dudx, dvdx, dudy, dvdy, u, v, live, channel, alpha, hint);
    }
    // One stage only: never taken.
    VX_AVX512 static void SampleTwo(const FastTexture& t0, const FastTexture& t1, const V* d0, const V* d1,
                                    unsigned live, V* c0, V* c1, bool alpha0, bool alpha1, int& hint0, int& hint1) {
        FastSampleFootprints16(t0, d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], live, c0, alpha0, hint0);
        FastSampleFootprints16(t1, d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], live, c1, alpha1, hint1);
    }
    // Lanes8's, sixteen bytes.
    VX_AVX512 static VI Pixels(__m128i bytes) { return _mm512_cvtepu8_epi32(bytes); }
    VX_AVX512 static V PixelOffsets(VI at, int first, float ref) {
        return _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(at, _mm512_set1_epi32(first))), _mm512_set1_ps(ref));
    }
    VX_AVX512 static VI WordOffsets(__m128i bytes, int32_t pitch) {
        const __m512i at = Pixels(bytes);
        return _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(at, 3), _mm512_set1_epi32(pitch)),
                                _mm512_slli_epi32(_mm512_and_si512(at, _mm512_set1_epi32(7)), 2));
    }
    // FindNarrowCover and CoverBytes at once, for a triangle of at most
    // eight columns and eight rows here (most small ones): the three edges
    // over two rows of eight columns a vector, each vector's inside lanes
    // sixteen bits of the cover, the pixels packed into `bytes` without a
    // store; their count, -1 where the triangle is larger or steeper. The
    // edges' values are FindNarrowCover's (exact in 32 bits on its
    // conditions), and so are the cover and the packing.
    VX_SIXTEEN static int PackedCover(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC, int x0, int y0,
                                      int x1, int y1, __m512i& bytes) {
        if (x1 - x0 >= 8 || y1 - y0 >= 8) return -1;
        for (int e = 0; e < 3; ++e)
            if ((uint64_t(edgeA[e] + (1 << 23)) | uint64_t(edgeB[e] + (1 << 23))) >= (1u << 24)) return -1;
        const __m512i column = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        const __m512i row = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
        __m512i edge[3], step[3];
        for (int e = 0; e < 3; ++e) {
            const int64_t A = edgeA[e], B = edgeB[e];
            const int64_t at = A * x0 + B * y0 + edgeC[e];
            edge[e] = _mm512_add_epi32(_mm512_set1_epi32(int32_t(at)),
                                       _mm512_add_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(int32_t(A)), column),
                                                        _mm512_mullo_epi32(_mm512_set1_epi32(int32_t(B)), row)));
            step[e] = _mm512_set1_epi32(int32_t(2 * B));
        }
        uint64_t cover = 0;
        for (int k = 0; k < 4; ++k) {
            // Inside all three where no sign bit is set in their OR.
            const __m512i any = _mm512_ternarylogic_epi32(edge[0], edge[1], edge[2], 0xFE);
            cover |= uint64_t(_mm512_cmpge_epi32_mask(any, _mm512_setzero_si512())) << (16 * k);
            for (int e = 0; e < 3; ++e) edge[e] = _mm512_add_epi32(edge[e], step[e]);
        }
        // Lanes past x1 or y1 (their values may wrap) off.
        cover &= ((2u << (x1 - x0)) - 1) * 0x0101010101010101ull & (~uint64_t(0) >> (56 - 8 * (y1 - y0)));
        bytes = _mm512_setzero_si512();
        if (!cover) return 0;
        const int total = int(_mm_popcnt_u64(cover));
        bytes = CoverBytes(cover, total);
        return total;
    }
    VX_AVX512 static VI GatherWords(const uint8_t* base, VI offsets, unsigned lanes) {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16(lanes), offsets, base, 1);
    }
    VX_AVX512 static void ScatterWords(uint8_t* base, VI offsets, VI words, unsigned lanes) {
        alignas(64) int32_t at[16], w[16];
        _mm512_store_si512(at, offsets);
        _mm512_store_si512(w, words);
        if (lanes == 0xFFFF) {  // the usual case: no test per lane
            for (int l = 0; l < 16; ++l) std::memcpy(base + at[l], &w[l], 4);
            return;
        }
        while (lanes) {
            const int l = __builtin_ctz(lanes);
            lanes &= lanes - 1;
            std::memcpy(base + at[l], &w[l], 4);
        }
    }
};

#pragma GCC diagnostic pop

}  // namespace

namespace avx512x16 {
#pragma GCC diagnostic push
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"
#define VX_SPAN_TARGET VX_SIXTEEN __attribute__((flatten))
#define VX_SPAN_LAMBDA __attribute__((always_inline, target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#define VX_SPAN_LANES Lanes16
#define VX_SPAN_COVER_LANES Lanes8
#define VX_SPAN_PACKED_ONLY
#include "FastSpanKernel.inc"
#undef VX_SPAN_PACKED_ONLY
#undef VX_SPAN_COVER_LANES
#undef VX_SPAN_LANES
#undef VX_SPAN_LAMBDA
#undef VX_SPAN_TARGET
#pragma GCC diagnostic pop
}  // namespace avx512x16

namespace {

using P = FastPixelPlan;

// Texture times diffuse, its alpha unused (the default first stage on a
// target without alpha), with each depth state of the fixed instances.
constexpr uint32_t kTextureTimesDiffuse = StageRecipe(P::kDiffuse, P::kTexture, P::kOne, P::kOne);
constexpr SpanKey kSixteenLaneKeys[] = {
    {kTextureTimesDiffuse, 1, kDepthLessEqual, 1, P::kOpaque, 0, 0, false},
    {kTextureTimesDiffuse, 1, kDepthLessEqual, 0, P::kOpaque, 0, 0, false},
    {kTextureTimesDiffuse, 1, kDepthLess, 1, P::kOpaque, 0, 0, false},
    {kTextureTimesDiffuse, 1, kDepthNone, 0, P::kOpaque, 0, 0, false},
};

}  // namespace

Rasterizer::FastSpanFn Rasterizer::SixteenLaneSpan(uint64_t keyCode) {
    if (!kPackCoverBytes) return nullptr;
    static constexpr auto kSpans = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<FastSpanFn, sizeof...(I)>{&avx512x16::SpanKernel<kSixteenLaneKeys[I], FastDraw, Prim>...};
    }(std::make_index_sequence<std::size(kSixteenLaneKeys)>{});
    for (size_t i = 0; i < kSpans.size(); ++i)
        if (kSixteenLaneKeys[i].Code() == keyCode) return kSpans[i];
    return nullptr;
}

#else

Rasterizer::FastSpanFn Rasterizer::SixteenLaneSpan(uint64_t) { return nullptr; }

#endif

}  // namespace vxr
