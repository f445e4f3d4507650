/*
 * Passes one sampler's settings to the Direct3D 9 device and remembers the last value of each, so
 * that repeating a value costs no device call. This works only while the remembered values agree
 * with the device, which Init and DescribeAddressing do not check: they write the record alone.
 */
#include "ShaderSampler.h"

#include <cstring>

#include "D3D9.h"
#include "PipeState.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "ShaderDevice.h"

void ShaderSampler::SetTexture(GraphicsTexture* texture) {
    if (texture == mTexture) return;
    IDirect3DDevice9* device = GetShaderDevice();
    if (!texture) {
        if (device) device->SetTexture(mIndex, nullptr);
    } else {
        if (device) device->SetTexture(mIndex, texture->GetDeviceBaseTexture(VIDEOTEXTURE));
        // Tells the texture which sampler it now sits on; unbinding sends no such notice.
        texture->SetSampler(int32_t(mIndex));
    }
    mTexture = texture;
}

void ShaderSampler::SetMipFilter(int32_t mode) {
    if (mode == mMipFilter || mode == -1) return;
    if (mode != 0 && mode != 1) return;
    // The linear switch is read only when the mode changes, so SetLinearMip has no effect on a
    // mode 1 already in place.
    const DWORD filter = mode == 0 ? D3DTEXF_NONE : (mLinearMip ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    if (IDirect3DDevice9* device = GetShaderDevice()) device->SetSamplerState(mIndex, D3DSAMP_MIPFILTER, filter);
    mMipFilter = mode;
}

void ShaderSampler::SetAddress(int32_t* cached, uint32_t samplerState, int32_t mode) {
    if (mode == *cached || mode == -1) return;
    // Indexed by the engine's mode, whose order differs from Direct3D's: clamp is 1 here but 3
    // there, and mirror is 2 in both.
    static const DWORD kModes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR};
    if (mode >= 0 && mode <= 2) {
        if (IDirect3DDevice9* device = GetShaderDevice())
            device->SetSamplerState(mIndex, static_cast<D3DSAMPLERSTATETYPE>(samplerState), kModes[mode]);
    }
    *cached = mode;
}

void ShaderSampler::SetAddressU(int32_t mode) {
    SetAddress(&mAddressU, D3DSAMP_ADDRESSU, mode);
}
void ShaderSampler::SetAddressV(int32_t mode) {
    SetAddress(&mAddressV, D3DSAMP_ADDRESSV, mode);
}
void ShaderSampler::SetAddressW(int32_t mode) {
    SetAddress(&mAddressW, D3DSAMP_ADDRESSW, mode);
}

void ShaderSampler::DescribeAddressing(int32_t u, int32_t v, int32_t w) {
    if (u != -1) mAddressU = u;
    if (v != -1) mAddressV = v;
    if (w != -1) mAddressW = w;
}

void ShaderSampler::SetLodBias(float bias) {
    if (bias == mLodBias) return;  // a NaN never equals, so it is always sent
    mLodBias = bias;
    DWORD bits;
    // SetSamplerState takes a DWORD, and for the LOD bias Direct3D expects the float's bits in it,
    // not a converted integer.
    std::memcpy(&bits, &bias, sizeof bits);
    if (IDirect3DDevice9* device = GetShaderDevice()) device->SetSamplerState(mIndex, D3DSAMP_MIPMAPLODBIAS, bits);
}

void ShaderSampler::SetTextureFactor(uint32_t color) {
    if (color == mTextureFactor) return;
    mTextureFactor = color;
    if (CurrentPipe) CurrentPipe->SetRenderState(D3DRS_TEXTUREFACTOR, color);
}

void ShaderSampler::Init(uint32_t index, int32_t, int32_t, int32_t, int32_t, float bias, int32_t, bool linearMip) {
    mIndex = index;
    mLinearMip = linearMip;
    // Index and switch are set even without a device. After the rest is recorded, SetAddressU(0)
    // sends nothing, so the device must really be in that state.
    if (!GetShaderDevice()) return;
    mTexture = nullptr;
    mMipFilter = 0;
    mAddressU = mAddressV = mAddressW = 0;
    mLodBias = bias;
}

void ShaderSampler::Reset(uint32_t index, bool linearMip) {
    mIndex = index;
    mTexture = nullptr;
    mMipFilter = 0;
    mAddressU = mAddressV = 0;
    mLodBias = 0.0f;
    // The stage codes return to their initial member values, which Init does not touch.
    mStageType = 1;
    mStageBlend = 4;
    Init(index, 0, 0, 0, 0, 0.0f, 0, linearMip);
}
