// Video modes on the device, device loss and reset, and letting go of the
// device.
#include "Matrix.h"
#include "PipeTestSupport.h"
#include "PixelFormatSizes.h"
#include "Scene.h"
#include "View.h"

namespace {

using vxd3d9::AdapterProfile;
using vxd3d9::ObjectKind;

// Both modes carry WMF_PERFHUD, so the tests also show that the flag changes nothing on an adapter
// list without NVPerfHUD.
constexpr uint32_t kViewerWindowed = WMF_WINDOWED | WMF_PERFHUD;      // 0x81
constexpr uint32_t kViewerFullScreen = WMF_FULLSCREEN | WMF_PERFHUD;  // 0x82

// Sets one windowed mode and follows it through the present parameters, the creation parameters,
// the pipe's own fields and the memory figures, ending with one presented frame.
TEST_F(PipeTest, AWindowedMode) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
    ASSERT_NE(Device(), nullptr);
    DisplayDriver* d = mCore->GetDisplayDriver(0);
    EXPECT_EQ(mCore->GetCurrentDisplayDriver(), d);
    EXPECT_EQ(d->GetCurrentModeIndex(), d->FindModeNumber(800, 600, PFC_A8R8G8B8, 0));

    const D3DPRESENT_PARAMETERS pp = PresentParameters();
    EXPECT_TRUE(pp.Windowed);
    EXPECT_EQ(pp.BackBufferWidth, 800u);
    EXPECT_EQ(pp.BackBufferHeight, 600u);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pp.BackBufferCount, 1u);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(pp.PresentationInterval, UINT(D3DPRESENT_INTERVAL_IMMEDIATE));
    // Direct3D 9 requires a refresh rate of 0 for a windowed swap chain.
    EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(pp.hDeviceWindow, mWindow);
    // The pipe makes and attaches its own depth buffer, so Direct3D must not add another.
    EXPECT_FALSE(pp.EnableAutoDepthStencil);
    EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
    const D3DDEVICE_CREATION_PARAMETERS cp = CreationParameters();
    EXPECT_EQ(cp.DeviceType, D3DDEVTYPE_HAL) << "no NVPerfHUD adapter: nothing changes";
    // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may switch the calling thread's x87 unit to
    // single precision, which would change the results of double arithmetic elsewhere.
    EXPECT_EQ(cp.BehaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));

    GraphicsPipe& pipe = *CurrentPipe;
    EXPECT_EQ(pipe.GetWidth(), 800);
    EXPECT_EQ(pipe.GetHeight(), 600);
    EXPECT_EQ(pipe.IsWindowed(), 1);
    EXPECT_EQ(pipe.GetScreenFormat(), PFC_A8R8G8B8);
    EXPECT_EQ(pipe.GetScreenBitsPerPixel(), 32);
    EXPECT_EQ(pipe.mTextureStageCount, 8);
    EXPECT_EQ(pipe.mZEnable, 1);
    EXPECT_EQ(pipe.GetStreamCount(), 1);
    // This is the level in use, which starts at 1; the limit of 16 below comes from the device and
    // is only the ceiling for SetTextureFilter.
    EXPECT_EQ(pipe.mAnisotropy, 1);
    EXPECT_EQ(pipe.GetMaxAnisotropy(), 16);
    // The flags are compared as a whole below, so a feature bit too many fails the test as surely
    // as one too few.
    const uint32_t expected = PIPEF_LINEARMIP | PIPEF_ANISOMIN | PIPEF_ANISOMAG | PIPEF_DEPTHBIAS | PIPEF_FOGTABLE |
                              PIPEF_FOGVERTEX | PIPEF_DOT3 | PIPEF_TEXOPS | PIPEF_MIPMAP | PIPEF_MIPCUBEMAP |
                              PIPEF_MIPVOLUMEMAP | PIPEF_CUBEMAP | PIPEF_DXTANY;
    // 0x10000000: the default states are set.
    EXPECT_EQ(pipe.Flags(), expected | 0x10000000u);
    EXPECT_NE(pipe.SupportsCompressedTextures(), 0u);
    EXPECT_TRUE(pipe.SupportsCubeMaps());
    EXPECT_TRUE(pipe.SupportsAnisotropicFiltering());
    // A4R4G4B4 is no render target here, so 16-bit targets take A8R8G8B8.
    EXPECT_EQ(pipe.GetTexture16Format(), PFC_A8R8G8B8);
    EXPECT_EQ(pipe.GetTexture32Format(), PFC_A8R8G8B8);
    EXPECT_EQ(pipe.GetTextureFormatForDepth(1), PFC_A8R8G8B8);
    EXPECT_EQ(pipe.GetTextureFormat(16, false), PFC_A4R4G4B4);
    // For 32 bits the second argument decides between the format with an alpha channel and the one
    // without.
    EXPECT_EQ(pipe.GetTextureFormat(32, true), PFC_A8R8G8B8);
    EXPECT_EQ(pipe.GetTextureFormat(32, false), PFC_X8R8G8B8);
    EXPECT_EQ(pipe.GetAlternateTextureFormat(24, false), PFC_NONE);
    // The screen's 32-bit depth buffer of 800 x 600 takes its share, and so
    // do the pipe's own buffers: 64 screen vertices of 28 bytes, 1024 world
    // vertices of 64 and 24 16-bit box indices.
    const uint32_t pipeBuffers = 64u * 28u + 1024u * 64u + 24u * 2u;
    // The pipe's buffers take 1792 + 65536 + 48 = 67376 bytes and the depth buffer 1920000, which
    // leaves 266448080 of the 268435456.
    EXPECT_EQ(pipe.GetAvailableTextureMemory(), (256u << 20) - 800u * 600u * 4u - pipeBuffers);
    // The driver's figure is taken before they are made.
    EXPECT_EQ(d->GetTextureMemory(), int32_t((256u << 20) - 800u * 600u * 4u));

    // The back buffer is the render target, and no reference to it is kept.
    IDirect3DSurface9* target = nullptr;
    // GetRenderTarget and GetBackBuffer each add a reference that the caller has to release.
    ASSERT_EQ(Device()->GetRenderTarget(0, &target), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(target, back);
    // Both pointers name one surface, so the first Release leaves the reference taken through the
    // other and the second leaves 0. A reference kept by the pipe would raise both counts, and
    // would later make a device reset fail.
    EXPECT_EQ(back->Release(), 1u);
    EXPECT_EQ(target->Release(), 0u);

    // Presenting through the core.
    EXPECT_EQ(mCore->Flip(0), VX_OK);
    EXPECT_EQ(vxd3d9::LastPresentedFrame(Device()).presentCount, 1);
    int32_t w = 0, h = 0;
    // Outputs the caller does not want may be null.
    EXPECT_EQ(mCore->GetCurrentModeInfo(d->GetCurrentModeIndex(), &w, &h, nullptr, nullptr, nullptr), VX_OK);
    EXPECT_EQ(w, 800);
    Stop();
}

