/*
 * Steps from header to header by length alone, checking neither CRC nor chunk order, and stops at
 * IEND or when fewer than eight bytes remain.
 */
#include "PngChunks.h"

#include <cstring>

namespace vxd3dx {

bool PngChunksFit(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
    size_t at = 8;
    // Each chunk: length (big-endian), type, data, CRC.
    while (size - at >= 8) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                                uint32_t(data[at + 3]);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        if (length > size - at - 8) return false;
        at += 8 + size_t(length);
        // Clamped to the end, so at never passes size and size - at cannot wrap.
        at += size - at < 4 ? size - at : 4;
    }
    return true;
}

}  // namespace vxd3dx
