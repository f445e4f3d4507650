/*
 * Handles the render window's messages, empties the message queue and sizes the window to the
 * display. TheFocusLost tracks focus only while windowed; in full screen, activation minimises or
 * restores the window instead. Closing travels through the queue: the window procedure posts a
 * quit message, and PumpMessages reports it as -1.
 */
#include "RenderWindow.h"

#include <algorithm>

#include "EngineCore.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "ViewerGlobals.h"

namespace viewer {

EngineCore* TheEngineCore = nullptr;
PlayerController* TheWalkCamera = nullptr;
Scene* TheScene = nullptr;
bool TheFocusLost = false;

namespace {

bool Windowed() {
    // Also false when there is no pipe, which is why the activation case tests CurrentPipe as
    // well.
    return CurrentPipe && CurrentPipe->IsWindowed();
}

}  // namespace

LRESULT CALLBACK RenderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY: return 0;
        case WM_ACTIVATE:
            // Full screen gives the display back while another program is
            // active, and takes it again on return.
            if (!Windowed() && CurrentPipe) {
                HWND render = nullptr;
                EngineObject::GetWindowHandles(&render, nullptr, nullptr);
                if (LOWORD(wParam) == WA_INACTIVE) {
                    ShowWindow(render, SW_MINIMIZE);
                    // Lifts the limit on the cursor, which would otherwise hold it in this
                    // display's area while another program is in use.
                    ClipCursor(nullptr);
                } else if (LOWORD(wParam) == WA_ACTIVE && HIWORD(wParam) != 0) {
                    ShowWindow(render, SW_RESTORE);
                    const RECT display = {0, 0, CurrentPipe->GetWidth(), CurrentPipe->GetHeight()};
                    ClipCursor(&display);
                    if (TheEngineCore) TheEngineCore->Flip(0);
                }
            }
            return 0;
        case WM_SETFOCUS:
            if (Windowed()) TheFocusLost = false;
            return 0;
        case WM_KILLFOCUS:
            if (Windowed()) TheFocusLost = true;
            return 0;
        // Handled without DefWindowProcA, which would destroy the window at this point.
        case WM_CLOSE: PostQuitMessage(0); return 0;
        // Tells Windows the background is already erased, so it does not paint over the rendered
        // picture.
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

int32_t PumpMessages() {
    MSG msg;
    // Peeking first keeps GetMessageA from blocking when the queue is empty. GetMessageA returns 0
    // for the quit message, which ends the loop early.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) return -1;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

BOOL InitControls() {
    TheFocusLost = false;
    return TRUE;
}

void SizeRenderWindow(int32_t width, int32_t height, HWND frame, HWND client) {
    // A display already of this size leaves both windows untouched, their positions included.
    if (CurrentPipe && CurrentPipe->GetWidth() == width && CurrentPipe->GetHeight() == height) return;
    if (frame != client) {
        RECT desktop{};
        GetClientRect(GetDesktopWindow(), &desktop);
        // Centred by the client size: 640 on a 1920-wide desktop gives 960 - 320 = 640. The lower
        // bound of 0 keeps the top left corner on screen when the window is larger than the
        // desktop.
        const int32_t x = std::max<int32_t>(0, ((desktop.right - desktop.left) >> 1) - (width >> 1));
        const int32_t y = std::max<int32_t>(0, ((desktop.bottom - desktop.top) >> 1) - (height >> 1));
        RECT grown = {0, 0, width, height};
        // Grows the client rectangle by the border and caption, so that the drawing area inside
        // the frame keeps the full width x height.
        AdjustWindowRectEx(&grown, 0x80CA0000u, FALSE, WS_EX_DLGMODALFRAME);
        SetWindowPos(frame, nullptr, x, y, grown.right - grown.left, grown.bottom - grown.top, SWP_NOZORDER);
    }
    SetWindowPos(client, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void ShowRenderWindow(HWND window) {
    ShowWindow(window, SW_SHOWNORMAL);
}

}  // namespace viewer
