// Sampling of the most common textures without the general sampler's
// per-texel branches and calls: plain 32-bit textures (A8R8G8B8,
// X8R8G8B8) with power-of-two levels, wrapped or clamped in u and v, point or linear
// filtering, no mip filter, the nearest level or a blend of the two nearest
// (mip-linear). Every value is computed with
// the same operations in the same order as SampleTexture, so the results are
// identical; the four channels of a texel go through SSE2 at once, in memory
// order: blue, green, red, alpha. Used by the fast triangle walker and by
// pixel programs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "TextureSampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VX_FAST_SAMPLER 1
#endif

namespace vxr {

struct FastTexture {
    const SurfaceView* levels = nullptr;
    float baseW = 0, baseH = 0;
    uint32_t first = 0, last = 0;
    float lodBias = 0;
    bool magLinear = false, minLinear = false, mip = false;  // mip: nearest level
    bool mipLinear = false;                                  // the two nearest levels blended
    bool clampU = false, clampV = false;                     // clamped, else wrapped
    uint32_t alphaOr = 0;                                    // X8R8G8B8 reads alpha as one
};

// False when the sampler needs the general code.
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
    return true;
}

// The level of detail SampleTexture computes for a footprint (du/dx,
// dv/dx, dw/dx, du/dy, dv/dy, dw/dy), clamped as SampleAtLod clamps it; w
// counts for nothing on a plain texture but a non-finite one still spoils
// the footprint, as there.
inline float FastLod(const FastTexture& t, float dudx, float dvdx, float dwdx, float dudy, float dvdy, float dwdy) {
    const float bw = t.baseW, bh = t.baseH;
    const float lx = (dudx * bw) * (dudx * bw) + (dvdx * bh) * (dvdx * bh) + (dwdx * 0.0f) * (dwdx * 0.0f);
    const float ly = (dudy * bw) * (dudy * bw) + (dvdy * bh) * (dvdy * bh) + (dwdy * 0.0f) * (dwdy * 0.0f);
    // std::fmax without the library call: a NaN side gives the other.
    const float rho2 = (ly != ly || lx > ly) ? lx : ly;
    float lod;
    if (!(rho2 > 0.0f) || !std::isfinite(rho2)) {
        lod = -100.0f + t.lodBias;
    } else {
        lod = 0.5f * FastLog2(rho2) + t.lodBias;
        if (lod > 32.0f) lod = 32.0f;
    }
    return std::isnan(lod) ? 0.0f : (lod < -32.0f ? -32.0f : (lod > 32.0f ? 32.0f : lod));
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
    FastLevels r;
    r.level = t.first;
    if (lod <= 0.0f) {
        r.linear = t.magLinear;
        return r;
    }
    r.linear = t.minLinear;
    if (t.first == t.last) return r;
    if (t.mip) {
        const uint32_t level = t.first + uint32_t(std::floor(lod + 0.5f));
        r.level = level > t.last ? t.last : level;
    } else if (t.mipLinear) {
        const float lf = std::floor(lod);
        const float frac = lod - lf;
        const uint32_t l0 = t.first + uint32_t(lf);
        if (l0 >= t.last) {
            r.level = t.last;
            return r;
        }
        r.level = l0;
        if (frac <= 0.0f) return r;
        r.next = l0 + 1;
        r.frac = frac;
        r.blend = true;
    }
    return r;
}

#if defined(VX_FAST_SAMPLER)

// UnpackColor's floats, in memory order.
inline __m128 UnpackTexel(uint32_t v) {
    const __m128i zero = _mm_setzero_si128();
    __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero);
    x = _mm_unpacklo_epi16(x, zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(1.0f / 255.0f));
}

inline __m128 LerpTexels(__m128 a, __m128 b, float t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t)));
}

inline uint32_t LoadTexel(const SurfaceView& l, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, l.bits + int64_t(y) * l.pitch + int64_t(x) * 4, 4);
    return v;
}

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

// FastLod on four footprints (no w derivatives).
inline __m128 FastLod4(const FastTexture& t, __m128 dudx, __m128 dvdx, __m128 dudy, __m128 dvdy) {
    const __m128 bw = _mm_set1_ps(t.baseW), bh = _mm_set1_ps(t.baseH), zero = _mm_setzero_ps();
    const __m128 ux = _mm_mul_ps(dudx, bw), vx = _mm_mul_ps(dvdx, bh);
    const __m128 uy = _mm_mul_ps(dudy, bw), vy = _mm_mul_ps(dvdy, bh);
    const __m128 lx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(vx, vx)), zero);
    const __m128 ly = _mm_add_ps(_mm_add_ps(_mm_mul_ps(uy, uy), _mm_mul_ps(vy, vy)), zero);
    const __m128 rho2 = Select4(_mm_or_ps(_mm_cmpunord_ps(ly, ly), _mm_cmpgt_ps(lx, ly)), lx, ly);
    const __m128 bias = _mm_set1_ps(t.lodBias), limit = _mm_set1_ps(32.0f);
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

