// Scenes: construction with the default light, Load and CreateScene, Clear,
// the scene-wide settings and the engine-wide scene list.
//
// Index
//   1. Construction
//   2. Load, Clear and the engine-wide scene operations
//   3. Settings
//   4. Device resources
#include "Scene.h"

#include <cstring>

#include "Actor.h"
#include "Animation.h"
#include "EngineState.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "InstanceGroup.h"
#include "Light.h"
#include "MaterialLib.h"
#include "Octree.h"
#include "ParticleSystem.h"
#include "PipeState.h"
#include "Projector.h"
#include "SceneState.h"
#include "SceneUtil.h"
#include "ReflectionMapper.h"
#include "ShadowObject.h"
#include "View.h"

// ===================== 1. Construction =====================

namespace {

int32_t ChannelByte(float value) {
    return TruncToInt(value * 255.0f);
}

}  // namespace

Scene::Scene() {
    mFlags.SetFlags(SCENEF_ANIMATETEXTURES);
    // Nearest first for the unblended buckets, farthest first for the rest.
    for (int i = 0; i < kNumBuckets; ++i)
        mBuckets[i].SetCompare(i < 2 ? SortArray::CompareAscending : SortArray::CompareDescending);
    Light* light = new Light;
    light->SetName("DefaultDirLight", LIGHT_DIRECTIONAL);
    light->mScene = this;
    mLights[LIGHTGROUP_DIRECTIONAL].Add(light, true);
    light->SetActive(true);
    light->SetColor(LIGHT_DIFFUSE, 255, 255, 255);
    light->SetDirection(0.2f, 0.0f, -0.13f);
}

Scene::~Scene() {
    DestroyOctree();
}

// ===================== 2. Load, Clear, scene operations =====================

int32_t Scene::Load(const char* fileName, uint32_t loadFlags) {
    if (!fileName) {
        ReportError(VX_FAIL, "Invalid scene file name %s", "(null)");
        return VX_FAIL;
    }
    // The base pipe writes nothing: the limit then stays 6.
    int32_t vertexCode = 0, pixelCode = 0, combined = 0;
    if (CurrentPipe) CurrentPipe->GetShaderLevelCodes(&vertexCode, &pixelCode, &combined);
    if (combined == 0x101 || combined == 0x202) mMaxOmniPerMesh = 8;
    if (combined == 0x408) mMaxOmniPerMesh = 12;
    if (LoadSceneFile(fileName, loadFlags) != VX_OK) {
        ReportError(VX_FAIL, "Error initializing scene file %s", fileName);
        return VX_FAIL;
    }
    // Without static instances there is no octree, and the scene says so:
    // its instances are then walked directly.
    if (loadFlags & SCENEF_OCTREE) {
        BuildOctree(OCTREE_GRIDMODE);
        if (mOctree)
            mFlags.SetFlags(SCENEF_OCTREE);
        else
            mFlags.ClearFlags(SCENEF_OCTREE);
    }
    return VX_OK;
}

namespace {
bool OtherScenesListed(const Scene* scene) {
    for (int32_t i = 0; i < SceneList.Num(); ++i)
        if (SceneList.GetAtOrNull(i) != scene) return true;
    return false;
}
}  // namespace

