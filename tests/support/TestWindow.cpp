/*
 * Registers a window class and creates one window of it after resetting the device layer and the
 * window system; Qt is set to its offscreen platform before the first test.
 */
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "D3D9TestHooks.h"

namespace vxtest {

namespace {

// Tests never need a display, even when started outside ctest.
struct OffscreenEnvironment : ::testing::Environment {
    void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};
// Registered during static initialisation, ahead of the test run. googletest owns the object and
// deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

const char* const kClassName = "VxTestWindow";

}  // namespace

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));

HWND OpenTestWindow(const char* title, DWORD style, int x, int y, int width, int height) {
    vxd3d9::ResetTestHooks();
    vxwin::ResetWindowSystem();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = kInstance;
    wc.lpszClassName = kClassName;
    // Registering a name that is still registered fails, so a second opening depends on the reset
    // above.
    if (!RegisterClassExA(&wc)) return nullptr;
    return CreateWindowExA(0, kClassName, title, style, x, y, width, height, nullptr, nullptr, kInstance, nullptr);
}

void CloseTestWindows() {
    vxwin::ResetWindowSystem();
    vxd3d9::ResetTestHooks();
}

}  // namespace vxtest
