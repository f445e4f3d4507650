// A mesh in memory and its triangle strips, as the renderer and shading
// code read them. The renderer sits below the scene: it may use only the
// members defined here in the header; loading (VXRFile), fix-up, bounds,
// view tests and vertex access are the scene layer's (Scene/Mesh*.cpp).
//
// Native form: the head's fields are ordinary members and every array is
// its own allocation, owned by the mesh (strips, faces and planes as arrays;
// vertex parts, indices and channel templates in the mesh's data chunks).
// The 32-bit file image is only ever decoded into and encoded from this
// form (VXRFormat.h); nothing here is laid out to match it.
//
// Two forms of strip: the file form (part flags A 0x1, B 0x2, E 0x4, C 0x10,
// D 0x20 with their part pointers, mMaterialIndex naming a material of the
// file's library) as a tool or the VXR decoder builds it, and the loaded
// form Mesh::PostLoad leaves (interleaved 64- or 88-byte vertices, a bound
// material, part flags and pointers clear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Transform.h"

class Instance;
class Material;
class MaterialLib;
class Shader;
class ShadowObject;
class SortArray;
class AnimationController;
class AnimationFile;
class View;
class VantVertexBuffer;
class VantIndexBuffer;
class MeshStrip;
class Mesh;
template <class T>
class tsList;

enum MeshFlags : uint32_t {
    MESHF_INSIDE = 0x1,  // view test results, cleared by every test
    MESHF_STRADDLE = 0x2,
    MESHF_OUTSIDE = 0x4,
    MESHF_CULLED = 0x8,  // by distance or level of detail
    MESHF_VIEWTEST = 0xF,
    MESHF_NODEPTH = 0x10,  // has strips drawn without depth test
    MESHF_TRILIST = 0x20,  // strips hold triangle lists
    MESHF_ANIMATED = 0x80,
    MESHF_BLENDED = 0x100,
    MESHF_SHADOWOBJECT = 0x200,
    MESHF_PROJECTED = 0x400,
    MESHF_UPLOADED_A = 0x800,  // with MESHF_UPLOADED_B: the device copies are current
    MESHF_UPLOADED = 0x1000,   // uploaded since load
    MESHF_CENTRECURRENT = 0x2000,
    MESHF_CORNERSCURRENT = 0x8000,
    MESHF_UPLOADED_B = 0x10000,
    MESHF_COLLTARGET = 0x100000,  // its collision faces stop collision segments
    MESHF_SPHERETARGET = 0x200000,
    MESHF_HATTARGET = 0x400000,  // its collision faces are ground for height probes
    MESHF_HIDDEN = 0x1000000,
    MESHF_CONELIGHTS = 0x2000000,
    MESHF_OMNILIGHTS = 0x4000000,  // receiver: omni lights and projected textures
    MESHF_REFLECT = 0x8000000,
    MESHF_CATEGORY4 = 0x10000000,
    MESHF_DYNAMIC = 0x20000000,  // deformable: vertices rewritten on every upload
};

// Flags a mesh carries only while it is in memory; a file's copy of them is
// dropped on load (a stored upload mark would keep the mesh off the device).
constexpr uint32_t kMeshRuntimeFlags =
    MESHF_VIEWTEST | MESHF_UPLOADED_A | MESHF_UPLOADED | MESHF_CENTRECURRENT | MESHF_CORNERSCURRENT | MESHF_UPLOADED_B;

// The display-aid word, apart from the mesh flags: 0 after loading, set by
// the scene's display switches, read by the renderer (Mesh::GetDisplayFlags).
enum MeshDisplayAids : uint32_t {
    MESHDA_FACENORMALS = 0x1,
    MESHDA_VERTEXNORMALS = 0x2,
    MESHDA_OUTLINE = 0x4,
    MESHDA_BOUNDINGBOX = 0x8,
    MESHDA_EXTRA = 0x10,
};

