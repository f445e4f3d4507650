// Projected textures and shadows, drawn over the view after bucket 3: the
// projector pass (DrawProjectors), the shadow pass (DrawShadows, with its two
// inner draws, the clipped receiver pieces and the whole receiver strips)
// and the drawing of a caster into its shadow map (DrawShadowCaster).
//
// The scene layer above decides what is drawn (which projectors reach the
// view and which shadows fall this frame, with their receivers rebuilt);
// it hands that down through SceneHooks. Here only the drawing happens.
//
// Index
//   1. Shared pieces
//   2. The projector pass
//   3. The shadow pass
//   4. Casters into their maps
//
// Safety: a projector or shadow whose shader did not load, a strip without
// device buffers and a texture that cannot be made resident are skipped,
// never drawn with another strip's bindings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DX9Pipe.h"
#include "GraphicsTexture.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "PixelShader.h"
#include "Projector.h"
#include "RenderFlags.h"
#include "Scene.h"
#include "Shader.h"
#include "ShaderDevice.h"
#include "TextureStage.h"
#include "VantIndexBuffer.h"
#include "VertexShader.h"
#include "View.h"

// ===================== 1. Shared pieces =====================

namespace {

constexpr uint32_t kFrustumColour = 0x80209060;
constexpr uint32_t kAlphaBlendPair = 0x60005;  // source alpha, inverse source alpha
constexpr uint32_t kDefaultAlphaRef = 127;
// The pass's planes are pushed out a little so that the projection lies on
// the receivers' own depth.
constexpr float kProjectorNearPush = 0.00025f, kProjectorFarPush = 0.0005f;
constexpr float kShadowNearPush = 0.0005f, kShadowFarPush = 0.001f;
// Shadow flags the pass reads.
constexpr uint32_t kShadowOwnTexture = 0x40000000;
constexpr uint32_t kShadowNoMap = 0x80000000;

void SetViewPlanes(View* view, float nearClip, float farClip, uint32_t flags) {
    if (TheSceneHooks.setViewClipPlanes) TheSceneHooks.setViewClipPlanes(view, nearClip, farClip, flags);
}

// Pushes the view's planes out for a pass and puts them back, with the
// view's own infinite-far choice, when the pass ends.
class PushedPlanes {
public:
    PushedPlanes(View* view, float nearPush, float farPush) : mView(view) {
        view->GetClipPlanes(&mNear, &mFar);
        mFarFlag = view->Flags() & VIEWF_INFINITEFAR;
        SetViewPlanes(view, mNear + nearPush, mFar + farPush, mFarFlag);
    }
    ~PushedPlanes() { SetViewPlanes(mView, mNear, mFar, mFarFlag); }
    PushedPlanes(const PushedPlanes&) = delete;
    PushedPlanes& operator=(const PushedPlanes&) = delete;

private:
    View* mView;
    float mNear = 0.0f, mFar = 0.0f;
    uint32_t mFarFlag = 0;
};

void DrawFrustum(Projector* projector, View* view) {
    if (TheSceneHooks.drawViewFrustum && projector->GetView())
        TheSceneHooks.drawViewFrustum(projector->GetView(), view, kFrustumColour);
}

// The receiver shader of a strip: bump vertices take the bump shader.
Shader* ReceiverShader(const MeshStrip* strip, Shader* plain, Shader* bump) {
    return TestFlags(strip->Flags(), MSF_WORLDBUMP) ? bump : plain;
}

}  // namespace

// The fixed-function factor of the shadow pass, from the shadow-intensity
// word (the shadow colour's grey level g in its top byte). The shadow
// darkens a receiver to g of its brightness, as the pixel programs do with
// the shadow colour: the map's opaque texels blend black at opacity 1 - g.
// The colour channels carry g, so a prepared shadow texture is tinted as the
// programs tint it.
uint32_t DX9Pipe::ShadowPassFactor(uint32_t intensityWord) {
    const uint32_t grey = intensityWord >> 24;
    return (255u - grey) << 24 | grey << 16 | grey << 8 | grey;
}

// ===================== 2. The projector pass =====================

