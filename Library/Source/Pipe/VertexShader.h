// One named vertex program of the renderer, or the fixed-function stand-in
// for one, with the set of per-draw constants it needs.
//
// The object, its device program and its life are here (VertexShader.cpp);
// the per-draw constant uploads read materials, so they are defined with the
// shading layer (Shading/ShaderConstants.cpp) and are called only from the
// draw path above it. The constant register map is in docs/SHADERS.md.
#pragma once

#include <cstdint>

#include "D3D9.h"
#include "ShaderProps.h"

class Instance;
class View;
class Scene;
class MeshStrip;
class VertexShader;

// Which constants a vertex shader receives (SHADERCONSTANTS words).
enum VertexShaderConstants : uint32_t {
    VSC_NONE = 0,
    VSC_VIEWPROJ = 0x1,
    VSC_WORLD = 0x2,
    VSC_MATLIGHT = 0x4,
    VSC_DEFAULT = 0x7,
    VSC_SHADOWPROJECT = 0x8,
    VSC_FOG = 0x10,
    VSC_OMNILIGHT = 0x20,
    VSC_SPOTLIGHT = 0x40,
    VSC_BONES = 0x80,
    VSC_BUMPMAP = 0x100,
    VSC_SHADOWDRAW = 0x200,
    VSC_USERDEFINED = 0x1000,
    VSC_CONDITIONAL = 0x80000000u,  // the pass was marked CONDITIONAL
};

// Per view, before its buckets are drawn: fog factors, the loop register,
// the transforms (Shading/ShaderConstants.cpp).
void SetSceneShaderConstants(Scene* scene, View* view);
// At the start of each view's drawing: pixel registers 0..3 zero, 5 the
// shadow colour.
void RestorePixelShaderConstants();
// After a mirror-pass draw: the next transform upload is made whatever the
// cache says.
void ForgetTransformConstants();
// Tells the cache that c4-c7 hold this instance's world matrix.
void SetConstantCacheInstance(Instance* instance);
// Pixel register 5 set to a colour for one draw (the shadow pass's prepared
// texture), and back to the shadow colour.
void SetPixelShadowColour(float r, float g, float b, float a);
void RestoreShadowColourConstant();

using VertexConstantCallback = int32_t (*)(VertexShader* shader, View* view, MeshStrip* strip);

class VertexShader : public ShaderProps {
public:
    static constexpr int32_t kNameSize = 64;

    VertexShader();
    ~VertexShader();
    VertexShader(const VertexShader&) = delete;
    VertexShader& operator=(const VertexShader&) = delete;

    // Copies each text (63 characters) that is given.
    int32_t SetNames(const char* description, const char* name);
    // Makes the device program. Without elements, or without a device, the
    // shader is fixed-function and formatCode is its flexible vertex format.
    // A program without elements is refused: it could never be bound. Takes
    // the program (a new[] array) and frees it in every case.
    int32_t Create(const char* description, const char* name, const D3DVERTEXELEMENT9* elements, DWORD* program,
                   uint32_t formatCode, int32_t unused = 3);
    // Lets go of the device program and both variants; clears the names.
    void Release();

    void SetLevel(int32_t level) { mLevel = level; }
    // The callback is kept only for flags of exactly USERDEFINED.
    void SetConstantFlags(uint32_t flags, VertexConstantCallback callback);

    const char* GetName() const { return mName; }
    const char* GetDescription() const { return mDescription; }
    int32_t GetIndex() const { return mIndex; }
    int32_t GetLevel() const { return mLevel; }
    uint32_t GetConstantFlags() const { return mConstantFlags; }
    const D3DVERTEXELEMENT9* GetDeclElements() const { return mElements; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return mDeclaration; }
    IDirect3DVertexShader9* GetDeviceShader() const { return mDeviceShader; }
    uint32_t GetVertexFormat() const { return mVertexFormat; }
    // Runs a device program (as opposed to fixed-function processing).
    bool IsProgrammable() const { return mDeviceShader != nullptr; }
    // Variant 1 or 2; null when the shader has none.
    VertexShader* GetVariant(int32_t which) const;

    // ---- Per-draw constants (Shading/ShaderConstants.cpp) ----
    int32_t SetConstants(View* view, MeshStrip* strip, bool mirrorPass);
    void SetTransformConstants(View* view, MeshStrip* strip, bool mirrorPass);
    void SetMaterialLightConstants(MeshStrip* strip, bool mirrorPass);
    void SetShadowDrawConstants(View* view, MeshStrip* strip);
    void SetShadowProjectConstants(View* view, MeshStrip* strip);
    void ClearLightConstants();
    // The lights gathered for the strip's instance: omni layout (8 lights,
    // 12 at level number 3) or cone layout (8 lights).
    void SetOmniLightConstants(View* view, MeshStrip* strip);
    void SetConeLightConstants(View* view, MeshStrip* strip);
    // For callers outside the draw paths: c9 from the current scene's fog;
    // BUMPMAP's c16-c23 for a view other than the last one; every upload of
    // SetConstants (no mirror pass), then the shadow colour recomputed into
    // c10 and c0-c23 loaded from the cache (returns 1).
    void SetFogConstants();
    void SetBumpViewConstants(View* view);
    int32_t UploadAllConstants(View* view, MeshStrip* strip);

private:
    char mName[kNameSize] = {};
    char mDescription[kNameSize] = {};
    int32_t mIndex = 0;
    int32_t mLevel = 0;
    uint32_t mConstantFlags = VSC_DEFAULT;
    const D3DVERTEXELEMENT9* mElements = nullptr;
    IDirect3DVertexDeclaration9* mDeclaration = nullptr;  // the renderer's; not released here
    IDirect3DVertexShader9* mDeviceShader = nullptr;
    uint32_t mVertexFormat = 0;
    VertexShader* mVariants[2] = {};
    VertexConstantCallback mCallback = nullptr;
};
