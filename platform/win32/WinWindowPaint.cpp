// Painting and the cursor: invalid regions, WM_PAINT and its paint
// structure, stock objects, and the cursor's visibility, position and
// confinement.

#include <algorithm>
#include <cstring>

#include <QCursor>

#include "WinWindowInternal.h"

namespace vxwin::detail {

// Just sets flags for the whole client area and sends nothing. An earlier wish to erase survives a
// later call without one.
void Invalidate(Window& w, bool erase) {
    w.needsPaint = true;
    w.needsErase = w.needsErase || erase;
}

RECT PaintRect(const Window& w) {
    return RECT{0, 0, ClientWidth(w), ClientHeight(w)};
}

void PlatformExposed(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    // A hidden window can be skipped because MakeVisible invalidates it when it is shown.
    if (IsLive(w) && w->visible) Invalidate(*w, true);
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!IsLive(w)) return FALSE;
    // Sent straight to the procedure, past the queue. The flag is left for BeginPaint or
    // ValidateRect to clear.
    if (w->visible && w->needsPaint && !w->minimized) SendToWindow(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// The rectangle is ignored and the whole client area is marked; a null handle marks the windows of
// the whole layer.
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
    // Cleared before WM_ERASEBKGND goes out, so that an invalidation made by its handler is kept
    // for the next paint.
    w->needsPaint = false;
    w->needsErase = false;
    paint->hdc = dc;
    paint->rcPaint = PaintRect(*w);
    paint->fErase = erase ? TRUE : FALSE;
    // A handler returning 0 leaves fErase TRUE, which tells the caller to erase. The record is not
    // used after this call, as the procedure may destroy the window.
    if (erase && SendToWindow(hwnd, WM_ERASEBKGND, WPARAM(dc), 0)) paint->fErase = FALSE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* paint) {
    return paint ? TRUE : FALSE;
}

HGDIOBJ WINAPI GetStockObject(int index) {
    if (index < 0 || index >= kStockObjectCount) return nullptr;
    // Handles are numbers four apart: index 5 gives 0x30014. They must not be dereferenced.
    return reinterpret_cast<HGDIOBJ>(kStockObjectBase + uintptr_t(index) * 4);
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
        // The right and bottom edges are exclusive: a clip from 100 to 200 allows 100 to 199. The
        // inner max keeps an empty clip from giving std::clamp an upper bound below the lower one.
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
    // Pulls the cursor inside the new clip, which must therefore be stored first.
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