void DX9Pipe::DrawProjectors(tsList<Projector>* projectors, View* view, Scene* scene) {
    if (!mDevice || !view || !scene || !projectors || projectors->Num() == 0) return;
    if (!TestFlags(view->Flags(), VIEWF_PROJECTORS)) return;
    if (!TheSceneHooks.selectProjectors || !TheSceneHooks.updateProjector || !TheSceneHooks.projectorTexture) return;
    std::vector<Projector*> chosen(size_t(projectors->Num()));
    const int32_t count = TheSceneHooks.selectProjectors(scene, view, chosen.data(), int32_t(chosen.size()));
    if (count <= 0) return;

    PushedPlanes planes(view, kProjectorNearPush, kProjectorFarPush);
    if (mFogEnabled) SetRenderState(D3DRS_FOGENABLE, 0);
    mSamplers[0].SetMipFilter(0);
    mSamplers[0].SetAddressU(SAM_CLAMP);
    mSamplers[0].SetAddressV(SAM_CLAMP);

    for (int32_t i = 0; i < count; ++i) {
        Projector* projector = chosen[size_t(i)];
        if (TheSceneHooks.updateProjector(scene, projector) == VX_OK) {
            GraphicsTexture* texture = TheSceneHooks.projectorTexture(projector);
            if (texture && MakeTextureResident(texture)) {
                mSamplers[0].SetTexture(texture);
                for (int32_t j = 0; j < projector->GetNumReceiverStrips(); ++j)
                    DrawProjectedStrip(projector, view, projector->GetReceiverStrip(j));
            }
        }
        if (TestFlags(projector->Flags(), PROJF_DRAWFRUSTUM)) DrawFrustum(projector, view);
    }
    if (mFogEnabled) SetRenderState(D3DRS_FOGENABLE, 1);
}

void DX9Pipe::DrawProjectedStrip(Projector* projector, View* view, MeshStrip* strip) {
    Shader* shader =
        strip ? ReceiverShader(strip, projector->GetStripShader(), projector->GetBumpStripShader()) : nullptr;
    Material* material = strip ? strip->mMaterial : nullptr;
    if (!shader || !material || !strip->mVB || !strip->mIB) return;
    VertexShader* vertexShader = shader->GetVertexShader(0, 0);
    if (!vertexShader) return;
    GraphicsTexture* own = material->UpdateStageTexture(strip, 0);
    if (!own || !MakeTextureResident(own)) return;
    mSamplers[1].SetTexture(own);
    uint32_t alphaRef = kDefaultAlphaRef;
    if (material->GetNumLevelStages(Material::kCurrentLevel) > 0) {
        if (const TextureStage* stage = material->GetStage(material->GetFirstStage(Material::kCurrentLevel))) {
            alphaRef = stage->GetAlphaRef();
            mSamplers[1].SetMipFilter(stage->GetMipFilterMode());
            mSamplers[1].SetLodBias(stage->GetLodBias() + mMipLodBias);
        }
    }
    const uint32_t blendPair = TestFlags(material->Flags(), MATF_BLENDED)
                                   ? kAlphaBlendPair
                                   : projector->GetDestBlend() << 16 | projector->GetSourceBlend();
    SetRenderFlags(material->GetRenderFlags(material->GetCurrentLevel()) | MRF_BLEND, blendPair, alphaRef);
    SetShader(shader, 0, 0);
    if (!mBoundPixelShader) {
        // The projected texture over the strip's own, faded by the facing.
        mStageStates[0].SetColorPreset(7);
        mStageStates[0].SetAlphaPreset(3);
        mStageStates[1].SetColorPreset(7);
        mStageStates[1].SetAlphaPreset(2);
    }
    BindStripBuffers(strip);
    vertexShader->SetShadowProjectConstants(projector->GetView(), strip);
    vertexShader->SetTransformConstants(view, strip, false);
    mLastResult = DrawStrip(strip);
}

// ===================== 3. The shadow pass =====================

