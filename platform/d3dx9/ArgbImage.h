// The image layer's working form: 32-bit A8R8G8B8 pixels, rows packed. Every
// format this layer handles has at most eight bits a channel, so the form
// holds any of them without loss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxd3dx {

// Largest width, height or depth accepted from any image file.
inline constexpr uint32_t kMaxImageSide = 16384;

// Outcome of a plain-memory image operation; the D3DX functions map these to
// their result codes.
enum class Status {
    Ok,
    InvalidData,  // a file that is corrupt, truncated or of an unknown kind
    InvalidCall,  // arguments the operation cannot serve
    OutOfMemory,
};

struct ArgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    ArgbImage() = default;
    ArgbImage(uint32_t w, uint32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}

    uint32_t& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

constexpr uint32_t Alpha(uint32_t argb) {
    return argb >> 24;
}
constexpr uint32_t Red(uint32_t argb) {
    return (argb >> 16) & 0xFF;
}
constexpr uint32_t Green(uint32_t argb) {
    return (argb >> 8) & 0xFF;
}
constexpr uint32_t Blue(uint32_t argb) {
    return argb & 0xFF;
}
constexpr uint32_t MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

}  // namespace vxd3dx