enum MeshStripFlags : uint32_t {
    MSF_GEOMETRY = 0x1,   // part A
    MSF_BONE = 0x2,       // part B
    MSF_BUMP = 0x4,       // part E
    MSF_WORLDBUMP = 0x8,  // interleaved 88-byte world-bump vertices
    MSF_TEX0 = 0x10,      // part C
    MSF_TEX1 = 0x20,      // part D
    MSF_WORLD = 0x40,     // interleaved 64-byte world vertices
    MSF_PARTS = MSF_GEOMETRY | MSF_BONE | MSF_BUMP | MSF_TEX0 | MSF_TEX1,
    MSF_NOTBLENDED = 0x100,
    MSF_DEPTHBIAS = 0x2000,
    MSF_INDEXED = 0x4000,
    MSF_WVP = 0x8000,  // owner moveable: world x view x projection in c0..c3
    MSF_EMISSIVE = 0x40000,
    MSF_MATERIALBOUND = 0x80000,  // holds a user reference on mMaterial
    MSF_NOFRAMES_A = 0x100000,    // texture frames not advanced
    MSF_NOFRAMES_B = 0x200000,
    MSF_MIRRORED = 0x400000,  // also drawn mirrored in the reflection plane
    MSF_MARK = 0x800000,
    MSF_DATACHANGED = 0x4000000,  // texture coordinates moved by hand
    MSF_DEFORMABLE = 0x10000000,
    MSF_TRILIST = 0x20000000,
};

// Vertex part record sizes (file form) and the interleaved layouts.
enum : int32_t {
    kPartGeometrySize = 32,
    kPartBoneSize = 16,
    kPartTexSize = 32,
    kPartBumpSize = 24,
    kWorldVertexSize = 64,      // A, C
    kWorldBumpVertexSize = 88,  // A, E, C
    kAnimationChannelSize = 180,
};

// A collision face. The strip is held as a native pointer once the mesh is
// loaded; in the file form stripIndex names it.
struct CollisionFace {
    uint16_t vertex[3] = {};
    uint16_t axis = 0;  // 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z
    MeshStrip* strip = nullptr;
    uint32_t stripIndex = 0;
    uint32_t plane = 0;
    float centre[3] = {};
    float radius = 0.0f;
};

struct FacePlane {
    float normal[3];
    float d;
};

class MeshStrip : public FlagWord {
public:
    MeshStrip() = default;

    // Vertex parts: records of 32 (geometry), 16 (bone), 32 (texture 0),
    // 32 (texture 1) and 24 (bump) bytes.
    uint8_t* mGeometry = nullptr;
    uint8_t* mBone = nullptr;
    uint8_t* mTex0 = nullptr;
    uint8_t* mTex1 = nullptr;
    uint8_t* mBump = nullptr;
    int32_t mNumVertices = 0;
    uint8_t* mWorldVertices = nullptr;  // interleaved, per MSF_WORLD / MSF_WORLDBUMP
    int32_t mNumIndices = 0;
    uint16_t* mIndices = nullptr;
    // Where mesh upload placed the strip; null and 0 while not uploaded.
    VantVertexBuffer* mVB = nullptr;
    VantIndexBuffer* mIB = nullptr;
    int32_t mFirstVertex = 0;
    int32_t mFirstIndex = 0;
    uint32_t mMaterialIndex = 0;  // file form: into the file's library
    int32_t mRenderCategory = 0;  // 0..4, from the material's flags
    uint32_t mPrimitiveType = 0;  // a D3DPRIMITIVETYPE value
    int32_t mPrimitiveCount = 0;
    Material* mMaterial = nullptr;
    Shader* mShader = nullptr;  // null until the material shader choice
    int32_t mFrameIndex = 0;
    uint32_t mSpare = 0;  // carried through files, read by nothing
    float mDepthBias = 0.0f;
    Mesh* mMesh = nullptr;  // owner

    // Bytes per interleaved vertex: 88, 64, or 0 when not interleaved.
    int32_t VertexStride() const {
        return TestFlags(Flags(), MSF_WORLDBUMP) ? kWorldBumpVertexSize
               : TestFlags(Flags(), MSF_WORLD)   ? kWorldVertexSize
                                                 : 0;
    }
};

class Mesh : public FlagWord, public EngineObject {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kTagSize = 16;
    static constexpr int32_t kMaxPlanes = 6;  // a view has six frustum planes

