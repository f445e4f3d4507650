/*
 * Exercises the message queue from posting through PeekMessageA and GetMessageA to
 * TranslateMessage and DispatchMessageA, with the fixture's log recording what the window
 * procedure receives. Waiting messages come out in posting order unless a filter picks among them.
 * Quit and paint behave as conditions and not as ordinary entries: they are reported once the
 * waiting messages are gone, quit until it is taken and paint until the area is validated.
 * SetAnswer lets a test stand in for the window procedure.
 */
#include <thread>

#include <QWindow>

#include "WindowTestSupport.h"

using namespace wintest;

namespace {

class MessageQueueTest : public WindowTest {};

// The render loop's drain: -1 once a quit is taken, else 0 when empty.
int PumpMessages() {
    // Peeking without removing first means GetMessageA is called only when something is there, so
    // it cannot block. It returns 0 for WM_QUIT, and the loop then leaves later messages alone.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) return -1;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

TEST_F(MessageQueueTest, PostedMessagesComeOutInOrder) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Each message carries its own number in wParam and, negated, in lParam, which also shows that
    // a negative lParam survives at full width.
    for (UINT i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageA(hwnd, WM_USER + i, i, -LPARAM(i)));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER);  // still there
    for (UINT i = 0; i < 3; ++i) {
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, WM_USER + i);
        EXPECT_EQ(msg.wParam, WPARAM(i));
        EXPECT_EQ(msg.lParam, -LPARAM(i));
        DispatchMessageA(&msg);
    }
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
}

TEST_F(MessageQueueTest, DispatchReturnsTheProcedureResult) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The result is written for every message but claimed only for WM_USER; it counts only when
    // the function returns true.
    SetAnswer([](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
        *result = LRESULT(wParam) * 2;
        return msg == WM_USER;
    });
    // Filled in by hand: dispatching goes by the contents of the MSG and needs no queue, so 21
    // comes back doubled as 42.
    MSG msg{hwnd, WM_USER, 21, 0, 0, {}};
    EXPECT_EQ(DispatchMessageA(&msg), 42);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 5, 0), 10);
    MSG noWindow{nullptr, WM_USER, 1, 0, 0, {}};
    // With no window there is no procedure to call, and the answer is 0.
    EXPECT_EQ(DispatchMessageA(&noWindow), 0);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

