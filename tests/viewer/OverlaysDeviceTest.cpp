// The load progress bar drawn on the reference device at 800 x 600: the
// background, the outline as four screen lines standing 3 pixels outside the
// bar on the left and top and 2 on the right and bottom, and the green bar.
#include <gtest/gtest.h>

#include <cmath>

#include "GoldenImage.h"
#include "Overlays.h"
#include "SurfaceTestSupport.h"
#include "ViewerGlobals.h"

namespace {

constexpr int kW = 800, kH = 600;

class OverlaysOnDeviceTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        viewer::TheEngineCore = mCore;
    }
    void TearDown() override {
        viewer::TheEngineCore = nullptr;
        SurfaceTest::TearDown();
    }
};

uint32_t Rgb(const vxtest::Picture& p, int x, int y) {
    return p.At(x, y) & 0xFFFFFF;
}

// Whether the pixels from a to b (inclusive) along a row or a column hold
// the outline's white.
bool WhiteAlongRow(const vxtest::Picture& p, int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
        if (Rgb(p, x, y) == viewer::kLoadOutline) return true;
    return false;
}

bool WhiteAlongColumn(const vxtest::Picture& p, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        if (Rgb(p, x, y) == viewer::kLoadOutline) return true;
    return false;
}

}  // namespace

TEST_F(OverlaysOnDeviceTest, ProgressBarAndItsOutline) {
    for (float fraction : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(fraction);
        viewer::DrawLoadProgress(fraction == 0.0f, fraction);
        const vxtest::Picture p = vxtest::PresentedPicture(Device());
        ASSERT_EQ(p.width, kW);
        const viewer::ProgressBar b = viewer::ProgressBarFor(kW, kH, fraction);
        // The outline: a white pixel within one of each line, across the
        // middle of each side; two pixels further out the background.
        const int midX = kW / 2, midY = int(b.y + b.h / 2);
        const int left = int(std::floor(b.left)), right = int(std::floor(b.right));
        const int top = int(std::floor(b.top)), bottom = int(std::floor(b.bottom));
        EXPECT_TRUE(WhiteAlongRow(p, midY, left - 1, left + 1));
        EXPECT_TRUE(WhiteAlongRow(p, midY, right - 1, right + 1));
        EXPECT_TRUE(WhiteAlongColumn(p, midX, top - 1, top + 1));
        EXPECT_TRUE(WhiteAlongColumn(p, midX, bottom - 1, bottom + 1));
        for (int x : {left - 3, right + 3}) EXPECT_EQ(Rgb(p, x, midY), viewer::kLoadBackground) << x;
        for (int y : {top - 3, bottom + 3}) EXPECT_EQ(Rgb(p, midX, y), viewer::kLoadBackground) << y;
        EXPECT_EQ(Rgb(p, 5, 5), viewer::kLoadBackground);
        // The bar: fillW pixels of green from fillX, background after it
        // (inside the outline).
        if (b.fillW > 0) {
            EXPECT_EQ(Rgb(p, b.fillX, midY), viewer::kLoadBar);
            EXPECT_EQ(Rgb(p, b.fillX + b.fillW - 1, midY), viewer::kLoadBar);
        }
        if (fraction < 1.0f) {
            EXPECT_EQ(Rgb(p, b.fillX + b.fillW, midY), viewer::kLoadBackground);
        }
        // Reviewed at half way: the whole screen, exact.
        if (fraction == 0.5f) {
            EXPECT_TRUE(vxtest::MatchesGolden("viewer_load_progress", p));
        }
    }
}
