/*
 * Checks what the Direct3D 9 factory reports about its adapters and which device creations it
 * accepts. The tests share the factory, window and device slot of the DeviceTest fixture, and the
 * numbers they expect come from the vxd3d9 profile that was active when the factory was made.
 * Queries come first: adapters, modes, format pairs, resource formats and multisampling.
 * CreateDevice follows, with the values it writes back, the parameters it refuses and the
 * references it holds. InjectFailure arms a failure by call name, so it has to run before the call
 * that is meant to fail.
 */
#include "D3D9Profile.h"
#include "TestDevice.h"

using namespace vxtest;

namespace {

class FactoryTest : public DeviceTest {};

TEST_F(FactoryTest, CreateNeedsTheSdkVersion) {
    // Direct3D 9 defines D3D_SDK_VERSION as 32, so 31 stands for a caller built against other
    // headers and gets no factory.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    // The failure is used up by the next matching call. The correct version therefore fails once
    // below, and the same call then succeeds.
    vxd3d9::InjectFailure("Direct3DCreate9", 1);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    IDirect3D9* again = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(again, nullptr);
    // Release returns the count that remains, so 0 shows that creation handed out exactly one
    // reference.
    EXPECT_EQ(again->Release(), 0u);
}

TEST_F(FactoryTest, DefaultAdapter) {
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Software Reference Rasterizer");
    EXPECT_NE(id.VendorId, 0x104Au);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1920u);
    EXPECT_EQ(desktop.Height, 1080u);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0200u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    // RefusedParameters depends on this bit being clear when it expects D3DCREATE_PUREDEVICE to be
    // rejected.
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    // With this bit clear, texture sizes are not limited to powers of two.
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
}

TEST_F(FactoryTest, InvalidAdapterIsAnInvalidCall) {
    D3DADAPTER_IDENTIFIER9 id{};
    D3DDISPLAYMODE mode{};
    D3DCAPS9 caps{};
    // There is one adapter, so index 0 is the last valid one and 1 is the first out of range.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_INVALIDCALL);
    // This method returns a count and not an HRESULT, so a bad adapter can only show up as zero
    // modes.
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 0, &mode), D3DERR_INVALIDCALL);
}

TEST_F(FactoryTest, ModesPerDisplayFormat) {
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 12u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 12u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X1R5G5B5), 12u);
    // A format with alpha can be a back buffer but not a display format, so it lists no modes.
    // That also makes index 0 out of range for it in the last check of this test.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Height, 480u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    // Twelve modes have the indices 0 to 11, so 12 is the first one past the end.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 12, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_A8R8G8B8, 0, &mode), D3DERR_INVALIDCALL);
}

TEST_F(FactoryTest, FullScreenFormatPairs) {
    struct Case {
        D3DFORMAT adapter, backBuffer;
        HRESULT expected;
    };
    // In full screen the back buffer must have the colour layout of the display and may only add
    // alpha: X1R5G5B5 pairs with A1R5G5B5, but X8R8G8B8 does not pair with R5G6B5. R8G8B8 is
    // refused even when paired with itself.
    const Case cases[] = {
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3D_OK},
        {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3D_OK},
        {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, D3D_OK},
        {D3DFMT_R8G8B8, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << "/" << c.backBuffer);
        EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, c.adapter, c.backBuffer, FALSE), c.expected);
    }
    // Windowed back buffers convert to the desktop: any renderable format.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE), D3D_OK);
    // Windowed mode lifts the need for matching layouts, not the need to be renderable. A4R4G4B4
    // is also refused as a render target in DeviceFormats.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, TRUE), D3DERR_NOTAVAILABLE);
}

TEST_F(FactoryTest, DeviceFormats) {
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    // Usage decides as much as format does. A4R4G4B4 and DXT1 pass as plain textures with usage 0
    // but fail with D3DUSAGE_RENDERTARGET, while A8R8G8B8 passes both ways.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX16, D3D_OK},
    };
    for (const Case& c : cases) {
        // The trace names the failing row, since both checks in the loop body are shared by the
        // whole table.
        SCOPED_TRACE(testing::Message() << c.usage << " " << c.type << " " << c.format);
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected);
        // The answer does not depend on which display format is asked about.
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, c.usage, c.type, c.format), c.expected);
    }
}

TEST_F(FactoryTest, MultisampleNoneHasOneQualityLevel) {
    DWORD levels = 0;
    // The call returns a number of levels, not the highest level. One level means that quality 0
    // is the only valid value.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONE, &levels),
              D3D_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE,
                                              &levels),
              D3DERR_NOTAVAILABLE);
    // The level count is optional. With a null pointer the answer is still D3DERR_NOTAVAILABLE and
    // not a complaint about the argument.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES,
                                              nullptr),
              D3DERR_NOTAVAILABLE);
    // Colour and depth need not have the same size: a 16-bit target goes with a 32-bit depth
    // format here.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24X8), D3D_OK);
}

