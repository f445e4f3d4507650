// The output stage of the fast walkers, four pixels at once: alpha test,
// depth test and write, blending, colour mask and packing into a 32-bit
// target (for the fixed-function walker also a 16-bit one), with the
// draw's states from FastPixelPlan. Each lane gets the same operations in
// the same order as PixelPipeline's AlphaTest, DepthStencil and Write, so
// the pictures are the same. Colours are channel vectors in memory order
// (blue, green, red, alpha), one pixel per lane; which pixels the lanes are
// is the caller's business (RasterFast.cpp).
//
//   Lane masks and compares ...... Lanes, LaneMask, CompareMask
//   Depth ......................... Depth24Values, Depth32Values, DepthTest
//   Alpha test .................... AlphaTestLanes
//   Blending and packing .......... BlendFactors, BlendOp, BlendLanes, BlendPack, BlendPack8
//   16-bit targets ................ BlendPackNarrow, LoadNarrow, StoreNarrow
//   Quad memory ................... QuadAt, LoadQuad, StoreQuad
#pragma once

#include <cstdint>
#include <cstring>

#include "FastSampler.h"
#include "PixelPipeline.h"

#if defined(VX_FAST_SAMPLER)

// Small stages called from a few places each inside one walker function:
// the compiler must not keep them out of line.
#define VX_OUTPUT_INLINE inline __attribute__((always_inline))

namespace vxr::fastout {

// ---------------------------------------------------------------------------
// Lane masks and compares
// ---------------------------------------------------------------------------

// Saturate's result for every lane: NaN and negatives to 0, above 1 to 1.
VX_OUTPUT_INLINE __m128 Saturate(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// A lane mask (all bits of a lane set or clear) as bits, lane 0 lowest.
VX_OUTPUT_INLINE unsigned Lanes(__m128i mask) {
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(mask)));
}

// Every four-lane mask, looked up in one load.
struct LaneMaskTable {
    alignas(16) uint32_t mask[16][4];
};
inline constexpr LaneMaskTable kLaneMasks = [] {
    LaneMaskTable t{};
    for (unsigned m = 0; m < 16; ++m)
        for (unsigned l = 0; l < 4; ++l) t.mask[m][l] = (m >> l) & 1 ? ~0u : 0u;
    return t;
}();

VX_OUTPUT_INLINE __m128i LaneMask(unsigned lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.mask[lanes & 0xF]));
}

// The bytes of a target word that a colour write mask lets through (red,
// green, blue, alpha bits to the word's red, green, blue, alpha bytes); the
// others keep the target's.
constexpr uint32_t WrittenBytes(uint32_t m) {
    return ((m & 1) ? 0x00FF0000u : 0u) | ((m & 2) ? 0x0000FF00u : 0u) | ((m & 4) ? 0x000000FFu : 0u) |
           ((m & 8) ? 0xFF000000u : 0u);
}

VX_OUTPUT_INLINE __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Compare(func, a, b) of every lane as a lane mask; a and b signed.
VX_OUTPUT_INLINE __m128i CompareMask(uint32_t func, __m128i a, __m128i b) {
    const __m128i all = _mm_set1_epi32(-1);
    switch (func) {
        case D3DCMP_NEVER: return _mm_setzero_si128();
        case D3DCMP_LESS: return _mm_cmpgt_epi32(b, a);
        case D3DCMP_EQUAL: return _mm_cmpeq_epi32(a, b);
        case D3DCMP_LESSEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(a, b), all);
        case D3DCMP_GREATER: return _mm_cmpgt_epi32(a, b);
        case D3DCMP_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(a, b), all);
        case D3DCMP_GREATEREQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(b, a), all);
        case D3DCMP_ALWAYS:
        default: return all;
    }
}

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------

// Device depth as 24-bit values, converted as DepthStencil converts it
// (depth 1's 2^24 clamped).
VX_OUTPUT_INLINE __m128i Depth24Values(__m128 z) {
    const __m128 most = _mm_set1_ps(float(0xFFFFFF));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(_mm_mul_ps(Saturate(z), most), _mm_set1_ps(0.5f)), most));
}

