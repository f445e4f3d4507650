#include "EngineSession.h"

#include "EngineCore.h"
#include "EngineState.h"
#include "PipeState.h"
#include "ErrorReporter.h"
#include "GraphicsPipe.h"

namespace {

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));

LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

bool EngineSession::Start() {
    if (core_) return true;
    error_.clear();
    EngineConfig config;
    config.SetFlags(ENGCF_NOTIMERS | ENGCF_NOSYSINFO);
    if (CreateEngineCore(&core_, config) != VX_OK) {
        error_ = std::string("The engine could not be started: ") + ErrorReporter::LastErrorText();
        DestroyEngineCore(&core_);
        core_ = nullptr;
        return false;
    }
    if (!CurrentPipe || CurrentPipe->CreateAppWindow(kInstance, HiddenWindowProc, 640, 480, WMF_WINDOWED, &focus_,
                                                     &device_, false) != VX_OK) {
        error_ = "The hidden window could not be created";
        Stop();
        return false;
    }
    core_->SetWindowHandles(device_, focus_, kInstance);
    if (core_->SetVideoMode(0, 640, 480, PFC_R5G6B5, WMF_WINDOWED, 0, 0) != VX_OK &&
        core_->SetVideoMode(0, 640, 480, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0) != VX_OK) {
        error_ = std::string("No video mode for the conversion device: ") + ErrorReporter::LastErrorText();
        Stop();
        return false;
    }
    return true;
}

void EngineSession::Stop() {
    if (!core_) return;
    core_->ReleaseAllResources();
    if (CurrentPipe && (focus_ || device_)) CurrentPipe->DestroyAppWindow(kInstance, focus_, device_);
    focus_ = device_ = nullptr;
    DestroyEngineCore(&core_);
    core_ = nullptr;
}
