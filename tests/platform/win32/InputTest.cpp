/*
 * Sends hand-made Qt key, mouse, wheel and focus events to the Qt window behind an HWND and checks
 * the Win32 messages they turn into. Key, mouse and wheel messages are mostly taken from the queue
 * undispatched, so their packed wParam and lParam can be compared bit by bit. Focus changes reach
 * the window procedure while the event is being sent, so those tests read the log of received
 * messages instead. That log also collects what creating and showing a window causes, so it is
 * cleared just before the step under test.
 */
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "WindowTestSupport.h"

using namespace wintest;

namespace {

class InputTest : public WindowTest {
protected:
    // Double-click delivery is a property of the window class and not of the window, so a non-zero
    // style needs a class of its own. Both paths place the client area at (100, 50) on the screen,
    // and the mouse and wheel tests count on that offset. The result may be null if creation
    // fails.
    HWND MakeInputWindow(UINT classStyle = 0) {
        if (classStyle) {
            WNDCLASSA wc{};
            wc.style = classStyle;
            wc.lpfnWndProc = RecordingProc;
            wc.hInstance = kInstance;
            wc.lpszClassName = "DoubleClicks";
            RegisterClassA(&wc);
            HWND h = CreateWindowExA(0, "DoubleClicks", "", WS_POPUP, 100, 50, 200, 100, nullptr, nullptr, kInstance,
                                     nullptr);
            Log().clear();
            return h;
        }
        return MakeWindow(WS_POPUP, 100, 50, 200, 100);
    }
    // sendEvent runs the handler before returning and does not take ownership, so callers can pass
    // events that live on the stack.
    void Send(HWND hwnd, QEvent* e) { QCoreApplication::sendEvent(vxwin::GetQtWindow(hwnd), e); }
    // The native argument is the platform's scan code; 0 means none is known, and the Win32 scan
    // code must then come from the Qt key alone.
    void Key(HWND hwnd, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 native = 0,
             bool repeat = false) {
        QKeyEvent e(type, key, mods, native, 0, 0, QString(), repeat);
        Send(hwnd, &e);
    }
    // The queued messages, taken without dispatching.
    std::vector<MSG> Take() {
        // Paint requests are left out because they follow from the window's state and not from the
        // events sent, and would upset the exact counts the tests make.
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_PAINT) out.push_back(msg);
        return out;
    }
};