// The same for 32 bits, which needs double as DepthStencil says.
VX_OUTPUT_INLINE __m128i Depth32Values(__m128 z) {
    alignas(16) float f[4];
    alignas(16) uint32_t v[4];
    _mm_store_ps(f, Saturate(z));
    for (int l = 0; l < 4; ++l) v[l] = uint32_t(double(f[l]) * double(0xFFFFFFFFu) + 0.5);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

// The depth test of four pixels whose depth words are `words` against the
// depth values `values` (kDepth24 or kDepth32): the passing lanes among
// `lanes`, and in `written` the words with the passing values stored.
template <int kKind>
VX_OUTPUT_INLINE unsigned DepthTest(uint32_t func, __m128i words, __m128i values, unsigned lanes, __m128i& written) {
    __m128i pass;
    if (kKind == FastPixelPlan::kDepth24) {
        const __m128i stored = _mm_srli_epi32(words, 8);
        pass = CompareMask(func, values, stored);
        // Only the depth bits change (values are below 2^24): the stencil
        // byte stays without a mask.
        written = _mm_xor_si128(words, _mm_slli_epi32(_mm_xor_si128(stored, values), 8));
    } else {
        // Unsigned order through the signed compare.
        const __m128i bias = _mm_set1_epi32(int32_t(0x80000000u));
        pass = CompareMask(func, _mm_xor_si128(values, bias), _mm_xor_si128(words, bias));
        written = values;
    }
    return Lanes(pass) & lanes;
}

// ---------------------------------------------------------------------------
// Alpha test
// ---------------------------------------------------------------------------

// The lanes whose alpha (saturated) passes AlphaTest. `plan` is a
// FastPixelPlan or anything with its alphaFunc and alphaRef.
template <typename Plan>
VX_OUTPUT_INLINE unsigned AlphaTestLanes(const Plan& plan, __m128 alpha) {
    const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(alpha, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    return Lanes(CompareMask(plan.alphaFunc, a, _mm_set1_epi32(int32_t(plan.alphaRef))));
}

// ---------------------------------------------------------------------------
// Blending and packing
// ---------------------------------------------------------------------------

// A blend factor for every channel of four pixels (Write's BlendFactor).
// The alpha channel's value is also the factor's alpha form: the two
// differ only in the colour channels of D3DBLEND_SRCALPHASAT.
VX_OUTPUT_INLINE void BlendFactors(uint32_t factor, const __m128* src, const __m128* dst, const Vec4& constant,
                                   __m128* out) {
    const __m128 one = _mm_set1_ps(1.0f);
    auto all = [&](__m128 v) { out[0] = out[1] = out[2] = out[3] = v; };
    switch (factor) {
        case D3DBLEND_ZERO: all(_mm_setzero_ps()); return;
        case D3DBLEND_SRCCOLOR:
            for (int c = 0; c < 4; ++c) out[c] = src[c];
            return;
        case D3DBLEND_INVSRCCOLOR:
            for (int c = 0; c < 4; ++c) out[c] = _mm_sub_ps(one, src[c]);
            return;
        case D3DBLEND_SRCALPHA: all(src[3]); return;
        case D3DBLEND_INVSRCALPHA: all(_mm_sub_ps(one, src[3])); return;
        case D3DBLEND_DESTALPHA: all(dst[3]); return;
        case D3DBLEND_INVDESTALPHA: all(_mm_sub_ps(one, dst[3])); return;
        case D3DBLEND_DESTCOLOR:
            for (int c = 0; c < 4; ++c) out[c] = dst[c];
            return;
        case D3DBLEND_INVDESTCOLOR:
            for (int c = 0; c < 4; ++c) out[c] = _mm_sub_ps(one, dst[c]);
            return;
        case D3DBLEND_SRCALPHASAT:
            all(_mm_min_ps(src[3], _mm_sub_ps(one, dst[3])));
            out[3] = one;
            return;
        case D3DBLEND_BLENDFACTOR:
            out[0] = _mm_set1_ps(constant.z);
            out[1] = _mm_set1_ps(constant.y);
            out[2] = _mm_set1_ps(constant.x);
            out[3] = _mm_set1_ps(constant.w);
            return;
        case D3DBLEND_INVBLENDFACTOR:
            out[0] = _mm_set1_ps(1.0f - constant.z);
            out[1] = _mm_set1_ps(1.0f - constant.y);
            out[2] = _mm_set1_ps(1.0f - constant.x);
            out[3] = _mm_set1_ps(1.0f - constant.w);
            return;
        case D3DBLEND_ONE:
        default: all(one); return;
    }
}

// Write's BlendOp on four lanes.
VX_OUTPUT_INLINE __m128 BlendOp(uint32_t op, __m128 s, __m128 sf, __m128 d, __m128 df) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return _mm_sub_ps(_mm_mul_ps(s, sf), _mm_mul_ps(d, df));
        case D3DBLENDOP_REVSUBTRACT: return _mm_sub_ps(_mm_mul_ps(d, df), _mm_mul_ps(s, sf));
        case D3DBLENDOP_MIN: return _mm_min_ps(s, d);
        case D3DBLENDOP_MAX: return _mm_max_ps(s, d);
        case D3DBLENDOP_ADD:
        default: return _mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(d, df));
    }
}