// A window may have a size the adapter does not list; the mode is then added to the driver's list,
// which grows by one. Full screen gets no such help.
TEST_F(PipeTest, AWindowOfAnUnlistedSize) {
    Start(0);
    DisplayDriver* d = mCore->GetDisplayDriver(0);
    const int32_t before = d->GetModeCount(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 1000, 700, PFC_A8R8G8B8, kViewerWindowed, 0, 60), VX_OK);
    EXPECT_EQ(d->GetModeCount(0), before + 1);
    EXPECT_EQ(PresentParameters().BackBufferWidth, 1000u);
    // Full screen in that size is not possible.
    EXPECT_EQ(mCore->SetVideoMode(0, 1000, 701, PFC_A8R8G8B8, kViewerFullScreen, 0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Error setting video mode 1000 x 701 x 8");
    // There is no driver number 5 here, so the request fails before any mode is looked up.
    EXPECT_EQ(mCore->SetVideoMode(5, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_FAIL);
    Stop();
}

TEST_F(PipeTest, FullScreenModes) {
    struct Case {
        int32_t width, height;
        PixelFormatCode format;
        uint32_t mode;
        int32_t refresh;
        D3DFORMAT backBuffer;
        UINT interval;
    };
    // The last row asks for R5G6B5 and still gets an A1R5G5B5 back buffer. WMF_VSYNC alone moves
    // the interval from immediate to one, and a refresh of 0 is handed on as 0, which leaves the
    // rate to Direct3D.
    const Case cases[] = {
        {1024, 768, PFC_A8R8G8B8, kViewerFullScreen, 75, D3DFMT_A8R8G8B8, UINT(D3DPRESENT_INTERVAL_IMMEDIATE)},
        {1024, 768, PFC_A8R8G8B8, kViewerFullScreen | WMF_VSYNC, 0, D3DFMT_A8R8G8B8, UINT(D3DPRESENT_INTERVAL_ONE)},
        {640, 480, PFC_A1R5G5B5, kViewerFullScreen, 60, D3DFMT_A1R5G5B5, UINT(D3DPRESENT_INTERVAL_IMMEDIATE)},
        {800, 600, PFC_R5G6B5, kViewerFullScreen, 0, D3DFMT_A1R5G5B5, UINT(D3DPRESENT_INTERVAL_IMMEDIATE)},
    };
    Start(0);
    // Kept only to compare addresses; by the time of the comparison that device is already
    // released, so it must not be used through this pointer.
    const IDirect3DDevice9* previous = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.format);
        ASSERT_EQ(mCore->SetVideoMode(0, c.width, c.height, c.format, c.mode, 0, c.refresh), VX_OK);
        EXPECT_NE(Device(), previous) << "every mode set makes a new device";
        previous = Device();
        EXPECT_EQ(vxd3d9::LiveObjectCount(ObjectKind::Device), 1) << "the old device is released first";
        const D3DPRESENT_PARAMETERS pp = PresentParameters();
        EXPECT_FALSE(pp.Windowed);
        EXPECT_EQ(pp.BackBufferWidth, UINT(c.width));
        EXPECT_EQ(pp.BackBufferFormat, c.backBuffer);
        EXPECT_EQ(pp.FullScreen_RefreshRateInHz, UINT(c.refresh));
        EXPECT_EQ(pp.PresentationInterval, c.interval);
        EXPECT_EQ(CurrentPipe->IsWindowed(), 0);
        EXPECT_EQ(mCore->Flip(0), VX_OK);
    }
    Stop();
}

