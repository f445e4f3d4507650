// The renderer layer's engine-wide lists and objects.
#pragma once

#include <cstdint>

#include "EngineState.h"
#include "Matrix.h"
#include "tsList.h"

class GraphicsPipe;
class DisplayDriver;
class Surface;
class GraphicsTexture;
class View;
class Mesh;
class MeshStrip;
struct FacePlane;
class Matrix;
class ParticleSystem;
class Scene;
class Projector;

// How mesh upload places a mesh's strips: whether its owner moves, and the
// group key (its root instance) and vertex count, for one stream kind, of
// the pooled buffer the root's meshes share.
struct MeshGroup {
    bool moveable = false;
    intptr_t key = 0;
    int32_t vertices = 0;
};

extern tsList<Surface> SurfaceList;          // owns its surfaces
extern tsList<GraphicsTexture> TextureList;  // heads of texture arrays, not owned

// Made by EngineCore::Init; null until then and after shutdown.
extern GraphicsPipe* CurrentPipe;
// The display driver of the last video mode set; null before one is set.
extern DisplayDriver* CurrentDisplayDriver;
extern Surface* ScreenSurface;
extern Surface* SecondScreenSurface;

// What the renderer needs done by the scene layer. The scene sits above the
// renderer, so the renderer cannot call it by name: the engine core fills
// these in before it makes a renderer (the scene layer's SceneLayerHooks).
// An empty hook does nothing; a view not made stays null.
// What the display aids of a mesh need from the scene layer: whether its
// owner moves and its world matrix (identity without an owner), its
// bounding-box corners in world space, and its collision planes.
struct MeshAidGeometry {
    bool moveable = false;
    Matrix world{true};
    float corners[8][3] = {};
    const FacePlane* planes = nullptr;
    int32_t planeCount = 0;
};

// One shadow the shadow pass draws for a view, as the scene layer prepared
// it: the projector whose map (or prepared texture) is projected, the shadow
// object's flags, its prepared texture (null without one) and the yaw of
// its caster's instance, which turns the prepared texture.
struct ShadowPassItem {
    Projector* projector = nullptr;
    uint32_t shadowFlags = 0;
    GraphicsTexture* ownTexture = nullptr;
    float casterYaw = 0.0f;
    bool draw = false;         // the receivers are to be drawn this frame
    bool drawFrustum = false;  // the projector's debug frustum is drawn
};

struct SceneHooks {
    int32_t (*createGlobalView)(View** out, const char* name, uint32_t flags) = nullptr;
    int32_t (*destroyGlobalView)(View* view) = nullptr;
    // Before a reset: every scene lets go of its device-side data (mesh
    // buffers; with renderTargets its projectors' and shadows' targets too).
    void (*releaseDeviceData)(bool renderTargets) = nullptr;
    // After the device is restored: every scene's device-side data is to be
    // rebuilt on its next use.
    void (*deviceRestored)() = nullptr;
    // Fills the group of a mesh for a stream kind; without it every mesh is
    // uploaded as a static one.
    void (*meshGroup)(const Mesh* mesh, uint32_t kind, MeshGroup* out) = nullptr;
    // The engine's global view and the view operations that overlay drawing
    // (polygons) runs on a view.
    View* (*globalView)() = nullptr;
    void (*updateViewMatrices)(View* view, uint32_t mask) = nullptr;
    void (*setViewRenderTarget)(View* view, Surface* target) = nullptr;
    // Puts the global view where every fresh device state has it: at
    // (0, 0, 150) over the whole screen, 90 degrees wide and high.
    void (*placeGlobalView)() = nullptr;
    void (*meshAidGeometry)(const Mesh* mesh, MeshAidGeometry* out) = nullptr;
    // The view's near and far planes (flags: the view's 0x800 infinite-far
    // bit), with its view, projection and shader constants recomputed.
    void (*setViewClipPlanes)(View* view, float nearClip, float farClip, uint32_t flags) = nullptr;
    // Draws one particle system of the scene for the view.
    void (*renderParticles)(ParticleSystem* system, Scene* scene, View* view) = nullptr;
    // The world matrix of the instance that owns the mesh (with reflected,
    // its reflection world matrix); null for a mesh without an owner.
    const Matrix* (*meshWorldMatrix)(const Mesh* mesh, bool reflected) = nullptr;
    // The lights gathered for the instance that owns the mesh, at most max:
    // per light its world position and range, its colour (diffuse scaled by
    // its intensity twice) and 1 / range, and its world direction and
    // cos(cone / 2). The count is returned.
    int32_t (*meshLights)(const Mesh* mesh, int32_t max, float positions[][4], float colours[][4],
                          float directions[][4]) = nullptr;
    // The scene's shadow colour: r, g, b and its grey level in a (its main
    // light's ambient and diffuse, the scene's ambient and shadow intensity).
    void (*shadowColour)(Scene* scene, float out[4]) = nullptr;
    // The projector pass: the blended projectors the view draws, nearest
    // first and cut to the scene's limit (their count, at most max); then,
    // per projector, its receivers rebuilt for the frame (0: something to
    // draw) and the texture it projects now.
    int32_t (*selectProjectors)(Scene* scene, View* view, Projector** out, int32_t max) = nullptr;
    int32_t (*updateProjector)(Scene* scene, Projector* projector) = nullptr;
    GraphicsTexture* (*projectorTexture)(Projector* projector) = nullptr;
    // The shadow pass: the shadows of the scene's caster lists for the view,
    // in drawing order, their receivers brought up to date (the count, at
    // most max).
    int32_t (*prepareShadows)(Scene* scene, View* view, ShadowPassItem* out, int32_t max) = nullptr;
    // The shadow count prepareShadows may hand out for the scene.
    int32_t (*countShadows)(Scene* scene) = nullptr;
    // Places the view that projects a prepared shadow texture: straight
    // down from the projector's eye of this frame, turned by minus the
    // caster's yaw, with the projector view's size and projection.
    void (*placeAmbientView)(View* ambient, Projector* projector, float casterYaw) = nullptr;
    // Draws the view's frustum as lines over the target view.
    void (*drawViewFrustum)(View* view, View* target, uint32_t colour) = nullptr;
    // The strip's material draws the given level (1 to 3) from now on.
    void (*setMaterialLevel)(MeshStrip* strip, int32_t level) = nullptr;
};
extern SceneHooks TheSceneHooks;

class Material;
class BucketEntry;

// What the renderer needs of the materials, which sit above it as the scene
// does: the engine core fills these in with the scene hooks (the shading
// layer's ShadingLayerHooks). An empty hook does nothing.
struct ShadingHooks {
    // What is set before a material's strips are drawn: its render flags at
    // its current level, its blend pair, its first stage's alpha reference.
    void (*materialRenderState)(const Material* material, uint32_t* flags, uint32_t* blendPair,
                                uint32_t* alphaRef) = nullptr;
    // Ends the frame of a bucket entry (BucketEntry::Empty).
    void (*emptyBucketEntry)(BucketEntry* entry, int32_t bucket) = nullptr;
};
extern ShadingHooks TheShadingHooks;
