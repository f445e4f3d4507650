// Sampling of the most common textures without the general sampler's
// per-texel branches and calls: plain 32-bit textures (A8R8G8B8,
// X8R8G8B8) with power-of-two levels, wrapped or clamped in u and v, point or
// linear filtering, no mip filter, the nearest level or a blend of the two
// nearest (mip-linear). Four lanes (pixels) side by side, each channel a
// vector across them, in memory order: blue, green, red, alpha. Every value
// is computed with the same float operations in the same order as
// SampleTexture, so the results are identical (fixed point cannot be: the
// general sampler's rounding of each lerp step shows in the written bytes).
// SSE2, with the filter's AVX2 version chosen at run time. Used by the fast
// triangle walker and by pixel programs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "TextureSampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VX_FAST_SAMPLER 1
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Functions built for AVX2 on their own, called only where FastAvx2() holds.
#define VX_FAST_AVX2 1
#define VX_AVX2 __attribute__((target("avx2")))
// And for AVX-512 (with its byte, word and 256-bit forms), where
// FastAvx512() holds.
#define VX_FAST_AVX512 1
#define VX_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
// With BMI2 too: only where the processor was found to have it.
#define VX_AVX512_BMI2 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,bmi,bmi2")))
#endif
#endif

// The steps of a sample, taken into the walkers' loops (and into their
// AVX2 builds in that encoding) rather than called.
#define VX_SAMPLER_INLINE inline __attribute__((always_inline))

