// Top-level windows: the window records, creation and destruction, window
// text and default message handling. Placement and show state are in
// WinWindowPlacement.cpp, focus and activation in WinWindowFocus.cpp,
// painting and the cursor in WinWindowPaint.cpp, the desktop's metrics in
// WinWindowMetrics.cpp. The layer's own bookkeeping decides every rectangle,
// so placement is the same on any display and with none.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "WinWindowInternal.h"

namespace vxwin::detail {

// Removes a record without sending the window any destroy message itself; an unknown handle is
// ignored. The class count and surface are dealt with while the record exists, because erase frees
// it and leaves w dangling. Clearing active and focus keeps them from naming a window that is
// gone.
void Forget(HWND hwnd) {
    State& s = GetState();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return;
    PurgeQueue(hwnd);
    Window& w = *it->second;
    w.windowClass->liveWindows--;
    ReleaseSurface(w);
    s.windows.erase(it);
    if (s.active == hwnd) s.active = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
}

State& GetState() {
    // Never destroyed: Qt windows must not outlive the application at exit.
    static State* state = new State;
    return *state;
}

// A fixed handle for which no record is created here, so IsWindow and CreateWindowExA compare
// against it explicitly.
HWND DesktopHandle() {
    return reinterpret_cast<HWND>(uintptr_t(0x10010));
}

// The pointer is good only until Forget runs for that handle. Since a window procedure may destroy
// its own window, look the record up again after sending a message.
Window* FindWindowRecord(HWND hwnd) {
    State& s = GetState();
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

RECT ClientRectOnScreen(const Window& w) {
    if (w.minimized) {
        // A minimized window has an empty client area at the iconic position, whatever its stored
        // rectangle says.
        int x = kIconicPos + w.frame.left, y = kIconicPos + w.frame.top;
        return RECT{x, y, x, y};
    }
    RECT c{w.rect.left + w.frame.left, w.rect.top + w.frame.top, w.rect.right - w.frame.right,
           w.rect.bottom - w.frame.bottom};
    // A frame wider than the window would turn the rectangle inside out. With a window from 0 to
    // 10 and borders of 8, left is 8 and right is 2, so right is raised to 8 and the width is 0.
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

int ClientWidth(const Window& w) {
    RECT c = ClientRectOnScreen(w);
    return Width(c);
}

int ClientHeight(const Window& w) {
    RECT c = ClientRectOnScreen(w);
    return Height(c);
}

LRESULT SendToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || !w->proc) return 0;
    // Copied out because the procedure may destroy the window, and the record with it, during the
    // call.
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wParam, lParam);
}

