// Device objects behind surfaces: render targets, cube targets, depth
// buffers, their release, and failures that leave nothing behind.
#include <cstring>

#include "D3D9Profile.h"
#include "SurfaceTestSupport.h"

namespace {

// These tests make render targets, cube maps and plain surfaces on the test device, then ask
// Direct3D itself what was created, through level descriptions, live object counts and the last
// error text. Start comes first in each test, and a failure is injected just before the call meant
// to meet it. Textures from Target go back through ReleaseTexture, while surfaces declared as
// locals are emptied with ReleaseHW, so that a count taken early in a test can be compared at its
// end. The later tests lose the device and let Flip reset it, then check what was restored.
class RenderTargetTest : public SurfaceTest {
protected:
    // With no depth surface the description stays all zero, so a missing buffer shows up as a
    // wrong format or a width of 0 in the caller's expectation and not as a null access.
    static D3DSURFACE_DESC DepthDesc(Surface* s) {
        D3DSURFACE_DESC desc{};
        if (s->GetDepthSurface() && s->GetDepthSurface()->GetDeviceSurface(VIDEOSURFACE))
            s->GetDepthSurface()->GetDeviceSurface(VIDEOSURFACE)->GetDesc(&desc);
        return desc;
    }
};

TEST_F(RenderTargetTest, ATargetTextureGetsItsOwnDepthBuffer) {
    Start();
    // Counted after Start, so that the objects the device and the engine already hold are part of
    // the baseline and only what the target adds has to go again.
    const int before = vxd3d9::LiveObjectCount();
    GraphicsTexture* t = Target("TARGET", 128, 64);
    ASSERT_NE(t, nullptr);
    IDirect3DTexture9* texture = t->GetDeviceTexture(VIDEOTEXTURE);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // Only the render-target bit is compared; other usage bits would not fail the test.
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    const D3DSURFACE_DESC depth = DepthDesc(t);
    EXPECT_EQ(depth.Format, D3DFMT_D32);
    EXPECT_EQ(depth.Width, 128u);
    EXPECT_EQ(depth.Height, 64u);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), before) << "texture and depth buffer released";

    // The same call with SURF_NODEPTH must leave the depth slot empty, which also shows that the
    // depth buffer above came by default.
    GraphicsTexture* bare = Target("BARE", 64, 64, SURF_NODEPTH);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetDepthSurface(), nullptr);
    EXPECT_EQ(EngineObject::ReleaseTexture(bare), VX_OK);
}

TEST_F(RenderTargetTest, DepthFormatsAreTriedInOrder) {
    vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    // D32, which the previous test got, is not on offer here. D16 stands first in this list and
    // D24X8 is still expected, so the order of preference is the engine's and not the device's.
    profile.adapters[0].depthFormats = {D3DFMT_D16, D3DFMT_D24X8};
    vxd3d9::SetActiveProfile(profile);
    Start();
    GraphicsTexture* t = Target("TARGET", 64, 32);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DepthDesc(t).Format, D3DFMT_D24X8);
    // A quality equal to the device's quality-level count gets none.
    EXPECT_EQ(Pipe()->CreateZBuffer(nullptr, t, D3DMULTISAMPLE_NONE, 1), VX_FAIL);
    EXPECT_EQ(LastText(), "Error creating zbuffer");
    EXPECT_EQ(t->GetDepthSurface(), nullptr) << "the old depth buffer was released, not dropped";
    // The failed call left the slot empty, so this one creates from nothing, and the next one has
    // an existing buffer to replace. Both ways must work.
    EXPECT_EQ(Pipe()->CreateZBuffer(nullptr, t, D3DMULTISAMPLE_NONE, 0), VX_OK);
    EXPECT_EQ(Pipe()->CreateZBuffer(nullptr, t, D3DMULTISAMPLE_NONE, 0), VX_OK) << "a second one replaces the first";
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
    // A surface that was never initialised has no depth buffer, and releasing none counts as
    // success.
    Surface plain;
    EXPECT_EQ(Pipe()->ReleaseZBuffer(&plain), VX_OK) << "nothing to release";
}

