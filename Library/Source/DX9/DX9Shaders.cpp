// The Direct3D 9 renderer's shader slots: the twelve vertex declarations
// around the shader set, shader compilation through D3DX, and the choice of
// a material's shader by the device's shader level.
#include <cstring>

#include "D3DXShader.h"
#include "DX9Pipe.h"
#include "ErrorReporter.h"
#include "LegacyShaderNames.h"
#include "Material.h"
#include "Mesh.h"
#include "ShadeDecl.h"
#include "Shader.h"
#include "ShaderDefines.h"
#include "ShaderDevice.h"
#include "ShaderSampler.h"
#include "TextureStage.h"

// Sets up the vertex layouts and shaders, compiles shader source and picks the shader each strip
// draws with. InitShaders builds the declarations and hands out the device before the base class
// makes its shaders; ReleaseShaders unbinds everything, drops the declarations, lets the base
// class release its part and withdraws the device last. FindShadeDecl turns a layout name into an
// element array, and FindVertexDecl turns that array's address into the device declaration.
// SelectMaterialShader relies on the same table to recognise the bump layout.
void DX9Pipe::SetStaticDevice(IDirect3DDevice9* device) {
    SetShaderDevice(device);
}

int32_t DX9Pipe::InitShaders() {
    const bool separate = mStreamCount > 1;
    for (int32_t i = 0; i < SHADEDECL_COUNT; ++i) {
        mShadeDeclElements[i] = ShadeDeclElements(i, separate);
        mShadeDecls[i] = nullptr;
        // A layout the device refuses has no declaration; the shaders that
        // use it then fail to be made, with their names.
        if (mDevice && FAILED(mDevice->CreateVertexDeclaration(mShadeDeclElements[i], &mShadeDecls[i])))
            mShadeDecls[i] = nullptr;
    }
    SetStaticDevice(mDevice);
    return GraphicsPipe::InitShaders();
}

int32_t DX9Pipe::ReleaseShaders() {
    if (mDevice) {
        // The device keeps references to whatever is bound, so everything is unbound before the
        // declarations are released. The cached values are cleared along with it, or a later bind
        // of an equal handle would be skipped.
        mBoundVertexShader = nullptr;
        mBoundPixelShader = nullptr;
        mBoundDecl = nullptr;
        mBoundFVF = 0;
        mDevice->SetVertexShader(nullptr);
        mDevice->SetPixelShader(nullptr);
        mDevice->SetVertexDeclaration(nullptr);
        for (IDirect3DVertexDeclaration9*& decl : mShadeDecls) {
            if (decl) decl->Release();
            decl = nullptr;
        }
    }
    const int32_t result = GraphicsPipe::ReleaseShaders();
    // No shader-side class may reach a device that is about to go.
    SetStaticDevice(nullptr);
    return result;
}

int32_t DX9Pipe::FindShadeDecl(const char* name, const D3DVERTEXELEMENT9** out) {
    const int32_t index = FindShadeDeclIndex(name);
    if (index < 0) return VX_FAIL;
    // Before InitShaders has filled the table the layout is looked up directly, using the same
    // stream-count test so that both routes choose the same variant.
    if (out) *out = mShadeDeclElements[index] ? mShadeDeclElements[index] : ShadeDeclElements(index, mStreamCount > 1);
    return VX_OK;
}

int32_t DX9Pipe::FindVertexDecl(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    if (!elements) return VX_FAIL;
    for (int32_t i = 0; i < SHADEDECL_COUNT; ++i)
        if (mShadeDeclElements[i] == elements) {
            if (out) *out = mShadeDecls[i];
            return VX_OK;
        }
    return VX_FAIL;
}

int32_t DX9Pipe::AssembleShader(const char* source, uint32_t length, ShaderDefineList* defines, const char* entryPoint,
                                const char* profile, uint32_t flags, DWORD** program, bool fromFile, bool assembly) {
    if (program) *program = nullptr;
    // At most kMaxDefines + 1 entries are filled below, so the last one stays zero; D3DX reads
    // macros until it meets a null name.
    D3DXMACRO macros[ShaderDefineList::kMaxDefines + 2] = {};
    const D3DXMACRO* macroArg = nullptr;
    if (defines && defines->count > 0) {
        const int32_t n =
            defines->count < ShaderDefineList::kMaxDefines + 1 ? defines->count : ShaderDefineList::kMaxDefines + 1;
        for (int32_t i = 0; i < n; ++i) macros[i] = {defines->names[i], defines->values[i]};
        macroArg = macros;
    }
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr;
    if (!assembly) {
        flags |= 0x400;
        hr = fromFile ? D3DXCompileShaderFromFileA(source, macroArg, nullptr, entryPoint, profile, flags, &code,
                                                   &errors, nullptr)
                      : D3DXCompileShader(source, length, macroArg, nullptr, entryPoint, profile, flags, &code, &errors,
                                          nullptr);
    } else {
        hr = fromFile ? D3DXAssembleShaderFromFileA(source, macroArg, nullptr, flags, &code, &errors)
                      : D3DXAssembleShader(source, length, macroArg, nullptr, flags, &code, &errors);
    }
    // The compiler's message text is dropped, and the caller's program pointer stays null from the
    // reset at the top.
    if (FAILED(hr) || !code) {
        if (errors) errors->Release();
        if (code) code->Release();
        ReportError(VX_FAIL, "Fatal error assembling shader.");
        return VX_FAIL;
    }
    if (errors) errors->Release();
    if (program) {
        // The buffer size is in bytes, so 400 bytes become 100 words. At least one word is
        // allocated even for empty code, and the array then belongs to the caller, who frees it
        // with delete[].
        const DWORD words = code->GetBufferSize() / 4;
        *program = new DWORD[words ? words : 1]();
        std::memcpy(*program, code->GetBufferPointer(), size_t(words) * 4);
    }
    code->Release();
    return VX_OK;
}

