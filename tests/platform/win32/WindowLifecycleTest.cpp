/*
 * Drives the window layer through the Win32 calls a program would make and compares the messages
 * its procedure receives, their order and their parameters with fixed lists. The fixture registers
 * a recording class before each test; windows of that class append every message to a shared log,
 * and an optional answer callback can override the default handling. Many tests empty the log
 * first, so that the list they compare covers one action. Alongside the Win32 results, several
 * tests look at the QWindow behind the handle to check that both sides agree on geometry,
 * visibility, title and cursor.
 */
#include <QCursor>
#include <QWindow>

#include <cstring>

#include "WindowTestSupport.h"

using namespace wintest;

namespace {

constexpr DWORD kCaptioned = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The right and bottom edges of a RECT lie just outside it, so the plain difference is the size.
LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

class WindowLifecycleTest : public WindowTest {};

TEST_F(WindowLifecycleTest, CreationSendsCreateThenSizeThenMove) {
    CREATESTRUCTA seen{};
    std::string seenName;
    SetAnswer([&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
        if (msg == WM_CREATE) {
            // The CREATESTRUCTA is copied while the message is being handled, since the pointer is
            // good only for that call. The copy still holds just a pointer to the name, so the
            // text is saved in a string of its own.
            seen = *reinterpret_cast<CREATESTRUCTA*>(lParam);
            seenName = seen.lpszName;
        }
        // Answering false leaves the message to DefWindowProcA, so creation goes on as usual.
        return false;
    });
    HWND hwnd =
        CreateWindowExA(0, kClassName, "Render", WS_POPUP, 40, 30, 320, 240, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // The whole log is compared, so an additional message fails the test as well as a missing one.
    // The fixed indices below rely on this order: 2 is WM_SIZE and 3 is WM_MOVE.
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(seen.cx, 320);
    EXPECT_EQ(seen.cy, 240);
    EXPECT_EQ(seen.x, 40);
    EXPECT_EQ(seen.y, 30);
    EXPECT_EQ(seenName, "Render");
    EXPECT_EQ(Log()[2].wParam, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(Log()[2].lParam, MAKELPARAM(320, 240));
    EXPECT_EQ(Log()[3].lParam, MAKELPARAM(40, 30));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_NE(vxwin::GetQtWindow(hwnd), nullptr);
    EXPECT_FALSE(vxwin::GetQtWindow(hwnd)->isVisible());
}

TEST_F(WindowLifecycleTest, CloseThroughDefaultProcedureDestroysInOrder) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    // MakeWindow emptied the log, so the creation messages in this filter must not turn up again.
    // SendMessageA runs the procedure at once, which is why the queue need not be drained.
    EXPECT_EQ(Messages({WM_CREATE, WM_SIZE, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(vxwin::GetQtWindow(hwnd), nullptr);
}

TEST_F(WindowLifecycleTest, WholeLifeArrivesInOrder) {
    HWND hwnd = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    // The posted message waits in the queue until Drain dispatches it, unlike the sent WM_CLOSE of
    // the test above.
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    Drain();
    // WM_SIZE is expected once, from the creation; showing the window must not report the same
    // size again.
    EXPECT_EQ(Messages({WM_CREATE, WM_SIZE, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(hwnd));
}

// A refusal at WM_NCCREATE is followed by WM_NCDESTROY alone, while a refusal at WM_CREATE also
// brings WM_DESTROY, because the window had got further. FALSE refuses the first message and -1
// the second.
TEST_F(WindowLifecycleTest, RefusedCreationReturnsNullAndReleasesTheClass) {
    struct Case {
        UINT refuse;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        Log().clear();
        SetAnswer([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
            if (msg != c.refuse) return false;
            *result = c.answer;
            return true;
        });
        HWND hwnd = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr);
        EXPECT_EQ(hwnd, nullptr);
        EXPECT_EQ(AllMessages(), c.expected);
    }
    // Unregistering fails while a window still uses the class, so success here shows that neither
    // refused window kept its hold on it.
    EXPECT_TRUE(UnregisterClassA(kClassName, kInstance));
}

TEST_F(WindowLifecycleTest, ClassRegistrationRules) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = kInstance;
    // The fixture has already registered this name in mixed case, so the call has to fail as a
    // duplicate.
    wc.lpszClassName = "testwindowclass";  // names ignore case
    EXPECT_EQ(RegisterClassExA(&wc), 0);

    wc.lpszClassName = "VantRealtime";
    // A structure size that matches no known layout is refused, even though the rest of the
    // structure is valid.
    wc.cbSize = 47;
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    wc.cbSize = WNDCLASSEXA_SIZE32;  // the size a 32-bit program passes
    ATOM atom = RegisterClassExA(&wc);
    EXPECT_NE(atom, 0);

    // The atom travels in the place of the name pointer and must find the same class.
    HWND byAtom = CreateWindowExA(0, MAKEINTATOM(atom), "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, kInstance, nullptr);
    EXPECT_NE(byAtom, nullptr);
    EXPECT_FALSE(UnregisterClassA("VantRealtime", kInstance));  // a window still uses it
    DestroyWindow(byAtom);
    EXPECT_FALSE(UnregisterClassA("VantRealtime", nullptr));  // another module's
    // The name is matched without regard to case when unregistering too, and the repeated call
    // after this one fails because the class is gone.
    EXPECT_TRUE(UnregisterClassA("VANTREALTIME", kInstance));
    EXPECT_FALSE(UnregisterClassA("VantRealtime", kInstance));

    WNDCLASSA plain{};
    plain.lpfnWndProc = RecordingProc;
    plain.hInstance = kInstance;
    plain.lpszClassName = "VantApp";
    EXPECT_NE(RegisterClassA(&plain), 0);
    EXPECT_EQ(CreateWindowA("NoSuchClass", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, kInstance, nullptr), nullptr);
}

// The growth is a sum of parts. A dialog frame is 3 wide and a caption 19 high, giving 22 at the
// top; a sizing frame is 4, giving 23, and a menu adds 19 more for 42. A thin border is 1 and the
// client edge adds 2, giving 3. A caption with the dialog style still has a single frame of 3.
TEST_F(WindowLifecycleTest, AdjustWindowRectAddsTheFrameOfEachStyle) {
    struct Case {
        DWORD style;
        DWORD exStyle;
        BOOL menu;
        RECT frame;  // left, top, right, bottom growth
    };
    const Case cases[] = {
        {WS_POPUP, 0, FALSE, {0, 0, 0, 0}},
        {WS_POPUP, WS_EX_TOPMOST, FALSE, {0, 0, 0, 0}},
        {kCaptioned, WS_EX_DLGMODALFRAME, FALSE, {3, 22, 3, 3}},
        {kCaptioned, 0, FALSE, {3, 22, 3, 3}},
        {WS_OVERLAPPEDWINDOW, 0, FALSE, {4, 23, 4, 4}},
        {WS_OVERLAPPEDWINDOW, 0, TRUE, {4, 42, 4, 4}},
        {WS_POPUP | WS_BORDER, 0, FALSE, {1, 1, 1, 1}},
        {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, FALSE, {3, 3, 3, 3}},
        {WS_POPUP, WS_EX_DLGMODALFRAME, FALSE, {3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        // The rectangle does not start at 0, so an adjustment that ignored the origin would show.
        // For the captioned style the result is 7, -2, 653, 503.
        RECT r{10, 20, 650, 500};
        ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
        EXPECT_EQ(r.left, 10 - c.frame.left) << std::hex << c.style;
        EXPECT_EQ(r.top, 20 - c.frame.top) << std::hex << c.style;
        EXPECT_EQ(r.right, 650 + c.frame.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, 500 + c.frame.bottom) << std::hex << c.style;
    }
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_POPUP, FALSE, 0));
    RECT r{0, 0, 100, 100};
    ASSERT_TRUE(AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE));
    // The 0 at the top moves up by the frame of 4 and the caption of 19.
    EXPECT_EQ(r.top, -23);
}

TEST_F(WindowLifecycleTest, AdjustedWindowHasTheRequestedClientArea) {
    RECT r{0, 0, 640, 480};
    AdjustWindowRectEx(&r, kCaptioned, FALSE, WS_EX_DLGMODALFRAME);
    // The adjusted rectangle runs from -3, -22 to 643, 483, so the window is created 646 wide and
    // 505 high. At 100, 50 its client area then starts at 103, 72.
    HWND hwnd = MakeWindow(kCaptioned, 100, 50, Width(r), Height(r), WS_EX_DLGMODALFRAME);
    RECT client{}, outer{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_TRUE(GetWindowRect(hwnd, &outer));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(hwnd, &origin));
    EXPECT_EQ(origin.x, 103);
    EXPECT_EQ(origin.y, 72);
    // The grab arithmetic "window right - 3" lands on the client's right edge.
    EXPECT_EQ(outer.right - 3, origin.x + 640);
    // The window's bottom edge is 50 + 505 = 555, and 555 - 3 equals 72 + 480.
    EXPECT_EQ(outer.bottom - 3, origin.y + 480);
    ASSERT_TRUE(ScreenToClient(hwnd, &origin));
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    // The QWindow's geometry is the client area in screen coordinates, without the frame.
    QRect g = vxwin::GetQtWindow(hwnd)->geometry();
    EXPECT_EQ(g, QRect(103, 72, 640, 480));
}

TEST_F(WindowLifecycleTest, WindowCentredOnTheDesktopByItsClientSize) {
    vxwin::SetDesktopSize(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    struct Case {
        int width, height;
        LONG x, y;
    };
    // For 640 x 480 the position is 512 - 320 = 192 and 384 - 240 = 144. For 1280 x 1024 both
    // differences are negative, so they are held at 0, and the window must still get its full
    // client size although it is larger than the desktop.
    for (const Case& c : {Case{640, 480, 192, 144}, Case{1280, 1024, 0, 0}}) {
        RECT desk{};
        ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desk));
        int x = std::max(((desk.right - desk.left) >> 1) - (c.width >> 1), 0);
        int y = std::max(((desk.bottom - desk.top) >> 1) - (c.height >> 1), 0);
        RECT r{0, 0, c.width, c.height};
        AdjustWindowRectEx(&r, kCaptioned, FALSE, WS_EX_DLGMODALFRAME);
        HWND hwnd = MakeWindow(kCaptioned, x, y, Width(r), Height(r), WS_EX_DLGMODALFRAME);
        RECT outer{}, client{};
        GetWindowRect(hwnd, &outer);
        GetClientRect(hwnd, &client);
        EXPECT_EQ(outer.left, c.x);
        EXPECT_EQ(outer.top, c.y);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        DestroyWindow(hwnd);
    }
    // A size of 0 by 0 takes the fixed desktop size away, after which the metrics must again be
    // positive.
    vxwin::SetDesktopSize(0, 0);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
}

TEST_F(WindowLifecycleTest, OverlappedWindowsGetACaptionAndDefaultSize) {
    vxwin::SetDesktopSize(800, 600);
    // CW_USEDEFAULT for the width leaves the size to the window layer, which takes three quarters
    // of the desktop: 600 of 800 and 450 of 600. The caption appears although WS_CAPTION is not
    // given.
    HWND hwnd = MakeWindow(WS_OVERLAPPED, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(Width(outer), 600);
    EXPECT_EQ(Height(outer), 450);
    // The caption with its frame takes 22 at the top and the frame 3 at the bottom, leaving 425.
    EXPECT_EQ(client.bottom, 450 - 22 - 3);
}

TEST_F(WindowLifecycleTest, MovingAndSizingReportOnlyWhatChanged) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 200, 100);
    struct Case {
        int x, y, w, h;
        UINT flags;
        std::vector<UINT> expected;
        RECT after;
    };
    // The rows act on one window in turn, so each starts from the rectangle the row before left.
    // The first moves the 200 x 100 window to 10, 20 and ends at 210, 120. The fourth repeats the
    // third and must report nothing. In the last, the flags make the 99s meaningless.
    const Case cases[] = {
        {10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {WM_MOVE}, {10, 20, 210, 120}},
        {0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, {WM_SIZE}, {10, 20, 310, 170}},
        {5, 6, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE, {WM_MOVE, WM_SIZE}, {5, 6, 35, 46}},
        {5, 6, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE, {}, {5, 6, 35, 46}},
        {99, 99, 99, 99, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {}, {5, 6, 35, 46}},
    };
    for (const Case& c : cases) {
        Log().clear();
        ASSERT_TRUE(SetWindowPos(hwnd, nullptr, c.x, c.y, c.w, c.h, c.flags));
        EXPECT_EQ(Messages({WM_MOVE, WM_SIZE}), c.expected);
        RECT r{};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
    }
    Log().clear();
    ASSERT_TRUE(MoveWindow(hwnd, -20, -30, 64, 48, TRUE));
    // Exactly two messages are expected, the move first and then the size; at creation the order
    // is the other way round.
    ASSERT_EQ(Log().size(), 2u);
    // GET_X_LPARAM reads the low 16 bits as a signed number, so -20, packed as 0xFFEC, comes back
    // as -20 and not as 65516.
    EXPECT_EQ(GET_X_LPARAM(Log()[0].lParam), -20);  // negative positions survive the packing
    EXPECT_EQ(GET_Y_LPARAM(Log()[0].lParam), -30);
    EXPECT_EQ(Log()[1].lParam, MAKELPARAM(64, 48));
    EXPECT_EQ(vxwin::GetQtWindow(hwnd)->geometry(), QRect(-20, -30, 64, 48));
    EXPECT_FALSE(MoveWindow(reinterpret_cast<HWND>(uintptr_t(0x1234)), 0, 0, 1, 1, FALSE));
}

TEST_F(WindowLifecycleTest, ShowingActivatesAndGivesFocus) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    // The return value tells whether the window was visible before the call, not whether the call
    // succeeded.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));  // was hidden
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(Log()[2].wParam, WPARAM(WA_ACTIVE));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(vxwin::GetQtWindow(hwnd)->isVisible());
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd);
    EXPECT_TRUE(UpdateWindow(hwnd));

    // Qt's own reports of that change are not news.
    Log().clear();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Activation, focus, size and position were already reported by ShowWindow itself, so pumping
    // the queue must not deliver them again. Other messages are left out of the filter and may
    // arrive.
    EXPECT_EQ(Messages({WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS, WM_SIZE, WM_MOVE}),
              std::vector<UINT>{});

    Log().clear();
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    // On hiding, WM_ACTIVATE comes before WM_ACTIVATEAPP, the reverse of the order on showing.
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowLifecycleTest, ActivationMovesBetweenWindows) {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 50, 50);
    HWND b = MakeWindow(WS_POPUP, 60, 0, 50, 50);
    ShowWindow(a, SW_SHOW);
    Log().clear();
    ShowWindow(b, SW_SHOW);
    // There is no WM_ACTIVATEAPP here, because activation passes between two windows of one
    // program. Each message names the other window: in lParam for WM_ACTIVATE and in wParam for
    // the focus messages.
    std::vector<Received> expected = {
        {b, WM_SHOWWINDOW, TRUE, 0},
        {a, WM_ACTIVATE, WA_INACTIVE, LPARAM(b)},
        {b, WM_ACTIVATE, WA_ACTIVE, LPARAM(a)},
        {a, WM_KILLFOCUS, WPARAM(b), 0},
        {b, WM_SETFOCUS, WPARAM(a), 0},
    };
    ASSERT_EQ(Log().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Log()[i].hwnd, expected[i].hwnd) << i;
        EXPECT_EQ(Log()[i].msg, expected[i].msg) << i;
        EXPECT_EQ(Log()[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(Log()[i].lParam, expected[i].lParam) << i;
    }
    // SetFocus returns the window that had the focus and also activates the new one, which the
    // next two checks confirm.
    EXPECT_EQ(SetFocus(a), b);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(SetActiveWindow(b), a);
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(uintptr_t(0x999))), nullptr);
}