// Four pixels' saturated colours blended (kBlend a FastPixelPlan::BlendKind,
// not kOpaque) with the target's, `dst`, as Write blends them.
template <int kBlend, typename Plan>
VX_OUTPUT_INLINE void BlendLanes(const Plan& plan, __m128* color, const __m128* dst) {
    if constexpr (kBlend == FastPixelPlan::kSourceAlpha) {
        const __m128 alpha = color[3], inverse = _mm_sub_ps(_mm_set1_ps(1.0f), alpha);
        for (int c = 0; c < 4; ++c)
            color[c] = Saturate(_mm_add_ps(_mm_mul_ps(color[c], alpha), _mm_mul_ps(dst[c], inverse)));
    } else {
        __m128 sf[4], df[4], sfa[4], dfa[4];
        BlendFactors(plan.srcBlend, color, dst, plan.blendFactor, sf);
        BlendFactors(plan.dstBlend, color, dst, plan.blendFactor, df);
        const __m128* srcAlphaFactor = sf;
        const __m128* dstAlphaFactor = df;
        if (plan.srcBlendAlpha != plan.srcBlend) {
            BlendFactors(plan.srcBlendAlpha, color, dst, plan.blendFactor, sfa);
            srcAlphaFactor = sfa;
        }
        if (plan.dstBlendAlpha != plan.dstBlend) {
            BlendFactors(plan.dstBlendAlpha, color, dst, plan.blendFactor, dfa);
            dstAlphaFactor = dfa;
        }
        const __m128 alpha = BlendOp(plan.blendOpAlpha, color[3], srcAlphaFactor[3], dst[3], dstAlphaFactor[3]);
        for (int c = 0; c < 3; ++c) color[c] = Saturate(BlendOp(plan.blendOp, color[c], sf[c], dst[c], df[c]));
        color[3] = Saturate(alpha);
    }
}

