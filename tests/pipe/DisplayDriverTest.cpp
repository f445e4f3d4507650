// Display drivers and their mode lists, apart from any device.
#include "PipeTestSupport.h"

namespace {

// 800 x 600 x 8 at 60, 75 and 85 Hz, then 1024 x 768 x 8 at 60 Hz.
void FillModes(DisplayDriver& d) {
    // The order of these calls fixes the indexes 0 to 3 that the tests below rely on. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(d.AddMode(800, 600, PFC_A8R8G8B8, 60), VX_OK);
    ASSERT_EQ(d.AddMode(800, 600, PFC_A8R8G8B8, 75), VX_OK);
    ASSERT_EQ(d.AddMode(800, 600, PFC_A8R8G8B8, 85), VX_OK);
    ASSERT_EQ(d.AddMode(1024, 768, PFC_A8R8G8B8, 60), VX_OK);
}

TEST(DisplayDriverModes, AddingTwiceKeepsOne) {
    DisplayDriver d(0);
    EXPECT_EQ(d.AddMode(1024, 768, PFC_A8R8G8B8, 60), VX_OK);
    // Size, format and rate together identify a mode. A repeat is reported by its own code, so
    // callers can tell it from a failure.
    EXPECT_EQ(d.AddMode(1024, 768, PFC_A8R8G8B8, 60), VX_EXISTS);
    EXPECT_EQ(d.GetModeCount(0), 1);
}

TEST(DisplayDriverModes, DepthFollowsTheFormat) {
    DisplayDriver d(0);
    // A format with no plain depth, such as DXT1, is still listed and gets depth 0.
    const struct {
        PixelFormatCode format;
        int32_t depth;
    } cases[] = {{PFC_R5G6B5, 16},   {PFC_A1R5G5B5, 16}, {PFC_R8G8B8, 24},
                 {PFC_X8R8G8B8, 32}, {PFC_A8R8G8B8, 32}, {PFC_DXT1, 0}};
    int32_t i = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(d.AddMode(640, 480, c.format, 60), VX_OK);
        const DisplayMode* m = d.GetMode(i);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mDepth, c.depth) << c.format;
        // Indexes follow the order of adding, so entry i is the one added in pass i.
        EXPECT_EQ(m->mIndex, i);
        EXPECT_EQ(m->GetFormat(), c.format);
        ++i;
    }
    // Both sides of the valid range give null: -1, and i, which by now equals the count.
    EXPECT_EQ(d.GetMode(-1), nullptr);
    EXPECT_EQ(d.GetMode(i), nullptr);
}

TEST(DisplayDriverModes, DistinctCountsAndInfo) {
    DisplayDriver d(0);
    FillModes(d);
    EXPECT_EQ(d.GetModeCount(0), 4);
    // Distinct modes leave out the refresh rate, so the three 800 x 600 entries count as one.
    EXPECT_EQ(d.GetModeCount(DisplayDriver::kDistinctModes), 2);

    int32_t w = 0, h = 0, depth = 0;
    PixelFormatCode f = 0;
    // Starts at 7 so that the expected 0 must have been written by the call.
    uint32_t flags = 7;
    // The flag changes what the index means: distinct entry 1 is 1024 x 768, while entry 1 of the
    // full list below is 800 x 600 at 75 Hz.
    EXPECT_EQ(d.GetModeInfo(1, &w, &h, &depth, &f, &flags, DisplayDriver::kDistinctModes), VX_OK);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(f, PFC_A8R8G8B8);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(d.GetModeInfo(1, &w, &h, nullptr, nullptr, nullptr, 0), VX_OK);
    EXPECT_EQ(w, 800);
    // Below the mode count but past the distinct combinations: nothing is
    // written.
    w = h = -5;
    EXPECT_EQ(d.GetModeInfo(3, &w, &h, nullptr, nullptr, nullptr, DisplayDriver::kDistinctModes), VX_FAIL);
    EXPECT_EQ(w, -5);
    // 4 equals the count, so it is the first index past the end.
    EXPECT_EQ(d.GetModeInfo(4, &w, &h, nullptr, nullptr, nullptr, 0), VX_FAIL);
    EXPECT_EQ(d.GetModeInfo(-1, &w, &h, nullptr, nullptr, nullptr, 0), VX_FAIL);
    EXPECT_EQ(w, -5);
}