// The high word of wParam in WM_ACTIVATE tells whether the window is minimised. Minimising sends
// WM_SIZE first, so the deactivation carries 1; restoring activates first and sizes afterwards, so
// that activation carries 1 too.
TEST_F(WindowLifecycleTest, MinimiseAndRestoreAsTheRenderWindowSeesThem) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 320, 200);
    ShowWindow(hwnd, SW_SHOW);
    Log().clear();
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_SIZE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(Log()[0].wParam, WPARAM(SIZE_MINIMIZED));
    EXPECT_EQ(Log()[1].wParam, MAKEWPARAM(WA_INACTIVE, 1));
    EXPECT_TRUE(IsIconic(hwnd));
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);
    // A minimised window still counts as visible, so the previous state reported here is TRUE.
    EXPECT_EQ(ShowWindow(hwnd, SW_MINIMIZE), TRUE);  // nothing more to do

    Log().clear();
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(Messages({WM_ACTIVATE, WM_SIZE, WM_SETFOCUS}), (std::vector<UINT>{WM_ACTIVATE, WM_SIZE, WM_SETFOCUS}));
    // The message is searched for because the filtered check above does not fix its index. The
    // reference points into the log and stays good only while nothing more is recorded.
    const Received& activate =
        Log()[std::find_if(Log().begin(), Log().end(), [](const Received& r) { return r.msg == WM_ACTIVATE; }) -
              Log().begin()];
    EXPECT_EQ(activate.wParam, MAKEWPARAM(WA_ACTIVE, 1));  // still minimised when activated
    EXPECT_FALSE(IsIconic(hwnd));
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(GetFocus(), hwnd);
}