TEST_F(PipeTest, VerticalRetraceNeedsTheDriversInterval) {
    AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    // The adapter offers no interval of one. The vsync request must then fall back to immediate
    // presentation instead of failing the mode set.
    a.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE;
    UseAdapters({a});
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 1024, 768, PFC_A8R8G8B8, kViewerFullScreen | WMF_VSYNC, 0, 0), VX_OK);
    EXPECT_EQ(PresentParameters().PresentationInterval, UINT(D3DPRESENT_INTERVAL_IMMEDIATE));
    Stop();
}

// The request is a set of bits, and several may be given at once. The pipe picks one sample type
// the driver offers, or none; a request that cannot be met still gives a working mode without
// multisampling.
TEST_F(PipeTest, MultisampleRequests) {
    AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    a.multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_4_SAMPLES};
    UseAdapters({a});
    Start(0);
    const struct {
        uint32_t requested;
        D3DMULTISAMPLE_TYPE type;
    } cases[] = {
        {FSAA_3, D3DMULTISAMPLE_3_SAMPLES},
        {FSAA_4, D3DMULTISAMPLE_4_SAMPLES},
        {FSAA_3 | FSAA_4, D3DMULTISAMPLE_3_SAMPLES},  // 3 samples are tried before 4
        {FSAA_2 | FSAA_4, D3DMULTISAMPLE_2_SAMPLES},
        {0x20000, D3DMULTISAMPLE_NONE},  // a quality the driver does not offer
        {0x8, D3DMULTISAMPLE_NONE},      // 5 samples are not honoured
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerFullScreen, c.requested, 0), VX_OK);
        EXPECT_EQ(PresentParameters().MultiSampleType, c.type) << c.requested;
        // 7 is neither of the expected values, so a read that wrote nothing could not pass for a
        // match.
        DWORD aa = 7;
        Device()->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &aa);
        // The render state follows the type actually chosen, not the request: 0x8 asks for samples
        // and still ends with antialiasing off.
        EXPECT_EQ(aa, DWORD(c.type != D3DMULTISAMPLE_NONE)) << c.requested;
    }
    Stop();

    // One quality level: a request for the second gets none.
    a.multiSampleTypes = {D3DMULTISAMPLE_NONMASKABLE};
    // Direct3D numbers quality levels from 0, so with one level only quality 0 is valid.
    a.multiSampleQualityLevels = 1;
    UseAdapters({a});
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerFullScreen, 0x20000, 0), VX_OK);
    EXPECT_EQ(PresentParameters().MultiSampleType, D3DMULTISAMPLE_NONE);
    // 0x30000 is 0x10000 with 0x20000. The second level is not there, so the request falls to the
    // first, which is quality 0.
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerFullScreen, 0x30000, 0), VX_OK);
    EXPECT_EQ(PresentParameters().MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(PresentParameters().MultiSampleQuality, 0u);
    Stop();
}