TEST_F(RenderTargetTest, CubeTargetsTakeTheLargerSide) {
    Start();
    // The faces of a cube map are square, so a request of 256 x 128 has to settle on one side: the
    // larger, giving 256 x 256.
    GraphicsTexture* cube = Target("CUBE", 256, 128, SURF_CUBE);
    ASSERT_NE(cube, nullptr);
    IDirect3DCubeTexture9* texture = cube->GetDeviceCubeTexture(VIDEOTEXTURE);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(cube->GetDeviceTexture(VIDEOTEXTURE), nullptr) << "a cube map is never handed out as a plain texture";
    EXPECT_EQ(EngineObject::ReleaseTexture(cube), VX_OK);

    // Without MIP-mapped cube textures a chain request gets one level.
    Pipe()->ClearFlags(PIPEF_MIPCUBEMAP);
    Surface s;
    // A side of 32 has room for six levels (32, 16, 8, 4, 2, 1), so four would fit. The single
    // level expected below can only come from the cleared flag.
    s.SetMipLevels(4);
    ASSERT_EQ(s.Init(32, 32, PFC_A8R8G8B8, 4, SYSTEMTEXTURE | SURF_CUBE), VX_OK) << LastText();
    EXPECT_EQ(s.GetMipLevels(), 1);
    EXPECT_EQ(s.GetDeviceCubeTexture(SYSTEMTEXTURE)->GetLevelCount(), 1u);
    EXPECT_EQ(s.ReleaseHW(), VX_OK);
}

TEST_F(RenderTargetTest, ARefusedTargetFormatFallsBackToTheOtherDepth) {
    Start();
    // This device takes no render target in the 32-bit target format.
    Pipe()->mTargetFormat32 = D3DFMT_A2R10G10B10;
    // The 16-bit format is one the device does take, so finding R5G6B5 on the finished texture
    // proves that the second choice was used.
    Pipe()->mTargetFormat16 = D3DFMT_R5G6B5;
    GraphicsTexture* t = Target("FALLBACK", 32, 32);
    ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC desc{};
    t->GetDeviceTexture(VIDEOTEXTURE)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

TEST_F(RenderTargetTest, AFilledTargetIsReadBackIntoItsSystemCopy) {
    Start();
    // SYSTEMTEXTURE asks for a system-memory copy beside the device texture; without it the
    // read-back below would have no destination.
    GraphicsTexture* t = Target("READBACK", 16, 16, SYSTEMTEXTURE);
    ASSERT_NE(t, nullptr);
    t->Fill(0, 0, 16, 16, 0xFF2040C0u);
    EXPECT_NE(t->Flags() & SURF_REFRESHED, 0u) << "a device fill leaves the device copy current";
    // Source first, destination second: the device texture is copied down into the system copy.
    ASSERT_EQ(Pipe()->UpdateTexture(t, VIDEOTEXTURE, SYSTEMTEXTURE), VX_OK) << LastText();
    const std::vector<uint8_t> level = LevelBytes(t, SYSTEMTEXTURE, 0);
    ASSERT_EQ(level.size(), 16u * 16u * 4u);
    uint32_t p;
    // Pixel 17 of a 16-wide image is x 1, y 1, at byte 68. The size check above (16 * 16 * 4 =
    // 1024) rules out padding between rows, which this offset relies on. The bytes are copied out
    // because a byte vector is not to be read through a uint32_t pointer.
    std::memcpy(&p, &level[4 * 17], 4);
    EXPECT_EQ(p, 0xFF2040C0u);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);

    // The screen's own target is where it was.
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    Device()->GetRenderTarget(0, &target);
    Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(target, back);
    // GetRenderTarget and GetBackBuffer both add a reference, even when they return the same
    // surface, so two releases are due.
    target->Release();
    back->Release();
    EXPECT_EQ(Pipe()->mRenderTarget, ScreenSurface);
}

TEST_F(RenderTargetTest, AStillHeldReferenceIsNeverReleasedTwice) {
    Start();
    Surface s;
    ASSERT_EQ(s.Init(8, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE), VX_OK);
    IDirect3DBaseTexture9* texture = s.GetDeviceBaseTexture(SYSTEMTEXTURE);
    texture->AddRef();  // another holder
    // The count is 2 here, one for the surface and one for the extra holder. ReleaseHW must notice
    // that the texture would outlive it, and fail without giving up its own reference.
    EXPECT_EQ(s.ReleaseHW(), VX_FAIL);
    EXPECT_EQ(LastText(), "Error during surface HW cleanup");
    EXPECT_EQ(s.GetDeviceBaseTexture(SYSTEMTEXTURE), texture) << "slot and flag stay";
    EXPECT_NE(s.Flags() & SYSTEMTEXTURE, 0u);
    // Trying again changes nothing while the other holder keeps it...
    EXPECT_EQ(s.ReleaseHW(), VX_FAIL);
    // The count went from 1 to 2 with AddRef and two failed ReleaseHW calls left it there, so this
    // release returns 1. Had either of them dropped a reference, it would return 0 and the surface
    // would be left with a dead pointer.
    EXPECT_EQ(texture->Release(), 1u) << "the surface's own reference is still there";
    // ...and once it lets go, the surface's reference goes exactly once.
    EXPECT_EQ(s.ReleaseHW(), VX_OK);
    EXPECT_EQ(s.GetDeviceBaseTexture(SYSTEMTEXTURE), nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 0);
}

