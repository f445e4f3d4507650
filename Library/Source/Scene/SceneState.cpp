#include "SceneState.h"

#include <cstring>

#include "Actor.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Light.h"
#include "Mesh.h"
#include "Scene.h"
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

void SceneDeviceRestored() {
    for (Scene* scene = SceneList.First(); scene; scene = SceneList.Next()) {
        // The light's device-side data is rebuilt on its next use.
        if (Light* light = scene->GetDirectionalLight(0)) light->SetFlags(LIGHTF_DEVICEDIRTY);
        scene->UploadResources(true, true);
        // Particle buffers are rebuilt as particles join the engine.
    }
}

View* TheGlobalView() {
    return &GlobalView;
}

void UpdateViewMatrices(View* view, uint32_t mask) {
    if (view) view->UpdateMatrices(mask);
}

void SetViewRenderTarget(View* view, Surface* target) {
    if (view) view->SetRenderTarget(target);
}

void MeshAidGeometryOf(const Mesh* mesh, MeshAidGeometry* out) {
    if (!mesh || !out) return;
    *out = MeshAidGeometry{};
    const Instance* owner = mesh->GetInstance();
    if (owner) out->world = *owner->GetWorldMatrix();
    out->moveable = owner && owner->IsMoveable();
    float corners[8][3];
    mesh->CopyBoundingCorners(corners);
    for (int c = 0; c < 8; ++c)
        if (owner)
            GraphicsMath::TransformPoint(corners[c], out->corners[c], out->world.Floats());
        else
            std::memcpy(out->corners[c], corners[c], sizeof corners[c]);
    out->planes = mesh->GetPlane(0);
    while (out->planes && mesh->GetPlane(out->planeCount)) ++out->planeCount;
}

}  // namespace

SceneHooks SceneLayerHooks() {
    SceneHooks hooks;
    hooks.createGlobalView = &EngineObject::CreateGlobalView;
    hooks.destroyGlobalView = &EngineObject::DestroyGlobalView;
    hooks.deviceRestored = &SceneDeviceRestored;
    hooks.meshGroup = &MeshUploadGroup;
    hooks.globalView = &TheGlobalView;
    hooks.updateViewMatrices = &UpdateViewMatrices;
    hooks.setViewRenderTarget = &SetViewRenderTarget;
    hooks.meshAidGeometry = &MeshAidGeometryOf;
    return hooks;
}
