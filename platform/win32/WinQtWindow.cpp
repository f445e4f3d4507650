// The Qt window behind each window handle: shows the window's picture and
// turns what Qt reports (keys, mouse, activation, placement, close) into
// Windows messages.
#include <cmath>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QWheelEvent>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// Counts how deep we are in Qt event handlers. ReleaseSurface and ProcessQtEvents read the count
// to decide when a surface may be deleted. Copying is barred because a copy would lower the count
// without having raised it.
struct QtEventScope {
    QtEventScope() { ++GetState().qtEventDepth; }
    ~QtEventScope() { --GetState().qtEventDepth; }
    QtEventScope(const QtEventScope&) = delete;
    QtEventScope& operator=(const QtEventScope&) = delete;
};

// Lets Qt deliver what our own change to a Qt window makes it report, while
// those reports are known to be echoes.
void SettleQt() {
    if (!QCoreApplication::instance()) return;
    EchoScope echo;
    // Keys and mouse events stay pending for a later pass, so real input is not handled in the
    // middle of a window change.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Builds the key flags that mouse messages carry in the low word of wParam: left button with Shift
// gives MK_LBUTTON | MK_SHIFT, 1 | 4 = 5.
WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM mk = 0;
    if (buttons & Qt::LeftButton) mk |= MK_LBUTTON;
    if (buttons & Qt::RightButton) mk |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) mk |= MK_MBUTTON;
    if (buttons & Qt::XButton1) mk |= MK_XBUTTON1;
    if (buttons & Qt::XButton2) mk |= MK_XBUTTON2;
    if (modifiers & Qt::ShiftModifier) mk |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) mk |= MK_CONTROL;
    return mk;
}

// The message of a button event: the first of its down, up and double-click
// trio, and the extra button number for the X buttons.
bool ButtonMessage(Qt::MouseButton button, UINT* first, WORD* xButton) {
    *xButton = 0;
    // Windows numbers each trio in a row, for the left button 0x201 down, 0x202 up and 0x203
    // double-click, so OnMouse only adds 1 or 2 to the first.
    switch (button) {
        case Qt::LeftButton: *first = WM_LBUTTONDOWN; return true;
        case Qt::RightButton: *first = WM_RBUTTONDOWN; return true;
        case Qt::MiddleButton: *first = WM_MBUTTONDOWN; return true;
        case Qt::XButton1:
            *first = WM_XBUTTONDOWN;
            *xButton = XBUTTON1;
            return true;
        case Qt::XButton2:
            *first = WM_XBUTTONDOWN;
            *xButton = XBUTTON2;
            return true;
        default: return false;
    }
}

}  // namespace

