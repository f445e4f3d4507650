// A placed copy of meshes in a scene, as the renderer reads it.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Mesh;
class Light;
class Material;
class MaterialLib;

enum InstanceFlags : uint32_t {
    INSTF_MOVEABLE = 0x100000,
};

enum InstanceVertexKind : uint32_t {
    IVK_WORLD = 0x1000,
    IVK_WORLDBUMP = 0x8000,
    IVK_THIRD = 0x10000,
};

class Instance : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxLights = 12;

    Instance() = default;
    ~Instance();

    bool IsMoveable() const { return TestFlags(Flags(), INSTF_MOVEABLE) != 0; }
    const float* BoundingBoxCorner(int32_t index) const;
    int32_t NumMeshes() const { return mMeshes.Num(); }
    Mesh* GetMesh(int32_t index) const { return mMeshes.GetAtOrNull(index); }
    int32_t GetVertexCount(uint32_t kind) const;
    int32_t GetNumLights() const { return mNumLights; }
    Light* GetLight(int32_t index) const;

    // Whether any strip of any mesh of the instance draws with the material;
    // with recurse the child instances are asked first. False for null.
    static bool UsesMaterial(const Instance* instance, const Material* material, bool recurse);

    // Reads one VXR file's mesh into the instance (VXRFile.cpp): with lib
    // null the file's own materials, else lib's. 0, or -1 with the error
    // reported; the instance keeps its earlier meshes either way.
    int32_t ReadVXRFile(const char* name, MaterialLib* lib);

    // Built with the math and renderer work.
    void GetOrientation(float* pitch, float* yaw, float* roll) const;
    void ReleaseMeshBuffers();

    Instance* mParent = nullptr;  // null for a top-level instance
    tsList<Instance> mChildren;
    tsList<Mesh> mMeshes;
    // The world Matrix and the world Matrix of the mirror image join here
    // with the math module.
    float mCorners[8][3] = {};
    int32_t mNumWorldVertices = 0;
    int32_t mNumWorldBumpVertices = 0;
    int32_t mNumThirdVertices = 0;
    int32_t mNumLights = 0;  // gathered this frame
    Light* mLights[kMaxLights] = {};
};