// Four pixels' saturated colours blended (kBlend a FastPixelPlan::BlendKind)
// with the target's words, masked by the plan's colour mask and packed as
// target words. Lanes the caller does not store may hold anything. `plan`
// is a FastPixelPlan or, for the two fixed kinds, anything with its
// writeMask and targetAlpha (a walker's copy held in registers).
template <int kBlend, typename Plan>
VX_OUTPUT_INLINE __m128i BlendPack(const Plan& plan, __m128* color, __m128i targetWords) {
    const __m128i alphaOr = _mm_set1_epi32(plan.targetAlpha ? 0 : int32_t(0xFF000000u));
    if constexpr (kBlend != FastPixelPlan::kOpaque) {
        __m128 dst[4];
        // Target words unpack as texels do (ReadA8R8G8B8's floats).
        UnpackTexels4(_mm_or_si128(targetWords, alphaOr), dst);
        BlendLanes<kBlend>(plan, color, dst);
    }
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    __m128i bytes[4];
    for (int c = 0; c < 4; ++c) bytes[c] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(color[c], scale), half));
    __m128i words = _mm_or_si128(_mm_or_si128(bytes[0], _mm_slli_epi32(bytes[1], 8)),
                                 _mm_or_si128(_mm_slli_epi32(bytes[2], 16), _mm_slli_epi32(bytes[3], 24)));
    if (plan.writeMask != 0xF) {
        // Masked channels keep the target's bytes (Write re-encodes what it
        // read, which gives the same byte back).
        words = Select(_mm_set1_epi32(int32_t(WrittenBytes(plan.writeMask))), words, targetWords);
    }
    return _mm_or_si128(words, alphaOr);
}

// The same for a 16-bit target (plan.narrow), its pixels one a lane in
// the low half of each. A channel unpacks as DecodeLayout reads it
// (divided by its largest value, not multiplied by the inverse) and packs
// as EncodeLayout rounds it; a target without alpha reads it as one, and
// its unused bits are written as ones.
template <int kBlend>
VX_OUTPUT_INLINE __m128i BlendPackNarrow(const FastPixelPlan& plan, __m128* color, __m128i targetPixels) {
    const NarrowChannels& n = plan.channels;
    if constexpr (kBlend != FastPixelPlan::kOpaque) {
        __m128 dst[4];
        for (int c = 0; c < 4; ++c) {
            if (!n.bits[c]) {
                dst[c] = _mm_set1_ps(1.0f);
                continue;
            }
            const int most = (1 << n.bits[c]) - 1;
            const __m128i value =
                _mm_and_si128(_mm_srl_epi32(targetPixels, _mm_cvtsi32_si128(n.shift[c])), _mm_set1_epi32(most));
            dst[c] = _mm_div_ps(_mm_cvtepi32_ps(value), _mm_set1_ps(float(most)));
        }
        BlendLanes<kBlend>(plan, color, dst);
    }
    const __m128 half = _mm_set1_ps(0.5f);
    __m128i pixels = _mm_setzero_si128();
    uint32_t written = 0;
    for (int c = 0; c < 4; ++c) {
        if (!n.bits[c]) continue;
        const int most = (1 << n.bits[c]) - 1;
        const __m128i value = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(color[c], _mm_set1_ps(float(most))), half));
        pixels = _mm_or_si128(pixels, _mm_sll_epi32(value, _mm_cvtsi32_si128(n.shift[c])));
        // The mask's bits in memory order: blue 4, green 2, red 1, alpha 8.
        if (plan.writeMask & (c == 3 ? 8u : 4u >> c)) written |= uint32_t(most) << n.shift[c];
    }
    // Masked channels keep the target's bits: Write's re-encoding of what
    // it read gives them back.
    if (plan.writeMask != 0xF) pixels = Select(_mm_set1_epi32(int32_t(written)), pixels, targetPixels);
    return _mm_or_si128(pixels, _mm_set1_epi32(int32_t(n.ones)));
}

// A 16-bit target's pixels: the first `count` (1 to 4) of four in a row,
// one a lane (the others zero), nothing past them read; and the store of
// the lanes set in `lanes`, four in a row at once where all are.
VX_OUTPUT_INLINE __m128i LoadNarrow(const uint8_t* at, int count) {
    if (count >= 4)
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    alignas(16) uint16_t v[8] = {};
    std::memcpy(v, at, size_t(count > 0 ? count : 0) * 2);
    return _mm_unpacklo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(v)), _mm_setzero_si128());
}

VX_OUTPUT_INLINE void StoreNarrow(uint8_t* at, __m128i pixels, unsigned lanes) {
    // Each lane's low half in order: sign-extended, the saturating pack
    // keeps them.
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(pixels, 16), 16), _mm_setzero_si128());
    if (lanes == 0xF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), packed);
        return;
    }
    alignas(16) uint16_t v[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), packed);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1u << l)) std::memcpy(at + 2 * l, &v[l], 2);
}