namespace {

// The shader a material level names (or its legacy code), or null.
Shader* LevelShader(GraphicsPipe* pipe, const char* name) {
    if (!name) return nullptr;
    char key[kLegacyNameSize];
    // Works on a local copy because the legacy mapping rewrites the name in place.
    EngineObject::CopyString(key, name, kLegacyNameSize - 1);
    MapLegacyShaderName(key);
    return pipe->FindShader(key, 0);
}

}  // namespace

int32_t DX9Pipe::SelectMaterialShader(MeshStrip* strip) {
    if (!strip) return VX_OK;
    // Cleared first because each later step runs only while no shader has been found, so the order
    // of the steps is the order of preference: level 3, 2, 1, then the built-in fallback.
    strip->mShader = nullptr;
    Material* material = strip->mMaterial;
    if (!material) return VX_OK;

    const char* level3 = material->GetShaderName(3);
    // This name is a marker that sends the choice down to level 2, not a shader to look up. A
    // material with it at level 3 and a findable shader at level 2 ends with current level 2, even
    // on an SLC_LEVEL2 device.
    if (level3 && std::strcmp(level3, "L2USEVERTEXPIXEL") != 0 &&
        (mShaderCode == SLC_LEVEL2 || mShaderCode == SLC_LEVEL2_SOFTWARE)) {
        strip->mShader = LevelShader(this, level3);
        if (strip->mShader) material->SetCurrentLevel(3);
    }
    if (!strip->mShader) {
        const char* level2 = material->GetShaderName(2);
        if (level2 && std::strcmp(level2, "L1USEVERTEXONLY") != 0 && mShaderCode != SLC_LEVEL0) {
            strip->mShader = LevelShader(this, level2);
            if (strip->mShader) material->SetCurrentLevel(2);
        }
    }
    if (!strip->mShader) {
        strip->mShader = LevelShader(this, material->GetShaderName(1));
        // Level 1 becomes current whether or not its shader was found, unlike the levels above,
        // which are recorded only on success.
        material->SetCurrentLevel(1);
    }
    if (!strip->mShader) {
        strip->mShader = LevelShader(this, TestFlags(strip->Flags(), MSF_WORLDBUMP) ? "L0BUMPT0" : "L0DIFFUSET0");
        // The material is shared: its level-1 range is narrowed to the one
        // stage the fallback draws only when there is a fallback to draw.
        if (strip->mShader) {
            material->SetFirstStage(1, 0);
            material->SetNumLevelStages(1, 1);
        }
        material->SetCurrentLevel(1);
    }
    // Finding no shader at all still returns VX_OK, so a caller has to test the strip's mShader
    // rather than the result.
    if (!strip->mShader) return VX_OK;

    // Only the bump layout draws a strip's bump data.
    VertexShader* vertexShader = strip->mShader->GetVertexShader(0, 0);
    // The layouts are compared by address within the declaration table. A shader without a vertex
    // shader for pass 0 loses the bump flag as well.
    if (!vertexShader || vertexShader->GetDeclElements() != mShadeDeclElements[SHADEDECL_PBUMP])
        strip->ClearFlags(MSF_BUMP);

    if (PixelShader* pixelShader = strip->mShader->GetPixelShader(0)) {
        const int32_t level = material->GetCurrentLevel();
        const int32_t first = material->GetFirstStage(level);
        const int32_t count = material->GetNumLevelStages(level);
        // Sampler k belongs to stage first + k, and the shorter of the two ranges decides. With
        // first = 4, count = 3 and two samplers, stages 4 and 5 take the shader's address modes
        // and stage 6 keeps its own. SetMaterialStages later passes these modes on to the device
        // samplers.
        for (int32_t k = 0; k < count && k < pixelShader->GetSamplerCount(); ++k) {
            TextureStage* stage = material->GetStage(first + k);
            ShaderSampler* sampler = pixelShader->GetSampler(k);
            if (!stage || !sampler) continue;
            stage->SetAddressU(sampler->GetAddressU());
            stage->SetAddressV(sampler->GetAddressV());
            stage->SetAddressW(sampler->GetAddressW());
        }
    }
    return VX_OK;
}
