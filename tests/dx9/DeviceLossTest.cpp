// A lost device in the middle of a frame, through the whole engine: the
// frame's objects (a loaded texture, a render-target texture drawn into
// each frame, dynamic vertex buffers from the pool, an occlusion query, an
// engine surface in video memory, the pipe's own line buffers) are released
// and rebuilt around the reset, the next frame's picture is the one before
// the loss, and the device's live objects return to their count.
#include <array>
#include <cstring>
#include <vector>

#include "BufferFlags.h"
#include "D3D9TestHooks.h"
#include "DeviceQuery.h"
#include "ShaderDevice.h"
#include "SurfaceTestSupport.h"

namespace {

using vxd3d9::ObjectKind;

constexpr int32_t kTargetSize = 32;

class DeviceLossTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        // Stage and sampler states reach the device through the shader
        // device, which the shader module records once it starts shaders.
        SetShaderDevice(Device());
        mDir.WriteFile("pic.bmp", Bmp24(16, 16));
        ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK) << LastText();
        ASSERT_EQ(EngineObject::LoadTexture(&mPicture, "pic.bmp", 0, 0, PFC_A8R8G8B8, 1, 0, SYSTEMTEXTURE, 0), VX_OK)
            << LastText();
        mTarget = Target("RT", kTargetSize, kTargetSize);
        ASSERT_NE(mTarget, nullptr);
        ASSERT_EQ(Pipe()->CreateQuery("FRAME", D3DQUERYTYPE_OCCLUSION, &mQuery), VX_OK) << LastText();
        // An engine surface with a copy in video memory, filled from its
        // system copy.
        ASSERT_EQ(EngineObject::CreateSurface(&mVideo, 8, 8, PFC_A8R8G8B8, 1), VX_OK);
        Pipe()->FillSurface(mVideo, 0, 0, 8, 8, 0xFF336699u);
        mVideo->SetFlags(VIDEOSURFACE);
        ASSERT_EQ(Pipe()->CreateSurfaceHW(mVideo, 1), VX_OK) << LastText();
        ASSERT_EQ(Pipe()->UpdateSurface(mVideo, SYSTEMSURFACE, VIDEOSURFACE), VX_OK);
    }
    void TearDown() override {
        SetShaderDevice(nullptr);
        SurfaceTest::TearDown();
    }

    // One textured screen quad from the dynamic ring; false when the ring
    // has no room for it (a lost device gives none).
    bool Quad(float x0, float y0, float x1, float y1, GraphicsTexture* texture) {
        VantVertexBuffer* vb = nullptr;
        int32_t start = 0;
        if (Pipe()->GetDynamicVertexBuffer(nullptr, 256, 6, STREAM_SCREEN, &vb, &start, 0) != VX_OK) return false;
        struct Vertex {
            float x, y, z, rhw;
            uint32_t color;
            float u, v;
        };
        static_assert(sizeof(Vertex) == 28);
        const Vertex corners[4] = {{x0, y0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                   {x1, y0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                   {x1, y1, 0.5f, 1, 0xFFFFFFFFu, 1, 1},
                                   {x0, y1, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
        const Vertex triangles[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
        std::memcpy(vb->LockedData(STREAM_SCREEN), triangles, sizeof triangles);
        Pipe()->UnlockVertexBuffer(vb, 0);
        Pipe()->DrawVertexBuffer(vb, start, 6, nullptr, texture, 0, 0x400 | 0x800, 0, 0);
        return true;
    }

    struct Frame {
        int32_t presented = 0;
        int quads = 0;
        DWORD samples = 0;
        std::vector<DWORD> pixels;
    };

    // The application's frame: the render target drawn anew, then the
    // picture and the target shown side by side; the device is lost after
    // the first quad when asked.
    Frame DrawFrame(bool loseMidway) {
        Frame f;
        Pipe()->FillSurface(mTarget, 0, 0, kTargetSize, kTargetSize, 0xFF00C000u);
        Pipe()->FillSurface(mTarget, 8, 8, 16, 16, 0xFFC00000u);
        Pipe()->BeginScene(false);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
        const bool counting = mQuery->Begin() == VX_OK;
        f.quads += Quad(100, 100, 228, 228, mPicture);
        if (loseMidway) vxd3d9::LoseDevice(Device(), 0);
        f.quads += Quad(300, 100, 428, 228, mTarget);
        if (counting && mQuery->End() == VX_OK) mQuery->GetData(&f.samples, sizeof f.samples, true);
        f.presented = mCore->Flip(0);
        f.pixels = vxd3d9::LastPresentedFrame(Device()).pixels;
        return f;
    }

    static std::array<int, size_t(ObjectKind::Count)> Census() {
        std::array<int, size_t(ObjectKind::Count)> n{};
        for (size_t k = 0; k < n.size(); ++k) n[k] = vxd3d9::LiveObjectCount(ObjectKind(k));
        return n;
    }

    GraphicsTexture* mPicture = nullptr;
    GraphicsTexture* mTarget = nullptr;
    DeviceQuery* mQuery = nullptr;
    Surface* mVideo = nullptr;
};

TEST_F(DeviceLossTest, AFrameLostHalfWayIsFollowedByTheSamePicture) {
    const Frame before = DrawFrame(false);
    ASSERT_EQ(before.presented, VX_OK) << LastText();
    ASSERT_EQ(before.quads, 2);
    // Both quads cover 128 x 128 pixels.
    EXPECT_EQ(before.samples, DWORD(2 * 128 * 128));
    const auto census = Census();
    // The picture really shows both quads: the target's red centre, the
    // picture's texels, the clear colour outside.
    const UINT w = vxd3d9::LastPresentedFrame(Device()).width;
    ASSERT_GT(w, 0u);
    auto at = [&](const Frame& f, int x, int y) { return f.pixels[size_t(y) * w + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(before, 364, 164), 0xC00000u);
    EXPECT_EQ(at(before, 302, 102), 0x00C000u);
    EXPECT_EQ(at(before, 10, 10), 0x203040u);
    EXPECT_NE(at(before, 150, 150), 0x203040u);

    const Frame lost = DrawFrame(true);
    EXPECT_EQ(lost.presented, VX_NOTFOUND) << "-2: reset and restored, not shown; " << LastText();
    EXPECT_EQ(lost.quads, 1) << "no buffer is handed out while the device is lost";
    EXPECT_FALSE(Pipe()->IsDeviceLost());

    // Rebuilt by the restore: the render target, the query, the video
    // surface with its pixels, the pipe's own buffers.
    EXPECT_NE(mTarget->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
    EXPECT_NE(mQuery->GetDeviceQuery(), nullptr);
    EXPECT_FALSE(mQuery->IsPending());
    ASSERT_NE(mVideo->GetDeviceSurface(VIDEOSURFACE), nullptr);
    const std::vector<uint8_t> texels = LevelBytes(mVideo, VIDEOSURFACE, 0);
    ASSERT_EQ(texels.size(), size_t(8 * 8 * 4));
    uint32_t texel = 0;
    std::memcpy(&texel, texels.data() + 4 * (8 * 5 + 3), 4);
    EXPECT_EQ(texel, 0xFF336699u) << "the video copy comes back from the system copy";
    EXPECT_NE(Pipe()->mScreenLineBuffer, nullptr);

    const Frame after = DrawFrame(false);
    ASSERT_EQ(after.presented, VX_OK) << LastText();
    EXPECT_EQ(after.quads, 2);
    EXPECT_EQ(after.samples, before.samples);
    EXPECT_TRUE(after.pixels == before.pixels) << "the picture differs from the one before the loss";
    EXPECT_EQ(Census(), census) << "live device objects differ from their count before the loss";
}

TEST_F(DeviceLossTest, ADeviceLostForSomeFramesIsResetOnlyWhenItCanBe) {
    const Frame before = DrawFrame(false);
    const auto census = Census();
    // Every poll of the device's state counts (the ring asks too), so the
    // frames in between are counted, not foretold.
    vxd3d9::LoseDevice(Device(), 6);
    int waited = 0;
    Frame f;
    while ((f = DrawFrame(false)).presented == VX_OK && waited < 10) {
        EXPECT_TRUE(Pipe()->IsDeviceLost()) << "nothing to do until the device can be reset";
        EXPECT_EQ(f.quads, 0);
        ++waited;
    }
    EXPECT_GE(waited, 1);
    EXPECT_EQ(f.presented, VX_NOTFOUND);
    const Frame after = DrawFrame(false);
    EXPECT_TRUE(after.pixels == before.pixels);
    EXPECT_EQ(Census(), census);
}

TEST_F(DeviceLossTest, ARenderTargetThatCannotBeMadeAgainFailsThePresentButNotTheRest) {
    DrawFrame(false);
    vxd3d9::LoseDevice(Device(), 0);
    // The first try and the one after flushing the caches.
    vxd3d9::InjectFailure("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    vxd3d9::InjectFailure("CreateTexture", 2, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mCore->Flip(0), VX_FAIL) << "a restore with a hole is not a clean one";
    EXPECT_EQ(LastText(), "Error restoring render target for texture RT");
    EXPECT_FALSE(Pipe()->IsDeviceLost()) << "the device itself was reset";
    // What comes after the target in the restore was still made.
    EXPECT_NE(mQuery->GetDeviceQuery(), nullptr);
    EXPECT_NE(mVideo->GetDeviceSurface(VIDEOSURFACE), nullptr);
    EXPECT_NE(Pipe()->mScreenLineBuffer, nullptr);
}

TEST_F(DeviceLossTest, ReleasingForTheTextureCheckKeepsTheDefaultBuffersAndTheScreenDepth) {
    DrawFrame(false);
    Surface* depth = ScreenSurface->GetDepthSurface();
    ASSERT_NE(depth, nullptr);
    VantVertexBuffer* lines = Pipe()->mScreenLineBuffer;
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(Pipe()->ReleaseDeviceObjects(true, false, false), VX_OK);
    EXPECT_EQ(ScreenSurface->GetDepthSurface(), depth);
    EXPECT_NE(depth->GetDeviceSurface(VIDEOSURFACE), nullptr);
    EXPECT_EQ(Pipe()->mScreenLineBuffer, lines);
    EXPECT_EQ(mTarget->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr) << "render targets go with the first switch";
    EXPECT_EQ(mQuery->GetDeviceQuery(), nullptr);
    EXPECT_EQ(Pipe()->RestoreDeviceObjects(0), VX_OK) << LastText();
    EXPECT_NE(mTarget->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
}

TEST(DeviceLossNoDevice, PresentWithoutADeviceFailsAtOnce) {
    DX9Pipe pipe;
    EXPECT_EQ(pipe.Present(), VX_FAIL);
}

}  // namespace
