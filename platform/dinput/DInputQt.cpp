// The Qt side: an event filter on the watched windows that keeps the shared
// keyboard and mouse state. It lets every event through to the window layer.
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <cmath>
#include <map>

#include "DInputState.h"
#include "WinWindow.h"

namespace vxdi::detail {

namespace {

// Turns the Qt events of watched windows into the shared input state that the DirectInput devices
// read. WatchWindow counts the watchers of each window and keeps the one process-wide filter on it
// while that count is above zero. The filter sends key changes through ChangeKey, so that they
// also reach buffered keyboards, and writes mouse motion and buttons straight into the state.
int ButtonIndex(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return 0;
        case Qt::RightButton: return 1;
        case Qt::MiddleButton: return 2;
        case Qt::BackButton: return 3;
        case Qt::ForwardButton: return 4;
        default: return -1;
    }
}

class InputFilter : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override {
        InputState& s = GetInputState();
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* ke = static_cast<QKeyEvent*>(e);
                // Repeats arrive as release-press pairs; the key stays held.
                if (ke->isAutoRepeat()) break;
                if (uint8_t code = vxdi::ScanCodeOf(ke->key(), unsigned(ke->modifiers()), ke->nativeScanCode()))
                    ChangeKey(code, e->type() == QEvent::KeyPress);
                break;
            }
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* me = static_cast<QMouseEvent*>(e);
                const QPointF p = me->globalPosition();
                // Without an earlier position there is nothing to measure from, so the first event
                // after a Leave or FocusOut only sets the starting point.
                if (s.havePointer) {
                    // Positions are rounded before subtracting, so small moves are not lost: 10.4
                    // to 10.6 to 10.8 gives 11 - 10 = 1 and then 0, while rounding each step of
                    // 0.2 would give nothing.
                    s.dx += LONG(std::lround(p.x()) - std::lround(s.pointerX));
                    s.dy += LONG(std::lround(p.y()) - std::lround(s.pointerY));
                }
                s.havePointer = true;
                s.pointerX = p.x();
                s.pointerY = p.y();
                const int button = ButtonIndex(me->button());
                if (button >= 0 && e->type() != QEvent::MouseMove)
                    s.buttons[button] = e->type() == QEvent::MouseButtonRelease ? 0 : 0x80;
                break;
            }
            case QEvent::Leave: s.havePointer = false; break;
            case QEvent::FocusOut:
                ReleaseAllKeys();
                s.havePointer = false;
                break;
            default: break;
        }
        return false;
    }
};

InputFilter& Filter() {
    static InputFilter* filter = new InputFilter;  // lives as long as the process
    return *filter;
}

struct Watch {
    QPointer<QWindow> window;
    int count = 0;
};

std::map<HWND, Watch>& Watched() {
    static std::map<HWND, Watch> watched;
    return watched;
}

}  // namespace

void WatchWindow(HWND window, bool watch) {
    if (!window) return;
    auto& watched = Watched();
    if (watch) {
        Watch& w = watched[window];
        // A keyboard and a mouse on the same window count to 2 but install the filter once. Qt's
        // removeEventFilter takes it off entirely, so removal has to wait for the last watcher.
        if (w.count++ == 0) {
            w.window = vxwin::GetQtWindow(window);
            if (w.window) w.window->installEventFilter(&Filter());
        }
        return;
    }
    auto it = watched.find(window);
    if (it == watched.end()) return;
    if (--it->second.count == 0) {
        // The QPointer is null once Qt has destroyed the window; then only the entry is left to
        // erase.
        if (it->second.window) it->second.window->removeEventFilter(&Filter());
        watched.erase(it);
    }
}

}  // namespace vxdi::detail
