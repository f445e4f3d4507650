#include "PipeTestSupport.h"

#include <cstdlib>
#include <cstring>

namespace {

struct OffscreenEnvironment : ::testing::Environment {
    void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
const char* const kClassName = "PipeTestWindow";

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

void PipeTest::SetUp() {
    vxd3d9::ResetTestHooks();
    vxwin::ResetWindowSystem();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = kInstance;
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassExA(&wc), 0);
    mWindow = CreateWindowExA(0, kClassName, "pipe", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, nullptr, nullptr, kInstance,
                              nullptr);
    ASSERT_NE(mWindow, nullptr);
}

void PipeTest::TearDown() {
    if (mCore) Stop();
    vxwin::ResetWindowSystem();
    vxd3d9::ResetTestHooks();
}

void PipeTest::Start(uint32_t flags) {
    EngineConfig config;
    // No processor clock measuring: it only slows the tests.
    config.SetFlags(flags | ENGCF_NOSYSINFO);
    ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
    mCore->SetWindowHandles(mWindow, mWindow, kInstance);
}

void PipeTest::Stop() {
    ASSERT_NE(mCore, nullptr);
    EXPECT_EQ(DestroyEngineCore(&mCore), VX_OK);
    mCore = nullptr;
    EXPECT_EQ(CurrentPipe, nullptr);
    EXPECT_EQ(CurrentDisplayDriver, nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "a device object outlived the engine";
}

D3DPRESENT_PARAMETERS PipeTest::PresentParameters() const {
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DSwapChain9* chain = nullptr;
    if (Device() && SUCCEEDED(Device()->GetSwapChain(0, &chain))) {
        chain->GetPresentParameters(&pp);
        chain->Release();
    }
    return pp;
}

D3DDEVICE_CREATION_PARAMETERS PipeTest::CreationParameters() const {
    D3DDEVICE_CREATION_PARAMETERS cp{};
    if (Device()) Device()->GetCreationParameters(&cp);
    return cp;
}

int32_t PipeTest::LastCode() {
    return ErrorReporter::LastErrorCode();
}
std::string PipeTest::LastText() {
    return ErrorReporter::LastErrorText();
}

vxd3d9::AdapterProfile AdapterNamed(const char* description) {
    vxd3d9::AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    std::strncpy(a.identifier.Description, description, sizeof a.identifier.Description - 1);
    return a;
}

void UseAdapters(std::initializer_list<vxd3d9::AdapterProfile> adapters) {
    vxd3d9::Profile profile;
    profile.adapters.assign(adapters.begin(), adapters.end());
    vxd3d9::SetActiveProfile(profile);
}