// Holds just the window handle and looks the record up at each use, since a retired surface can
// outlive its window. Keys, mouse and wheel are posted to the message queue, while close,
// activation, placement and expose go straight to the Platform functions.
class QtSurface : public QRasterWindow {
public:
    explicit QtSurface(HWND hwnd) : m_hwnd(hwnd) {}

protected:
    bool event(QEvent* e) override {
        // A handler may end up destroying this window; the raised count makes ReleaseSurface set
        // the surface aside, so this object lives until the call returns.
        QtEventScope scope;
        State& s = GetState();
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: OnKey(static_cast<QKeyEvent*>(e)); return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: OnMouse(static_cast<QMouseEvent*>(e)); return true;
            case QEvent::Wheel: OnWheel(static_cast<QWheelEvent*>(e)); return true;
            case QEvent::Close:
                // Ignoring the event keeps Qt from closing the window by itself; what happens next
                // is left to PlatformCloseRequested.
                e->ignore();
                PlatformCloseRequested(m_hwnd);
                return true;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                // Keys let go while another window has the focus are not reported here, so all are
                // marked up now; otherwise Alt could seem held after switching away. This is done
                // for echoes too.
                if (e->type() == QEvent::FocusOut) std::fill(std::begin(s.liveKeys), std::end(s.liveKeys), BYTE(0));
                if (s.echoDepth == 0) {
                    auto* fe = static_cast<QFocusEvent*>(e);
                    PlatformActivated(m_hwnd, e->type() == QEvent::FocusIn, fe->reason() == Qt::MouseFocusReason);
                }
                break;
            case QEvent::Move:
            case QEvent::Resize:
                // Reports caused by the layer's own setGeometry arrive with echoDepth raised and
                // are dropped, so they are not taken for a move by the user.
                if (s.echoDepth == 0) PlatformGeometryChanged(m_hwnd, geometry());
                break;
            case QEvent::WindowStateChange:
                if (s.echoDepth == 0) PlatformMinimized(m_hwnd, (windowStates() & Qt::WindowMinimized) != 0);
                break;
            case QEvent::Expose:
                // Qt also sends Expose when the window stops being visible, which needs no paint.
                if (isExposed()) PlatformExposed(m_hwnd);
                break;
            default: break;
        }
        return QRasterWindow::event(e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The picture is drawn unscaled from the top left corner, so black fills whatever it does
        // not cover, or everything when there is none.
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        if (detail::Window* w = FindWindowRecord(m_hwnd); w && !w->image.isNull()) painter.drawImage(0, 0, w->image);
    }

private:
    // Turns a Qt key event into one of the four Windows key messages. liveKeys follows keys as Qt
    // reports them, ahead of the keyState that changes when messages are read.
    void OnKey(QKeyEvent* ke) {
        State& s = GetState();
        KeyInfo key = KeyFromQt(ke->key(), unsigned(ke->modifiers()), ke->nativeScanCode());
        if (!key.vk) return;
        const bool down = ke->type() == QEvent::KeyPress;
        // Held keys repeat as presses alone, as on Windows.
        if (!down && ke->isAutoRepeat()) return;
        // Must be read before liveKeys changes below. A repeat counts as already down even if
        // losing the focus has cleared the table.
        const bool wasDown = (s.liveKeys[key.vk] & 0x80) || (down && ke->isAutoRepeat());
        if (down)
            s.liveKeys[key.vk] |= 0x80;
        else
            s.liveKeys[key.vk] &= BYTE(~0x80);
        const bool altNow = s.liveKeys[VK_MENU] & 0x80;
        const bool ctrlNow = s.liveKeys[VK_CONTROL] & 0x80;
        // Alt's own release has just cleared its bit, so it is added back here to give
        // WM_SYSKEYUP; bit 29 uses altNow and stays clear for it.
        const bool altHeld = altNow || (!down && key.vk == VK_MENU);
        // Ctrl with Alt gives ordinary key messages, which matters for layouts where AltGr types
        // characters; F10 is a system key even without Alt.
        const bool system = (altHeld && !ctrlNow) || key.vk == VK_F10;
        UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        // The low word is a repeat count of 1 and the scan code sits in bits 16 to 23. For scan
        // code 0x1E without Alt, a first press gives 0x001E0001 and the release 0xC01E0001.
        DWORD lParam = 1u | (DWORD(key.scanCode & 0xFF) << 16);
        if (key.extended) lParam |= 1u << 24;
        if (altNow && !ctrlNow) lParam |= 1u << 29;
        if (!down || wasDown) lParam |= 1u << 30;
        if (!down) lParam |= 1u << 31;
        PostToQueue(m_hwnd, msg, WPARAM(key.vk), LPARAM(lParam));
    }

    void OnMouse(QMouseEvent* me) {
        State& s = GetState();
        detail::Window* w = FindWindowRecord(m_hwnd);
        if (!w) return;
        // Rounds down, not towards zero: -0.5 becomes -1, just outside the client area, where a
        // plain cast would give 0, inside it.
        const int x = int(std::floor(me->position().x()));
        const int y = int(std::floor(me->position().y()));
        RECT client = ClientRectOnScreen(*w);
        // Set before posting, because PostToQueue stamps the message with this point.
        s.cursor = POINT{client.left + x, client.top + y};
        WPARAM mk = MouseKeyState(me->buttons(), me->modifiers());
        if (me->type() == QEvent::MouseMove) {
            PostToQueue(m_hwnd, WM_MOUSEMOVE, mk, PackPoint(x, y));
            return;
        }
        UINT first;
        WORD xButton;
        if (!ButtonMessage(me->button(), &first, &xButton)) return;
        UINT msg = first;  // button down
        if (me->type() == QEvent::MouseButtonRelease)
            msg = first + 1;
        else if (me->type() == QEvent::MouseButtonDblClick && (w->windowClass->style & CS_DBLCLKS))
            msg = first + 2;
        // X buttons share one set of messages, so the high word tells them apart; the other
        // buttons leave it zero.
        WPARAM wParam = xButton ? MAKEWPARAM(WORD(mk), xButton) : mk;
        PostToQueue(m_hwnd, msg, wParam, PackPoint(x, y));
    }

