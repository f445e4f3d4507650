// The software rasterizer behind the Direct3D 9 device: takes each validated
// draw with the device's current state and bindings and draws it into the
// bound render target and depth buffer.
#pragma once

#include "D3D9DeviceState.h"
#include "Rasterizer.h"

namespace vxr {

class DeviceRasterizer final : public vxd3d9::Rasterizer {
public:
    // D3D_OK; E_NOTIMPL for a draw with a shader program bound (recorded by
    // the device, not drawn); D3DERR_INVALIDCALL when the draw cannot be read.
    HRESULT Draw(vxd3d9::Device& device, const vxd3d9::DrawCall& call) override;

    // The device's state as the rasterizer reads it; textures point into
    // this object and stay valid until the next capture.
    void Capture(const vxd3d9::Device& device, const vxd3d9::DrawCall& call);
    const PipelineState& Captured() const { return state_; }

private:
    PipelineState state_;
    TextureView textures_[kMaxStages];
    vxr::Rasterizer raster_;
};

}  // namespace vxr
