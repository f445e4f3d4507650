// A loaded scene as the foundation, renderer and shading code use it (the
// renderer, below the scene, only the members defined here in the header). The
// scene file, instance, light and render work arrive with their own modules.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "SortArray.h"
#include "tsList.h"

class View;
class Instance;
class Light;
class Projector;
class ShadowObject;
class ParticleSystem;
class Mesh;
class Matrix;

enum SceneFlags : uint32_t {
    SCENEF_FOGCHANGED = 0x4,
    SCENEF_ANIMATETEXTURES = 0x800,
    SCENEF_STATICCAST = 0x10000,       // shadows of static casters are drawn
    SCENEF_DYNAMICCAST = 0x20000,      // shadows of dynamic casters are drawn
    SCENEF_STATICONDYNAMIC = 0x40000,  // those shadows also fall on dynamic receivers
    SCENEF_DYNAMICONDYNAMIC = 0x80000,
    SCENEF_PROJECTSTATIC = 0x100000,   // projectors reach static instances
    SCENEF_PROJECTDYNAMIC = 0x200000,  // projectors reach dynamic instances
};

enum FogMode : int32_t {
    FOG_NONE = 8,
    FOG_LINEAR = 16,
    FOG_EXP = 32,
    FOG_EXP2 = 64,
};

enum LightGroup : int32_t {
    LIGHTGROUP_DIRECTIONAL = 0,
    LIGHTGROUP_OMNI = 1,
    LIGHTGROUP_SPOT = 2,
    LIGHTGROUP_VOLUME = 3,
    LIGHTGROUP_COUNT = 4,
};

class Scene : public EngineObject {
public:
    static constexpr int kNumBuckets = 5;

    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    uint32_t Flags() const { return mFlags.Flags(); }

    // Deletes everything the scene holds, leaving an empty scene that can be
    // unlisted and deleted.
    int32_t Clear();

    Light* GetDirectionalLight(int32_t index) const;
    int32_t GetNumActiveOmniLights() const { return mActiveLights[LIGHTGROUP_OMNI]; }
    void GetAmbientColor(float* r, float* g, float* b) const;
    float GetShadowIntensity() const { return mShadowIntensity; }
    int32_t GetFogMode() const { return mFogMode; }
    // The fog colour as 0x00RRGGBB.
    uint32_t GetFogColorPacked() const {
        auto channel = [](float v) {
            float c = v * 255.0f;
            return uint32_t(c >= 255.0f ? 255 : c > 0.0f ? int32_t(c) : 0);
        };
        return channel(mFogColor[0]) << 16 | channel(mFogColor[1]) << 8 | channel(mFogColor[2]);
    }
    float GetFogIn() const { return mFogIn; }
    float GetFogOut() const { return mFogOut; }
    float GetFogDensity() const { return mFogDensity; }
    int32_t GetProjectorLimit() const { return mProjectorLimit; }
    Instance* GetPreferredProjectorInstance() const { return mPreferredProjectorInstance; }
    float GetNormalLength() const { return mNormalLength; }

    // Built with the math, renderer and material work.
    Matrix* GetReflectionMatrix();
    void UploadResources(bool meshes, bool textures);
    void AdvanceTextureAnimations(float timeStep);

    FlagWord mFlags;
    float mNormalLength = 0.1f;
    SortArray mBuckets[kNumBuckets];
    float mAmbient[3] = {0.525f, 0.525f, 0.525f};
    float mFogColor[3] = {};
    float mFogDensity = 0.0f;
    float mFogIn = 0.0f;
    float mFogOut = 100000.0f;
    int32_t mFogMode = FOG_NONE;
    float mShadowIntensity = 1.0f;
    // The reflection Matrix joins here with the math module.
    tsList<View> mViews;                  // owned, rendered each frame
    tsList<View> mAuxViews;               // owned, views with flag 0x8000
    tsList<Instance> mDynamicInstances;   // owned
    tsList<Instance> mStaticInstances;    // owned
    tsList<Instance> mDefaultReflectors;  // not owned
    int32_t mNumProjectors = 0;           // one more for each projector created
    tsList<Projector> mProjectors;        // owned
    int32_t mProjectorLimit = 6;
    Instance* mPreferredProjectorInstance = nullptr;
    tsList<ShadowObject> mStaticShadows;       // owned; casters on static instances
    tsList<ShadowObject> mDynamicShadows;      // owned; casters on moveable instances
    tsList<Instance> mStaticShadowReceivers;   // not owned
    tsList<Instance> mDynamicShadowReceivers;  // not owned
    // Projector receivers: static and dynamic, for texture and for shadow
    // projectors. Not owned.
    tsList<Instance> mStaticTextureReceivers;
    tsList<Instance> mDynamicTextureReceivers;
    tsList<Instance> mStaticShadowProjReceivers;
    tsList<Instance> mDynamicShadowProjReceivers;
    tsList<ParticleSystem> mParticlesA;  // owned; drawn after bucket 2
    tsList<ParticleSystem> mParticlesB;  // owned; drawn after bucket 4
    int32_t mActiveLights[LIGHTGROUP_COUNT] = {};
    tsList<Light> mLights[LIGHTGROUP_COUNT];  // owned
};