TEST_F(RenderTargetTest, FailedCreationsLeaveNothingBehind) {
    Start();
    const int before = vxd3d9::LiveObjectCount();
    vxd3d9::InjectFailure("CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
    // Starts as a non-null value, so that the null seen afterwards must have been written by the
    // failing CreateSurface.
    Surface* s = reinterpret_cast<Surface*>(uintptr_t(1));
    EXPECT_EQ(EngineObject::CreateSurface(&s, 8, 8, PFC_A8R8G8B8, 1), VX_FAIL);
    EXPECT_EQ(s, nullptr) << "no dangling pointer";
    EXPECT_EQ(LastText(), "Error initializing surface");
    EXPECT_EQ(SurfaceList.Num(), 0);

    // A format without a Direct3D form is refused, not created at random.
    Surface odd;
    EXPECT_EQ(odd.Init(8, 8, 42, 1, SYSTEMTEXTURE), VX_FAIL);
    // 0x8876086c is D3DERR_INVALIDCALL, the result Direct3D gives for bad parameters.
    EXPECT_EQ(LastText(), "Error 0x8876086c creating D3D texture");

    // A failure part way keeps what was made before it, and releases it.
    vxd3d9::InjectFailure("CreateTexture", 1, E_OUTOFMEMORY);
    Surface both;
    // The system surface is made before the texture whose creation fails. Init reports the failure
    // but does not undo the first part, so the caller still has to call ReleaseHW.
    EXPECT_EQ(both.Init(8, 8, PFC_A8R8G8B8, 1, SYSTEMSURFACE | SYSTEMTEXTURE), VX_FAIL);
    EXPECT_NE(both.GetDeviceSurface(SYSTEMSURFACE), nullptr);
    EXPECT_EQ(both.ReleaseHW(), VX_OK);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), before);

    Surface* made = nullptr;
    ASSERT_EQ(EngineObject::CreateSurface(&made, 8, 8, PFC_A8R8G8B8, 1), VX_OK);
    EXPECT_EQ(made->Flags(), uint32_t(SYSTEMSURFACE));
    // The surface now has two references and needs two deletes: the first leaves it in
    // SurfaceList, the second removes it together with its device object.
    made->AddRef();
    EXPECT_EQ(EngineObject::DeleteSurface(made), VX_OK);
    EXPECT_EQ(SurfaceList.Num(), 1) << "the first delete only lowers the count";
    EXPECT_EQ(EngineObject::DeleteSurface(made), VX_OK);
    EXPECT_EQ(SurfaceList.Num(), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), before);
    EXPECT_EQ(EngineObject::DeleteSurface(nullptr), VX_FAIL);
}