TEST_F(PipeTest, DeviceCreationFailures) {
    Start(0);
    // The number says which call from here on fails, counted from the injection and not from the
    // start of the test. The failure happens once; the same request goes through later in this
    // test.
    vxd3d9::InjectFailure("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_FAIL);
    // A failed creation leaves neither a device nor a current driver, so callers cannot go on with
    // a half-set mode.
    EXPECT_EQ(Device(), nullptr);
    EXPECT_EQ(mCore->GetCurrentDisplayDriver(), nullptr);
    // The first reading is the adapter listing's; the second is the mode's.
    vxd3d9::InjectFailure("IDirect3D9::GetDeviceCaps", 2);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_FAIL);
    // Both levels record their message; the last is the core's.
    EXPECT_EQ(LastText(), "Error setting video mode 800 x 600 x 8");
    EXPECT_EQ(vxd3d9::LiveObjectCount(ObjectKind::Device), 0);
    // The same request now succeeds, which shows that the two failures left nothing behind that
    // blocks a new device.
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
    Stop();
}

// ---- Device loss ----

TEST_F(PipeTest, ALostDeviceIsResetWhenItCanBe) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
    IDirect3DDevice9* device = Device();
    // The 2 is the number of tries during which the device cannot be reset yet: the first two
    // flips report success without showing anything, the third resets, and the fourth presents.
    vxd3d9::LoseDevice(device, 2);
    // While the device cannot be reset, frames pass as presented.
    EXPECT_EQ(mCore->Flip(0), VX_OK);
    EXPECT_TRUE(CurrentPipe->IsDeviceLost());
    EXPECT_EQ(mCore->Flip(0), VX_OK);
    EXPECT_TRUE(CurrentPipe->IsDeviceLost());
    EXPECT_EQ(vxd3d9::LastPresentedFrame(device).presentCount, 0);
    // Then it is reset in place and set up again.
    vxd3d9::ClearCallLog();
    // Logging is on for this one Flip only, so the counts below belong to the reset and not to the
    // mode set before it.
    vxd3d9::SetCallLogging(true);
    EXPECT_EQ(mCore->Flip(0), VX_NOTFOUND) << "-2: reset, the frame was not shown";
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("Reset"), 1u);
    // Once to attach it, once for the depth buffer to match its format.
    EXPECT_EQ(vxd3d9::CallCount("GetBackBuffer"), 2u) << "the back buffer is attached again";
    // A reset keeps the device object, unlike a mode set, which replaces it. Pointers to the
    // device held elsewhere stay good.
    EXPECT_EQ(Device(), device);
    EXPECT_FALSE(CurrentPipe->IsDeviceLost());
    // The flag lasts until the next frame that is really shown, which gives other code one frame
    // in which to notice the reset.
    EXPECT_TRUE(CurrentPipe->mDeviceWasReset);
    // Reset puts the device's render states back to their defaults. Cached values that outlived it
    // would make the pipe skip states the device no longer holds.
    EXPECT_EQ(CurrentPipe->mRenderStates[0], 0xFFFFFFFFu) << "every cached state is sent again";
    EXPECT_EQ(mCore->Flip(0), VX_OK);
    EXPECT_FALSE(CurrentPipe->mDeviceWasReset);
    EXPECT_EQ(vxd3d9::LastPresentedFrame(device).presentCount, 1);
    Stop();
}