TEST_F(WindowLifecycleTest, DestroyingTheActiveWindowDeactivatesFirst) {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 20);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The message is left in the queue on purpose: it must not appear among the destruction
    // messages and must not be delivered later.
    PostMessageA(hwnd, WM_USER, 1, 2);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(nullptr));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // its queued message went with it
}

TEST_F(WindowLifecycleTest, UnknownHandlesAreRefused) {
    HWND bogus = reinterpret_cast<HWND>(uintptr_t(0xDEAD0));
    RECT r{};
    POINT p{};
    EXPECT_FALSE(IsWindow(bogus));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(GetClientRect(bogus, &r));
    EXPECT_FALSE(GetWindowRect(bogus, &r));
    EXPECT_FALSE(ClientToScreen(bogus, &p));
    EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
    EXPECT_FALSE(SetWindowTextA(bogus, "x"));
    EXPECT_FALSE(PostMessageA(bogus, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(bogus, WM_USER, 0, 0), 0);
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
    // The desktop is a valid handle without a QWindow behind it, so a caller must expect null even
    // when IsWindow is true.
    EXPECT_EQ(vxwin::GetQtWindow(GetDesktopWindow()), nullptr);
}

TEST_F(WindowLifecycleTest, TitleGoesThroughTheProcedure) {
    HWND hwnd = MakeWindow(WS_POPUP | WS_CAPTION, 0, 0, 20, 20);
    ASSERT_TRUE(SetWindowTextA(hwnd, "Vornex 2.0 Viewer"));
    // The log is compared before the title is read back, so it holds what setting the title alone
    // sent.
    EXPECT_EQ(AllMessages(), std::vector<UINT>{WM_SETTEXT});
    char title[64];
    EXPECT_EQ(GetWindowTextA(hwnd, title, sizeof(title)), 17);
    EXPECT_STREQ(title, "Vornex 2.0 Viewer");
    // A buffer of 7 holds six characters and the terminator, and the count returned leaves the
    // terminator out.
    EXPECT_EQ(GetWindowTextA(hwnd, title, 7), 6);
    EXPECT_STREQ(title, "Vornex");
    EXPECT_EQ(vxwin::GetQtWindow(hwnd)->title(), QString("Vornex 2.0 Viewer"));
}

TEST_F(WindowLifecycleTest, CursorConfinementAndVisibility) {
    vxwin::SetDesktopSize(1024, 768);
    RECT r{};
    ASSERT_TRUE(GetClipCursor(&r));
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    RECT area{0, 0, 640, 480};
    ASSERT_TRUE(ClipCursor(&area));
    ASSERT_TRUE(GetClipCursor(&r));
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    // The right edge of the clip area is exclusive, so 900 is held at 639; -5 is raised to 0.
    SetCursorPos(900, -5);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 639);
    EXPECT_EQ(p.y, 0);
    ASSERT_TRUE(ClipCursor(nullptr));
    // With the confinement lifted, a position outside the old area but on the desktop is taken as
    // it is.
    SetCursorPos(900, 700);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 900);
    EXPECT_EQ(p.y, 700);

    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 20);
    QWindow* qt = vxwin::GetQtWindow(hwnd);
    // ShowCursor keeps a count that starts at 0 and returns the new value; the cursor is blank
    // while the count is negative. Two hides therefore need two shows.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(qt->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(qt->cursor().shape(), Qt::BlankCursor);  // shown again only at 0
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(qt->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowLifecycleTest, StockObjectsAndMetrics) {
    EXPECT_NE(GetStockObject(NULL_BRUSH), nullptr);
    EXPECT_NE(GetStockObject(NULL_BRUSH), GetStockObject(BLACK_BRUSH));
    // An index that names no stock object gives null, and an unknown metric below gives 0.
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 3);
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

}  // namespace
