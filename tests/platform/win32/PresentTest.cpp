/*
 * Checks PresentToWindow, which copies a 32-bit picture into the one kept for a window, by reading
 * it back with GrabWindowImage. Test pictures encode each pixel's position, so a shifted, swapped
 * or wrongly scaled pixel shows up as a wrong value. The tests cover padded rows, copying in
 * bands, part copies, stretching, clipping, refused arguments and resizing. Pixels read back have
 * their top byte set to 0xFF whatever the source held there.
 */
#include <algorithm>
#include <cstring>
#include <functional>

#include "WindowTestSupport.h"

using namespace wintest;

namespace {

class PresentTest : public WindowTest {};

// Opaque black is what an untouched part of the window reads as; it is also the mask that adds the
// top byte to an expected source pixel.
constexpr uint32_t kBlack = 0xFF000000u;

// A picture whose every pixel tells its position; X bytes left at zero.
std::vector<uint32_t> Pattern(int width, int height) {
    // Column goes into red and row into green, in steps of 16: pixel (3, 1) is 0x00301055. Width
    // and height must not exceed 16, or a step would spill into the next byte (15 * 16 = 240 still
    // fits).
    std::vector<uint32_t> p(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[size_t(y) * width + x] = uint32_t((x * 16) << 16 | (y * 16) << 8 | 0x55);
    return p;
}

uint32_t At(const vxwin::WindowImage& img, int x, int y) {
    // Rows of a grabbed image are packed without padding. The coordinates are not checked, so they
    // must lie inside the image.
    return img.pixels[size_t(y) * img.width + x];
}

TEST_F(PresentTest, WholePictureReadsBackUnchanged) {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 8, 6);
    // Rows with padding, and the bytes in memory order B, G, R, X.
    const int pitch = 8 * 4 + 12;
    // The 12 bytes after each row keep the value 0xEE, so a copy that ignored the 44-byte pitch
    // would bring them into the picture.
    std::vector<unsigned char> bytes(size_t(pitch) * 6, 0xEE);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char* p = &bytes[size_t(y) * pitch + size_t(x) * 4];
            p[0] = BYTE(x);
            p[1] = BYTE(y);
            p[2] = BYTE(x + y);
            p[3] = 0x00;
        }
    // With both rectangles null, the whole picture goes to the whole client area, here of the same
    // size.
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, bytes.data(), 8, 6, pitch, nullptr, nullptr));
    vxwin::WindowImage img;
    ASSERT_TRUE(vxwin::GrabWindowImage(hwnd, &img));
    ASSERT_EQ(img.width, 8);
    ASSERT_EQ(img.height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(At(img, x, y), 0xFF000000u | uint32_t(x + y) << 16 | uint32_t(y) << 8 | uint32_t(x));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);  // lets Qt paint the window from the picture
}

// Rows handed out in bands (here out of order, as threads may take them)
// give the picture of one pass, stretched or not.
TEST_F(PresentTest, RowsCopiedInBandsGiveTheSamePicture) {
    std::vector<uint32_t> src = Pattern(16, 12);
    // A band runner is given a row range and must call copy until every row is covered. This one
    // works upwards in steps of 5, so rows 0 to 12 go as 7-12, 2-7 and 0-2, with max cutting the
    // last band short at the top.
    const vxwin::RowBands reversed = [](int top, int bottom, const std::function<void(int, int)>& copy) {
        for (int to = bottom; to > top; to -= 5) copy(std::max(top, to - 5), to);
    };
    const RECT stretched{3, 1, 15, 11};
    // The null case copies one to one; the other squeezes 16 x 12 into 12 x 10, where a band must
    // work out its source rows from the whole rectangle and not from its own start.
    for (const RECT* to : {static_cast<const RECT*>(nullptr), &stretched}) {
        HWND one = MakeWindow(WS_POPUP, 0, 0, 16, 12), banded = MakeWindow(WS_POPUP, 0, 0, 16, 12);
        ASSERT_TRUE(vxwin::PresentToWindow(one, src.data(), 16, 12, 64, nullptr, to));
        ASSERT_TRUE(vxwin::PresentToWindow(banded, src.data(), 16, 12, 64, nullptr, to, reversed));
        vxwin::WindowImage a, b;
        ASSERT_TRUE(vxwin::GrabWindowImage(one, &a));
        ASSERT_TRUE(vxwin::GrabWindowImage(banded, &b));
        EXPECT_EQ(a.pixels, b.pixels);
        if (!to) {
            // Ties the result to the source, as two equally blank pictures would also compare
            // equal.
            EXPECT_EQ(At(b, 15, 11), src.back() | kBlack);
        }
    }
}

