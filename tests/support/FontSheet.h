// A bitmap font's grid image as the font reader expects it: columns x rows
// cells of cellWidth x cellHeight pixels between one-pixel grid lines; in
// cell k, white ink glyphWidth(k) pixels wide (rows 1 .. cellHeight - 2 of
// the cell) and the advance marker on the cell's top row just after it; the
// reference pixels (marker, background, grid) at the bottom right.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vxtest {

inline constexpr uint32_t kSheetGrid = 0xFFFF00FFu;
inline constexpr uint32_t kSheetBack = 0xFF000000u;
inline constexpr uint32_t kSheetMark = 0xFFFFFF00u;
inline constexpr uint32_t kSheetInk = 0xFFFFFFFFu;

struct FontSheet {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top first
};

inline FontSheet MakeFontSheet(int columns, int rows, int cellWidth, int cellHeight,
                               const std::function<int(int)>& glyphWidth) {
    FontSheet s;
    s.width = columns * (cellWidth + 1) + 1;
    s.height = rows * (cellHeight + 1) + 1;
    s.pixels.assign(size_t(s.width) * size_t(s.height), kSheetBack);
    auto put = [&](int x, int y, uint32_t c) { s.pixels[size_t(y) * size_t(s.width) + size_t(x)] = c; };
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (x % (cellWidth + 1) == 0 || y % (cellHeight + 1) == 0) put(x, y, kSheetGrid);
    for (int k = 0; k < columns * rows; ++k) {
        const int x0 = (k % columns) * (cellWidth + 1) + 1, y0 = (k / columns) * (cellHeight + 1) + 1;
        const int w = glyphWidth(k);
        for (int y = y0 + 1; y < y0 + cellHeight - 1; ++y)
            for (int x = x0; x < x0 + w; ++x) put(x, y, kSheetInk);
        if (w < cellWidth) put(x0 + w, y0, kSheetMark);
    }
    put(s.width - 3, s.height - 2, kSheetMark);
    put(s.width - 2, s.height - 2, kSheetBack);
    return s;
}

}  // namespace vxtest
