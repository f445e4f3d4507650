// Animation controllers and the mesh's animation operations (Animation.h).
//
// Index
//   1. Channels
//   2. Posing
//   3. Play state and the per-frame step
//   4. Mesh operations
#include <cmath>
#include <cstring>
#include <new>

#include "Animation.h"
#include "Instance.h"
#include "KAVFormat.h"
#include "Mesh.h"
#include "SceneUtil.h"
#include "Timer.h"

// ===================== 1. Channels =====================

namespace {

// ReadLE32 settles the byte order, and memcpy then moves the bit pattern into the float without a
// pointer cast, so the record needs no alignment.
float FloatAt(const uint8_t* p) {
    const uint32_t bits = ReadLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void PutFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    WriteLE32(p, bits);
}

// Offsets in the 180-byte record.
enum : uint32_t {
    // Each offset is the previous one plus that field's size: the name at 12 takes 60 bytes and
    // ends at 72, the 16 matrix floats run from 76 to 140, and the scale at 168 ends at 180.
    CH_FLAGS = 0,
    CH_BINDING = 4,
    CH_SECOND = 8,
    CH_NAME = 12,
    CH_MATRIXFLAGS = 72,
    CH_MATRIX = 76,
    CH_MODE = 140,
    CH_POSITION = 144,
    CH_ORIENTATION = 156,
    CH_SCALE = 168,
    CH_SIZE = 180,
};

}  // namespace

// Reads field by field, so the result does not depend on the host's byte order. The caller must
// supply CH_SIZE readable bytes.
void AnimationChannel::Decode(const uint8_t* record) {
    flags = ReadLE32(record + CH_FLAGS);
    binding = int32_t(ReadLE32(record + CH_BINDING));
    secondIndex = int32_t(ReadLE32(record + CH_SECOND));
    std::memcpy(name, record + CH_NAME, kNameSize);
    // AttachAnimation passes this name to strcmp, which would run past the field if the record had
    // no terminator.
    name[kNameSize - 1] = 0;
    matrixFlags = ReadLE32(record + CH_MATRIXFLAGS);
    for (int i = 0; i < 16; ++i) matrix[i] = FloatAt(record + CH_MATRIX + 4 * i);
    mode = int32_t(ReadLE32(record + CH_MODE));
    for (int i = 0; i < 3; ++i) {
        position[i] = FloatAt(record + CH_POSITION + 4 * i);
        orientation[i] = FloatAt(record + CH_ORIENTATION + 4 * i);
        scale[i] = FloatAt(record + CH_SCALE + 4 * i);
    }
}

// Mirror of Decode with the same offsets; a field added to one must be added to the other. It
// writes all 180 bytes of the record.
void AnimationChannel::Encode(uint8_t* record) const {
    WriteLE32(record + CH_FLAGS, flags);
    WriteLE32(record + CH_BINDING, uint32_t(binding));
    WriteLE32(record + CH_SECOND, uint32_t(secondIndex));
    std::memcpy(record + CH_NAME, name, kNameSize);
    WriteLE32(record + CH_MATRIXFLAGS, matrixFlags);
    for (int i = 0; i < 16; ++i) PutFloat(record + CH_MATRIX + 4 * i, matrix[i]);
    WriteLE32(record + CH_MODE, uint32_t(mode));
    for (int i = 0; i < 3; ++i) {
        PutFloat(record + CH_POSITION + 4 * i, position[i]);
        PutFloat(record + CH_ORIENTATION + 4 * i, orientation[i]);
        PutFloat(record + CH_SCALE + 4 * i, scale[i]);
    }
}

// ===================== 2. Posing =====================

AnimationController::AnimationController(int32_t channelCount) {
    mTimer = CreateTimer(TIMER_PERFCOUNTER);
    if (channelCount > 0) {
        // A failed allocation leaves the count at 0, as does a count of 0 or less. The channel
        // loops then do nothing, and GetChannel returns null.
        mChannels = new (std::nothrow) AnimationChannel[size_t(channelCount)];
        if (mChannels) mChannelCount = channelCount;
    }
    Assign(ANIMC_PLAYONCE);
}

AnimationController::~AnimationController() {
    DestroyTimer(mTimer);
    delete[] mChannels;
}

