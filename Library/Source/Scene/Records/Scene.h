// A loaded scene: its views, instances, lights, projectors, shadows and
// particles, the five render buckets a frame sorts meshes into, and the
// scene-wide ambient colour, fog and reflection plane. The renderer (below the
// scene) uses only the inline members defined here; the scene layer defines
// the rest:
//   Scene.cpp           construction, Load, Clear, settings, the scene list
//   SceneFile.cpp       the scene file parser and CountSceneMeshFiles
//   SceneInstances.cpp  the scene's instance operations
//   SceneLights.cpp     the scene's light operations and the per-mesh choice
//   View.cpp            the scene's view operations
//   Octree.cpp          the octree's build, query and destruction
//   HatProbes.cpp       the height-probe update
//   SceneProjectors.cpp the projector lists and what a view draws
//   ReflectionMapper.cpp the reflection mappers
//   AnimationFile.cpp   the animation file list
//   InstanceGroup.cpp   the instance groups
//   Collision.cpp       an instance's collision segments against the scene
//   Particle.cpp        the particle systems
//   Actor.cpp           the actor-response bindings
#pragma once

#include <cstdint>
#include <vector>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Matrix.h"
#include "SortArray.h"
#include "tsList.h"

class View;
class Instance;
class Light;
class Projector;
class ShadowObject;
class Surface;
class Font;
class ReflectionMapper;
class GraphicsTexture;
class ParticleSystem;
struct ParticleDesc;
class Octree;
class AnimationFile;
class InstanceGroup;
class Actor;
class Response;
class ActorBinding;
class Mesh;
class MaterialLib;
class KeywordFile;
class MemFile;

enum SceneFlags : uint32_t {
    SCENEF_FOGCHANGED = 0x4,
    SCENEF_KEEPGLOBALSEARCH = 0x200,  // load flag: global paths and archives stay searched
    SCENEF_REFLECTPLANE = 0x400,      // a reflect plane is set
    SCENEF_ANIMATETEXTURES = 0x800,
    SCENEF_OCTREE = 0x8000,
    SCENEF_STATICCAST = 0x10000,       // shadows of static casters are drawn
    SCENEF_DYNAMICCAST = 0x20000,      // shadows of dynamic casters are drawn
    SCENEF_STATICONDYNAMIC = 0x40000,  // those shadows also fall on dynamic receivers
    SCENEF_DYNAMICONDYNAMIC = 0x80000,
    SCENEF_SHADOWS = 0xF0000,
    // Set by every file load; the projector pass also reads it as "projectors
    // reach static instances".
    SCENEF_PROJECTSTATIC = 0x100000,
    SCENEF_FILELOADED = 0x100000,
    SCENEF_PROJECTDYNAMIC = 0x200000,  // projectors reach dynamic instances
    SCENEF_OMNICHANGED = 0x1000000,
    SCENEF_SPOTCHANGED = 0x2000000,
};

// The render statistics in the order GetRenderStats hands them out; all sum
// over the views of one frame.
enum RenderStat : int32_t {
    RSTAT_GROUPS = 0,  // nothing counts it
    RSTAT_TOTAL = 1,   // meshes of the walked instances
    RSTAT_FARCULL = 2,
    RSTAT_LODCULL = 3,
    RSTAT_SPHERECULL = 4,
    RSTAT_BBOXCULL = 5,
    RSTAT_STRIPS = 6,  // of every bucketed mesh, drawn or not
    RSTAT_TRIANGLES = 8,
    RSTAT_VERTICES = 9,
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
    static constexpr int kNumRenderStats = 10;

    // The defaults, and the light "DefaultDirLight", switched on.
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    uint32_t Flags() const { return mFlags.Flags(); }

    // ---- Lifetime (Scene.cpp) ----
    int32_t Load(const char* fileName, uint32_t loadFlags);
    // Deletes everything the scene holds, leaving an empty scene that can be
    // unlisted and deleted.
    int32_t Clear();