namespace vxr {

// Whether the fast code may use AVX2: on where the processor (and system)
// has it. Tests switch it off to check that the SSE2 code draws the same.
inline bool DetectFastAvx2() {
#if defined(VX_FAST_AVX2)
    // libgcc's check includes the system saving the wide registers.
    return (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#else
    return false;
#endif
}
// At namespace scope, so that reading it costs no guard per sample.
inline bool fastAvx2On = DetectFastAvx2();
inline bool& FastAvx2() {
    return fastAvx2On;
}

// The same for AVX-512, which the code takes only where AVX2 is on too;
// tests switch it off to check that the AVX2 code draws the same.
inline bool DetectFastAvx512() {
#if defined(VX_FAST_AVX512)
    return (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
#else
    return false;
#endif
}
inline bool fastAvx512On = DetectFastAvx512();
inline bool& FastAvx512() {
    return fastAvx512On;
}

// Where the mip filter is point or none, the level and filter a footprint
// picks (LodOfRho2, then PickLevels) is a step function of its longer side
// squared, rho2, but for FastLog2's rounding, which lets a value exceed a
// later one only within kFastLog2Disorder steps of the float bits. So the
// choice is a count of thresholds crossed, found once per texture by
// bisection against those very functions, and near each threshold (the
// few values where the order may not hold) a lane takes the logarithm.
// Positive floats order as their bits do, so rho2 is compared as a signed
// integer: +0, -0 and negative NaNs count none; infinity and positive NaNs
// are never within a step and take the logarithm.
struct FastSteps {
    static constexpr int kMax = int(kMaxLevels) + 1;  // magnification, then each level
    // above[k]: the first bits of count k, less one (crossed when rho2's
    // bits are greater); above[0] the lowest integer, past the last the
    // highest, so that a count c's interval is (above[c], above[c + 1]].
    int32_t above[kMax + 3];
    // The last bits at which count c is surely the choice; past it (up to
    // above[c + 1]) the order may not hold.
    int32_t sure[kMax + 1];
    // Per binade of rho2 (its exponent bits), the thresholds at or below its
    // first value; at most two more lie inside it.
    uint8_t below[256];
    struct Pick {
        uint8_t level, linear;
    } pick[kMax + 1];
    // Per count, for two footprints filtered side by side (StepLevels2):
    // the bits below which the count is sure and its level is filtered
    // linearly from rows without padding (else 0: none are), and that
    // level's place in FastTexture::level, in bytes.
    struct Eight {
        uint32_t below, at;
    } eight[kMax + 1];
    uint8_t count = 0;
    // What MakeFastSteps made these from, and its answer (0: nothing made
    // yet): made again from the same inputs they are kept, as most draws
    // sample their textures as the draw before did, and the bisection
    // takes microseconds a texture.
    struct From {
        uint32_t first = 0, last = 0;
        uint32_t lodBias = 0;  // its bits
        uint32_t packed = 0;   // bit per level, from `first` to `last`
        bool mip = false, magLinear = false, minLinear = false;
        bool operator==(const From&) const = default;
    } from;
    uint8_t made = 0;  // 1: usable, 2: not
};

struct FastTexture {
    const SurfaceView* levels = nullptr;
    float baseW = 0, baseH = 0;
    uint32_t first = 0, last = 0;
    float lodBias = 0;
    bool magLinear = false, minLinear = false, mip = false;  // mip: nearest level
    bool mipLinear = false;                                  // the two nearest levels blended
    bool clampU = false, clampV = false;                     // clamped, else wrapped
    uint32_t alphaOr = 0;                                    // X8R8G8B8 reads alpha as one
    bool stepped = false;  // the levels come from `steps`
    // Zero where the levels are not counted; else textures of one value
    // address and read alpha alike, so that FastFilter8Levels may filter
    // them side by side.
    uint8_t sideBySide = 0;
    FastSteps steps;
    // Each level's sizes as the filter takes them; the first four in one
    // 128-bit load (FastFilter8Levels' two levels). 40 bytes: a level's
    // place is its number times 5, times 8 in the address.
    struct Level {
        float width = 0, height = 0;
        int32_t wMask = 0, hMask = 0;  // size - 1
        const uint8_t* bits = nullptr;
        int64_t pitch = 0;
        int32_t widthShift = 0;  // log2 of the width
        bool packed = false;     // rows without padding, texel numbers within 31 bits
    } level[kMaxLevels];
};
static_assert(sizeof(FastTexture::Level) == 40, "a level's place: its number times 5, times 8");

// What a footprint of rho2's bits picks, as LodOfRho2 and PickLevels
// choose, and its place in the order of choices.
inline FastSteps::Pick PickForRho2Bits(const FastTexture& t, int32_t bits, int* rank = nullptr) {
    float rho2;
    std::memcpy(&rho2, &bits, 4);
    const LevelPick p =
        PickLevels(t.first, t.last, t.mip ? D3DTEXF_POINT : D3DTEXF_NONE, LodOfRho2(rho2, t.lodBias));
    if (rank) *rank = p.magnify ? 0 : 1 + int(p.level - t.first);
    return {uint8_t(p.level), uint8_t(p.magnify ? t.magLinear : t.minLinear)};
}

// The thresholds of rho2 for a texture whose mip filter is point or none;
// false (the steps unused) where a binade holds more thresholds than a
// sample compares against. MakeFastSteps below, which keeps them.
inline bool MakeFastStepsAnew(FastTexture& t) {
    FastSteps& st = t.steps;
    constexpr int32_t kInfinity = 0x7F800000, kLargest = kInfinity - 1;
    auto rankAt = [&](int32_t bits) {
        int rank;
        PickForRho2Bits(t, bits, &rank);
        return rank;
    };
    // Ranks never fall between +0 (no footprint: the smallest level of
    // detail) and the largest float but for the disorder.
    const int lowest = rankAt(0), highest = rankAt(kLargest);
    const int n = highest - lowest;
    // StepCounts2 compares 16 thresholds at once.
    if (n > 16) return false;
    int32_t first[FastSteps::kMax];  // where rank lowest + k + 1 is first reached
    int32_t at[FastSteps::kMax];     // from where it is never left for a lower one
    for (int k = 0; k < n; ++k) {
        const int rank = lowest + k + 1;
        int32_t lo = 0, hi = kLargest;  // rankAt(lo) < rank <= rankAt(hi)
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            (rankAt(mid) < rank ? lo : hi) = mid;
        }
        // Any value reaching the rank before hi - disorder, or falling short
        // of it after hi + disorder, would be out of order with lo or hi by
        // more than the disorder allows: both ends lie in between.
        const int32_t from = hi - kFastLog2Disorder - 1 > 0 ? hi - kFastLog2Disorder - 1 : 0;
        const int32_t to = hi + kFastLog2Disorder + 1 < kLargest ? hi + kFastLog2Disorder + 1 : kLargest;
        first[k] = hi;
        at[k] = from;
        for (int32_t b = to; b >= from; --b)
            if (rankAt(b) >= rank) first[k] = b;
        for (int32_t b = from; b <= to; ++b)
            if (rankAt(b) < rank) at[k] = b + 1;
        // Counting the thresholds crossed needs them in order (levels far
        // apart always are).
        if (k > 0 && at[k] < at[k - 1]) return false;
    }
    st.count = uint8_t(n);
    st.above[0] = INT32_MIN;
    for (int k = 0; k < n; ++k) st.above[k + 1] = at[k] - 1;
    for (int k = n + 1; k < FastSteps::kMax + 3; ++k) st.above[k] = INT32_MAX;
    for (int c = 0; c <= n; ++c) {
        // Up to the next rank's first value; infinity and NaNs never.
        st.sure[c] = (c < n ? first[c] : kInfinity) - 1;
        const int rank = lowest + c;
        const uint8_t level = uint8_t(rank == 0 ? t.first : t.first + uint32_t(rank) - 1);
        const bool linear = rank == 0 ? t.magLinear : t.minLinear;
        st.pick[c] = {level, uint8_t(linear)};
        st.eight[c] = {linear && t.level[level].packed ? uint32_t(st.sure[c]) + 1 : 0u,
                       uint32_t(level * sizeof(FastTexture::Level))};
    }
    for (int e = 0; e < 256; ++e) {
        const int64_t start = int64_t(e) << 23, end = int64_t(e + 1) << 23;
        int below = 0, inside = 0;
        for (int k = 0; k < n; ++k) {
            below += at[k] <= start;
            inside += at[k] > start && at[k] < end;
        }
        if (inside > 2) return false;
        st.below[e] = uint8_t(below);
    }
    return true;
}

// MakeFastStepsAnew where the steps were not made from these very inputs:
// its result depends on nothing else.
inline bool MakeFastSteps(FastTexture& t) {
    FastSteps& st = t.steps;
    FastSteps::From key;
    key.first = t.first;
    key.last = t.last;
    std::memcpy(&key.lodBias, &t.lodBias, 4);
    for (uint32_t l = t.first; l <= t.last && l < kMaxLevels; ++l) key.packed |= uint32_t(t.level[l].packed) << l;
    key.mip = t.mip;
    key.magLinear = t.magLinear;
    key.minLinear = t.minLinear;
    if (st.made && st.from == key) return st.made == 1;
    const bool usable = MakeFastStepsAnew(t);
    st.from = key;
    st.made = usable ? 1 : 2;
    return usable;
}

// The count of thresholds rho2's bits cross.
inline int StepCount(const FastSteps& st, int32_t bits) {
    const int base = st.below[(bits & ~(bits >> 31)) >> 23];  // negative bits: binade 0, which counts none
    return base + (bits > st.above[base + 1]) + (bits > st.above[base + 2]);
}

// What rho2's bits pick: counted, or where that is not sure, through the
// logarithm.
inline FastSteps::Pick StepPick(const FastTexture& t, int32_t bits) {
    const int c = StepCount(t.steps, bits);
    return bits <= t.steps.sure[c] ? t.steps.pick[c] : PickForRho2Bits(t, bits);
}

inline bool MakeFastTexture(const Sampler& s, FastTexture& t) {
    if (!s.texture || !s.packed32 || s.texture->kind != TextureKind::Plain) return false;
    auto address = [](uint32_t a) { return a == D3DTADDRESS_WRAP || a == D3DTADDRESS_CLAMP; };
    if (!address(s.addressU) || !address(s.addressV)) return false;
    auto filter = [](uint32_t f) { return f == D3DTEXF_POINT || f == D3DTEXF_LINEAR || f == D3DTEXF_NONE; };
    if (!filter(s.magFilter) || !filter(s.minFilter)) return false;
    if (s.mipFilter != D3DTEXF_NONE && s.mipFilter != D3DTEXF_POINT && s.mipFilter != D3DTEXF_LINEAR) return false;
    for (uint32_t l = s.firstLevel; l < s.levelCount; ++l) {
        const SurfaceView& lv = s.texture->levels[0][l];
        if ((lv.width & (lv.width - 1)) || (lv.height & (lv.height - 1))) return false;
    }
    t.levels = s.texture->levels[0];
    t.baseW = float(t.levels[s.firstLevel].width);
    t.baseH = float(t.levels[s.firstLevel].height);
    t.first = s.firstLevel;
    t.last = s.levelCount - 1;
    t.lodBias = s.lodBias;
    t.magLinear = s.magFilter == D3DTEXF_LINEAR;
    t.minLinear = s.minFilter == D3DTEXF_LINEAR;
    t.mip = s.mipFilter == D3DTEXF_POINT;
    t.mipLinear = s.mipFilter == D3DTEXF_LINEAR;
    t.clampU = s.addressU == D3DTADDRESS_CLAMP;
    t.clampV = s.addressV == D3DTADDRESS_CLAMP;
    t.alphaOr = s.packed32 == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    for (uint32_t l = s.firstLevel; l < s.levelCount; ++l) {
        const SurfaceView& lv = t.levels[l];
        t.level[l] = {float(lv.width),
                      float(lv.height),
                      int32_t(lv.width) - 1,
                      int32_t(lv.height) - 1,
                      lv.bits,
                      lv.pitch,
                      __builtin_ctz(lv.width),
                      lv.pitch == int64_t(lv.width) * 4 && uint64_t(lv.width) * lv.height <= 0x7FFFFFFFu};
    }
    t.stepped = !t.mipLinear && MakeFastSteps(t);
    t.sideBySide = t.stepped ? uint8_t(1 | t.clampU << 1 | t.clampV << 2 | (t.alphaOr ? 8 : 0)) : 0;
    return true;
}

// The longer side of a footprint squared, from its squares across (lx) and
// down (ly), as std::fmax takes it: a NaN side gives the other.
inline float FastRho2(float lx, float ly) {
    return (ly != ly || lx > ly) ? lx : ly;
}

// The level of detail SampleTexture computes for a footprint (du/dx,
// dv/dx, dw/dx, du/dy, dv/dy, dw/dy), clamped as SampleAtLod clamps it; w
// counts for nothing on a plain texture but a non-finite one still spoils
// the footprint, as there.
inline float FastLod(const FastTexture& t, float dudx, float dvdx, float dwdx, float dudy, float dvdy, float dwdy) {
    const float bw = t.baseW, bh = t.baseH;
    const float lx = (dudx * bw) * (dudx * bw) + (dvdx * bh) * (dvdx * bh) + (dwdx * 0.0f) * (dwdx * 0.0f);
    const float ly = (dudy * bw) * (dudy * bw) + (dvdy * bh) * (dvdy * bh) + (dwdy * 0.0f) * (dwdy * 0.0f);
    return LodOfRho2(FastRho2(lx, ly), t.lodBias);
}

// The levels and filter SampleAtLod picks for a clamped level of detail:
// one level, or (mip-linear) `level` blended towards `next` by `frac`.
struct FastLevels {
    uint32_t level = 0, next = 0;
    float frac = 0;
    bool linear = false;
    bool blend = false;
};

inline FastLevels LevelsForLod(const FastTexture& t, float lod) {
    const uint32_t mipFilter = t.mip ? D3DTEXF_POINT : (t.mipLinear ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    const LevelPick p = PickLevels(t.first, t.last, mipFilter, lod);
    FastLevels r;
    r.level = p.level;
    r.next = p.next;
    r.frac = p.frac;
    r.linear = p.magnify ? t.magLinear : t.minLinear;
    r.blend = p.blend;
    return r;
}

#if defined(VX_FAST_SAMPLER)

inline __m128 Select4(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// FastLog2 on four values.
inline __m128 FastLog2x4(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i mantissa = _mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF));
    const __m128 exponent = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
    const __m128 exact = _mm_castsi128_ps(_mm_cmpeq_epi32(mantissa, _mm_setzero_si128()));
    const __m128 m = _mm_castsi128_ps(_mm_or_si128(mantissa, _mm_set1_epi32(0x3F800000)));
    __m128 p = _mm_sub_ps(_mm_set1_ps(0.44717955f), _mm_mul_ps(_mm_set1_ps(0.056570851f), m));
    p = _mm_add_ps(_mm_set1_ps(-1.4699568f), _mm_mul_ps(p, m));
    p = _mm_add_ps(_mm_set1_ps(2.8212026f), _mm_mul_ps(p, m));
    p = _mm_add_ps(_mm_set1_ps(-1.7417939f), _mm_mul_ps(p, m));
    return Select4(exact, exponent, _mm_add_ps(exponent, _mm_mul_ps(p, _mm_set1_ps(kInvLn2))));
}

// FastLod's clamped level of detail from the squared footprint lengths
// across (lx) and down (ly), four at a time, each with its own bias.
VX_SAMPLER_INLINE __m128 FastLodOfSquares4(__m128 lx, __m128 ly, __m128 bias) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 rho2 = Select4(_mm_or_ps(_mm_cmpunord_ps(ly, ly), _mm_cmpgt_ps(lx, ly)), lx, ly);
    const __m128 limit = _mm_set1_ps(32.0f);
    const __m128i exponentBits = _mm_and_si128(_mm_castps_si128(rho2), _mm_set1_epi32(0x7F800000));
    const __m128 finite =
        _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(exponentBits, _mm_set1_epi32(0x7F800000)), _mm_set1_epi32(-1)));
    const __m128 valid = _mm_and_ps(_mm_cmpgt_ps(rho2, zero), finite);
    __m128 lod = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), FastLog2x4(rho2)), bias);
    lod = Select4(_mm_cmpgt_ps(lod, limit), limit, lod);
    lod = Select4(valid, lod, _mm_add_ps(_mm_set1_ps(-100.0f), bias));
    const __m128 nan = _mm_cmpunord_ps(lod, lod);
    const __m128 low = _mm_set1_ps(-32.0f);
    lod = Select4(_mm_cmplt_ps(lod, low), low, Select4(_mm_cmpgt_ps(lod, limit), limit, lod));
    return _mm_andnot_ps(nan, lod);
}