// Gate for SetTime and SetFrame. It ensures a file is set before Pose reads it, and a frame count
// of at least 1, so that count - 1 is a valid last frame.
bool AnimationController::HasKeys() const {
    return mFile && mFile->GetTrackCount() > 0 && mFile->GetFrameCount() > 0;
}

// Expects the caller to have checked HasKeys and to pass frame indexes of 0 or more; only the
// upper end is clamped here, separately for each track.
void AnimationController::Pose(int32_t frame, int32_t next, float t) {
    for (int32_t c = 0; c < mChannelCount; ++c) {
        AnimationChannel& channel = mChannels[c];
        if (!channel.IsBound()) continue;
        const AnimationTrack* track = mFile->GetTrack(channel.BoundTrack());
        if (!track || track->keyCount <= 0) continue;
        // A short track holds its last key.
        const AnimationKey& k0 = track->keys[frame < track->keyCount ? frame : track->keyCount - 1];
        const AnimationKey& k1 = track->keys[next < track->keyCount ? next : track->keyCount - 1];
        const float dt = k1.time - k0.time;
        // u is the position between the two keys: with keys at 0.4 and 0.6 seconds, t = 0.5 gives
        // 0.5. When both indexes land on the same key, dt is 0 and u = 0 takes that key as it is,
        // without dividing by zero.
        const float u = dt == 0.0f ? 0.0f : (t - k0.time) / dt;
        Quaternion rotation;
        rotation.Slerp(k0.rotation, k1.rotation, u);
        // Rows 0-2 only: the fourth row is the translation, and element 15
        // stays as the template had it.
        float r[16];
        rotation.ToMatrix(r);
        for (int i = 0; i < 12; ++i) channel.matrix[i] = r[i];
        for (int i = 0; i < 3; ++i) channel.matrix[12 + i] = k0.position[i] + (k1.position[i] - k0.position[i]) * u;
    }
}

// A null mesh is allowed and only sets the flag; Stop relies on this, since it has no mesh to
// pass.
void AnimationController::MarkPosed(Mesh* mesh) {
    SetFlags(ANIMC_POSED);
    if (mesh && mesh->GetInstance()) mesh->GetInstance()->SetFlags(INSTF_DIRTY);
}

void AnimationController::SetTime(Mesh* mesh, float seconds) {
    if (!HasKeys()) return;
    const float duration = mFile->GetDuration();
    const int32_t count = mFile->GetFrameCount();
    float t = seconds > 0.0f ? seconds : 0.0f;  // NaN too
    if (t > duration) t = duration;
    // Scales time to a frame index: with a duration of 2 seconds and 20 frames, t = 0.55 gives
    // 5.5, so frame 5 is blended towards frame 6. A duration of 0 selects frame 0 instead of
    // dividing by it.
    int32_t frame = duration > 0.0f ? TruncToInt(t / duration * float(count)) : 0;
    int32_t next;
    if (frame < count - 1) {
        if (frame < 0) frame = 0;
        next = frame + 1;
    } else {
        // At the end (frame = count) and over the last interval: the last key.
        frame = count - 1;
        // Equal indexes make Pose use u = 0. With 20 frames, t at the full duration gives frame
        // 20, which becomes 19 for both keys. A file with a single frame also comes here.
        next = frame;
    }
    mFrame = frame;
    mTime = t;
    Pose(frame, next, t);
    MarkPosed(mesh);
}

// Copies one key into each bound channel without blending. Without keys it returns before touching
// mFrame or the flags.
void AnimationController::SetFrame(Mesh* mesh, int32_t frame) {
    if (!HasKeys()) return;
    const int32_t count = mFile->GetFrameCount();
    if (frame >= count) frame = count - 1;
    if (frame < 0) frame = 0;
    mFrame = frame;
    // Key frame of each track itself: u is 0 at its own time.
    for (int32_t c = 0; c < mChannelCount; ++c) {
        AnimationChannel& channel = mChannels[c];
        if (!channel.IsBound()) continue;
        const AnimationTrack* track = mFile->GetTrack(channel.BoundTrack());
        if (!track || track->keyCount <= 0) continue;
        // Clamped again per track, because a track may have fewer keys than the file has frames:
        // frame 15 on a track of 10 keys uses key 9.
        const AnimationKey& key = track->keys[frame < track->keyCount ? frame : track->keyCount - 1];
        float r[16];
        key.rotation.ToMatrix(r);
        for (int i = 0; i < 12; ++i) channel.matrix[i] = r[i];
        for (int i = 0; i < 3; ++i) channel.matrix[12 + i] = key.position[i];
    }
    MarkPosed(mesh);
}

