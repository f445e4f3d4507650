// The renderer's store of vertex and pixel shaders, which the passes of the
// techniques share by pointer, and the engine-wide constant caches.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "PixelShader.h"
#include "ShaderProps.h"
#include "VertexShader.h"
#include "tsList.h"

// The constant registers as last loaded: 256 vertex and 8 pixel registers
// of four floats, plus the shader level codes the constant code consults.
struct ShaderConstantCache {
    static constexpr int32_t kVertexRegisters = 256;
    static constexpr int32_t kPixelRegisters = 8;

    float vertex[kVertexRegisters][4] = {};
    float pixel[kPixelRegisters][4] = {};
    int32_t vertexCode = 1;
    int32_t pixelCode = 0x100;
};
extern ShaderConstantCache TheShaderConstants;

class ShaderManager : public ShaderProps {
public:
    ShaderManager() = default;
    // Only unlinks: ReleaseAll deletes the shaders.
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // Keeps the codes and zeroes the caches (vertex registers 0..95).
    int32_t InitShaderCaches(int32_t vertexCode, int32_t pixelCode, bool builtInOnly);
    // Releases and deletes every vertex shader, then every pixel shader.
    void ReleaseAll();

    bool AddVertexShader(VertexShader* shader);
    // Gives the shader that many samplers (refused counts leave it without;
    // 0 is no samplers, not a refusal) and initialises each one for its index.
    bool AddPixelShader(PixelShader* shader, int32_t samplerCount);
    // One code per sampler, at most as many as the shader has; the count set.
    int32_t SetSamplerStageTypes(PixelShader* shader, std::initializer_list<int32_t> codes);
    int32_t SetSamplerStageBlends(PixelShader* shader, std::initializer_list<int32_t> codes);

    // Lookups: the first match or null in *out (nothing when out is null).
    // Names compare exactly; descriptions up to their first ":".
    void FindVertexShaderByName(const char* name, VertexShader** out);
    void FindVertexShaderByDesc(const char* description, VertexShader** out);
    void FindVertexShaderByIndex(int32_t index, VertexShader** out);
    void GetDeviceVertexShaderByName(const char* name, IDirect3DVertexShader9** out);
    void GetDeviceVertexShaderByDesc(const char* description, IDirect3DVertexShader9** out);
    void GetDeviceVertexShaderByIndex(int32_t index, IDirect3DVertexShader9** out);
    void FindPixelShaderByName(const char* name, PixelShader** out);
    void FindPixelShaderByDesc(const char* description, PixelShader** out);
    void FindPixelShaderByIndex(int32_t index, PixelShader** out);
    void GetDevicePixelShaderByName(const char* name, IDirect3DPixelShader9** out);
    void GetDevicePixelShaderByDesc(const char* description, IDirect3DPixelShader9** out);
    void GetDevicePixelShaderByIndex(int32_t index, IDirect3DPixelShader9** out);

    int32_t NumVertexShaders() const { return mVertexShaders.Num(); }
    int32_t NumPixelShaders() const { return mPixelShaders.Num(); }

private:
    tsList<VertexShader> mVertexShaders;  // not owned by the nodes
    tsList<PixelShader> mPixelShaders;
};