    // A new mesh as a tool builds one: radius 1, lodFar 10000, six planes,
    // the identity pose, the current VXR tag; no strips and no name.
    Mesh();
    // A mesh owns its strips, faces, planes and data chunks.
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // ---- Renderer-side reads ----
    int32_t GetNumStrips() const { return mNumStrips; }
    MeshStrip* GetStrip(int32_t index) const {
        if (!mStrips || index < 0 || index >= mNumStrips) return nullptr;
        return &mStrips[index];
    }
    uint32_t GetFlags() const { return Flags(); }
    uint32_t GetDisplayFlags() const { return mDisplayAids; }
    bool IsDynamic() const { return TestFlags(Flags(), MESHF_DYNAMIC) != 0; }
    Instance* GetInstance() const { return mInstance; }
    Instance* GetRootInstance() const;
    bool IsMoveable() const;
    CollisionFace* GetCollisionFaces() const { return mFaces; }
    int32_t GetNumCollisionFaces() const { return mNumFaces; }
    const FacePlane* GetPlane(int32_t plane) const;
    FacePlane* GetPlanes() const { return mPlanes; }
    void CopyBoundingCorners(float out[8][3]) const;
    const char* GetName() const { return mName; }
    float GetRadius() const { return mRadius; }
    // The LOD distances: drawn from near (exclusive) out to far.
    void SetLodIn(float distance) { mLodNear = distance; }
    void SetLodOut(float distance) { mLodFar = distance; }
    float GetLodFar() const { return mLodFar; }

    // ---- Building (tools and the VXR decoder) ----
    // Replace the arrays (contents value-initialised); false when a count is
    // negative or the memory cannot be had.
    bool CreateStrips(int32_t count);
    bool CreateFaces(int32_t count);
    bool CreatePlanes(int32_t count);
    // A zeroed chunk the mesh owns until it is destroyed; null on failure.
    uint8_t* AllocateData(size_t bytes);
    void SetName(const char* name);
    void SetVersionTag(const char tag[kTagSize]);
    void GetVersionTag(char out[kTagSize]) const;

    // ---- Life ----
    // Binds the strips to global materials and interleaves their vertices;
    // 0, or -1 with the error reported and dispatched.
    int32_t PostLoad(MaterialLib* lib, int32_t extraOffset);
    // Undoes PostLoad's material and device side.
    void Release();
    // Files the mesh with its owner's scene: its sort array (one more place
    // there), the animated-texture list and the omni-receiver lists.
    void FileWithScene();
    // 0 or -1 (error recorded). size: the block size the caller expects,
    // checked against the encoded image when above 0.
    int32_t WriteVXR(const char* folder, const char* name, int32_t size, MaterialLib* lib, bool asHeader);