TEST_F(PresentTest, SourceAndDestinationRectanglesPlaceAPart) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 6, 6);
    std::vector<uint32_t> src = Pattern(4, 4);
    // Both rectangles are 2 x 2, so nothing is stretched. Source (1, 1) lands on (3, 2), which
    // gives the offsets of 2 in x and 1 in y used below.
    RECT from{1, 1, 3, 3}, to{3, 2, 5, 4};
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, &from, &to));
    vxwin::WindowImage img;
    vxwin::GrabWindowImage(hwnd, &img);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool inside = x >= 3 && x < 5 && y >= 2 && y < 4;
            uint32_t expected = inside ? (src[size_t(y - 1) * 4 + (x - 2)] | kBlack) : kBlack;
            EXPECT_EQ(At(img, x, y), expected) << x << "," << y;
        }
}

TEST_F(PresentTest, StretchingTakesTheNearestPixel) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    std::vector<uint32_t> small = Pattern(2, 2);
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, small.data(), 2, 2, 8, nullptr, nullptr));
    vxwin::WindowImage img;
    vxwin::GrabWindowImage(hwnd, &img);
    // Doubling the size makes each source pixel a 2 x 2 block, hence the division by 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(img, x, y), small[size_t(y / 2) * 2 + x / 2] | kBlack);

    std::vector<uint32_t> big = Pattern(8, 8);
    // Shrinks 8 x 8 to 2 x 2. Destination pixel 0 samples at (0 + 0.5) * 4 = 2 and pixel 1 at 1.5
    // * 4 = 6.
    RECT half{0, 0, 2, 2};
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, big.data(), 8, 8, 32, nullptr, &half));
    vxwin::GrabWindowImage(hwnd, &img);
    // Each destination pixel's centre lands on the centre of a 4 x 4 block.
    EXPECT_EQ(At(img, 0, 0), big[2 * 8 + 2] | kBlack);
    EXPECT_EQ(At(img, 1, 1), big[6 * 8 + 6] | kBlack);
    EXPECT_EQ(At(img, 3, 3), small[3] | kBlack);  // outside the destination: unchanged
}

TEST_F(PresentTest, DestinationOutsideTheClientAreaIsClipped) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    std::vector<uint32_t> src = Pattern(4, 4);
    // Half of the destination lies off the top left. Clipping must advance the source by the same
    // amount, so window pixel (0, 0) shows source (2, 2) and not (0, 0).
    RECT to{-2, -2, 2, 2};
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, &to));
    // Reaches far past the 4 x 4 window, so the copy has to stop at its edge; starting at (2, 2),
    // it leaves the pixel checked below alone.
    RECT far{2, 2, 400, 400};
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, &far));
    vxwin::WindowImage img;
    vxwin::GrabWindowImage(hwnd, &img);
    EXPECT_EQ(At(img, 0, 0), src[2 * 4 + 2] | kBlack);
}

TEST_F(PresentTest, BadArgumentsAreRefused) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    std::vector<uint32_t> src = Pattern(4, 4);
    // The source rectangle must be non-empty and lie within the picture, since pixels are read
    // from it. The destination may be empty or stick out, but not inverted.
    RECT outside{0, 0, 5, 4}, empty{2, 2, 2, 3}, negative{-1, 0, 2, 2}, inverted{3, 0, 1, 2};
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, nullptr, 4, 4, 16, nullptr, nullptr));
    // A row of 4 pixels takes 16 bytes, so a pitch of 15 would make rows overlap.
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 15, nullptr, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 0, 4, 16, nullptr, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, &outside, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, &negative, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, &empty, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, &inverted));
    EXPECT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, &empty));  // draws nothing
    EXPECT_FALSE(vxwin::PresentToWindow(GetDesktopWindow(), src.data(), 4, 4, 16, nullptr, nullptr));
    EXPECT_FALSE(vxwin::PresentToWindow(nullptr, src.data(), 4, 4, 16, nullptr, nullptr));
    vxwin::WindowImage img;
    EXPECT_FALSE(vxwin::GrabWindowImage(nullptr, &img));
    EXPECT_FALSE(vxwin::GrabWindowImage(hwnd, nullptr));
}

TEST_F(PresentTest, PictureFollowsTheClientSize) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 4, 4);
    std::vector<uint32_t> src = Pattern(4, 4);
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, nullptr));
    ShowWindow(hwnd, SW_MINIMIZE);
    vxwin::WindowImage img;
    ASSERT_TRUE(vxwin::GrabWindowImage(hwnd, &img));
    EXPECT_EQ(img.width, 4);  // kept while minimised
    // Presenting to a minimised window still succeeds and draws at the size it had before.
    ASSERT_TRUE(vxwin::PresentToWindow(hwnd, src.data(), 4, 4, 16, nullptr, nullptr));
    ShowWindow(hwnd, SW_RESTORE);
    // Changes both sides at once: two columns are added and two rows cut. The overlapping part
    // keeps its pixels, and column 5, which is new, reads black.
    MoveWindow(hwnd, 0, 0, 6, 2, FALSE);
    ASSERT_TRUE(vxwin::GrabWindowImage(hwnd, &img));
    ASSERT_EQ(img.width, 6);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(At(img, 3, 1), src[1 * 4 + 3] | kBlack);
    EXPECT_EQ(At(img, 5, 0), kBlack);
}

}  // namespace
