// Fuzzes the reader of a bitmap font's glyph grid over raw pixels: byte 0
// picks the pixel format, bytes 1-2 the width (little-endian), the rest are
// the rows. Whatever the pixels, the glyph table stays inside the image and
// inside its own 256 entries.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int32_t kFormats[] = {3, 5, 6, 7, 8, 14, 4, 9};
    const int32_t format = kFormats[data[0] % 8];
    const int32_t bytes = (format == 3 || format == 5 || format == 6) ? 2 : 4;
    const int32_t width = int32_t(data[1] | data[2] << 8);
    if (width == 0) return 0;
    const size_t rowBytes = size_t(width) * size_t(bytes);
    const int32_t height = int32_t((size - 3) / rowBytes);
    if (height == 0) return 0;
    std::vector<uint8_t> pixels(data + 3, data + 3 + rowBytes * size_t(height));

    Font font;
    if (!font.ScanBitmapGlyphs(pixels.data(), int32_t(rowBytes), width, height, format, false)) return 0;
    int32_t cellWidth = 0, cellHeight = 0;
    font.GetCellSize(&cellWidth, &cellHeight, false);
    if (font.GetLastChar() > Font::kGlyphs + Font::kFirstChar) __builtin_trap();
    for (int32_t c = Font::kFirstChar; c < font.GetLastChar(); ++c) {
        const FontGlyph& g = font.Glyph(uint8_t(c));
        if (g.x < 1 || g.y < 1 || g.x >= width || g.y >= height || g.width >= cellWidth) __builtin_trap();
    }
    return 0;
}
