// A technique: one named shader at one shader level, its passes (each a
// vertex and a pixel shader, shared with the ShaderManager), descriptions,
// fallback names, and the per-bucket bookkeeping the draw path uses to draw
// everything queued for the shader in one go.
#pragma once

#include <cstdint>

#include "ShaderProps.h"
#include "tsList.h"

class VertexShader;
class PixelShader;
class Material;
class Scene;
class BucketEntry;

// The materials queued with a shader in one render bucket this frame; the
// room is the number of materials registered with the shader there.
struct MaterialList {
    int32_t count = 0;
    int32_t capacity = 0;
    Material** materials = nullptr;  // owned array of capacity entries

    explicit MaterialList(int32_t room);
    ~MaterialList();
    MaterialList(const MaterialList&) = delete;
    MaterialList& operator=(const MaterialList&) = delete;
    // False (nothing added) when the list is full.
    bool Append(Material* material);
};

class Shader : public ShaderProps {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr int32_t kMaxPasses = 8;
    static constexpr int32_t kNumBuckets = 5;

    Shader();
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Copies name and description (63 characters each) when given, sets the
    // level number, and replaces the long description with a copy when one
    // is given.
    int32_t SetInfo(const char* name, int32_t level, const char* description, const char* longDescription);
    // Empties the names and passes (the vertex and pixel shaders stay with
    // the manager) and deletes the material lists.
    int32_t Clear();
    // Passes are kept in the order added; the number is not used.
    int32_t AppendPass(int32_t pass, VertexShader* vertexShader, PixelShader* pixelShader);

    // Variant 0 the pass's vertex shader; 1 and 2 its variants when it has
    // them, else itself; null for other variants or passes outside 0..7.
    VertexShader* GetVertexShader(int32_t variant, int32_t pass) const;
    PixelShader* GetPixelShader(int32_t pass) const;
    // One pass (pass 0) without active omni lights in the scene; with them,
    // the last pass.
    void GetPassRange(const Scene* scene, int32_t unused, int32_t* firstPass, int32_t* passCount) const;
    int32_t GetPassCount() const { return mPassCount; }
    int32_t GetLevel() const { return mLevel; }
    const char* GetName() const { return mName; }
    const char* GetDescription() const { return mDescription; }
    const char* GetLongDescription() const { return mLongDescription; }
    const char* GetDowngradeName() const { return mDowngradeName; }
    const char* GetUpgradeName() const { return mUpgradeName; }
    int32_t GetIndex() const { return mIndex; }
    bool IsPublic() const { return mPublic != 0; }
    void SetIndex(int32_t index) { mIndex = index; }
    void SetPublic(bool on) { mPublic = on ? 1 : 0; }
    void SetDowngradeName(const char* name);
    void SetUpgradeName(const char* name);

    // The shader's own property table (types 1 integer, 2 integer made
    // float, 3 colour bytes from the pointer, 4 raw).
    int32_t SetProp(int32_t i, uint32_t type, intptr_t value);
    int32_t GetProp(int32_t i, void* out) const;

    // ---- Render buckets (bucket outside 0..4: null, 0 or nothing) ----
    // Registers (unregisters) a material once per bucket; the bucket's
    // material list is made anew with room for every registered material.
    // Defined with the materials (Shading/ShaderMaterials.cpp).
    void AddMaterial(Material* material, int32_t bucket);
    void RemoveMaterial(Material* material, int32_t bucket);
    int32_t GetRegisteredCount(int32_t bucket) const;
    MaterialList* GetBucketMaterials(int32_t bucket) const;
    BucketEntry* GetBucketEntry(int32_t bucket) const;
    void SetBucketEntry(int32_t bucket, BucketEntry* entry);
    void SetBucketValue(int32_t value, int32_t bucket);
    int32_t GetBucketValue(int32_t bucket) const;
    void SetBucketMark(int32_t bucket, uint8_t value);
    uint8_t GetBucketMark(int32_t bucket) const;

private:
    static bool ValidBucket(int32_t b) { return b >= 0 && b < kNumBuckets; }
    // Makes the bucket's list anew for its registered count.
    void RemakeMaterialList(int32_t bucket);

    char mName[kNameSize] = {};
    char mDescription[kNameSize] = {};
    char* mLongDescription = nullptr;  // owned
    int32_t mLevel = 0;
    int32_t mPassCount = 0;
    int32_t mIndex = 0;
    ShaderProp mOwnProps[kMaxEntries];
    tsList<VertexShader> mVertexPasses;  // not owned
    tsList<PixelShader> mPixelPasses;    // not owned
    char mDowngradeName[kNameSize] = {};
    char mUpgradeName[kNameSize] = {};
    uint8_t mBucketMarks[kNumBuckets] = {};
    int32_t mBucketValues[kNumBuckets] = {};
    int32_t mRegistered[kNumBuckets] = {};
    MaterialList* mMaterialLists[kNumBuckets] = {};
    BucketEntry* mBucketEntries[kNumBuckets] = {};
    uint8_t mPublic = 1;
};
