// The scene layer's engine-wide lists and objects.
#pragma once

#include "EngineState.h"
#include "PipeState.h"
#include "tsList.h"

class Scene;
class View;
class Actor;
class Response;
class Mesh;

extern tsList<Scene> SceneList;
extern tsList<View> GlobalViews;  // views created without view flag 0x8000
extern tsList<View> SceneViews;   // views created with it
extern tsList<Actor> ActorList;
extern tsList<Response> ResponseList;
// Drawing over the screen with no view of its own uses this one.
extern View GlobalView;

// Mesh upload's grouping question (SceneHooks::meshGroup): the owner's
// moveable flag, and the root instance with its vertex count of the kind.
void MeshUploadGroup(const Mesh* mesh, uint32_t kind, MeshGroup* out);

// The scene layer's side of the renderer's SceneHooks.
SceneHooks SceneLayerHooks();
// The part of them that serves the projector and shadow passes
// (ProjectorPasses.cpp).
void AddProjectorPassHooks(SceneHooks& hooks);

// Closes and empties the engine's scene archives and scene search paths:
// at the end of every scene file load, failed ones included, and when the
// engine releases its resources.
void CloseSceneSearchLists();
