// An instance places meshes in a scene: it holds the meshes loaded from VXR
// files, a local transform and the world matrix derived from it and its
// parent, and child instances that move with it. Top-level instances live in
// the scene's dynamic (moveable) or static list; children only in their
// parent's child list. Pose setters mark the instance dirty; UpdateTransform
// brings its world data up to date.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Matrix.h"
#include "Transform.h"
#include "tsList.h"

class Mesh;
class Light;
class Material;
class MaterialLib;
class Scene;
class View;
class VantVertexBuffer;
class VantIndexBuffer;
class Instance;
class Actor;
class ActorBinding;
struct CollisionHit;
struct CollisionObject;
struct CollisionSegment;

enum InstanceFlags : uint32_t {
    INSTF_HATTARGET = 0x1,
    INSTF_COLLTARGET = 0x2,
    INSTF_SPHERETARGET = 0x4,
    INSTF_INDYNAMICLIST = 0x10,
    INSTF_INSTATICLIST = 0x20,
    INSTF_HATLOCAL = 0x8,  // height probes are in instance space and follow it
    INSTF_COLLISIONPOINTS = 0x80,
    INSTF_STATICSHADOWRECEIVER = 0x100,
    INSTF_DYNAMICSHADOWRECEIVER = 0x200,
    INSTF_STATICOMNIRECEIVER = 0x400,
    INSTF_MOVEABLEOMNIRECEIVER = 0x800,
    INSTF_VISIBLE = 0x10000,      // passed the last view test
    INSTF_HIDDEN = 0x20000,       // not walked, own matrix not updated
    INSTF_NORENDER = 0x40000,     // its meshes are not queued
    INSTF_GROUPSPHERE = 0x80000,  // top level with children: one bounding sphere
    INSTF_MOVEABLE = 0x100000,
    INSTF_REFLECTS = 0x200000,
    INSTF_DIRTY = 0x400000,
    INSTF_WORLDDONE = 0x800000,
    INSTF_STAMP = 0x1000000,
    INSTF_OWNREFLECTPLANE = 0x2000000,
    INSTF_NOMESHFILE = 0x4000000,
    INSTF_SPECIAL1 = 0x8000000,
    INSTF_SPECIAL2 = 0x10000000,
    INSTF_BILLBOARD = 0x20000000,
    INSTF_HATWORLD = 0x40000000,  // height probes are given in world space
};

enum HatProbeState : uint32_t {
    HATS_NONE = 0,
    HATS_FOUND = 1,       // height found by the face search
    HATS_CONFIRMED = 2,   // height confirmed on the last face (RetestHatProbe)
    HATS_WORLDFOUND = 4,  // the same for the world-mode height
    HATS_WORLDCONFIRMED = 8,
};

// A height-above-terrain probe: a point fixed to an instance (or given in
// world space) and what the last search found under or over it.
struct HatProbe {
    float local[3] = {};
    float world[3] = {};
    Instance* hitInstance = nullptr;
    Mesh* hitMesh = nullptr;
    int32_t face = 0;  // in the hit mesh's collision faces
    uint32_t state = HATS_NONE;
    float height = 0.0f;  // of the face's plane above the probe
    float worldHeight = 0.0f;
    float normal[3] = {};  // the face plane's, as stored
};

enum InstanceVertexKind : uint32_t {
    IVK_WORLD = 0x1000,
    IVK_WORLDBUMP = 0x8000,
    IVK_THIRD = 0x10000,
};

