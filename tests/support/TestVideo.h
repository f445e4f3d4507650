// Small videos written at test time with FFmpeg's lossless encoders, so that
// every pixel of every frame is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VideoWriter.h"

using TestVideoSettings = VideoWriteSettings;

// The picture of frame f (from 0) at (x, y) as 0xAARRGGBB: red counts the
// frames, green and blue the column and the row, alpha opaque.
uint32_t TestVideoPixel(int frame, int x, int y);

// Writes the video to a file; false with a reason when FFmpeg refuses.
bool WriteTestVideo(const std::string& path, const TestVideoSettings& desc, std::string* error = nullptr);
// The same video as bytes (written through a scratch file).
std::vector<uint8_t> MakeTestVideo(const TestVideoSettings& desc, std::string* error = nullptr);