TEST_F(FactoryTest, ReplacedProfileWithTwoAdapters) {
    vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    // The second adapter starts as a copy of the default one, so only the fields changed below set
    // it apart.
    vxd3d9::AdapterProfile second = vxd3d9::DefaultAdapterProfile();
    std::snprintf(second.identifier.Description, sizeof second.identifier.Description, "NVIDIA NVPerfHUD");
    second.caps.MaxTextureWidth = 512;
    second.multiSampleTypes = {D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_4_SAMPLES};
    second.multiSampleQualityLevels = 3;
    profile.adapters.push_back(second);
    // The profile must be active before Direct3DCreate9 runs, because a factory takes its adapters
    // from the profile in force at that moment.
    vxd3d9::SetActiveProfile(profile);

    IDirect3D9* two = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(two->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "NVIDIA NVPerfHUD");
    D3DCAPS9 caps{};
    ASSERT_EQ(two->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 512u);
    // The test never sets AdapterOrdinal in the profile. The value 1 has to follow from the
    // adapter's position in the list.
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    DWORD levels = 0;
    EXPECT_EQ(two->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE,
                                              &levels),
              D3D_OK);
    // The count comes from multiSampleQualityLevels of this adapter, where the default adapter
    // refuses the same type altogether.
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(two->Release(), 0u);
    // The factory made before keeps the profile it started with.
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
}

TEST_F(FactoryTest, InjectedFailuresOfQueries) {
    // The number picks which matching call fails. With 2, the first call passes, the second
    // returns the given code and the third passes again.
    vxd3d9::InjectFailure("GetAdapterDisplayMode", 2, D3DERR_NOTAVAILABLE);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The name may also carry its interface. With no code given, the failure is E_OUTOFMEMORY.
    vxd3d9::InjectFailure("IDirect3D9::GetDeviceCaps", 1);
    D3DCAPS9 caps{};
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), E_OUTOFMEMORY);
    // Both injections have been used up, so none is left to hit a later call.
    EXPECT_EQ(vxd3d9::PendingInjectedFailures(), 0u);
}

// ---- CreateDevice ---------------------------------------------------------------

class CreateDeviceTest : public DeviceTest {};

TEST_F(CreateDeviceTest, WindowedTakesTheClientSizeAndDesktopFormat) {
    D3DPRESENT_PARAMETERS pp = Windowed();
    // A count of 0 is a request for the default, and CreateDevice writes it back as 1.
    pp.BackBufferCount = 0;
    // CreateDevice is called directly here because it fills in the caller's structure, and the
    // checks below need to read pp afterwards.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                &pp, &device),
              D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, kWidth);
    EXPECT_EQ(pp.BackBufferHeight, kHeight);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    D3DPRESENT_PARAMETERS kept{};
    // The swap chain must hold the resolved values, not the ones that were passed in.
    ASSERT_EQ(chain->GetPresentParameters(&kept), D3D_OK);
    EXPECT_EQ(kept.BackBufferWidth, kWidth);
    EXPECT_EQ(kept.hDeviceWindow, window);
    // The caller's reference was the only one counted. The device keeps the chain alive without
    // showing up in this number, and it is still used below.
    EXPECT_EQ(chain->Release(), 0u);
    D3DDEVICE_CREATION_PARAMETERS cp{};
    ASSERT_EQ(device->GetCreationParameters(&cp), D3D_OK);
    EXPECT_EQ(cp.hFocusWindow, window);
    EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    EXPECT_TRUE(device->GetSoftwareVertexProcessing());
}

TEST_F(CreateDeviceTest, HiddenWindowIsEnough) {
    // This is checked first, so that the creation below really proves that a window need not be
    // shown.
    EXPECT_FALSE(IsWindowVisible(window));
    MakeWindowedDevice();
}

TEST_F(CreateDeviceTest, FullScreenModes) {
    EXPECT_EQ(MakeDevice(FullScreen(640, 480, D3DFMT_R5G6B5)), D3D_OK);
    ASSERT_NE(device, nullptr);
    D3DDISPLAYMODE mode{};
    // The mode reported must be the one the device switched to, 640 wide in R5G6B5, and not the
    // 1920x1080 X8R8G8B8 desktop.
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(mode.RefreshRate, 60u);
}

