// What the compiled steps' files share: PixelProgramSteps.cpp (compiling,
// and a quad's four lanes with SSE2), PixelProgramSteps8.cpp (a pair's
// eight lanes, AVX2) and PixelProgramSteps16.cpp (four quads' sixteen,
// AVX-512), apart so that they compile side by side. The lanes, the
// operations on each width (in an unnamed namespace: each file has its own
// copy), loading and storing a step's operands, and the arithmetic.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "PixelProgram.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)

// ---- Operands ------------------------------------------------------------------------------------------

struct PixelProgramRunner::Lanes {
    __m128 c[4];
};

namespace {

using Lanes4 = __m128[4];

inline __m128 Splat(float f) {
    return _mm_set1_ps(f);
}

inline __m128 SignBit() {
    return _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
}

// a ? b : c, lane by lane.
inline __m128 Pick(__m128 mask, __m128 b, __m128 c) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, c));
}

// The operations Arith computes with, on four lanes (SSE2) and on eight
// (AVX2): lane by lane the same results. Comparisons give all ones or
// zero, so a blend picks as the masks do.
struct ArithOps4 {
    using V = __m128;
    [[gnu::always_inline]] static V Load(const float* f) { return _mm_load_ps(f); }
    [[gnu::always_inline]] static void Store(float* f, V x) { _mm_store_ps(f, x); }
    [[gnu::always_inline]] static V Set(float f) { return _mm_set1_ps(f); }
    [[gnu::always_inline]] static V Add(V x, V y) { return _mm_add_ps(x, y); }
    [[gnu::always_inline]] static V Sub(V x, V y) { return _mm_sub_ps(x, y); }
    [[gnu::always_inline]] static V Mul(V x, V y) { return _mm_mul_ps(x, y); }
    [[gnu::always_inline]] static V Div(V x, V y) { return _mm_div_ps(x, y); }
    [[gnu::always_inline]] static V Min(V x, V y) { return _mm_min_ps(x, y); }
    [[gnu::always_inline]] static V Sqrt(V x) { return _mm_sqrt_ps(x); }
    [[gnu::always_inline]] static V Abs(V x) { return _mm_andnot_ps(SignBit(), x); }
    [[gnu::always_inline]] static V And(V x, V y) { return _mm_and_ps(x, y); }
    [[gnu::always_inline]] static V GreaterEqual(V x, V y) { return _mm_cmpge_ps(x, y); }
    [[gnu::always_inline]] static V Greater(V x, V y) { return _mm_cmpgt_ps(x, y); }
    [[gnu::always_inline]] static V Pick(V mask, V b, V c) { return vxr::Pick(mask, b, c); }
};

#if defined(VX_FAST_AVX2)
struct ArithOps8 {
    using V = __m256;
    [[gnu::always_inline]] VX_AVX2 static V Load(const float* f) { return _mm256_load_ps(f); }
    [[gnu::always_inline]] VX_AVX2 static void Store(float* f, V x) { _mm256_store_ps(f, x); }
    [[gnu::always_inline]] VX_AVX2 static V Set(float f) { return _mm256_set1_ps(f); }
    [[gnu::always_inline]] VX_AVX2 static V Add(V x, V y) { return _mm256_add_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Sub(V x, V y) { return _mm256_sub_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Mul(V x, V y) { return _mm256_mul_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Div(V x, V y) { return _mm256_div_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Min(V x, V y) { return _mm256_min_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Sqrt(V x) { return _mm256_sqrt_ps(x); }
    [[gnu::always_inline]] VX_AVX2 static V Abs(V x) {
        return _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0x80000000u))), x);
    }
    [[gnu::always_inline]] VX_AVX2 static V And(V x, V y) { return _mm256_and_ps(x, y); }
    // _mm_cmpge_ps and _mm_cmpgt_ps: ordered, false where either is NaN.
    [[gnu::always_inline]] VX_AVX2 static V GreaterEqual(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_GE_OS); }
    [[gnu::always_inline]] VX_AVX2 static V Greater(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_GT_OS); }
    [[gnu::always_inline]] VX_AVX2 static V Pick(V mask, V b, V c) { return _mm256_blendv_ps(c, b, mask); }
};
#endif