// FilterLevel on one level.
inline __m128 FastFilter(const FastTexture& t, uint32_t level, float u, float v, bool linear) {
    const SurfaceView& l = t.levels[level];
    const int32_t w = int32_t(l.width), h = int32_t(l.height);
    const float fu = Tame(u * float(l.width)), fv = Tame(v * float(l.height));
    // Address's wrap (power-of-two sizes) or clamp.
    auto addressU = [&](int32_t i) { return t.clampU ? (i < 0 ? 0 : (i >= w ? w - 1 : i)) : i & (w - 1); };
    auto addressV = [&](int32_t i) { return t.clampV ? (i < 0 ? 0 : (i >= h ? h - 1 : i)) : i & (h - 1); };
    if (!linear) {
        const int32_t x = addressU(int32_t(std::floor(fu))), y = addressV(int32_t(std::floor(fv)));
        return UnpackTexel(LoadTexel(l, x, y) | t.alphaOr);
    }
    const float xu = fu - 0.5f, xv = fv - 0.5f;
    const float x0f = std::floor(xu), y0f = std::floor(xv);
    const float au = xu - x0f, av = xv - y0f;
    const int32_t xi = int32_t(x0f), yi = int32_t(y0f);
    const int32_t x0 = addressU(xi), x1 = addressU(xi + 1), y0 = addressV(yi), y1 = addressV(yi + 1);
    const __m128 t00 = UnpackTexel(LoadTexel(l, x0, y0) | t.alphaOr);
    const __m128 t10 = UnpackTexel(LoadTexel(l, x1, y0) | t.alphaOr);
    const __m128 t01 = UnpackTexel(LoadTexel(l, x0, y1) | t.alphaOr);
    const __m128 t11 = UnpackTexel(LoadTexel(l, x1, y1) | t.alphaOr);
    return LerpTexels(LerpTexels(t00, t10, au), LerpTexels(t01, t11, au), av);
}

// FastFilter at the levels LevelsForLod picks.
inline __m128 FastSample(const FastTexture& t, const FastLevels& lv, float u, float v) {
    const __m128 a = FastFilter(t, lv.level, u, v, lv.linear);
    if (!lv.blend) return a;
    return LerpTexels(a, FastFilter(t, lv.next, u, v, lv.linear), lv.frac);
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

// Four packed texels (one per lane) as channel vectors, memory order.
inline void UnpackTexels4(__m128i texels, __m128* channel) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    channel[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(texels, byte)), k);
    channel[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 8), byte)), k);
    channel[2] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, 16), byte)), k);
    channel[3] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(texels, 24)), k);
}

// FastFilter on four lanes that share one level and filter: the same
// arithmetic per lane, lanes side by side, the result as four channel
// vectors in memory order (blue, green, red, alpha).
inline void FastFilter4(const FastTexture& t, uint32_t level, __m128 u, __m128 v, bool linear, __m128* channel) {
    const SurfaceView& l = t.levels[level];
    const __m128i wMask = _mm_set1_epi32(int32_t(l.width) - 1), hMask = _mm_set1_epi32(int32_t(l.height) - 1);
    const __m128 fu = Tame4(_mm_mul_ps(u, _mm_set1_ps(float(l.width))));
    const __m128 fv = Tame4(_mm_mul_ps(v, _mm_set1_ps(float(l.height))));
    const __m128i alphaOr = _mm_set1_epi32(int32_t(t.alphaOr));
    // Rows without padding (the usual case) index texels by shifts.
    const bool packed = l.pitch == int64_t(l.width) * 4;
    const __m128i widthShift = _mm_cvtsi32_si128(__builtin_ctz(l.width));
    auto gather = [&](__m128i x, __m128i y) {
        alignas(16) int32_t xs[4], ys[4];
        uint32_t texel[4];
        if (packed) {
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_add_epi32(_mm_sll_epi32(y, widthShift), x));
            for (int i = 0; i < 4; ++i) std::memcpy(&texel[i], l.bits + int64_t(xs[i]) * 4, 4);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
            _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
            for (int i = 0; i < 4; ++i) texel[i] = LoadTexel(l, xs[i], ys[i]);
        }
        return _mm_or_si128(_mm_setr_epi32(int32_t(texel[0]), int32_t(texel[1]), int32_t(texel[2]), int32_t(texel[3])),
                            alphaOr);
    };
    // Address's wrap (power-of-two sizes) or clamp to [0, size - 1].
    auto address = [](__m128i i, __m128i last, bool clamp) {
        if (!clamp) return _mm_and_si128(i, last);
        const __m128i over = _mm_cmpgt_epi32(i, last);
        i = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, i));
        return _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    };
    if (!linear) {
        UnpackTexels4(gather(address(_mm_cvttps_epi32(Floor4(fu)), wMask, t.clampU),
                             address(_mm_cvttps_epi32(Floor4(fv)), hMask, t.clampV)),
                      channel);
        return;
    }
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 xu = _mm_sub_ps(fu, half), xv = _mm_sub_ps(fv, half);
    const __m128 x0f = Floor4(xu), y0f = Floor4(xv);
    const __m128 au = _mm_sub_ps(xu, x0f), av = _mm_sub_ps(xv, y0f);
    const __m128i xi = _mm_cvttps_epi32(x0f), yi = _mm_cvttps_epi32(y0f), one = _mm_set1_epi32(1);
    const __m128i x0 = address(xi, wMask, t.clampU), x1 = address(_mm_add_epi32(xi, one), wMask, t.clampU);
    const __m128i y0 = address(yi, hMask, t.clampV), y1 = address(_mm_add_epi32(yi, one), hMask, t.clampV);
    __m128 t00[4], t10[4], t01[4], t11[4];
    UnpackTexels4(gather(x0, y0), t00);
    UnpackTexels4(gather(x1, y0), t10);
    UnpackTexels4(gather(x0, y1), t01);
    UnpackTexels4(gather(x1, y1), t11);
    for (int c = 0; c < 4; ++c) {
        const __m128 top = _mm_add_ps(t00[c], _mm_mul_ps(_mm_sub_ps(t10[c], t00[c]), au));
        const __m128 bottom = _mm_add_ps(t01[c], _mm_mul_ps(_mm_sub_ps(t11[c], t01[c]), au));
        channel[c] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), av));
    }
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

#endif

}  // namespace vxr
