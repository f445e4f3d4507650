// The per-draw constants of vertex and pixel shaders (the register map is in
// docs/SHADERS.md): what each upload puts in the engine-wide cache and sends
// to the device, skipping what has not changed since the last draw.
//
// The view's matrices come from its record; an instance's world matrix, its
// lights and the scene's shadow colour from the scene layer above
// (SceneHooks).
#include <cmath>
#include <cstring>

#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "ShaderDevice.h"
#include "ShaderManager.h"
#include "TextureStage.h"
#include "View.h"

namespace {

// What the transform and material registers were last loaded for.
struct ConstantState {
    bool transformsKnown = false;
    View* view = nullptr;
    Instance* instance = nullptr;
    Material* material = nullptr;
    Scene* scene = nullptr;
    View* projectorView = nullptr;
    bool lightsClear = false;
};
ConstantState TheState;

constexpr float kZero4[4] = {0.0f, 0.0f, 0.0f, 0.0f};

float (&VertexRegister(int32_t r))[4] {
    return TheShaderConstants.vertex[r];
}

void LoadVertex(int32_t first, int32_t count) {
    if (IDirect3DDevice9* device = GetShaderDevice())
        device->SetVertexShaderConstantF(UINT(first), TheShaderConstants.vertex[first], UINT(count));
}

void LoadPixel(int32_t first, int32_t count) {
    if (IDirect3DDevice9* device = GetShaderDevice())
        device->SetPixelShaderConstantF(UINT(first), TheShaderConstants.pixel[first], UINT(count));
}

void LoadLoopRegister(int32_t count) {
    const int values[4] = {count, 0, 1, 0};
    if (IDirect3DDevice9* device = GetShaderDevice()) device->SetVertexShaderConstantI(0, values, 1);
}

void SetIdentity(int32_t first) {
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t col = 0; col < 4; ++col) VertexRegister(first + row)[col] = row == col ? 1.0f : 0.0f;
}