    // ---- Scene file (SceneFile.cpp) ----
    // Loads one file into the scene (Load passes its flags, INCLUDEFILE 0).
    int32_t LoadSceneFile(const char* fileName, uint32_t loadFlags);
    // The top-level loop over one file image, and the block parsers, each
    // called with the reader just past the block's first line.
    int32_t ParseSceneStatements(MemFile* image);
    int32_t ParseViewBlock(KeywordFile& reader, const char* name, View* parent);
    int32_t ParseInstanceBlock(KeywordFile& reader, const char* name, Instance* parent);
    int32_t ParseLightBlock(KeywordFile& reader, const char* name, Instance* parent);
    int32_t ParseProjectorBlock(KeywordFile& reader, const char* name, Instance* parent);
    int32_t ParseReflectionMapperBlock(KeywordFile& reader, const char* name);

    // ---- Settings (Scene.cpp) ----
    void SetAmbientColor(int32_t r, int32_t g, int32_t b);
    void GetAmbientColor(float* r, float* g, float* b) const;
    void GetAmbientColorPacked(uint32_t* rgb) const;
    void GetAmbientColorRGB(int32_t* r, int32_t* g, int32_t* b) const;
    void SetFogColor(int32_t r, int32_t g, int32_t b);
    void SetFogIn(float start);
    void SetFogOut(float end);
    void SetFogDensity(float density);
    void SetFogMode(int32_t mode);
    void GetFogColorRGB(int32_t* r, int32_t* g, int32_t* b) const;
    void SetReflectPlane(float a, float b, float c, float d);
    void SetReflectPlaneVector(const float* plane);
    void GetReflectPlane(float* a, float* b, float* c, float* d) const;
    const float* GetReflectPlaneData() const { return mReflectPlane; }
    Matrix* GetReflectionMatrix() { return &mReflection; }
    void SetShadowIntensity(float intensity) { mShadowIntensity = intensity; }
    int32_t GetMaxShadowUpdates() const { return mMaxShadowUpdates; }
    void SetMaxShadowUpdates(int32_t count) { mMaxShadowUpdates = count; }
    void ResetRenderStats();
    void GetRenderStats(uint32_t* s0, uint32_t* s1 = nullptr, uint32_t* s2 = nullptr, uint32_t* s3 = nullptr,
                        uint32_t* s4 = nullptr, uint32_t* s5 = nullptr, uint32_t* s6 = nullptr, uint32_t* s7 = nullptr,
                        uint32_t* s8 = nullptr, uint32_t* s9 = nullptr) const;
    int32_t GetMaxOmniLightsPerMesh() const { return mMaxOmniPerMesh; }
    void UploadResources(bool meshes, bool textures);
    void UploadInstanceMeshes(Instance* instance, bool flag);
    void AdvanceTextureAnimations(float timeStep);

    // ---- Display aids (SceneDisplay.cpp) ----
    // Each sets or clears one display-aid bit of every mesh of every
    // instance, children included; a normal length above 0 is kept as the
    // scene's.
    void SetOutlineMode(bool on);
    void SetVertexNormals(bool on, float length);
    void SetFaceNormals(bool on, float length);
    void SetBoundingBoxes(bool on);
    // The shadow statistics since the last call as three bars on one row of
    // the target (update attempts, shadows drawn, maps rendered, in units of
    // width / listed shadow objects), each labelled with its count when a
    // font is given (positions in its unscaled units); then the counts
    // restart. Without a listed shadow object only the first bar is drawn.
    void DrawShadowDebug(int32_t x, int32_t y, int32_t width, Surface* target, Font* font);

    // ---- Frames (SceneRender.cpp) ----
    // One frame: lights and texture frames brought up to date, the previous
    // frame presented first when asked, then every view of the view list.
    void Render(bool presentFirst);

