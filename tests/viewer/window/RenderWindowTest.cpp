// The render window's procedure and the frame's message drain: the drain
// never waits and gives -1 once per quit, the close box posts a quit but
// keeps the window, and focus and activation act by window mode.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>
#include <chrono>

#include "GraphicsPipe.h"
#include "PipeState.h"
#include "RenderWindow.h"
#include "ViewerGlobals.h"
#include "WinWindow.h"

using namespace viewer;

namespace {

class RenderWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxwin::ResetWindowSystem();
        CurrentPipe = &pipe;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RenderWindowProc;
        wc.lpszClassName = "ViewerRenderTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        window = CreateWindowExA(0, "ViewerRenderTest", "render", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 64, 48,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        while (PumpMessages() == -1) {}
        TheFocusLost = false;
    }
    void TearDown() override {
        CurrentPipe = nullptr;
        vxwin::ResetWindowSystem();
    }
    GraphicsPipe pipe;
    HWND window = nullptr;
};

TEST_F(RenderWindowTest, DrainNeverWaitsAndReportsEachQuitOnce) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(PumpMessages(), 0);
    // Not a timing test: an empty queue must not block at all, so a hundred
    // drains stay far below the dialog loop's wait for the next event.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    PostQuitMessage(0);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(RenderWindowTest, CloseBoxEndsTheSceneNotTheWindow) {
    QWindow* qt = vxwin::GetQtWindow(window);
    ASSERT_NE(qt, nullptr);
    qt->close();
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_TRUE(IsWindow(window));
    // Sent directly it does the same.
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageA(window, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(RenderWindowTest, FocusPausesOnlyInAWindow) {
    struct Case {
        int32_t windowed;
        UINT message;
        bool before, after;
    };
    const Case cases[] = {
        {1, WM_KILLFOCUS, false, true},
        {1, WM_SETFOCUS, true, false},
        {0, WM_KILLFOCUS, false, false},  // full screen never pauses
        {0, WM_SETFOCUS, true, true},
    };
    for (const Case& c : cases) {
        pipe.SetWindowed(c.windowed);
        TheFocusLost = c.before;
        EXPECT_EQ(RenderWindowProc(window, c.message, 0, 0), 0);
        EXPECT_EQ(TheFocusLost, c.after) << c.windowed << " " << c.message;
    }
    TheFocusLost = true;
    InitControls();
    EXPECT_FALSE(TheFocusLost);
}

TEST_F(RenderWindowTest, FullScreenDeactivationFreesTheCursor) {
    pipe.SetWindowed(0);
    pipe.SetWidth(640);
    pipe.SetHeight(480);
    const RECT clip = {0, 0, 10, 10};
    ClipCursor(&clip);
    EXPECT_EQ(RenderWindowProc(window, WM_ACTIVATE, WA_INACTIVE, 0), 0);
    RECT now{};
    GetClipCursor(&now);
    EXPECT_NE(now.right, 10);
    // Back from minimised: the cursor is held to the display.
    EXPECT_EQ(RenderWindowProc(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0), 0);
    GetClipCursor(&now);
    EXPECT_EQ(now.right, 640);
    EXPECT_EQ(now.bottom, 480);
    // In a window activation changes nothing.
    pipe.SetWindowed(1);
    EXPECT_EQ(RenderWindowProc(window, WM_ACTIVATE, WA_INACTIVE, 0), 0);
    GetClipCursor(&now);
    EXPECT_EQ(now.right, 640);
}

}  // namespace
