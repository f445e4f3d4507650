// Image files written byte by byte from A8R8G8B8 pixels (0xAARRGGBB, rows
// top first): BMP of 8 (palette), 16 (X1R5G5B5), 24 and 32 bits, and
// uncompressed TGA of 24 and 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imagefile {

inline void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}

// The 16-bit form of a pixel, and the 8-bit channels it reads back as
// (5 bits widened by repeating the top bits).
inline uint32_t To555(uint32_t p) {
    return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}
inline uint32_t From555(uint32_t v) {
    auto widen = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
    return 0xFF000000u | widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
}

// A bottom-up BMP from rows of packed pixel bytes, top row first; palette
// holds 4 bytes (B, G, R, 0) an entry.
inline std::vector<uint8_t> BmpRows(uint32_t w, uint32_t h, uint32_t bits, const std::vector<uint8_t>& palette,
                                    const std::vector<std::vector<uint8_t>>& rows) {
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    const size_t offset = 14 + 40 + palette.size();
    std::vector<uint8_t> f(offset + stride * h, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(offset));
    Put32(f, 14, 40);
    Put32(f, 18, w);
    Put32(f, 22, h);
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    if (bits == 8) Put32(f, 46, uint32_t(palette.size() / 4));
    std::copy(palette.begin(), palette.end(), f.begin() + 54);
    for (uint32_t y = 0; y < h; ++y)
        std::copy(rows[y].begin(), rows[y].end(), f.begin() + offset + (h - 1 - y) * stride);
    return f;
}

// A BMP of 16 (X1R5G5B5), 24 or 32 bits from pixels, or of 8 bits from
// palette indices over the palette (0x00RRGGBB each).
inline std::vector<uint8_t> Bmp(uint32_t w, uint32_t h, uint32_t bits, const std::vector<uint32_t>& pixels,
                                const std::vector<uint32_t>& palette = {}, const std::vector<uint8_t>& indices = {}) {
    std::vector<uint8_t> paletteBytes;
    for (uint32_t c : palette)
        for (int i = 0; i < 4; ++i) paletteBytes.push_back(uint8_t(c >> (8 * i)));
    std::vector<std::vector<uint8_t>> rows(h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (bits == 8) {
                rows[y].push_back(indices[i]);
                continue;
            }
            const uint32_t p = bits == 16 ? To555(pixels[i]) : pixels[i];
            for (uint32_t c = 0; c < bits / 8; ++c) rows[y].push_back(uint8_t(p >> (8 * c)));
        }
    }
    return BmpRows(w, h, bits, paletteBytes, rows);
}

// An uncompressed true-colour TGA, top-down, of 24 or 32 bits (the latter
// with 8 alpha bits).
inline std::vector<uint8_t> Tga(uint32_t w, uint32_t h, uint32_t bits, const std::vector<uint32_t>& pixels) {
    const uint32_t bytes = bits / 8;
    std::vector<uint8_t> f(18 + size_t(w) * h * bytes, 0);
    f[2] = 2;
    Put16(f, 12, w);
    Put16(f, 14, h);
    f[16] = uint8_t(bits);
    f[17] = uint8_t(0x20 | (bits == 32 ? 8 : 0));
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (uint32_t c = 0; c < bytes; ++c) f[18 + i * bytes + c] = uint8_t(pixels[i] >> (8 * c));
    return f;
}

}  // namespace imagefile
