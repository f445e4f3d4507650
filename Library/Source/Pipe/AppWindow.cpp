// The render window the engine draws into: made and unmade here, for every
// pipe, with the window layer's calls.
#include "GraphicsPipe.h"

namespace {

const char kWindowClass[] = "VantRealtime";
const char kFocusClass[] = "VantApp";

constexpr DWORD kWindowedStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

// Registers the class, makes one window and hands it out as both focus and device window; either
// out-pointer may be null. If registration fails, neither is written.
int32_t GraphicsPipe::CreateAppWindow(HINSTANCE instance, WNDPROC proc, int32_t width, int32_t height,
                                      uint32_t windowMode, HWND* focusWindow, HWND* deviceWindow, bool show) {
    mWindowClass = WNDCLASSEXA{};
    mWindowClass.cbSize = sizeof(WNDCLASSEXA);
    mWindowClass.style = CS_CLASSDC;
    mWindowClass.lpfnWndProc = proc;
    mWindowClass.hInstance = instance;
    // With a null brush Windows does not paint the background over the rendered picture.
    mWindowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    mWindowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExA(&mWindowClass)) return VX_FAIL;

    HWND window = nullptr;
    if (windowMode != WMF_WINDOWED) {
        // Full screen is a borderless topmost popup at the screen's origin. It is shown whatever
        // show says, and the cursor is confined to its area.
        window = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, nullptr, WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 instance, nullptr);
        if (window) {
            const RECT confine = {0, 0, width, height};
            ClipCursor(&confine);
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
        }
    } else {
        RECT desktop = {};
        GetClientRect(GetDesktopWindow(), &desktop);
        // Centres by the client size: a 1280-wide picture on a 1920-wide desktop starts at 960 -
        // 640 = 320. A picture larger than the desktop would start negative, so it is held at 0 to
        // keep the top left corner in view.
        LONG x = ((desktop.right - desktop.left) >> 1) - (width >> 1);
        LONG y = ((desktop.bottom - desktop.top) >> 1) - (height >> 1);
        if (x < 0) x = 0;
        if (y < 0) y = 0;
        RECT frame = {0, 0, width, height};
        // Grows the rectangle by border and caption, so that the client area, not the outer
        // window, measures width by height. The styles must match those given to CreateWindowExA.
        AdjustWindowRectEx(&frame, kWindowedStyle, FALSE, WS_EX_DLGMODALFRAME);
        window = CreateWindowExA(WS_EX_DLGMODALFRAME, kWindowClass, "", kWindowedStyle, x, y, frame.right - frame.left,
                                 frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
        if (window) {
            if (show) {
                ShowWindow(window, SW_SHOW);
                UpdateWindow(window);
            }
            // Lifts any cursor confinement, such as one left by a full-screen window.
            ClipCursor(nullptr);
        }
    }
    // A window that could not be made is reported, not handed out as a
    // null handle: the class goes again so that a later attempt starts clean.
    if (!window) {
        UnregisterClassA(kWindowClass, instance);
        if (focusWindow) *focusWindow = nullptr;
        if (deviceWindow) *deviceWindow = nullptr;
        ReportError(VX_FAIL, "Error creating render window");
        return VX_FAIL;
    }
    if (focusWindow) *focusWindow = window;
    if (deviceWindow) *deviceWindow = window;
    return VX_OK;
}

// Takes the handles CreateAppWindow gave out, or a focus window of its own class; null handles are
// skipped. Each window goes before its class, since Windows refuses to unregister a class that
// still has windows.
void GraphicsPipe::DestroyAppWindow(HINSTANCE instance, HWND focusWindow, HWND deviceWindow) {
    if (deviceWindow) {
        DestroyWindow(deviceWindow);
        UnregisterClassA(kWindowClass, instance);
        // One window serving both roles is already destroyed here, so the second block must not
        // destroy it again.
        if (focusWindow == deviceWindow) focusWindow = nullptr;
    }
    if (focusWindow) {
        DestroyWindow(focusWindow);
        UnregisterClassA(kFocusClass, instance);
    }
}
