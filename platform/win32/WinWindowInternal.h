// Shared state of the window layer: the registered classes, the live
// windows and the message queue. Private to platform/win32.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include "WinWindow.h"

class QRect;

namespace vxwin::detail {

class QtSurface;
struct SurfaceDeleter {
    void operator()(QtSurface* surface) const;
};
using SurfacePtr = std::unique_ptr<QtSurface, SurfaceDeleter>;

struct WindowClass {
    std::string name;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
    int liveWindows = 0;
};

struct Window {
    HWND handle = nullptr;
    WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;
    RECT rect{};         // outer rectangle on the screen while not minimised
    RECT frame{};        // frame widths on the left, top, right and bottom
    RECT restoreRect{};  // outer rectangle to return to from maximised
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool destroying = false;
    bool needsPaint = false;
    bool needsErase = false;
    QImage image;  // what the client area shows
    SurfacePtr surface;
};

struct State {
    std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::unique_ptr<Window>> windows;
    uintptr_t nextHandle = 0x10020;
    HWND active = nullptr;
    HWND focus = nullptr;
    bool appActive = false;
    int cursorCount = 0;
    POINT cursor{};
    bool clipped = false;
    RECT clip{};
    int desktopWidth = 0;
    int desktopHeight = 0;
    MessageBoxHook messageBoxHook;
    int refuseWindowAt = 0;   // the nth coming CreateWindowExA fails (0: none)
    BYTE keyState[256] = {};  // as of the key messages taken from the queue
    BYTE liveKeys[256] = {};  // as of the key events Qt delivered
    int qtEventDepth = 0;     // > 0 while a Qt event handler runs
    int echoDepth = 0;        // > 0 while Qt reports changes the layer made itself
    std::vector<SurfacePtr> retiredSurfaces;

    std::mutex queueLock;  // guards the queue and the quit request
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
};

// ---- Shared by the window files (WinWindow*.cpp) ----

// Frame metrics of the classic Windows look.
inline constexpr int kCaptionHeight = 19;
inline constexpr int kBorder = 1;
inline constexpr int kDialogFrame = 3;
inline constexpr int kSizingFrame = 4;
inline constexpr int kEdge = 2;
inline constexpr int kMenuHeight = 19;

// Where Windows keeps minimised windows.
inline constexpr int kIconicPos = -32000;
inline constexpr int kIconicWidth = 160;
inline constexpr int kIconicHeight = 28;

inline constexpr uintptr_t kStockObjectBase = 0x30000;
inline constexpr int kStockObjectCount = 20;

inline int Width(const RECT& r) {
    return r.right - r.left;
}
inline int Height(const RECT& r) {
    return r.bottom - r.top;
}
inline LPARAM PackPoint(int x, int y) {
    return MAKELPARAM(WORD(x), WORD(y));
}
// A window not being destroyed.
inline bool IsLive(const Window* w) {
    return w && !w->destroying;
}

// The frame around the client area for a style (WinWindowMetrics.cpp).
RECT FrameOf(DWORD style, DWORD exStyle, bool menu);
SIZE DesktopSize();
// Placement and show state (WinWindowPlacement.cpp).
void MakeVisible(HWND hwnd);
void Minimize(HWND hwnd);
void Restore(HWND hwnd);
void Maximize(HWND hwnd);
// Moves a window to a new outer rectangle, telling its procedure.
void Place(HWND hwnd, const RECT& r);
void Hide(HWND hwnd);
// Activation (WinWindowFocus.cpp).
void LetGoOfActivation(HWND hwnd);
void BroadcastActivateApp(BOOL active);
// Painting (WinWindowPaint.cpp).
void Invalidate(Window& w, bool erase);
RECT PaintRect(const Window& w);
// Drops a window's record, queue and surface (WinWindow.cpp).
void Forget(HWND hwnd);

State& GetState();

// The pseudo handle of the desktop window.
HWND DesktopHandle();

Window* FindWindowRecord(HWND hwnd);
WindowClass* FindClass(LPCSTR className);

// Screen rectangle of the client area (empty while minimised).
RECT ClientRectOnScreen(const Window& w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);

// Calls the window procedure at once, if the window still lives.
LRESULT SendToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Appends a message to the queue, stamped with the time and cursor position.
void PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Drops every queued message of a window.
void PurgeQueue(HWND hwnd);

// Makes a window the active one (null: none of ours), sending the
// activation and focus messages.
void SetActiveWindowInternal(HWND hwnd, WORD how);
void SetFocusInternal(HWND hwnd);

// Reports of the windowing system about one of our windows.
void PlatformActivated(HWND hwnd, bool active, bool byMouse);
void PlatformGeometryChanged(HWND hwnd, const QRect& client);
void PlatformMinimized(HWND hwnd, bool minimized);
void PlatformCloseRequested(HWND hwnd);
void PlatformExposed(HWND hwnd);

// Qt application, created on first use.
void EnsureApplication();
// Runs waiting Qt events (not from within a Qt event handler's recursion
// limit) and frees retired Qt windows.
void ProcessQtEvents(bool wait);
void WakeQt();
DWORD TickCount();

// Keyboard translation.
struct KeyInfo {
    UINT vk = 0;
    UINT scanCode = 0;
    bool extended = false;
};
KeyInfo KeyFromQt(int qtKey, unsigned modifiers, uint32_t nativeScanCode);
UINT ScanCodeOf(UINT vk, bool* extended);
// The character a key gives with a keyboard state (US layout), 0 for none.
UINT CharFromKey(UINT vk, const BYTE keyState[256]);
void NoteKeyMessage(BYTE keyState[256], UINT msg, WPARAM vk);

// The raster window behind a window handle.
SurfacePtr CreateSurface(HWND hwnd);
// Hides the window's Qt window and lets it go (later, when Qt is inside one
// of its event handlers).
void ReleaseSurface(Window& w);
void SyncSurfaceGeometry(Window& w);
void ShowSurface(Window& w);
void ApplyCursorVisibility();
QWindow* SurfaceWindow(QtSurface* surface);
void RepaintSurface(Window& w);
void SetSurfaceTitle(Window& w);

// Holds echoDepth up for the life of a scope.
struct EchoScope {
    EchoScope() { ++GetState().echoDepth; }
    ~EchoScope() { --GetState().echoDepth; }
    EchoScope(const EchoScope&) = delete;
    EchoScope& operator=(const EchoScope&) = delete;
};

}  // namespace vxwin::detail