// FastLod on four footprints (no w derivatives).
VX_SAMPLER_INLINE __m128 FastLod4(const FastTexture& t, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy) {
    const __m128 bw = _mm_set1_ps(t.baseW), bh = _mm_set1_ps(t.baseH), zero = _mm_setzero_ps();
    const __m128 ux = _mm_mul_ps(dudx, bw), vx = _mm_mul_ps(dvdx, bh);
    const __m128 uy = _mm_mul_ps(dudy, bw), vy = _mm_mul_ps(dvdy, bh);
    const __m128 lx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(vx, vx)), zero);
    const __m128 ly = _mm_add_ps(_mm_add_ps(_mm_mul_ps(uy, uy), _mm_mul_ps(vy, vy)), zero);
    return FastLodOfSquares4(lx, ly, _mm_set1_ps(t.lodBias));
}

// Tame on four values.
inline __m128 Tame4(__m128 v) {
    const __m128 limit = _mm_set1_ps(float(1 << 24));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_sub_ps(_mm_setzero_ps(), limit)), limit);
    return _mm_and_ps(_mm_cmpord_ps(v, v), clamped);
}

// std::floor on four values within +-2^24 (integers there convert exactly);
// only the sign of a zero may differ, which no caller can see.
inline __m128 Floor4(__m128 v) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
}

// Four packed texels (one per lane) as channel vectors, memory order; the
// output stage unpacks target words with it too.
VX_SAMPLER_INLINE void UnpackTexels4(__m128i texels, __m128* channel) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    channel[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(texels, byte)), k);
    channel[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 8), byte)), k);
    channel[2] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 16), byte)), k);
    channel[3] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(texels, 24)), k);
}

// Address's wrap (power-of-two sizes, `last` = size - 1) or clamp to
// [0, size - 1], on four lanes.
inline __m128i Address4(__m128i i, __m128i last, bool clamp) {
    if (!clamp) return _mm_and_si128(i, last);
    const __m128i over = _mm_cmpgt_epi32(i, last);
    i = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
    return _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
}

// What every width of the four-lane filter computes first: texel
// coordinates, the first texel's indices and the weights.
struct FilterSetup {
    __m128i x0, y0;  // addressed texel indices (point: the texel; linear: the top left one)
    __m128i xi, yi;  // linear: unaddressed top left indices
    __m128 au, av;   // linear: weights towards the right and lower texels
};

using FastLevel = FastTexture::Level;

VX_SAMPLER_INLINE FilterSetup SetUpFilter(const FastTexture& t, const FastLevel& l, __m128 u, __m128 v, bool linear) {
    const __m128i wMask = _mm_set1_epi32(l.wMask), hMask = _mm_set1_epi32(l.hMask);
    const __m128 fu = Tame4(_mm_mul_ps(u, _mm_set1_ps(l.width)));
    const __m128 fv = Tame4(_mm_mul_ps(v, _mm_set1_ps(l.height)));
    FilterSetup f;
    if (!linear) {
        f.x0 = Address4(_mm_cvttps_epi32(Floor4(fu)), wMask, t.clampU);
        f.y0 = Address4(_mm_cvttps_epi32(Floor4(fv)), hMask, t.clampV);
        return f;
    }
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 xu = _mm_sub_ps(fu, half), xv = _mm_sub_ps(fv, half);
    const __m128 x0f = Floor4(xu), y0f = Floor4(xv);
    f.au = _mm_sub_ps(xu, x0f);
    f.av = _mm_sub_ps(xv, y0f);
    f.xi = _mm_cvttps_epi32(x0f);
    f.yi = _mm_cvttps_epi32(y0f);
    f.x0 = Address4(f.xi, wMask, t.clampU);
    f.y0 = Address4(f.yi, hMask, t.clampV);
    return f;
}

// Four texels (one per lane) of a level, with X8R8G8B8's alpha set.
inline __m128i Gather4(const FastTexture& t, const FastLevel& l, __m128i x, __m128i y) {
    alignas(16) int32_t xs[4], ys[4];
    uint32_t texel[4];
    // Rows without padding (the usual case) index texels by shifts.
    if (l.packed) {
        _mm_store_si128(reinterpret_cast<__m128i*>(xs),
                        _mm_add_epi32(_mm_sll_epi32(y, _mm_cvtsi32_si128(l.widthShift)), x));
        for (int i = 0; i < 4; ++i) std::memcpy(&texel[i], l.bits + int64_t(xs[i]) * 4, 4);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
        for (int i = 0; i < 4; ++i) std::memcpy(&texel[i], l.bits + int64_t(ys[i]) * l.pitch + int64_t(xs[i]) * 4, 4);
    }
    return _mm_or_si128(_mm_setr_epi32(int32_t(texel[0]), int32_t(texel[1]), int32_t(texel[2]), int32_t(texel[3])),
                        _mm_set1_epi32(int32_t(t.alphaOr)));
}

// FastFilter4's SSE2 code.
inline void FastFilter4Sse2(const FastTexture& t, const FastLevel& l, __m128 u, __m128 v, bool linear,
                            __m128* channel) {
    const FilterSetup f = SetUpFilter(t, l, u, v, linear);
    if (!linear) {
        UnpackTexels4(Gather4(t, l, f.x0, f.y0), channel);
        return;
    }
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x1 = Address4(_mm_add_epi32(f.xi, one), _mm_set1_epi32(l.wMask), t.clampU);
    const __m128i y1 = Address4(_mm_add_epi32(f.yi, one), _mm_set1_epi32(l.hMask), t.clampV);
    __m128 t00[4], t10[4], t01[4], t11[4];
    UnpackTexels4(Gather4(t, l, f.x0, f.y0), t00);
    UnpackTexels4(Gather4(t, l, x1, f.y0), t10);
    UnpackTexels4(Gather4(t, l, f.x0, y1), t01);
    UnpackTexels4(Gather4(t, l, x1, y1), t11);
    for (int c = 0; c < 4; ++c) {
        const __m128 top = _mm_add_ps(t00[c], _mm_mul_ps(_mm_sub_ps(t10[c], t00[c]), f.au));
        const __m128 bottom = _mm_add_ps(t01[c], _mm_mul_ps(_mm_sub_ps(t11[c], t01[c]), f.au));
        channel[c] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), f.av));
    }
}

#if defined(VX_FAST_AVX2)