TEST_F(InputTest, QtKeysBecomeVirtualKeysWithScanCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // Only the native code tells left from right: Key_Shift with 0 gives the left scan code
        // 0x2A, with 54 + 8 the right one, 0x36.
        quint32 native;
        UINT vk;
        UINT scan;
        // Arrow keys share scan codes with the keypad, and this flag is what separates them: Up is
        // 0x48 on both, extended only on the arrow block.
        bool extended;
    };
    // A virtual key names the key and not the character. Shift+5 therefore reaches Qt as
    // Key_Percent but must still become '5'. Keypad Up without a digit is VK_UP, as on a keypad
    // with Num Lock off.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0, 'A', 0x1E, false},
        {Qt::Key_Z, Qt::NoModifier, 0, 'Z', 0x2C, false},
        {Qt::Key_5, Qt::NoModifier, 0, '5', 0x06, false},
        {Qt::Key_Percent, Qt::ShiftModifier, 0, '5', 0x06, false},
        {Qt::Key_8, Qt::KeypadModifier, 0, VK_NUMPAD8, 0x48, false},
        {Qt::Key_Up, Qt::NoModifier, 0, VK_UP, 0x48, true},
        {Qt::Key_Up, Qt::KeypadModifier, 0, VK_UP, 0x48, false},
        {Qt::Key_Left, Qt::NoModifier, 0, VK_LEFT, 0x4B, true},
        {Qt::Key_PageDown, Qt::NoModifier, 0, VK_NEXT, 0x51, true},
        {Qt::Key_Return, Qt::NoModifier, 0, VK_RETURN, 0x1C, false},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, VK_RETURN, 0x1C, true},
        {Qt::Key_Escape, Qt::NoModifier, 0, VK_ESCAPE, 0x01, false},
        {Qt::Key_Space, Qt::NoModifier, 0, VK_SPACE, 0x39, false},
        {Qt::Key_F5, Qt::NoModifier, 0, VK_F5, 0x3F, false},
        {Qt::Key_F12, Qt::NoModifier, 0, VK_F12, 0x58, false},
        {Qt::Key_Shift, Qt::NoModifier, 0, VK_SHIFT, 0x2A, false},
        {Qt::Key_Control, Qt::NoModifier, 0, VK_CONTROL, 0x1D, false},
        {Qt::Key_Minus, Qt::KeypadModifier, 0, VK_SUBTRACT, 0x4A, false},
        {Qt::Key_Slash, Qt::NoModifier, 0, VK_OEM_2, 0x35, false},
        {Qt::Key_BracketLeft, Qt::NoModifier, 0, VK_OEM_4, 0x1A, false},
        // X11 key codes: input code + 8.
        {Qt::Key_Shift, Qt::NoModifier, 54 + 8, VK_SHIFT, 0x36, false},
        {Qt::Key_Control, Qt::NoModifier, 97 + 8, VK_CONTROL, 0x1D, true},
        {Qt::Key_Down, Qt::NoModifier, 108 + 8, VK_DOWN, 0x50, true},
    };
    HWND hwnd = MakeInputWindow();
    for (const Case& c : cases) {
        Key(hwnd, QEvent::KeyPress, c.key, c.mods, c.native);
        Key(hwnd, QEvent::KeyRelease, c.key, c.mods, c.native);
        std::vector<MSG> got = Take();
        ASSERT_EQ(got.size(), 2u) << c.key;
        // Bits 0-15 hold the repeat count, 16-23 the scan code and bit 24 the extended flag. The
        // plain Up arrow gives 1 | 0x48 << 16 | 1 << 24 = 0x01480001.
        const DWORD base = 1u | (c.scan << 16) | (c.extended ? 1u << 24 : 0u);
        EXPECT_EQ(got[0].message, WM_KEYDOWN) << c.key;
        EXPECT_EQ(got[0].wParam, WPARAM(c.vk)) << c.key;
        EXPECT_EQ(DWORD(got[0].lParam), base) << std::hex << c.key;
        EXPECT_EQ(got[1].message, WM_KEYUP) << c.key;
        EXPECT_EQ(got[1].wParam, WPARAM(c.vk)) << c.key;
        // A release also sets bit 30 (was down before) and bit 31 (now going up), so Up's release
        // is 0xC1480001.
        EXPECT_EQ(DWORD(got[1].lParam), base | 0xC0000000u) << std::hex << c.key;
        EXPECT_EQ(got[0].hwnd, hwnd);
    }
    // A key with no Win32 counterpart must post nothing, not a message with virtual key 0.
    Key(hwnd, QEvent::KeyPress, Qt::Key_unknown);
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputTest, HeldKeysRepeatAsPressesOnly) {
    HWND hwnd = MakeInputWindow();
    Key(hwnd, QEvent::KeyPress, Qt::Key_W);
    // Qt reports auto-repeat as release and press pairs. The repeated release must be swallowed,
    // or a held key would seem to be let go again and again; four events therefore give three
    // messages.
    Key(hwnd, QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, 0, true);
    Key(hwnd, QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 0, true);
    Key(hwnd, QEvent::KeyRelease, Qt::Key_W);
    std::vector<MSG> got = Take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    // Bit 30 is the previous state: clear on the first press, set on a repeat.
    EXPECT_EQ(got[0].lParam & (1 << 30), 0);
    EXPECT_EQ(got[1].message, WM_KEYDOWN);
    EXPECT_NE(got[1].lParam & (1 << 30), 0);  // was down already
    EXPECT_EQ(got[2].message, WM_KEYUP);
}