void PlatformCloseRequested(HWND hwnd) {
    // Posted rather than sent, so the close request waits its turn in the queue. By default it
    // then becomes WM_CLOSE and after that DestroyWindow, and the procedure can step in at either
    // message.
    PostToQueue(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

// Checks the request, settles style and size, registers the record, and only then talks to the
// procedure. Each message may destroy the window, so the later steps look the handle up again and
// the result is null if it has gone.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClass* wc = FindClass(className);
    if (!wc) return nullptr;
    // Counts down once per call that names a known class. A value of 2 lets one call through and
    // refuses the next, then rests at 0, which means no refusal.
    if (GetState().refuseWindowAt > 0 && --GetState().refuseWindowAt == 0) return nullptr;
    if (style & WS_CHILD) {
        std::fprintf(stderr, "CreateWindowExA: child windows are not supported\n");
        return nullptr;
    }
    // The parent only has to exist; it is passed on in CREATESTRUCTA but not kept in the record.
    if (parent && parent != DesktopHandle() && !FindWindowRecord(parent)) return nullptr;
    EnsureApplication();
    // An overlapped window always has a caption.
    if (!(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // A default x overrides y too, just as a default width below overrides the height. A 1600 x
    // 1200 desktop gives a 1200 x 900 window.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    if (width == CW_USEDEFAULT) {
        SIZE desk = DesktopSize();
        width = desk.cx * 3 / 4;
        height = desk.cy * 3 / 4;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    State& s = GetState();
    HWND hwnd = reinterpret_cast<HWND>(s.nextHandle);
    // ResetWindowSystem leaves this counter alone, so handles from before a reset are not handed
    // out again right after it.
    s.nextHandle += 4;
    auto w = std::make_unique<Window>();
    w->handle = hwnd;
    w->windowClass = wc;
    w->proc = wc->proc;
    // Visibility is held back until ShowWindow at the end, after the creation messages.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->title = windowName ? windowName : "";
    w->frame = FrameOf(style, exStyle, menu != nullptr);
    w->rect = RECT{x, y, x + width, y + height};
    w->surface = CreateSurface(hwnd);
    // Taken before the move below empties w; the record itself stays at the same address.
    Window& record = *w;
    // Must come before the first message, because SendToWindow finds the procedure through this
    // table.
    s.windows[hwnd] = std::move(w);
    wc->liveWindows++;
    SetSurfaceTitle(record);
    SyncSurfaceGeometry(record);

    // The structure lists height before width and y before x, so the order here is deliberate.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName, className, exStyle};
    // Refusing WM_NCCREATE earns only WM_NCDESTROY. Refusing WM_CREATE with -1 goes through
    // DestroyWindow, which sends WM_DESTROY as well.
    if (!SendToWindow(hwnd, WM_NCCREATE, 0, LPARAM(&cs))) {
        SendToWindow(hwnd, WM_NCDESTROY, 0, 0);
        Forget(hwnd);
        return nullptr;
    }
    if (SendToWindow(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    // A new window hears its size first, then its position.
    if (Window* created = FindWindowRecord(hwnd)) {
        // Measured once, so WM_MOVE reports the position from before WM_SIZE even if the procedure
        // moves the window while handling it.
        RECT client = ClientRectOnScreen(*created);
        SendToWindow(hwnd, WM_SIZE, SIZE_RESTORED, PackPoint(client.right - client.left, client.bottom - client.top));
        SendToWindow(hwnd, WM_MOVE, 0, PackPoint(client.left, client.top));
    }
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND WINAPI CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    // Set before anything else is called, so code reached from here on finds the record already
    // marked.
    w->destroying = true;
    if (w->visible) {
        w->visible = false;
        ShowSurface(*w);
    }
    LetGoOfActivation(hwnd);
    // The record outlives both messages, so the procedure can still use the handle while it cleans
    // up. From here on only the handle is used, not w.
    SendToWindow(hwnd, WM_DESTROY, 0, 0);
    SendToWindow(hwnd, WM_NCDESTROY, 0, 0);
    Forget(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    return hwnd == DesktopHandle() || FindWindowRecord(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsLive(FindWindowRecord(hwnd))) return FALSE;
    // Goes through the procedure, so one that handles WM_SETTEXT itself decides whether the title
    // changes. The result is TRUE whatever it answers.
    SendToWindow(hwnd, WM_SETTEXT, 0, LPARAM(text));
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || !text || maxCount <= 0) return 0;
    // Leaves room for the terminator: "Hello" with maxCount 4 gives "Hel" and returns 3.
    size_t n = std::min(w->title.size(), size_t(maxCount - 1));
    std::memcpy(text, w->title.data(), n);
    text[n] = '\0';
    return int(n);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // Windows reserves the low four bits of the command for itself, so 0xF063 still counts
            // as SC_CLOSE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            Window* w = FindWindowRecord(hwnd);
            HBRUSH brush = w ? w->windowClass->background : nullptr;
            // Only answers whether the class has a brush that would erase; nothing is drawn here.
            return brush && HGDIOBJ(brush) != GetStockObject(NULL_BRUSH) ? 1 : 0;
        }
        case WM_SETTEXT: {
            Window* w = FindWindowRecord(hwnd);
            if (!w) return FALSE;
            const char* text = reinterpret_cast<const char*>(lParam);
            w->title = text ? text : "";
            SetSurfaceTitle(*w);
            return TRUE;
        }
        default: return 0;
    }
}

namespace vxwin {

void RefuseWindowCreation(int nthCall) {
    // Negative counts become 0, which cancels a pending refusal.
    GetState().refuseWindowAt = std::max(nthCall, 0);
}

QWindow* GetQtWindow(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    return IsLive(w) && w->surface ? SurfaceWindow(w->surface.get()) : nullptr;
}

void ResetWindowSystem() {
    State& s = GetState();
    // Tear down without calling procedures: a test's procedure may already
    // refer to objects that are gone.
    std::vector<HWND> handles;
    // Handles are copied first because Forget erases from the table, which would invalidate the
    // iterator of a loop over it.
    for (auto& [h, w] : s.windows) handles.push_back(h);
    for (HWND h : handles) {
        // With no procedure, SendToWindow returns 0, so nothing sent during the teardown reaches
        // the test's code.
        if (Window* w = FindWindowRecord(h)) w->proc = nullptr;
        Forget(h);
    }
    // Cleared only after the windows, since Forget still lowers the live count of each window's
    // class.
    s.classes.clear();
    s.active = nullptr;
    s.focus = nullptr;
    s.appActive = false;
    s.cursorCount = 0;
    s.cursor = POINT{};
    s.clipped = false;
    s.clip = RECT{};
    s.desktopWidth = 0;
    s.desktopHeight = 0;
    s.messageBoxHook = nullptr;
    s.refuseWindowAt = 0;
    std::memset(s.keyState, 0, sizeof(s.keyState));
    std::memset(s.liveKeys, 0, sizeof(s.liveKeys));
    {
        // Other threads may be posting messages, so the queue and quit request are reset under its
        // lock.
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.clear();
        s.quitPending = false;
        s.quitCode = 0;
    }
    ProcessQtEvents(false);
}

}  // namespace vxwin