    // ---- Instances (SceneInstances.cpp) ----
    int32_t CreateInstance(Instance** out, const char* name, uint32_t flags);
    int32_t CreateInstanceFromFile(Instance** out, const char* name, const char* fileName, MaterialLib* library,
                                   uint32_t flags);
    void DeleteInstance(Instance* instance);
    void AddInstance(Instance* instance);
    // Deletes the instance only when one of the two lists held it.
    void RemoveInstance(Instance* instance);
    Instance* FindInstance(const char* name, Instance* parent);
    int32_t GetNumInstances() const { return mDynamicInstances.Num() + mStaticInstances.Num(); }
    Instance* GetInstance(int32_t index) const;

    // ---- Octree and height probes (Octree.cpp, HatProbes.cpp) ----
    // Indexes the static instances (OctreeBuildOptions; the loader uses grid
    // mode); nothing when the scene has an octree or no static instance.
    void BuildOctree(uint32_t options);
    void DestroyOctree();
    Octree* GetOctree() const { return mOctree; }
    // Moves the instance's probes into world space and tests them against
    // the height targets of every other shown instance; the reference point
    // is the mesh's world centre, or the instance's origin without a mesh.
    void UpdateHatProbes(Instance* instance, Mesh* reference);

    // ---- Particles (Particle.cpp) ----
    // 0, listed by its material's blending; -1 with the creation's message
    // and null in out (nothing is kept).
    int32_t CreateParticleSystem(ParticleSystem** out, const ParticleDesc& desc);
    // Releases and deletes a system of either list; 0.
    int32_t DestroyParticleSystem(ParticleSystem* system);

    // ---- Collision and actors (Collision.cpp, Actor.cpp) ----
    // The instance's collision segments against every moveable, then every
    // static instance, stopping once every point is done.
    void CollideInstance(Instance* instance, uint32_t testFlags);
    // 0, or -1 with "Could not find actor %s" (the instance keeps its actor).
    int32_t SetInstanceActor(Instance* instance, const char* actorName);
    // 0, or -1 with "Could not find actor %s" / "Could not find response %s".
    int32_t BindActorResponse(Instance* instance, const char* actorName, const char* responseName);
    // The scene's one binding of the pair, made when there is none.
    ActorBinding* AddActorBinding(Actor* actor, Response* response);

    // ---- Projectors (SceneProjectors.cpp) ----
    // 0, or -1 with "Error creating projector %s" (nothing is kept). Flag
    // PROJF_BLENDED puts the projector in the blended list, the one drawn.
    int32_t CreateTextureProjector(const char* name, const float position[3], const float direction[3], float radius,
                                   float offset, const char* textureName, int32_t frames, Projector** out,
                                   uint32_t flags);
    int32_t CreateShadowProjector(const char* name, const float position[3], const float direction[3], float radius,
                                  float offset, int32_t width, int32_t height, Projector** out, uint32_t flags);
    int32_t DestroyProjector(Projector* projector);
    // The blended projector of that name attached to no instance.
    void DestroyProjectorByName(const char* name);
    Projector* GetProjector(int32_t index, bool blended) const;
    Projector* FindProjector(const char* name, const Instance* instance, bool blended) const;
    void SetMaxProjectors(int32_t count) { mProjectorLimit = count; }
    void SetProjectorFocusInstance(Instance* instance) { mPreferredProjectorInstance = instance; }
    // The blended projectors a view draws this frame: those whose projection
    // frame holds for it, and when there are more than the projector limit,
    // the nearest (the preferred instance's first) up to the limit.
    int32_t SelectProjectors(View* view, std::vector<Projector*>* out);
    // The static and dynamic receiver lists of a projector for the pass
    // (null when it reaches none).
    void GetProjectorReceivers(const Projector* projector, tsList<Instance>** staticList,
                               tsList<Instance>** dynamicList);
    // Every projector, the listed shadows' too, forgets its receivers (an
    // instance went away); those shadows are marked re-placed.
    void ForgetProjectorReceivers();

