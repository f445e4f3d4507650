// The message queue: one first-in first-out queue of posted and input
// messages, read in the order Windows gives them: queued messages first,
// then a pending quit, then paint requests.
#include <algorithm>

#include <QCoreApplication>
#include <QThread>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// A filter window of -1 takes only messages posted to no window.
const HWND kThreadOnly = reinterpret_cast<HWND>(intptr_t(-1));

// Two zeros mean no range at all, as on Windows; otherwise both ends count, so a minimum and
// maximum both set to WM_PAINT let that one message through.
bool InRange(UINT msg, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return msg >= filterMin && msg <= filterMax;
}

// A null hwnd puts no limit on the window, kThreadOnly accepts entries with a null handle, and any
// other value must equal the entry's handle.
bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd == kThreadOnly) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    return InRange(m.message, filterMin, filterMax);
}

// Until a Qt application exists every thread counts as the owner, as there is no Qt loop to wake.
bool OnOwnerThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Looks once without waiting and fills *msg only when it returns true. With remove false the
// queue, the quit flag and the key state stay as they were, so the next call can find the same
// message.
bool TakeMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    State& s = GetState();
    bool found = false;
    {
        // Other threads post under this lock, so it covers the queue and the quit fields; it is
        // released before key state and windows are used.
        std::lock_guard<std::mutex> lock(s.queueLock);
        auto it = std::find_if(s.queue.begin(), s.queue.end(),
                               [&](const MSG& m) { return Matches(m, hwnd, filterMin, filterMax); });
        if (it != s.queue.end()) {
            *msg = *it;
            found = true;
            if (remove) s.queue.erase(it);
        } else if (s.quitPending && !hwnd) {
            // A quit belongs to no window, so a window filter never sees it.
            *msg = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, TickCount(), s.cursor};
            if (remove) s.quitPending = false;
            return true;
        }
    }
    if (found) {
        // Key state moves on as messages are removed, not as keys arrive, so TranslateMessage sees
        // the keys as they stood at the message just read.
        if (remove) NoteKeyMessage(s.keyState, msg->message, msg->wParam);
        return true;
    }
    // Paint requests are never queued: they are made up from needsPaint, which stays set here even
    // with remove, so the window is reported again until painting clears it.
    if (!InRange(WM_PAINT, filterMin, filterMax)) return false;
    for (auto& [h, w] : s.windows) {
        if (w->destroying || !w->visible || w->minimized || !w->needsPaint) continue;
        if (hwnd && hwnd != h) continue;
        *msg = MSG{h, WM_PAINT, 0, 0, TickCount(), s.cursor};
        return true;
    }
    return false;
}

}  // namespace

void PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    // The cursor is read only on the owner thread, which updates it without the lock; posts from
    // other threads carry the point 0,0.
    POINT pt = OnOwnerThread() ? s.cursor : POINT{};
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.push_back(MSG{hwnd, msg, wParam, lParam, TickCount(), pt});
    }
    // GetMessageA may be asleep inside Qt, which does not watch this queue, so a post from another
    // thread has to wake it.
    if (!OnOwnerThread()) WakeQt();
}

void PurgeQueue(HWND hwnd) {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                  s.queue.end());
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

BOOL WINAPI PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    ProcessQtEvents(false);
    return TakeMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg || (hwnd && hwnd != kThreadOnly && !IsWindow(hwnd))) return -1;
    // ProcessQtEvents returns at once when there is no application, so the loop below needs one to
    // wait on.
    EnsureApplication();
    ProcessQtEvents(false);
    while (!TakeMessage(msg, hwnd, filterMin, filterMax, true)) ProcessQtEvents(true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT charMsg;
    switch (msg->message) {
        case WM_KEYDOWN: charMsg = WM_CHAR; break;
        case WM_SYSKEYDOWN: charMsg = WM_SYSCHAR; break;
        case WM_KEYUP:
        case WM_SYSKEYUP: return TRUE;
        default: return FALSE;
    }
    State& s = GetState();
    UINT ch = CharFromKey(UINT(msg->wParam), s.keyState);
    if (ch) {
        // The character comes next, before any later input.
        std::lock_guard<std::mutex> lock(s.queueLock);
        // The key's lParam, time and point are carried over, so the character can be matched to
        // its key press.
        s.queue.push_front(MSG{msg->hwnd, charMsg, WPARAM(ch), msg->lParam, msg->time, msg->pt});
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendToWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == DesktopHandle()) return FALSE;
    // Window records are looked up only on the owner thread; a post from another thread is queued
    // unchecked.
    if (hwnd && OnOwnerThread() && !FindWindowRecord(hwnd)) return FALSE;
    PostToQueue(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendToWindow(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    State& s = GetState();
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        // A quit is a flag, not a queue entry, so messages posted after it are still read first,
        // and a second call just replaces the exit code.
        s.quitPending = true;
        s.quitCode = exitCode;
    }
    if (!OnOwnerThread()) WakeQt();
}
