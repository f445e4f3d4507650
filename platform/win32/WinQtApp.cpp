// The Qt application under the window layer: made on first use, so that
// programs written for Windows need no set-up of their own.
#include <chrono>
#include <clocale>
#include <cstdlib>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

bool OnQtThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void EnsureApplication() {
    static bool localeFixed = false;
    if (QCoreApplication::instance()) {
        // A program that started Qt itself gets the same numbers.
        if (!localeFixed) {
            localeFixed = true;
            setlocale(LC_NUMERIC, "C");
        }
        return;
    }
    // Without a display to talk to, Qt would abort; draw off screen instead.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "vornex";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    // Qt sets the locale from the environment; the engine reads and writes
    // numbers with '.' whatever the user's language.
    setlocale(LC_NUMERIC, "C");
    localeFixed = true;
}

void ProcessQtEvents(bool wait) {
    if (!OnQtThread()) return;
    State& s = GetState();
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    if (s.qtEventDepth == 0) s.retiredSurfaces.clear();
}

void WakeQt() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) dispatcher->wakeUp();
}

DWORD TickCount() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<DWORD>(elapsed.count());
}

}  // namespace vxwin::detail

namespace vxwin {

bool HasDisplay() {
    detail::EnsureApplication();
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace vxwin
