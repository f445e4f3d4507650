/*
 * Holds the scene layer's global lists and global view, and fills the table of function pointers
 * through which its callers reach scenes, views, meshes and particles. SceneLayerHooks builds that
 * table from the small functions above it. Two of them work as a pair around a device reset:
 * SceneReleaseDeviceData gives up device objects, and SceneDeviceRestored uploads resources and
 * rebuilds particle buffers. Both go through SceneList, so a scene must be listed there to take
 * part. Others turn a mesh and its owning instance into plain matrices, corners and light values
 * for drawing.
 */
#include "SceneState.h"

#include <cstring>

#include "Actor.h"
#include "GraphicsMath.h"
#include <algorithm>
#include <cmath>

#include "Actor.h"
#include "ErrorReporter.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "Mesh.h"
#include "Octree.h"
#include "ParticleSystem.h"
#include "Scene.h"
#include "ReflectionMapper.h"
#include "ShadowObject.h"
#include "View.h"

// Scenes last, so that they are destroyed before the views and actors they
// refer to.
tsList<Actor> ActorList VX_STATE_ORDER_SCENE;
tsList<Response> ResponseList VX_STATE_ORDER_SCENE;
View GlobalView VX_STATE_ORDER_SCENE;
tsList<View> GlobalViews VX_STATE_ORDER_SCENE;
tsList<View> SceneViews VX_STATE_ORDER_SCENE;
tsList<Scene> SceneList VX_STATE_ORDER_SCENE;

namespace {

// Every particle system of every listed scene.
template <class F>
void ForEachParticleSystem(F&& f) {
    // Walked by index, which leaves alone the position that First and Next keep inside the list.
    for (int32_t s = 0; s < SceneList.Num(); ++s) {
        Scene* scene = SceneList.GetAtOrNull(s);
        for (tsList<ParticleSystem>* list : {&scene->mParticlesA, &scene->mParticlesB})
            for (int32_t i = 0; i < list->Num(); ++i) f(list->GetAtOrNull(i));
    }
}

void SceneDeviceRestored() {
    // Next takes no argument, so the list itself remembers the place: nothing called in this loop
    // may start another First/Next walk of SceneList, or scenes would be skipped or repeated.
    for (Scene* scene = SceneList.First(); scene; scene = SceneList.Next()) {
        // The light's device-side data is rebuilt on its next use.
        if (Light* light = scene->GetDirectionalLight(0)) light->SetFlags(LIGHTF_DEVICEDIRTY);
        scene->UploadResources(true, true);
    }
    ForEachParticleSystem([](ParticleSystem* system) { system->BuildBuffers(0); });
}

View* TheGlobalView() {
    // The address of a static object, so never null; it does not tell whether the view has been
    // placed yet.
    return &GlobalView;
}

// Over the whole screen from (0, 0, 150), 90 degrees high, near 0.1 and far
// 1.0. The angles are radians, as SetFOV takes them. Only the view's own
// matrices are made here: the device's viewport and cull mode stay as the
// default states left them until a view is drawn through.
void PlaceGlobalView() {
    constexpr float kRightAngle = 1.5707964f;
    GlobalView.SetPosition(0.0f, 0.0f, 150.0f);
    GlobalView.SetOrientation(0.0f, 0.0f, 0.0f);
    GlobalView.SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VPF_FRACTIONS);
    GlobalView.SetClipPlanes(0.1f, 1.0f, 0);
    GlobalView.SetFOV(kRightAngle, kRightAngle, 0);
    // Has to come last, since the matrices are made from the position, angles, clip planes and
    // field of view set above.
    GlobalView.UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
}

void UpdateViewMatrices(View* view, uint32_t mask) {
    if (view) view->UpdateMatrices(mask);
}

void SetViewRenderTarget(View* view, Surface* target) {
    if (view) view->SetRenderTarget(target);
}

void MeshAidGeometryOf(const Mesh* mesh, MeshAidGeometry* out) {
    // With either pointer null, *out keeps its old contents; otherwise it is reset first, so
    // nothing of an earlier mesh remains.
    if (!mesh || !out) return;
    *out = MeshAidGeometry{};
    const Instance* owner = mesh->GetInstance();
    // Must precede the corner loop, which transforms by out->world. A mesh without an owner keeps
    // the default matrix, and its corners are copied untransformed.
    if (owner) out->world = *owner->GetWorldMatrix();
    out->moveable = owner && owner->IsMoveable();
    float corners[8][3];
    mesh->CopyBoundingCorners(corners);
    for (int c = 0; c < 8; ++c)
        if (owner)
            GraphicsMath::TransformPoint(corners[c], out->corners[c], out->world.Floats());
        else
            std::memcpy(out->corners[c], corners[c], sizeof corners[c]);
    // The planes are not copied: out->planes points at what the mesh returns and is good only as
    // long as that is. They are counted by asking until GetPlane gives null, so with 12 planes
    // indices 0 to 11 succeed and index 12 ends the count.
    out->planes = mesh->GetPlane(0);
    while (out->planes && mesh->GetPlane(out->planeCount)) ++out->planeCount;
}