// ===================== 3. Play state and the per-frame step =====================

void AnimationController::Play() {
    // Only requests the start; the next Update turns the request into PLAYING and resets the
    // timer. Calling this on a controller that is already playing therefore restarts it from the
    // beginning.
    ClearFlags(ANIMC_STOPPED | ANIMC_PAUSED);
    SetFlags(ANIMC_STARTPENDING);
    if (mTimer) mTimer->Start();
}

void AnimationController::Stop() {
    ClearFlags(ANIMC_STARTPENDING | ANIMC_PLAYING | ANIMC_PAUSED | ANIMC_POSED);
    SetFlags(ANIMC_STOPPED);
    // Follows the flag changes, so a controller with keys ends up with ANIMC_POSED set again. The
    // null mesh means that no instance is marked dirty by a stop.
    SetFrame(nullptr, 0);
    if (mTimer) {
        mTimer->Stop();
        mTimer->Reset(true);
    }
    // SetFrame leaves mTime alone, so the rewind has to clear it separately.
    mTime = 0.0f;
}

// Unlike Stop, this leaves the channel matrices, mFrame and mTime as they are and does not reset
// the timer.
void AnimationController::Halt() {
    ClearFlags(ANIMC_STARTPENDING | ANIMC_PLAYING | ANIMC_PAUSED | ANIMC_POSED);
    SetFlags(ANIMC_STOPPED);
    if (mTimer) mTimer->Stop();
}

void AnimationController::TogglePause() {
    if (TestFlags(Flags(), ANIMC_PAUSED)) {
        // Resuming goes straight to PLAYING and not through STARTPENDING, whose handling in Update
        // would reset the timer and lose the position.
        ClearFlags(ANIMC_PAUSED);
        SetFlags(ANIMC_PLAYING);
        if (mTimer) mTimer->Start();
        return;
    }
    ClearFlags(ANIMC_STARTPENDING | ANIMC_PLAYING | ANIMC_PAUSED | ANIMC_POSED);
    SetFlags(ANIMC_PAUSED);
    if (mTimer) mTimer->Stop();
}

void AnimationController::Update(Mesh* mesh) {
    if (!mFile) return;
    if (TestFlags(Flags(), ANIMC_STARTPENDING)) {
        ClearFlags(ANIMC_STARTPENDING);
        SetFlags(ANIMC_PLAYING);
        mFrame = 0;
        // The timer is reset here as well as started in Play, so time that passed between Play and
        // the first update is not skipped over in the animation.
        if (mTimer) mTimer->Reset(true);
    }
    if (!TestFlags(Flags(), ANIMC_PLAYING)) return;
    // Without a timer the time stays 0, which holds the first pose of any file with a duration
    // above 0.
    float t = mTimer ? float(mTimer->GetTime()) : 0.0f;
    const float duration = mFile->GetDuration();
    if (t >= duration) {
        t = duration;
        // Stop rewinds the time to 0; the end is posed with the time taken
        // here, so the update that reaches the end shows the last pose.
        if (TestFlags(Flags(), ANIMC_PLAYONCE)) {
            Halt();
        } else {
            // Stop must come first, because it clears the STARTPENDING flag that Play sets. The
            // next update then starts again at 0 and any overshoot is dropped: at t = 2.05 with a
            // duration of 2, this update poses 2.0 and the 0.05 is not carried over.
            Stop();
            Play();
        }
    }
    // Stored here as well as in SetTime, which returns early for a file without keys; the current
    // time then still advances. It also replaces the 0 that Stop has just written when wrapping.
    mTime = t;
    SetTime(mesh, t);
}

// ===================== 4. Mesh operations =====================

