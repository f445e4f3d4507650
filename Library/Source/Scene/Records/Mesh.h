// A mesh in memory and its triangle strips, as the renderer and shading
// code read them. The renderer sits below the scene: it may use only the
// members defined here in the header. Loading, upload and drawing arrive with their own modules.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"

class Instance;
class Material;
class Shader;
class VantVertexBuffer;
class VantIndexBuffer;
class MeshStrip;
class Mesh;

enum MeshFlags : uint32_t {
    MESHF_FACENORMALS = 0x1,  // display aids: 0 after loading, set by the viewer
    MESHF_VERTEXNORMALS = 0x2,
    MESHF_OUTLINE = 0x4,
    MESHF_BOUNDINGBOX = 0x8,
    MESHF_DISPLAYAID = 0x10,
    MESHF_UPLOADED_A = 0x800,  // with MESHF_UPLOADED_B: the device copies are current
    MESHF_UPLOADED = 0x1000,   // uploaded since load
    MESHF_UPLOADED_B = 0x10000,
    MESHF_CONELIGHTS = 0x2000000,
    MESHF_OMNILIGHTS = 0x4000000,
    MESHF_DYNAMIC = 0x20000000,  // vertices rewritten on every upload
};

enum MeshStripFlags : uint32_t {
    MSF_GEOMETRY = 0x1,
    MSF_BONE = 0x2,
    MSF_BUMP = 0x4,
    MSF_WORLDBUMP = 0x8,  // interleaved 88-byte world-bump vertices
    MSF_TEX0 = 0x10,
    MSF_TEX1 = 0x20,
    MSF_WORLD = 0x40,  // interleaved 64-byte world vertices
    MSF_INDEXED = 0x4000,
    MSF_WVP = 0x8000,           // world x view x projection in c0..c3
    MSF_NOFRAMES_A = 0x100000,  // texture frames not advanced
    MSF_NOFRAMES_B = 0x200000,
    MSF_MIRRORED = 0x400000,  // also drawn mirrored in the reflection plane
};

// A collision face. The strip is held as a native pointer, not squeezed into
// the 32-bit slot a file image has for it.
struct CollisionFace {
    uint16_t vertex[3] = {};
    uint16_t axis = 0;
    MeshStrip* strip = nullptr;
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
    int32_t mRenderCategory = 0;  // 0..4, from the material's flags
    uint32_t mPrimitiveType = 0;  // a D3DPRIMITIVETYPE value
    int32_t mPrimitiveCount = 0;
    Material* mMaterial = nullptr;
    Shader* mShader = nullptr;  // null until the material shader choice
    int32_t mFrameIndex = 0;
    Mesh* mMesh = nullptr;  // owner
};

class Mesh : public FlagWord, public EngineObject {
public:
    Mesh() = default;
    // A mesh owns its strips.
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    int32_t GetNumStrips() const { return mNumStrips; }
    MeshStrip* GetStrip(int32_t index) const {
        if (!mStrips || index < 0 || index >= mNumStrips) return nullptr;
        return &mStrips[index];
    }
    uint32_t GetFlags() const { return Flags(); }
    bool IsDynamic() const { return TestFlags(Flags(), MESHF_DYNAMIC) != 0; }
    Instance* GetInstance() const { return mInstance; }
    Instance* GetRootInstance() const;
    bool IsMoveable() const;
    CollisionFace* GetCollisionFaces() const { return mFaces; }
    int32_t GetNumCollisionFaces() const { return mNumFaces; }
    const FacePlane* GetPlane(int32_t plane) const;
    void CopyBoundingCorners(float out[8][3]) const;

    // Built with the math and material work.
    void TransformBounds(const class Matrix* matrix);
    void PostLoad();
    void AdvanceTextureFrames();

    int32_t mNumStrips = 0;
    MeshStrip* mStrips = nullptr;  // owned array of mNumStrips
    int32_t mNumFaces = 0;
    CollisionFace* mFaces = nullptr;  // owned
    int32_t mNumPlanes = 0;
    FacePlane* mPlanes = nullptr;  // owned
    float mCorners[8][3] = {};
    float mTransformedCorners[8][3] = {};
    Instance* mInstance = nullptr;  // owner
};