int32_t Scene::Clear() {
    // Mappers first: they let go of the materials linked to them.
    ClearReflectionMappers();
    for (SortArray& bucket : mBuckets) bucket.Free();
    while (View* view = mViews.First()) {
        view->Release();
        mViews.Remove(view, true);
    }
    for (int g = 0; g < LIGHTGROUP_COUNT; ++g) {
        EmptyList(mLights[g]);
        mActiveLights[g] = 0;
    }
    while (InstanceGroup* group = mInstanceGroups.First()) RemoveInstanceGroup(group);
    DestroyOctree();
    EmptyList(mActorBindings);
    EmptyList(mParticlesA);
    EmptyList(mParticlesB);
    while (AnimationFile* file = mAnimationFiles.First()) UnloadAnimationFile(file);
    mStaticShadowReceivers.Clear();
    mDynamicShadowReceivers.Clear();
    EmptyList(mProjectors);
    EmptyList(mBlendedProjectors);
    mNumProjectors = 0;
    mNumBlendedProjectors = 0;
    // Clearing any scene ends every actor and response registration.
    EmptyList(ActorList);
    EmptyList(ResponseList);
    mDefaultReflectors.Clear();
    for (tsList<Instance>* list : {&mDynamicInstances, &mStaticInstances}) {
        while (Instance* instance = list->First()) {
            instance->Destroy();
            // Destroy unlists what it finds; anything it could not is
            // dropped here so the loop always ends.
            if (list->First() == instance) list->Remove(instance, true);
        }
    }
    EmptyList(mStaticShadows);
    EmptyList(mDynamicShadows);
    mStaticTextureReceivers.Clear();
    mDynamicTextureReceivers.Clear();
    mStaticShadowProjReceivers.Clear();
    mDynamicShadowProjReceivers.Clear();
    mCollisionInstances.Clear();
    mAnimatedMeshes.Clear();
    EmptyList(mAuxViews);
    // The material library is engine-wide: another listed scene's meshes
    // still use its materials, so only the last scene empties it.
    if (!OtherScenesListed(this))
        if (MaterialLib* library = GetMaterialLib()) library->Clear(true);
    if (CurrentPipe) CurrentPipe->SetTextureReduction(0);
    return VX_OK;
}

int32_t EngineObject::CreateScene(Scene** out, const char* fileName, uint32_t loadFlags) {
    Scene* scene = new Scene;
    scene->mFlags.SetFlags(loadFlags);
    if (scene->Load(fileName, loadFlags) != VX_OK) {
        ReportError(VX_FAIL, "Error initializing scene file %s", fileName ? fileName : "(null)");
        // Nothing of a failed load may outlive it: its materials would be
        // found by name by the next load after their textures are freed.
        scene->Clear();
        delete scene;
        if (out) *out = nullptr;
        return VX_FAIL;
    }
    SceneList.Add(scene, true);
    if (out) *out = scene;
    return VX_OK;
}

int32_t EngineObject::CreateEmptyScene(Scene** out) {
    Scene* scene = new Scene;
    SceneList.Add(scene, true);
    if (out) *out = scene;
    return VX_OK;
}

int32_t EngineObject::DestroyScene(Scene* scene) {
    if (!scene) {
        ReportError(VX_FAIL, "Invalid scene pointer");
        return VX_FAIL;
    }
    scene->Clear();
    // Only a listed scene is the engine's to delete.
    if (SceneList.Find(scene)) SceneList.Remove(scene, true);
    return VX_OK;
}

// ===================== 3. Settings =====================

void Scene::SetAmbientColor(int32_t r, int32_t g, int32_t b) {
    mAmbient[0] = float(r) / 255.0f;
    mAmbient[1] = float(g) / 255.0f;
    mAmbient[2] = float(b) / 255.0f;
}

void Scene::GetAmbientColor(float* r, float* g, float* b) const {
    CopyOut(mAmbient, r, g, b);
}

void Scene::GetAmbientColorPacked(uint32_t* rgb) const {
    if (!rgb) return;
    *rgb = (uint32_t(ChannelByte(mAmbient[0]) & 0xFF) << 16) | (uint32_t(ChannelByte(mAmbient[1]) & 0xFF) << 8) |
           uint32_t(ChannelByte(mAmbient[2]) & 0xFF);
}

void Scene::GetAmbientColorRGB(int32_t* r, int32_t* g, int32_t* b) const {
    uint32_t packed = 0;
    GetAmbientColorPacked(&packed);
    if (r) *r = int32_t((packed >> 16) & 0xFF);
    if (g) *g = int32_t((packed >> 8) & 0xFF);
    if (b) *b = int32_t(packed & 0xFF);
}

