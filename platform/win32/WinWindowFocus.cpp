// Activation and keyboard focus: which window is active and which has the
// focus, the messages that tell windows so, and the application's own
// activation.

#include <vector>

#include "WinWindowInternal.h"

namespace vxwin::detail {

// A window that disappears stops being active and loses the focus.
void LetGoOfActivation(HWND hwnd) {
    State& s = GetState();
    if (s.active == hwnd)
        SetActiveWindowInternal(nullptr, WA_INACTIVE);
    else if (s.focus == hwnd)
        SetFocusInternal(nullptr);
}

// Every window hears it, one being destroyed included.
void BroadcastActivateApp(BOOL active) {
    std::vector<HWND> handles;
    for (auto& [h, w] : GetState().windows) handles.push_back(h);
    for (HWND h : handles) SendToWindow(h, WM_ACTIVATEAPP, active, 0);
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

}  // namespace vxwin::detail

using namespace vxwin::detail;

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
