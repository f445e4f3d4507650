// Animation files (*.ANM) and the controllers that play them on meshes.
//
// A file holds named tracks of keys sampled at a fixed frame rate (kind 1),
// or grouped records nothing plays (kind 2). A scene keeps its files in a
// list shared by upper-cased internal name; a mesh keeps one controller per
// attached file. A controller copies the mesh's channel templates, binds each
// channel by name to a track, and poses every bound channel's matrix: the
// rotation slerped into rows 0-2, the translation lerped into elements 12-14.
// Nothing in the renderer reads a channel's pose back.
//
//   AnimationFile.cpp        the reader, the scene's file list
//   AnimationController.cpp  the controller, the mesh's animation operations
//
// Decisions where the file or the caller could break the controller:
//   - the reader checks every count against the bytes left, forces the name
//     terminators, and refuses a frame rate that is not a positive finite
//     number and a track whose id is not its position in the file;
//   - a channel is bound to a track's position (= its id), and only below
//     255 (the low byte of the binding; 255 means unbound);
//   - a track shorter than the file's frame count holds its last key; a
//     track without keys poses nothing;
//   - a file with no track to play (kind 2, or no keys) attaches, but its
//     controller poses nothing;
//   - negative times and frames count as 0;
//   - the update that reaches the end poses the end time, not the rewound 0;
//   - unloading a file detaches the controllers playing it; a mesh frees its
//     controllers.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Quaternion.h"
#include "tsList.h"

class MemFile;
class Mesh;
class Matrix;
class Timer;

enum AnimationFileFlags : uint32_t {
    ANMF_TRACKS = 0x1,   // kind 1
    ANMF_GROUPED = 0x2,  // kind 2; wins over kind 1
};

// The controller's play state.
enum AnimationControllerFlags : uint32_t {
    ANIMC_STARTPENDING = 0x100,  // the next update restarts from frame 0
    ANIMC_STOPPED = 0x200,
    ANIMC_PAUSED = 0x400,
    ANIMC_PLAYING = 0x800,
    ANIMC_POSED = 0x1000,
    ANIMC_PLAYONCE = 0x2000,  // at the end: halt on the last pose (else wrap)
};

// Sizes of the stored records.
enum : uint32_t {
    kAnimationNameSize = 16,
    kAnimationTrackNameSize = 32,
    kAnimationKeySize = 32,
    kAnimationRecordSize = 32,
    kAnimationHeadSize = 28,
    kAnimationTrackHeadSize = 40,
};

struct AnimationKey {
    float time = 0.0f;  // seconds: key i is at i x seconds per frame
    float position[3] = {};
    Quaternion rotation;
};

struct AnimationTrack {
    char name[kAnimationTrackNameSize] = {};
    int32_t id = -1;
    int32_t keyCount = 0;
    AnimationKey* keys = nullptr;  // owned
};

struct AnimationRecordBlock {
    int32_t recordCount = 0;
    uint8_t* records = nullptr;  // owned, recordCount x 32 bytes
};

struct AnimationGroup {
    int32_t blockCount = 0;
    AnimationRecordBlock* blocks = nullptr;  // owned
};

class AnimationFile : public FlagWord, public EngineObject {
public:
    AnimationFile() = default;
    // Frees what Release has not.
    ~AnimationFile();
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;

    // Reads the named file through the file search. 0, or -1 with "Error
    // locating animation file %s" or "Error loading animation file %s".
    int32_t Load(const char* name);
    // The file's fields in file order from the current position; 0, or -1
    // for a file whose counts or values its bytes do not back.
    int32_t Read(MemFile* file);
    // Frees the tracks and groups (counts stay; the file is only deleted
    // afterwards).
    int32_t Release();

