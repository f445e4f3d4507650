// Top-level windows: creation and destruction, placement, showing,
// activation and focus, painting, and the desktop they sit on. The layer's
// own bookkeeping decides every rectangle, so placement is the same on any
// display and with none.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// Frame metrics of the classic Windows look.
constexpr int kCaptionHeight = 19;
constexpr int kBorder = 1;
constexpr int kDialogFrame = 3;
constexpr int kSizingFrame = 4;
constexpr int kEdge = 2;
constexpr int kMenuHeight = 19;

// Where Windows keeps minimised windows.
constexpr int kIconicPos = -32000;
constexpr int kIconicWidth = 160;
constexpr int kIconicHeight = 28;

constexpr uintptr_t kStockObjectBase = 0x30000;
constexpr int kStockObjectCount = 20;

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

LPARAM PackPoint(int x, int y) {
    return MAKELPARAM(WORD(x), WORD(y));
}

RECT FrameOf(DWORD style, DWORD exStyle, bool menu) {
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, style, menu, exStyle);
    return RECT{-r.left, -r.top, r.right, r.bottom};
}

SIZE DesktopSize() {
    State& s = GetState();
    if (s.desktopWidth > 0 && s.desktopHeight > 0) return SIZE{s.desktopWidth, s.desktopHeight};
    EnsureApplication();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
        return SIZE{g.width(), g.height()};
    }
    return SIZE{1024, 768};
}

bool IsLive(const Window* w) {
    return w && !w->destroying;
}

void Invalidate(Window& w, bool erase) {
    w.needsPaint = true;
    w.needsErase = w.needsErase || erase;
}

void MakeVisible(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->visible) return;
    w->visible = true;
    SendToWindow(hwnd, WM_SHOWWINDOW, TRUE, 0);
    w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return;
    Invalidate(*w, true);
    ShowSurface(*w);
}

void Minimize(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->minimized) return;
    w->minimized = true;
    ShowSurface(*w);
    SendToWindow(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
}

void SendSizeAndMove(HWND hwnd, bool size, bool move) {
    Window* w = FindWindowRecord(hwnd);
    if (!w) return;
    RECT client = ClientRectOnScreen(*w);
    WPARAM kind = w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    if (move) SendToWindow(hwnd, WM_MOVE, 0, PackPoint(client.left, client.top));
    if (size) SendToWindow(hwnd, WM_SIZE, kind, PackPoint(Width(client), Height(client)));
}

// Back from minimised (to the size it had) or from maximised.
void Restore(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return;
    if (w->minimized) {
        w->minimized = false;
        ShowSurface(*w);
        Invalidate(*w, true);
        SendSizeAndMove(hwnd, true, true);
    } else if (w->maximized) {
        w->maximized = false;
        w->rect = w->restoreRect;
        ShowSurface(*w);
        Invalidate(*w, true);
        SendSizeAndMove(hwnd, true, true);
    }
}

void Maximize(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->maximized) return;
    SIZE desk = DesktopSize();
    w->restoreRect = w->rect;
    w->maximized = true;
    w->rect = RECT{-w->frame.left, -w->frame.top, desk.cx + w->frame.right, desk.cy + w->frame.bottom};
    ShowSurface(*w);
    Invalidate(*w, true);
    SendSizeAndMove(hwnd, true, true);
}

// Moves a window to a new outer rectangle, telling its procedure.
void Place(HWND hwnd, const RECT& r) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return;
    RECT old = w->rect;
    w->rect = r;
    if (w->minimized) return;
    bool moved = r.left != old.left || r.top != old.top;
    bool resized = Width(r) != Width(old) || Height(r) != Height(old);
    if (!moved && !resized) return;
    SyncSurfaceGeometry(*w);
    if (resized) {
        bool grew = Width(r) > Width(old) || Height(r) > Height(old);
        if (grew || (w->windowClass->style & (CS_HREDRAW | CS_VREDRAW))) Invalidate(*w, true);
    }
    SendSizeAndMove(hwnd, resized, moved);
}

// A window that disappears stops being active and loses the focus.
void LetGoOfActivation(HWND hwnd) {
    State& s = GetState();
    if (s.active == hwnd)
        SetActiveWindowInternal(nullptr, WA_INACTIVE);
    else if (s.focus == hwnd)
        SetFocusInternal(nullptr);
}

void Hide(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || !w->visible) return;
    w->visible = false;
    SendToWindow(hwnd, WM_SHOWWINDOW, FALSE, 0);
    w = FindWindowRecord(hwnd);
    if (w) ShowSurface(*w);
    LetGoOfActivation(hwnd);
}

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

// Every window hears it, one being destroyed included.
void BroadcastActivateApp(BOOL active) {
    std::vector<HWND> handles;
    for (auto& [h, w] : GetState().windows) handles.push_back(h);
    for (HWND h : handles) SendToWindow(h, WM_ACTIVATEAPP, active, 0);
}

