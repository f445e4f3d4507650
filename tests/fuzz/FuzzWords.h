// Fuzz input read as little-endian 32-bit words, as shader token streams are
// stored; a trailing partial word is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint32_t> LittleEndianWords(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words(size / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                   uint32_t(data[4 * i + 3]) << 24;
    return words;
}
