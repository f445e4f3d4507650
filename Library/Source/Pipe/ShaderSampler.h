// One sampler's texture, MIP filter, address modes and LOD bias. The last
// value of each is kept so that only changes reach the device.
#pragma once

#include <cstdint>

#include "ShaderProps.h"

class GraphicsTexture;

// The engine's address modes.
enum SamplerAddressMode : int32_t {
    SAM_WRAP = 0,
    SAM_CLAMP = 1,
    SAM_MIRROR = 2,
};

class ShaderSampler : public ShaderProps {
public:
    ShaderSampler() = default;

    // Binds the texture's device copy; null unbinds.
    void SetTexture(GraphicsTexture* texture);
    void ClearTexture() { SetTexture(nullptr); }
    // 0 none, 1 linear or point by the linear-MIP switch; -1 and other modes
    // change nothing.
    void SetMipFilter(int32_t mode);
    void SetAddressU(int32_t mode);
    void SetAddressV(int32_t mode);
    void SetAddressW(int32_t mode);
    void SetLodBias(float bias);
    // Records addressing without calling the device: a pixel shader's
    // samplers describe what its stages want, they are not the device's.
    // -1 keeps a mode as it is.
    void DescribeAddressing(int32_t u, int32_t v, int32_t w);
    // Through the renderer's render-state cache.
    void SetTextureFactor(uint32_t color);
    void SetIndex(uint32_t index) { mIndex = index; }
    void SetStageType(int32_t code) { mStageType = code; }
    void SetStageBlend(int32_t code) { mStageBlend = code; }
    void MarkBlendStage(bool mark) { mBlendStageMark = mark; }
    void SetMapFlag(bool on) { mMapFlag = on; }
    void SetLinearMip(bool on) { mLinearMip = on; }
    // Records "nothing bound, no MIP filter, wrap, this bias" as what the
    // device holds, without calling it (only when a device exists).
    void Init(uint32_t index, int32_t, int32_t, int32_t, int32_t, float bias, int32_t, bool linearMip);
    void Reset(uint32_t index, bool linearMip);

    uint32_t GetIndex() const { return mIndex; }
    GraphicsTexture* GetTexture() const { return mTexture; }
    int32_t GetMipFilter() const { return mMipFilter; }
    int32_t GetAddressU() const { return mAddressU; }
    int32_t GetAddressV() const { return mAddressV; }
    int32_t GetAddressW() const { return mAddressW; }
    float GetLodBias() const { return mLodBias; }
    uint32_t GetTextureFactor() const { return mTextureFactor; }
    bool GetMapFlag() const { return mMapFlag; }
    bool GetLinearMip() const { return mLinearMip; }
    bool GetBlendStageMark() const { return mBlendStageMark; }
    int32_t GetStageType() const { return mStageType; }
    int32_t GetStageBlend() const { return mStageBlend; }

private:
    void SetAddress(int32_t* cached, uint32_t samplerState, int32_t mode);

    uint32_t mIndex = 0;
    GraphicsTexture* mTexture = nullptr;
    int32_t mMipFilter = 0;
    int32_t mAddressU = 0;
    int32_t mAddressV = 0;
    int32_t mAddressW = 0;
    float mLodBias = 0.0f;
    uint32_t mTextureFactor = 0;
    bool mMapFlag = true;
    bool mLinearMip = false;
    bool mBlendStageMark = false;
    int32_t mStageType = 1;
    int32_t mStageBlend = 4;
};
