// The bits of a material's render-flag word that the renderer turns into
// device states, and the packed blend pairs it uses (source blend in the low
// 16 bits, destination blend in the high 16 bits).
#pragma once

#include <cstdint>

enum MaterialRenderFlags : uint32_t {
    MRF_ALPHATEST = 0x1,
    MRF_TWOSIDED = 0x4,  // no culling
    MRF_FLAT = 0x10,
    MRF_FLAT2 = 0x20,  // flat shading too
    MRF_GOURAUD = 0x100,
    MRF_SPECULAR = 0x400,
    MRF_BLEND = 0x800,  // alpha blending with the material's blend pair
    MRF_ADDITIVE = 0x1000,
};

enum BlendPair : uint32_t {
    BLENDPAIR_ONE_ZERO = 0x10002,
    BLENDPAIR_ONE_ONE = 0x20002,
    BLENDPAIR_SRCALPHA_INVSRCALPHA = 0x60005,
    BLENDPAIR_INVSRCALPHA_SRCALPHA = 0x50006,
};
