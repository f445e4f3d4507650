// Small image files built byte by byte, for the layouts stb_image_write does
// not produce (palettes, 16-bit pixels, bit-field masks).
#pragma once

#include "TestImages.h"

#include <zlib.h>

namespace testimg {

// A bottom-up BMP of w x h pixels. rows holds the packed pixel bytes of each
// row, top row first; extra is what follows the 40-byte (or larger) header
// before the pixels: masks, palette.
inline std::vector<uint8_t> Bmp(uint32_t w, uint32_t h, uint32_t bits, uint32_t compression, uint32_t headerSize,
                                const std::vector<uint8_t>& extra, const std::vector<std::vector<uint8_t>>& rows,
                                const std::vector<uint32_t>& v4Masks = {}) {
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 =
    // 12 bytes for 9 bytes of pixels.
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    const size_t offset = 14 + headerSize + extra.size();
    // Starting from zeros settles the row padding and the header fields that are not set below.
    std::vector<uint8_t> f(offset + stride * h, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(offset));
    Put32(f, 14, headerSize);
    Put32(f, 18, w);
    // A positive height is what marks the rows as stored bottom-up.
    Put32(f, 22, h);
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    Put32(f, 30, compression);
    // Offset 54 is 14 + 40, just after the basic header fields. The masks are part of the larger
    // header, so headerSize must count them: four masks need at least 56.
    for (size_t i = 0; i < v4Masks.size(); ++i) Put32(f, 54 + 4 * i, v4Masks[i]);
    std::copy(extra.begin(), extra.end(), f.begin() + 14 + headerSize);
    // Row y goes to slot h - 1 - y, so with h = 3 the top row lands in slot 2. rows must hold h
    // entries, none longer than the stride.
    for (uint32_t y = 0; y < h; ++y)
        std::copy(rows[y].begin(), rows[y].end(), f.begin() + offset + (h - 1 - y) * stride);
    return f;
}

// Low byte first, as BMP and TGA store their words: 0x7C00 becomes 00 7C.
inline std::vector<uint8_t> Words16(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t v : words) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

inline std::vector<uint8_t> Words32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t v : words) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    return b;
}

// Uncompressed TGA, top-down (descriptor bit 5), with an optional 24-bit
// colour map.
inline std::vector<uint8_t> Tga(uint32_t type, uint32_t w, uint32_t h, uint32_t depth, uint32_t descriptor,
                                const std::vector<uint8_t>& colourMap, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> f(18, 0);
    f[1] = colourMap.empty() ? 0 : 1;
    f[2] = uint8_t(type);
    // The header counts entries, not bytes: a map of 6 bytes has 2 colours of 3 bytes.
    Put16(f, 5, uint32_t(colourMap.size() / 3));
    f[7] = colourMap.empty() ? 0 : 24;
    Put16(f, 12, w);
    Put16(f, 14, h);
    f[16] = uint8_t(depth);
    f[17] = uint8_t(descriptor | 0x20);
    f.reserve(f.size() + colourMap.size() + pixels.size());
    f.insert(f.end(), colourMap.begin(), colourMap.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// Appends length, type, data and checksum, with both numbers high byte first. The length counts
// the data alone, while the CRC also covers the type, which is why start is taken after the length
// is written.
inline void PngChunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = uint32_t(data.size());
    const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    f.insert(f.end(), len, len + 4);
    const size_t start = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    const uLong crc = crc32(0, f.data() + start, uInt(f.size() - start));
    const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    f.insert(f.end(), c, c + 4);
}

// An 8-bit palette PNG; trns gives the alpha of the first entries.
inline std::vector<uint8_t> PalettePng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgbPalette,
                                       const std::vector<uint8_t>& trns, const std::vector<uint8_t>& indices) {
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr(13, 0);
    ihdr[0] = uint8_t(w >> 24), ihdr[1] = uint8_t(w >> 16), ihdr[2] = uint8_t(w >> 8), ihdr[3] = uint8_t(w);
    ihdr[4] = uint8_t(h >> 24), ihdr[5] = uint8_t(h >> 16), ihdr[6] = uint8_t(h >> 8), ihdr[7] = uint8_t(h);
    ihdr[8] = 8;
    // Colour type 3 means palette indices. The three bytes left at zero select the standard
    // compression and filtering and no interlacing.
    ihdr[9] = 3;
    PngChunk(f, "IHDR", ihdr);
    // The order matters to PNG readers: the palette comes before its alpha values, and both before
    // the pixel data.
    PngChunk(f, "PLTE", rgbPalette);
    if (!trns.empty()) PngChunk(f, "tRNS", trns);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row begins with its filter type; 0 leaves the indices as they are.
        raw.push_back(0);
        raw.insert(raw.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
    }
    // compressBound gives the worst case for the buffer; compress then replaces packedSize with
    // the real length, and the resize drops the unused tail so that it doesn't end up in the
    // chunk.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    PngChunk(f, "IDAT", packed);
    PngChunk(f, "IEND", {});
    return f;
}

}  // namespace testimg