    // ---- Shadows (ShadowObject.cpp) ----
    // A shadow object for the caster (replacing its previous one), listed
    // by its owner's kind unless the owner is a child. 0 or -1.
    int32_t CreateShadowObject(Mesh* caster, Instance* owner, int32_t width, int32_t height, uint32_t bits);
    void AddStaticShadowReceiver(Instance* instance, Mesh* mesh);
    // Only while the scene lets shadows fall on dynamic receivers.
    void AddDynamicShadowReceiver(Instance* instance, Mesh* mesh);
    // Every listed shadow falls along d; (0, 0, 0) returns them to their light.
    void SetShadowDirection(const float d[3]);
    // Shadows with a prepared texture draw only that texture, or their maps again.
    void EnableShadows(bool preparedOnly);
    void SetShadowFlags() { mFlags.SetFlags(SCENEF_SHADOWS); }
    void ClearShadowFlags() { mFlags.ClearFlags(SCENEF_SHADOWS); }
    ShadowObject* GetStaticShadow(int32_t index) const;
    ShadowObject* GetMoveableShadow(int32_t index) const;

    // ---- Animation files (AnimationFile.cpp) ----
    // Loads the file, or finds the listed one of the same internal name. 0,
    // or -1 (reported; null through out).
    int32_t LoadAnimationFile(AnimationFile** out, const char* name);
    // Controllers playing it let go of it first.
    int32_t UnloadAnimationFile(AnimationFile* file);
    AnimationFile* FindAnimationFile(const char* name) const;

    // ---- Instance groups (InstanceGroup.cpp) ----
    // A group of this scene, not yet listed (AddInstanceGroup lists it).
    int32_t CreateInstanceGroup(InstanceGroup** out, const char* name, uint32_t flags);
    // Lists (and owns) the group once; returns it.
    InstanceGroup* AddInstanceGroup(InstanceGroup* group);
    InstanceGroup* FindInstanceGroup(const char* name) const;
    void RemoveInstanceGroup(InstanceGroup* group);
    // -1 when the group is not listed.
    int32_t DestroyInstanceGroup(InstanceGroup* group);
    // Every group forgets the instance, light or group (it is going away).
    void ForgetGroupMember(const Instance* instance, const Light* light, const InstanceGroup* group);

    // ---- Reflection mappers (ReflectionMapper.cpp) ----
    // 0, or -1 when the mapper cannot be set up (nothing is kept).
    int32_t CreateReflectionMapper(const char* name, int32_t type, int32_t createTarget, Instance* tracking,
                                   ReflectionMapper** out);
    int32_t DestroyReflectionMapper(int32_t index);
    // Materials linked to the mapper lose the link first.
    void RemoveReflectionMapper(ReflectionMapper* mapper);
    ReflectionMapper* FindReflectionMapper(const char* name) const;
    ReflectionMapper* FindReflectionMapperByInstance(const Instance* instance) const;
    int32_t SetReflectionMapperInstance(const char* name, Instance* instance);
    GraphicsTexture* GetReflectionMapperTexture(const char* name) const;
    // Links every material of the library that names one of the scene's
    // mappers and has none yet (the end of a scene file load).
    void LinkReflectionMappers();
    // The instance goes away: no mapper keeps it as reflector or tracking.
    void ForgetReflectionInstance(Instance* instance);
    void ClearReflectionMappers();

    // ---- Views (View.cpp) ----
    int32_t CreateView(View** out, const char* name, uint32_t flags);
    void DestroyView(View* view);
    View* FindView(const char* name, View* parent);

    // ---- Lights (SceneLights.cpp) ----
    int32_t CreateLight(Light** out, const char* name, uint32_t type, uint32_t flags);
    void DeleteLight(Light* light);
    Light* FindLight(const char* name, Instance* parent);
    // Chooses, for a mesh of the instance with this bounding sphere, the
    // active lights of the list that reach it: at most the per-mesh limit,
    // nearest first when there are more (a moveable light counts 1000000
    // further away).
    void CollectLights(Instance* instance, const float centre[3], float radius, tsList<Light>* lights);
    Light* GetDirectionalLight(int32_t index) const;
    int32_t GetNumOmniLights() const { return mLights[LIGHTGROUP_OMNI].Num(); }
    Light* GetOmniLight(int32_t index) const;
    int32_t GetNumActiveOmniLights() const { return mActiveLights[LIGHTGROUP_OMNI]; }

