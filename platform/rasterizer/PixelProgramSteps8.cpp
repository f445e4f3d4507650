// A pair's eight lanes of the compiled steps (AVX2): SampleGroup's code for
// them and RunSteps8. PixelProgramSteps.h says what the files share.
#include "PixelProgramSteps.h"

namespace vxr {

#if defined(VX_FAST_AVX2)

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

#endif

// SampleGroup's AVX2 code on eight lanes at once, two halves of four each
// with a footprint and a level pick of its own: two reads of one quad (the
// reads taken two by two, the first read's lanes in 0-3), or one read of a
// pair's two quads (kPair: each read's lanes as they lie). One footprint
// pass and, where both halves filter linearly, one filter serve both. One
// body per count of reads, its loops unrolled.
template <bool kPair, int kBase>
[[gnu::noinline]] VX_AVX2 void PixelProgramRunner::SampleGroupAvx2(PixelQuad& q, const Step* first,
                                                                   const QuadReg* const* files) const {
    constexpr int base = kBase;
    // A result, as Store takes it (memory order to red, green, blue, alpha),
    // into the four lanes from `lane`.
    auto store = [&](const Step& s, __m128 b, __m128 g, __m128 r, __m128 alpha, int lane)
                     VX_AVX2 __attribute__((always_inline)) {
                         Lanes out;
                         out.c[0] = r;
                         out.c[1] = g;
                         out.c[2] = b;
                         out.c[3] = alpha;
                         Store(q, s, out, lane);
                     };
    // A read sampled on its own into the four lanes from `lane`, as the
    // SSE2 code samples it. Out of line (and needing no state of this
    // frame): pairs rarely take it.
    auto single = [](const PixelProgramRunner& self, PixelQuad& quad, const Step& s, __m128 u, __m128 v,
                     int32_t rho2, int lane) VX_AVX2 __attribute__((noinline)) {
        float r;
        std::memcpy(&r, &rho2, 4);
        __m128 c[4];
        FastSampleRho2(self.fast_[s.stage], r, u, v, c);
        Lanes out;
        out.c[0] = c[2];
        out.c[1] = c[1];
        out.c[2] = c[0];
        out.c[3] = c[3];
        self.Store(quad, s, out, lane);
    };
#if defined(VX_FAST_AVX512)
    // Two reads of a pair (sa's in lanes 0-7 at level la, sb's in 8-15 at
    // lb; coord: sa's u and v, then sb's) filtered at once and stored in
    // the reads' order, each as the eight-lane code stores it.
    auto sixteen = [](const PixelProgramRunner& self, PixelQuad& quad, const Step& sa, const Step& sb,
                      const FastTexture& t, const FastLevel& la, const FastLevel& lb, const __m256* coord, int base)
                       VX_AVX512 __attribute__((noinline)) {
        (void)self;
        __m512 c[4];
        FastFilter16(t, la, lb, _mm512_insertf32x8(_mm512_castps256_ps512(coord[0]), coord[2], 1),
                     _mm512_insertf32x8(_mm512_castps256_ps512(coord[1]), coord[3], 1), c);
        // Memory order to red, green, blue, alpha; sa's from the low half.
        const __m256 a[4] = {_mm512_castps512_ps256(c[2]), _mm512_castps512_ps256(c[1]),
                             _mm512_castps512_ps256(c[0]), _mm512_castps512_ps256(c[3])};
        const __m256 b[4] = {_mm512_extractf32x8_ps(c[2], 1), _mm512_extractf32x8_ps(c[1], 1),
                             _mm512_extractf32x8_ps(c[0], 1), _mm512_extractf32x8_ps(c[3], 1)};
        StorePairRead(sa, quad.reg[sa.dst], a, base);
        StorePairRead(sb, quad.reg[sb.dst], b, base);
    };
#endif
    auto group = [&](auto count) VX_AVX2 __attribute__((always_inline)) {
        constexpr int n = decltype(count)::value, pairs = kPair ? n : (n + 1) / 2;
        // The read of half h (0 or 1) of pair p.
        auto half = [&](int p, int h) VX_AVX2 __attribute__((always_inline)) -> const Step& {
            return kPair ? first[p] : first[std::min(2 * p + h, n - 1)];
        };
        __m256 u[pairs], v[pairs];
        __m256i rho2[pairs];  // rho2's bits: the lower half's in lane 0, the upper's in lane 4
        // kPair: each read's texture, found once (the steps are read again
        // after every store, which might alias them).
        const FastTexture* texture[pairs];
        auto footprint = [&](int p) VX_AVX2 __attribute__((always_inline)) {
            // A lone last read fills both halves.
            const Step& sa = half(p, 0);
            const Step& sb = half(p, 1);
            const FastTexture &ta = fast_[sa.stage], &tb = fast_[sb.stage];
            texture[p] = &ta;
            __m256 w;
            if (kPair && sa.src[0].plain) {
                // A pair's coordinate as it lies, both quads at once: where
                // it is a register of the quad, at its place there.
                const QuadReg& r = sa.placed
                                       ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + sa.at[0])
                                       : files[sa.src[0].file][sa.src[0].index];
                u[p] = _mm256_load_ps(r.v[0] + base);
                v[p] = _mm256_load_ps(r.v[1] + base);
                w = _mm256_load_ps(r.v[2] + base);
            } else {
                const Lanes a = Load(files, sa.src[0], base);
                const Lanes b = kPair           ? Load(files, sb.src[0], base + kQuadLanes)
                                : 2 * p + 1 < n ? Load(files, sb.src[0])
                                                : a;
                u[p] = _mm256_set_m128(b.c[0], a.c[0]);
                v[p] = _mm256_set_m128(b.c[1], a.c[1]);
                w = _mm256_set_m128(b.c[2], a.c[2]);
            }
            // SampleGroup's footprint in each half: (du/dx, du/dy, dv/dx, dv/dy),
            // scaled by (width, width, height, height) of the read's texture.
            auto size = [](const FastTexture& t) VX_AVX2 __attribute__((always_inline)) {
                return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
            };
            const __m256 d = _mm256_sub_ps(_mm256_shuffle_ps(u[p], v[p], _MM_SHUFFLE(2, 1, 2, 1)),
                                           _mm256_shuffle_ps(u[p], v[p], _MM_SHUFFLE(0, 0, 0, 0)));
            const __m256 scaled =
                _mm256_mul_ps(d, _mm256_permute_ps(_mm256_set_m128(size(tb), size(ta)), _MM_SHUFFLE(1, 1, 0, 0)));
            const __m256 square = _mm256_mul_ps(scaled, scaled);
            const __m256 dw = _mm256_mul_ps(_mm256_sub_ps(_mm256_shuffle_ps(w, w, _MM_SHUFFLE(2, 1, 2, 1)),
                                                          _mm256_shuffle_ps(w, w, 0)),
                                            _mm256_setzero_ps());
            // dw is +-0 or a NaN: its square adds what it adds itself (a sum
            // of squares is never -0, and a NaN squared is that NaN).
            const __m256 squares =
                _mm256_add_ps(_mm256_add_ps(square, _mm256_permute_ps(square, _MM_SHUFFLE(3, 2, 3, 2))), dw);
            // FastRho2 of lx (lane 0) and ly (lane 1).
            const __m256 ly = _mm256_permute_ps(squares, _MM_SHUFFLE(1, 1, 1, 1));
            rho2[p] = _mm256_castps_si256(_mm256_blendv_ps(
                ly, squares, _mm256_or_ps(_mm256_cmp_ps(ly, ly, _CMP_UNORD_Q), _mm256_cmp_ps(squares, ly, _CMP_GT_OQ))));
        };
        // kPair: the level both quads of read p take, as one count of the
        // texture's steps (else false: each is sampled on its own).
        auto pickPair = [&](int p, const FastLevel*& la, const FastLevel*& lb)
                            VX_AVX2 __attribute__((always_inline)) {
            // One texture for both quads: usually both take the count this
            // register's last read took.
            const FastTexture& t = *texture[p];
            uint8_t& hint = q.readHint[half(p, 0).dst];
            bool eight = StepLevelHinted(t, hint, _mm256_cvtsi256_si32(rho2[p]),
                                         _mm_cvtsi128_si32(_mm256_extracti128_si256(rho2[p], 1)), la);
            lb = la;
            if (!eight) {
                uint64_t counts[2];
                eight = StepLevels2(t, t, rho2[p], la, lb, counts);
                if (eight) hint = uint8_t(counts[0]);
            }
            return eight;
        };
        // Read p with its levels picked (`eight`: la and lb, filtered at once).
        auto samplePicked = [&](int p, bool eight, const FastLevel* la, const FastLevel* lb)
                                VX_AVX2 __attribute__((always_inline)) {
            const Step& sa = half(p, 0);
            if (eight) {
                const Step& sb = half(p, 1);
                __m256 c[4];
                FastFilter8Avx2(*texture[p], *la, *lb, u[p], v[p], c);
                if constexpr (kPair) {
                    (void)sb;
                    const __m256 rgba[4] = {c[2], c[1], c[0], c[3]};
                    StorePairRead(sa, q.reg[sa.dst], rgba, base);
                } else {
                    store(sa, _mm256_castps256_ps128(c[0]), _mm256_castps256_ps128(c[1]),
                          _mm256_castps256_ps128(c[2]), _mm256_castps256_ps128(c[3]), 0);
                    store(sb, _mm256_extractf128_ps(c[0], 1), _mm256_extractf128_ps(c[1], 1),
                          _mm256_extractf128_ps(c[2], 1), _mm256_extractf128_ps(c[3], 1), 0);
                }
                return;
            }
            // In the reads' order: a later read's result goes over an earlier one's.
            single(*this, q, sa, Half8(u[p], 0), Half8(v[p], 0), _mm256_cvtsi256_si32(rho2[p]), base);
            if (kPair || 2 * p + 1 < n)
                single(*this, q, half(p, 1), Half8(u[p], 1), Half8(v[p], 1),
                       _mm_cvtsi128_si32(_mm256_extracti128_si256(rho2[p], 1)), kPair ? base + kQuadLanes : 0);
        };
        auto sample = [&](int p) VX_AVX2 __attribute__((always_inline)) {
            const FastLevel *la = nullptr, *lb = nullptr;
            bool eight = false;
            if constexpr (kPair)
                eight = pickPair(p, la, lb);
            else if (2 * p + 1 < n)
                eight = StepLevels2(fast_[half(p, 0).stage], fast_[half(p, 1).stage], rho2[p], la, lb);
            samplePicked(p, eight, la, lb);
        };
        if constexpr (kPair) {
            // One read after another: fewer values live across the filter.
            // A group's reads never read what an earlier one of it writes.
            int p = 0;
#if defined(VX_FAST_AVX512)
            // With AVX-512, two reads whose quads each take one level of
            // textures addressed alike: both filtered at once, sixteen lanes.
            for (; n >= 2 && p + 1 < pairs && FastAvx512(); p += 2) {
                footprint(p);
                footprint(p + 1);
                const FastLevel *la[2], *lb[2];
                const bool eight[2] = {pickPair(p, la[0], lb[0]), pickPair(p + 1, la[1], lb[1])};
                if (eight[0] && eight[1] && la[0] == lb[0] && la[1] == lb[1] &&
                    texture[p]->sideBySide == texture[p + 1]->sideBySide) {
                    const __m256 coord[4] = {u[p], v[p], u[p + 1], v[p + 1]};
                    sixteen(*this, q, half(p, 0), half(p + 1, 0), *texture[p], *la[0], *la[1], coord, base);
                } else {
                    samplePicked(p, eight[0], la[0], lb[0]);
                    samplePicked(p + 1, eight[1], la[1], lb[1]);
                }
            }
#endif
            for (; p < pairs; ++p) {
                footprint(p);
                sample(p);
            }
        } else {
            for (int p = 0; p < pairs; ++p) footprint(p);
            for (int p = 0; p < pairs; ++p) sample(p);
        }
    };
    switch (first->group) {
        case 1: group(std::integral_constant<int, 1>{}); break;
        case 2: group(std::integral_constant<int, 2>{}); break;
        case 3: group(std::integral_constant<int, 3>{}); break;
        default: group(std::integral_constant<int, 4>{}); break;
    }
}

