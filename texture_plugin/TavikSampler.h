// The sampler the coordinates generator calls: one unfiltered pixel of the
// bitmap at a texture coordinate, from a copy the sampler loads itself.
#pragma once

#include "Bitmap.h"
#include "Shade.h"

class TavikTexmap;

class TavikSampler : public MapSampler {
public:
    TavikSampler() = default;
    ~TavikSampler() override;
    TavikSampler(const TavikSampler&) = delete;
    TavikSampler& operator=(const TavikSampler&) = delete;

    AColor Sample(ShadeContext& sc, float u, float v) override;
    AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) override;
    float SampleMono(ShadeContext& sc, float u, float v) override;
    float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) override;

    void SetTexmap(TavikTexmap* owner) { owner_ = owner; }
    // Loads the owner's chosen bitmap unless one is loaded: 0, or -1 when
    // there is no bitmap to be had.
    int Init(TavikTexmap* owner);
    bool HasBitmap() const { return bitmap_ != nullptr; }
    void FreeBitmap();

private:
    TavikTexmap* owner_ = nullptr;
    Bitmap* bitmap_ = nullptr;
};