// FastFilter4's AVX2 code for linear filtering of packed levels: the upper
// and lower texel rows side by side in eight lanes, so one unpacking and
// one horizontal blend serve both rows. The setup is the caller's: so this
// stays small enough for the AVX2 walker to take it in.
VX_AVX2 inline void FastFilter4Avx2(const FastTexture& t, const FastLevel& l, const FilterSetup& f, __m128* channel,
                                    bool alpha) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x1 = Address4(_mm_add_epi32(f.xi, one), _mm_set1_epi32(l.wMask), t.clampU);
    const __m128i y1 = Address4(_mm_add_epi32(f.yi, one), _mm_set1_epi32(l.hMask), t.clampV);
    const __m256i rows = _mm256_sll_epi32(_mm256_set_m128i(y1, f.y0), _mm_cvtsi32_si128(l.widthShift));
    // Lanes 0-3: the upper row, 4-7: the lower; `left` the left texels, `right` the right ones.
    const __m256i alphaOr = _mm256_set1_epi32(int32_t(t.alphaOr));
    // Texels loaded one by one: on some processors (AMD's) the gather
    // instruction is slower than the loads.
    alignas(32) int32_t at[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(rows, _mm256_set_m128i(f.x0, f.x0)));
    __m256i left, right;
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x1, _mm_add_epi32(f.x0, one)))) == 0xF) {
        // No lane wraps or clamps between its columns: each right texel is
        // the word after the left one, both read at once.
        __m128i pair[8];
        for (int i = 0; i < 8; ++i)
            pair[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.bits + int64_t(at[i]) * 4));
        // Left and right texels of lanes 0, 1 (then 2, 3); upper row low, lower row high.
        const __m256 lanes01 = _mm256_castsi256_ps(
            _mm256_set_m128i(_mm_unpacklo_epi64(pair[4], pair[5]), _mm_unpacklo_epi64(pair[0], pair[1])));
        const __m256 lanes23 = _mm256_castsi256_ps(
            _mm256_set_m128i(_mm_unpacklo_epi64(pair[6], pair[7]), _mm_unpacklo_epi64(pair[2], pair[3])));
        left = _mm256_castps_si256(_mm256_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(2, 0, 2, 0)));
        right = _mm256_castps_si256(_mm256_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_add_epi32(rows, _mm256_set_m128i(x1, x1)));
        int32_t texel[16];
        for (int i = 0; i < 16; ++i) std::memcpy(&texel[i], l.bits + int64_t(at[i]) * 4, 4);
        left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texel));
        right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texel + 8));
    }
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 au = _mm256_set_m128(f.au, f.au);
    for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        __m256i li, ri;
        if (c == 0) {
            li = _mm256_and_si256(left, _mm256_set1_epi32(0xFF));
            ri = _mm256_and_si256(right, _mm256_set1_epi32(0xFF));
        } else if (c == 3) {
            li = _mm256_srli_epi32(_mm256_or_si256(left, alphaOr), 24);
            ri = _mm256_srli_epi32(_mm256_or_si256(right, alphaOr), 24);
        } else {
            // Each channel's byte zero-extended to its word: one shuffle
            // (byte c of each word, then three zero bytes).
            const __m256i pick = c == 1 ? _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1,
                                                           -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1)
                                        : _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,
                                                           2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
            li = _mm256_shuffle_epi8(left, pick);
            ri = _mm256_shuffle_epi8(right, pick);
        }
        const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(li), k);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(ri), k);
        const __m256 rowsBlended = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), au));
        const __m128 top = _mm256_castps256_ps128(rowsBlended), bottom = _mm256_extractf128_ps(rowsBlended, 1);
        channel[c] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), f.av));
    }
}

#endif

// FilterLevel on four lanes that share one level and filter: the same
// arithmetic per lane, lanes side by side, the result as four channel
// vectors in memory order (blue, green, red, alpha). Without `alpha` (the
// caller never reads it) the alpha channel may be left unfiltered and is
// then zero.
VX_SAMPLER_INLINE void FastFilter4(const FastTexture& t, uint32_t level, __m128 u, __m128 v, bool linear,
                                   __m128* channel, bool alpha = true) {
    const FastLevel& l = t.level[level];
#if defined(VX_FAST_AVX2)
    if (linear && l.packed && FastAvx2()) {
        // X8R8G8B8's alpha is 255 in every texel, and a blend of equal
        // values (finite weights) is that value exactly: no filtering.
        FastFilter4Avx2(t, l, SetUpFilter(t, l, u, v, true), channel, alpha && !t.alphaOr);
        if (!alpha)
            channel[3] = _mm_setzero_ps();
        else if (t.alphaOr)
            channel[3] = _mm_mul_ps(_mm_set1_ps(255.0f), _mm_set1_ps(1.0f / 255.0f));  // as the unpacking gives it
        return;
    }
#endif
    FastFilter4Sse2(t, l, u, v, linear, channel);
}

// FastFilter4 at the levels LevelsForLod picks, for four lanes sharing them.
inline void FastSample4(const FastTexture& t, const FastLevels& lv, __m128 u, __m128 v, __m128* channel) {
    FastFilter4(t, lv.level, u, v, lv.linear, channel);
    if (!lv.blend) return;
    __m128 next[4];
    FastFilter4(t, lv.next, u, v, lv.linear, next);
    const __m128 frac = _mm_set1_ps(lv.frac);
    for (int c = 0; c < 4; ++c) channel[c] = _mm_add_ps(channel[c], _mm_mul_ps(_mm_sub_ps(next[c], channel[c]), frac));
}

// LevelsForLod on four lanes of levels of detail (as FastLod4 gives them:
// clamped, never NaN): the level per lane, the blend towards the next level
// (0 where the lane does not blend: a + (b - a) * 0 is a) and, as bits,
// the lanes that filter linearly.
struct FastLevels4 {
    __m128i level;
    __m128 frac;
    unsigned linear;
};

VX_SAMPLER_INLINE FastLevels4 LevelsForLod4(const FastTexture& t, __m128 lod) {
    const __m128 magnify = _mm_cmple_ps(lod, _mm_setzero_ps());
    const unsigned magnifyBits = unsigned(_mm_movemask_ps(magnify));
    FastLevels4 r{_mm_set1_epi32(int32_t(t.first)), _mm_setzero_ps(),
                  (t.magLinear ? magnifyBits : 0u) | (t.minLinear ? ~magnifyBits & 0xFu : 0u)};
    if (t.first == t.last || !(t.mip || t.mipLinear)) return r;
    const __m128i first = r.level, last = _mm_set1_epi32(int32_t(t.last));
    const __m128 keep = _mm_castsi128_ps(_mm_castps_si128(magnify));
    if (t.mip) {
        __m128i level = _mm_add_epi32(first, _mm_cvttps_epi32(Floor4(_mm_add_ps(lod, _mm_set1_ps(0.5f)))));
        const __m128i over = _mm_cmpgt_epi32(level, last);
        level = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, level));
        r.level =
            _mm_or_si128(_mm_and_si128(_mm_castps_si128(keep), first), _mm_andnot_si128(_mm_castps_si128(keep), level));
        return r;
    }
    const __m128 lf = Floor4(lod);
    const __m128 frac = _mm_sub_ps(lod, lf);
    const __m128i l0 = _mm_add_epi32(first, _mm_cvttps_epi32(lf));
    const __m128i atEnd = _mm_cmpgt_epi32(l0, _mm_sub_epi32(last, _mm_set1_epi32(1)));  // l0 >= last
    const __m128i level = _mm_or_si128(_mm_and_si128(atEnd, last), _mm_andnot_si128(atEnd, l0));
    r.level =
        _mm_or_si128(_mm_and_si128(_mm_castps_si128(keep), first), _mm_andnot_si128(_mm_castps_si128(keep), level));
    r.frac = _mm_andnot_ps(_mm_or_ps(keep, _mm_castsi128_ps(atEnd)), frac);
    return r;
}

// Four lanes each filtered at its own level (and with blends set, towards
// the next one by `frac`), linearly where set in `linear`; lanes sharing a
// level and filter are filtered together (on a surface at most a lane or
// two differ). Only lanes set in `live` are sampled; the others' channels
// are left undefined.
VX_SAMPLER_INLINE void FilterLaneGroups(const FastTexture& t, const int32_t* level, unsigned linearBits, __m128i levels,
                                        __m128 frac, unsigned blends, __m128 u, __m128 v, unsigned live,
                                        __m128* channel, bool alpha = true) {
    unsigned unsampled = live;
    bool first = true;
    while (unsampled) {
        const int lane = __builtin_ctz(unsampled);
        const bool linear = (linearBits >> lane) & 1;
        const unsigned group =
            unsampled & unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(levels, _mm_set1_epi32(level[lane]))))) &
            (linear ? linearBits : ~linearBits);
        unsampled &= ~group;
        __m128 c[4];
        FastFilter4(t, uint32_t(level[lane]), u, v, linear, c, alpha);
        if (blends & group) {
            __m128 next[4];
            FastFilter4(t, uint32_t(level[lane]) + 1, u, v, linear, next, alpha);
            for (int k = 0; k < 4; ++k) c[k] = _mm_add_ps(c[k], _mm_mul_ps(_mm_sub_ps(next[k], c[k]), frac));
        }
        if (first) {  // the first group fills every lane
            for (int k = 0; k < 4; ++k) channel[k] = c[k];
            first = false;
            continue;
        }
        const __m128 mask =
            _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int32_t(group)), _mm_setr_epi32(1, 2, 4, 8)),
                                             _mm_setr_epi32(1, 2, 4, 8)));
        for (int k = 0; k < 4; ++k) channel[k] = Select4(mask, c[k], channel[k]);
    }
}

