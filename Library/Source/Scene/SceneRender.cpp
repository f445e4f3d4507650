// One frame of a scene: what every view sees is walked, culled, queued by
// distance into the scene's five sort arrays and handed to the renderer's
// buckets, which the renderer then draws (GraphicsPipe::DrawView).
//
// Safety: every queue is bounded. A sort array holds the meshes filed with it
// at load; a bucket the shaders registered for its category; a material the
// strips that use it. Past any of them an item is dropped with a reported
// error, never written beyond the storage.
#include <cmath>

#include "EngineObject.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "Octree.h"
#include "PipeState.h"
#include "Scene.h"
#include "ReflectionMapper.h"
#include "SceneState.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

constexpr float kPi = 3.1415927f;
// The order the sort arrays fill the buckets in: it decides the first
// appearance of shaders, materials and strips within each bucket.
constexpr int32_t kBucketOrder[Scene::kNumBuckets] = {1, 0, 3, 2, 4};

}  // namespace

int32_t EngineObject::RenderScenes(bool present) {
    // By index: a frame may walk the list itself (a device reset does).
    for (int32_t i = 0; i < SceneList.Num(); ++i)
        if (Scene* scene = SceneList.GetAtOrNull(i)) scene->Render(present);
    return VX_OK;
}

void Scene::ResetRenderStats() {
    for (uint32_t& counter : mRenderStats) counter = 0;
}

void Scene::Render(bool presentFirst) {
    GraphicsPipe* pipe = CurrentPipe;
    if (!pipe) {
        ErrorReporter::ReportError(VX_FAIL, "Scene render: no renderer to draw with");
        return;
    }
    pipe->BeginFrame();
    ResetRenderStats();
    for (SortArray& array : mBuckets) array.Reserve();

    // A scene whose directional lights were all deleted has no main light.
    Light* main = GetDirectionalLight(0);
    if (main && TestFlags(main->Flags(), LIGHTF_DEVICEDIRTY)) {
        for (int32_t i = 0; i < g_MaterialLib.NumMaterials(); ++i) {
            Material* material = g_MaterialLib.GetMaterial(i);
            material->ComputeLighting(this, main);
            material->SetLightDirection(main, false, nullptr);
        }
    }
    if (mActiveLights[LIGHTGROUP_OMNI] > 0) {
        tsList<Light>& omni = mLights[LIGHTGROUP_OMNI];
        for (int32_t i = 0; i < omni.Num(); ++i) {
            Light* light = omni.GetAtOrNull(i);
            if (light->IsActive() && light->GetParentInstance()) light->UpdateWorld(nullptr, true);
        }
    }
    for (int32_t i = 0; i < mAnimatedMeshes.Num(); ++i) mAnimatedMeshes.GetAtOrNull(i)->AdvanceTextureFrames();

    if (presentFirst) pipe->Present();
    pipe->BeginScene(false);
    for (int32_t i = 0; i < mViews.Num(); ++i) {
        View* view = mViews.GetAtOrNull(i);
        // Every mapper updates for each view, just before the view renders.
        for (int32_t m = 0; m < mReflectionMappers.Num(); ++m) mReflectionMappers.GetAtOrNull(m)->Update(this, view, 0);
        view->Render(&mDynamicInstances, &mStaticInstances, 0);
    }
    pipe->EndScene(false);

    if (TestFlags(Flags(), SCENEF_ANIMATETEXTURES))
        AdvanceTextureAnimations(float(EngineObject::GetEngineTimerDelta(0)));
    for (int32_t i = 0; i < mLights[LIGHTGROUP_DIRECTIONAL].Num(); ++i)
        mLights[LIGHTGROUP_DIRECTIONAL].GetAtOrNull(i)->ClearFlags(LIGHTF_DEVICEDIRTY);
    mFlags.ClearFlags(SCENEF_OMNICHANGED);
}

void Scene::AdvanceTextureAnimations(float timeStep) {
    for (int32_t i = 0; i < g_MaterialLib.NumAnimatedStages(); ++i)
        g_MaterialLib.GetAnimatedStage(i)->AdvanceFrameTimer(timeStep);
}

void Mesh::AdvanceTextureFrames() {
    if (!TestFlags(Flags(), MESHF_ANIMATED)) return;
    bool hide = false;
    for (int32_t i = 0; i < mNumStrips; ++i)
        if (mStrips[i].mMaterial && mStrips[i].mMaterial->AdvanceStripFrames(&mStrips[i])) hide = true;
    if (hide && mInstance) mInstance->SetVisible(0, 0, 0);
}

void Instance::AdvanceTextureFrames() {
    for (int32_t i = 0; i < NumMeshes(); ++i) GetMesh(i)->AdvanceTextureFrames();
}

