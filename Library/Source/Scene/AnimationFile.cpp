// Animation files: the *.ANM reader and the scene's list of loaded files.
//
// The file (little-endian, no magic, bytes after the last structure ignored):
//   0  name[16]   upper-cased after reading
//   16 u32 flags  0x2 kind 2 (tested first), 0x1 kind 1, neither: no body
//   20 f32 frames per second (held as seconds per frame)
//   24 f32 duration (recomputed for kind 1)
//   28 body: kind 1  u32 T, T x {name[32], i32 id, u32 K, K x 32-byte key}
//            kind 2  u32 G, G x {u32 B, B x {u32 R, R x 32 bytes}}
// A key: f32 time (replaced by i x seconds per frame), f32 position[3],
// f32 rotation x, y, z, w.
//
// Index
//   1. Reading
//   2. Load and Release
//   3. The scene's file list
#include <cmath>
#include <cstring>
#include <new>

#include "Animation.h"
#include "AsciiCase.h"
#include "Instance.h"
#include "KAVFormat.h"
#include "MemFile.h"
#include "Mesh.h"
#include "Scene.h"

// ===================== 1. Reading =====================

namespace {

uint32_t Left(const MemFile* file) {
    return file->mPosition < file->mSize ? file->mSize - file->mPosition : 0;
}

bool ReadBytes(MemFile* file, void* out, uint32_t count) {
    return EngineObject::ReadMemFile(out, file, count) == count;
}

bool ReadU32(MemFile* file, uint32_t* out) {
    uint8_t bytes[4];
    if (!ReadBytes(file, bytes, 4)) return false;
    *out = ReadLE32(bytes);
    return true;
}

float FloatAt(const uint8_t* p) {
    const uint32_t bits = ReadLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// count records of size bytes each fit in what is left of the file (so a
// count can never ask for more memory than the file's own size).
bool CountFits(const MemFile* file, uint32_t count, uint64_t size) {
    return uint64_t(count) * size <= Left(file) && count <= uint32_t(INT32_MAX);
}

}  // namespace

int32_t AnimationFile::Read(MemFile* file) {
    if (!file || !file->mData) return VX_FAIL;
    uint8_t head[kAnimationHeadSize];
    if (!ReadBytes(file, head, sizeof head)) return VX_FAIL;
    std::memcpy(mName, head, kAnimationNameSize);
    mName[kAnimationNameSize - 1] = 0;
    for (char* c = mName; *c; ++c) *c = vxfs::ToUpperAscii(*c);
    Assign(ReadLE32(head + 16));
    const float framesPerSecond = FloatAt(head + 20);
    // Seconds per frame stand in every key time and the duration.
    if (!(framesPerSecond > 0.0f) || !std::isfinite(framesPerSecond)) return VX_FAIL;
    mSecondsPerFrame = 1.0f / framesPerSecond;
    mDuration = FloatAt(head + 24);
    if (TestFlags(Flags(), ANMF_GROUPED)) return ReadGroups(file) ? VX_OK : VX_FAIL;
    if (TestFlags(Flags(), ANMF_TRACKS)) return ReadTracks(file) ? VX_OK : VX_FAIL;
    return VX_OK;
}

bool AnimationFile::ReadTracks(MemFile* file) {
    uint32_t count = 0;
    if (!ReadU32(file, &count) || !CountFits(file, count, kAnimationTrackHeadSize)) return false;
    mTracks = new (std::nothrow) AnimationTrack[count ? count : 1];
    if (!mTracks) return false;
    mTrackCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        AnimationTrack& track = mTracks[i];
        uint8_t head[kAnimationTrackHeadSize];
        if (!ReadBytes(file, head, sizeof head)) return false;
        std::memcpy(track.name, head, kAnimationTrackNameSize);
        track.name[kAnimationTrackNameSize - 1] = 0;
        track.id = int32_t(ReadLE32(head + 32));
        // Channels index the tracks by id: it must be the track's place.
        if (track.id != int32_t(i)) return false;
        const uint32_t keys = ReadLE32(head + 36);
        if (!CountFits(file, keys, kAnimationKeySize)) return false;
        track.keys = new (std::nothrow) AnimationKey[keys ? keys : 1];
        if (!track.keys) return false;
        track.keyCount = int32_t(keys);
        for (uint32_t k = 0; k < keys; ++k) {
            uint8_t bytes[kAnimationKeySize];
            if (!ReadBytes(file, bytes, sizeof bytes)) return false;
            AnimationKey& key = track.keys[k];
            key.time = float(k) * mSecondsPerFrame;
            for (int c = 0; c < 3; ++c) key.position[c] = FloatAt(bytes + 4 + 4 * c);
            key.rotation = Quaternion(FloatAt(bytes + 16), FloatAt(bytes + 20), FloatAt(bytes + 24), FloatAt(bytes + 28));
        }
        if (track.keyCount > mFrameCount) mFrameCount = track.keyCount;
    }
    mDuration = float(mFrameCount) * mSecondsPerFrame;
    return true;
}

