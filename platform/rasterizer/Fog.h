// Direct3D 9's fog formulas: the factor (1 = no fog) at distance d.
#pragma once

#include <cmath>

#include "D3D9Types.h"
#include "RasterMath.h"

namespace vxr {

inline float FogFactor(uint32_t mode, float d, float start, float end, float density) {
    float f = 1.0f;
    switch (mode) {
        // Drivers treat start == end as fog everywhere.
        case D3DFOG_LINEAR: f = end != start ? (end - d) / (end - start) : 0.0f; break;
        case D3DFOG_EXP: f = std::exp(-d * density); break;
        case D3DFOG_EXP2: f = std::exp(-(d * density) * (d * density)); break;
        default: break;
    }
    return Saturate(f);
}

}  // namespace vxr
