// A collection of materials read from the engine's binary material-library
// format, which is embedded at the end of every VXR model file and can also
// stand alone. One engine-wide library, g_MaterialLib, holds every material
// in use: each VXR file's library is read into it and materials whose names
// are already there are dropped, so meshes share materials by name. It also
// lists the loaded texture stages with two or more frames, whose timers the
// scene advances, and counts per render bucket how many entries the
// materials can need.
//
// Safety: the reader reads only through the bounded memory-file read and
// checks every count, length and range against the image; a damaged library
// is refused as a whole (-1) and changes nothing the library already held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Material.h"
#include "PowerTable.h"
#include "tsList.h"

class Instance;
class MemFile;

class MaterialLib : public EngineObject, public FlagWord {
public:
    static constexpr int32_t kBuckets = 5;
    // Record sizes without stages, and of a stage without animation.
    static constexpr uint32_t kRecordSize = 972;
    static constexpr uint32_t kOldRecordSize = 796;
    static constexpr uint32_t kStageRecordSize = 172;

    MaterialLib() = default;
    ~MaterialLib();
    MaterialLib(const MaterialLib&) = delete;
    MaterialLib& operator=(const MaterialLib&) = delete;

    // ---- Reading and writing ----
    // 0 for no name; -1 with "Error reading mat lib %s" on failure.
    int32_t Load(const char* fileName);
    // From an open memory file at its position (the embedded form), else
    // the named file with its 16-byte header.
    int32_t Read(const char* fileName, MemFile* file, bool oldForm);
    int32_t ReadBinary(MemFile* file, bool oldForm);
    // Appends the count and every material in the current form.
    int32_t AppendToFile(const char* fileName, int32_t unused = 0);
    int32_t WriteMaterial(FILE* file, const Material* material);
    // One material record in the current form.
    static void EncodeMaterial(const Material* material, std::vector<uint8_t>& out);

    // ---- Contents ----
    int32_t AddMaterial(Material* material, bool owned);
    int32_t RemoveMaterial(Material* material, bool deleteIt);
    // Listed once however often it is added.
    int32_t AddAnimatedStage(TextureStage* stage);
    int32_t RemoveAnimatedStage(TextureStage* stage);
    int32_t NumAnimatedStages() const { return mAnimatedStages.Num(); }
    TextureStage* GetAnimatedStage(int32_t index) const { return mAnimatedStages.GetAtOrNull(index); }
    int32_t NumMaterials() const { return mMaterials.Num(); }
    // The material at index AND 0xFFFF, or null.
    Material* GetMaterial(int32_t index) const;
    int32_t IndexOf(const Material* material) const;
    Material* FindSameName(const Material* material) const;
    Material* FindMaterial(const char* name, Instance* instance = nullptr, bool recurse = false) const;
    int32_t CheckDuplicate(const Material* material) const;
    int32_t NewMaterial(const char* name, Material** out);
    int32_t CreateMaterial(const char* name, Material** out, uint32_t materialFlags, uint32_t stageFlags,
                           const char* textureName);
    int32_t ReleaseMaterial(Material* material, uint32_t flags);
    int32_t ReleaseMaterialByName(const char* name, uint32_t flags);
    void ReleaseAll(uint32_t flags);
    int32_t Clear(bool deleteMaterials);
    int32_t LoadTextures();
    int32_t UnloadTextures();

    void CountBucketShader(int32_t bucket) {
        if (bucket >= 0 && bucket < kBuckets) ++mBucketCounts[bucket];
    }
    int32_t GetBucketShaderCount(int32_t bucket) const {
        return bucket >= 0 && bucket < kBuckets ? mBucketCounts[bucket] : 0;
    }

private:
    // Reads one record into a new material; null (error recorded) when the
    // record is damaged.
    Material* ReadMaterial(MemFile* file, bool oldForm);
    void DeleteMaterial(Material* material);
    // op on every material in list order; the first failure records failure
    // (a format of the material's name) and ends the walk with -1.
    int32_t EveryMaterial(int32_t (Material::*op)(), const char* failure);

    int32_t mBucketCounts[kBuckets] = {};
    tsList<Material> mMaterials;
    tsList<TextureStage> mAnimatedStages;
    tsList<PowerTable> mPowerTables;
};

// Four characters '0'..'}' and a terminator, from a generator of the
// library's own (the process-wide rand is left alone); successive calls give
// different values for the same seed.
void MakeUniqueSuffix(uint32_t seed, char out[5]);

extern MaterialLib g_MaterialLib;

// FindMaterial asks the scene layer (above this one) whether an instance
// draws with a material through this test, which the instance code installs.
typedef bool (*InstanceUseTest)(const Instance* instance, const Material* material, bool recurse);
void SetInstanceUseTest(InstanceUseTest test);