    // ---- What the renderer reads ----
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

    // Lists a projector made by one of the Create operations, or deletes it
    // and reports the failure.
    int32_t AdoptProjector(Projector* projector, const char* name, int32_t status, Projector** out);

    FlagWord mFlags;
    uint32_t mRenderStats[kNumRenderStats] = {};
    int32_t mMaxShadowUpdates = 8;
    float mNormalLength = 0.1f;
    SortArray mBuckets[kNumBuckets];
    float mAmbient[3] = {0.525f, 0.525f, 0.525f};
    float mFogColor[3] = {};
    float mFogDensity = 0.0f;
    float mFogIn = 0.0f;
    float mFogOut = 100000.0f;
    int32_t mFogMode = FOG_NONE;
    uint32_t mShadowUpdatesThisFrame = 0;
    float mShadowIntensity = 1.0f;
    float mShadowDirection[3] = {};
    float mReflectPlane[4] = {};
    Matrix mReflection;
    tsList<View> mViews;                    // owned, rendered each frame
    tsList<View> mAuxViews;                 // owned, views with flag 0x8000
    tsList<InstanceGroup> mInstanceGroups;  // owned
    tsList<AnimationFile> mAnimationFiles;  // owned
    tsList<Instance> mDynamicInstances;     // owned; top-level moveable instances
    tsList<Instance> mStaticInstances;      // owned; the other top-level instances
    tsList<Instance> mCollisionInstances;   // not owned; instance flag 0x80
    tsList<Mesh> mAnimatedMeshes;           // not owned; meshes with animated stages
    tsList<Instance> mDefaultReflectors;    // not owned
    int32_t mNumProjectors = 0;             // projectors listed in mProjectors
    tsList<Projector> mProjectors;          // owned; unblended, drawn by no pass
    int32_t mNumBlendedProjectors = 0;      // guards the projector pass
    tsList<Projector> mBlendedProjectors;   // owned; the list the projector pass draws
    int32_t mProjectorLimit = 6;
    Instance* mPreferredProjectorInstance = nullptr;
    tsList<ShadowObject> mStaticShadows;       // owned; casters on static instances
    tsList<ShadowObject> mDynamicShadows;      // owned; casters on moveable instances
    tsList<Instance> mStaticShadowReceivers;   // not owned; instance flag 0x100
    tsList<Instance> mDynamicShadowReceivers;  // not owned; instance flag 0x200
    // Projector receivers: static and dynamic, for texture and for shadow
    // projectors. Not owned. The texture pair is the scene's omni-receiver
    // lists (instance flags 0x400 static, 0x800 moveable).
    tsList<Instance> mStaticTextureReceivers;
    tsList<Instance> mDynamicTextureReceivers;
    tsList<Instance> mStaticShadowProjReceivers;
    tsList<Instance> mDynamicShadowProjReceivers;
    tsList<ActorBinding> mActorBindings;          // owned; each actor-response pair once
    tsList<ReflectionMapper> mReflectionMappers;  // owned; updated before each view
    tsList<ParticleSystem> mParticlesA;           // owned; drawn after bucket 2
    tsList<ParticleSystem> mParticlesB;           // owned; drawn after bucket 4
    Octree* mOctree = nullptr;             // owned; built by a load with SCENEF_OCTREE
    uint32_t mOctreeQueries = 0;           // the stamp of the last octree view query
    int32_t mMaxOmniPerMesh = 6;
    int32_t mIncludeDepth = 0;  // INCLUDEFILE nesting of the load under way
    int32_t mActiveLights[LIGHTGROUP_COUNT] = {};
    tsList<Light> mLights[LIGHTGROUP_COUNT];  // owned
};
