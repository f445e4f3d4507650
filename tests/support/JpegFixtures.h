// JPG files that the system's stb_image (2.27) would decode past its own
// tables: one more Huffman table whose code counts obey the code-length rule
// but add up to more than the 256 symbols the decoder has room for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A copy of a good JPG with an extra AC table (slot 3) of `symbols` codes,
// at the start or just before the end-of-image marker (where the decoder
// meets it after the scan).
inline std::vector<uint8_t> JpgWithHuffmanTable(std::vector<uint8_t> jpg, int symbols, bool afterScan) {
    std::vector<uint8_t> seg = {0xFF, 0xC4, 0, 0, 0x13};
    int counts[16] = {};
    for (int i = 15; i >= 8 && symbols > 0; --i) {
        counts[i] = symbols > 255 ? 255 : symbols;
        symbols -= counts[i];
    }
    int total = 0;
    for (int c : counts) {
        seg.push_back(uint8_t(c));
        total += c;
    }
    seg.insert(seg.end(), size_t(total), 0x11);
    const size_t length = seg.size() - 2;
    seg[2] = uint8_t(length >> 8);
    seg[3] = uint8_t(length);
    if (jpg.size() < 4) return jpg;
    jpg.insert(afterScan ? jpg.end() - 2 : jpg.begin() + 2, seg.begin(), seg.end());
    return jpg;
}