RECT PaintRect(const Window& w) {
    return RECT{0, 0, ClientWidth(w), ClientHeight(w)};
}

}  // namespace

State& GetState() {
    // Never destroyed: Qt windows must not outlive the application at exit.
    static State* state = new State;
    return *state;
}

HWND DesktopHandle() {
    return reinterpret_cast<HWND>(uintptr_t(0x10010));
}

Window* FindWindowRecord(HWND hwnd) {
    State& s = GetState();
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

RECT ClientRectOnScreen(const Window& w) {
    if (w.minimized) {
        int x = kIconicPos + w.frame.left, y = kIconicPos + w.frame.top;
        return RECT{x, y, x, y};
    }
    RECT c{w.rect.left + w.frame.left, w.rect.top + w.frame.top, w.rect.right - w.frame.right,
           w.rect.bottom - w.frame.bottom};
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
    WNDPROC proc = w->proc;
    return proc(hwnd, msg, wParam, lParam);
}

void SetFocusInternal(HWND hwnd) {
    State& s = GetState();
    HWND old = s.focus;
    if (old == hwnd) return;
    s.focus = hwnd;
    if (old && FindWindowRecord(old)) SendToWindow(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (hwnd && s.focus == hwnd && FindWindowRecord(hwnd))
        SendToWindow(hwnd, WM_SETFOCUS, WPARAM(old && FindWindowRecord(old) ? old : nullptr), 0);
}

void SetActiveWindowInternal(HWND hwnd, WORD how) {
    State& s = GetState();
    HWND old = s.active;
    if (old == hwnd) return;
    s.active = hwnd;
    if (Window* o = FindWindowRecord(old))
        SendToWindow(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, o->minimized ? 1 : 0), LPARAM(hwnd));
    if (!hwnd) {
        if (s.appActive) {
            s.appActive = false;
            BroadcastActivateApp(FALSE);
        }
        SetFocusInternal(nullptr);
        return;
    }
    if (s.active != hwnd) return;  // a procedure activated another window meanwhile
    if (!s.appActive) {
        s.appActive = true;
        BroadcastActivateApp(TRUE);
    }
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || s.active != hwnd) return;
    HWND previous = FindWindowRecord(old) ? old : nullptr;
    SendToWindow(hwnd, WM_ACTIVATE, MAKEWPARAM(how, w->minimized ? 1 : 0), LPARAM(previous));
    w = FindWindowRecord(hwnd);
    // The active window takes the keyboard focus unless it is minimised,
    // whether or not its procedure passes WM_ACTIVATE on.
    if (IsLive(w) && s.active == hwnd) SetFocusInternal(w->minimized ? nullptr : hwnd);
}

void PlatformActivated(HWND hwnd, bool active, bool byMouse) {
    State& s = GetState();
    if (active) {
        if (s.active != hwnd) SetActiveWindowInternal(hwnd, byMouse ? WA_CLICKACTIVE : WA_ACTIVE);
    } else if (s.active == hwnd) {
        SetActiveWindowInternal(nullptr, WA_INACTIVE);
    }
}

void PlatformGeometryChanged(HWND hwnd, const QRect& client) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->minimized) return;
    RECT now = ClientRectOnScreen(*w);
    int width = std::max(Width(now), 1), height = std::max(Height(now), 1);
    if (client.x() == now.left && client.y() == now.top && client.width() == width && client.height() == height) return;
    RECT r{client.x() - w->frame.left, client.y() - w->frame.top, client.x() + client.width() + w->frame.right,
           client.y() + client.height() + w->frame.bottom};
    Place(hwnd, r);
}

void PlatformMinimized(HWND hwnd, bool minimized) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->minimized == minimized) return;
    State& s = GetState();
    if (minimized) {
        Minimize(hwnd);
        if (s.active == hwnd) SetActiveWindowInternal(nullptr, WA_INACTIVE);
        return;
    }
    // Brought back by the user: Windows activates it while still minimised
    // and lets the procedure see that in WM_ACTIVATE.
    SetActiveWindowInternal(hwnd, WA_ACTIVE);
    Restore(hwnd);
    w = FindWindowRecord(hwnd);
    if (IsLive(w) && s.active == hwnd) SetFocusInternal(hwnd);
}

