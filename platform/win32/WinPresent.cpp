// Pictures shown in a window's client area, and reading them back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// The client area keeps its picture while minimised, at the size it had.
QSize PictureSize(const Window& w) {
    int width = (w.rect.right - w.rect.left) - w.frame.left - w.frame.right;
    int height = (w.rect.bottom - w.rect.top) - w.frame.top - w.frame.bottom;
    return QSize(std::max(width, 0), std::max(height, 0));
}

// Keeps the picture at the client size: what still fits stays, new room is black.
void FitPicture(Window& w) {
    QSize size = PictureSize(w);
    if (w.image.size() == size) return;
    if (size.isEmpty()) {
        w.image = QImage();
        return;
    }
    QImage fresh(size, QImage::Format_RGB32);
    fresh.fill(QColor(0, 0, 0));
    const int rows = std::min(size.height(), w.image.height());
    const int cols = std::min(size.width(), w.image.width());
    for (int y = 0; y < rows; ++y) std::memcpy(fresh.scanLine(y), w.image.constScanLine(y), size_t(cols) * 4);
    w.image = std::move(fresh);
}

uint32_t ReadPixel(const unsigned char* row, int x) {
    uint32_t value;
    std::memcpy(&value, row + size_t(x) * 4, 4);
    return value | kOpaque;
}

}  // namespace

}  // namespace vxwin::detail

namespace vxwin {

using namespace detail;

bool PresentToWindow(HWND hwnd, const void* pixels, int width, int height, int pitchBytes, const RECT* srcRect,
                     const RECT* dstRect, const RowBands& bands) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || w->destroying || !pixels || width <= 0 || height <= 0 || int64_t(pitchBytes) < int64_t(width) * 4)
        return false;
    RECT src = srcRect ? *srcRect : RECT{0, 0, width, height};
    if (src.left < 0 || src.top < 0 || src.right > width || src.bottom > height || src.left >= src.right ||
        src.top >= src.bottom)
        return false;
    FitPicture(*w);
    const int cw = w->image.width(), ch = w->image.height();
    RECT dst = dstRect ? *dstRect : RECT{0, 0, cw, ch};
    if (dst.left > dst.right || dst.top > dst.bottom) return false;
    if (dst.left == dst.right || dst.top == dst.bottom)
        return true;  // nowhere to draw, as in a minimised window's client rectangle

    const auto* base = static_cast<const unsigned char*>(pixels);
    const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
    const int64_t dw = int64_t(dst.right) - dst.left, dh = int64_t(dst.bottom) - dst.top;
    const int x0 = std::max<int>(dst.left, 0), x1 = std::min<int>(dst.right, cw);
    const int y0 = std::max<int>(dst.top, 0), y1 = std::min<int>(dst.bottom, ch);
    // Nearest pixel, sampled at the centre of each destination pixel; equal
    // sizes copy exactly. The source column of each destination column is
    // worked out once, not once a pixel (the divisions were most of a
    // present).
    std::vector<int> column(size_t(std::max(x1 - x0, 0)));
    for (int x = x0; x < x1; ++x)
        column[size_t(x - x0)] = int(src.left + ((2 * (x - int64_t(dst.left)) + 1) * sw) / (2 * dw));
    const bool sameWidth = sw == dw;
    // The picture's own memory, taken once here: bands may run on several
    // threads, and a shared image would be copied by the first write.
    uchar* const bits = w->image.bits();
    const qsizetype lineBytes = w->image.bytesPerLine();
    const auto copy = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const int64_t sy = src.top + ((2 * (y - int64_t(dst.top)) + 1) * sh) / (2 * dh);
            const unsigned char* row = base + size_t(sy) * size_t(pitchBytes);
            auto* out = reinterpret_cast<uint32_t*>(bits + qsizetype(y) * lineBytes);
            if (sameWidth) {
                // Column x reads x - dst.left + src.left: one straight run.
                const unsigned char* first = row + size_t(column.empty() ? 0 : column[0]) * 4;
                std::memcpy(out + x0, first, size_t(x1 - x0) * 4);
                for (int x = x0; x < x1; ++x) out[x] |= kOpaque;
                continue;
            }
            for (int x = x0; x < x1; ++x) out[x] = ReadPixel(row, column[size_t(x - x0)]);
        }
    };
    if (y0 < y1) {
        if (bands)
            bands(y0, y1, copy);
        else
            copy(y0, y1);
    }
    RepaintSurface(*w);
    return true;
}

bool GrabWindowImage(HWND hwnd, WindowImage* image) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || !image) return false;
    FitPicture(*w);
    image->width = w->image.width();
    image->height = w->image.height();
    image->pixels.resize(size_t(image->width) * size_t(image->height));
    for (int y = 0; y < image->height; ++y)
        std::memcpy(image->pixels.data() + size_t(y) * size_t(image->width), w->image.constScanLine(y),
                    size_t(image->width) * 4);
    return true;
}

}  // namespace vxwin