#if defined(VX_FAST_AVX512)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same on sixteen lanes (AVX-512): comparisons as masks (picking and
// zeroing as the vectors of all ones or zero do), and no product fused with
// a sum (Mul16).
struct ArithOps16 {
    using V = __m512;
    [[gnu::always_inline]] VX_AVX512 static V Load(const float* f) { return _mm512_load_ps(f); }
    [[gnu::always_inline]] VX_AVX512 static void Store(float* f, V x) { _mm512_store_ps(f, x); }
    [[gnu::always_inline]] VX_AVX512 static V Set(float f) { return _mm512_set1_ps(f); }
    [[gnu::always_inline]] VX_AVX512 static V Add(V x, V y) { return _mm512_add_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Sub(V x, V y) { return _mm512_sub_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Mul(V x, V y) { return Mul16(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Div(V x, V y) { return _mm512_div_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Min(V x, V y) { return _mm512_min_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Sqrt(V x) { return _mm512_sqrt_ps(x); }
    [[gnu::always_inline]] VX_AVX512 static V Abs(V x) {
        return _mm512_andnot_ps(_mm512_castsi512_ps(_mm512_set1_epi32(int32_t(0x80000000u))), x);
    }
    [[gnu::always_inline]] VX_AVX512 static V And(__mmask16 m, V y) { return _mm512_maskz_mov_ps(m, y); }
    [[gnu::always_inline]] VX_AVX512 static __mmask16 GreaterEqual(V x, V y) {
        return _mm512_cmp_ps_mask(x, y, _CMP_GE_OS);
    }
    [[gnu::always_inline]] VX_AVX512 static __mmask16 Greater(V x, V y) { return _mm512_cmp_ps_mask(x, y, _CMP_GT_OS); }
    [[gnu::always_inline]] VX_AVX512 static V Pick(__mmask16 m, V b, V c) { return _mm512_mask_blend_ps(m, c, b); }
};
#pragma GCC diagnostic pop
#endif

}  // namespace

// Read's result as vectors: a plain source as it is, the others through
// LoadModified.
[[gnu::always_inline]] inline PixelProgramRunner::Lanes PixelProgramRunner::Load(const QuadReg* const* files,
                                                                                 const StepSource& o, int lane) {
    if (!o.plain) return LoadModified(files, o, lane);
    const QuadReg& r = files[o.file][o.index];
    Lanes v;
    for (int c = 0; c < 4; ++c) v.c[c] = _mm_load_ps(r.v[c] + lane);
    return v;
}

[[gnu::always_inline]] inline void PixelProgramRunner::Store(PixelQuad& q, const Step& s, const Lanes& value,
                                                             int lane) const {
    QuadReg& target = q.reg[s.dst];
    if (s.direct) {
        for (int c = 0; c < 4; ++c) _mm_store_ps(target.v[c] + lane, value.c[c]);
        return;
    }
    // Write's order: shift, then the clamp (a NaN goes to the low end:
    // max keeps its second operand when either is NaN).
    const __m128 scale = Splat(s.scale), lo = Splat(s.lo), hi = Splat(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m128 x = value.c[c];
        if (s.scale != 1.0f) x = _mm_mul_ps(x, scale);
        if (s.clamp) x = _mm_min_ps(_mm_max_ps(x, lo), hi);
        _mm_store_ps(target.v[c] + lane, x);
    }
}

[[gnu::always_inline]] inline void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                             const __m128* value) const {
    Store(q, s, Lanes{{value[0], value[1], value[2], value[3]}});
}

#if defined(VX_FAST_AVX2)
// Store on a pair's eight lanes.
[[gnu::always_inline]] inline VX_AVX2 void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                                     const __m256* value) const {
    QuadReg& target = q.reg[s.dst];
    const __m256 scale = _mm256_set1_ps(s.scale), lo = _mm256_set1_ps(s.lo), hi = _mm256_set1_ps(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m256 x = value[c];
        if (s.scale != 1.0f) x = _mm256_mul_ps(x, scale);
        if (s.clamp) x = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
        _mm256_store_ps(target.v[c], x);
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
// Store on four quads' sixteen lanes.
[[gnu::always_inline]] inline VX_AVX512 void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                                       const __m512* value) const {
    QuadReg& target = q.reg[s.dst];
    const __m512 scale = _mm512_set1_ps(s.scale), lo = _mm512_set1_ps(s.lo), hi = _mm512_set1_ps(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m512 x = value[c];
        if (s.scale != 1.0f) x = Mul16(x, scale);
        if (s.clamp) x = _mm512_min_ps(_mm512_max_ps(x, lo), hi);
        _mm512_store_ps(target.v[c], x);
    }
}
#pragma GCC diagnostic pop
#endif

#if defined(VX_FAST_AVX2)

// A read's result over all eight lanes of a pair (rgba: red, green, blue,
// alpha), as Store would put it: the step's fields read before the first
// store (which might alias them), the common forms without a test per
// component.
template <class StepT>
VX_AVX2 __attribute__((always_inline)) inline void StorePairRead(const StepT& s, QuadReg& target,
                                                                 const __m256 (&rgba)[4], int base = 0) {
    const uint8_t mask = s.mask;
    if (s.asIs && mask == 0x7) {
        for (int k = 0; k < 3; ++k) _mm256_store_ps(target.v[k] + base, rgba[k]);
    } else if (s.asIs && mask == 0xF) {
        for (int k = 0; k < 4; ++k) _mm256_store_ps(target.v[k] + base, rgba[k]);
    } else {
        const float scale = s.scale, lo = s.lo, hi = s.hi;
        const bool clamp = s.clamp;
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1u << k))) continue;
            __m256 x = rgba[k];
            if (scale != 1.0f) x = _mm256_mul_ps(x, _mm256_set1_ps(scale));
            if (clamp) x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(lo)), _mm256_set1_ps(hi));
            _mm256_store_ps(target.v[k] + base, x);
        }
    }
}

