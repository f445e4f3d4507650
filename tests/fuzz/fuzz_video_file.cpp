// Fuzzes the engine's videos opened by name: the input is written as a video
// file in the working folder and opened as the engine does (the name gets
// its extension, the file is found and decoded straight from disk), shared
// through the video list, and played into textures of every video format,
// whole and by changed rectangles, at offsets, frame by frame with the clock
// driven, and by frame number. The engine runs on the reference device on an
// offscreen window, started once.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BinkVideo.h"
#include "EngineCore.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "TestWindow.h"
#include "VideoFile.h"

namespace {

struct Stage {
    GraphicsTexture* texture;
    int32_t x, y;
    uint32_t copyFlags;
};

// The engine and the textures live for the whole run.
struct Rig {
    EngineCore* core = nullptr;
    std::vector<Stage> stages;
};

Rig* Start() {
    char folder[] = "/tmp/fuzz_video_file_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    setenv("XDG_DATA_HOME", folder, 1);
    HWND window = vxtest::OpenTestWindow("video", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240);
    auto* rig = new Rig;
    EngineCore*& core = rig->core;
    EngineConfig config;
    config.SetFlags(ENGCF_NOSYSINFO);
    if (!window || CreateEngineCore(&core, config) != VX_OK) std::abort();
    core->SetWindowHandles(window, window, vxtest::kInstance);
    if (core->SetVideoMode(0, 320, 240, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0) != VX_OK) std::abort();
    const struct {
        int32_t size;
        PixelFormatCode format;
        uint32_t kinds;
        int32_t x, y;
        uint32_t copyFlags;
    } kStages[] = {
        {64, PFC_A8R8G8B8, SYSTEMTEXTURE, 0, 0, 0},
        {16, PFC_X8R8G8B8, SYSTEMTEXTURE, -5, 3, VIDEOCOPY_WHOLEFRAME},
        {32, PFC_R5G6B5, SYSTEMTEXTURE | VIDEOTEXTURE, 7, -9, VIDEOCOPY_ALLPIXELS},
        {8, PFC_A1R5G5B5, SYSTEMTEXTURE, 2, 2, VIDEOCOPY_INTERLACED},
        {16, PFC_R8G8B8, SYSTEMTEXTURE, 0, 0, VIDEOCOPY_WHOLEFRAME | VIDEOCOPY_ALLPIXELS},
    };
    std::vector<Stage>& stages = rig->stages;
    int n = 0;
    for (const auto& s : kStages) {
        GraphicsTexture* t = nullptr;
        const std::string name = "screen" + std::to_string(n++);
        if (EngineObject::CreateTexture(&t, name.c_str(), s.size, s.size, s.format, 1, s.kinds, 0) == VX_OK && t)
            stages.push_back({t, s.x, s.y, s.copyFlags});
    }
    if (stages.empty()) std::abort();
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Rig* rig = Start();
    const std::vector<Stage>& stages = rig->stages;
    static double now = 100.0;
    FILE* f = std::fopen("CLIP.BIK", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    vxbink::SetTestClock(now);
    VideoFile* video = nullptr;
    if (EngineObject::CreateVideoFile(&video, "clip", 0, nullptr) != VX_OK) {
        if (video) __builtin_trap();  // a failed open hands nothing out
        return 0;
    }
    VideoFile* again = nullptr;
    if (EngineObject::CreateVideoFile(&again, "CLIP.BIK", 0, nullptr) != VX_OK || again != video) __builtin_trap();
    EngineObject::DestroyVideoFile(again);
    if (video->GetWidth() < 1 || video->GetHeight() < 1 || video->GetFrameCount() < 1) __builtin_trap();

    for (int step = 0; step < 8; ++step) {
        const Stage& s = stages[size_t(step) % stages.size()];
        EngineObject::UpdateVideoTexture(video, s.texture, s.x, s.y, s.copyFlags);
        video->DecodeNextFrame(s.texture, s.y, s.x, s.copyFlags | VIDEOCOPY_ONLYWHENDUE);
        if (video->GetFrame() < 0 || video->GetFrame() >= video->GetFrameCount()) __builtin_trap();
        vxbink::SetTestClock(now += 0.25);
    }
    const int32_t frames = video->GetFrameCount();
    for (int32_t frame : {frames - 1, 0, frames / 2, frames})
        video->DecodeFrameAt(stages[0].texture, frame, 1, 1, VIDEOCOPY_WHOLEFRAME);
    video->GotoFrame(frames - 1);
    EngineObject::DestroyVideoFileByName("clip");
    if (vxbink::OpenHandleCount() != 0) __builtin_trap();
    return 0;
}
