// Drawing a view's render buckets: the five buckets in their fixed order
// with their clear, depth and clip settings, each bucket shader by shader,
// material by material and strip by strip, with the mirror and outline
// passes; and a particle system's batch.
//
// Safety: a strip without device buffers (its mesh could not be uploaded)
// is not drawn, so no draw ever runs with another strip's bindings, and a
// failed strip draw is reported, not asserted. The queues are always
// emptied when asked, whatever was drawn.
#include "BucketEntry.h"
#include "DX9Pipe.h"
#include "GraphicsTexture.h"
#include "Material.h"
#include "Mesh.h"
#include "ParticleSystem.h"
#include "PipeState.h"
#include "PixelShader.h"
#include "RenderFlags.h"
#include "Scene.h"
#include "Shader.h"
#include "Surface.h"
#include "TextureStage.h"
#include "VertexShader.h"
#include "View.h"

namespace {

// Background buckets (0 and 1) are drawn with these planes.
constexpr float kBackgroundNear = 1.0f;
constexpr float kBackgroundFar = 10000.0f;
// Display aids that DrawBoundingBox draws.
constexpr uint32_t kBoxAids = MESHDA_FACENORMALS | MESHDA_VERTEXNORMALS | MESHDA_BOUNDINGBOX | MESHDA_EXTRA;
constexpr uint32_t kOutlineColor = 0x00FFFFFF;  // white, alpha 0
constexpr int32_t kOutlineColorPreset = 5;
// Particle batches: the default blend pair and presets, and the blended ones.
constexpr uint32_t kParticleBlendPair = 0x10002;
constexpr uint32_t kParticleAlphaBlendPair = 0x60005;
constexpr uint32_t kParticleAlphaRef = 63;

void SetViewPlanes(View* view, float nearClip, float farClip, uint32_t flags) {
    if (TheSceneHooks.setViewClipPlanes) TheSceneHooks.setViewClipPlanes(view, nearClip, farClip, flags);
}

void RenderParticleList(tsList<ParticleSystem>& list, Scene* scene, View* view) {
    if (!TheSceneHooks.renderParticles) return;
    for (int32_t i = 0; i < list.Num(); ++i) TheSceneHooks.renderParticles(list.GetAtOrNull(i), scene, view);
}

}  // namespace

void DX9Pipe::DrawView(Scene* scene, View* view, uint8_t emptyQueues) {
    if (!scene || !view || !mDevice) {
        if (emptyQueues) ClearBuckets();
        return;
    }
    float nearClip = 0.0f, farClip = 0.0f;
    view->GetClipPlanes(&nearClip, &farClip);
    // The view's own infinite-far choice comes back with its planes.
    const uint32_t ownFarFlag = view->Flags() & VIEWF_INFINITEFAR;
    if (!mClipping) {
        mClipping = true;
        SetRenderState(D3DRS_CLIPPING, 1);
    }
    if (TestFlags(scene->Flags(), SCENEF_FOGCHANGED)) {
        scene->mFlags.ClearFlags(SCENEF_FOGCHANGED);
        SetFog(scene);
    }
    if (mFogEnabled) SetRenderState(D3DRS_FOGENABLE, 1);
    SetZWrite(true);
    SetSceneShaderConstants(scene, view);
    RestorePixelShaderConstants();

    Clear(view, 0);
    SetRenderState(D3DRS_ZENABLE, 0);
    SetViewPlanes(view, kBackgroundNear, kBackgroundFar, VIEWF_INFINITEFAR);
    DrawBucket(scene, view, 0, 1, emptyQueues);
    DrawBucket(scene, view, 1, 0, emptyQueues);
    SetViewPlanes(view, nearClip, farClip, ownFarFlag);

    SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
    SetZWrite(true);
    DrawBucket(scene, view, 2, 1, emptyQueues);
    if (TestFlags(view->Flags(), VIEWF_PARTICLES)) RenderParticleList(scene->mParticlesA, scene, view);

    SetZWrite(false);
    DrawBucket(scene, view, 3, 0, emptyQueues);
    // The blended list is the one projected (the other is drawn by no pass).
    if (scene->mNumBlendedProjectors > 0) DrawProjectors(&scene->mBlendedProjectors, view, scene);
    // Shadows are drawn only for a scene that has shadow objects.
    if (scene->mStaticShadows.Num() + scene->mDynamicShadows.Num() > 0) DrawShadows(scene, view);

    DrawBucket(scene, view, 4, 0, emptyQueues);
    if (TestFlags(view->Flags(), VIEWF_PARTICLES)) RenderParticleList(scene->mParticlesB, scene, view);

    SetZWrite(true);
    if (mFogEnabled) SetRenderState(D3DRS_FOGENABLE, 0);
    if (Surface* target = view->GetRenderTarget()) target->SetFlags(SURF_REFRESHED);
}

void DX9Pipe::DrawBucket(Scene* scene, View* view, int32_t bucket, int32_t, uint8_t emptyQueues) {
    if (!ValidBucket(bucket) || !mBucketEntries[bucket]) return;
    BucketEntry* entries = mBucketEntries[bucket];
    const int32_t used =
        mBucketCount[bucket] < mBucketCapacity[bucket] ? mBucketCount[bucket] : mBucketCapacity[bucket];
    SetRenderState(D3DRS_FOGENABLE, mFogEnabled && mBucketDraw[bucket] ? 1 : 0);
    for (int32_t e = 0; e < used; ++e) {
        Shader* shader = entries[e].mShader;
        if (!shader) continue;
        int32_t pass = 0;
        shader->GetPassRange(scene, 0, &pass, nullptr);
        VertexShader* vertexShader = shader->GetVertexShader(0, pass);
        PixelShader* pixelShader = shader->GetPixelShader(pass);
        MaterialList* list = shader->GetBucketMaterials(bucket);
        if (!vertexShader || !pixelShader) {
            ErrorReporter::ReportError(VX_FAIL, "Shader %s has no pass %d to draw", shader->GetName(), pass);
        } else if (list && mDevice) {
            SetShader(shader, pass, 0);
            for (int32_t m = 0; m < list->count; ++m)
                DrawMaterialStrips(scene, view, list->materials[m], vertexShader, pixelShader);
        }
        if (emptyQueues) entries[e].Empty(bucket);
    }
}