    const char* GetName() const { return mName; }
    float GetDuration() const { return mDuration; }
    int32_t GetFrameCount() const { return mFrameCount; }
    float GetSecondsPerFrame() const { return mSecondsPerFrame; }
    int32_t GetTrackCount() const { return mTracks ? mTrackCount : 0; }
    const AnimationTrack* GetTrack(int32_t index) const {
        return mTracks && index >= 0 && index < mTrackCount ? &mTracks[index] : nullptr;
    }
    int32_t GetGroupCount() const { return mGroups ? mGroupCount : 0; }
    const AnimationGroup* GetGroup(int32_t index) const {
        return mGroups && index >= 0 && index < mGroupCount ? &mGroups[index] : nullptr;
    }

private:
    void FreeData();
    bool ReadTracks(MemFile* file);
    bool ReadGroups(MemFile* file);

    char mName[kAnimationNameSize] = {};
    float mSecondsPerFrame = 1.0f;
    float mDuration = 0.0f;
    int32_t mTrackCount = 0;
    AnimationTrack* mTracks = nullptr;  // owned
    int32_t mFrameCount = 0;
    int32_t mGroupCount = 0;
    AnimationGroup* mGroups = nullptr;  // owned
};

// One animated part of a mesh: the 180-byte record of the mesh image,
// decoded field by field.
struct AnimationChannel {
    static constexpr int32_t kUnbound = 255;
    static constexpr int32_t kNameSize = 60;

    uint32_t flags = 0;
    int32_t binding = 1;  // low byte: the bound track; 255 unbound
    int32_t secondIndex = -1;
    char name[kNameSize] = {};
    // The transform image: the matrix (its flag word and 16 floats, rows,
    // translation in the fourth), mode, position, orientation and scale.
    uint32_t matrixFlags = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t mode = 2;
    float position[3] = {};
    float orientation[3] = {};
    float scale[3] = {1, 1, 1};

    int32_t BoundTrack() const { return binding & 0xFF; }
    bool IsBound() const { return BoundTrack() < kUnbound; }
    // From and into a record of the mesh image (180 bytes); the name always
    // ends inside its field.
    void Decode(const uint8_t* record);
    void Encode(uint8_t* record) const;
};
static_assert(sizeof(AnimationChannel) == 180, "a channel is its 180-byte record");

class AnimationController : public FlagWord, public EngineObject {
public:
    // channelCount default channels (at least 0), play once, a timer of its own.
    explicit AnimationController(int32_t channelCount);
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // Poses every bound channel at t seconds (clamped to 0 .. duration);
    // through a mesh, its instance is marked dirty.
    void SetTime(Mesh* mesh, float seconds);
    // Poses every bound channel at key n (clamped to the frame range); the
    // current time is not changed.
    void SetFrame(Mesh* mesh, int32_t frame);
    void Play();
    // Rewinds to frame 0 (posed without a mesh).
    void Stop();
    // Stops where it stands.
    void Halt();
    void TogglePause();
    bool IsPlaying() const { return TestFlags(Flags(), ANIMC_STARTPENDING | ANIMC_PLAYING) != 0; }
    // The per-frame step; the update that reaches the end shows the last pose.
    void Update(Mesh* mesh);

    AnimationFile* GetFile() const { return mFile; }
    void SetFile(AnimationFile* file) { mFile = file; }
    Timer* GetTimer() const { return mTimer; }
    int32_t GetCurrentFrame() const { return mFrame; }
    float GetCurrentTime() const { return mTime; }
    int32_t GetChannelCount() const { return mChannelCount; }
    AnimationChannel* GetChannel(int32_t index) const {
        return index >= 0 && index < mChannelCount ? &mChannels[index] : nullptr;
    }

private:
    // Poses every bound channel at t between keys frame and next of its
    // track (key indexes clamped per track).
    void Pose(int32_t frame, int32_t next, float t);
    void MarkPosed(Mesh* mesh);
    bool HasKeys() const;

    Timer* mTimer = nullptr;  // owned
    int32_t mFrame = 0;
    float mTime = 0.0f;
    int32_t mChannelCount = 0;
    AnimationChannel* mChannels = nullptr;  // owned
    AnimationFile* mFile = nullptr;         // not owned
};