// Render-target textures live in the device's default pool: a lost device is
// reset through Present only when they are let go, and they come back usable.
TEST_F(RenderTargetTest, TargetsSurviveADeviceResetThroughPresent) {
    Start();
    GraphicsTexture* flat = Target("FLAT", 16, 16, SYSTEMTEXTURE);
    GraphicsTexture* cube = Target("CUBE", 32, 32, SURF_CUBE);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(cube, nullptr);
    flat->Fill(0, 0, 16, 16, 0xFF102030u);
    // The flat target is the one being drawn into when the device is lost.
    Pipe()->SetRenderTargetSurface(flat);
    // GetSurfaceLevel adds a reference. It is released as soon as the device has the surface
    // bound, because a reference kept here would hold a default-pool object and make the reset
    // fail.
    IDirect3DSurface9* level0 = nullptr;
    ASSERT_EQ(flat->GetDeviceTexture(VIDEOTEXTURE)->GetSurfaceLevel(0, &level0), D3D_OK);
    ASSERT_EQ(Device()->SetRenderTarget(0, level0), D3D_OK);
    level0->Release();

    vxd3d9::LoseDevice(Device(), 0);
    // VX_NOTFOUND is what Flip answers when it met the lost device and the reset went through; a
    // failed restore gives VX_FAIL instead, as the next test shows.
    ASSERT_EQ(mCore->Flip(0), VX_NOTFOUND) << LastText();
    EXPECT_EQ(Pipe()->mRenderTarget, ScreenSurface);

    // Fetched only after the reset, since the texture from before it had to be released for the
    // reset to succeed.
    IDirect3DTexture9* texture = flat->GetDeviceTexture(VIDEOTEXTURE);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_NE(flat->GetDepthSurface(), nullptr);
    EXPECT_EQ(DepthDesc(flat).Width, 16u);
    // Restored targets start black; a fill reaches the device copy again.
    ASSERT_EQ(Pipe()->UpdateTexture(flat, VIDEOTEXTURE, SYSTEMTEXTURE), VX_OK) << LastText();
    std::vector<uint8_t> level = LevelBytes(flat, SYSTEMTEXTURE, 0);
    ASSERT_EQ(level.size(), 16u * 16u * 4u);
    uint32_t p;
    std::memcpy(&p, &level[4 * 17], 4);
    // Alpha is masked off and only the colour has to be black; the fill made before the loss must
    // not reappear.
    EXPECT_EQ(p & 0x00FFFFFFu, 0u);
    flat->Fill(0, 0, 16, 16, 0xFF2040C0u);
    ASSERT_EQ(Pipe()->UpdateTexture(flat, VIDEOTEXTURE, SYSTEMTEXTURE), VX_OK) << LastText();
    level = LevelBytes(flat, SYSTEMTEXTURE, 0);
    std::memcpy(&p, &level[4 * 17], 4);
    EXPECT_EQ(p, 0xFF2040C0u);

    IDirect3DCubeTexture9* cubeTexture = cube->GetDeviceCubeTexture(VIDEOTEXTURE);
    ASSERT_NE(cubeTexture, nullptr);
    cubeTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_NE(cube->GetDepthSurface(), nullptr);
    IDirect3DSurface9* face = nullptr;
    // Binding and clearing one face shows that the restored cube map can really be drawn into,
    // beyond having the right description.
    ASSERT_EQ(cubeTexture->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &face), D3D_OK);
    EXPECT_EQ(Device()->SetRenderTarget(0, face), D3D_OK);
    EXPECT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    face->Release();
    IDirect3DSurface9* back = nullptr;
    Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // The face was bound directly on the device, so the back buffer is put back the same way.
    // Until then the device itself would keep the cube map's face in use.
    Device()->SetRenderTarget(0, back);
    back->Release();

    // A second loss resets as well: nothing restored above holds it.
    vxd3d9::LoseDevice(Device(), 0);
    EXPECT_EQ(mCore->Flip(0), VX_NOTFOUND) << LastText();
    EXPECT_NE(cube->GetDeviceCubeTexture(VIDEOTEXTURE), nullptr);
    EXPECT_EQ(EngineObject::ReleaseTexture(flat), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(cube), VX_OK);
}

// A target that cannot be made again after a reset is reported, and the
// others and the default states are still restored; Present says it failed.
TEST_F(RenderTargetTest, AFailedRestoreIsReportedAndTheRestGoesOn) {
    Start();
    GraphicsTexture* first = Target("FIRST", 16, 16);
    GraphicsTexture* second = Target("SECOND", 16, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    vxd3d9::LoseDevice(Device(), 0);
    // The first target's creation and its retry after the cache flush.
    vxd3d9::InjectFailure("CreateTexture", 1);
    // Both attempts must fail. With only the first one failing, the retry would succeed and there
    // would be no error to report.
    vxd3d9::InjectFailure("CreateTexture", 2);
    EXPECT_EQ(mCore->Flip(0), VX_FAIL);
    EXPECT_EQ(LastText(), "Error restoring render target for texture FIRST");
    // None left pending means that both failures were used up on the first target, so the second
    // target's creation was not touched by them.
    EXPECT_EQ(vxd3d9::PendingInjectedFailures(), 0u);
    EXPECT_EQ(first->GetDeviceTexture(VIDEOTEXTURE), nullptr);
    EXPECT_NE(second->GetDeviceTexture(VIDEOTEXTURE), nullptr);
    EXPECT_NE(Pipe()->Flags() & 0x10000000u, 0u) << "default states set";
    EXPECT_NE(Pipe()->mBoxIndexBuffer, nullptr);
    // The next frame presents.
    EXPECT_EQ(mCore->Flip(0), VX_OK) << LastText();
    // A texture whose restore failed has no device texture any more, yet it is still a valid
    // engine object and is released like the other.
    EXPECT_EQ(EngineObject::ReleaseTexture(first), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(second), VX_OK);
}

}  // namespace
