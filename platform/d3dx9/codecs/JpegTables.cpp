/*
 * Walks a JPEG's markers and hands each DHT payload to TablesFit, which adds up the symbol counts
 * of every table in it. After a scan header, stuffed zeros and restart markers count as coded data
 * until another marker ends the scan. Running out of bytes ends the walk with true, so success
 * does not mean the file is complete.
 */
#include "JpegTables.h"

namespace vxd3dx {

namespace {

constexpr uint8_t kDht = 0xC4, kSos = 0xDA, kEoi = 0xD9, kSoi = 0xD8, kTem = 0x01;
constexpr size_t kMaxSymbols = 256;

bool IsRestart(uint8_t m) {
    return m >= 0xD0 && m <= 0xD7;
}

// The tables of one DHT segment whose payload (after the length) is p..end.
bool TablesFit(const uint8_t* p, const uint8_t* end, size_t length) {
    // The length includes its own two bytes: 31 leaves 29, one table of 17 bytes plus 12 symbols.
    long left = long(length) - 2;
    while (left > 0 && p < end) {
        ++p;  // class and slot
        size_t symbols = 0;
        for (int i = 0; i < 16 && p < end; ++i) symbols += *p++;
        if (symbols > kMaxSymbols) return false;
        left -= long(17 + symbols);
        p += symbols < size_t(end - p) ? symbols : size_t(end - p);
    }
    return true;
}

}  // namespace

bool JpegHuffmanTablesFit(const uint8_t* data, size_t size) {
    size_t i = 0;
    bool entropy = false;  // inside the coded data of a scan
    while (i + 1 < size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        while (i + 1 < size && data[i + 1] == 0xFF) ++i;  // fill bytes
        if (i + 1 >= size) break;
        const uint8_t marker = data[i + 1];
        i += 2;
        if (entropy && (marker == 0 || IsRestart(marker))) continue;
        entropy = false;
        if (marker == kSoi || marker == kEoi || marker == kTem || IsRestart(marker) || marker == 0) continue;
        if (i + 2 > size) break;
        const size_t length = size_t(data[i]) << 8 | data[i + 1];
        if (marker == kDht && !TablesFit(data + i + 2, data + size, length)) return false;
        // A length below 2 still moves past the field itself.
        i += length < 2 ? 2 : length;
        entropy = marker == kSos;
    }
    return true;
}

}  // namespace vxd3dx