// Four lanes each sampled at the levels its own level of detail picks, as
// SampleAtLod samples one. Only lanes set in `live` are sampled; the
// others' channels are left undefined.
VX_SAMPLER_INLINE void FastSampleLanes(const FastTexture& t, __m128 lod, __m128 u, __m128 v, unsigned live,
                                       __m128* channel, bool alpha = true) {
    const FastLevels4 lv = LevelsForLod4(t, lod);
    alignas(16) int32_t level[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(level), lv.level);
    const unsigned blends = unsigned(_mm_movemask_ps(_mm_cmpgt_ps(lv.frac, _mm_setzero_ps())));
    FilterLaneGroups(t, level, lv.linear, lv.level, lv.frac, blends, u, v, live, channel, alpha);
}

// Four lanes whose footprints' longer sides squared are rho2, sampled
// through the texture's steps (it must be `stepped`). Usually every live
// lane surely takes the same count: found from the first lane's binade
// (live or not: it only proposes), then checked for the live ones with two
// compares; else each lane finds its own.
VX_SAMPLER_INLINE void FastSampleSteps4(const FastTexture& t, __m128 rho2, __m128 u, __m128 v, unsigned live,
                                        __m128* channel, bool alpha = true) {
    const FastSteps& st = t.steps;
    const __m128i bits = _mm_castps_si128(rho2);
    const int c = StepCount(st, _mm_cvtsi128_si32(bits));
    const __m128i sure = _mm_andnot_si128(_mm_cmpgt_epi32(bits, _mm_set1_epi32(st.sure[c])),
                                          _mm_cmpgt_epi32(bits, _mm_set1_epi32(st.above[c])));
    if ((unsigned(_mm_movemask_ps(_mm_castsi128_ps(sure))) & live) == live) {
        FastFilter4(t, st.pick[c].level, u, v, st.pick[c].linear, channel, alpha);
        return;
    }
    alignas(16) int32_t laneBits[4], level[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(laneBits), bits);
    unsigned linearBits = 0;
    for (int l = 0; l < 4; ++l) {
        const FastSteps::Pick p = StepPick(t, laneBits[l]);
        level[l] = p.level;
        linearBits |= unsigned(p.linear) << l;
    }
    FilterLaneGroups(t, level, linearBits, _mm_load_si128(reinterpret_cast<const __m128i*>(level)), _mm_setzero_ps(), 0,
                     u, v, live, channel, alpha);
}

// FastLod4 and FastSampleLanes in one, for four lanes each with its own
// footprint (no w derivatives): where the mip filter is point or none the
// levels are counted from the texture's steps, without a logarithm.
VX_SAMPLER_INLINE void FastSampleFootprints4(const FastTexture& t, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy,
                                             __m128 u, __m128 v, unsigned live, __m128* channel, bool alpha = true) {
    if (!t.stepped) {
        FastSampleLanes(t, FastLod4(t, dudx, dvdx, dudy, dvdy), u, v, live, channel, alpha);
        return;
    }
    const __m128 bw = _mm_set1_ps(t.baseW), bh = _mm_set1_ps(t.baseH);
    const __m128 ux = _mm_mul_ps(dudx, bw), vx = _mm_mul_ps(dvdx, bh);
    const __m128 uy = _mm_mul_ps(dudy, bw), vy = _mm_mul_ps(dvdy, bh);
    // FastLod4's sums without its "+ 0" for w: a sum of squares is never
    // -0, the one value that changes.
    const __m128 lx = _mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(vx, vx));
    const __m128 ly = _mm_add_ps(_mm_mul_ps(uy, uy), _mm_mul_ps(vy, vy));
    const __m128 rho2 = Select4(_mm_or_ps(_mm_cmpunord_ps(ly, ly), _mm_cmpgt_ps(lx, ly)), lx, ly);
    FastSampleSteps4(t, rho2, u, v, live, channel, alpha);
}

#if defined(VX_FAST_AVX2)

// Eight lanes: the 128-bit halves, and two halves joined.
VX_AVX2 inline __m128 Half8(__m256 v, int h) {
    return h ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v);
}

// An integer constant in every lane, broadcast from memory in one
// instruction (GCC builds _mm256_set1_epi32's through a general register
// in three, again in every block that needs it).
template <int32_t kValue>
VX_AVX2 inline __m256i Splat8() {
    static constexpr int32_t value = kValue;
    return _mm256_broadcastd_epi32(_mm_loadu_si32(&value));
}

// Tame4, Floor4 and Address4 on eight lanes.
VX_AVX2 inline __m256 Tame8(__m256 v) {
    const __m256 limit = _mm256_set1_ps(float(1 << 24));
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
    return _mm256_and_ps(_mm256_cmp_ps(v, v, _CMP_ORD_Q), clamped);
}