TEST_F(PipeTest, AFailedResetIsTriedAgain) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
    // With 0 the device can be reset at once, so the very next Flip tries it.
    vxd3d9::LoseDevice(Device(), 0);
    vxd3d9::InjectFailure("Reset", 1, D3DERR_INVALIDCALL);
    // The return value is the plain failure, while the recorded code is VX_NOTFOUND. Only a
    // returned VX_NOTFOUND means that the reset worked and the frame was dropped.
    EXPECT_EQ(mCore->Flip(0), VX_FAIL);
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
    // 0x8876086C is D3DERR_INVALIDCALL, the injected result, passed through to the message.
    EXPECT_EQ(LastText(), "Device lost ;o - error 0x8876086C");
    EXPECT_TRUE(CurrentPipe->IsDeviceLost());
    // The pipe stayed marked as lost, so this Flip goes back to the reset instead of presenting,
    // and the injected failure is used up.
    EXPECT_EQ(mCore->Flip(0), VX_NOTFOUND);
    EXPECT_FALSE(CurrentPipe->IsDeviceLost());
    Stop();
}

// A set-up that fails after a reset must not keep the back buffer: a device
// holding a reference to it can never be reset again.
TEST_F(PipeTest, AFailedSetUpLeavesTheDeviceResettable) {
    // The depth buffer is unbound once before the reset, so attaching it
    // again is the second SetDepthStencilSurface.
    const struct {
        // The name is matched against the device call that is to fail; nth is counted from the
        // injection, so the calls made by SetVideoMode do not enter into it.
        const char* method;
        int nth;
        const char* message;
    } cases[] = {
        {"SetRenderTarget", 1, "Error setting back buffer as render target"},
        {"SetDepthStencilSurface", 2, "Error attaching Z buffer to back buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Start(0);
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
        vxd3d9::LoseDevice(Device(), 0);
        vxd3d9::InjectFailure(c.method, c.nth, D3DERR_INVALIDCALL);
        EXPECT_EQ(mCore->Flip(0), VX_FAIL);
        EXPECT_EQ(LastText(), c.message);
        // The Direct3D reset itself went through, but the set-up after it did not. The pipe has to
        // stay marked as lost, or the next Flip would present on a device without its buffers
        // attached.
        EXPECT_TRUE(CurrentPipe->IsDeviceLost());

        // Losing the device once more forces a second full reset. Direct3D 9 refuses a reset while
        // a back buffer reference is held, so its success shows that the failed set-up gave its
        // reference back.
        vxd3d9::LoseDevice(Device(), 0);
        EXPECT_EQ(mCore->Flip(0), VX_NOTFOUND) << "the next reset succeeds";
        EXPECT_FALSE(CurrentPipe->IsDeviceLost());
        EXPECT_EQ(mCore->Flip(0), VX_OK);
        Stop();
    }
}

TEST_F(PipeTest, AFailedSetUpAtCreationLeavesNoReference) {
    Start(0);
    // At creation there is no earlier unbinding, so the first call is already the one that
    // attaches the depth buffer, where the reset case needs the second.
    vxd3d9::InjectFailure("SetDepthStencilSurface", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_FAIL);
    // The device stays created; losing and resetting it still works.
    ASSERT_NE(Device(), nullptr);
    vxd3d9::LoseDevice(Device(), 0);
    // The reset runs the whole set-up again, so a device whose first set-up failed becomes usable
    // this way without a new mode set.
    EXPECT_EQ(mCore->Flip(0), VX_NOTFOUND);
    // Shutdown lets go of a device nobody released.
    Stop();
}

// ---- Letting go of the device ----

TEST_F(PipeTest, ReleasingAllResourcesBetweenSetupCycles) {
    Start(0);
    // One pass could hide something left over from the last; three passes show that each release
    // leaves a state from which a new mode set starts as the first one did.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
        EXPECT_EQ(vxd3d9::LiveObjectCount(ObjectKind::Device), 1);
        // Puts an entry in the list, so that the count of 0 after the release says something.
        SceneList.Add(new Scene, true);
        EXPECT_EQ(mCore->Flip(0), VX_OK);
        mCore->ReleaseAllResources();
        EXPECT_EQ(Device(), nullptr);
        EXPECT_EQ(SceneList.Num(), 0);
        // A Direct3D object lives as long as somebody holds a reference, so a count of 0 shows
        // that no part of the pipe still holds the device.
        EXPECT_EQ(vxd3d9::LiveObjectCount(ObjectKind::Device), 0);
        // Drivers and modes stay.
        EXPECT_EQ(mCore->GetDisplayDriverCount(), 1);
        // 800 x 600 is a listed size, so setting it as a window adds no mode and the count is the
        // same after every cycle.
        EXPECT_EQ(mCore->GetDisplayDriver(0)->GetModeCount(0), 36);
    }
    EXPECT_EQ(mCore->Flip(0), VX_FAIL) << "no device: nothing presented, and said so";
    Stop();
}

