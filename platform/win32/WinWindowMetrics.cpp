// The desktop and its metrics: its size (set by a test or read from the
// primary screen), the frame sizes of the classic Windows look, and the
// outer rectangle a window's style gives its client area.

#include <algorithm>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include "WinWindowInternal.h"

namespace vxwin::detail {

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

}  // namespace vxwin::detail

using namespace vxwin::detail;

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

namespace vxwin {

void SetDesktopSize(int width, int height) {
    State& s = GetState();
    s.desktopWidth = std::max(width, 0);
    s.desktopHeight = std::max(height, 0);
}

}  // namespace vxwin