void Scene::SetFogColor(int32_t r, int32_t g, int32_t b) {
    mFogColor[0] = float(r) / 255.0f;
    mFogColor[1] = float(g) / 255.0f;
    mFogColor[2] = float(b) / 255.0f;
    mFlags.SetFlags(SCENEF_FOGCHANGED);
}

void Scene::SetFogIn(float start) {
    if (start >= 0.0f) mFogIn = start;
    mFlags.SetFlags(SCENEF_FOGCHANGED);
}

void Scene::SetFogOut(float end) {
    mFogOut = end < mFogIn ? mFogIn : end;
    mFlags.SetFlags(SCENEF_FOGCHANGED);
}

void Scene::SetFogDensity(float density) {
    if (!(density >= 0.0f && density <= 1.0f)) return;
    mFogDensity = density;
    mFlags.SetFlags(SCENEF_FOGCHANGED);
}

void Scene::SetFogMode(int32_t mode) {
    mFogMode = (mode == FOG_LINEAR || mode == FOG_EXP || mode == FOG_EXP2) ? mode : FOG_NONE;
    mFlags.SetFlags(SCENEF_FOGCHANGED);
}

void Scene::GetFogColorRGB(int32_t* r, int32_t* g, int32_t* b) const {
    const uint32_t packed = GetFogColorPacked();
    if (r) *r = int32_t((packed >> 16) & 0xFF);
    if (g) *g = int32_t((packed >> 8) & 0xFF);
    if (b) *b = int32_t(packed & 0xFF);
}

void Scene::SetReflectPlane(float a, float b, float c, float d) {
    // A plane without a normal (all zero, or only d) is no plane: it clears.
    if (!NormalisePlane(a, b, c, d, mReflectPlane)) {
        std::memset(mReflectPlane, 0, sizeof mReflectPlane);
        mFlags.ClearFlags(SCENEF_REFLECTPLANE);
        mReflection.SetIdentity();
        return;
    }
    mFlags.SetFlags(SCENEF_REFLECTPLANE);
    GraphicsMath::ReflectionMatrix(mReflectPlane, mReflection.Floats());
    mReflection.ClearFlags(MATRIXF_IDENTITY);
}

void Scene::SetReflectPlaneVector(const float* plane) {
    if (plane) SetReflectPlane(plane[0], plane[1], plane[2], plane[3]);
}

void Scene::GetReflectPlane(float* a, float* b, float* c, float* d) const {
    CopyOut(mReflectPlane, a, b, c, d);
}

void Scene::GetRenderStats(uint32_t* s0, uint32_t* s1, uint32_t* s2, uint32_t* s3, uint32_t* s4, uint32_t* s5,
                           uint32_t* s6, uint32_t* s7, uint32_t* s8, uint32_t* s9) const {
    uint32_t* outs[kNumRenderStats] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9};
    for (int i = 0; i < kNumRenderStats; ++i)
        if (outs[i]) *outs[i] = mRenderStats[i];
}

// ===================== 4. Device resources =====================

void Scene::UploadInstanceMeshes(Instance* instance, bool flag) {
    if (!instance) return;
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i)
        UploadInstanceMeshes(instance->mChildren.GetAtOrNull(i), flag);
    if (!CurrentPipe) return;
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) CurrentPipe->UploadMesh(instance->GetMesh(i));
}

void Scene::UploadResources(bool meshes, bool textures) {
    if (!CurrentPipe) return;
    if (meshes) {
        for (int32_t i = 0; i < mStaticInstances.Num(); ++i)
            UploadInstanceMeshes(mStaticInstances.GetAtOrNull(i), true);
        for (int32_t i = 0; i < mDynamicInstances.Num(); ++i)
            UploadInstanceMeshes(mDynamicInstances.GetAtOrNull(i), true);
        CurrentPipe->UnlockBufferPools(false);
    }
    if (textures) {
        for (int32_t i = 0; i < TextureList.Num(); ++i) {
            GraphicsTexture* texture = TextureList.GetAtOrNull(i);
            if (texture && (texture->Flags() & 0x4)) CurrentPipe->MakeTextureResident(texture);
        }
    }
}
