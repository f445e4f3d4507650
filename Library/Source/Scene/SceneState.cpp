#include "SceneState.h"

#include "Actor.h"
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

}  // namespace

SceneHooks SceneLayerHooks() {
    SceneHooks hooks;
    hooks.createGlobalView = &EngineObject::CreateGlobalView;
    hooks.destroyGlobalView = &EngineObject::DestroyGlobalView;
    hooks.deviceRestored = &SceneDeviceRestored;
    hooks.meshGroup = &MeshUploadGroup;
    return hooks;
}