void PlatformCloseRequested(HWND hwnd) {
    PostToQueue(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PlatformExposed(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (IsLive(w) && w->visible) Invalidate(*w, true);
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClass* wc = FindClass(className);
    if (!wc) return nullptr;
    if (GetState().refuseWindowAt > 0 && --GetState().refuseWindowAt == 0) return nullptr;
    if (style & WS_CHILD) {
        std::fprintf(stderr, "CreateWindowExA: child windows are not supported\n");
        return nullptr;
    }
    if (parent && parent != DesktopHandle() && !FindWindowRecord(parent)) return nullptr;
    EnsureApplication();
    // An overlapped window always has a caption.
    if (!(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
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
    s.nextHandle += 4;
    auto w = std::make_unique<Window>();
    w->handle = hwnd;
    w->windowClass = wc;
    w->proc = wc->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->title = windowName ? windowName : "";
    w->frame = FrameOf(style, exStyle, menu != nullptr);
    w->rect = RECT{x, y, x + width, y + height};
    w->surface = CreateSurface(hwnd);
    Window& record = *w;
    s.windows[hwnd] = std::move(w);
    wc->liveWindows++;
    SetSurfaceTitle(record);
    SyncSurfaceGeometry(record);

    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName, className, exStyle};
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
    w->destroying = true;
    if (w->visible) {
        w->visible = false;
        ShowSurface(*w);
    }
    LetGoOfActivation(hwnd);
    SendToWindow(hwnd, WM_DESTROY, 0, 0);
    SendToWindow(hwnd, WM_NCDESTROY, 0, 0);
    Forget(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
    return hwnd == DesktopHandle() || FindWindowRecord(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    if (hwnd == DesktopHandle()) return TRUE;
    Window* w = FindWindowRecord(hwnd);
    return w && w->visible ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    return w && w->minimized ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    return w && w->maximized && !w->minimized ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    State& s = GetState();
    switch (command) {
        case SW_HIDE: Hide(hwnd); break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            MakeVisible(hwnd);
            Minimize(hwnd);
            if (s.active == hwnd) SetActiveWindowInternal(nullptr, WA_INACTIVE);
            break;
        case SW_SHOWMINIMIZED:
            MakeVisible(hwnd);
            Minimize(hwnd);
            SetActiveWindowInternal(hwnd, WA_ACTIVE);
            break;
        case SW_SHOWMAXIMIZED:
            MakeVisible(hwnd);
            SetActiveWindowInternal(hwnd, WA_ACTIVE);
            if (Window* m = FindWindowRecord(hwnd); m && m->minimized) Restore(hwnd);
            Maximize(hwnd);
            break;
        default: {
            bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
            bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWDEFAULT ||
                           command == SW_SHOWNOACTIVATE;
            MakeVisible(hwnd);
            if (activate) SetActiveWindowInternal(hwnd, WA_ACTIVE);
            if (restore) Restore(hwnd);
            w = FindWindowRecord(hwnd);
            if (activate && IsLive(w) && !w->minimized && s.active == hwnd) SetFocusInternal(hwnd);
            break;
        }
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    if (w->visible && w->needsPaint && !w->minimized) SendToWindow(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
    }
    if (flags & SWP_HIDEWINDOW) Hide(hwnd);
    w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return TRUE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    Place(hwnd, r);
    if (flags & SWP_SHOWWINDOW) MakeVisible(hwnd);
    w = FindWindowRecord(hwnd);
    if (!(flags & SWP_NOACTIVATE) && IsLive(w) && w->visible) SetActiveWindowInternal(hwnd, WA_ACTIVE);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
    if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = kDialogFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE) frame += kEdge;
    if (exStyle & WS_EX_STATICEDGE) frame += kBorder;
    int top = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
    if (menu) top += kMenuHeight;
    rect->left -= frame;
    rect->right += frame;
    rect->bottom += frame;
    rect->top -= top;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    if (hwnd == DesktopHandle()) {
        SIZE desk = DesktopSize();
        *rect = RECT{0, 0, desk.cx, desk.cy};
        return TRUE;
    }
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    *rect = PaintRect(*w);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    if (hwnd == DesktopHandle()) return GetClientRect(hwnd, rect);
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    if (w->minimized)
        *rect = RECT{kIconicPos, kIconicPos, kIconicPos + kIconicWidth, kIconicPos + kIconicHeight};
    else
        *rect = w->rect;
    return TRUE;
}

namespace {

// Moves a point by the client area's screen origin, forwards (sign 1) or back.
BOOL ShiftByClientOrigin(HWND hwnd, POINT* point, int sign) {
    if (!point) return FALSE;
    if (hwnd == DesktopHandle()) return TRUE;
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    RECT c = ClientRectOnScreen(*w);
    point->x += sign * c.left;
    point->y += sign * c.top;
    return TRUE;
}

}  // namespace

BOOL WINAPI ClientToScreen(HWND hwnd, POINT* point) {
    return ShiftByClientOrigin(hwnd, point, 1);
}

BOOL WINAPI ScreenToClient(HWND hwnd, POINT* point) {
    return ShiftByClientOrigin(hwnd, point, -1);
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsLive(FindWindowRecord(hwnd))) return FALSE;
    SendToWindow(hwnd, WM_SETTEXT, 0, LPARAM(text));
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || !text || maxCount <= 0) return 0;
    size_t n = std::min(w->title.size(), size_t(maxCount - 1));
    std::memcpy(text, w->title.data(), n);
    text[n] = '\0';
    return int(n);
}

HWND WINAPI GetDesktopWindow() {
    return DesktopHandle();
}

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN: return DesktopSize().cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN: return DesktopSize().cy;
        case SM_CXFULLSCREEN: return DesktopSize().cx;
        case SM_CYFULLSCREEN: return DesktopSize().cy - kCaptionHeight;
        case SM_CYCAPTION: return kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER: return kBorder;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return kDialogFrame;
        case SM_CXFRAME:
        case SM_CYFRAME: return kSizingFrame;
        case SM_CXEDGE:
        case SM_CYEDGE: return kEdge;
        case SM_CYMENU: return kMenuHeight;
        default: return 0;
    }
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    if (!hwnd) {
        for (auto& [h, w] : GetState().windows) Invalidate(*w, erase);
        return TRUE;
    }
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    Invalidate(*w, erase);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    w->needsPaint = false;
    w->needsErase = false;
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || !paint) return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    HDC dc = reinterpret_cast<HDC>(hwnd);
    bool erase = w->needsErase;
    w->needsPaint = false;
    w->needsErase = false;
    paint->hdc = dc;
    paint->rcPaint = PaintRect(*w);
    paint->fErase = erase ? TRUE : FALSE;
    if (erase && SendToWindow(hwnd, WM_ERASEBKGND, WPARAM(dc), 0)) paint->fErase = FALSE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* paint) {
    return paint ? TRUE : FALSE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
    if (index < 0 || index >= kStockObjectCount) return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockObjectBase + uintptr_t(index) * 4);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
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

