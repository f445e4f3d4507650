// The load progress bar's geometry and the help text's lines.
#include <gtest/gtest.h>

#include <cstring>

#include "Overlays.h"

using viewer::ProgressBarFor;

namespace {

TEST(ProgressBar, GeometryFollowsTheScreen) {
    struct Case {
        int32_t w, h;
        float fraction;
    };
    for (const Case& c : {Case{1024, 768, 0.5f}, Case{640, 480, 0.0f}, Case{800, 600, 1.0f}, Case{1, 1, 0.25f}}) {
        const viewer::ProgressBar b = ProgressBarFor(c.w, c.h, c.fraction);
        // 5 % to 95 % of the width at 92 % to 95 % of the height, +0.5 each.
        const float x = float(c.w) * 0.05f + 0.5f, y = float(c.h) * 0.92f + 0.5f;
        const float w = float(c.w) * 0.9f + 0.5f, h = float(c.h) * 0.03f + 0.5f;
        EXPECT_FLOAT_EQ(b.left, x - 3.0f);
        EXPECT_FLOAT_EQ(b.top, y - 3.0f);
        EXPECT_FLOAT_EQ(b.right, x + w + 2.0f);
        EXPECT_FLOAT_EQ(b.bottom, y + h + 2.0f);
        EXPECT_EQ(b.fillX, int32_t(x));
        EXPECT_EQ(b.fillY, int32_t(y));
        EXPECT_EQ(b.fillW, int32_t(w * c.fraction));
        EXPECT_EQ(b.fillH, int32_t(h));
    }
    // The worked example at 1024 x 768, half way.
    const viewer::ProgressBar b = ProgressBarFor(1024, 768, 0.5f);
    EXPECT_EQ(b.fillX, 51);
    EXPECT_EQ(b.fillY, 707);
    EXPECT_EQ(int32_t(b.w), 922);
    EXPECT_EQ(b.fillH, 23);
    EXPECT_EQ(b.fillW, 461);
    EXPECT_NEAR(b.left, 48.7f, 1e-3f);
    EXPECT_NEAR(b.top, 704.06f, 1e-3f);
    EXPECT_NEAR(b.right, 975.8f, 1e-3f);
    EXPECT_NEAR(b.bottom, 732.6f, 1e-3f);
    // Fraction 1 fills the whole 90 %.
    EXPECT_EQ(ProgressBarFor(1024, 768, 1.0f).fillW, 922);
}

TEST(HelpText, FifteenLinesWithoutFormatting) {
    EXPECT_STREQ(viewer::kHelpLines[0], "Up/Down Arrow = Move forward / backward");
    EXPECT_STREQ(viewer::kHelpLines[14], "H Key = Toggle this help text");
    // Each line is used as its own format: none may hold a "%".
    for (const char* line : viewer::kHelpLines) EXPECT_EQ(std::strchr(line, '%'), nullptr) << line;
}

}  // namespace