// Each row breaks one rule and keeps the rest valid, so the result code can be traced to that
// rule. Formats that cannot be shown or rendered, and multisampling, give D3DERR_NOTAVAILABLE;
// parameters that break a rule of the call give D3DERR_INVALIDCALL.
TEST_F(CreateDeviceTest, RefusedParameters) {
    struct Case {
        const char* what;
        D3DPRESENT_PARAMETERS pp;
        DWORD flags;
        HRESULT expected;
    };
    D3DPRESENT_PARAMETERS noWindow = Windowed(64, 64);
    noWindow.hDeviceWindow = nullptr;
    D3DPRESENT_PARAMETERS badWindow = Windowed(64, 64);
    // An arbitrary number serves as a handle that belongs to no window.
    badWindow.hDeviceWindow = reinterpret_cast<HWND>(uintptr_t(0x1234));
    D3DPRESENT_PARAMETERS tooManyBuffers = Windowed();
    // Direct3D 9 allows at most three back buffers, so 4 is the first count over the limit.
    tooManyBuffers.BackBufferCount = 4;
    D3DPRESENT_PARAMETERS refreshWindowed = Windowed();
    // A windowed device runs at the desktop's rate, so the field must be 0 there.
    refreshWindowed.FullScreen_RefreshRateInHz = 60;
    D3DPRESENT_PARAMETERS multisample = Windowed();
    multisample.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    D3DPRESENT_PARAMETERS badDepth = Windowed();
    badDepth.EnableAutoDepthStencil = TRUE;
    badDepth.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    D3DPRESENT_PARAMETERS badRefresh = FullScreen(640, 480, D3DFMT_X8R8G8B8);
    // The size and format are listed modes, which leaves the rate as the only reason to refuse.
    badRefresh.FullScreen_RefreshRateInHz = 85;
    const Case cases[] = {
        {"no vertex processing", Windowed(), 0, D3DERR_INVALIDCALL},
        {"two kinds of processing", Windowed(),
         D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"pure device without the cap", Windowed(), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
         D3DERR_INVALIDCALL},
        {"window that does not exist", badWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"four back buffers", tooManyBuffers, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"refresh rate when windowed", refreshWindowed, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"unrenderable back buffer", Windowed(0, 0, D3DFMT_A4R4G4B4), D3DCREATE_HARDWARE_VERTEXPROCESSING,
         D3DERR_NOTAVAILABLE},
        {"multisampling", multisample, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_NOTAVAILABLE},
        {"colour depth buffer", badDepth, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"unlisted full-screen size", FullScreen(700, 500, D3DFMT_X8R8G8B8), D3DCREATE_HARDWARE_VERTEXPROCESSING,
         D3DERR_INVALIDCALL},
        {"unlisted refresh rate", badRefresh, D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
        {"24-bit full screen", FullScreen(640, 480, D3DFMT_R8G8B8), D3DCREATE_HARDWARE_VERTEXPROCESSING,
         D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CreateDevice may write to the structure, and the table is const, so each row passes a
        // copy.
        D3DPRESENT_PARAMETERS pp = c.pp;
        // The pointer starts as a non-null marker. Only then does the null check below prove that
        // a failed call clears the output.
        IDirect3DDevice9* made = reinterpret_cast<IDirect3DDevice9*>(uintptr_t(1));
        HWND focus = c.pp.hDeviceWindow == nullptr ? nullptr : window;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, c.flags, &pp, &made), c.expected);
        EXPECT_EQ(made, nullptr);
    }
    // With neither a focus window nor a device window there is nothing to present to.
    D3DPRESENT_PARAMETERS pp = noWindow;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    // None of the refused calls may leave a partly built device behind.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Device), 0);
}

TEST_F(CreateDeviceTest, InjectedFailureIsReported) {
    vxd3d9::InjectFailure("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(MakeDevice(Windowed()), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    // The failure was armed for one call, so the same request now succeeds and shows that the
    // failed attempt left nothing in the way.
    MakeWindowedDevice();
}

TEST_F(CreateDeviceTest, DeviceKeepsItsFactory) {
    MakeWindowedDevice();
    EXPECT_EQ(d3d->Release(), 1u);  // the device's reference
    // The test has given up its own reference, so it must not use or release this pointer again.
    d3d = nullptr;
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Factory), 1);
    IDirect3D9* factory = nullptr;
    ASSERT_EQ(device->GetDirect3D(&factory), D3D_OK);
    EXPECT_EQ(factory->GetAdapterCount(), 1u);
    // GetDirect3D added a reference, which made two with the device's own. Giving it back leaves
    // 1.
    EXPECT_EQ(factory->Release(), 1u);
    // The last release of the device also drops its hold on the factory, which is why the count of
    // all live objects below is 0.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(vxd3d9::LiveObjectCount(), 0);
}

}  // namespace
