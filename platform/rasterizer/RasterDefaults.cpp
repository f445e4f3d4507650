/*
 * Fills a PipelineState from a device's state values or from the defaults, and converts between
 * floats and the 32-bit words that hold them; the reset goes through the same copy as a live
 * device's state.
 */
#include <cstring>

#include "D3D9DeviceState.h"
#include "RasterMath.h"
#include "RasterState.h"

namespace vxr {

// Copies the bits, with no numeric conversion: 0x3F800000 gives 1.0f.
float StateFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void CopyStateValues(const vxd3d9::DeviceState& d, PipelineState& s) {
    // The size is the destination's, so the source must hold at least as many bytes.
    std::memcpy(s.renderStates, d.renderStates.data(), sizeof(s.renderStates));
    for (uint32_t i = 0; i < kMaxStages; ++i)
        std::memcpy(s.stageStates[i], d.stageStates[i].data(), sizeof(s.stageStates[i]));
    for (uint32_t i = 0; i < kMaxSamplers; ++i)
        std::memcpy(s.samplerStates[i], d.samplerStates[i].data(), sizeof(s.samplerStates[i]));
    for (uint32_t i = 0; i < 4; ++i) s.world[i] = d.world[i];
    s.view = d.view;
    s.projection = d.projection;
    for (uint32_t i = 0; i < kMaxStages; ++i) s.texture[i] = d.textureTransforms[i];
    s.material = d.material;
    // Enabled lights are packed from slot 0, so a light's place here need not be its index in d;
    // those beyond kMaxActiveLights are dropped.
    s.lightCount = 0;
    for (const auto& [index, slot] : d.lights) {
        if (!slot.enabled) continue;
        if (s.lightCount == kMaxActiveLights) break;
        s.lights[s.lightCount++] = slot.light;
    }
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        std::memcpy(s.clipPlanes[i], d.clipPlanes[i].data(), sizeof(s.clipPlanes[i]));
    s.viewport = d.viewport;
    s.scissor = d.scissor;
}

void ResetToDefaults(PipelineState& s) {
    // Built once, on the first call, and kept for the life of the process.
    static const vxd3d9::DeviceState* defaults = [] {
        auto* d = new vxd3d9::DeviceState;
        vxd3d9::SetDefaultStateValues(*d, false);
        return d;
    }();
    // Clears what CopyStateValues leaves alone, such as the render target.
    s = PipelineState{};
    CopyStateValues(*defaults, s);
    // Must follow the copy, which sets both rectangles too.
    s.viewport = D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f};
    s.scissor = RECT{0, 0, 0, 0};
}

}  // namespace vxr
