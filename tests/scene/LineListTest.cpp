// The line list: its records, screen clipping (what reaches the renderer),
// world lines passed through unclipped, view-plane clipping, and the target
// surface's refresh bit.
#include <gtest/gtest.h>

#include <vector>

#include "GraphicsPipe.h"
#include "LineList.h"
#include "View.h"
#include "PipeState.h"
#include "Surface.h"

namespace {

// A renderer that keeps the lines it is given.
class LineRecorder : public GraphicsPipe {
public:
    void DrawScreenLines(uint32_t, const LineRecord* lines, uint32_t color, int32_t count) override {
        screen.assign(lines, lines + count);
        screenColor = color;
        ++screenCalls;
    }
    void DrawWorldLines(View* view, uint32_t, const LineRecord* lines, uint32_t color, int32_t count) override {
        world.assign(lines, lines + count);
        worldView = view;
        worldColor = color;
    }
    std::vector<LineRecord> screen, world;
    uint32_t screenColor = 0, worldColor = 0;
    View* worldView = nullptr;
    int screenCalls = 0;
};

class LineListTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CurrentPipe;
        CurrentPipe = &pipe;
        pipe.SetWidth(640);
        pipe.SetHeight(480);
        target.SetFlags(SURF_RENDERTARGET | SURF_REFRESHED);
    }
    void TearDown() override { CurrentPipe = saved; }

    static LineRecord Line(float x0, float y0, float x1, float y1, uint32_t c0 = 0xFF000000u,
                           uint32_t c1 = 0xFF000000u) {
        return LineRecord{{x0, y0, 0.5f}, {x1, y1, 0.5f}, c0, c1};
    }

    LineRecorder pipe;
    GraphicsPipe* saved = nullptr;
    Surface target;
    LineList list;
};

