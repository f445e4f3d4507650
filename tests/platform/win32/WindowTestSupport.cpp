/*
 * Supplies the recording window procedure and the fixture shared by the window tests. Each message
 * is logged first, then offered to the current answer callback, and goes to DefWindowProcA if that
 * callback is unset or returns false. The log and the callback are file-wide state without
 * locking, so SetUp resets both along with the window system before each test.
 */
#include "WindowTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace wintest {

namespace {
std::vector<Received> gLog;
Answer gAnswer;

// Tests never need a display.
struct OffscreenEnvironment : ::testing::Environment {
    void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};
// Registration happens during static initialisation, so that googletest runs the SetUp above
// before the first test. Qt reads the variable when its application object is constructed.
// googletest takes ownership of the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
}  // namespace

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
const char* const kClassName = "TestWindowClass";

std::vector<Received>& Log() {
    return gLog;
}
void SetAnswer(Answer answer) {
    gAnswer = std::move(answer);
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The message is logged before it is answered, so messages sent while handling this one come
    // after it in the log.
    gLog.push_back({hwnd, msg, wParam, lParam});
    LRESULT result = 0;
    if (gAnswer && gAnswer(hwnd, msg, wParam, lParam, &result)) return result;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::vector<UINT> Messages(std::initializer_list<UINT> among) {
    std::vector<UINT> out;
    for (const Received& r : gLog)
        if (std::find(among.begin(), among.end(), r.msg) != among.end()) out.push_back(r.msg);
    return out;
}

std::vector<UINT> AllMessages() {
    std::vector<UINT> out;
    for (const Received& r : gLog) out.push_back(r.msg);
    return out;
}

void WindowTest::SetUp() {
    vxwin::ResetWindowSystem();
    gLog.clear();
    gAnswer = nullptr;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = kInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExA(&wc), 0);
}

void WindowTest::TearDown() {
    vxwin::ResetWindowSystem();
    gAnswer = nullptr;
}

HWND WindowTest::MakeWindow(DWORD style, int x, int y, int width, int height, DWORD exStyle) {
    HWND hwnd =
        CreateWindowExA(exStyle, kClassName, "test", style, x, y, width, height, nullptr, nullptr, kInstance, nullptr);
    EXPECT_NE(hwnd, nullptr);
    // Creation messages are dropped here; a test that wants to see them calls CreateWindowExA
    // itself.
    gLog.clear();
    return hwnd;
}

void WindowTest::Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace wintest