void View::Render(tsList<Instance>* dynamic, tsList<Instance>* statics, uint32_t) {
    const auto renderChildren = [&] {
        for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->Render(dynamic, statics, 0);
        return mChildren.Num() > 0;
    };
    if (TestFlags(Flags(), VIEWF_CHILDRENFIRST)) renderChildren();
    // A view without pixels would reach the renderer with a zero viewport.
    if (!TestFlags(Flags(), VIEWF_ACTIVE) || mWidth <= 0 || mHeight <= 0) return;
    GraphicsPipe* pipe = CurrentPipe;
    Scene* scene = mScene;
    if (!pipe || !scene) return;
    if (mPreRender) mPreRender(this, mPreRenderArgument);
    UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);

    // Whatever an earlier walk left queued goes before the entries move.
    pipe->ClearBuckets();
    for (int32_t b = 0; b < GraphicsPipe::kNumBuckets; ++b) {
        const int32_t wanted = g_MaterialLib.GetBucketShaderCount(b);
        if (wanted > pipe->GetBucketCapacity(b)) pipe->ResizeBucket(b, wanted);
        pipe->SetBucketEntryCount(b, 0);
    }
    for (SortArray& array : scene->mBuckets) array.Clear();

    if (dynamic) {
        dynamic->ForEach([this](Instance* instance) {
            instance->UpdateTransform(true, true);
            instance->Traverse(this);
        });
    }
    // With the scene's octree only the static instances listed under the
    // view's footprint are walked, each once; a tree-mode octree queues its
    // merged batches instead (it lists nothing in the grid).
    Octree* octree = scene->GetOctree();
    if (statics == &scene->mStaticInstances && TestFlags(scene->Flags(), SCENEF_OCTREE) && octree) {
        if (octree->IsGridMode())
            octree->FindVisible(this, [this](Instance* instance) { instance->Traverse(this); });
        else
            octree->RenderBatches(this);
    } else if (statics)
        statics->ForEach([this](Instance* instance) { instance->Traverse(this); });
    for (int32_t b : kBucketOrder) scene->mBuckets[b].Bucket(true);
    // The shadow maps this view needs, drawn before the view itself (the
    // view's target is bound again below).
    if (TestFlags(Flags(), VIEWF_SHADOWS) && TestFlags(scene->Flags(), SCENEF_SHADOWS)) {
        scene->mShadowUpdatesThisFrame = 0;
        if (TestFlags(scene->Flags(), SCENEF_STATICCAST))
            for (int32_t i = 0; i < scene->mStaticShadows.Num(); ++i)
                scene->mStaticShadows.GetAtOrNull(i)->Update(this);
        if (TestFlags(scene->Flags(), SCENEF_DYNAMICCAST))
            for (int32_t i = 0; i < scene->mDynamicShadows.Num(); ++i)
                scene->mDynamicShadows.GetAtOrNull(i)->Update(this);
    }

    UpdateMatrices(VIEWU_VIEWPORT | VIEWU_TARGET | VIEWU_CONSTANTS);
    pipe->DrawView(scene, this, 1);
    if (mPostRender) mPostRender(this, mPostRenderArgument);
    if (TestFlags(Flags(), VIEWF_CHILDRENAFTER) && renderChildren())
        UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION | VIEWU_VIEWPORT | VIEWU_TARGET | VIEWU_CONSTANTS);
}

void Instance::Traverse(View* view) {
    if (TestFlags(Flags(), INSTF_HIDDEN) || !IsInVisGroups(view)) return;
    if (TestFlags(Flags(), INSTF_STAMP | INSTF_BILLBOARD)) {
        float pitch, yaw, roll;
        view->GetOrientation(&pitch, &yaw, &roll);
        if (TestFlags(Flags(), INSTF_STAMP))
            SetOrientation(pitch, kPi - yaw, -roll);
        else
            SetOrientation(0.0f, kPi - yaw, 0.0f);
    }
    if (!IsVisible(view, nullptr)) return;
    QueueMeshes(view);
    for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->Traverse(view);
}

void Instance::QueueMeshes(View* view) {
    if (TestFlags(Flags(), INSTF_NORENDER)) return;
    Scene* scene = mScene;
    for (int32_t i = 0; i < mMeshes.Num(); ++i) {
        Mesh* mesh = mMeshes.GetAtOrNull(i);
        if (scene) ++scene->mRenderStats[RSTAT_TOTAL];
        if (!IsVisible(view, mesh) || TestFlags(mesh->Flags(), MESHF_SHADOWOBJECT)) continue;
        if (scene && scene->GetNumActiveOmniLights() > 0 && TestFlags(mesh->Flags(), MESHF_OMNILIGHTS))
            scene->CollectLights(this, mesh->GetWorldCentre(), mesh->mRadius, &scene->mLights[LIGHTGROUP_OMNI]);
        if (mesh->mSortArray) mesh->mSortArray->Add(mesh, view->GetEyePosition());
    }
    ClearFlags(INSTF_DIRTY);
}
