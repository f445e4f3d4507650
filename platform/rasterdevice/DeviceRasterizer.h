// The glue between the Direct3D 9 device and the software rasterizer: takes
// each validated draw, captures the device's current state and bindings into
// the rasterizer's own description (RasterState.h) and draws it into the
// bound render target and depth buffer. Neither side names the other; only
// this target knows both.
#pragma once

#include <memory>
#include <vector>

#include "D3D9DeviceState.h"
#include "D3D9Object.h"
#include "Rasterizer.h"

namespace vxr {

class DeviceRasterizer final : public vxd3d9::RasterBackend {
public:
    // D3D_OK; E_NOTIMPL for a draw the rasterizer does not build (recorded by
    // the device, not drawn); D3DERR_INVALIDCALL when the draw cannot be read.
    // Draws from buffers are queued (Rasterizer::Queue) and drawn together
    // at Finish, which the device calls before pixels or buffers are
    // touched outside a draw; a queued draw holds the objects it reads and
    // writes until then.
    HRESULT Draw(vxd3d9::Device& device, const vxd3d9::DrawCall& call) override;
    void Finish() override;
    // Clears are queued with the draws (Rasterizer::QueueFill), holding the
    // surfaces they fill until drawn.
    bool Fill(vxd3d9::Device& device, const RECT& region, const std::vector<vxd3d9::Surface*>& surfaces,
              std::function<void(const RECT&)> fill) override;
    // The device's clears and presents, in bands on the rasterizer's threads.
    void ShareRows(LONG top, LONG bottom, UINT rowPixels, const std::function<void(LONG, LONG)>& fill) override {
        Finish();
        raster_.ShareRows(top, bottom, rowPixels, [&](int32_t y0, int32_t y1) { fill(y0, y1); });
    }
    // Off: every draw is drawn when it is made (the pictures are the same).
    void SetQueueDraws(bool on) {
        Finish();
        queueDraws_ = on;
    }
    bool QueueDraws() const { return queueDraws_; }

    // The device's state as the rasterizer reads it; textures point into
    // this object and stay valid until the next capture (a DXT texture's
    // levels into its decoded copy, kept on the texture until it changes).
    void Capture(const vxd3d9::Device& device, const vxd3d9::DrawCall& call) {
        CaptureInto(device, call, state_, textures_);
    }
    const PipelineState& Captured() const { return state_; }

    // Threads that draw tiles, the caller's included (0: one a processor);
    // the pictures do not depend on it.
    void SetThreadCount(int threads) { raster_.SetThreadCount(threads); }
    int ThreadCount() const { return raster_.ThreadCount(); }

    // Block-compressed (DXT) textures are sampled from an A8R8G8B8 copy
    // decoded once (on by default), or off, from their blocks texel by texel.
    // The pictures are the same; the switch is there to compare the two.
    void SetDecodeBlockTextures(bool on) { decodeBlocks_ = on; }
    bool DecodeBlockTextures() const { return decodeBlocks_; }

private:
    void CaptureInto(const vxd3d9::Device& device, const vxd3d9::DrawCall& call, PipelineState& state,
                     TextureView* textures);
    PipelineState state_;
    TextureView textures_[kMaxSamplers];
    // A queued draw's state, its device (for occlusion counts) and the
    // objects it holds.
    struct Queued {
        PipelineState state;
        TextureView textures[kMaxSamplers];
        vxd3d9::Device* device = nullptr;
        std::vector<vxd3d9::ObjectCore*> held;
    };
    std::vector<std::unique_ptr<Queued>> queued_;
    size_t queuedCount_ = 0;
    // The draws launched last (Rasterizer::Launch), until they land.
    std::vector<std::unique_ptr<Queued>> flying_;
    size_t flightCount_ = 0;
    // The queue drawn without waiting: the tiles in flight while the next
    // draws are captured and queued.
    void Launch();
    // Waits for the draws launched; their occlusion counts reach their
    // devices and their objects are let go.
    void Land();
    void Done(std::vector<std::unique_ptr<Queued>>& bank, size_t count);
    bool queueDraws_ = true;
    vxr::Rasterizer raster_;
    bool decodeBlocks_ = true;
};

// The state values (not the bindings) the device holds.
void CopyStateValues(const vxd3d9::DeviceState& device, PipelineState& state);

// The one software rasterizer every program shares; never destroyed, since
// devices may outlive static destruction.
DeviceRasterizer* SoftwareRasterizer();

}  // namespace vxr