TEST_F(MessageQueueTest, FiltersSelectByWindowAndRange) {
    HWND a = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(nullptr, WM_USER + 3, 0, 0);
    PostMessageA(a, WM_USER + 4, 0, 0);
    MSG msg;
    // A range of 0 to 0 means no range filter. The window filter reaches past a's earlier message
    // and leaves it in place.
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // A window handle of -1 selects only messages posted to no window.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3);
    EXPECT_EQ(msg.hwnd, nullptr);
    // The range includes both ends, so WM_USER + 4 matches its own lower bound while the older
    // WM_USER + 1 is passed over.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 4, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 4);
    // A message for the other window is still waiting, yet b has none left.
    EXPECT_FALSE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    ASSERT_EQ(GetMessageA(&msg, a, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    // A handle that is no window gives -1 at once instead of waiting for messages that could never
    // arrive.
    EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(uintptr_t(0x4444)), 0, 0), -1);
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitComesAfterWaitingMessagesAndOnlyOnce) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostQuitMessage(3);
    // Posted after the quit but delivered before it, since the quit is held back until no posted
    // message is left.
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_NOREMOVE) && msg.message == WM_QUIT);
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));  // a window filter never sees the quit
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);  // whatever the range
    // FALSE marks the quit, and this call also uses it up: the peek that follows finds nothing.
    // The exit code from PostQuitMessage travels in wParam.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, WPARAM(3));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, CloseBoxEndsTheRenderLoopOnce) {
    // The viewer's procedure: close asks to quit and keeps the window.
    SetAnswer([](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        // Claiming WM_CLOSE keeps default handling from destroying the window, which is why no
        // WM_DESTROY is expected at the end.
        if (msg != WM_CLOSE) return false;
        PostQuitMessage(0);
        *result = 0;
        return true;
    });
    HWND hwnd = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 64, 64);
    // Deals with whatever creating and showing the window queued, so the next pump sees only the
    // effects of the close.
    EXPECT_EQ(PumpMessages(), 0);
    // The user clicks the close box.
    vxwin::GetQtWindow(hwnd)->close();
    // The first pump takes the quit and the second must not find it again, or a loop started
    // afterwards would end at once.
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(IsWindow(hwnd));
    // Qt hides a window whose close is accepted, so the close has to be refused on the Qt side and
    // passed on as WM_SYSCOMMAND, then WM_CLOSE.
    EXPECT_TRUE(vxwin::GetQtWindow(hwnd)->isVisible());
    EXPECT_EQ(Messages({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
}

TEST_F(MessageQueueTest, TranslateMakesCharactersFromKeys) {
    struct Case {
        // Keys pressed before the one under test and let go after it.
        std::vector<UINT> held;
        UINT vk;
        UINT expected;  // 0: no character
    };
    // Caps Lock and Shift cancel out for letters, giving 'a'. Control maps a letter to its place
    // in the alphabet, so C gives 0x43 - 0x40 = 3, and Control with Alt gives no character.
    const Case cases[] = {
        {{}, 'A', 'a'},
        {{VK_SHIFT}, 'A', 'A'},
        {{VK_CAPITAL}, 'A', 'A'},
        {{VK_CAPITAL, VK_SHIFT}, 'A', 'a'},
        {{VK_SHIFT}, '1', '!'},
        {{}, '7', '7'},
        {{VK_CONTROL}, 'C', 3},
        {{}, VK_OEM_2, '/'},
        {{VK_SHIFT}, VK_OEM_7, '"'},
        {{}, VK_RETURN, '\r'},
        {{}, VK_ESCAPE, 0x1B},
        {{}, VK_NUMPAD5, '5'},
        {{}, VK_F1, 0},
        {{}, VK_LEFT, 0},
        {{VK_CONTROL, VK_MENU}, 'Q', 0},
    };
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    for (const Case& c : cases) {
        // The whole sequence, releases included, is queued before anything is taken. Shift must
        // therefore count as held according to the messages already taken, not those posted;
        // otherwise it would seem to be up again when the letter is translated.
        for (UINT vk : c.held) PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
        PostMessageA(hwnd, WM_KEYDOWN, c.vk, 1);
        PostMessageA(hwnd, WM_KEYUP, c.vk, LPARAM(0xC0000001));
        for (UINT vk : c.held) {
            PostMessageA(hwnd, WM_KEYUP, vk, LPARAM(0xC0000001));
            // Caps Lock is a toggle, so its release alone would leave it on and change the letters
            // in the cases that follow.
            if (vk == VK_CAPITAL) {  // press again to turn the lock off
                PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
                PostMessageA(hwnd, WM_KEYUP, vk, LPARAM(0xC0000001));
            }
        }
        Log().clear();
        Drain();
        std::vector<UINT> chars;
        // Positions in the log, used to check where the character arrived and not just that it
        // did.
        size_t charAt = 0, keyAt = 0, upAt = 0;
        for (size_t i = 0; i < Log().size(); ++i) {
            const Received& r = Log()[i];
            if (r.msg == WM_CHAR) {
                chars.push_back(UINT(r.wParam));
                charAt = i;
            }
            if (r.msg == WM_KEYDOWN && r.wParam == c.vk) keyAt = i;
            if (r.msg == WM_KEYUP && r.wParam == c.vk) upAt = i;
        }
        if (c.expected) {
            ASSERT_EQ(chars.size(), 1u) << c.vk;
            EXPECT_EQ(chars[0], c.expected) << c.vk;
            // The key-up was already queued when the key was translated, so the character has to
            // be put ahead of it and come directly after its key-down.
            EXPECT_EQ(charAt, keyAt + 1) << c.vk;  // before the key-up posted earlier
            EXPECT_LT(charAt, upAt) << c.vk;
        } else {
            EXPECT_TRUE(chars.empty()) << c.vk;
        }
    }
}

TEST_F(MessageQueueTest, TranslateReportsKeyMessagesAndMakesSystemCharacters) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // Bit 29 in 0x20000001 says Alt is held. The character message must carry the same lParam on.
    MSG down{hwnd, WM_SYSKEYDOWN, 'X', LPARAM(0x20000001), 0, {}};
    EXPECT_TRUE(TranslateMessage(&down));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_SYSCHAR);
    EXPECT_EQ(msg.wParam, WPARAM('x'));
    EXPECT_EQ(msg.lParam, LPARAM(0x20000001));
    // The return value tells whether this was a key message, not whether a character was made: a
    // key-up gives TRUE, and the last peek shows that it queued nothing.
    MSG up{hwnd, WM_KEYUP, 'X', 0, 0, {}};
    EXPECT_TRUE(TranslateMessage(&up));
    MSG other{hwnd, WM_USER, 'X', 0, 0, {}};
    EXPECT_FALSE(TranslateMessage(&other));
    EXPECT_FALSE(TranslateMessage(nullptr));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, PaintIsAskedForUntilValidated) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // hidden windows are not painted
    ShowWindow(hwnd, SW_SHOW);
    // Posted after the window became paintable, yet it is received first, because paint waits
    // until no posted message is left.
    PostMessageA(hwnd, WM_USER, 0, 0);
    Log().clear();
    Drain();
    // The erase comes inside the paint: WM_PAINT is received first, and beginning to paint sends
    // WM_ERASEBKGND.
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_USER, WM_PAINT, WM_ERASEBKGND}));

    // FALSE asks for no erase, so only WM_PAINT may follow.
    InvalidateRect(hwnd, nullptr, FALSE);
    Log().clear();
    // Calls the procedure directly without going through the queue, so no drain is needed before
    // reading the log.
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_EQ(AllMessages(), std::vector<UINT>{WM_PAINT});
    Log().clear();
    EXPECT_TRUE(UpdateWindow(hwnd));  // nothing left to paint
    EXPECT_TRUE(AllMessages().empty());

    // A procedure that handles paint with BeginPaint/EndPaint.
    SetAnswer([](HWND h, UINT m, WPARAM, LPARAM, LRESULT* result) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        // Validates the area. Without it the paint would be asked for again and the drain below
        // would not come to an end.
        BeginPaint(h, &ps);
        // A null rectangle invalidates the whole client area, so the paint rectangle spans all 10
        // pixels.
        EXPECT_EQ(ps.rcPaint.right, 10);
        EXPECT_TRUE(ps.fErase);  // the null brush erased nothing
        EndPaint(h, &ps);
        *result = 0;
        return true;
    });
    InvalidateRect(hwnd, nullptr, TRUE);
    Log().clear();
    Drain();
    EXPECT_EQ(AllMessages(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(MessageQueueTest, PostsFromAnotherThreadWakeAWaitingGetMessage) {
    HWND hwnd = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    std::thread poster([hwnd] {
        // Either thread may get there first: GetMessageA must find the message already waiting or
        // sleep until it is posted.
        PostMessageA(hwnd, WM_USER + 7, 1, 2);
        // The quit is asked for on this thread but has to end the loop on the main one, so its
        // state is shared between threads.
        PostQuitMessage(9);
    });
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 7);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, WPARAM(9));
    poster.join();
}

}  // namespace
