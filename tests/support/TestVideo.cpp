/*
 * Writes a video whose pixels follow a fixed formula, and can hand it back as bytes by way of a
 * scratch file in the temp folder.
 */
#include "TestVideo.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

uint32_t TestVideoPixel(int frame, int x, int y) {
    // The masks wrap each channel at 256: frame 10 gives red 260, stored as 4, and column 64 has
    // the same green as column 0.
    const uint32_t r = uint32_t(frame * 25 + 10) & 0xFF;
    const uint32_t g = uint32_t(x * 4) & 0xFF;
    const uint32_t b = uint32_t(y * 4) & 0xFF;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

bool WriteTestVideo(const std::string& path, const TestVideoSettings& desc, std::string* error) {
    return WriteVideoFile(path, desc, TestVideoPixel, error);
}

std::vector<uint8_t> MakeTestVideo(const TestVideoSettings& desc, std::string* error) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps parallel test processes apart, the counter keeps calls within one
    // process apart.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("vornex-video-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin");
    std::vector<uint8_t> bytes;
    if (WriteTestVideo(path.string(), desc, error)) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    // Runs after a failed write too; the error_code form does not throw, and the result is then
    // empty.
    std::filesystem::remove(path, ec);
    return bytes;
}
