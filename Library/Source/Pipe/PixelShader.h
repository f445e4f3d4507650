// One named pixel program, or the fixed-function description of the texture
// stages when there is none, with its samplers and per-draw constants.
// Constant uploads read materials and are defined with the shading layer
// (Shading/ShaderConstants.cpp).
#pragma once

#include <cstdint>

#include "D3D9.h"
#include "ShaderProps.h"

class View;
class MeshStrip;
class ShaderSampler;
class PixelShader;

// Which constants a pixel shader receives (SHADERCONSTANTS words).
enum PixelShaderConstants : uint32_t {
    PSC_NONE = 0,
    PSC_USERDEFINED = 0x1000,
    PSC_LIGHTING = 0x10000,
    PSC_CUBEMAPBLEND = 0x20000,
    PSC_SHADOWPROJECT = 0x40000,
    PSC_SPECPOWER = 0x80000,
};

using PixelConstantCallback = int32_t (*)(PixelShader* shader, View* view, MeshStrip* strip);

class PixelShader : public ShaderProps {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kMaxSamplers = 8;

    PixelShader();
    ~PixelShader();
    PixelShader(const PixelShader&) = delete;
    PixelShader& operator=(const PixelShader&) = delete;

    int32_t SetNames(const char* description, const char* name);
    // With a program and a device, makes the device program; a refusal
    // records "Error creating pixel shader %s" and returns -1. Takes the
    // program (a new[] array) and frees it in every case.
    int32_t Create(const char* description, const char* name, DWORD* program, int32_t unused = 3);
    // Lets go of the device program and deletes the samplers.
    void Release();

    void SetLevel(int32_t level) { mLevel = level; }
    // 1..8 new samplers (those held before are deleted); any other count is
    // refused with "Invalid sampler count for pixel shader %s".
    int32_t SetSamplerCount(int32_t count);
    ShaderSampler* GetSampler(int32_t i) const;
    int32_t GetSamplerCount() const { return mSamplerCount; }
    void SetConstantFlags(uint32_t flags, int32_t blendStage, int32_t secondIndex, PixelConstantCallback callback);

    const char* GetName() const { return mName; }
    const char* GetDescription() const { return mDescription; }
    int32_t GetIndex() const { return mIndex; }
    int32_t GetLevel() const { return mLevel; }
    uint32_t GetConstantFlags() const { return mConstantFlags; }
    int32_t GetBlendStage() const { return mBlendStage; }
    IDirect3DPixelShader9* GetDeviceShader() const { return mDeviceShader; }
    bool IsProgrammable() const { return mDeviceShader != nullptr; }

    // ---- Per-draw constants (Shading/ShaderConstants.cpp) ----
    int32_t SetConstants(View* view, MeshStrip* strip);

private:
    void DeleteSamplers();

    char mName[kNameSize] = {};
    char mDescription[kNameSize] = {};
    int32_t mIndex = 0;
    int32_t mLevel = 0;
    int32_t mSamplerCount = 0;
    ShaderSampler* mSamplers[kMaxSamplers] = {};
    IDirect3DPixelShader9* mDeviceShader = nullptr;
    int32_t mBlendStage = 0;
    int32_t mSecondIndex = 0;
    uint32_t mConstantFlags = 0;
    PixelConstantCallback mCallback = nullptr;
};
