/*
 * Opens a test window, runs an engine on it and checks at the end that the globals are cleared and
 * no device object is left. SetUp makes the window, a test pairs Start with Stop, and TearDown
 * stops an engine still running before it closes the windows. The free functions at the end
 * prepare adapter profiles.
 */
#include "PipeTestSupport.h"

#include <cstring>

#include "TestWindow.h"

void PipeTest::SetUp() {
    mWindow = vxtest::OpenTestWindow("pipe", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768);
    ASSERT_NE(mWindow, nullptr);
}

void PipeTest::TearDown() {
    // Stop leaves mCore null, so an engine the test has already stopped is not stopped twice.
    if (mCore) Stop();
    vxtest::CloseTestWindows();
}

void PipeTest::Start(uint32_t flags) {
    EngineConfig config;
    // No processor clock measuring: it only slows the tests.
    config.SetFlags(flags | ENGCF_NOSYSINFO);
    ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
    mCore->SetWindowHandles(mWindow, mWindow, vxtest::kInstance);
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
        // GetSwapChain hands out a reference, which must be given back or the chain would outlive
        // the engine.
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
    // strncpy pads with zeros, so nothing of a longer default description remains.
    std::strncpy(a.identifier.Description, description, sizeof a.identifier.Description - 1);
    return a;
}

void UseAdapters(std::initializer_list<vxd3d9::AdapterProfile> adapters) {
    vxd3d9::Profile profile;
    profile.adapters.assign(adapters.begin(), adapters.end());
    vxd3d9::SetActiveProfile(profile);
}
