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

// (u, v, w) are texture coordinates for plain and volume textures and a
// direction for cube maps.
Vec4 SampleTexture(const Sampler& s, float u, float v, float w, const Footprint& fp);

}  // namespace vxr