void DX9Pipe::DrawShadows(Scene* scene, View* view) {
    if (!mDevice || !scene || !view) return;
    if (!TestFlags(scene->Flags(), SCENEF_SHADOWS) || !TestFlags(view->Flags(), VIEWF_SHADOWS)) return;
    if (scene->mStaticShadows.Num() == 0 && scene->mDynamicShadows.Num() == 0) return;
    if (!TheSceneHooks.prepareShadows || !TheSceneHooks.countShadows) return;

    PushedPlanes planes(view, kShadowNearPush, kShadowFarPush);
    std::vector<ShadowPassItem> items(size_t(std::max(0, TheSceneHooks.countShadows(scene))));
    const int32_t count = TheSceneHooks.prepareShadows(scene, view, items.data(), int32_t(items.size()));
    if (count <= 0) return;

    SetRenderFlags(MRF_GOURAUD | MRF_BLEND, kAlphaBlendPair, kDefaultAlphaRef);
    mSamplers[0].SetMipFilter(0);
    mSamplers[0].SetAddressU(SAM_CLAMP);
    mSamplers[0].SetAddressV(SAM_CLAMP);
    for (int32_t i = 0; i < count; ++i) {
        const ShadowPassItem& item = items[size_t(i)];
        if (item.draw && item.projector) {
            DrawProjectedShadowStrips(item.projector, view, item);
            DrawShadowReceiverStrips(item.projector, view, item);
        }
        if (item.drawFrustum && item.projector) DrawFrustum(item.projector, view);
    }
}

// The fixed-function stages of the shadow pass when the bound pass has no
// pixel program: the shadow texture modulated by the shadow factor.
void DX9Pipe::SetShadowPassStages() {
    if (mBoundPixelShader) return;
    mStageStates[0].SetColorPreset(6);
    mStageStates[0].SetAlphaPreset(1);
    mStageStates[1].Disable();
    mTextureFactor = ShadowPassFactor(GetShadowIntensity());
    SetRenderState(D3DRS_TEXTUREFACTOR, mTextureFactor);
}

bool DX9Pipe::BeginAmbientPass(const ShadowPassItem& item, VertexShader* vertexShader) {
    if (!TestFlags(item.shadowFlags, kShadowOwnTexture) || !item.ownTexture || !mShadowAmbientView) return false;
    if (!MakeTextureResident(item.ownTexture)) return false;
    vertexShader->SetShadowProjectConstants(mShadowAmbientView, nullptr);
    // The prepared texture is drawn with its own colours and opacity. The
    // programs give colour t0 x c5 at opacity t0.a x (1 - c5.a): white with
    // no alpha stands in for the shadow colour. (Full alpha would give every
    // texel opacity 0, and the layer would draw nothing.) Without programs
    // the stages multiply the texture by the factor: opaque white, so that
    // the layer looks the same at every shader level.
    if (mBoundPixelShader) {
        SetPixelShadowColour(1.0f, 1.0f, 1.0f, 0.0f);
    } else {
        mTextureFactor = 0xFFFFFFFFu;
        SetRenderState(D3DRS_TEXTUREFACTOR, mTextureFactor);
    }
    mSamplers[0].SetTexture(item.ownTexture);
    return true;
}

void DX9Pipe::EndAmbientPass(Projector* projector, VertexShader* vertexShader) {
    vertexShader->SetShadowProjectConstants(projector->GetView(), nullptr);
    if (mBoundPixelShader) {
        RestoreShadowColourConstant();
    } else {
        mTextureFactor = ShadowPassFactor(GetShadowIntensity());
        SetRenderState(D3DRS_TEXTUREFACTOR, mTextureFactor);
    }
}

void DX9Pipe::DrawProjectedShadowStrips(Projector* projector, View* view, const ShadowPassItem& item) {
    Shader* constantShader = projector->GetShadowStripShader();
    VertexShader* target = constantShader ? constantShader->GetVertexShader(0, 0) : nullptr;
    if (!target) return;
    const bool ambient = TestFlags(item.shadowFlags, kShadowOwnTexture) && item.ownTexture;
    if (ambient && TheSceneHooks.placeAmbientView && mShadowAmbientView)
        TheSceneHooks.placeAmbientView(mShadowAmbientView, projector, item.casterYaw);
    target->SetShadowProjectConstants(projector->GetView(), nullptr);
    GraphicsTexture* map = TheSceneHooks.projectorTexture ? TheSceneHooks.projectorTexture(projector) : nullptr;
    for (int32_t k = 0; k < projector->GetNumProjectedStrips(); ++k) {
        ProjectedStrip* piece = projector->GetProjectedStrip(k);
        MeshStrip* strip = piece ? piece->strip : nullptr;
        if (!strip || !strip->mVB || piece->numIndices < 3 || !piece->index) continue;
        Shader* shader = ReceiverShader(strip, projector->GetShadowStripShader(), projector->GetBumpStripShader());
        VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr;
        if (!vertexShader) continue;
        SetShader(shader, 0, 0);
        SetShadowPassStages();
        BindStripBuffers(strip);
        vertexShader->SetTransformConstants(view, strip, false);

        VantIndexBuffer* indices = nullptr;
        int32_t start = 0;
        if (GetDynamicIndexBuffer(DynamicIndexPool(), DynamicIndexPoolSize(), piece->numIndices, &indices, &start, 0) !=
                VX_OK ||
            !indices)
            return;
        if (uint16_t* data = indices->LockedData()) {
            std::memcpy(data, piece->index, sizeof(uint16_t) * size_t(piece->numIndices));
            indices->Unlock();
        }
        SetIndices(indices);
        const UINT triangles = UINT(piece->numIndices / 3);
        if (!TestFlags(item.shadowFlags, kShadowNoMap) && map && MakeTextureResident(map)) {
            mSamplers[0].SetTexture(map);
            mLastResult = mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, strip->mFirstVertex, 0,
                                                        UINT(strip->mNumVertices), UINT(start), triangles);
        }
        if (ambient && BeginAmbientPass(item, vertexShader)) {
            mLastResult = mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, strip->mFirstVertex, 0,
                                                        UINT(strip->mNumVertices), UINT(start), triangles);
            EndAmbientPass(projector, vertexShader);
        }
    }
}

