// Four quads' sixteen lanes of the compiled steps (AVX-512): their texture
// reads (SampleTwo16, SampleFour) and RunSteps16. PixelProgramSteps.h says
// what the files share.
#include "PixelProgramSteps.h"

namespace vxr {

#if defined(VX_FAST_AVX512)

// GCC 12 takes the undefined upper halves of its widening casts for
// uninitialized values, and notes that functions passing 512-bit vectors
// differ from those built without AVX-512 (these are only ever inlined).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"

// Each quad's squared footprint (the longer axis's, the eight-lane code's
// operations per lane) of sixteen lanes' coordinates, in its first lane's
// word (as bits); `sizes` the texture's (width, width, height, height) in
// each quad's lanes.
[[gnu::always_inline]] inline VX_AVX512 __m512i Footprints16(__m512 u, __m512 v, __m512 w, __m512 sizes) {
    const __m512 d = _mm512_sub_ps(_mm512_shuffle_ps(u, v, _MM_SHUFFLE(2, 1, 2, 1)),
                                   _mm512_shuffle_ps(u, v, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m512 scaled = Mul16(d, sizes);
    const __m512 square = Mul16(scaled, scaled);
    const __m512 dw = Mul16(_mm512_sub_ps(_mm512_shuffle_ps(w, w, _MM_SHUFFLE(2, 1, 2, 1)), _mm512_shuffle_ps(w, w, 0)),
                            _mm512_setzero_ps());
    const __m512 squares =
        _mm512_add_ps(_mm512_add_ps(square, _mm512_permute_ps(square, _MM_SHUFFLE(3, 2, 3, 2))), dw);
    const __m512 ly = _mm512_permute_ps(squares, _MM_SHUFFLE(1, 1, 1, 1));
    const __mmask16 longer = _mm512_cmp_ps_mask(ly, ly, _CMP_UNORD_Q) | _mm512_cmp_ps_mask(squares, ly, _CMP_GT_OQ);
    return _mm512_castps_si512(_mm512_mask_blend_ps(longer, ly, squares));
}

// StepLevelHinted for four quads' footprints at once (Footprints16's
// bits): whether each surely takes count `hint`, its level then in `l`.
[[gnu::always_inline]] inline VX_AVX512 bool StepLevelHinted16(const FastTexture& t, uint32_t hint, __m512i bits,
                                                               const FastLevel*& l) {
    if (!t.sideBySide) return false;
    const FastSteps& st = t.steps;
    const FastSteps::Eight e = st.eight[hint];
    constexpr __mmask16 kFirsts = 0x1111;
    const __mmask16 above = _mm512_mask_cmpgt_epi32_mask(kFirsts, bits, _mm512_set1_epi32(st.above[hint]));
    if (_mm512_mask_cmplt_epu32_mask(above, bits, _mm512_set1_epi32(int32_t(e.below))) != kFirsts) return false;
    l = reinterpret_cast<const FastLevel*>(reinterpret_cast<const char*>(t.level) + e.at);
    return true;
}

// SampleGroupAvx2<true>'s common case for a group of two reads, in one
// frame: both reads' footprints in one pass of sixteen lanes (the first
// read's quads in lanes 0-7, the second's in 8-15; per lane the eight-lane
// code's operations), both levels the hinted ones and both reads filtered
// at once (its sixteen-lane branch). Anything else (a modified coordinate,
// a level not as hinted, textures addressed apart) goes to
// SampleGroupAvx2<true>, which nothing here has changed.
VX_AVX512 void PixelProgramRunner::SampleTwo16(PixelQuad& q, const Step* first, const QuadReg* const* files) const {
    const Step& sa = first[0];
    const Step& sb = first[1];
    if (!sa.src[0].plain || !sb.src[0].plain) return SampleGroupAvx2<true>(q, first, files);
    auto coord = [&](const Step& s) VX_AVX512 __attribute__((always_inline)) -> const QuadReg& {
        return s.placed ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + s.at[0])
                        : files[s.src[0].file][s.src[0].index];
    };
    const QuadReg& ra = coord(sa);
    const QuadReg& rb = coord(sb);
    auto join = [](const float* a, const float* b) VX_AVX512 __attribute__((always_inline)) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_load_ps(a)), _mm256_load_ps(b), 1);
    };
    const __m512 u = join(ra.v[0], rb.v[0]), v = join(ra.v[1], rb.v[1]), w = join(ra.v[2], rb.v[2]);
    const FastTexture &ta = fast_[sa.stage], &tb = fast_[sb.stage];
    // (width, width, height, height) of each read's texture in its lanes.
    auto size = [](const FastTexture& t) VX_AVX512 __attribute__((always_inline)) {
        const __m128 wh = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
        return _mm256_broadcast_ps(&wh);
    };
    const __m512 sizes = _mm512_permute_ps(_mm512_insertf32x8(_mm512_castps256_ps512(size(ta)), size(tb), 1),
                                           _MM_SHUFFLE(1, 1, 0, 0));
    alignas(64) int32_t rho2[16];
    _mm512_store_si512(rho2, Footprints16(u, v, w, sizes));
    const FastLevel *la, *lb;
    if (!StepLevelHinted(ta, q.readHint[sa.dst], rho2[0], rho2[4], la) ||
        !StepLevelHinted(tb, q.readHint[sb.dst], rho2[8], rho2[12], lb) || ta.sideBySide != tb.sideBySide)
        return SampleGroupAvx2<true>(q, first, files);
    __m512 c[4];
    FastFilter16(ta, *la, *lb, u, v, c);
    // Memory order to red, green, blue, alpha; sa's from the low half.
    const __m256 a[4] = {_mm512_castps512_ps256(c[2]), _mm512_castps512_ps256(c[1]), _mm512_castps512_ps256(c[0]),
                         _mm512_castps512_ps256(c[3])};
    const __m256 b[4] = {_mm512_extractf32x8_ps(c[2], 1), _mm512_extractf32x8_ps(c[1], 1),
                         _mm512_extractf32x8_ps(c[0], 1), _mm512_extractf32x8_ps(c[3], 1)};
    StorePairRead(sa, q.reg[sa.dst], a);
    StorePairRead(sb, q.reg[sb.dst], b);
}