HWND WINAPI SetFocus(HWND hwnd) {
    State& s = GetState();
    HWND old = s.focus;
    if (!hwnd) {
        SetFocusInternal(nullptr);
        return old;
    }
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return nullptr;
    if (s.active != hwnd) SetActiveWindowInternal(hwnd, WA_ACTIVE);
    if (IsLive(FindWindowRecord(hwnd))) SetFocusInternal(hwnd);
    return old;
}

HWND WINAPI GetFocus() {
    return GetState().focus;
}

HWND WINAPI GetActiveWindow() {
    return GetState().active;
}

HWND WINAPI SetActiveWindow(HWND hwnd) {
    State& s = GetState();
    HWND old = s.active;
    if (hwnd && !IsLive(FindWindowRecord(hwnd))) return nullptr;
    SetActiveWindowInternal(hwnd, WA_ACTIVE);
    return old;
}

HWND WINAPI GetForegroundWindow() {
    return GetState().active;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    SetActiveWindowInternal(hwnd, WA_ACTIVE);
    return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
    State& s = GetState();
    s.cursorCount += show ? 1 : -1;
    ApplyCursorVisibility();
    return s.cursorCount;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    State& s = GetState();
    if (s.clipped) {
        x = std::clamp(x, int(s.clip.left), std::max(int(s.clip.left), int(s.clip.right) - 1));
        y = std::clamp(y, int(s.clip.top), std::max(int(s.clip.top), int(s.clip.bottom) - 1));
    }
    s.cursor = POINT{x, y};
    if (vxwin::HasDisplay()) QCursor::setPos(x, y);
    return TRUE;
}

BOOL WINAPI GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = GetState().cursor;
    return TRUE;
}

BOOL WINAPI ClipCursor(const RECT* rect) {
    State& s = GetState();
    if (!rect) {
        s.clipped = false;
        return TRUE;
    }
    s.clipped = true;
    s.clip = *rect;
    POINT p = s.cursor;
    SetCursorPos(p.x, p.y);
    return TRUE;
}

BOOL WINAPI GetClipCursor(RECT* rect) {
    if (!rect) return FALSE;
    State& s = GetState();
    if (s.clipped) {
        *rect = s.clip;
    } else {
        SIZE desk = DesktopSize();
        *rect = RECT{0, 0, desk.cx, desk.cy};
    }
    return TRUE;
}

namespace vxwin {

void RefuseWindowCreation(int nthCall) {
    GetState().refuseWindowAt = std::max(nthCall, 0);
}

void SetDesktopSize(int width, int height) {
    State& s = GetState();
    s.desktopWidth = std::max(width, 0);
    s.desktopHeight = std::max(height, 0);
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
    for (auto& [h, w] : s.windows) handles.push_back(h);
    for (HWND h : handles) {
        if (Window* w = FindWindowRecord(h)) w->proc = nullptr;
        Forget(h);
    }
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
        std::lock_guard<std::mutex> lock(s.queueLock);
        s.queue.clear();
        s.quitPending = false;
        s.quitCode = 0;
    }
    ProcessQtEvents(false);
}

}  // namespace vxwin
