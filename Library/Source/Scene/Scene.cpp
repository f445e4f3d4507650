#include "Scene.h"

#include "Actor.h"
#include "EngineState.h"
#include "SceneState.h"
#include "Instance.h"
#include "Light.h"
#include "ParticleSystem.h"
#include "Projector.h"
#include "ShadowObject.h"
#include "View.h"

Scene::Scene() {
    mFlags.SetFlags(SCENEF_ANIMATETEXTURES);
}

Scene::~Scene() = default;

int32_t Scene::Clear() {
    for (SortArray& bucket : mBuckets) bucket.Free();
    EmptyList(mViews);
    for (int g = 0; g < LIGHTGROUP_COUNT; ++g) {
        EmptyList(mLights[g]);
        mActiveLights[g] = 0;
    }
    // Instance groups, the octree, animation files, reflection mappers and
    // actor bindings are emptied here as their modules arrive.
    EmptyList(mParticlesA);
    EmptyList(mParticlesB);
    mStaticShadowReceivers.Clear();
    mDynamicShadowReceivers.Clear();
    mStaticTextureReceivers.Clear();
    mDynamicTextureReceivers.Clear();
    mStaticShadowProjReceivers.Clear();
    mDynamicShadowProjReceivers.Clear();
    EmptyList(mProjectors);
    mNumProjectors = 0;
    // Clearing any scene ends every actor and response registration.
    EmptyList(ActorList);
    EmptyList(ResponseList);
    mDefaultReflectors.Clear();
    EmptyList(mStaticShadows);
    EmptyList(mDynamicShadows);
    EmptyList(mDynamicInstances);
    EmptyList(mStaticInstances);
    EmptyList(mAuxViews);
    // Material work: clear the global material library here. Renderer work:
    // set the renderer's texture reduction to 0 (SetTextureReduction).
    return VX_OK;
}

Light* Scene::GetDirectionalLight(int32_t index) const {
    return mLights[LIGHTGROUP_DIRECTIONAL].GetAtOrNull(index);
}

void Scene::GetAmbientColor(float* r, float* g, float* b) const {
    if (r) *r = mAmbient[0];
    if (g) *g = mAmbient[1];
    if (b) *b = mAmbient[2];
}