TEST(DisplayDriverModes, RefreshRates) {
    DisplayDriver d(0);
    FillModes(d);
    int32_t rates[DisplayDriver::kMaxRefreshRates] = {};
    // The return value is the number of rates written, in the order the modes were added.
    ASSERT_EQ(d.GetRefreshRates(800, 600, PFC_A8R8G8B8, rates), 3);
    EXPECT_EQ(rates[0], 60);
    EXPECT_EQ(rates[1], 75);
    EXPECT_EQ(rates[2], 85);
    ErrorReporter::ClearLastError();
    EXPECT_EQ(d.GetRefreshRates(640, 480, PFC_A8R8G8B8, rates), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Invalid parameter - refresh rate buffer is NULL");
    // Cleared again so that the check below cannot pass on text left from the call before.
    ErrorReporter::ClearLastError();
    EXPECT_EQ(d.GetRefreshRates(800, 600, PFC_A8R8G8B8, nullptr), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Invalid parameter - refresh rate buffer is NULL");

    // No more than the buffer holds, however many rates one size has.
    DisplayDriver many(0);
    for (int32_t r = 1; r <= 40; ++r) ASSERT_EQ(many.AddMode(640, 480, PFC_R5G6B5, r), VX_OK);
    EXPECT_EQ(many.GetRefreshRates(640, 480, PFC_R5G6B5, rates), DisplayDriver::kMaxRefreshRates);
}

TEST(DisplayDriverModes, FindModeAndItsNumber) {
    DisplayDriver d(0);
    FillModes(d);
    // The pointers are compared, because FindMode hands out the list's own entry. A rate of 0
    // matches any rate and takes the first entry of that size and format.
    EXPECT_EQ(d.FindMode(800, 600, PFC_A8R8G8B8, 0), d.GetMode(0));
    EXPECT_EQ(d.FindMode(800, 600, PFC_A8R8G8B8, 85), d.GetMode(2));
    // A rate other than 0 has to match exactly; 50 does not fall back to the nearby 60.
    EXPECT_EQ(d.FindMode(800, 600, PFC_A8R8G8B8, 50), nullptr);
    EXPECT_EQ(d.FindMode(800, 600, PFC_R5G6B5, 0), nullptr);
    EXPECT_EQ(d.FindModeNumber(800, 600, PFC_A8R8G8B8, 85), 2);
    EXPECT_EQ(d.FindModeNumber(1024, 768, PFC_A8R8G8B8, 0), 3);
    // 0 is also the index of a real mode, so the result cannot tell a match from a miss. Callers
    // that need to know should use FindMode, which gives null.
    EXPECT_EQ(d.FindModeNumber(1600, 1200, PFC_A8R8G8B8, 0), 0) << "the viewer's default when none matches";
}

TEST(DisplayDriverModes, TheCurrentModeSurvivesQueries) {
    DisplayDriver d(0);
    EXPECT_EQ(d.GetCurrentModeIndex(), -1);
    FillModes(d);
    EXPECT_EQ(d.GetCurrentModeIndex(), 3) << "the newest mode is current";
    // Walks of the list for queries must not lose the current mode.
    int32_t rates[DisplayDriver::kMaxRefreshRates];
    d.GetModeCount(DisplayDriver::kDistinctModes);
    d.GetRefreshRates(800, 600, PFC_A8R8G8B8, rates);
    d.FindMode(640, 480, PFC_A8R8G8B8, 0);
    // The index is out of range and the outputs are null, so this walk runs without a match, the
    // case most likely to lose the place in the list.
    d.GetModeInfo(9, nullptr, nullptr, nullptr, nullptr, nullptr, DisplayDriver::kDistinctModes);
    EXPECT_EQ(d.GetCurrentModeIndex(), 3);
    ASSERT_NE(d.GetMode(d.GetCurrentModeIndex()), nullptr);
    EXPECT_EQ(d.GetMode(d.GetCurrentModeIndex())->GetFormat(), PFC_A8R8G8B8);

    // No rate is given, and only one of the three 800 x 600 modes goes: the count falls from 4 to
    // 3, and the current mode moves from index 3 to 2.
    EXPECT_EQ(d.RemoveMode(800, 600, PFC_A8R8G8B8), VX_OK);
    EXPECT_EQ(d.GetModeCount(0), 3);
    EXPECT_EQ(d.GetCurrentModeIndex(), 2) << "the same mode, one place up";
    EXPECT_EQ(d.RemoveMode(1024, 768, PFC_A8R8G8B8), VX_OK);
    EXPECT_EQ(d.GetCurrentModeIndex(), -1) << "a removed current mode is not current any more";
    // The only 1024 x 768 mode is already gone, yet the result is still VX_OK, so it does not say
    // whether anything was removed.
    EXPECT_EQ(d.RemoveMode(1024, 768, PFC_A8R8G8B8), VX_OK);
}

TEST(DisplayDriverModes, ResetKeepsTheIndexesAndEmptiesTheRest) {
    DisplayDriver d(3);
    FillModes(d);
    d.SetName("Adapter");
    d.SetCapsFlags(0x8);
    d.SetFSAAModes(0x1);
    d.SetVideoMemory(5);
    d.SetTextureMemory(6);
    // The first option is bit 0x10000000 and the second 0x20000000, as the two checks below show.
    d.SetOptionBits(true, false);
    EXPECT_TRUE(d.HasFlags(0x10000000));
    EXPECT_FALSE(d.HasFlags(0x20000000));
    EXPECT_EQ(d.Reset(), VX_OK);
    EXPECT_EQ(d.GetModeCount(0), 0);
    EXPECT_EQ(d.GetCurrentModeIndex(), -1);
    EXPECT_STREQ(d.GetName(), "");
    EXPECT_EQ(d.GetCaps(), 0u);
    EXPECT_EQ(d.GetFSAAModes(), 0u);
    EXPECT_EQ(d.Flags(), 0u);
    // The name and both sizes start with other values, so the empty results below must come from
    // GetInfo.
    char name[DisplayDriver::kMaxName + 1] = "x";
    uint32_t video = 1, texture = 1;
    d.GetInfo(name, &video, &texture);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(video, 0u);
    EXPECT_EQ(texture, 0u);
    // The adapter number given at construction outlives Reset; the driver object still stands for
    // the same adapter.
    EXPECT_EQ(d.GetAdapter(), 3);
    EXPECT_EQ(d.GetVersionRecord(), 3);
    EXPECT_FALSE(d.CanRunWindowed()) << "nothing marks a driver as windowed";
    d.GetDriverVersion(nullptr, 0);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Invalid string ptr for driver version.");
}

// Setting modes needs a renderer: the null one accepts every mode.
TEST_F(PipeTest, SetModeRules) {
    // The null renderer takes any mode, so a refusal in this test comes from the driver's own
    // rules. SetMode acts on the current pipe, which is why its size and format can be read back
    // there.
    Start(ENGCF_NULLPIPE);
    DisplayDriver d(0);
    FillModes(d);

    // Refresh 0 takes the first mode of that size and format.
    EXPECT_EQ(d.SetMode(800, 600, PFC_A8R8G8B8, WMF_FULLSCREEN, 0, 0), VX_OK);
    EXPECT_EQ(d.GetCurrentModeIndex(), 0);
    EXPECT_EQ(CurrentPipe->GetWidth(), 800);
    EXPECT_EQ(CurrentPipe->GetHeight(), 600);
    EXPECT_EQ(CurrentPipe->GetScreenFormat(), PFC_A8R8G8B8);
    EXPECT_EQ(CurrentPipe->IsWindowed(), 0);
    // 85 Hz is the third entry, so index 2 shows that the rate was honoured and not just the size.
    EXPECT_EQ(d.SetMode(800, 600, PFC_A8R8G8B8, WMF_FULLSCREEN, 0, 85), VX_OK);
    EXPECT_EQ(d.GetCurrentModeIndex(), 2);

    // A window may take a size that is not listed; full screen may not.
    EXPECT_EQ(d.SetMode(1000, 700, PFC_A8R8G8B8, WMF_FULLSCREEN, 0, 0), VX_FAIL);
    EXPECT_EQ(d.GetModeCount(0), 4);
    EXPECT_EQ(d.SetMode(1000, 700, PFC_A8R8G8B8, WMF_WINDOWED | WMF_PERFHUD, 0, 60), VX_OK);
    EXPECT_EQ(d.GetModeCount(0), 5);
    ASSERT_NE(d.GetCurrentMode(), nullptr);
    EXPECT_EQ(d.GetCurrentMode()->mWidth, 1000);
    // The request named 60 Hz, but a mode added for a window is stored with rate 0, since a window
    // has no refresh rate of its own.
    EXPECT_EQ(d.GetCurrentMode()->mRefresh, 0);
    EXPECT_EQ(CurrentPipe->IsWindowed(), 1);
    // Asked again at another rate, the listed window size serves.
    EXPECT_EQ(d.SetMode(1000, 700, PFC_A8R8G8B8, WMF_WINDOWED, 0, 75), VX_OK);
    EXPECT_EQ(d.GetModeCount(0), 5);

    // A window of no size is refused and not listed.
    for (const auto& size : {std::pair{0, 600}, std::pair{800, -1}}) {
        EXPECT_EQ(d.SetMode(size.first, size.second, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_FAIL);
        EXPECT_EQ(d.GetModeCount(0), 5);
    }
    Stop();
}

}  // namespace
