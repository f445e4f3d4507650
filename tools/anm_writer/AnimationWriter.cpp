/*
 * Builds the whole animation file in memory, then writes it in one go. Encode appends to a byte
 * vector through small helpers that fix the size and byte order of each item, so the order of the
 * calls is the file layout.
 */
#include "AnimationWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace anm {

namespace {

// Shifting fixes the byte order whatever the machine: 0x01020304 is stored as 04 03 02 01.
void U32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void F32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(out, bits);
}

// size bytes: the text cut to size - 1 characters, zero-padded.
void Text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i + 1 < size && i < text.size() ? uint8_t(text[i]) : 0);
}

}  // namespace

std::vector<uint8_t> Encode(const Description& desc) {
    std::vector<uint8_t> out;
    Text(out, desc.name, 16);
    U32(out, desc.flags);
    F32(out, desc.framesPerSecond);
    F32(out, desc.duration);
    // Kind 2 is tested first, so flags of 0x3 write groups and no tracks.
    if (desc.flags & 0x2) {
        U32(out, uint32_t(desc.groups.size()));
        for (size_t g = 0; g < desc.groups.size(); ++g) {
            U32(out, uint32_t(desc.groups[g].size()));
            for (size_t b = 0; b < desc.groups[g].size(); ++b) {
                U32(out, desc.groups[g][b]);
                // The byte sum wraps at 256; group 1, block 2, record 3, byte 4 gives 31 + 14 + 9
                // + 4 = 58.
                for (uint32_t r = 0; r < desc.groups[g][b]; ++r)
                    for (uint32_t i = 0; i < 32; ++i) out.push_back(uint8_t(g * 31 + b * 7 + r * 3 + i));
            }
        }
    } else if (desc.flags & 0x1) {
        U32(out, uint32_t(desc.tracks.size()));
        for (size_t t = 0; t < desc.tracks.size(); ++t) {
            const Track& track = desc.tracks[t];
            Text(out, track.name, 32);
            // Any negative id, not just -1, becomes the track's position.
            U32(out, uint32_t(track.id < 0 ? int32_t(t) : track.id));
            U32(out, uint32_t(track.keys.size()));
            for (const Key& key : track.keys) {
                F32(out, key.time);
                for (float p : key.position) F32(out, p);
                for (float q : key.rotation) F32(out, q);
            }
        }
    }
    return out;
}

bool Write(const std::string& path, const Description& desc, std::string* why) {
    const std::vector<uint8_t> bytes = Encode(desc);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (why) *why = "cannot create " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed even after a failed write; buffered bytes may leave the program only here, so a full
    // disk can show up first in fclose.
    const bool closed = std::fclose(file) == 0;
    if (!(written && closed)) {
        if (why) *why = "cannot write " + path;
        return false;
    }
    return true;
}

std::array<float, 4> AxisAngle(float x, float y, float z, float angle) {
    // A rotation quaternion takes half the angle, and it has length 1 only if the axis has.
    const float s = std::sin(angle * 0.5f);
    return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

}  // namespace anm