bool AnimationFile::ReadGroups(MemFile* file) {
    uint32_t count = 0;
    // Every group holds at least its block count.
    if (!ReadU32(file, &count) || !CountFits(file, count, 4)) return false;
    mGroups = new (std::nothrow) AnimationGroup[count ? count : 1];
    if (!mGroups) return false;
    mGroupCount = int32_t(count);
    mFrameCount = int32_t(count);
    for (uint32_t g = 0; g < count; ++g) {
        AnimationGroup& group = mGroups[g];
        uint32_t blocks = 0;
        if (!ReadU32(file, &blocks) || !CountFits(file, blocks, 4)) return false;
        group.blocks = new (std::nothrow) AnimationRecordBlock[blocks ? blocks : 1];
        if (!group.blocks) return false;
        group.blockCount = int32_t(blocks);
        for (uint32_t b = 0; b < blocks; ++b) {
            AnimationRecordBlock& block = group.blocks[b];
            uint32_t records = 0;
            if (!ReadU32(file, &records) || !CountFits(file, records, kAnimationRecordSize)) return false;
            const uint32_t bytes = records * kAnimationRecordSize;
            block.records = new (std::nothrow) uint8_t[bytes ? bytes : 1];
            if (!block.records) return false;
            block.recordCount = int32_t(records);
            if (!ReadBytes(file, block.records, bytes)) return false;
        }
    }
    return true;
}

// ===================== 2. Load and Release =====================

AnimationFile::~AnimationFile() {
    FreeData();
}

void AnimationFile::FreeData() {
    if (mGroups) {
        for (int32_t g = 0; g < mGroupCount; ++g) {
            for (int32_t b = 0; b < mGroups[g].blockCount && mGroups[g].blocks; ++b) delete[] mGroups[g].blocks[b].records;
            delete[] mGroups[g].blocks;
        }
        delete[] mGroups;
        mGroups = nullptr;
    }
    if (mTracks) {
        for (int32_t t = 0; t < mTrackCount; ++t) delete[] mTracks[t].keys;
        delete[] mTracks;
        mTracks = nullptr;
    }
}

int32_t AnimationFile::Load(const char* name) {
    FreeData();
    mSecondsPerFrame = 1.0f;
    mDuration = 0.0f;
    mTrackCount = mFrameCount = mGroupCount = 0;
    mName[0] = 0;
    MemFile* file = OpenMemFile(name);
    if (!file) {
        ReportError(VX_FAIL, "Error locating animation file %s", name ? name : "");
        return VX_FAIL;
    }
    const int32_t status = Read(file);
    CloseMemFile(file);
    if (status != VX_OK) {
        // Nothing of a refused file stays readable.
        FreeData();
        mTrackCount = mFrameCount = mGroupCount = 0;
        ReportError(VX_FAIL, "Error loading animation file %s", name);
        return VX_FAIL;
    }
    return VX_OK;
}

int32_t AnimationFile::Release() {
    FreeData();
    return VX_OK;
}

// ===================== 3. The scene's file list =====================

int32_t Scene::LoadAnimationFile(AnimationFile** out, const char* name) {
    AnimationFile* file = new AnimationFile;
    if (file->Load(name) != VX_OK) {
        delete file;
        if (out) *out = nullptr;
        return VX_FAIL;
    }
    if (AnimationFile* existing = FindAnimationFile(file->GetName())) {
        file->Release();
        delete file;
        file = existing;
    } else {
        mAnimationFiles.Add(file, true);
    }
    if (out) *out = file;
    return VX_OK;
}

namespace {

// Every controller of the instance's meshes (and its children's) that plays
// the file lets go of it.
void DetachFile(Instance* instance, const AnimationFile* file) {
    for (int32_t m = 0; m < instance->NumMeshes(); ++m) {
        tsList<AnimationController>* controllers = instance->GetMesh(m)->mAnimations;
        for (int32_t c = 0; controllers && c < controllers->Num(); ++c) {
            AnimationController* controller = controllers->GetAtOrNull(c);
            if (controller && controller->GetFile() == file) controller->SetFile(nullptr);
        }
    }
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) DetachFile(instance->mChildren.GetAtOrNull(i), file);
}

}  // namespace

int32_t Scene::UnloadAnimationFile(AnimationFile* file) {
    if (!file) return VX_OK;
    for (tsList<Instance>* list : {&mDynamicInstances, &mStaticInstances})
        for (int32_t i = 0; i < list->Num(); ++i) DetachFile(list->GetAtOrNull(i), file);
    file->Release();
    // A file of another list (or none) is not this scene's to delete.
    if (mAnimationFiles.Find(file)) mAnimationFiles.Remove(file, true);
    return VX_OK;
}

AnimationFile* Scene::FindAnimationFile(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < mAnimationFiles.Num(); ++i) {
        AnimationFile* file = mAnimationFiles.GetAtOrNull(i);
        if (std::strncmp(file->GetName(), name, kAnimationNameSize) == 0) return file;
    }
    return nullptr;
}