void DX9Pipe::DrawMaterialStrips(Scene* scene, View* view, Material* material, VertexShader* vertexShader,
                                 PixelShader* pixelShader) {
    uint32_t flags = 0, blendPair = 0, alphaRef = 0;
    GetMaterialRenderState(material, &flags, &blendPair, &alphaRef);
    SetRenderFlags(flags, blendPair, alphaRef);
    const StripList& queued = material->GetStripList();
    for (int32_t i = 0; i < queued.mNumTS; ++i) {
        MeshStrip* strip = queued.strips[i];
        pixelShader->SetConstants(view, strip);
        if (!strip->mVB || !strip->mIB) continue;
        BindStripBuffers(strip);
        SetMaterialStages(material, strip);
        if (TestFlags(strip->Flags(), MSF_MIRRORED)) {
            if (vertexShader->SetConstants(view, strip, true)) {
                const int32_t cull = mCullMode;
                SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
                mLastResult = DrawStrip(strip);
                mCullMode = cull;
                SetRenderState(D3DRS_CULLMODE, uint32_t(cull));
            }
            ForgetTransformConstants();
        }
        if (vertexShader->SetConstants(view, strip, false)) {
            const HRESULT result = DrawStrip(strip);
            if (FAILED(result))
                ErrorReporter::ReportError(VX_FAIL, "Strip of mesh %s not drawn (device result 0x%08X)",
                                           strip->mMesh ? strip->mMesh->GetName() : "", uint32_t(result));
        }
        if (strip->mMesh && TestFlags(strip->mMesh->GetDisplayFlags(), MESHDA_OUTLINE)) DrawOutline(strip);
    }
    for (int32_t i = 0; i < queued.mNumTS; ++i) {
        MeshStrip* strip = queued.strips[i];
        if (strip->mMesh && TestFlags(strip->mMesh->GetDisplayFlags(), kBoxAids))
            DrawBoundingBox(scene, view, strip->mMesh, strip);
    }
}

HRESULT DX9Pipe::DrawStrip(MeshStrip* strip) {
    return mDevice->DrawIndexedPrimitive(D3DPRIMITIVETYPE(strip->mPrimitiveType), strip->mFirstVertex, 0,
                                         UINT(strip->mNumVertices), UINT(strip->mFirstIndex),
                                         UINT(strip->mPrimitiveCount));
}

void DX9Pipe::DrawOutline(MeshStrip* strip) {
    IDirect3DPixelShader9* kept = mBoundPixelShader;
    mStageStates[0].SetColorPreset(kOutlineColorPreset);
    mStageStates[1].Disable();
    mLastResult = mDevice->SetPixelShader(nullptr);
    SetRenderState(D3DRS_TEXTUREFACTOR, kOutlineColor);
    SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // The lines lie on the strip's own depth: with the default LESS test
    // the strip just drawn would hide them.
    mLastResult = mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    mLastResult = DrawStrip(strip);
    mLastResult = mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    mLastResult = mDevice->SetPixelShader(kept);
}

void DX9Pipe::DrawParticles(View* view, ParticleSystem* system) {
    if (!system || !mDevice) return;
    MeshStrip* batch = system->GetBatchStrip();
    // A batch whose buffers could not be built, or a system without a
    // shader, has nothing to draw with.
    if (!batch->mVB || !batch->mIB || !system->GetShader()) return;
    Material* material = batch->mMaterial;
    GraphicsTexture* texture = material ? material->UpdateStageTexture(nullptr, 0) : nullptr;
    uint32_t flags = 0, blendPair = kParticleBlendPair;
    int32_t colorPreset = 7, alphaPreset = 2;
    if (texture) {
        if (!MakeTextureResident(texture)) return;
        flags = MRF_GOURAUD;
        if (!TestFlags(system->Flags(), PSF_CULLBACK)) flags |= MRF_TWOSIDED;
        if (TestFlags(texture->Flags(), TEXF_ALPHATEST)) {
            flags |= MRF_ALPHATEST;
            alphaPreset = 3;
        }
        if (material && TestFlags(material->Flags(), 0x20)) {
            flags |= MRF_BLEND;
            blendPair = kParticleAlphaBlendPair;
            alphaPreset = 2;
        }
    }
    Shader* shader = system->GetShader();
    SetShader(shader, 0, 0);
    BindStripBuffers(batch);
    if (VertexShader* vertexShader = shader->GetVertexShader(0, 0)) vertexShader->SetConstants(view, batch, false);
    SetRenderFlags(flags, blendPair, kParticleAlphaRef);
    mStageStates[0].SetColorPreset(colorPreset);
    mStageStates[0].SetAlphaPreset(alphaPreset);
    mStageStates[1].Disable();
    mSamplers[0].SetTexture(texture);
    mSamplers[0].SetAddressU(SAM_WRAP);
    mSamplers[0].SetAddressV(SAM_WRAP);
    const int32_t active = system->GetActiveCount();
    mLastResult = mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, batch->mVB->Used(), 0,
                                                UINT(active * system->GetVertsPerParticle()), UINT(batch->mIB->Used()),
                                                UINT(system->GetIndicesPerParticle() * active / 3));
}