// The instances the other files call (PixelProgramSteps.h).
template void PixelProgramRunner::SampleGroupAvx2<false>(PixelQuad&, const Step*, const QuadReg* const*) const;
template void PixelProgramRunner::SampleGroupAvx2<true>(PixelQuad&, const Step*, const QuadReg* const*) const;
template void PixelProgramRunner::SampleGroupAvx2<true, 2 * kQuadLanes>(PixelQuad&, const Step*,
                                                                        const QuadReg* const*) const;

#if defined(VX_FAST_AVX512)
#pragma GCC diagnostic pop
#endif

// RunSteps on a pair's eight lanes: no step there leaves the inline code
// but the texture reads (pairs_).
VX_AVX2 void PixelProgramRunner::RunSteps8(PixelQuad* quad, const void* const** labels) const {
#define VX_RUN_OPS ArithOps8
#define VX_RUN_PAIR 1
#define VX_RUN_LAMBDA __attribute__((always_inline)) VX_AVX2
#include "PixelProgramRun.inc"
#undef VX_RUN_LAMBDA
#undef VX_RUN_PAIR
#undef VX_RUN_OPS
}

void PixelProgramRunner::RunPair(PixelQuad& q) const {
    RunSteps8(&q);
}

#endif

}  // namespace vxr