// One rounding instruction: Floor4's value but for a zero's sign, which
// differs for -0 only; what is floored (a coordinate less 0.5) never is.
VX_AVX2 inline __m256 Floor8(__m256 v) {
    return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

VX_AVX2 inline __m256i Address8(__m256i i, __m256i last, bool clamp) {
    if (!clamp) return _mm256_and_si256(i, last);
    const __m256i over = _mm256_cmpgt_epi32(i, last);
    i = _mm256_blendv_epi8(i, last, over);
    return _mm256_andnot_si256(_mm256_srai_epi32(i, 31), i);
}

// Whether FastFilter8Avx2 takes levels `a` and `b` of a texture: linear
// filtering of rows without padding.
inline bool Filter8Takes(const FastLevel& a, const FastLevel& b) {
    return a.packed && b.packed;
}

// StepCount for two footprints at once, each against its own texture's
// thresholds: rho2's bits of the first in lane 0 of `first`, of the second
// in lane 0 of `second`. All 16 thresholds are compared at once (in order,
// so those crossed come first; past the last, never crossed) and the
// crossings counted.
VX_AVX2 VX_SAMPLER_INLINE void StepCounts2(const FastSteps& a, const FastSteps& b, __m128i first, __m128i second,
                                           uint64_t& countA, uint64_t& countB) {
    auto crossed = [&](const FastSteps& st, __m128i x) VX_AVX2 __attribute__((always_inline)) {
        const __m256i all = _mm256_broadcastd_epi32(x);
        const __m256i* above = reinterpret_cast<const __m256i*>(st.above + 1);
        // Words, in the lanes' order but for the halves' interleaving.
        return _mm256_packs_epi32(_mm256_cmpgt_epi32(all, _mm256_loadu_si256(above)),
                                  _mm256_cmpgt_epi32(all, _mm256_loadu_si256(above + 1)));
    };
    // Bytes 0-7 and 16-23 the first's crossings, 8-15 and 24-31 the second's.
    const uint64_t crossings =
        uint32_t(_mm256_movemask_epi8(_mm256_packs_epi16(crossed(a, first), crossed(b, second))));
    // Counted in 64 bits: indices as they are.
    countA = uint64_t(__builtin_popcountll(crossings & 0x00FF00FFu));
    countB = uint64_t(__builtin_popcountll(crossings & 0xFF00FF00u));
}

// The levels two footprints pick (rho2's bits in lanes 0 and 4 of `bits`,
// the first of texture `ta`, the second of `tb`), as StepPick picks them,
// where FastFilter8Levels takes both side by side: the textures' levels
// counted and addressed alike, each count sure, each level filtered
// linearly from rows without padding. Else false: each is sampled on its
// own (negative bits, a NaN's, among them).
VX_AVX2 VX_SAMPLER_INLINE bool StepLevels2(const FastTexture& ta, const FastTexture& tb, __m256i bits,
                                           const FastLevel*& la, const FastLevel*& lb, uint64_t* counts = nullptr) {
    if (!ta.sideBySide || ta.sideBySide != tb.sideBySide) return false;
    const __m128i first = _mm256_castsi256_si128(bits), second = _mm256_extracti128_si256(bits, 1);
    uint64_t ca, cb;
    StepCounts2(ta.steps, tb.steps, first, second, ca, cb);
    const FastSteps::Eight ea = ta.steps.eight[ca], eb = tb.steps.eight[cb];
    if (uint32_t(_mm_cvtsi128_si32(first)) >= ea.below || uint32_t(_mm_cvtsi128_si32(second)) >= eb.below)
        return false;
    la = reinterpret_cast<const FastLevel*>(reinterpret_cast<const char*>(ta.level) + ea.at);
    lb = reinterpret_cast<const FastLevel*>(reinterpret_cast<const char*>(tb.level) + eb.at);
    if (counts) {
        counts[0] = ca;
        counts[1] = cb;
    }
    return true;
}

// StepLevels2 for two footprints of one texture (rho2's bits `a` and `b`)
// that both surely take count `hint`, checked without counting: on a
// surface the next pair usually takes the count the last one took. Any
// hint may be proposed (one of another texture's counts, up to
// FastSteps::kMax): a count past the texture's own is never crossed.
// Else false, and StepLevels2 decides.
inline bool StepLevelHinted(const FastTexture& t, uint32_t hint, int32_t a, int32_t b, const FastLevel*& l) {
    if (!t.sideBySide) return false;
    const FastSteps& st = t.steps;
    // Count `hint` and sure below eight[hint].below (unsigned: negative bits
    // never are), which is zero where eight lanes cannot take its level.
    if (a <= st.above[hint] || b <= st.above[hint]) return false;
    const FastSteps::Eight e = st.eight[hint];
    if (uint32_t(a) >= e.below || uint32_t(b) >= e.below) return false;
    l = reinterpret_cast<const FastLevel*>(reinterpret_cast<const char*>(t.level) + e.at);
    return true;
}

// Linear filtering of eight lanes, 0-3 at level `a` and 4-7 at level `b`
// (Filter8Takes; kOneLevel: `a` is `b`, as for the walker's eight lanes; a
// pixel program's two reads side by side take two), the texture's
// addressing and alpha for all: FastFilter4Avx2's arithmetic, each half
// what FastFilter4 gives for its four lanes. Without `alpha` the alpha
// channel is zero.
template <bool kOneLevel>
VX_AVX2 VX_SAMPLER_INLINE void FastFilter8Levels(const FastTexture& t, const FastLevel& a, const FastLevel& b,
                                                 __m256 u, __m256 v, __m256* channel, bool alpha) {
    __m256 width, height;
    __m256i wMask, hMask;
    if (kOneLevel) {
        width = _mm256_set1_ps(a.width);
        height = _mm256_set1_ps(a.height);
        wMask = _mm256_set1_epi32(a.wMask);
        hMask = _mm256_set1_epi32(a.hMask);
    } else {
        // Each level's four sizes in one load, spread over its half.
        const __m256 sizes = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&a.width)), _mm_loadu_ps(&b.width), 1);
        width = _mm256_permute_ps(sizes, _MM_SHUFFLE(0, 0, 0, 0));
        height = _mm256_permute_ps(sizes, _MM_SHUFFLE(1, 1, 1, 1));
        wMask = _mm256_castps_si256(_mm256_permute_ps(sizes, _MM_SHUFFLE(2, 2, 2, 2)));
        hMask = _mm256_castps_si256(_mm256_permute_ps(sizes, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    const __m256 fu = Tame8(_mm256_mul_ps(u, width));
    const __m256 fv = Tame8(_mm256_mul_ps(v, height));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 xu = _mm256_sub_ps(fu, half), xv = _mm256_sub_ps(fv, half);
    const __m256 x0f = Floor8(xu), y0f = Floor8(xv);
    const __m256 au = _mm256_sub_ps(xu, x0f), av = _mm256_sub_ps(xv, y0f);
    const __m256i xi = _mm256_cvttps_epi32(x0f), yi = _mm256_cvttps_epi32(y0f);
    const __m256i one = Splat8<1>();
    const __m256i x0 = Address8(xi, wMask, t.clampU), y0 = Address8(yi, hMask, t.clampV);
    const __m256i x1 = Address8(_mm256_add_epi32(xi, one), wMask, t.clampU);
    const __m256i y1 = Address8(_mm256_add_epi32(yi, one), hMask, t.clampV);
    __m256i upper, lower;  // the rows' first texel numbers
    if (kOneLevel) {
        const __m128i shift = _mm_cvtsi32_si128(a.widthShift);
        upper = _mm256_sll_epi32(y0, shift);
        lower = _mm256_sll_epi32(y1, shift);
    } else {
        // log2 of a power-of-two width: its float's exponent.
        const __m256i shift =
            _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(width), 23), Splat8<127>());
        upper = _mm256_sllv_epi32(y0, shift);
        lower = _mm256_sllv_epi32(y1, shift);
    }
    // Texels loaded one by one (on some processors, AMD's, the gather
    // instruction is slower than the loads); [0] the upper row's, [1] the
    // lower's. Texel numbers of packed levels are within 31 bits: unsigned,
    // they widen to addresses for free.
    alignas(32) uint32_t at[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(upper, x0));
    auto texel = [&](const uint32_t* numbers, int i) {
        return ((i & 4) ? b.bits : a.bits) + uint64_t(numbers[i]) * 4;
    };
    __m256i left[2], right[2];
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one)))) == 0xFF) {
        // No lane wraps or clamps between its columns: each right texel is
        // the word after the left one, both read at once.
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_add_epi32(lower, x0));
        for (int row = 0; row < 2; ++row) {
            // Lanes i and i + 1's texel pairs in one vector, the second loaded
            // into its high half (in the walker's loop, where more is live,
            // that costs more than the shuffle it saves).
            auto two = [&](int i) VX_AVX2 __attribute__((always_inline)) {
                const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel(at + 8 * row, i)));
                if (kOneLevel)
                    return _mm_castsi128_ps(_mm_unpacklo_epi64(
                        low, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel(at + 8 * row, i + 1)))));
                return _mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(texel(at + 8 * row, i + 1)));
            };
            // Left and right texels of lanes 0, 1 and 4, 5 (then 2, 3 and 6, 7).
            const __m256 lanes01 = _mm256_set_m128(two(4), two(0));
            const __m256 lanes23 = _mm256_set_m128(two(6), two(2));
            left[row] = _mm256_castps_si256(_mm256_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(2, 0, 2, 0)));
            right[row] = _mm256_castps_si256(_mm256_shuffle_ps(lanes01, lanes23, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 8), _mm256_add_epi32(lower, x0));
        alignas(32) uint32_t atRight[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(atRight), _mm256_add_epi32(upper, x1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(atRight + 8), _mm256_add_epi32(lower, x1));
        alignas(32) int32_t texels[2][16];
        for (int i = 0; i < 16; ++i) {
            std::memcpy(&texels[0][i], texel(at, i), 4);
            std::memcpy(&texels[1][i], texel(atRight, i), 4);
        }
        for (int row = 0; row < 2; ++row) {
            left[row] = _mm256_load_si256(reinterpret_cast<const __m256i*>(texels[0] + 8 * row));
            right[row] = _mm256_load_si256(reinterpret_cast<const __m256i*>(texels[1] + 8 * row));
        }
    }
    // X8R8G8B8's alpha is 255 in every texel, and a blend of equal values
    // (finite weights) is that value exactly: no filtering.
    const bool filterAlpha = alpha && !t.alphaOr;
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    for (int c = 0; c < (filterAlpha ? 4 : 3); ++c) {
        __m256 rows[2];
        for (int row = 0; row < 2; ++row) {
            __m256i li, ri;
            if (c == 0) {
                li = _mm256_and_si256(left[row], Splat8<0xFF>());
                ri = _mm256_and_si256(right[row], Splat8<0xFF>());
            } else if (c == 3) {
                li = _mm256_srli_epi32(left[row], 24);
                ri = _mm256_srli_epi32(right[row], 24);
            } else {
                const __m256i pick =
                    c == 1 ? _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1,
                                              5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1)
                           : _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1,
                                              -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
                li = _mm256_shuffle_epi8(left[row], pick);
                ri = _mm256_shuffle_epi8(right[row], pick);
            }
            const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(li), k);
            const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(ri), k);
            rows[row] = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), au));
        }
        channel[c] = _mm256_add_ps(rows[0], _mm256_mul_ps(_mm256_sub_ps(rows[1], rows[0]), av));
    }
    if (!alpha)
        channel[3] = _mm256_setzero_ps();
    else if (t.alphaOr)
        channel[3] = _mm256_mul_ps(_mm256_set1_ps(255.0f), k);  // as the unpacking gives it
}

VX_AVX2 VX_SAMPLER_INLINE void FastFilter8Avx2(const FastTexture& t, const FastLevel& a, const FastLevel& b, __m256 u,
                                               __m256 v, __m256* channel, bool alpha = true) {
    FastFilter8Levels<false>(t, a, b, u, v, channel, alpha);
}

// FastFilter4 on eight lanes sharing one level and filter. Linear
// filtering of packed levels takes all eight at once (FastFilter8Levels);
// anything else is filtered four lanes at a time.
VX_AVX2 VX_SAMPLER_INLINE void FastFilter8(const FastTexture& t, uint32_t level, __m256 u, __m256 v, bool linear,
                                           __m256* channel, bool alpha) {
    const FastLevel& l = t.level[level];
    if (!linear || !l.packed) {
        __m128 half[2][4];
        for (int h = 0; h < 2; ++h) FastFilter4(t, level, Half8(u, h), Half8(v, h), linear, half[h], alpha);
        for (int c = 0; c < 4; ++c) channel[c] = _mm256_set_m128(half[1][c], half[0][c]);
        return;
    }
    FastFilter8Levels<true>(t, l, l, u, v, channel, alpha);
}

