// PNG files whose chunk length fields claim more than the file holds: the
// system's stb_image (2.27) grows its buffer to a data chunk's claimed length
// before reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A copy of a good PNG whose first chunk of the given type claims `length`
// bytes (the bytes that follow stay as they were).
inline std::vector<uint8_t> PngWithChunkLength(std::vector<uint8_t> png, const char type[4], uint32_t length) {
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t stored =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
            break;
        }
        at += 12 + size_t(stored);
    }
    return png;
}
