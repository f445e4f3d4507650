// Direct3D 9's documented initial values of the render, sampler and
// texture-stage states. The device starts (and resets) with them; the
// rasterizer's tests start from them too.
#pragma once

#include <span>

#include "D3D9Types.h"

namespace vxd3d9 {

constexpr DWORD kRenderStateCount = 256;  // every D3DRS_* is below this
constexpr DWORD kSamplerStateCount = 14;  // D3DSAMP_* 1..13
constexpr DWORD kStageStateCount = 33;    // D3DTSS_* 1..32

struct StateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state Direct3D 9 knows, with its initial value.
std::span<const StateDefault> RenderStateDefaults();

// states holds kRenderStateCount values; unknown numbers become 0. ZENABLE
// depends on whether the device made its own depth buffer.
void FillDefaultRenderStates(DWORD* states, bool autoDepthStencil);
// states holds kSamplerStateCount values.
void FillDefaultSamplerStates(DWORD* states);
// states holds kStageStateCount values; stage 0 modulates, the others are off.
void FillDefaultStageStates(DWORD stage, DWORD* states);

D3DMATRIX IdentityMatrix();

}  // namespace vxd3d9