TEST_F(InputTest, AltMakesSystemKeys) {
    HWND hwnd = MakeInputWindow();
    Key(hwnd, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    Key(hwnd, QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
    Key(hwnd, QEvent::KeyRelease, Qt::Key_X, Qt::AltModifier);
    // Qt no longer reports the Alt modifier on Alt's own release, yet the message is still a
    // system one.
    Key(hwnd, QEvent::KeyRelease, Qt::Key_Alt);
    // F10 is a system key even with no Alt held.
    Key(hwnd, QEvent::KeyPress, Qt::Key_F10);
    std::vector<MSG> got = Take();
    ASSERT_EQ(got.size(), 5u);
    const UINT expected[] = {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP, WM_SYSKEYDOWN};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i].message, expected[i]) << i;
    // 0x20380001 is bit 29 (Alt is down), scan code 0x38 and count 1. X has scan code 0x2D, and
    // its release adds bits 30 and 31 to give 0xE02D0001. When Alt itself is released bit 29 is
    // clear, hence 0xC0380001.
    EXPECT_EQ(DWORD(got[0].lParam), 0x20380001u);
    EXPECT_EQ(DWORD(got[1].lParam), 0x202D0001u);
    EXPECT_EQ(DWORD(got[2].lParam), 0xE02D0001u);
    EXPECT_EQ(DWORD(got[3].lParam), 0xC0380001u);
    EXPECT_EQ(got[4].wParam, WPARAM(VK_F10));

    // Through TranslateMessage the Alt+X press gives a system character.
    Key(hwnd, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    Key(hwnd, QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
    // Cleared before draining, since only dispatched messages reach the log and the two presses
    // are still waiting in the queue.
    Log().clear();
    Drain();
    EXPECT_EQ(Messages({WM_SYSKEYDOWN, WM_SYSCHAR}), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR}));
    // The character is posted in answer to the X press, so it is the last thing received. It is
    // lower case because Shift is not held.
    EXPECT_EQ(Log().back().wParam, WPARAM('x'));
}

TEST_F(InputTest, MouseButtonsAndMotionInClientCoordinates) {
    HWND hwnd = MakeInputWindow();
    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        // The state after the event, with the button that changed given separately. A release of
        // the only button therefore carries no button, and wParam becomes 0.
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        UINT msg;
        // The low word holds the buttons and modifier keys now down. For the X buttons the high
        // word names the one that changed, which is why releasing XButton2 still carries XBUTTON2.
        WPARAM wParam;
    };
    // The double click in this table arrives as a plain WM_LBUTTONDOWN, because the default test
    // class does not ask for double clicks.
    const Case cases[] = {
        {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, WM_MOUSEMOVE, 0},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier, WM_LBUTTONDOWN,
         MK_LBUTTON | MK_SHIFT},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, WM_LBUTTONUP, 0},
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier, WM_RBUTTONDOWN, MK_RBUTTON},
        {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::NoModifier, WM_RBUTTONUP, 0},
        {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier, WM_MBUTTONDOWN, MK_MBUTTON},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, WM_LBUTTONDOWN, MK_LBUTTON},
        {QEvent::MouseButtonPress, Qt::XButton1, Qt::XButton1, Qt::NoModifier, WM_XBUTTONDOWN,
         MAKEWPARAM(MK_XBUTTON1, XBUTTON1)},
        {QEvent::MouseButtonRelease, Qt::XButton2, Qt::NoButton, Qt::NoModifier, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2)},
    };
    // Moves on with each case, so a position left over from the event before would be noticed.
    int x = 3;
    for (const Case& c : cases) {
        // The local y of 7.6 must be cut to 7, not rounded to 8. The screen point is the window's
        // origin plus the whole client point: (100 + x, 50 + 7).
        QMouseEvent e(c.type, QPointF(x, 7.6), QPointF(100 + x, 57), c.button, c.buttons, c.mods);
        Send(hwnd, &e);
        std::vector<MSG> got = Take();
        ASSERT_EQ(got.size(), 1u) << c.msg;
        EXPECT_EQ(got[0].message, c.msg);
        EXPECT_EQ(got[0].wParam, c.wParam) << c.msg;
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), x);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 7);
        POINT p{};
        // The cursor position must come from the event just sent, as no real pointer moves here.
        GetCursorPos(&p);
        EXPECT_EQ(p.x, 100 + x);  // the client area's origin on the screen plus the point
        EXPECT_EQ(p.y, 57);
        EXPECT_EQ(got[0].pt.x, 100 + x);
        ++x;
    }
}