int32_t Mesh::AttachAnimation(AnimationFile* file) {
    if (!file) return VX_FAIL;
    if (!mAnimations) mAnimations = new tsList<AnimationController>;
    // Without channel templates the controller gets a single default channel, which is bound below
    // by position and not by name.
    const bool templates = mNumChannels > 0 && mChannels;
    auto* controller = new AnimationController(templates ? mNumChannels : 1);
    if (templates) {
        for (int32_t c = 0; c < controller->GetChannelCount(); ++c) {
            AnimationChannel* channel = controller->GetChannel(c);
            // mChannels holds packed records, so template c starts at c times
            // kAnimationChannelSize bytes.
            channel->Decode(mChannels + size_t(c) * kAnimationChannelSize);
            // Drops the binding stored in the template. The low byte of -1 is 255, so the channel
            // counts as unbound unless a track name matches.
            channel->binding = -1;
            // The first track of the name; one the binding's low byte cannot
            // name stays unbound.
            for (int32_t t = 0; t < file->GetTrackCount() && t < AnimationChannel::kUnbound; ++t)
                if (std::strcmp(file->GetTrack(t)->name, channel->name) == 0) {
                    channel->binding = t;
                    break;
                }
        }
    } else if (AnimationChannel* channel = controller->GetChannel(0)) {
        // The lone channel follows track 0 whatever its name, or stays unbound when the file has
        // no tracks.
        channel->binding = file->GetTrackCount() > 0 ? 0 : -1;
    }
    mAnimations->Add(controller, true);
    // The file must be set before Stop, whose SetFrame poses frame 0 from it and would otherwise
    // return at once. A newly attached animation thus stands at its first pose until it is played.
    controller->SetFile(file);
    controller->Stop();
    return VX_OK;
}

// A mesh without attached animations has a null list, which the loop condition catches.
// Controllers run in list order, each posing its own copies of the channels.
void Mesh::UpdateAnimations() {
    for (int32_t i = 0; mAnimations && i < mAnimations->Num(); ++i) {
        AnimationController* controller = mAnimations->GetAtOrNull(i);
        if (controller && controller->GetFile()) controller->Update(this);
    }
}

// Compares the file's internal name exactly, including case, and returns the first match. If one
// file is attached twice, the second controller can only be reached by pointer.
AnimationController* Mesh::FindAnimationController(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; mAnimations && i < mAnimations->Num(); ++i) {
        AnimationController* controller = mAnimations->GetAtOrNull(i);
        if (controller && controller->GetFile() && std::strcmp(controller->GetFile()->GetName(), name) == 0)
            return controller;
    }
    return nullptr;
}

void Mesh::PlayAnimation(AnimationController* controller) {
    if (controller) controller->Play();
}
// The overloads taking a name search and then forward to the pointer versions. An unknown name
// becomes a null controller, which those ignore, so nothing is reported.
void Mesh::PlayAnimation(const char* name) {
    PlayAnimation(FindAnimationController(name));
}
void Mesh::StopAnimation(AnimationController* controller) {
    if (controller) controller->Stop();
}
void Mesh::StopAnimation(const char* name) {
    StopAnimation(FindAnimationController(name));
}
void Mesh::HaltAnimation(AnimationController* controller) {
    if (controller) controller->Halt();
}
void Mesh::HaltAnimation(const char* name) {
    HaltAnimation(FindAnimationController(name));
}
// Passes this mesh along, so its instance is marked dirty after the pose; StopAnimation does not
// do that.
void Mesh::SetAnimationTime(AnimationController* controller, float seconds) {
    if (controller) controller->SetTime(this, seconds);
}
void Mesh::SetAnimationTime(const char* name, float seconds) {
    SetAnimationTime(FindAnimationController(name), seconds);
}
void Mesh::SetAnimationFrame(AnimationController* controller, int32_t frame) {
    if (controller) controller->SetFrame(this, frame);
}
void Mesh::SetAnimationFrame(const char* name, int32_t frame) {
    SetAnimationFrame(FindAnimationController(name), frame);
}
// Returns 0 for a null controller or one without a file, so an unknown name cannot be told apart
// from an animation of zero length.
float Mesh::GetAnimationDuration(const AnimationController* controller) const {
    return controller && controller->GetFile() ? controller->GetFile()->GetDuration() : 0.0f;
}
float Mesh::GetAnimationDuration(const char* name) const {
    return GetAnimationDuration(FindAnimationController(name));
}
int32_t Mesh::GetAnimationFrameCount(const AnimationController* controller) const {
    return controller && controller->GetFile() ? controller->GetFile()->GetFrameCount() : 0;
}
int32_t Mesh::GetAnimationFrameCount(const char* name) const {
    return GetAnimationFrameCount(FindAnimationController(name));
}
