// Window placement and show state: showing, hiding, minimising, maximising
// and restoring, moving and sizing, and the rectangles and coordinates a
// window reports.

#include <algorithm>

#include <QRect>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// Both messages describe the client area as it was on entry, even if the WM_MOVE handler moves the
// window again.
void SendSizeAndMove(HWND hwnd, bool size, bool move) {
    Window* w = FindWindowRecord(hwnd);
    if (!w) return;
    RECT client = ClientRectOnScreen(*w);
    WPARAM kind = w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    if (move) SendToWindow(hwnd, WM_MOVE, 0, PackPoint(client.left, client.top));
    if (size) SendToWindow(hwnd, WM_SIZE, kind, PackPoint(Width(client), Height(client)));
}

}  // namespace

void MakeVisible(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->visible) return;
    w->visible = true;
    SendToWindow(hwnd, WM_SHOWWINDOW, TRUE, 0);
    // The procedure may have destroyed the window during WM_SHOWWINDOW, so the old pointer can't
    // be trusted. The same lookup follows other sends in this file.
    w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return;
    Invalidate(*w, true);
    ShowSurface(*w);
}

// Leaves rect and the maximized flag alone, so that Restore can bring the window back as it was.
void Minimize(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->minimized) return;
    w->minimized = true;
    ShowSurface(*w);
    SendToWindow(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
}

// Back from minimised (to the size it had) or from maximised.
void Restore(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return;
    // Undoes one step per call: a window minimised while maximised comes back maximised, and a
    // second call returns it to restoreRect.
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
    // Must be saved before rect is overwritten, or Restore would have nowhere to return to.
    w->restoreRect = w->rect;
    w->maximized = true;
    // The frame hangs over the desktop's edges so that the client area fills it. On a 1024 by 768
    // desktop, frame widths of 4, 23, 4 and 4 give -4, -23, 1028, 772.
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
    // The new rectangle is kept but not announced; Restore sends the size and move messages later.
    if (w->minimized) return;
    bool moved = r.left != old.left || r.top != old.top;
    bool resized = Width(r) != Width(old) || Height(r) != Height(old);
    if (!moved && !resized) return;
    SyncSurfaceGeometry(*w);
    if (resized) {
        // Growth in one direction is enough: 300 by 200 changed to 200 by 250 counts. A window
        // that merely shrinks is repainted if its class has either redraw style.
        bool grew = Width(r) > Width(old) || Height(r) > Height(old);
        if (grew || (w->windowClass->style & (CS_HREDRAW | CS_VREDRAW))) Invalidate(*w, true);
    }
    SendSizeAndMove(hwnd, resized, moved);
}

void Hide(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || !w->visible) return;
    // Cleared before the message, so a procedure that asks IsWindowVisible already gets FALSE.
    w->visible = false;
    SendToWindow(hwnd, WM_SHOWWINDOW, FALSE, 0);
    w = FindWindowRecord(hwnd);
    if (w) ShowSurface(*w);
    LetGoOfActivation(hwnd);
}

void PlatformGeometryChanged(HWND hwnd, const QRect& client) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w) || w->minimized) return;
    RECT now = ClientRectOnScreen(*w);
    // An empty client area is compared as 1 by 1, so a report of that size at the same position
    // changes nothing.
    int width = std::max(Width(now), 1), height = std::max(Height(now), 1);
    // A report that matches the record ends here, without further messages to the procedure.
    if (client.x() == now.left && client.y() == now.top && client.width() == width && client.height() == height) return;
    // Adds the frame to get the outer rectangle: a client area of 200 by 150 at 100, 100 with
    // frame widths 4, 23, 4 and 4 gives 96, 77, 304, 254.
    RECT r{client.x() - w->frame.left, client.y() - w->frame.top, client.x() + client.width() + w->frame.right,
           client.y() + client.height() + w->frame.bottom};
    Place(hwnd, r);
}