    // ---- Pose and bounds ----
    void SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll);
    void SetPosition(float x, float y, float z);
    void SetOrientation(float pitch, float yaw, float roll);
    void QueryWorldCentre(float* x, float* y, float* z);
    const float* GetLocalCentre() const { return mLocalCentre; }
    const float* GetWorldCentre() const { return mWorldCentre; }
    void SetWorldCentre(float x, float y, float z);
    ShadowObject* GetShadowObject() const { return mShadowObject; }
    void SetShadowObject(ShadowObject* shadow) { mShadowObject = shadow; }
    void SetDisplayFlags(uint32_t bits) { mDisplayAids |= bits; }
    void ClearDisplayFlags(uint32_t bits) { mDisplayAids &= ~bits; }
    void ComputeBounds(bool setCentre);
    void ComputeOrientedBounds(bool setCentre);
    void TransformBounds(const Matrix* matrix);
    void PrepareCollisionFaces(bool stripIsIndex);
    void SetStripValue(float value);
    void SetStripMark(bool on);

    // ---- View tests (Instance::IsVisible) ----
    uint32_t TestSphereInView(View* view, const float* centre, bool ignoreLod);
    uint32_t TestBoxInView(View* view);

    // ---- Per-vertex access; a mesh-wide index runs through the strips ----
    int32_t GetVertexCount() const;
    // format 1: the strip's own layout; 4096: 64 bytes; 32768: 88 bytes.
    uint8_t* GetVertexPointer(int32_t index, int32_t format) const;
    void GetVertexPosition(int32_t index, float* x, float* y, float* z) const;
    void GetVertexNormal(int32_t index, float* x, float* y, float* z) const;
    void GetVertexColor(int32_t index, uint32_t* color) const;
    void SetVertexPosition(int32_t index, const float* x, const float* y, const float* z);
    void SetVertexNormal(int32_t index, const float* x, const float* y, const float* z);
    void SetVertexColor(int32_t index, uint32_t color);
    void SetAllVertexColors(uint32_t color);
    void SetVertex(int32_t index, const void* data, int32_t format);

    // ---- Per-face access (k a collision-face index) ----
    void GetFaceVertices(int32_t k, uint8_t out[96]) const;
    void GetFacePositions(int32_t k, float* p0, float* p1, float* p2) const;
    void GetFaceTexCoord(int32_t k, int32_t corner, float* u, float* v, int32_t set) const;
    void GetFacePlane(int32_t k, FacePlane* out) const;
    Material* GetFaceMaterial(int32_t k) const;
    int32_t CountTriangles() const;

    // Moves the strips' frame positions on for the due animated stages; a
    // TRANSIENT stage past its end hides the owner (SceneRender.cpp).
    void AdvanceTextureFrames();
    // Puts the strips of the material (every strip, each by its own
    // material, when null) at that position of the frame sequence of the
    // stage stageOffset after the level's first; a still stage or a position
    // past the sequence changes nothing (SceneDisplay.cpp).
    void SetTextureFrame(int32_t position, Material* material, int32_t stageOffset);
    // The strips of the material (every strip whose own material animates
    // from stage stageOffset on, when null): a reset shows frame texture 0
    // and stops, a hold stops where the strip is, a start lets both go on.
    void ResetTextureAnimation(Material* material, int32_t stageOffset);
    void StartTextureAnimation(Material* material, int32_t stageOffset);
    void HoldTextureAnimation(Material* material, int32_t stageOffset);
    // The frame count of that stage of the material (of the first strip's
    // material that animates there, when null); 0 for a still stage.
    int32_t GetTextureFrameCount(Material* material, int32_t stageOffset) const;

    // ---- Animations (AnimationController.cpp) ----
    // A controller of its own for the file, its channels bound to the file's
    // tracks by name, rewound to frame 0. 0, or -1 for no file.
    int32_t AttachAnimation(AnimationFile* file);
    void UpdateAnimations();
    // The first controller whose file has this internal name (exact).
    AnimationController* FindAnimationController(const char* name) const;
    // By file name or by controller; nothing (or 0) without a controller.
    void PlayAnimation(const char* name);
    void PlayAnimation(AnimationController* controller);
    void StopAnimation(const char* name);
    void StopAnimation(AnimationController* controller);
    void HaltAnimation(const char* name);
    void HaltAnimation(AnimationController* controller);
    void SetAnimationTime(const char* name, float seconds);
    void SetAnimationTime(AnimationController* controller, float seconds);
    void SetAnimationFrame(const char* name, int32_t frame);
    void SetAnimationFrame(AnimationController* controller, int32_t frame);
    float GetAnimationDuration(const char* name) const;
    float GetAnimationDuration(const AnimationController* controller) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    int32_t GetAnimationFrameCount(const AnimationController* controller) const;

    // ---- The head ----
    float mRadius = 1.0f;
    float mCorners[8][3] = {};
    float mTransformedCorners[8][3] = {};  // world corners
    float mLocalCentre[3] = {};
    float mWorldCentre[3] = {};
    float mLodNear = 0.0f;
    float mLodFar = 10000.0f;
    int32_t mPlaneCount = kMaxPlanes;
    Transform mTransform;
    Instance* mInstance = nullptr;  // owner
    tsList<AnimationController>* mAnimations = nullptr;  // owned, with its controllers
    ShadowObject* mShadowObject = nullptr;
    SortArray* mSortArray = nullptr;
    uint32_t mDisplayAids = 0;
    int32_t mNumStrips = 0;
    MeshStrip* mStrips = nullptr;  // owned array of mNumStrips
    int32_t mNumFaces = 0;
    CollisionFace* mFaces = nullptr;  // owned
    int32_t mNumPlanes = 0;
    FacePlane* mPlanes = nullptr;  // owned
    int32_t mNumChannels = 0;
    uint8_t* mChannels = nullptr;  // 180-byte templates, in a data chunk
    char mName[kNameSize] = {};
    uint8_t mVersionTag[kTagSize] = {};  // scrambled

private:
    // Where the vertex index lies: its strip and its index inside it.
    MeshStrip* FindVertex(int32_t index, int32_t* local) const;
    uint8_t* FaceVertex(int32_t k, int32_t corner) const;

    std::vector<std::unique_ptr<uint8_t[]>> mData;
};