TEST_F(LineListTest, ScreenLinesAreClippedToTheScreen) {
    const struct {
        LineRecord in;
        bool kept;
        float x0, y0, x1, y1;
    } cases[] = {
        {Line(-10, 20, 30, 20), true, 0, 20, 30, 20},
        {Line(600, 20, 700, 20), true, 600, 20, 640, 20},
        {Line(10, -10, 10, 500), true, 10, 0, 10, 480},
        // Both ends outside different planes: cut twice, t = 10/20 on x.
        {Line(-10, -10, 10, 10), true, 0, 0, 10, 10},
        {Line(100, 100, 200, 300), true, 100, 100, 200, 300},
        {Line(-30, 20, -10, 40), false, 0, 0, 0, 0},
        {Line(650, 20, 700, 400), false, 0, 0, 0, 0},
        {Line(10, 490, 600, 481), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        pipe.screen.clear();
        list.DrawClipped(&target, &c.in, 0xFF00FF00u, 1);
        if (!c.kept) {
            EXPECT_TRUE(pipe.screen.empty());
            continue;
        }
        ASSERT_EQ(pipe.screen.size(), 1u);
        const LineRecord& r = pipe.screen[0];
        EXPECT_FLOAT_EQ(r.start[0], c.x0);
        EXPECT_FLOAT_EQ(r.start[1], c.y0);
        EXPECT_FLOAT_EQ(r.end[0], c.x1);
        EXPECT_FLOAT_EQ(r.end[1], c.y1);
        EXPECT_FLOAT_EQ(r.start[2], 0.5f) << "depth travels with the point";
        EXPECT_EQ(pipe.screenColor, 0xFF00FF00u);
    }
    EXPECT_FLOAT_EQ(list.mScreenPlanes[1][3], -640.0f);
    EXPECT_FLOAT_EQ(list.mScreenPlanes[3][3], -480.0f);
}

TEST_F(LineListTest, ClippedLinesKeepTheirColoursAlongTheLine) {
    // From black at x = -100 to white at x = 100: the cut at x = 0 is half
    // way, each channel 0 + 0.5 * 255 = 127.5, rounded to 128.
    const LineRecord in = Line(-100, 10, 100, 10, 0x00000000u, 0xFFFFFFFFu);
    list.DrawClipped(&target, &in, PerRecordColour, 1);
    ASSERT_EQ(pipe.screen.size(), 1u);
    EXPECT_EQ(pipe.screen[0].startColor, 0x80808080u);
    EXPECT_EQ(pipe.screen[0].endColor, 0xFFFFFFFFu);
    EXPECT_EQ(pipe.screenColor, PerRecordColour);
}

TEST_F(LineListTest, OnlyRenderTargetsAreDrawnOnAndTheRefreshBitAlwaysGoes) {
    const LineRecord in[2] = {Line(-30, 20, -10, 40), Line(1, 1, 2, 2)};
    const struct {
        const char* what;
        uint32_t flags;
        int32_t first, count;
        int calls;
    } cases[] = {
        {"every line dropped", SURF_RENDERTARGET, 0, 1, 0},
        {"not a render target", 0, 1, 1, 0},
        {"no lines", SURF_RENDERTARGET, 0, 0, 0},
        {"a negative count", SURF_RENDERTARGET, 0, -5, 0},
        {"drawn", SURF_RENDERTARGET, 0, 2, 1},
    };
    for (const auto& c : cases) {
        Surface s;
        s.SetFlags(c.flags | SURF_REFRESHED);
        pipe.screenCalls = 0;
        list.Draw(&s, nullptr, in + c.first, 0xFFFFFFFFu, c.count);
        EXPECT_EQ(pipe.screenCalls, c.calls) << c.what;
        EXPECT_FALSE(s.Flags() & SURF_REFRESHED) << c.what;
    }
    EXPECT_EQ(pipe.screen.size(), 1u) << "the dropped line is not passed on";
}

TEST_F(LineListTest, WorldLinesGoToTheRendererUnclipped) {
    View view;
    list.Add(std::vector<float>{-1e6f, 0, 0}.data(), std::vector<float>{1e6f, 5, 9}.data(), 1u, 2u);
    list.Add(std::vector<float>{0, 0, 0}.data(), std::vector<float>{1, 1, 1}.data(), 3u, 4u);
    ASSERT_EQ(list.Count(), 2);
    list.Draw(&target, &view, 0xFF123456u);
    ASSERT_EQ(pipe.world.size(), 2u);
    EXPECT_EQ(pipe.worldView, &view);
    EXPECT_EQ(pipe.worldColor, 0xFF123456u);
    EXPECT_FLOAT_EQ(pipe.world[0].start[0], -1e6f);
    EXPECT_FLOAT_EQ(pipe.world[0].end[2], 9.0f);
    EXPECT_EQ(pipe.world[1].endColor, 4u);
    EXPECT_FALSE(target.Flags() & SURF_REFRESHED);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(LineListTest, SegmentsAreClippedToAViewsPlanes) {
    // A view looking down -z... in view space here the near plane at z = 1
    // keeps z >= 1 (outside when -z + 1 > 0) and the far plane at z = 1000
    // keeps z <= 1000. The side planes are 45 degrees: x <= z, -x <= z,
    // y <= z, -y <= z.
    const float planes[6][4] = {
        {-1, 0, -1, 0}, {1, 0, -1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}, {0, 0, -1, 1}, {0, 0, 1, -1000},
    };
    auto point = [](float x, float y, float z) { return ClipPoint{x, y, z, 0, {}}; };
    const struct {
        ClipPoint a, b;
        int32_t result;
        float az, bz;
    } cases[] = {
        {point(0, 0, -5), point(0, 0, 5), 2, 1, 5},
        {point(0, 0, 2), point(0, 0, 2000), 2, 2, 1000},
        {point(0, 0, -5), point(0, 0, -1), 0, 0, 0},  // wholly behind the eye
        {point(0, 0, 10), point(0, 0, 20), 2, 10, 20},
    };
    for (const auto& c : cases) {
        ClipSegment s{c.a, c.b};
        EXPECT_EQ(LineList::ClipToViewPlanes(planes, &s, 6), c.result);
        if (c.result != 2) continue;
        EXPECT_FLOAT_EQ(s.start.z, c.az);
        EXPECT_FLOAT_EQ(s.end.z, c.bz);
    }
    // A side plane: from (-20, 0, 10) to (0, 0, 10), x >= -z keeps x >= -10.
    ClipSegment side{point(-20, 0, 10), point(0, 0, 10)};
    EXPECT_EQ(LineList::ClipToViewPlanes(planes, &side, 1), 2);
    EXPECT_FLOAT_EQ(side.start.x, -10.0f);
    // Only the first planeCount planes count: the far plane is not among 5.
    ClipSegment beyond{point(0, 0, 2), point(0, 0, 2000)};
    EXPECT_EQ(LineList::ClipToViewPlanes(planes, &beyond, 5), 2);
    EXPECT_FLOAT_EQ(beyond.end.z, 2000.0f);
}

}  // namespace
