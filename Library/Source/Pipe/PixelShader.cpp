/*
 * Wraps one Direct3D 9 pixel program together with its names, samplers and constant settings.
 * Create hands the compiled words to the device, and Release drops the device program, names and
 * samplers, as the destructor also does. A null mDeviceShader is a valid state and means that
 * there is no program to set.
 */
#include "PixelShader.h"

#include "ErrorReporter.h"
#include "ShaderDevice.h"
#include "ShaderSampler.h"

PixelShader::PixelShader() {
    SetFlags(3);
}

PixelShader::~PixelShader() {
    Release();
}

int32_t PixelShader::SetNames(const char* description, const char* name) {
    if (description) CopyString(mDescription, description, kNameSize - 1);
    if (name) CopyString(mName, name, kNameSize - 1);
    return VX_OK;
}

int32_t PixelShader::Create(const char* description, const char* name, DWORD* program, int32_t) {
    // The names go in first because the error below prints mName.
    SetNames(description, name);
    IDirect3DDevice9* device = GetShaderDevice();
    if (program && device) {
        const HRESULT hr = device->CreatePixelShader(program, &mDeviceShader);
        delete[] program;
        if (FAILED(hr) || !mDeviceShader) {
            mDeviceShader = nullptr;
            // Said, so that the error a caller dispatches names this shader.
            ErrorReporter::ReportError(VX_FAIL, "Error creating pixel shader %s", mName);
            return VX_FAIL;
        }
        return VX_OK;
    }
    // Having no program or no device is not a failure: the words are freed and mDeviceShader stays
    // unset.
    delete[] program;
    return VX_OK;
}

void PixelShader::DeleteSamplers() {
    for (ShaderSampler*& sampler : mSamplers) {
        delete sampler;
        sampler = nullptr;
    }
    mSamplerCount = 0;
}

void PixelShader::Release() {
    if (mDeviceShader) mDeviceShader->Release();
    mDeviceShader = nullptr;
    mName[0] = mDescription[0] = '\0';
    DeleteSamplers();
}

int32_t PixelShader::SetSamplerCount(int32_t count) {
    // The range is checked before anything is deleted, so a refused count leaves the old samplers
    // in place.
    if (count < 1 || count > kMaxSamplers) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid sampler count for pixel shader %s", mName);
        return VX_FAIL;
    }
    DeleteSamplers();
    for (int32_t i = 0; i < count; ++i) mSamplers[i] = new ShaderSampler;
    mSamplerCount = count;
    return VX_OK;
}

ShaderSampler* PixelShader::GetSampler(int32_t i) const {
    // Slots from mSamplerCount up to 7 hold null.
    return i >= 0 && i < kMaxSamplers ? mSamplers[i] : nullptr;
}

void PixelShader::SetConstantFlags(uint32_t flags, int32_t blendStage, int32_t secondIndex,
                                   PixelConstantCallback callback) {
    mConstantFlags = flags;
    mBlendStage = blendStage;
    mSecondIndex = secondIndex;
    if (flags == PSC_USERDEFINED) mCallback = callback;
}
