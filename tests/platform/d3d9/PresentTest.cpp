/*
 * Follows pixels from locked surfaces through the back buffer to the window and the front buffer,
 * then takes the device through loss and reset. The first group checks picture contents, scene and
 * present order, and the gamma ramp. The second starts each test with a windowed device and moves
 * it from working to lost, then to not reset, and back to working through Reset. Reset succeeds
 * only once the caller has released its default-pool objects and back buffers.
 */
#include "TestDevice.h"

using namespace vxtest;

namespace {

class PresentTest : public DeviceTest {};

// The whole path: resources filled through locks, copied between pools,
// cleared, presented to the offscreen window, and read back from both the
// window and the front buffer.
TEST_F(PresentTest, PixelsWrittenReachTheWindowAndTheFrontBuffer) {
    MakeWindowedDevice();
    IDirect3DSurface9* sys = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    FillSurface32(sys, 0xFF123456);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0), D3D_OK);
    // The rectangle is given by its corners, x 200 to 260 and y 100 to 140, not by a position and
    // a size.
    D3DRECT green{200, 100, 260, 140};
    ASSERT_EQ(device->Clear(1, &green, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    POINT at{10, 20};
    // UpdateSurface copies from system memory into the default pool. The whole 32x16 source lands
    // at (10, 20) and covers x 10 to 41 and y 20 to 35. It must come after the clears, which would
    // otherwise paint over it.
    ASSERT_EQ(device->UpdateSurface(sys, nullptr, back, &at), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    vxwin::WindowImage image;
    ASSERT_TRUE(vxwin::GrabWindowImage(window, &image));
    ASSERT_EQ(image.width, int(kWidth));
    ASSERT_EQ(image.height, int(kHeight));
    auto shown = [&](int x, int y) { return image.pixels[size_t(y) * size_t(image.width) + size_t(x)]; };
    EXPECT_EQ(shown(10, 20), 0xFF123456u);
    // This is the last copied pixel, 10 + 31 and 20 + 15. The next check reads x = 42, the first
    // column past the copy, which still has the clear colour.
    EXPECT_EQ(shown(41, 35), 0xFF123456u);
    EXPECT_EQ(shown(42, 20), 0xFF202020u);
    EXPECT_EQ(shown(230, 120), 0xFF00FF00u);
    EXPECT_EQ(shown(0, 0), 0xFF202020u);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    // The front buffer of a windowed device is the whole screen, so the copy takes the display
    // mode's size and not the window's.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front,
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, front), D3D_OK);
    POINT origin{0, 0};
    // The front buffer uses screen coordinates, so the client origin has to be added to every
    // position checked below.
    ASSERT_TRUE(ClientToScreen(window, &origin));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(PixelAt(lr, origin.x + 10, origin.y + 20), 0xFF123456u);
    EXPECT_EQ(PixelAt(lr, origin.x + 230, origin.y + 120), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(lr, origin.x + int(kWidth) + 5, origin.y), 0xFF000000u);  // outside the window
    front->UnlockRect();

    // The front buffer must be a system-memory A8R8G8B8 surface of the mode's size.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    EXPECT_EQ(device->GetFrontBufferData(0, small), D3DERR_INVALIDCALL);
    // The count is still 1, as only Present adds to it and reading the front buffer does not.
    EXPECT_EQ(vxd3d9::LastPresentedFrame(device).presentCount, 1);

    small->Release();
    front->Release();
    back->Release();
    sys->Release();
}

TEST_F(PresentTest, FullScreenFrontBufferIsTheModeSize) {
    ASSERT_EQ(MakeDevice(FullScreen(640, 480, D3DFMT_R5G6B5)), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr),
              D3D_OK);
    ASSERT_EQ(device->GetFrontBufferData(0, front), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // This is the bottom right pixel of the mode. Full red survives the 16-bit back buffer
    // exactly, since 31 of 31 expands to 0xFF, so an exact comparison holds.
    EXPECT_EQ(PixelAt(lr, 639, 479), 0xFFFF0000u);
    front->UnlockRect();
    front->Release();
}

TEST_F(PresentTest, PresentRules) {
    MakeWindowedDevice();
    RECT r{0, 0, 10, 10};
    // Partial presents need a copying swap chain.
    EXPECT_EQ(device->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A present between BeginScene and EndScene is refused and leaves the scene open.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Scenes do not nest. The refused second begin does not disturb the first, so one EndScene
    // still closes it.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    vxd3d9::InjectFailure("IDirect3DDevice9::Present", 1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DRIVERINTERNALERROR);
    // The injected error hit one call only and does not count as a device loss, so the next
    // present works.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(PresentTest, GammaRampIsKept) {
    ASSERT_EQ(MakeDevice(FullScreen(800, 600, D3DFMT_X8R8G8B8)), D3D_OK);
    D3DGAMMARAMP ramp{};
    device->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[255], 0xFFFF);
    // Each entry is half its index, placed in the high byte of a 16-bit value. Entry 200 becomes
    // 100 << 8, which halves the brightness of the picture.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD((i / 2) << 8);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    D3DGAMMARAMP read{};
    device->GetGammaRamp(0, &read);
    EXPECT_EQ(read.green[200], WORD(100 << 8));
    // Full-screen pictures go through the ramp.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC8C8C8, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The clear colour has 0xC8, or 200, in each channel. The ramp turns it into 100, or 0x64, and
    // alpha stays opaque.
    EXPECT_EQ(vxd3d9::LastPresentedFrame(device).pixels[0], 0xFF646464u);
}

