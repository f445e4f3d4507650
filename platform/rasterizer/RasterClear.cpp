// Clears: the viewport (or rectangles inside it), cut by the scissor
// rectangle, filled with one colour, depth and stencil value.
#include <algorithm>
#include <cstring>

#include "Rasterizer.h"

namespace vxr {

DrawResult Rasterizer::Clear(const PipelineState& state, uint32_t rectCount, const RECT* rects, uint32_t flags,
                             uint32_t color, float z, uint32_t stencil) {
    const SurfaceView& rt = state.renderTarget;
    const SurfaceView& ds = state.depthStencil;
    DepthFormat df;
    const bool haveDepth = ds.bits && GetDepthFormat(ds.format, df);
    if ((flags & D3DCLEAR_ZBUFFER) && !haveDepth) return DrawResult::InvalidCall;
    if ((flags & D3DCLEAR_STENCIL) && (!haveDepth || df.stencilBits == 0)) return DrawResult::InvalidCall;
    TargetFormat tf;
    if ((flags & D3DCLEAR_TARGET) && (!rt.bits || !GetTargetFormat(rt.format, tf))) return DrawResult::InvalidCall;
    if (rectCount && !rects) return DrawResult::InvalidCall;

    const D3DVIEWPORT9& vp = state.viewport;
    RECT bounds{LONG(std::min<int64_t>(vp.X, INT32_MAX)), LONG(std::min<int64_t>(vp.Y, INT32_MAX)),
                LONG(std::min<int64_t>(int64_t(vp.X) + vp.Width, INT32_MAX)),
                LONG(std::min<int64_t>(int64_t(vp.Y) + vp.Height, INT32_MAX))};
    if (state.renderStates[D3DRS_SCISSORTESTENABLE]) {
        bounds.left = std::max(bounds.left, state.scissor.left);
        bounds.top = std::max(bounds.top, state.scissor.top);
        bounds.right = std::min(bounds.right, state.scissor.right);
        bounds.bottom = std::min(bounds.bottom, state.scissor.bottom);
    }

    uint8_t pixel[16] = {};
    if (flags & D3DCLEAR_TARGET) tf.write(pixel, UnpackColor(color));
    uint32_t depthWord = 0, depthKeep = 0;
    if (haveDepth) {
        uint32_t set = 0;
        if (flags & D3DCLEAR_ZBUFFER) {
            if (df.floatDepth) {
                const float zc = Saturate(z);
                std::memcpy(&depthWord, &zc, 4);
                set = 0xFFFFFFFFu;
            } else {
                const uint32_t maxValue = df.depthBits >= 32 ? 0xFFFFFFFFu : ((1u << df.depthBits) - 1);
                depthWord |= uint32_t(double(Saturate(z)) * maxValue + 0.5) << df.depthShift;
                set |= maxValue << df.depthShift;
            }
        }
        if ((flags & D3DCLEAR_STENCIL) && df.stencilBits) {
            const uint32_t maxValue = (1u << df.stencilBits) - 1;
            depthWord |= (stencil & maxValue) << df.stencilShift;
            set |= maxValue << df.stencilShift;
        }
        depthKeep = ~set;
    }

    auto fill = [&](RECT r) {
        r.left = std::max(r.left, bounds.left);
        r.top = std::max(r.top, bounds.top);
        r.right = std::min(r.right, bounds.right);
        r.bottom = std::min(r.bottom, bounds.bottom);
        if (flags & D3DCLEAR_TARGET) {
            const int32_t right = std::min<int64_t>(r.right, rt.width), bottom = std::min<int64_t>(r.bottom, rt.height);
            for (int32_t y = std::max(r.top, 0); y < bottom; ++y) {
                uint8_t* row = rt.bits + int64_t(y) * rt.pitch;
                for (int32_t x = std::max(r.left, 0); x < right; ++x)
                    std::memcpy(row + int64_t(x) * tf.bytesPerPixel, pixel, tf.bytesPerPixel);
            }
        }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            const int32_t right = std::min<int64_t>(r.right, ds.width), bottom = std::min<int64_t>(r.bottom, ds.height);
            for (int32_t y = std::max(r.top, 0); y < bottom; ++y) {
                uint8_t* row = ds.bits + int64_t(y) * ds.pitch;
                for (int32_t x = std::max(r.left, 0); x < right; ++x) {
                    uint8_t* p = row + int64_t(x) * df.bytesPerPixel;
                    uint32_t word = 0;
                    std::memcpy(&word, p, df.bytesPerPixel);
                    word = (word & depthKeep) | depthWord;
                    std::memcpy(p, &word, df.bytesPerPixel);
                }
            }
        }
    };
    if (rectCount == 0) {
        fill(bounds);
    } else {
        for (uint32_t i = 0; i < rectCount; ++i) fill(rects[i]);
    }
    return DrawResult::Ok;
}

}  // namespace vxr
