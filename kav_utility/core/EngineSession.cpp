#include "EngineSession.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// The archive writer converts members on worker threads that end with each
// save. glibc hands much of what such threads free back to the system (their
// heaps are trimmed as they end and shrink, large blocks are mapped on their
// own), and every page taken again is a fault: on a virtual machine some
// 20 us each, the faults of several threads at once waiting on each other.
// The utility keeps what it frees for its next image and its next save.
void KeepFreedMemory() {
#if defined(__GLIBC__)
    // Blocks up to the largest glibc allows come from the heaps, and no heap
    // is trimmed short of 64 MiB of free room at its top.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace

bool EngineSession::Start() {
    if (core_) return true;
    error_.clear();
    static const bool kept = (KeepFreedMemory(), true);
    (void)kept;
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
