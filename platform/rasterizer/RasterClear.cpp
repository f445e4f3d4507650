// Clears: the viewport (or rectangles inside it), cut by the scissor
// rectangle, filled with one colour, depth and stencil value.
#include <algorithm>
#include <cstring>

#include "Rasterizer.h"

namespace vxr {

DrawResult Rasterizer::Clear(const PipelineState& state, uint32_t rectCount, const RECT* rects, uint32_t flags,
                             uint32_t color, float z, uint32_t stencil) {
    Finish();  // the queue and the tiles in flight first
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

    // Rows [top, bottom) of rectangle r: whole 32-bit words where the
    // formats have them, else pixel by pixel.
    auto fillRows = [&](const RECT& r, int32_t top, int32_t bottom) {
        if (flags & D3DCLEAR_TARGET) {
            const int32_t right = int32_t(std::min<int64_t>(r.right, rt.width));
            const int32_t left = std::max(r.left, LONG(0));
            const int32_t end = int32_t(std::min<int64_t>(bottom, rt.height));
            uint32_t word;
            std::memcpy(&word, pixel, 4);
            for (int32_t y = top; y < end; ++y) {
                uint8_t* row = rt.bits + int64_t(y) * rt.pitch;
                if (tf.bytesPerPixel == 4) {
                    for (int32_t x = left; x < right; ++x) std::memcpy(row + int64_t(x) * 4, &word, 4);
                } else {
                    for (int32_t x = left; x < right; ++x)
                        std::memcpy(row + int64_t(x) * tf.bytesPerPixel, pixel, tf.bytesPerPixel);
                }
            }
        }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            // Copies the loops can keep in registers: they cannot be changed
            // by the stores into the rows.
            const uint32_t keep = depthKeep, set = depthWord;
            const int32_t right = int32_t(std::min<int64_t>(r.right, ds.width));
            const int32_t left = std::max(r.left, LONG(0));
            const int32_t end = int32_t(std::min<int64_t>(bottom, ds.height));
            for (int32_t y = top; y < end; ++y) {
                uint8_t* row = ds.bits + int64_t(y) * ds.pitch;
                if (df.bytesPerPixel == 4 && keep == 0) {
                    // Nothing of the old words kept: a plain fill.
                    for (int32_t x = left; x < right; ++x) std::memcpy(row + int64_t(x) * 4, &set, 4);
                    continue;
                }
                if (df.bytesPerPixel == 4) {
                    for (int32_t x = left; x < right; ++x) {
                        uint32_t word;
                        std::memcpy(&word, row + int64_t(x) * 4, 4);
                        word = (word & keep) | set;
                        std::memcpy(row + int64_t(x) * 4, &word, 4);
                    }
                    continue;
                }
                for (int32_t x = left; x < right; ++x) {
                    uint8_t* p = row + int64_t(x) * df.bytesPerPixel;
                    uint32_t word = 0;
                    std::memcpy(&word, p, df.bytesPerPixel);
                    word = (word & keep) | set;
                    std::memcpy(p, &word, df.bytesPerPixel);
                }
            }
        }
    };
    auto clip = [&](RECT r) {
        r.left = std::max(r.left, bounds.left);
        r.top = std::max(r.top, bounds.top);
        r.right = std::min(r.right, bounds.right);
        r.bottom = std::min(r.bottom, bounds.bottom);
        return r;
    };
    for (uint32_t i = 0; i < std::max<uint32_t>(rectCount, 1); ++i) {
        const RECT r = clip(rectCount ? rects[i] : bounds);
        const int32_t top = std::max(r.top, LONG(0));
        ShareRows(top, r.bottom, std::max<int64_t>(int64_t(r.right) - r.left, 0),
                  [&](int32_t y0, int32_t y1) { fillRows(r, y0, y1); });
    }
    return DrawResult::Ok;
}

int Rasterizer::RowOwner(int64_t row, int workers) const {
    if (rowOwnerWorkers_ == workers && row >= 0 && row < int64_t(rowOwner_.size()) && rowOwner_[size_t(row)] >= 0)
        return rowOwner_[size_t(row)];
    return int((row % workers + workers) % workers);
}

void Rasterizer::ShareRows(int32_t top, int32_t bottom, int64_t rowPixels,
                           const std::function<void(int32_t, int32_t)>& fill) {
    Finish();  // the queue and the tiles in flight first
    if (top >= bottom) return;
    const int64_t rows = int64_t(bottom) - top;
    const int threads = rows * rowPixels >= kParallelClear ? ThreadCount() : 1;
    if (threads <= 1) {
        fill(top, bottom);
        return;
    }
    // Bands of a tile row each, worker w's own those of the tile rows it
    // drew last (OwnTilesByChunk, or ty % workers), so that the rows it
    // clears are in its cache when it draws them. Rows are many for the
    // threads: one held up by the machine leaves its rows to the others.
    workers_.SetWorkers(threads);
    const int workers = workers_.Workers();
    // Tile rows, from the one holding `top` (rows above 0 lie in rows of
    // their own below 0); very tall ranges take several a band.
    const int64_t first = (int64_t(top) - (top < 0 ? kTileHeight - 1 : 0)) / kTileHeight;
    const int64_t count = (int64_t(bottom) - 1 - first * kTileHeight) / kTileHeight + 1;
    const int64_t per = std::max<int64_t>(1, count / (64 * int64_t(workers)));
    jobOrder_.clear();
    jobBounds_.assign(size_t(workers) + 1, 0);
    for (int w = 0; w < workers; ++w) {
        for (int64_t b = 0; b * per < count; ++b)
            if (RowOwner(first + b * per, workers) == w) jobOrder_.push_back(int(b));
        jobBounds_[size_t(w) + 1] = int(jobOrder_.size());
    }
    workers_.RunOwned(int(jobOrder_.size()), jobBounds_.data(), [&](int i, int) {
        const int64_t y0 = (first + jobOrder_[size_t(i)] * per) * kTileHeight;
        fill(int32_t(std::max<int64_t>(top, y0)), int32_t(std::min<int64_t>(bottom, y0 + per * kTileHeight)));
    });
}

}  // namespace vxr
