// Encodes animation files (*.ANM, 32-bit little-endian) from a description:
// a 16-byte name, flags, frames per second, duration, then the tracks of
// kind 1 or the grouped records of kind 2. The encoder writes what it is
// given, ids and counts included, so tests can also make damaged files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace anm {

struct Key {
    float time = 0.0f;  // stored; the reader replaces it
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
};

struct Track {
    std::string name;   // cut to 31 characters
    int32_t id = -1;    // -1: the track's position in the file
    std::vector<Key> keys;
};

struct Description {
    std::string name;  // cut to 15 characters
    uint32_t flags = 0x1;
    float framesPerSecond = 30.0f;
    float duration = 0.0f;  // stored as given
    std::vector<Track> tracks;  // written when flags hold 0x1 and not 0x2
    // Kind 2: per group, the record count of each block; record bytes
    // follow (group, block, record, byte) by formula.
    std::vector<std::vector<uint32_t>> groups;
};

std::vector<uint8_t> Encode(const Description& desc);
// The encoded file at path; false with the reason in why.
bool Write(const std::string& path, const Description& desc, std::string* why = nullptr);

// A rotation of angle radians about the unit axis (x, y, z).
std::array<float, 4> AxisAngle(float x, float y, float z, float angle);

}  // namespace anm