// A group of reads of four quads: each read's footprints in one pass of
// sixteen lanes (SampleTwo16's operations per lane) and, where every quad
// of every read surely takes the level its register's last read took, each
// read filtered at once (FastFilter16 at that level in both halves) and
// stored in the reads' order. Else the group as SampleGroupAvx2<true>
// samples each pair of quads: the halves' lanes are apart, and no read of
// a group reads what another writes.
VX_AVX512 void PixelProgramRunner::SampleFour(PixelQuad& q, const Step* first, const QuadReg* const* files) const {
    const int n = first->group;
    __m512 u[4], v[4];
    const FastLevel* level[4];
    bool sure = true;
    for (int g = 0; g < n && sure; ++g) {
        const Step& s = first[g];
        if (!s.src[0].plain) {
            sure = false;
            break;
        }
        const QuadReg& r = s.placed ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + s.at[0])
                                    : files[s.src[0].file][s.src[0].index];
        u[g] = _mm512_load_ps(r.v[0]);
        v[g] = _mm512_load_ps(r.v[1]);
        const __m512 w = _mm512_load_ps(r.v[2]);
        const FastTexture& t = fast_[s.stage];
        const __m128 wh = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
        const __m512 sizes = _mm512_permute_ps(_mm512_broadcast_f32x4(wh), _MM_SHUFFLE(1, 1, 0, 0));
        sure = StepLevelHinted16(t, q.readHint[s.dst], Footprints16(u[g], v[g], w, sizes), level[g]);
    }
    if (!sure) {
        SampleGroupAvx2<true, 0>(q, first, files);
        SampleGroupAvx2<true, 2 * kQuadLanes>(q, first, files);
        return;
    }
    for (int g = 0; g < n; ++g) {
        const Step& s = first[g];
        __m512 c[4];
        if (s.asIs && !(s.mask & 0x8)) {
            // Alpha unread (texld r0 whose .w nothing takes): this copy of
            // the filter computes none, and the colour goes in as it is.
            const uint8_t mask = s.mask;
            QuadReg& target = q.reg[s.dst];
            FastFilter16(fast_[s.stage], *level[g], *level[g], u[g], v[g], c);
            // Memory order to red, green, blue.
            const __m512 rgb[3] = {c[2], c[1], c[0]};
            for (int k = 0; k < 3; ++k)
                if (mask & (1u << k)) _mm512_store_ps(target.v[k], rgb[k]);
            continue;
        }
        FastFilter16(fast_[s.stage], *level[g], *level[g], u[g], v[g], c);
        // Memory order to red, green, blue, alpha.
        const __m512 rgba[4] = {c[2], c[1], c[0], c[3]};
        Store(q, s, rgba);
    }
}

// RunSteps8 on four quads' sixteen lanes.
VX_AVX512 void PixelProgramRunner::RunSteps16(PixelQuad* quad, const void* const** labels) const {
#define VX_RUN_OPS ArithOps16
#define VX_RUN_PAIR 2
#define VX_RUN_LAMBDA __attribute__((always_inline)) VX_AVX512
#include "PixelProgramRun.inc"
#undef VX_RUN_LAMBDA
#undef VX_RUN_PAIR
#undef VX_RUN_OPS
}

void PixelProgramRunner::RunFour(PixelQuad& q) const {
    RunSteps16(&q);
}

#pragma GCC diagnostic pop

#endif

}  // namespace vxr
