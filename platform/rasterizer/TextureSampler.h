// Texture sampling as Direct3D 9's sampler states define it: point and linear
// filtering (anisotropic as taps along the footprint), mip selection with LOD
// bias and the largest level allowed, the
// five address modes with border colour, plain, cube and volume textures.
#pragma once

#include <cstring>

#include "PixelFormats.h"
#include "RasterMath.h"
#include "RasterState.h"

namespace vxr {

struct Sampler {
    const TextureView* texture = nullptr;
    TexelFetch fetch = nullptr;
    uint32_t addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    uint32_t magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float lodBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    uint32_t firstLevel = 0;  // D3DSAMP_MAXMIPLEVEL: the largest level used
    uint32_t levelCount = 0;
    Vec4 border{0, 0, 0, 0};
    uint32_t packed32 = 0;  // A8R8G8B8 or X8R8G8B8: texels read directly
};

// False when the bound texture's format cannot be sampled or it has no levels.
bool PrepareSampler(const PipelineState& state, uint32_t index, Sampler& out);

// Texture-space footprint of one pixel, from the coordinate derivatives.
struct Footprint {
    float dudx = 0, dvdx = 0, dwdx = 0;
    float dudy = 0, dvdy = 0, dwdy = 0;
};

// Coordinates far outside any texture are pulled in so the integer texel
// arithmetic cannot overflow; every address mode repeats or clamps long
// before this.
inline float Tame(float v) {
    if (!(v == v)) return 0.0f;
    constexpr float kLimit = 1 << 24;
    return v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
}

// log2 for positive finite x, within 1e-4: exponent plus a polynomial of
// the mantissa.
inline constexpr float kInvLn2 = 1.44269504f;
inline float FastLog2(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const int exponent = int((bits >> 23) & 0xFF) - 127;
    if ((bits & 0x007FFFFFu) == 0) return float(exponent);  // exact on powers of two
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &bits, 4);
    // The polynomial is ln(m) on [1, 2): over ln 2 it is the mantissa's log2.
    const float p = -1.7417939f + (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * m) * m) * m) * m;
    return float(exponent) + p * kInvLn2;
}
// FastLog2 rises with its argument but for the polynomial's rounding: a
// value may exceed a later one only this many steps of the float bits on.
inline constexpr int32_t kFastLog2Disorder = 6;

// The level of detail of a footprint whose longer side squared is rho2,
// the bias added, clamped as sampling clamps it: a footprint of no size, or
// not a number, or infinite, counts as the smallest (-100), the result lies
// in [-32, 32] and is never NaN. The fast sampler's choice of levels by
// steps of rho2 is derived from this very function.
inline float LodOfRho2(float rho2, float bias) {
    float lod;
    if (!(rho2 > 0.0f) || !(rho2 <= 3.40282347e38f)) {
        lod = -100.0f + bias;
    } else {
        lod = 0.5f * FastLog2(rho2) + bias;
    }
    if (lod != lod) return 0.0f;
    return lod < -32.0f ? -32.0f : (lod > 32.0f ? 32.0f : lod);
}

// The levels a clamped level of detail picks: `level`, or (mip-linear)
// `level` blended towards `next` by `frac`; magnification filters with the
// magnification filter, the rest with the minification one. Mip filters
// other than none and point blend.
struct LevelPick {
    uint32_t level = 0, next = 0;
    float frac = 0;
    bool magnify = false, blend = false;
};

inline LevelPick PickLevels(uint32_t first, uint32_t last, uint32_t mipFilter, float lod) {
    LevelPick r;
    r.level = first;
    r.magnify = lod <= 0.0f;
    if (r.magnify || mipFilter == D3DTEXF_NONE || first == last) return r;
    if (mipFilter == D3DTEXF_POINT) {
        // lod + 0.5 is at most 32.5: the floor converts exactly.
        const uint32_t level = first + uint32_t(int32_t(lod + 0.5f));
        r.level = level > last ? last : level;
        return r;
    }
    const int32_t whole = int32_t(lod);  // lod > 0: truncation is the floor
    const float frac = lod - float(whole);
    const uint32_t l0 = first + uint32_t(whole);
    if (l0 >= last) {
        r.level = last;
        return r;
    }
    r.level = l0;
    if (frac <= 0.0f) return r;
    r.next = l0 + 1;
    r.frac = frac;
    r.blend = true;
    return r;
}

// (u, v, w) are texture coordinates for plain and volume textures and a
// direction for cube maps.
Vec4 SampleTexture(const Sampler& s, float u, float v, float w, const Footprint& fp);

}  // namespace vxr
