// A window class whose procedure records every message it gets, for the
// window-layer tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "WinWindow.h"

namespace wintest {

struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// What the procedure answers; unset messages go to DefWindowProcA.
using Answer = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

std::vector<Received>& Log();
void SetAnswer(Answer answer);
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The messages of the log that are among the given ones, in order.
std::vector<UINT> Messages(std::initializer_list<UINT> among);
std::vector<UINT> AllMessages();

extern const HINSTANCE kInstance;
extern const char* const kClassName;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A window of the recording class; the log is emptied afterwards.
    HWND MakeWindow(DWORD style, int x, int y, int width, int height, DWORD exStyle = 0);
    // Takes every waiting message and dispatches it.
    void Drain();
};

}  // namespace wintest