#if defined(VX_FAST_AVX2)

// BlendPack's arithmetic on eight lanes for the two kinds that need no
// factors from the plan: blending off, and source alpha.
template <int kBlend, typename Plan>
VX_AVX2 VX_OUTPUT_INLINE __m256i BlendPack8(const Plan& plan, __m256* color, __m256i targetWords) {
    static_assert(kBlend == FastPixelPlan::kOpaque || kBlend == FastPixelPlan::kSourceAlpha);
    const __m256i alphaOr = _mm256_set1_epi32(plan.targetAlpha ? 0 : int32_t(0xFF000000u));
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    // A target without alpha gets 255 in its alpha byte whatever the
    // blend gives there (alphaOr): the alpha channel goes unmade.
    const int channels = plan.targetAlpha ? 4 : 3;
    if constexpr (kBlend == FastPixelPlan::kSourceAlpha) {
        // Target words unpack as texels do (UnpackTexels4).
        const __m256i byte = _mm256_set1_epi32(0xFF);
        const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
        __m256 dst[4];
        for (int c = 0; c < 3; ++c)
            dst[c] =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(targetWords, 8 * c), byte)), k);
        const __m256 alpha = color[3], inverse = _mm256_sub_ps(one, alpha);
        auto blend = [&](int c) VX_AVX2 __attribute__((always_inline)) {
            color[c] = _mm256_min_ps(
                _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(color[c], alpha), _mm256_mul_ps(dst[c], inverse)), zero),
                one);
        };
        if (channels == 4) {
            dst[3] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(targetWords, 24)), k);
            blend(3);
        }
        for (int c = 0; c < 3; ++c) blend(c);
    }
    const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    __m256i bytes[4];
    for (int c = 0; c < 3; ++c) bytes[c] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(color[c], scale), half));
    __m256i words = _mm256_or_si256(_mm256_or_si256(bytes[0], _mm256_slli_epi32(bytes[1], 8)),
                                    _mm256_slli_epi32(bytes[2], 16));
    if (channels == 4) {
        bytes[3] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(color[3], scale), half));
        words = _mm256_or_si256(words, _mm256_slli_epi32(bytes[3], 24));
    }
    if (plan.writeMask != 0xF) {
        const __m256i mask = _mm256_set1_epi32(int32_t(WrittenBytes(plan.writeMask)));
        words = _mm256_or_si256(_mm256_and_si256(mask, words), _mm256_andnot_si256(mask, targetWords));
    }
    return _mm256_or_si256(words, alphaOr);
}

#endif

#if defined(VX_FAST_AVX512)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// BlendPack8 on sixteen lanes (four quads), lane by lane the same
// operations, no product fused with a sum (Mul16).
template <int kBlend, typename Plan>
VX_AVX512 VX_OUTPUT_INLINE __m512i BlendPack16(const Plan& plan, __m512* color, __m512i targetWords) {
    static_assert(kBlend == FastPixelPlan::kOpaque || kBlend == FastPixelPlan::kSourceAlpha);
    const __m512i alphaOr = _mm512_set1_epi32(plan.targetAlpha ? 0 : int32_t(0xFF000000u));
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    const int channels = plan.targetAlpha ? 4 : 3;
    if constexpr (kBlend == FastPixelPlan::kSourceAlpha) {
        const __m512i byte = _mm512_set1_epi32(0xFF);
        const __m512 k = _mm512_set1_ps(1.0f / 255.0f);
        __m512 dst[4];
        for (int c = 0; c < 3; ++c)
            dst[c] = Mul16(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(targetWords, 8 * c), byte)), k);
        const __m512 alpha = color[3], inverse = _mm512_sub_ps(one, alpha);
        auto blend = [&](int c) VX_AVX512 __attribute__((always_inline)) {
            color[c] =
                _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(Mul16(color[c], alpha), Mul16(dst[c], inverse)), zero), one);
        };
        if (channels == 4) {
            dst[3] = Mul16(_mm512_cvtepi32_ps(_mm512_srli_epi32(targetWords, 24)), k);
            blend(3);
        }
        for (int c = 0; c < 3; ++c) blend(c);
    }
    const __m512 scale = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f);
    __m512i bytes[4];
    for (int c = 0; c < 3; ++c) bytes[c] = _mm512_cvttps_epi32(_mm512_add_ps(Mul16(color[c], scale), half));
    __m512i words =
        _mm512_or_si512(_mm512_or_si512(bytes[0], _mm512_slli_epi32(bytes[1], 8)), _mm512_slli_epi32(bytes[2], 16));
    if (channels == 4) {
        bytes[3] = _mm512_cvttps_epi32(_mm512_add_ps(Mul16(color[3], scale), half));
        words = _mm512_or_si512(words, _mm512_slli_epi32(bytes[3], 24));
    }
    if (plan.writeMask != 0xF) {
        const __m512i mask = _mm512_set1_epi32(int32_t(WrittenBytes(plan.writeMask)));
        words = _mm512_or_si512(_mm512_and_si512(mask, words), _mm512_andnot_si512(mask, targetWords));
    }
    return _mm512_or_si512(words, alphaOr);
}
#pragma GCC diagnostic pop

