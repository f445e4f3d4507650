// The GDI text subset over Qt: arithmetic, DIB sections, object selection
// and text drawn into a DIB where the face's own metrics say.
#include <gtest/gtest.h>

#include <cstdint>

#include "WinGdi.h"

namespace {

// The product is formed wider than 32 bits before dividing: 0x40000000 * 2 already exceeds a
// signed int, yet dividing by 4 must still give 0x20000000. -1 is the failure value, so it cannot
// be told from a true result of -1.
TEST(GdiTest, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 96, 72, 13},  // 13.33
        {14, 96, 72, 19},  // 18.67
        {3, 1, 2, 2},      // 1.5 rounds up
        {-3, 1, 2, -2},    // -1.5 rounds away from zero
        {3, -1, 2, -2},
        {7, 3, 0, -1},           // no denominator
        {0x40000000, 4, 1, -1},  // does not fit
        {0x40000000, 2, 4, 0x20000000},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

// A positive height means the bottom row comes first in memory, a negative one the top row.
// Zeroing the rest matters, because biSizeImage may be left at 0 for BI_RGB.
BITMAPINFO Info(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    return info;
}

TEST(GdiTest, OnlyThirtyTwoBitRgbSectionsOfSaneSizeAreMade) {
    struct Case {
        const char* what;
        BITMAPINFO info;
        bool made;
    } cases[] = {
        {"top-down 32-bit", Info(16, -8, 32), true},
        {"bottom-up 32-bit", Info(16, 8, 32), true},
        {"24-bit", Info(16, 8, 24), false},
        {"compressed", Info(16, 8, 32, 3), false},
        {"no width", Info(0, 8, 32), false},
        {"no height", Info(16, 0, 32), false},
        {"too many pixels", Info(100000, -100000, 32), false},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        // Starts non-null so that a refused call has to write null itself; starting from null
        // would hide a call that left the pointer alone.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP bitmap = CreateDIBSection(dc, &c.info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(bitmap != nullptr, c.made) << c.what;
        EXPECT_EQ(bits != nullptr, c.made) << c.what;
        if (bitmap) {
            // Written only when a bitmap was made, since a refused call leaves no memory to read.
            // Fresh sections start out zeroed.
            EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0u) << c.what;
            EXPECT_TRUE(DeleteObject(bitmap));
        }
    }
    DeleteDC(dc);
}

TEST(GdiTest, SelectedObjectsCannotBeDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA log = {};
    // A negative height asks for the size of the em, a positive one for the size of the whole
    // cell.
    log.lfHeight = -12;
    HFONT font = CreateFontIndirectA(&log);
    ASSERT_NE(font, nullptr);
    // A new DC already holds a default font, so the handle returned here is real and must be kept
    // for putting back.
    HGDIOBJ old = SelectObject(dc, font);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(DeleteObject(font));
    // Getting the font back shows that the refused delete left it selected. This swap also
    // releases it, which lets the next delete succeed.
    EXPECT_EQ(SelectObject(dc, old), static_cast<HGDIOBJ>(font));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(SelectObject(dc, font), nullptr) << "a deleted font was selected";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

// Text drawn into a DIB: the cell is filled with the background, the ink
// stays inside the measured rectangle, and the top byte stays 0.
TEST(GdiTest, TextLandsInsideItsMeasuredRectangle) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    // 12 points at 96 dots per inch is 12 * 96 / 72 = 16 pixels, negated to mean em height.
    const int em = -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);  // -16
    // An unknown face must still give a usable font. Which one is not fixed, so the checks below
    // compare the font's own metrics with each other and not with constants.
    HFONT font = CreateFontA(em, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, 0, ANTIALIASED_QUALITY, 0,
                             "NoSuchFaceAnywhere");
    ASSERT_NE(font, nullptr);
    void* bits = nullptr;
    // Top-down, 32 bits per pixel: rows have no padding and row 0 is the top, which is what
    // pixels[y * 64 + x] relies on below.
    BITMAPINFO info = Info(64, -32, 32);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldFont = SelectObject(dc, font);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    SetTextColor(dc, RGB(255, 255, 255));
    EXPECT_EQ(SetBkColor(dc, RGB(0, 0, 255)), COLORREF(0xFFFFFF));

    TEXTMETRICA tm = {};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    SIZE extent = {};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "W", 1, &extent));
    EXPECT_EQ(extent.cy, tm.tmHeight);
    ABCFLOAT abc = {};
    ASSERT_TRUE(GetCharABCWidthsFloatA(dc, 'W', 'W', &abc));
    // A, B and C widths add up to the advance. The extent is a whole number and the sum is not, so
    // a pixel of rounding is allowed.
    EXPECT_NEAR(abc.abcfA + abc.abcfB + abc.abcfC, float(extent.cx), 1.0f);

    // An empty rectangle whose corner is the start point; DT_CALCRECT moves only its right and
    // bottom edges, and the drawing call then uses the result.
    RECT r = {10, 5, 10, 5};
    EXPECT_EQ(DrawTextA(dc, "W", 1, &r, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE), extent.cy);
    EXPECT_EQ(r.right - r.left, extent.cx);
    EXPECT_EQ(r.bottom - r.top, extent.cy);
    EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0u) << "measuring drew";
    DrawTextA(dc, "W", 1, &r, DT_NOCLIP | DT_SINGLELINE);

    const auto* pixels = static_cast<const uint32_t*>(bits);
    int ink = 0, outside = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = pixels[y * 64 + x];
            EXPECT_EQ(p >> 24, 0u);
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (!inside) outside += p != 0;
            // White text raises red and green, even in half-covered antialiased pixels, while the
            // background has neither.
            if (inside && (p & 0xFFFF00) != 0) ++ink;  // not pure background blue
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(ink, extent.cx);  // a bold W covers more than one row's worth
    // A COLORREF keeps red in its low byte and a DIB pixel keeps blue there, so RGB(0, 0, 255)
    // must be swapped from 0xFF0000 to 0x0000FF.
    EXPECT_EQ(pixels[r.top * 64 + r.left] & 0xFFFFFF, 0x0000FFu) << "corner is not background";

    // The old objects go back first, because a selected object refuses deletion. The pixels belong
    // to the bitmap and must not be read after it is gone.
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(font));
    DeleteDC(dc);
}

}  // namespace