    void OnWheel(QWheelEvent* we) {
        State& s = GetState();
        detail::Window* w = FindWindowRecord(m_hwnd);
        // Qt and Windows both count 120 for one wheel notch, so the value passes unscaled; -120 is
        // packed as 0xFF88 and reads back as -120 through a short. Purely sideways scrolling gives
        // 0 and is dropped.
        const int delta = we->angleDelta().y();
        if (!w || delta == 0) return;
        RECT client = ClientRectOnScreen(*w);
        const int x = client.left + int(std::floor(we->position().x()));
        const int y = client.top + int(std::floor(we->position().y()));
        s.cursor = POINT{x, y};
        WPARAM mk = MouseKeyState(we->buttons(), we->modifiers());
        // The wheel message carries screen coordinates.
        PostToQueue(m_hwnd, WM_MOUSEWHEEL, MAKEWPARAM(WORD(mk), WORD(short(delta))), PackPoint(x, y));
    }

    HWND m_hwnd;
};

// Lives here because QtSurface is defined in this file, and delete needs the full type to run its
// destructor.
void SurfaceDeleter::operator()(QtSurface* surface) const {
    delete surface;
}

SurfacePtr CreateSurface(HWND hwnd) {
    Window* w = FindWindowRecord(hwnd);
    SurfacePtr surface(new QtSurface(hwnd));
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window
    // with WS_BORDER alone is still frameless.
    if (w && (w->style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    if (w && (w->exStyle & WS_EX_TOPMOST)) flags |= Qt::WindowStaysOnTopHint;
    surface->setFlags(flags);
    // ApplyCursorVisibility reaches only surfaces that already exist, so a new one has to pick up
    // a hidden cursor here.
    if (GetState().cursorCount < 0) surface->setCursor(Qt::BlankCursor);
    return surface;
}

QWindow* SurfaceWindow(QtSurface* surface) {
    return surface;
}

// Hides the window first, so it leaves the screen even when deletion has to wait. Retired surfaces
// are freed by ProcessQtEvents once no handler is running.
void ReleaseSurface(Window& w) {
    if (!w.surface) return;
    w.surface->hide();
    // A Qt window must not be deleted inside its own event handler.
    State& s = GetState();
    if (s.qtEventDepth > 0)
        s.retiredSurfaces.push_back(std::move(w.surface));
    else
        w.surface.reset();
}

void SyncSurfaceGeometry(Window& w) {
    if (!w.surface || w.minimized) return;
    RECT c = ClientRectOnScreen(w);
    // Qt cannot hold an empty window; a zero-sized client area shows one pixel.
    QRect g(int(c.left), int(c.top), std::max(int(c.right - c.left), 1), std::max(int(c.bottom - c.top), 1));
    // Stops when nothing would change, which also spares a pass through Qt's event loop.
    if (w.surface->geometry() == g) return;
    w.surface->setGeometry(g);
    SettleQt();
}

void ShowSurface(Window& w) {
    if (!w.surface) return;
    if (!w.visible) {
        if (w.surface->isVisible()) {
            w.surface->hide();
            SettleQt();
        }
        return;
    }
    // The layer places a maximised window itself.
    if (w.minimized)
        w.surface->showMinimized();
    else
        w.surface->showNormal();
    // Showing can make Qt report a place or size of its own; those reports are let through as
    // echoes first, then the layer's rectangle is put back.
    SettleQt();
    SyncSurfaceGeometry(w);
}

void ApplyCursorVisibility() {
    State& s = GetState();
    for (auto& [h, w] : s.windows) {
        if (!w->surface) continue;
        // The cursor is hidden only below zero, as with the Windows show count, so a count of 0
        // still shows it.
        if (s.cursorCount < 0)
            w->surface->setCursor(Qt::BlankCursor);
        else
            w->surface->unsetCursor();
    }
}

void RepaintSurface(Window& w) {
    // update() only asks for a paint, so several calls before Qt next runs can end in a single
    // paintEvent.
    if (w.surface && w.visible && !w.minimized) w.surface->update();
}

void SetSurfaceTitle(Window& w) {
    if (w.surface) w.surface->setTitle(QString::fromLatin1(w.title.c_str()));
}

}  // namespace vxwin::detail