void DX9Pipe::DrawShadowReceiverStrips(Projector* projector, View* view, const ShadowPassItem& item) {
    GraphicsTexture* map = TheSceneHooks.projectorTexture ? TheSceneHooks.projectorTexture(projector) : nullptr;
    const bool ambient = TestFlags(item.shadowFlags, kShadowOwnTexture) && item.ownTexture;
    for (int32_t j = 0; j < projector->GetNumReceiverStrips(); ++j) {
        MeshStrip* strip = projector->GetReceiverStrip(j);
        if (!strip || !strip->mVB || !strip->mIB) continue;
        Shader* shader = ReceiverShader(strip, projector->GetShadowStripShader(), projector->GetBumpStripShader());
        VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr;
        if (!vertexShader) continue;
        vertexShader->SetTransformConstants(view, strip, false);
        SetShader(shader, 0, 0);
        SetShadowPassStages();
        BindStripBuffers(strip);
        if (!TestFlags(item.shadowFlags, kShadowNoMap) && map && MakeTextureResident(map)) {
            mSamplers[0].SetTexture(map);
            vertexShader->SetShadowProjectConstants(projector->GetView(), strip);
            mLastResult = DrawStrip(strip);
        }
        if (ambient && BeginAmbientPass(item, vertexShader)) {
            mLastResult = DrawStrip(strip);
            EndAmbientPass(projector, vertexShader);
        }
    }
}

// ===================== 4. Casters into their maps =====================

void DX9Pipe::DrawShadowCaster(Projector* projector, Mesh* caster, Shader* shader, uint8_t textured) {
    if (!mDevice || !projector || !caster || !shader || !projector->GetView()) return;
    VertexShader* vertexShader = shader->GetVertexShader(0, 0);
    if (!vertexShader) return;
    SetShader(shader, 0, 0);
    if (!mBoundPixelShader) {
        // Opaque black, cut out by the texture's alpha for a textured caster.
        mStageStates[0].SetColorPreset(5);
        mTextureFactor = 0xFF000000u;
        SetRenderState(D3DRS_TEXTUREFACTOR, mTextureFactor);
        mStageStates[0].SetAlphaPreset(textured ? 3 : 4);
    }
    if (textured)
        SetRenderFlags(MRF_GOURAUD | MRF_BLEND | MRF_TWOSIDED, 0x20002, kDefaultAlphaRef);
    else
        SetRenderFlags(MRF_GOURAUD, 0, 0);
    mSamplers[0].SetMipFilter(0);
    mLastResult = mDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (UploadMesh(caster)) {
        View* view = projector->GetView();
        for (int32_t i = 0; i < caster->GetNumStrips(); ++i) {
            MeshStrip* strip = caster->GetStrip(i);
            if (!strip->mVB || !strip->mIB) continue;
            if (textured && strip->mMaterial) {
                GraphicsTexture* texture = strip->mMaterial->UpdateStageTexture(strip, 0);
                if (texture && MakeTextureResident(texture)) mSamplers[0].SetTexture(texture);
            }
            vertexShader->SetConstants(view, strip, false);
            BindStripBuffers(strip);
            mLastResult = DrawStrip(strip);
        }
    }
    mLastResult = mDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
}