void PlatformMinimized(HWND hwnd, bool minimized) {
    Window* w = FindWindowRecord(hwnd);
    // Minimize and Restore set the flag before they touch the surface, so a report of their own
    // change stops here.
    if (!IsLive(w) || w->minimized == minimized) return;
    State& s = GetState();
    if (minimized) {
        Minimize(hwnd);
        // Checked after Minimize, whose WM_SIZE may have led the procedure to activate another
        // window.
        if (s.active == hwnd) SetActiveWindowInternal(nullptr, WA_INACTIVE);
        return;
    }
    // Brought back by the user: Windows activates it while still minimised
    // and lets the procedure see that in WM_ACTIVATE.
    SetActiveWindowInternal(hwnd, WA_ACTIVE);
    Restore(hwnd);
    w = FindWindowRecord(hwnd);
    // Activation gives no focus to a minimised window, so the focus is handed over once it is
    // restored.
    if (IsLive(w) && s.active == hwnd) SetFocusInternal(hwnd);
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

namespace {

// Moves a point by the client area's screen origin, forwards (sign 1) or back.
BOOL ShiftByClientOrigin(HWND hwnd, POINT* point, int sign) {
    if (!point) return FALSE;
    // The desktop's client area starts at 0, 0, so the point is already right.
    if (hwnd == DesktopHandle()) return TRUE;
    Window* w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    RECT c = ClientRectOnScreen(*w);
    // With the client area at 104, 123, the client point 10, 10 becomes 114, 133 on the screen,
    // and sign -1 takes it back.
    point->x += sign * c.left;
    point->y += sign * c.top;
    return TRUE;
}

}  // namespace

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
    // Both flags can be set at once; minimised wins.
    return w && w->maximized && !w->minimized ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    // Taken before anything changes, because the result tells the earlier visibility, not success.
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
            // The window becomes active while minimised, so its WM_ACTIVATE carries the minimised
            // mark and the focus is left empty.
            SetActiveWindowInternal(hwnd, WA_ACTIVE);
            break;
        case SW_SHOWMAXIMIZED:
            MakeVisible(hwnd);
            SetActiveWindowInternal(hwnd, WA_ACTIVE);
            // Maximize does not clear the minimized flag, so that has to happen first. If the
            // window was maximised before it was minimised, Restore already does the whole job and
            // Maximize returns at once.
            if (Window* m = FindWindowRecord(hwnd); m && m->minimized) Restore(hwnd);
            Maximize(hwnd);
            break;
        default: {
            // Commands without a case of their own land here: they show and activate the window
            // but leave it minimised or maximised unless listed under restore.
            bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
            bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWDEFAULT ||
                           command == SW_SHOWNOACTIVATE;
            MakeVisible(hwnd);
            if (activate) SetActiveWindowInternal(hwnd, WA_ACTIVE);
            if (restore) Restore(hwnd);
            w = FindWindowRecord(hwnd);
            // SetActiveWindowInternal does nothing for a window already active and gives no focus
            // to a minimised one, so the focus is settled after Restore.
            if (activate && IsLive(w) && !w->minimized && s.active == hwnd) SetFocusInternal(hwnd);
            break;
        }
    }
    return wasVisible;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    // No stacking order is kept; just the topmost style bit follows insertAfter, and other values
    // have no effect.
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
    }
    if (flags & SWP_HIDEWINDOW) Hide(hwnd);
    w = FindWindowRecord(hwnd);
    // Hide sends messages that may end the window; the call still counts as done.
    if (!IsLive(w)) return TRUE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        // The far edges shift before left and top are overwritten, which keeps the size: 10 to 110
        // moved to x 50 becomes 50 to 150.
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the left edge after any move. A negative size becomes 0.
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    // Sends nothing if the rectangle is unchanged, as with both SWP_NOMOVE and SWP_NOSIZE.
    Place(hwnd, r);
    if (flags & SWP_SHOWWINDOW) MakeVisible(hwnd);
    w = FindWindowRecord(hwnd);
    if (!(flags & SWP_NOACTIVATE) && IsLive(w) && w->visible) SetActiveWindowInternal(hwnd, WA_ACTIVE);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
    // Without repaint, Place may still have invalidated the window because it grew or its class
    // asks for it.
    if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    int frame = 0;
    // The first match sets the width, thickest first. WS_CAPTION includes the WS_DLGFRAME bit, so
    // a captioned window without a sizing frame gets 3.
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = kDialogFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE) frame += kEdge;
    if (exStyle & WS_EX_STATICEDGE) frame += kBorder;
    int top = frame;
    // WS_CAPTION is two bits, and both must be set; WS_BORDER alone adds no caption. A sizing
    // frame with a caption gives a top of 4 + 19 = 23, or 42 with a menu.
    if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
    if (menu) top += kMenuHeight;
    // Grows the given client rectangle outwards. FrameOf relies on this: it passes a zero
    // rectangle and reads the widths off the result.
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
    // The record's rect still holds the place to restore to, so the iconic one is made up here:
    // -32000, -32000, -31840, -31972.
    if (w->minimized)
        *rect = RECT{kIconicPos, kIconicPos, kIconicPos + kIconicWidth, kIconicPos + kIconicHeight};
    else
        *rect = w->rect;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, POINT* point) {
    return ShiftByClientOrigin(hwnd, point, 1);
}

BOOL WINAPI ScreenToClient(HWND hwnd, POINT* point) {
    return ShiftByClientOrigin(hwnd, point, -1);
}