void SceneReleaseDeviceData(bool renderTargets) {
    // Particle buffers go whatever is asked: they are default-pool buffers.
    for (Scene* scene = SceneList.First(); scene; scene = SceneList.Next()) {
        for (tsList<Instance>* list : {&scene->mStaticInstances, &scene->mDynamicInstances})
            for (int32_t i = 0; i < list->Num(); ++i) list->GetAtOrNull(i)->ReleaseMeshBuffers();
        // Tree-mode batches are placed again when next drawn.
        if (scene->GetOctree()) scene->GetOctree()->ReleaseBatchBuffers();
        // Skips only this scene's shadow and reflection maps; the other scenes and the particle
        // buffers after the loop are still handled.
        if (!renderTargets) continue;
        // Shadow maps come back at their next update; children share their
        // parent's map.
        for (tsList<ShadowObject>* list : {&scene->mStaticShadows, &scene->mDynamicShadows})
            for (int32_t i = 0; i < list->Num(); ++i) list->GetAtOrNull(i)->ReleaseDeviceObjects();
        // Reflection maps are made and drawn again at their next due update.
        for (int32_t i = 0; i < scene->mReflectionMappers.Num(); ++i)
            scene->mReflectionMappers.GetAtOrNull(i)->ReleaseDeviceObjects();
    }
    ForEachParticleSystem([](ParticleSystem* system) { system->ReleaseBuffers(); });
}

void SetViewClipPlanes(View* view, float nearClip, float farClip, uint32_t flags) {
    view->SetClipPlanes(nearClip, farClip, flags);
    // The clip planes shape the projection, so the matrices and the constants made from them are
    // refreshed at once. The view must not be null.
    view->UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION | VIEWU_CONSTANTS);
}

void RenderParticles(ParticleSystem* system, Scene* scene, View* view) {
    if (system) system->Render(scene, view);
}

void SetMaterialLevel(MeshStrip* strip, int32_t level) {
    // The level is set on the material, so other strips that share it are affected as well.
    if (strip && strip->mMaterial) strip->mMaterial->SetCurrentLevel(level);
}

const Matrix* MeshWorldMatrix(const Mesh* mesh, bool reflected) {
    Instance* owner = mesh ? mesh->GetInstance() : nullptr;
    if (!owner) return nullptr;
    // Points at the instance's own matrix; a mesh without an owner gives null, which the caller
    // has to handle.
    return reflected ? owner->GetReflectionWorldMatrix() : owner->GetWorldMatrix();
}

int32_t MeshLights(const Mesh* mesh, int32_t max, float positions[][4], float colours[][4], float directions[][4]) {
    Instance* owner = mesh ? mesh->GetInstance() : nullptr;
    if (!owner) return 0;
    // The caller's arrays need room for max rows, and only the first count rows are written: 3
    // lights with a max of 2 fill 2.
    const int32_t count = std::min(std::min(owner->GetNumLights(), int32_t(Instance::kMaxLights)), max);
    for (int32_t i = 0; i < count; ++i) {
        const Light* light = owner->GetLight(i);
        const float range = light->GetRange();
        const float* p = light->GetWorldPositionVector();
        const float* d = light->GetDirection();
        float r = 0, g = 0, b = 0;
        light->GetScaledColor(LIGHT_DIFFUSE, &r, &g, &b);
        const float intensity = light->GetIntensity(LIGHT_DIFFUSE);
        // A range of zero gives an inverse of 0 instead of a division by zero.
        const float inverse = range != 0.0f ? 1.0f / range : 0.0f;
        // The fourth components carry the falloff and cone terms. A range of 20 puts 400 in the
        // position and 0.05 in the colour; a cone of 90 degrees, held in radians, puts cos(45
        // degrees), about 0.707, in the direction.
        const float position[4] = {p[0], p[1], p[2], range * range};
        const float colour[4] = {r * intensity, g * intensity, b * intensity, inverse};
        const float direction[4] = {d[0], d[1], d[2], std::cos(light->GetCone() * 0.5f)};
        std::copy(position, position + 4, positions[i]);
        std::copy(colour, colour + 4, colours[i]);
        std::copy(direction, direction + 4, directions[i]);
    }
    return count;
}

}  // namespace

SceneHooks SceneLayerHooks() {
    SceneHooks hooks;
    hooks.createGlobalView = &EngineObject::CreateGlobalView;
    hooks.destroyGlobalView = &EngineObject::DestroyGlobalView;
    hooks.releaseDeviceData = &SceneReleaseDeviceData;
    hooks.deviceRestored = &SceneDeviceRestored;
    hooks.meshGroup = &MeshUploadGroup;
    hooks.globalView = &TheGlobalView;
    hooks.updateViewMatrices = &UpdateViewMatrices;
    hooks.setViewRenderTarget = &SetViewRenderTarget;
    hooks.placeGlobalView = &PlaceGlobalView;
    hooks.meshAidGeometry = &MeshAidGeometryOf;
    hooks.setViewClipPlanes = &SetViewClipPlanes;
    hooks.renderParticles = &RenderParticles;
    hooks.meshWorldMatrix = &MeshWorldMatrix;
    hooks.meshLights = &MeshLights;
    hooks.setMaterialLevel = &SetMaterialLevel;
    // Works on the same table, so it has to run before the table is returned.
    AddProjectorPassHooks(hooks);
    return hooks;
}
