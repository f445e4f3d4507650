// Fuzzes the animation file reader: the input is a whole *.ANM file, read
// from memory. An accepted file is attached to a mesh whose channel
// templates name its first tracks (and to one without templates) and posed
// at frames and times across and beyond its range; then everything is freed.
#include <cstdint>
#include <cstring>

#include "Animation.h"
#include "MemFile.h"
#include "Mesh.h"

namespace {

void Exercise(Mesh& mesh, AnimationFile& file) {
    if (mesh.AttachAnimation(&file) != 0) __builtin_trap();
    AnimationController* controller = mesh.mAnimations->Last();
    const int32_t frames = file.GetFrameCount();
    for (int32_t f : {-1, 0, 1, frames / 2, frames - 1, frames, frames + 1}) mesh.SetAnimationFrame(controller, f);
    const float duration = file.GetDuration();
    for (float t : {-1.0f, 0.0f, duration * 0.3f, duration * 0.999f, duration, duration * 2.0f, 1e30f})
        mesh.SetAnimationTime(controller, t);
    controller->Play();
    mesh.UpdateAnimations();
    controller->TogglePause();
    controller->TogglePause();
    mesh.UpdateAnimations();
    controller->Halt();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* memory = new MemFile;
    memory->mData = MemFile::NewBuffer(size);
    if (size) std::memcpy(memory->mData, data, size);
    memory->mSize = uint32_t(size);
    auto* file = new AnimationFile;
    if (file->Read(memory) == 0) {
        // Channels named as the first two tracks, and one no track has.
        Mesh mesh;
        const int32_t channels = 3;
        mesh.mChannels = mesh.AllocateData(size_t(channels) * kAnimationChannelSize);
        mesh.mNumChannels = channels;
        for (int32_t c = 0; c < channels; ++c) {
            AnimationChannel channel;
            const AnimationTrack* track = file->GetTrack(c);
            if (track && c < 2) std::memcpy(channel.name, track->name, sizeof track->name);
            channel.Encode(mesh.mChannels + size_t(c) * kAnimationChannelSize);
        }
        Exercise(mesh, *file);
        Mesh bare;
        Exercise(bare, *file);
    }
    file->Release();
    delete file;
    delete memory;
    return 0;
}
