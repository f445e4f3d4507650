// Fuzzes opening and decoding a video from a memory image: a video that
// opens is stepped through a few frames, jumped about and copied into small
// destinations in every surface type; no copy may touch the guard bytes
// around its destination.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BinkVideo.h"

namespace {

void CopyChecked(HBINK video, uint32_t type, int32_t pitch, uint32_t rows, uint32_t x, uint32_t y) {
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> buffer(kGuard * 2 + size_t(pitch) * rows, 0xA5);
    uint8_t* dest = buffer.data() + kGuard;
    BinkCopyToBuffer(video, dest, pitch, rows, x, y, type);
    BinkCopyToBufferRect(video, dest, pitch, rows, x, y, x / 2, y / 2, 9, 7, type | BINKCOPYALL);
    for (size_t i = 0; i < kGuard; ++i)
        if (buffer[i] != 0xA5 || buffer[buffer.size() - 1 - i] != 0xA5) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The library reads the image until it closes: a copy of our own keeps
    // reads past the input visible to the sanitizer.
    std::vector<uint8_t> image(data, data + size);
    HBINK video = BinkOpenMemory(image.data(), image.size(), BINKFROMMEMORY | BINKSNDTRACK);
    if (!video) return 0;
    if (video->Frames < 1 || video->Width < 1 || video->Height < 1) __builtin_trap();
    const uint32_t types[] = {BINKSURFACE24R, BINKSURFACE32, BINKSURFACE32A, BINKSURFACE555, BINKSURFACE565};
    for (uint32_t step = 0; step < 6 && step < video->Frames + 1; ++step) {
        BinkDoFrame(video);
        BinkGetRects(video, 0);
        const uint32_t type = types[step % 5];
        CopyChecked(video, type, 4 * 13 + int32_t(step), 5 + step, step, step / 2);
        BinkNextFrame(video);
        if (video->FrameNum < 1 || video->FrameNum > video->Frames) __builtin_trap();
    }
    BinkGoto(video, video->Frames, 0);
    BinkGoto(video, 1, 0);
    CopyChecked(video, BINKSURFACE32A, 16, 3, 1, 1);
    BinkClose(video);
    return 0;
}