// The count of a stepped texture's steps every live lane of eight
// surely takes at the footprints given (FastSampleFootprints8's pick):
// proposed by `hint` (the count the caller's last group took: on a surface
// the next one usually takes it too) or else by the first live lane, and
// checked for all of them. False where some lane may take another.
VX_AVX2 VX_SAMPLER_INLINE bool SureStepCount8(const FastTexture& t, __m256 dudx, __m256 dvdx, __m256 dudy, __m256 dvdy,
                                              unsigned live, int& hint, int& count) {
    const FastSteps& st = t.steps;
    const __m256 bw = _mm256_set1_ps(t.baseW), bh = _mm256_set1_ps(t.baseH);
    const __m256 ux = _mm256_mul_ps(dudx, bw), vx = _mm256_mul_ps(dvdx, bh);
    const __m256 uy = _mm256_mul_ps(dudy, bw), vy = _mm256_mul_ps(dvdy, bh);
    const __m256 lx = _mm256_add_ps(_mm256_mul_ps(ux, ux), _mm256_mul_ps(vx, vx));
    const __m256 ly = _mm256_add_ps(_mm256_mul_ps(uy, uy), _mm256_mul_ps(vy, vy));
    const __m256 longer = _mm256_or_ps(_mm256_cmp_ps(ly, ly, _CMP_UNORD_Q), _mm256_cmp_ps(lx, ly, _CMP_GT_OQ));
    const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(ly, lx, longer));
    // Whether every live lane surely takes count c.
    auto sure = [&](int c) VX_AVX2 {
        const __m256i lanes = _mm256_andnot_si256(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(st.sure[c])),
                                                  _mm256_cmpgt_epi32(bits, _mm256_set1_epi32(st.above[c])));
        return (unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(lanes))) & live) == live;
    };
    int c = hint;
    bool all = sure(c);
    if (!all) {
        alignas(32) int32_t laneBits[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(laneBits), bits);
        c = StepCount(st, laneBits[__builtin_ctz(live)]);
        all = sure(c);
        if (all) hint = c;
    }
    count = c;
    return all;
}

// FastSampleFootprints4 on eight lanes. Usually every live lane surely
// takes the same count of the texture's steps (SureStepCount8), and the
// eight are filtered at once; else each half of four lanes is sampled
// as FastSampleFootprints4 samples it. Only lanes set in `live` (not none)
// are sampled; the others' channels are left undefined.
VX_AVX2 VX_SAMPLER_INLINE void FastSampleFootprints8(const FastTexture& t, __m256 dudx, __m256 dvdx, __m256 dudy,
                                                     __m256 dvdy, __m256 u, __m256 v, unsigned live, __m256* channel,
                                                     bool alpha, int& hint) {
    int c = 0;
    if (t.stepped && SureStepCount8(t, dudx, dvdx, dudy, dvdy, live, hint, c)) {
        const FastSteps& st = t.steps;
        FastFilter8(t, st.pick[c].level, u, v, st.pick[c].linear, channel, alpha);
        return;
    }
    __m128 half[2][4];
    for (int h = 0; h < 2; ++h) {
        const unsigned halfLive = (live >> (4 * h)) & 0xF;
        if (halfLive)
            FastSampleFootprints4(t, Half8(dudx, h), Half8(dvdx, h), Half8(dudy, h), Half8(dvdy, h), Half8(u, h),
                                  Half8(v, h), halfLive, half[h], alpha);
        else
            for (__m128& c : half[h]) c = _mm_setzero_ps();
    }
    for (int c = 0; c < 4; ++c) channel[c] = _mm256_set_m128(half[1][c], half[0][c]);
}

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

// A product the compiler never fuses with a sum into one rounding (AVX-512
// brings FMA, which would change the results): the filter's arithmetic is
// the eight-lane code's, operation by operation.
VX_AVX512 inline __attribute__((always_inline)) __m512 Mul16(__m512 a, __m512 b) {
    return _mm512_mul_round_ps(a, b, _MM_FROUND_CUR_DIRECTION);
}

// FastFilter8Levels on sixteen lanes: 0-7 at level `a`, 8-15 at level `b`
// (two reads of a pixel program's pair of quads, each one level for both
// quads, or two stages' reads of a walker's eight lanes), the texture's
// addressing for all; per lane the same operations in the same order, so
// each half is what FastFilter8Avx2 gives for it. Alpha is filtered as
// there (alpha on).
VX_AVX512 inline __attribute__((always_inline)) void FastFilter16(const FastTexture& t, const FastLevel& a,
                                                                  const FastLevel& b, __m512 u, __m512 v,
                                                                  __m512* channel) {
    auto spread = [](float x, float y) VX_AVX512 __attribute__((always_inline)) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_set1_ps(x)), _mm256_set1_ps(y), 1);
    };
    auto spreadI = [](int32_t x, int32_t y) VX_AVX512 __attribute__((always_inline)) {
        return _mm512_inserti32x8(_mm512_castsi256_si512(_mm256_set1_epi32(x)), _mm256_set1_epi32(y), 1);
    };
    const __m512 width = spread(a.width, b.width), height = spread(a.height, b.height);
    const __m512i wMask = spreadI(a.wMask, b.wMask), hMask = spreadI(a.hMask, b.hMask);
    // Tame: within +-2^24, NaN to zero.
    auto tame = [](__m512 x) VX_AVX512 __attribute__((always_inline)) {
        const __m512 limit = _mm512_set1_ps(float(1 << 24));
        const __m512 clamped = _mm512_min_ps(_mm512_max_ps(x, _mm512_sub_ps(_mm512_setzero_ps(), limit)), limit);
        return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), clamped);
    };
    const __m512 fu = tame(Mul16(u, width));
    const __m512 fv = tame(Mul16(v, height));
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 xu = _mm512_sub_ps(fu, half), xv = _mm512_sub_ps(fv, half);
    const __m512 x0f = _mm512_roundscale_ps(xu, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 y0f = _mm512_roundscale_ps(xv, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 au = _mm512_sub_ps(xu, x0f), av = _mm512_sub_ps(xv, y0f);
    const __m512i xi = _mm512_cvttps_epi32(x0f), yi = _mm512_cvttps_epi32(y0f);
    const __m512i one = _mm512_set1_epi32(1);
    auto address = [&](__m512i i, __m512i last, bool clamp) VX_AVX512 __attribute__((always_inline)) {
        if (!clamp) return _mm512_and_si512(i, last);
        i = _mm512_mask_mov_epi32(i, _mm512_cmpgt_epi32_mask(i, last), last);
        return _mm512_andnot_si512(_mm512_srai_epi32(i, 31), i);
    };
    const __m512i x0 = address(xi, wMask, t.clampU), y0 = address(yi, hMask, t.clampV);
    const __m512i x1 = address(_mm512_add_epi32(xi, one), wMask, t.clampU);
    const __m512i y1 = address(_mm512_add_epi32(yi, one), hMask, t.clampV);
    // log2 of a power-of-two width: its float's exponent.
    const __m512i shift = _mm512_sub_epi32(_mm512_srli_epi32(_mm512_castps_si512(width), 23), _mm512_set1_epi32(127));
    const __m512i upper = _mm512_sllv_epi32(y0, shift), lower = _mm512_sllv_epi32(y1, shift);
    // Texel numbers of packed levels are within 31 bits: unsigned, they
    // widen to addresses for free. [0, 16) the upper row's, [16, 32) the lower's.
    alignas(64) uint32_t at[32];
    _mm512_store_si512(at, _mm512_add_epi32(upper, x0));
    _mm512_store_si512(at + 16, _mm512_add_epi32(lower, x0));
    auto texel = [&](const uint32_t* numbers, int i) {
        return ((i & 8) ? b.bits : a.bits) + uint64_t(numbers[i]) * 4;
    };
    __m512i left[2], right[2];
    if (_mm512_cmpeq_epi32_mask(x1, _mm512_add_epi32(x0, one)) == 0xFFFF) {
        // No lane wraps or clamps between its columns: each right texel is
        // the word after the left one, both read at once.
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_add_epi32(even, one);
        for (int row = 0; row < 2; ++row) {
            const uint32_t* numbers = at + 16 * row;
            // Lanes i and i + 1's texel pairs in one 128-bit piece.
            auto two = [&](int i) VX_AVX512 __attribute__((always_inline)) {
                const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel(numbers, i)));
                return _mm_castps_si128(
                    _mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(texel(numbers, i + 1))));
            };
            auto eight = [&](int i) VX_AVX512 __attribute__((always_inline)) {
                const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(two(i)), two(i + 2), 1);
                const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(two(i + 4)), two(i + 6), 1);
                return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
            };
            const __m512i first = eight(0), second = eight(8);
            left[row] = _mm512_permutex2var_epi32(first, even, second);
            right[row] = _mm512_permutex2var_epi32(first, odd, second);
        }
    } else {
        alignas(64) uint32_t atRight[32];
        _mm512_store_si512(atRight, _mm512_add_epi32(upper, x1));
        _mm512_store_si512(atRight + 16, _mm512_add_epi32(lower, x1));
        alignas(64) int32_t texels[2][32];
        for (int i = 0; i < 32; ++i) {
            std::memcpy(&texels[0][i], texel(at, i), 4);
            std::memcpy(&texels[1][i], texel(atRight, i), 4);
        }
        for (int row = 0; row < 2; ++row) {
            left[row] = _mm512_load_si512(texels[0] + 16 * row);
            right[row] = _mm512_load_si512(texels[1] + 16 * row);
        }
    }
    // X8R8G8B8's alpha is 255 in every texel, and a blend of equal values
    // (finite weights) is that value exactly: no filtering.
    const bool filterAlpha = !t.alphaOr;
    const __m512 k = _mm512_set1_ps(1.0f / 255.0f);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i pickGreen = _mm512_broadcast_i32x4(_mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1));
    const __m512i pickRed = _mm512_broadcast_i32x4(_mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1));
    for (int c = 0; c < (filterAlpha ? 4 : 3); ++c) {
        __m512 rows[2];
        for (int row = 0; row < 2; ++row) {
            __m512i li, ri;
            if (c == 0) {
                li = _mm512_and_si512(left[row], byte);
                ri = _mm512_and_si512(right[row], byte);
            } else if (c == 3) {
                li = _mm512_srli_epi32(left[row], 24);
                ri = _mm512_srli_epi32(right[row], 24);
            } else {
                li = _mm512_shuffle_epi8(left[row], c == 1 ? pickGreen : pickRed);
                ri = _mm512_shuffle_epi8(right[row], c == 1 ? pickGreen : pickRed);
            }
            const __m512 l = Mul16(_mm512_cvtepi32_ps(li), k);
            const __m512 r = Mul16(_mm512_cvtepi32_ps(ri), k);
            rows[row] = _mm512_add_ps(l, Mul16(_mm512_sub_ps(r, l), au));
        }
        channel[c] = _mm512_add_ps(rows[0], Mul16(_mm512_sub_ps(rows[1], rows[0]), av));
    }
    if (!filterAlpha) channel[3] = Mul16(_mm512_set1_ps(255.0f), k);  // as the unpacking gives it
}