TEST_F(PipeTest, ShutdownWithARunningDevice) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 1024, 768, PFC_A8R8G8B8, kViewerFullScreen, 0, 0), VX_OK);
    // Called without a kind, the count takes in more than the device. ReleaseAllResources is not
    // called here, so Stop has to deal with objects that are still in use.
    EXPECT_GT(vxd3d9::LiveObjectCount(), 1);
    Stop();
}

// ---- Device utilities ----

TEST_F(PipeTest, TextureFilterAndDeviceStates) {
    AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    // Set below the 16 asked for further down, so the test can tell a limited value from one
    // passed straight through.
    a.caps.MaxAnisotropy = 8;
    UseAdapters({a});
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kViewerWindowed, 0, 0), VX_OK);
    DX9Pipe& pipe = *Pipe();
    DWORD value = 0;
    // The -1 addresses all samplers. The request for 16 is cut to the adapter's 8, and both the
    // pipe's field and the device must show the cut value.
    EXPECT_EQ(pipe.SetTextureFilter(16, -1), VX_OK);
    EXPECT_EQ(pipe.mAnisotropy, 8);
    for (DWORD s = 0; s < 8; ++s) {
        Device()->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &value);
        EXPECT_EQ(value, 8u) << s;
        Device()->GetSamplerState(s, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_ANISOTROPIC)) << s;
    }
    // Level 0 turns anisotropy off for sampler 2 alone. The pipe's field still drops to 1, since
    // it holds the latest setting and not one value per sampler; sampler 3 goes on filtering
    // anisotropically.
    EXPECT_EQ(pipe.SetTextureFilter(0, 2), VX_OK);
    EXPECT_EQ(pipe.mAnisotropy, 1);
    Device()->GetSamplerState(2, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    Device()->GetSamplerState(3, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_ANISOTROPIC)) << "one sampler only";

    // The bias travels as the raw bits of a float, the form in which Direct3D takes it in a DWORD
    // sampler state. Passing a number converted to an integer would give a wildly different bias.
    EXPECT_EQ(mCore->SetMipmapLodBias(0x3F000000u), VX_OK);  // 0.5
    EXPECT_EQ(pipe.mMipLodBias, 0.5f);
    Device()->GetSamplerState(7, D3DSAMP_MIPMAPLODBIAS, &value);
    EXPECT_EQ(value, 0x3F000000u);
    // The samplers' caches hold what the device holds: a sampler asked for
    // bias 0 again tells the device.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(pipe.mSamplers[s].GetLodBias(), 0.5f) << s;
    pipe.mSamplers[3].SetLodBias(0.0f);
    Device()->GetSamplerState(3, D3DSAMP_MIPMAPLODBIAS, &value);
    EXPECT_EQ(value, 0u);

    // From here the states are read back from the device itself, since the pipe's own fields would
    // not show whether a call got through.
    pipe.SetCullMode(D3DCULL_NONE);
    Device()->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    pipe.DisableClipping();
    Device()->GetRenderState(D3DRS_CLIPPING, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    pipe.EnableClipping();
    Device()->GetRenderState(D3DRS_CLIPPING, &value);
    EXPECT_EQ(value, DWORD(TRUE));

    Matrix m;
    // Row 3, column 0 is the x translation in Direct3D's row-vector layout and comes back as _41.
    // The 2 passed below is the value of D3DTS_VIEW.
    m.m[3][0] = 5.0f;
    pipe.SetTransform(2, &m);
    D3DMATRIX read{};
    Device()->GetTransform(D3DTS_VIEW, &read);
    EXPECT_EQ(read._41, 5.0f);
    pipe.ResetWorldTransform();
    Device()->GetTransform(D3DTS_WORLD, &read);
    EXPECT_EQ(read._11, 1.0f);
    EXPECT_EQ(read._41, 0.0f);

    // In Direct3D's mask bits 0x5 is red 1 with blue 4.
    pipe.SetColorWriteMask(0x5);
    EXPECT_EQ(pipe.GetColorWriteMask(), 0x5u);

    // The viewport follows the view; a mirrored view culls the other way.
    View view;
    view.mLeft = 10;
    view.mTop = 20;
    view.mWidth = 320;
    view.mHeight = 200;
    // The start value is the opposite of what an unmirrored view should give, so a SetViewport
    // that left the cull mode alone would be caught.
    pipe.mCullMode = D3DCULL_CCW;
    pipe.mRenderFlags = 0x14;
    pipe.SetViewport(&view);
    D3DVIEWPORT9 vp{};
    Device()->GetViewport(&vp);
    EXPECT_EQ(vp.X, 10u);
    EXPECT_EQ(vp.Y, 20u);
    EXPECT_EQ(vp.Width, 320u);
    EXPECT_EQ(vp.Height, 200u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    EXPECT_EQ(pipe.mCullMode, int32_t(D3DCULL_CW));
    // Of 0x14 only the 0x4 bit is cleared; 0x10 has to survive the change of viewport.
    EXPECT_EQ(pipe.mRenderFlags, 0x10u) << "the next material's flags are applied again";
    // Mirroring turns the winding of every triangle around, so front faces would be culled if the
    // mode did not turn with it.
    view.mFlags.SetFlags(VIEWF_MIRRORED);
    pipe.SetViewport(&view);
    EXPECT_EQ(pipe.mCullMode, int32_t(D3DCULL_CCW));
    Stop();
}

TEST(PixelFormats, ConversionTable) {
    // The conversions work from tables alone, so a pipe without a device is enough.
    DX9Pipe pipe;
    // The mapping loses detail: X1R5G5B5 and A1R5G5B5 share a code, and A8P8 is reported as P8
    // with 8 bits. Block-compressed formats give 1 as a marker, not a real size, so the bit count
    // must not be used to work out their memory.
    const struct {
        D3DFORMAT format;
        PixelFormatCode code;
        int32_t bits;
    } cases[] = {
        {D3DFMT_A4R4G4B4, PFC_A4R4G4B4, 16},
        {D3DFMT_P8, PFC_P8, 8},
        {D3DFMT_A8P8, PFC_P8, 8},
        {D3DFMT_X1R5G5B5, PFC_A1R5G5B5, 16},
        {D3DFMT_A1R5G5B5, PFC_A1R5G5B5, 16},
        {D3DFMT_R5G6B5, PFC_R5G6B5, 16},
        {D3DFMT_R8G8B8, PFC_R8G8B8, 24},
        {D3DFMT_A8R8G8B8, PFC_A8R8G8B8, 32},
        {D3DFMT_DXT1, PFC_DXT1, 1},
        {D3DFMT_DXT5, PFC_DXT5, 1},
        {D3DFMT_X8R8G8B8, PFC_X8R8G8B8, 32},
        {D3DFMT_L8, PFC_NONE, 0},
        {D3DFMT_UNKNOWN, PFC_NONE, 0},
    };
    for (const auto& c : cases) {
        // Both start at -1, so the 0 and PFC_NONE of an unknown format count only if they were
        // really written.
        int32_t bits = -1;
        PixelFormatCode code = -1;
        pipe.D3DToPixelFormat(c.format, &bits, &code);
        EXPECT_EQ(code, c.code) << c.format;
        EXPECT_EQ(bits, c.bits) << c.format;
    }
    // Either output may be null; the call then simply has less to write.
    pipe.D3DToPixelFormat(D3DFMT_R5G6B5, nullptr, nullptr);

    // Written back, X1R5G5B5 becomes A1R5G5B5.
    D3DFORMAT out = D3DFMT_UNKNOWN;
    pipe.PixelFormatToD3D(&out, PFC_A1R5G5B5, 0);
    EXPECT_EQ(out, D3DFMT_A1R5G5B5);
    // For plain formats the bit count has to agree with the code: A8R8G8B8 with 16 leaves the
    // output alone. DXT3 is written even with a count of 7, so there it plays no part. Callers
    // must set the output beforehand, since a refused pair does not touch it.
    const struct {
        PixelFormatCode code;
        int32_t bits;
        D3DFORMAT expected;  // D3DFMT_UNKNOWN: left unchanged
    } writes[] = {
        {PFC_A8R8G8B8, 32, D3DFMT_A8R8G8B8},
        {PFC_A8R8G8B8, 16, D3DFMT_UNKNOWN},
        {PFC_X8R8G8B8, 32, D3DFMT_X8R8G8B8},
        {PFC_R8G8B8, 24, D3DFMT_R8G8B8},
        {PFC_R5G6B5, 16, D3DFMT_R5G6B5},
        {PFC_A4R4G4B4, 16, D3DFMT_A4R4G4B4},
        {PFC_P8, 8, D3DFMT_P8},
        {PFC_P8, 16, D3DFMT_UNKNOWN},
        {PFC_DXT3, 7, D3DFMT_DXT3},
        {PFC_NONE, 0, D3DFMT_UNKNOWN},
        {1, 0, D3DFMT_UNKNOWN},
    };
    for (const auto& w : writes) {
        D3DFORMAT value = D3DFMT_UNKNOWN;
        pipe.PixelFormatToD3D(&value, w.code, w.bits);
        EXPECT_EQ(value, w.expected) << w.code << " " << w.bits;
    }
    pipe.PixelFormatToD3D(nullptr, PFC_A8R8G8B8, 0);
}

TEST(PixelFormats, TextureMemoryEstimates) {
    // DXT1 takes 8 bytes for a 4 x 4 block: 64 x 64 blocks give 32768. The 4, 2 and 1 pixel levels
    // need one block each, hence the three 8s.
    EXPECT_EQ(TextureMemoryBytes(PFC_DXT1, 256, 256, 9), 32768u + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
    EXPECT_EQ(TextureMemoryBytes(PFC_DXT5, 4, 4, 1), 16u);
    // The sides are halved without stopping at 1: 4 x 2 gives 32 bytes, 2 x 1 gives 8, and 1 x 0
    // gives none. The estimate is therefore no substitute for the exact size of a mip chain.
    EXPECT_EQ(TextureMemoryBytes(PFC_A8R8G8B8, 4, 2, 3), 32u + 8 + 0) << "a long thin level counts nothing";
    EXPECT_EQ(TextureMemoryBytes(PFC_R8G8B8, 2, 2, 1), 12u);
    EXPECT_EQ(TextureMemoryBytes(PFC_NONE, 64, 64, 1), 0u);
    // A negative side gives 0 instead of wrapping to a huge unsigned size.
    EXPECT_EQ(TextureMemoryBytes(PFC_A8R8G8B8, -4, 4, 1), 0u);
}

TEST(PixelFormats, GuidText) {
    DX9Pipe pipe;
    // The last eight bytes are written in order but split after the second one, which gives the
    // groups 8A2B and 4C1D0E5F6071.
    const GUID guid{0x56584433, 0x0009, 0x0001, {0x8A, 0x2B, 0x4C, 0x1D, 0x0E, 0x5F, 0x60, 0x71}};
    char text[40];
    pipe.FormatGUID(&guid, text, sizeof text);
    EXPECT_STREQ(text, "56584433-0009-0001-8A2B-4C1D0E5F6071");
    // Nine characters hold the first eight digits and the terminator, so text that does not fit is
    // cut but still ends properly.
    char small[9];
    pipe.FormatGUID(&guid, small, sizeof small);
    EXPECT_STREQ(small, "56584433");
}

}  // namespace
