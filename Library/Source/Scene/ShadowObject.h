// A shadow cast by one mesh: the caster's silhouette is drawn into the
// render target of a projector that looks at it from the light's side (the
// shadow map), and the renderer's shadow pass projects that map onto the
// receivers. Shadow objects of child instances share their parent's map.
//
// Design note. The light is looked up when it is used (the scene's first
// directional light unless one was given), so replacing or deleting a light
// never leaves a shadow pointing at it; without one the light falls
// straight down. A shadow object has at most one parent, and a child is
// listed in the scene only once its own projector has been set up. When a
// parent renders its map, its sharing children draw into it again in the
// same update, whatever kind of caster they are.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Projector;
class Mesh;
class TextureStage;
class GraphicsTexture;
class Instance;
class Light;
class Scene;
class Shader;
class View;

enum ShadowObjectFlags : uint32_t {
    SHADF_SETUP = 0x10000,
    SHADF_ACTIVE = 0x20000,
    SHADF_SHAREDPROJECTOR = 0x40000,  // uses the projector of mShared
    SHADF_DEVICEREADY = 0x80000,      // the shadow map is up to date
    SHADF_MOVED = 0x100000,           // re-placed since the receivers were rebuilt
    SHADF_NOTINGROUPS = 0x200000,
    SHADF_STATICCASTER = 0x400000,
    SHADF_TEXTURED = 0x1000000,  // drawn into the map with the textured shader
    SHADF_DYNAMICRECEIVERS = 0x10000000,
    SHADF_FIXEDDIRECTION = 0x20000000,
    SHADF_OWNTEXTURE = 0x40000000,    // ambient pass with its own texture
    SHADF_NOSHADOWPASS = 0x80000000,  // skip the projected shadow texture pass
};

// Creation bits of ShadowObject::CreateProjector.
enum ShadowCreationBits : uint32_t {
    SHADC_TEXTURED = 0x1000000,
    SHADC_CASTERMARK = 0x8000000,
    SHADC_DYNAMIC = 0x10000000,
};

// Process-wide statistics, shown and reset by the shadow debug display.
struct ShadowStatistics {
    int32_t updateAttempts = 0;
    int32_t shadowsDrawn = 0;
    int32_t mapsRendered = 0;
};
extern ShadowStatistics ShadowStats;

class ShadowObject : public FlagWord, public EngineObject {
public:
    static constexpr float kOffset = 5000.0f;
    static constexpr float kUpdateInterval = 0.04f;

    ShadowObject();
    ~ShadowObject();
    ShadowObject(const ShadowObject&) = delete;
    ShadowObject& operator=(const ShadowObject&) = delete;

    // ---- What the renderer reads ----
    Projector* GetProjector() const;
    Mesh* GetMesh() const { return mMesh; }
    // Frame 0 of the prepared texture, or null.
    GraphicsTexture* GetStageTexture() const;
    // 0 when the shadow is to be drawn, 0x200000 when not.
    int32_t RenderReceivers(tsList<Instance>* staticReceivers, int32_t unused1, tsList<Instance>* dynamicReceivers,
                            int32_t force);
    void ReleaseDeviceObjects();
    // Renders the map for the view when due: 0, or -2 when nothing was
    // rendered (or the object has children).
    int32_t Update(View* view);

    // ---- Set-up ----
    // 0, or -1 with the error reported (the object keeps a failed projector).
    int32_t CreateProjector(Scene* scene, Light* light, Mesh* caster, int32_t width, int32_t height, uint32_t bits);
    int32_t CreateTextureStage(const char* textureName);
    // Gives back children, projector and prepared stage.
    void Destroy();

    // ---- Switches and tree ----
    void Activate() { SetFlags(SHADF_ACTIVE); }
    void Deactivate() { ClearFlags(SHADF_ACTIVE); }
    void SetPreparedTextureOnly(bool on);
    void AttachChild(ShadowObject* child);
    void DetachChild(ShadowObject* child, bool keep);
    void DestroyChild(ShadowObject* child);
    ShadowObject* GetParent() const { return mShared; }
    int32_t GetNumChildren() const { return mChildren.Num(); }
    void SetFixedDirection(const float d[3]);
    void GetFixedDirection(float out[3]) const;

    // ---- Placement ----
    void GetCasterCentre(float* x, float* y, float* z) const;
    void GetViewPosition(float* x, float* y, float* z) const;
    // The light the shadow follows now (the given one, else the scene's
    // first directional light), or null.
    Light* CurrentLight() const;
    // The direction the shadow falls: fixed, the light's, or straight down.
    void ShadowDirection(float out[3]) const;
    void UpdateFrame();
    int32_t GetIndex() const { return mIndex; }
    Shader* GetDrawShader() const { return mShader; }

    Projector* mProjector = nullptr;
    ShadowObject* mShared = nullptr;  // the parent, whose projector is used under SHADF_SHAREDPROJECTOR
    Mesh* mMesh = nullptr;            // the caster
    TextureStage* mStage = nullptr;

private:
    // The projector for the caster at position, along direction.
    int32_t MakeProjector(const float position[3], const float direction[3], float radius, int32_t width,
                          int32_t height, uint32_t projectorFlags);
    bool ProjectorReady() const;
    // The map this object draws into is drawn anew, every silhouette of it.
    void RedrawMap();

    int32_t mIndex = -1;
    int32_t mTargetWidth = 128, mTargetHeight = 128;
    float mFixedDirection[3] = {};
    Light* mLight = nullptr;  // given at creation; null: the scene's first directional light
    Shader* mShader = nullptr;
    Scene* mScene = nullptr;
    tsList<ShadowObject> mChildren;  // owned
};