#endif

// ---------------------------------------------------------------------------
// Quad memory
// ---------------------------------------------------------------------------

// The 32-bit words of a 2x2 quad at (x, y) of a surface: lanes (x, y),
// (x + 1, y), (x, y + 1), (x + 1, y + 1). A quad inside the surface is read
// as two 64-bit rows; one on the surface's edge only through the lanes
// asked for. Only the lanes asked for change.
struct QuadAt {
    QuadAt(const SurfaceView& s, int x, int y) : QuadAt(s, x, y, Inside(s, x, y)) {}
    // Where the caller knows whether the quad is inside.
    QuadAt(const SurfaceView& s, int x, int y, bool inside)
        : row(s.bits + int64_t(y) * s.pitch + int64_t(x) * 4), pitch(s.pitch), inside(inside) {}
    static bool Inside(const SurfaceView& s, int x, int y) {
        return uint32_t(x) + 1 < s.width && uint32_t(y) + 1 < s.height;
    }
    uint8_t* At(int lane) const { return row + (lane >> 1) * pitch + (lane & 1) * 4; }
    uint8_t* row;
    int64_t pitch;
    bool inside;
};

VX_OUTPUT_INLINE __m128i LoadQuad(const QuadAt& q, unsigned lanes) {
    if (q.inside)
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.row)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.row + q.pitch)));
    alignas(16) uint32_t w[4] = {};
    for (int l = 0; l < 4; ++l)
        if (lanes & (1u << l)) std::memcpy(&w[l], q.At(l), 4);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}

// Stores the given lanes of words. A quad inside the surface goes out as
// two 64-bit rows, the lanes not given rewritten with their words in `old`
// (as LoadQuad read them): a quad's four pixels are drawn by one job only
// (tiles and their parts are whole quads), so none of them changed since.
// On the surface's edge lane by lane (a lane past the edge is no pixel).
VX_OUTPUT_INLINE void StoreQuad(const QuadAt& q, unsigned lanes, __m128i words, __m128i old) {
    if (q.inside) {
        if (lanes != 0xF) words = Select(LaneMask(lanes), words, old);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q.row), words);
        _mm_storeh_pi(reinterpret_cast<__m64*>(q.row + q.pitch), _mm_castsi128_ps(words));
        return;
    }
    alignas(16) uint32_t w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(w), words);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1u << l)) std::memcpy(q.At(l), &w[l], 4);
}

// The same where the surface's words are not at hand: read here, and only
// for a quad not wholly given.
VX_OUTPUT_INLINE void StoreQuad(const QuadAt& q, unsigned lanes, __m128i words) {
    StoreQuad(q, lanes, words, q.inside && lanes != 0xF ? LoadQuad(q, lanes) : words);
}

}  // namespace vxr::fastout

#endif