void SetRegister(float (&r)[4], float x, float y, float z, float w) {
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

// A finite value, or 0: a zero range or fog span must not feed the programs
// infinities.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

void SetMatrix(int32_t first, const float* m) {
    std::memcpy(TheShaderConstants.vertex[first], m, sizeof(float) * 16);
}

void SetMatrix(int32_t first, const Matrix* m) {
    if (m)
        SetMatrix(first, m->Floats());
    else
        SetIdentity(first);
}

void SetDeviceTransform(D3DTRANSFORMSTATETYPE kind, const Matrix* m) {
    IDirect3DDevice9* device = GetShaderDevice();
    if (!device) return;
    D3DMATRIX out = {};
    if (m)
        std::memcpy(&out, m->Floats(), sizeof out);
    else
        out._11 = out._22 = out._33 = out._44 = 1.0f;
    device->SetTransform(kind, &out);
}

void SetFixedTransforms(const Matrix* world, View* view) {
    SetDeviceTransform(D3DTS_WORLD, world);
    SetDeviceTransform(D3DTS_VIEW, view ? view->GetTransform() : nullptr);
    SetDeviceTransform(D3DTS_PROJECTION, view ? view->GetProjectionMatrix() : nullptr);
}

void SetEye(const float* eye) {
    SetRegister(VertexRegister(8), eye ? eye[0] : 0.0f, eye ? eye[1] : 0.0f, eye ? eye[2] : 0.0f, 0.0f);
}

Instance* InstanceOf(MeshStrip* strip) {
    return strip && strip->mMesh ? strip->mMesh->GetInstance() : nullptr;
}

// The owner's world matrix (reflected: its reflection world matrix), from
// the scene layer; null without an owner.
const Matrix* WorldOf(MeshStrip* strip, bool reflected) {
    const Mesh* mesh = strip ? strip->mMesh : nullptr;
    if (!mesh || !mesh->GetInstance() || !TheSceneHooks.meshWorldMatrix) return nullptr;
    return TheSceneHooks.meshWorldMatrix(mesh, reflected);
}

// The scene's shadow colour into the cache only (c10); the pixel programs
// get it as c5.
void CacheShadowColour(Scene* scene) {
    float colour[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    if (TheSceneHooks.shadowColour) TheSceneHooks.shadowColour(scene, colour);
    std::memcpy(VertexRegister(10), colour, sizeof colour);
}

void LoadFogFactors(Scene* scene) {
    const float span = scene->GetFogOut() - scene->GetFogIn();
    SetRegister(VertexRegister(9), Finite(1.0f / span), Finite(scene->GetFogOut() / span), 0.0f, 0.0f);
    LoadVertex(9, 1);
}

// BUMPMAP's registers: the view's transform (c16-c19) and its transpose
// (c20-c23).
void LoadBumpView(View* view) {
    SetMatrix(16, view->GetTransform());
    view->GetTransform()->GetTransposed(TheShaderConstants.vertex[20]);
    LoadVertex(16, 8);
}

}  // namespace

// ---- Per view ----

void SetSceneShaderConstants(Scene* scene, View* view) {
    TheState.transformsKnown = false;
    TheState.material = nullptr;
    TheState.scene = scene;
    if (scene) {
        // The shadow colour, and its grey level for the fixed-function
        // shadow pass.
        CacheShadowColour(scene);
        if (CurrentPipe) {
            const float grey = Finite(VertexRegister(10)[3]) * 255.0f;
            const uint32_t level = grey >= 255.0f ? 255u : grey > 0.0f ? uint32_t(grey) : 0u;
            CurrentPipe->SetShadowIntensity(level << 24);
        }
        LoadFogFactors(scene);
        if (scene->GetNumActiveOmniLights() == 0) LoadLoopRegister(0);
    }
    SetIdentity(4);
    SetEye(view ? view->GetEyePosition() : nullptr);
    SetMatrix(0, view ? view->GetViewProjMatrix() : nullptr);
    LoadVertex(0, 9);
    SetFixedTransforms(nullptr, view);
    TheState.transformsKnown = true;
    TheState.view = view;
    TheState.instance = nullptr;
    TheState.projectorView = nullptr;
}

void ForgetTransformConstants() {
    TheState.transformsKnown = false;
}

void RestorePixelShaderConstants() {
    if (TheShaderConstants.pixelCode == 0x100) return;
    std::memset(TheShaderConstants.pixel, 0, sizeof(float) * 4 * 4);
    LoadPixel(0, 4);
    std::memcpy(TheShaderConstants.pixel[5], TheShaderConstants.vertex[10], sizeof(float) * 4);
    LoadPixel(5, 1);
}

// ---- Vertex shaders ----

int32_t VertexShader::SetConstants(View* view, MeshStrip* strip, bool mirrorPass) {
    const uint32_t flags = GetConstantFlags();
    if (flags & VSC_USERDEFINED) {
        // Only a callback given in code uploads anything for these.
        return mCallback ? mCallback(this, view, strip) : 1;
    }
    if (flags == 0) return 1;
    if ((flags & VSC_OMNILIGHT) && TheState.scene && TheState.scene->GetNumActiveOmniLights() > 0) {
        const Mesh* mesh = strip ? strip->mMesh : nullptr;
        if (mesh && (mesh->GetFlags() & MESHF_OMNILIGHTS))
            SetOmniLightConstants(view, strip);
        else if (mesh && (mesh->GetFlags() & MESHF_CONELIGHTS))
            SetConeLightConstants(view, strip);
        else
            ClearLightConstants();
    }
    if (flags & VSC_SHADOWPROJECT)
        SetShadowProjectConstants(view, strip);
    else if (flags & VSC_SHADOWDRAW)
        SetShadowDrawConstants(view, strip);
    if (flags & VSC_VIEWPROJ) SetTransformConstants(view, strip, mirrorPass);
    if (flags & VSC_MATLIGHT) SetMaterialLightConstants(strip, mirrorPass);
    return 1;
}

void VertexShader::SetTransformConstants(View* view, MeshStrip* strip, bool mirrorPass) {
    Instance* instance = InstanceOf(strip);
    const Matrix* world = WorldOf(strip, mirrorPass);
    if (IsProgrammable()) {
        if (TheState.transformsKnown && TheState.view == view && TheState.instance == instance && !mirrorPass) return;
        SetMatrix(4, world);
        // The programs apply the world matrix (c4-c7) themselves, so c0-c3
        // stays view x projection for moving strips too: the combined
        // matrix would place them twice.
        SetMatrix(0, view ? view->GetViewProjMatrix() : nullptr);
        if (view) {
            const float* eye = view->GetEyePosition();
            float mirrored[3];
            if (mirrorPass && TheState.scene && strip && TestFlags(strip->Flags(), MSF_WVP)) {
                GraphicsMath::TransformPoint(eye, mirrored, TheState.scene->GetReflectionMatrix()->Floats());
                eye = mirrored;
            }
            SetEye(eye);
        } else {
            SetEye(nullptr);
        }
        LoadVertex(0, 9);
        if (view && (GetConstantFlags() & VSC_BUMPMAP)) LoadBumpView(view);
    } else {
        SetFixedTransforms(world, view);
    }
    // A mirror pass leaves registers the next ordinary draw must replace.
    TheState.transformsKnown = !mirrorPass;
    TheState.view = view;
    TheState.instance = instance;
    TheState.projectorView = nullptr;
}

void VertexShader::SetMaterialLightConstants(MeshStrip* strip, bool mirrorPass) {
    Material* material = strip ? strip->mMaterial : nullptr;
    if (!material) {
        TheState.material = nullptr;
        return;
    }
    if (material == TheState.material && !mirrorPass) return;
    TheState.material = mirrorPass ? nullptr : material;
    // The light direction in the block comes from the scene's main light,
    // which the scene layer sets on the material; the block is sent as held.
    const MaterialLightBlock& block = material->GetLightBlock();
    std::memcpy(TheShaderConstants.vertex[12], block.v, sizeof block.v);
    std::memcpy(TheShaderConstants.pixel[0], block.v, sizeof block.v);
    LoadVertex(12, 4);
    LoadPixel(0, 4);
}

void VertexShader::SetShadowDrawConstants(View* view, MeshStrip* strip) {
    TheState.view = view;
    TheState.transformsKnown = false;
    const bool moving = strip && strip->mMesh && TestFlags(strip->Flags(), MSF_WVP);
    const Matrix* world = moving ? WorldOf(strip, false) : nullptr;
    if (IsProgrammable()) {
        if (view && world) {
            Matrix combined;
            combined.SetProduct(*world, *view->GetViewProjMatrix());
            SetMatrix(0, &combined);
        } else {
            SetMatrix(0, view ? view->GetViewProjMatrix() : nullptr);
        }
        LoadVertex(0, 4);
    } else {
        static const Matrix kZero = [] {
            Matrix m;
            std::memset(m.Floats(), 0, sizeof(float) * 16);
            return m;
        }();
        SetDeviceTransform(D3DTS_WORLD, moving && world ? world : &kZero);
        SetDeviceTransform(D3DTS_VIEW, view ? view->GetTransform() : nullptr);
        SetDeviceTransform(D3DTS_PROJECTION, view ? view->GetProjectionMatrix() : nullptr);
    }
    TheState.projectorView = nullptr;
}

void VertexShader::SetShadowProjectConstants(View* view, MeshStrip*) {
    if (!view) return;
    TheState.projectorView = view;
    // Clip space to texture space, half a texel in for the projector's size.
    Matrix texture(false);
    texture.m[0][0] = 0.5f;
    texture.m[1][1] = -0.5f;
    texture.m[3][0] = 0.5f + (view->Width() > 0 ? 0.5f / float(view->Width()) : 0.0f);
    texture.m[3][1] = 0.5f + (view->Height() > 0 ? 0.5f / float(view->Height()) : 0.0f);
    texture.m[3][2] = 1.0f;
    texture.m[3][3] = 1.0f;
    Matrix projected(false);
    projected.SetProduct(*view->GetProjectionMatrix(), texture);
    SetMatrix(16, &projected);
    const Matrix* transform = view->GetTransform();
    SetMatrix(20, transform);
    // The projector's forward direction in the world: the view frame's third
    // axis, the column its rotation keeps it in.
    SetRegister(VertexRegister(11), transform->m[0][2], transform->m[1][2], transform->m[2][2], 0.0f);
    if (IsProgrammable()) {
        LoadVertex(11, 1);
        LoadVertex(16, 8);
    }
}

void SetPixelShadowColour(float r, float g, float b, float a) {
    SetRegister(TheShaderConstants.pixel[5], r, g, b, a);
    LoadPixel(5, 1);
}

void RestoreShadowColourConstant() {
    std::memcpy(TheShaderConstants.pixel[5], TheShaderConstants.vertex[10], sizeof(float) * 4);
    LoadPixel(5, 1);
}

void VertexShader::ClearLightConstants() {
    if (TestFlags(CurrentPipe ? CurrentPipe->Flags() : 0, 0x80000000u)) return;
    if (mLevel != 3) {
        std::memset(TheShaderConstants.vertex[72], 0, sizeof(float) * 4 * 8);
        std::memset(TheShaderConstants.vertex[84], 0, sizeof(float) * 4 * 8);
        LoadVertex(72, 8);
        LoadVertex(84, 8);
    } else {
        LoadLoopRegister(0);
    }
    if (CurrentPipe) CurrentPipe->SetFlags(0x80000000u);
}

namespace {

constexpr int32_t kMaxLights = 12;

struct GatheredLights {
    int32_t count = 0;
    float positions[kMaxLights][4] = {};
    float colours[kMaxLights][4] = {};
    float directions[kMaxLights][4] = {};
};

// The lights of the strip's owner; false for a strip without one.
bool GatherLights(MeshStrip* strip, int32_t max, GatheredLights* out) {
    const Mesh* mesh = strip ? strip->mMesh : nullptr;
    if (!mesh || !mesh->GetInstance() || !TheSceneHooks.meshLights) return false;
    out->count = TheSceneHooks.meshLights(mesh, max, out->positions, out->colours, out->directions);
    return true;
}

}  // namespace

void VertexShader::SetOmniLightConstants(View*, MeshStrip* strip) {
    const bool wide = mLevel == 3;
    const int32_t room = wide ? 12 : 8;
    GatheredLights lights;
    if (!GatherLights(strip, room, &lights)) return;
    const int32_t colourBase = wide ? 136 : 84;
    for (int32_t i = 0; i < room; ++i) {
        const bool used = i < lights.count;
        std::memcpy(TheShaderConstants.vertex[72 + i], used ? lights.positions[i] : kZero4, sizeof kZero4);
        std::memcpy(TheShaderConstants.vertex[colourBase + i], used ? lights.colours[i] : kZero4, sizeof kZero4);
    }
    if (wide) {
        if (lights.count > 0) {
            LoadVertex(72, lights.count);
            LoadVertex(colourBase, lights.count);
        }
        LoadLoopRegister(lights.count);
    } else {
        // Unused slots are zeroed too: the programs loop over all eight.
        LoadVertex(72, room);
        LoadVertex(colourBase, room);
    }
    if (CurrentPipe) CurrentPipe->ClearFlags(0x80000000u);
}

void VertexShader::SetConeLightConstants(View*, MeshStrip* strip) {
    GatheredLights lights;
    if (!GatherLights(strip, 8, &lights)) return;
    std::memset(TheShaderConstants.vertex[72], 0, sizeof(float) * 4 * 24);
    for (int32_t i = 0; i < lights.count; ++i) {
        std::memcpy(TheShaderConstants.vertex[72 + i], lights.positions[i], sizeof kZero4);
        std::memcpy(TheShaderConstants.vertex[80 + i], lights.colours[i], sizeof kZero4);
        std::memcpy(TheShaderConstants.vertex[88 + i], lights.directions[i], sizeof kZero4);
    }
    LoadVertex(72, 24);
    if (CurrentPipe) CurrentPipe->ClearFlags(0x80000000u);
}

// ---- Uploads no draw path makes (for callers of the engine) ----

void VertexShader::SetFogConstants() {
    if (TheState.scene) LoadFogFactors(TheState.scene);
}

void VertexShader::SetBumpViewConstants(View* view) {
    if (view == TheState.view) return;
    TheState.view = view;
    // c0-c8 were loaded for another view: the next transform upload must not
    // take them for this one's.
    TheState.transformsKnown = false;
    if (view) LoadBumpView(view);
}

int32_t VertexShader::UploadAllConstants(View* view, MeshStrip* strip) {
    SetConstants(view, strip, false);
    if (TheState.scene) CacheShadowColour(TheState.scene);
    LoadVertex(0, 24);
    return 1;
}

void SetConstantCacheInstance(Instance* instance) {
    TheState.instance = instance;
}

// ---- Pixel shaders ----

int32_t PixelShader::SetConstants(View*, MeshStrip* strip) {
    Material* material = strip ? strip->mMaterial : nullptr;
    TextureStage* blendStage = nullptr;
    if (material) {
        const int32_t level = material->GetCurrentLevel();
        blendStage = material->GetStage(material->GetFirstStage(level) + mBlendStage);
    }
    if (IsProgrammable()) {
        if ((mConstantFlags & PSC_CUBEMAPBLEND) && blendStage) {
            const float factor = blendStage->GetBlendFactor();
            if (factor != TheShaderConstants.pixel[4][3]) {
                SetRegister(TheShaderConstants.pixel[4], 0.0f, 0.0f, 0.0f, factor);
                LoadPixel(4, 1);
            }
        }
        if ((mConstantFlags & PSC_SHADOWPROJECT) &&
            std::memcmp(TheShaderConstants.pixel[5], TheShaderConstants.vertex[10], sizeof(float) * 4) != 0) {
            std::memcpy(TheShaderConstants.pixel[5], TheShaderConstants.vertex[10], sizeof(float) * 4);
            LoadPixel(5, 1);
        }
    } else if ((mConstantFlags & PSC_CUBEMAPBLEND) && blendStage && CurrentPipe) {
        CurrentPipe->SetRenderState(D3DRS_TEXTUREFACTOR, blendStage->GetBlendFactorColor());
    }
    return 1;
}