TEST_F(InputTest, DoubleClicksNeedTheClassStyle) {
    HWND hwnd = MakeInputWindow(CS_DBLCLKS);
    ASSERT_NE(hwnd, nullptr);
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(1, 2), QPointF(101, 52), Qt::RightButton, Qt::RightButton,
                  Qt::NoModifier);
    Send(hwnd, &e);
    std::vector<MSG> got = Take();
    // One message only: the double click takes the place of the button-down and is not added to
    // it.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_RBUTTONDBLCLK);
}

TEST_F(InputTest, WheelCarriesDeltaAndScreenPosition) {
    HWND hwnd = MakeInputWindow();
    // 120 is one wheel notch. The negative value checks the sign: -240 is stored in the high word
    // as 0xFF10 and must be read back as a signed short.
    for (int delta : {120, -240}) {
        QWheelEvent e(QPointF(10, 20), QPointF(110, 70), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        Send(hwnd, &e);
        std::vector<MSG> got = Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, WM_MOUSEWHEEL);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), delta);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(got[0].wParam), MK_CONTROL);
        // Unlike button messages, the wheel carries screen coordinates: 110, not the local 10.
        EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 110);
        EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 70);
    }
}

TEST_F(InputTest, PlatformFocusChangesActivateAndDeactivate) {
    HWND hwnd = MakeInputWindow();
    ShowWindow(hwnd, SW_SHOW);
    // Showing the window activates it and logs messages of its own, which would spoil the exact
    // list below.
    Log().clear();
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    Send(hwnd, &out);
    // The order is part of the contract and differs by direction: on leaving, the window hears
    // before the application, on return the application hears first. That is why WM_ACTIVATE is
    // entry 0 here and entry 1 below.
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(Log()[0].wParam, WPARAM(WA_INACTIVE));
    EXPECT_EQ(Log()[1].wParam, WPARAM(FALSE));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    Log().clear();
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    Send(hwnd, &in);
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    // A focus change caused by the mouse is reported as WA_CLICKACTIVE; other reasons give
    // WA_ACTIVE, which the next test depends on.
    EXPECT_EQ(Log()[1].wParam, WPARAM(WA_CLICKACTIVE));
    EXPECT_EQ(GetFocus(), hwnd);
}

// The full-screen render window's procedure: minimise when left, restore
// and confine the cursor when brought back.
TEST_F(InputTest, FullScreenWindowMinimisesWhenLeftAndComesBack) {
    int flips = 0;
    // Returning true claims the message and uses *result as its answer; false leaves it unclaimed.
    SetAnswer([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
        if (msg != WM_ACTIVATE) return false;
        // WM_ACTIVATE keeps the new state in the low word, and a non-zero high word says the
        // window is minimised. The first show arrives with the high word at 0, so it takes neither
        // branch and flips stays 0.
        if (LOWORD(wParam) == WA_INACTIVE) {
            ShowWindow(h, SW_MINIMIZE);
            ClipCursor(nullptr);
        } else if (LOWORD(wParam) == WA_ACTIVE && HIWORD(wParam)) {
            // Runs while the activation is still being delivered, so restoring from inside the
            // handler must neither repeat the branch nor lose the activation; flips has to end at
            // exactly 1.
            ShowWindow(h, SW_RESTORE);
            RECT area{0, 0, 640, 480};
            ClipCursor(&area);
            ++flips;
        }
        *result = 0;
        return true;
    });
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, kClassName, nullptr, WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                kInstance, nullptr);
    RECT area{0, 0, 640, 480};
    ClipCursor(&area);
    ShowWindow(hwnd, SW_SHOW);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    Send(hwnd, &out);
    EXPECT_TRUE(IsIconic(hwnd));
    RECT clip{};
    // With no confinement the clip rectangle is the whole screen, whose size is not fixed here, so
    // the check is only that the 640 limit is gone.
    GetClipCursor(&clip);
    EXPECT_NE(clip.right, 640);  // freed
    // The reason matters: a mouse reason would arrive as WA_CLICKACTIVE, which the handler above
    // does not answer with a restore.
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    Send(hwnd, &in);
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_EQ(flips, 1);
    GetClipCursor(&clip);
    EXPECT_EQ(clip.right, 640);
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_EQ(GetFocus(), hwnd);
    RECT client{};
    // Minimising must not lose the size; the client area comes back at its full width.
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 640);
}

}  // namespace