// SampleGroupAvx2's instances, built in PixelProgramSteps8.cpp.
extern template void PixelProgramRunner::SampleGroupAvx2<false>(PixelQuad&, const Step*, const QuadReg* const*) const;
extern template void PixelProgramRunner::SampleGroupAvx2<true>(PixelQuad&, const Step*, const QuadReg* const*) const;
extern template void PixelProgramRunner::SampleGroupAvx2<true, 2 * kQuadLanes>(PixelQuad&, const Step*,
                                                                               const QuadReg* const*) const;

#endif

// One arithmetic step's result from its loaded sources a, b, e (those
// beyond kSources are not read): the one copy of the arithmetic, behind
// both the inline steps and Evaluate.
template <int kKind>
struct PixelProgramRunner::Arith {
    static constexpr int kSources = kKind == kStepMov || kKind == kStepAbs || kKind == kStepRcp || kKind == kStepRsq ||
                                            kKind == kStepNrm
                                        ? 1
                                    : kKind == kStepMad || kKind == kStepLrp || kKind == kStepCmp || kKind == kStepCnd ||
                                            kKind == kStepDp2Add || kKind == kStepClamp
                                        ? 3
                                        : 2;
#define VX_ARITH_OPS ArithOps4
#define VX_ARITH_TARGET
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#if defined(VX_FAST_AVX2)
#define VX_ARITH_OPS ArithOps8
#define VX_ARITH_TARGET VX_AVX2
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#endif
#if defined(VX_FAST_AVX512)
#define VX_ARITH_OPS ArithOps16
#define VX_ARITH_TARGET VX_AVX512
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#endif
};

// X(kind) for every arithmetic step kind.
#define VX_ARITH_STEPS(X) \
    X(kStepMov)           \
    X(kStepAdd)           \
    X(kStepSub)           \
    X(kStepMul)           \
    X(kStepMad)           \
    X(kStepLrp)           \
    X(kStepMin)           \
    X(kStepMax)           \
    X(kStepCmp)           \
    X(kStepCnd)           \
    X(kStepAbs)           \
    X(kStepDp3)           \
    X(kStepDp4)           \
    X(kStepDp2Add)        \
    X(kStepRcp)           \
    X(kStepRsq)           \
    X(kStepNrm)           \
    X(kStepClamp)

#endif

}  // namespace vxr
