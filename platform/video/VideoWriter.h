// Writing short video files with FFmpeg's encoders: the videos the engine's
// video stages play are made by our tools and tests, never copied in.
//
// Every pixel comes from the caller's function, in any container FFmpeg can
// mux and with any encoder that takes BGRA pictures (ffv1 is lossless, so a
// test can know every decoded pixel). One frame a GOP: each frame decodes on
// its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct VideoWriteSettings {
    int width = 64;
    int height = 64;
    int frames = 10;
    int fps = 25;
    const char* container = "matroska";  // a muxer name: "avi", "nut", ...
    const char* codec = "ffv1";
};

// The picture of frame f (from 0) at (x, y) as 0xAARRGGBB.
using VideoPixelFunction = std::function<uint32_t(int frame, int x, int y)>;

// Writes the video to path; false with a reason when FFmpeg refuses
// (unknown container or encoder, a size the encoder will not take, a file
// that cannot be written). Zero frames make a stream with its header only.
bool WriteVideoFile(const std::string& path, const VideoWriteSettings& video, const VideoPixelFunction& pixel,
                    std::string* error = nullptr);
