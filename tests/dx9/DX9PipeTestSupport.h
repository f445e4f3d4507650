// A Direct3D 9 renderer on the reference device for each test, with the
// device's call log on and the check that the test left no device object
// behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "D3D9TestHooks.h"
#include "DX9Pipe.h"
#include "ErrorReporter.h"
#include "TestWindow.h"

namespace pipetest {

// A fresh device layer and window system, and a 320 x 240 render window.
inline HWND StartTestWindow() {
    return vxtest::OpenTestWindow("Render", WS_POPUP, 0, 0, 320, 240);
}

class PipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = StartTestWindow();
        ASSERT_NE(window, nullptr);
        pipe = new DX9Pipe;
        ASSERT_EQ(pipe->Init(), VX_OK);
        D3DPRESENT_PARAMETERS& pp = pipe->mPresentParams;
        pp = {};
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(pipe->mD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pipe->mDevice),
                  D3D_OK);
        // What the default states leave: every state not sent yet.
        std::memset(pipe->mRenderStates, 0xFF, sizeof pipe->mRenderStates);
        ErrorReporter::ClearLastError();
        vxd3d9::SetCallLogging(true);
        vxd3d9::ClearCallLog();
    }

    void TearDown() override {
        if (pipe) {
            pipe->DestroyBufferPools();
            while (DeviceQuery* q = pipe->mQueries.First()) pipe->DestroyQuery(q);
            pipe->Shutdown();
            delete pipe;
            pipe = nullptr;
        }
        EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "a device object of the test was not released";
        vxtest::CloseTestWindows();
    }

    IDirect3DDevice9* Device() { return pipe->mDevice; }

    // Calls of one method in the log, in order.
    std::vector<vxd3d9::CallRecord> Calls(const std::string& method) {
        std::vector<vxd3d9::CallRecord> out;
        for (const vxd3d9::CallRecord& r : vxd3d9::CallLog())
            if (r.method == method) out.push_back(r);
        return out;
    }

    static std::string LastError() { return ErrorReporter::LastErrorText(); }

    HWND window = nullptr;
    DX9Pipe* pipe = nullptr;
};

// The last argument of a logged call (the flags of a lock, for instance).
inline std::string LastArgument(const vxd3d9::CallRecord& r) {
    const size_t comma = r.arguments.rfind(", ");
    return comma == std::string::npos ? r.arguments : r.arguments.substr(comma + 2);
}

// The n-th argument (from 0) of a logged call.
inline std::string Argument(const vxd3d9::CallRecord& r, int n) {
    size_t begin = 0;
    for (int i = 0; i < n; ++i) {
        begin = r.arguments.find(", ", begin);
        if (begin == std::string::npos) return {};
        begin += 2;
    }
    const size_t end = r.arguments.find(", ", begin);
    return r.arguments.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace pipetest