// ---- Device loss and reset --------------------------------------------------------

class DeviceLossTest : public DeviceTest {
protected:
    // The base set-up must run first, because creating the device uses the fixture's factory and
    // window.
    void SetUp() override {
        DeviceTest::SetUp();
        MakeWindowedDevice();
    }
};

TEST_F(DeviceLossTest, LostThenNotResetThenReset) {
    IDirect3DTexture9* deviceTexture = nullptr;
    // One texture goes in each pool, because the reset treats them differently: the default-pool
    // one has to be released first, the managed one may stay.
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &deviceTexture, nullptr), D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);

    // The 2 is how many times TestCooperativeLevel answers D3DERR_DEVICELOST before it moves on to
    // D3DERR_DEVICENOTRESET. The Present and Reset calls below do not use up any of these answers.
    vxd3d9::LoseDevice(device, 2);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed();
    // Reset cannot work while the device is still lost. The caller has to poll until
    // D3DERR_DEVICENOTRESET comes back.
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Asking again changes nothing: the device stays in this state until a Reset succeeds.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Calls made meanwhile succeed without effect.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    // A live default-pool object blocks the reset.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    // The refused reset leaves the state as it was, so the caller can release the texture and try
    // again.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(deviceTexture->Release(), 0u);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Managed resources live through it.
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
    EXPECT_EQ(managed->Release(), 0u);
}

TEST_F(DeviceLossTest, HeldBackBufferBlocksReset) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DPRESENT_PARAMETERS pp = Windowed();
    // The device was never lost, but a failed Reset still puts it in the not-reset state, and only
    // a successful one brings it back.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The swap chain's own hold on the buffer is not counted, so the caller's release returns 0.
    EXPECT_EQ(back->Release(), 0u);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
}

TEST_F(DeviceLossTest, ResetRecreatesBuffersAndRestoresDefaults) {
    IDirect3DSurface9* oldBack = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &oldBack), D3D_OK);
    D3DSURFACE_DESC desc{};
    oldBack->GetDesc(&desc);
    EXPECT_EQ(desc.Width, kWidth);
    // Without this release the Reset below would be refused, as in HeldBackBufferBlocksReset.
    oldBack->Release();

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    EXPECT_EQ(vb->Release(), 0u);  // only the binding keeps it now
    // These states are moved away from their defaults, so that the checks after the reset show
    // them being restored.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    ASSERT_EQ(device->SetFVF(0x144), D3D_OK);

    D3DPRESENT_PARAMETERS pp = Windowed(100, 50, D3DFMT_R5G6B5);
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    // The vertex buffer is in the default pool but is held only by the stream binding. Reset drops
    // the binding, which frees the buffer instead of blocking the call.
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 0);

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 100u);
    EXPECT_EQ(desc.Height, 50u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    back->Release();
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    // The viewport follows the new back buffer and does not keep the old window size.
    EXPECT_EQ(vp.Width, 100u);
    EXPECT_EQ(vp.Height, 50u);
    DWORD v = 0;
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_CCW));
    device->GetRenderState(D3DRS_ZENABLE, &v);
    // The default of this state depends on the parameters: it is on because this reset asked for
    // an automatic depth buffer.
    EXPECT_EQ(v, DWORD(D3DZB_TRUE));
    device->GetSamplerState(0, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_NONE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_DISABLE));
    device->GetFVF(&v);
    EXPECT_EQ(v, 0u);
    IDirect3DVertexBuffer9* bound = nullptr;
    // The values start at 1, so a stride of 0 below can only have been written by the call.
    UINT offset = 1, stride = 1;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(stride, 0u);
    IDirect3DSurface9* depth = nullptr;
    // The earlier device states did not include this surface. It comes from EnableAutoDepthStencil
    // in the reset parameters.
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    depth->Release();
}

TEST_F(DeviceLossTest, QueriesReportTheLoss) {
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    // With 0, TestCooperativeLevel skips the D3DERR_DEVICELOST answers and goes straight to
    // D3DERR_DEVICENOTRESET, while the query still reports the loss.
    vxd3d9::LoseDevice(device, 0);
    BOOL done = FALSE;
    EXPECT_EQ(query->GetData(&done, sizeof done, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = Windowed();
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    // The query is neither released nor issued again. It does not block the reset, and afterwards
    // it reports its event as done.
    EXPECT_EQ(query->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
    EXPECT_TRUE(done);
    query->Release();
}

}  // namespace