// Two reads of eight lanes each, of textures addressed alike (the same
// sideBySide), filtered at once (FastFilter16): coord holds the first's u
// and v, then the second's; the first at level a into c0, the second at b
// into c1, each as FastFilter8 gives it (alpha filtered). Inlined into
// walkers built for AVX-512 themselves, called by the others.
VX_AVX512 inline __attribute__((always_inline)) void FastFilterTwo8Inline(const FastTexture& t, const FastLevel& a,
                                                                          const FastLevel& b, const __m256* coord,
                                                                          __m256* c0, __m256* c1) {
    __m512 c[4];
    FastFilter16(t, a, b, _mm512_insertf32x8(_mm512_castps256_ps512(coord[0]), coord[2], 1),
                 _mm512_insertf32x8(_mm512_castps256_ps512(coord[1]), coord[3], 1), c);
    for (int k = 0; k < 4; ++k) {
        c0[k] = _mm512_castps512_ps256(c[k]);
        c1[k] = _mm512_extractf32x8_ps(c[k], 1);
    }
}

[[gnu::noinline]] VX_AVX512 inline void FastFilterTwo8(const FastTexture& t, const FastLevel& a, const FastLevel& b,
                                                       const __m256* coord, __m256* c0, __m256* c1) {
    FastFilterTwo8Inline(t, a, b, coord, c0, c1);
}

#pragma GCC diagnostic pop

#endif

#if defined(VX_FAST_AVX512)
// Whether two reads (d0, d1: du/dx, dv/dx, du/dy, dv/dy, u, v) of textures
// addressed alike may be filtered in one pass of sixteen lanes: every live
// lane of each surely takes one level, filtered linearly from rows without
// padding; those levels in l0 and l1.
VX_AVX2 VX_SAMPLER_INLINE bool FastTwoSideBySide(const FastTexture& t0, const FastTexture& t1, const __m256* d0,
                                                 const __m256* d1, unsigned live, int& hint0, int& hint1,
                                                 const FastLevel*& l0, const FastLevel*& l1) {
    int n0 = 0, n1 = 0;
    if (!t0.sideBySide || t0.sideBySide != t1.sideBySide ||
        !SureStepCount8(t0, d0[0], d0[1], d0[2], d0[3], live, hint0, n0) ||
        !SureStepCount8(t1, d1[0], d1[1], d1[2], d1[3], live, hint1, n1))
        return false;
    const FastSteps::Pick& p0 = t0.steps.pick[n0];
    const FastSteps::Pick& p1 = t1.steps.pick[n1];
    l0 = &t0.level[p0.level];
    l1 = &t1.level[p1.level];
    return p0.linear && p1.linear && l0->packed && l1->packed;
}
#endif

// FastSampleFootprints8 of two reads at once, each with its footprint
// (d: du/dx, dv/dx, du/dy, dv/dy, u, v), texture, alpha flag and hint,
// results in c0 and c1: with AVX-512, where both textures are addressed
// alike and each read's lanes surely take one linear level, both are
// filtered in one pass of sixteen lanes; else one after the other.
VX_AVX2 VX_SAMPLER_INLINE void FastSampleTwoFootprints8(const FastTexture& t0, const FastTexture& t1,
                                                        const __m256* d0, const __m256* d1, unsigned live,
                                                        __m256* c0, __m256* c1, bool alpha0, bool alpha1,
                                                        int& hint0, int& hint1) {
#if defined(VX_FAST_AVX512)
    const FastLevel *l0 = nullptr, *l1 = nullptr;
    if (FastAvx512() && FastTwoSideBySide(t0, t1, d0, d1, live, hint0, hint1, l0, l1)) {
        const __m256 coord[4] = {d0[4], d0[5], d1[4], d1[5]};
        FastFilterTwo8(t0, *l0, *l1, coord, c0, c1);
        return;
    }
#endif
    FastSampleFootprints8(t0, d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], live, c0, alpha0, hint0);
    FastSampleFootprints8(t1, d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], live, c1, alpha1, hint1);
}

#if defined(VX_FAST_AVX512)
// The same for a walker built for AVX-512 (taken only where it is on):
// the sixteen-lane filter inline.
VX_AVX512 VX_SAMPLER_INLINE void FastSampleTwoFootprints8Wide(const FastTexture& t0, const FastTexture& t1,
                                                              const __m256* d0, const __m256* d1, unsigned live,
                                                              __m256* c0, __m256* c1, bool alpha0, bool alpha1,
                                                              int& hint0, int& hint1) {
    const FastLevel *l0 = nullptr, *l1 = nullptr;
    if (FastTwoSideBySide(t0, t1, d0, d1, live, hint0, hint1, l0, l1)) {
        const __m256 coord[4] = {d0[4], d0[5], d1[4], d1[5]};
        FastFilterTwo8Inline(t0, *l0, *l1, coord, c0, c1);
        return;
    }
    FastSampleFootprints8(t0, d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], live, c0, alpha0, hint0);
    FastSampleFootprints8(t1, d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], live, c1, alpha1, hint1);
}
#endif

#endif

// FastSample4 for a quad of one footprint whose longer side squared is
// rho2 (FastRho2 of its squares): counted from the steps where the texture
// has them, else through its level of detail.
inline void FastSampleRho2(const FastTexture& t, float rho2, __m128 u, __m128 v, __m128* channel) {
    if (t.stepped) {
        int32_t bits;
        std::memcpy(&bits, &rho2, 4);
        const FastSteps::Pick p = StepPick(t, bits);
        FastFilter4(t, p.level, u, v, p.linear, channel);
        return;
    }
    FastSample4(t, LevelsForLod(t, LodOfRho2(rho2, t.lodBias)), u, v, channel);
}

#endif

}  // namespace vxr