class Instance : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxLights = 12;
    static constexpr int kMaxName = 31;

    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // ---- Construction and loading ----
    // Name upper-cased and cut to 31 characters; creation flags 0x100000
    // moveable, 0x1000000 stamp, 0x20000000 billboard (both moveable too),
    // 0x40000 not rendered; always marks the mesh file not loaded.
    int32_t Init(const char* name, uint32_t flags);
    int32_t LoadMeshFile(const char* name, const char* fileName, MaterialLib* library, uint32_t flags);
    // Reads one VXR file's mesh into the instance (VXRFile.cpp): with lib
    // null the file's own materials, else lib's. 0, or -1 with the error
    // reported; the instance keeps its earlier meshes either way.
    int32_t ReadVXRFile(const char* name, MaterialLib* lib);
    const char* GetName() const { return mName; }
    Scene* GetScene() const { return mScene; }
    Instance* GetParent() const { return mParent; }

    // ---- Meshes (the list does not own them; the instance frees them) ----
    int32_t NumMeshes() const { return mMeshes.Num(); }
    Mesh* GetMesh(int32_t index) const { return mMeshes.GetAtOrNull(index); }
    void AddMesh(Mesh* mesh);
    void RemoveMesh(Mesh* mesh);
    Mesh* FindMesh(const char* name) const;
    void ReleaseMeshBuffers();
    int32_t GetVertexCount(uint32_t kind) const;
    int32_t GetIndexCount() const { return mNumIndices; }
    void SetStripFlags(uint32_t set, uint32_t clear);
    // Adds (du, dv) to texture-coordinate pair `set` (0 or 1) of the strips
    // of the material that still hold their coordinate part, and marks them
    // changed (another set only marks them). Strips whose vertices are
    // interleaved have no such part and are left alone.
    void OffsetTexCoords(const Material* material, int32_t set, float du, float dv);
    // Mesh::SetWorldCentre and Mesh::QueryWorldCentre of mesh `index`;
    // nothing when there is no such mesh.
    void SetMeshWorldCentre(float x, float y, float z, int32_t index);
    void GetMeshWorldCentre(float* x, float* y, float* z, int32_t index) const;
    void ForgetVertexBuffer(VantVertexBuffer* buffer);
    void ForgetIndexBuffer(VantIndexBuffer* buffer);
    // Whether any strip of any mesh of the instance draws with the material;
    // with recurse the child instances are asked first. False for null.
    static bool UsesMaterial(const Instance* instance, const Material* material, bool recurse);

    // ---- Tree ----
    // Refuses the instance itself and its ancestors (a loop).
    void AttachChild(Instance* child);
    void DetachChild(Instance* child, bool keepShadows);
    void RemoveChild(Instance* child);
    bool IsAncestorOf(const Instance* instance) const;
    // Child i in attach order, or null.
    Instance* GetChild(int32_t index) const { return mChildren.GetAtOrNull(index); }

    // ---- Pose (radians; every setter marks the instance dirty) ----
    void SetPosition(float x, float y, float z);
    void Move(float dx, float dy, float dz);
    void GetPosition(float* x, float* y, float* z) const;
    void SetOrientation(float pitch, float yaw, float roll);
    void Rotate(float dp, float dy, float dr);
    void GetOrientation(float* pitch, float* yaw, float* roll) const;
    void SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll);
    void GetPosOrient(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const;
    Matrix* GetWorldMatrix() { return &mWorld; }
    const Matrix* GetWorldMatrix() const { return &mWorld; }
    void CopyWorldMatrix(Matrix* out) const {
        if (out) *out = mWorld;
    }
    Matrix* GetReflectionWorldMatrix() { return &mReflectedWorld; }
    Transform* GetTransform() { return &mTransform; }
    bool UpdateTransform(bool touchMeshes, bool unused = true);
    const float* GetWorldCentre() const { return mWorldCentre; }
    float GetRadius() const { return mRadius; }

    // ---- Visibility ----
    // With a mesh, that mesh's test (its sphere, then its box, and for a
    // reflected mesh its mirror image); without, the whole-instance test.
    bool IsVisible(View* view, Mesh* mesh);
    bool IsInVisGroups(const View* view) const;
    // The frame walk (SceneRender.cpp): the instance and its children for one
    // view, and the queuing of its visible meshes into the sort arrays.
    void Traverse(View* view);
    void QueueMeshes(View* view);
    void SetVisible(int32_t visible, int32_t render, int32_t recursive);
    void GetVisible(bool* visible, bool* render) const;
    void Show();
    void Hide();
    bool IsMoveable() const { return TestFlags(Flags(), INSTF_MOVEABLE) != 0; }
    // Only the flag: which scene list holds the instance is not changed, so
    // it is for an instance not yet listed, or one that stays where it is.
    void SetMoveable(bool on) {
        if (on)
            SetFlags(INSTF_MOVEABLE);
        else
            ClearFlags(INSTF_MOVEABLE);
    }

    // ---- Reflection ----
    // All zero, or a zero normal: back to the scene's plane.
    void SetReflectPlane(float a, float b, float c, float d);
    void SetReflectPlaneVector(const float* plane);
    void GetReflectPlane(float* a, float* b, float* c, float* d) const;
    const float* GetReflectPlaneData() const { return mReflectPlane; }

    // ---- Shadows (ShadowObject.cpp) ----
    // Gives an own mesh a new shadow object (the old one goes), listed in
    // the scene; under a parent instance (given, or the instance's own) it
    // shares the map of the parent's caster instead, and without a casting
    // parent casts nothing. 0, or -1 when the projector cannot be made.
    int32_t SetShadowCaster(Mesh* mesh, Instance* parent, int32_t width, int32_t height, uint32_t bits);
    // Switches the own meshes' shadow objects on or off; with recursive the
    // children's first.
    void EnableShadows(bool on, bool recursive);

    // ---- Display aids and texture frames (SceneDisplay.cpp) ----
    // Set or clear one display-aid bit of every mesh, children first.
    void SetOutlineMode(bool on);
    void SetVertexNormals(bool on);
    void SetFaceNormals(bool on);
    void SetBoundingBoxes(bool on);
    // Mesh::SetTextureFrame, ResetTextureAnimation, StartTextureAnimation
    // and HoldTextureAnimation on each own mesh (children untouched); the
    // first own mesh's non-zero frame count.
    void SetTextureFrame(int32_t position, Material* material, int32_t stageOffset);
    // Mesh::AdvanceTextureFrames on each own mesh.
    void AdvanceTextureFrames();
    void ResetTextureAnimation(Material* material, int32_t stageOffset);
    void StartTextureAnimation(Material* material, int32_t stageOffset);
    void HoldTextureAnimation(Material* material, int32_t stageOffset);
    int32_t GetTextureFrameCount(Material* material, int32_t stageOffset) const;

    // ---- Other ----
    void SetSpecial(uint32_t value, uint32_t which);
    void GetSpecial(uint32_t* value, uint32_t which) const;
    const float* BoundingBoxCorner(int32_t index) const;
    int32_t GetNumLights() const { return mNumLights; }
    Light* GetLight(int32_t index) const;

    // ---- Height probes (HatProbes.cpp) ----
    // count points (three floats each) in instance space; heights -100. 0,
    // or -1 for a negative count or a null point list with a count.
    int32_t SetHatProbes(int32_t count, const float* points);
    void SetHatProbesLocal(bool local);
    void FreeHatProbes();
    int32_t GetNumHatProbes() const { return mNumHatProbes; }
    const HatProbe* GetHatProbe(int32_t i) const { return i >= 0 && i < mNumHatProbes ? &mHatProbes[i] : nullptr; }
    float GetHatProbeRadius() const { return mHatRadius; }
    // Tests the probes against every height-target mesh of other within
    // reach of the reference point (horizontal distance).
    void TestHatProbes(Instance* other, const float reference[3]);
    int32_t TestHatProbesOnMesh(Instance* other, Mesh* mesh, const float reference[3]);
    // Re-tests one probe against the face it hit last; true when the face
    // still gives a height. False for a probe without a hit, or whose hit
    // instance or mesh has left the scene since.
    bool RetestHatProbe(HatProbe* probe);
    // Probe i's height (0 without such a probe); the normal is written only
    // when a face gave it (state 1 or 2).
    float GetHatHeight(int32_t i, float* normal) const;
    float GetHatWorldHeight(int32_t i, float* normal) const;
    void SetHatHeight(int32_t i, float value);
    void ResetHatHeights(float value);
    void ClearHatProbeHits();
    int32_t GetHatProbeWorldPosition(int32_t i, float* out) const;
    int32_t SetHatProbeWorldPosition(int32_t i, const float* in);
    void SetHatTarget(bool on);
    bool IsHatTarget() const { return TestFlags(Flags(), INSTF_HATTARGET) != 0; }

    // ---- Collision and actors (Collision.cpp, Actor.cpp; see Collision.h) ----
    // count segments as the points' local starts and ends (flags 0), replacing
    // any earlier object; the radius holds them around the first mesh's
    // local centre. 0, or -1 for a negative count or no segments with one.
    int32_t CreateCollisionObject(const CollisionSegment* segments, int32_t count);
    void FreeCollisionObject();
    const CollisionObject* GetCollisionObject() const { return mCollision; }
    void SetCollisionRadius(float radius);
    int32_t GetCollisionPointCount() const;
    int32_t SetCollisionPoint(float sx, float sy, float sz, float ex, float ey, float ez, int32_t index);
    bool GetCollisionHit(int32_t index, CollisionHit* out) const;
    void ClearCollisionHit(int32_t index);
    void DisableCollisionPoint(int32_t index, bool off);
    // Moves the points that are not switched off into world space; returns
    // the number switched off.
    int32_t UpdateCollisionPoints();
    // This instance's segments against other's target meshes: 1 when every
    // point was done on entry, else 0.
    int32_t TestCollision(Instance* other, uint32_t testFlags);
    // Hit counts against one mesh: moved by other's world matrix, or as
    // stored (a static target lies in world space).
    int32_t CollideSegmentsWithMesh(Instance* other, Mesh* mesh, uint32_t testFlags);
    int32_t CollideSegmentsWithStaticMesh(Instance* other, Mesh* mesh, uint32_t testFlags);
    void CollideWithInstance(Instance* other, uint32_t testFlags);
    // What both entry operations do first: world matrix and first mesh's
    // centre brought up to date, points moved, done count set. False when
    // there is nothing to test (no object, or every point done).
    bool PrepareCollision();
    // The centre the collision radius is measured from, in world space.
    void GetCollisionCentre(float out[3]) const;
    void SetCollisionTargetMesh(Mesh* mesh, bool on);
    void SetCollisionTarget(bool on, int32_t meshIndex);
    bool IsCollisionTargetMesh(const Mesh* mesh) const;
    bool IsCollisionTarget(int32_t meshIndex) const;
    void DrawCollisionPoints(View* view);
    void SetActor(Actor* actor) { mActor = actor; }
    Actor* GetActor() const { return mActor; }
    void DispatchHit(CollisionHit* hit);

    // Releases everything the instance holds and ends with its removal from
    // the scene (which deletes a top-level instance).
    void Destroy();

    tsList<Mesh> mMeshes;  // not owned: Destroy and RemoveMesh free them
    Instance* mParent = nullptr;
    tsList<Instance> mChildren;  // owned
    float mLocalCentre[3] = {};
    float mWorldCentre[3] = {};
    float mRadius = 10000.0f;
    float mReflectPlane[4] = {};
    Transform mTransform;
    Matrix mWorld;
    Matrix mReflectedWorld;
    uint32_t mVisGroups = 0;  // 0: in every group
    uint32_t mOctreeStamp = 0xFFFFFFFF;
    char mName[kMaxName + 1] = {};
    int32_t mNumLights = 0;  // gathered for the mesh being queued
    Light* mLights[kMaxLights] = {};
    Scene* mScene = nullptr;
    uint32_t mSpecial1 = 0;
    uint32_t mSpecial2 = 0;
    float mCorners[8][3] = {};
    int32_t mNumWorldVertices = 0;
    int32_t mNumWorldBumpVertices = 0;
    int32_t mNumThirdVertices = 0;
    int32_t mNumIndices = 0;
    float mHatRadius = 0.0f;
    int32_t mNumHatProbes = 0;
    HatProbe* mHatProbes = nullptr;  // owned array of mNumHatProbes
    CollisionObject* mCollision = nullptr;  // owned
    Actor* mActor = nullptr;                // not owned: engine-wide
    tsList<ActorBinding> mBindings;         // not owned: the scene's
};
