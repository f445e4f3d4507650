// Switching the device between the back buffer and render-target textures,
// cube faces of render targets, the two lookup textures, and the sampler
// switches the texture filter sets.
#include <cmath>
#include <cstring>

#include "D3D9Profile.h"
#include "ShaderDevice.h"
#include "SurfaceTestSupport.h"
#include "View.h"

namespace {

class TargetSwitchTest : public SurfaceTest {
protected:
    // What the device draws into now; the references are dropped at once.
    IDirect3DSurface9* DeviceTarget() {
        IDirect3DSurface9* s = nullptr;
        Device()->GetRenderTarget(0, &s);
        if (s) s->Release();
        return s;
    }
    IDirect3DSurface9* DeviceDepth() {
        IDirect3DSurface9* s = nullptr;
        Device()->GetDepthStencilSurface(&s);
        if (s) s->Release();
        return s;
    }
    IDirect3DSurface9* BackBuffer() {
        IDirect3DSurface9* s = nullptr;
        Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
        if (s) s->Release();
        return s;
    }
    static IDirect3DSurface9* Level0(GraphicsTexture* t) {
        IDirect3DSurface9* s = nullptr;
        t->GetDeviceTexture(VIDEOTEXTURE)->GetSurfaceLevel(0, &s);
        if (s) s->Release();
        return s;
    }
    static IDirect3DSurface9* OwnDepth(Surface* s) {
        return s->GetDepthSurface() ? s->GetDepthSurface()->GetDeviceSurface(VIDEOSURFACE) : nullptr;
    }
    static IDirect3DSurface9* ScreenDepth() { return SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE); }
};

TEST_F(TargetSwitchTest, ATextureTargetAndBackAgain) {
    Start();
    GraphicsTexture* t = Target("TARGET", 64, 32);
    ASSERT_NE(t, nullptr);
    GraphicsTexture* bare = Target("BARE", 64, 32, SURF_NODEPTH);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(ScreenDepth(), nullptr);

    Pipe()->SetRenderTarget(t, nullptr);
    EXPECT_EQ(Pipe()->GetRenderTarget(), t);
    EXPECT_EQ(DeviceTarget(), Level0(t));
    ASSERT_NE(OwnDepth(t), nullptr);
    EXPECT_EQ(DeviceDepth(), OwnDepth(t)) << "its own depth buffer";

    // The same target again makes no device call.
    vxd3d9::SetCallLogging(true);
    vxd3d9::ClearCallLog();
    Pipe()->SetRenderTarget(t, nullptr);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderTarget"), 0u);
    EXPECT_EQ(vxd3d9::CallCount("SetDepthStencilSurface"), 0u);

    Pipe()->SetRenderTarget(bare, nullptr);
    EXPECT_EQ(DeviceTarget(), Level0(bare));
    EXPECT_EQ(DeviceDepth(), nullptr) << "a target without depth draws without one";

    // Null returns to the back buffer and the screen's depth buffer.
    Pipe()->SetRenderTarget(nullptr, nullptr);
    EXPECT_EQ(Pipe()->GetRenderTarget(), EngineObject::GetScreenSurface());
    EXPECT_EQ(DeviceTarget(), BackBuffer());
    EXPECT_EQ(DeviceDepth(), ScreenDepth());
    vxd3d9::SetCallLogging(true);
    vxd3d9::ClearCallLog();
    Pipe()->SetRenderTarget(nullptr, nullptr);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderTarget"), 0u) << "already on the back buffer";

    EXPECT_EQ(EngineObject::ReleaseTexture(bare), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// Releasing the device copy of the current target texture switches back to
// the back buffer first: neither the pipe nor the device is left pointing at
// the released texture.
TEST_F(TargetSwitchTest, ReleasingTheCurrentTargetReturnsToTheBackBuffer) {
    Start();
    GraphicsTexture* t = Target("TARGET", 32, 32);
    ASSERT_NE(t, nullptr);
    Pipe()->SetRenderTarget(t, nullptr);
    ASSERT_EQ(DeviceTarget(), Level0(t));
    const int before = vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture);
    EXPECT_EQ(Pipe()->ReleaseTextureCache(t, 1), VX_OK);
    EXPECT_EQ(Pipe()->GetRenderTarget(), EngineObject::GetScreenSurface());
    EXPECT_EQ(DeviceTarget(), BackBuffer());
    EXPECT_EQ(DeviceDepth(), ScreenDepth());
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), before - 1) << "nothing holds the texture now";
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// A cube target draws into the face its view names; the texture is taken
// off the sampler it was bound to.
TEST_F(TargetSwitchTest, ACubeTargetDrawsIntoTheViewsFace) {
    Start();
    GraphicsTexture* cube = Target("CUBE", 32, 32, SURF_CUBE);
    ASSERT_NE(cube, nullptr);
    IDirect3DCubeTexture9* texture = cube->GetDeviceCubeTexture(VIDEOTEXTURE);
    ASSERT_NE(texture, nullptr);
    SetShaderDevice(Device());
    Pipe()->mSamplers[3].SetTexture(cube);
    ASSERT_EQ(cube->GetSampler(), 3);
    IDirect3DBaseTexture9* bound = nullptr;
    Device()->GetTexture(3, &bound);
    ASSERT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
    bound->Release();
    for (int32_t face : {4, 1}) {
        Pipe()->SetRenderTarget(nullptr, nullptr);
        View view;
        view.mCubeFace = face;
        Pipe()->SetRenderTarget(cube, &view);
        IDirect3DSurface9* expected = nullptr;
        texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &expected);
        expected->Release();
        EXPECT_EQ(DeviceTarget(), expected) << face;
    }
    EXPECT_EQ(Pipe()->mSamplers[3].GetTexture(), nullptr);
    Device()->GetTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
    SetShaderDevice(nullptr);

    // Without a view: face 2.
    Pipe()->SetRenderTarget(nullptr, nullptr);
    Pipe()->SetRenderTarget(cube, nullptr);
    IDirect3DSurface9* positiveY = nullptr;
    texture->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 0, &positiveY);
    positiveY->Release();
    EXPECT_EQ(DeviceTarget(), positiveY);
    Pipe()->SetRenderTarget(nullptr, nullptr);
    EXPECT_EQ(EngineObject::ReleaseTexture(cube), VX_OK);
}

TEST_F(TargetSwitchTest, CubeFaceSurfaces) {
    Start();
    GraphicsTexture* cube = Target("CUBE", 16, 16, SURF_CUBE);
    GraphicsTexture* flat = Target("FLAT", 16, 16);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(flat, nullptr);
    for (int32_t face = 0; face < 6; ++face) {
        IDirect3DSurface9* s = Pipe()->GetCubeFaceSurface(cube, face);
        ASSERT_NE(s, nullptr) << face;
        IDirect3DSurface9* expected = nullptr;
        cube->GetDeviceCubeTexture(VIDEOTEXTURE)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &expected);
        EXPECT_EQ(s, expected) << face;
        expected->Release();
        s->Release();  // the caller's reference
    }
    EXPECT_EQ(Pipe()->GetCubeFaceSurface(cube, 6), nullptr);
    EXPECT_EQ(Pipe()->GetCubeFaceSurface(cube, -1), nullptr);
    EXPECT_EQ(Pipe()->GetCubeFaceSurface(flat, 0), nullptr) << "not a cube map";
    EXPECT_EQ(Pipe()->GetCubeFaceSurface(nullptr, 0), nullptr);
    EXPECT_EQ(EngineObject::ReleaseTexture(flat), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(cube), VX_OK);
}

// The normaliser cube map holds each texel's unit direction packed into
// 0..1; the specular ramp holds 2 * (x^p - 0.5) of the normalised texel
// coordinate.
TEST_F(TargetSwitchTest, TheTwoLookupTextures) {
    Start();
    GraphicsTexture* cube = nullptr;
    ASSERT_EQ(EngineObject::CreateTexture(&cube, "NORMALIZER", 8, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE | SURF_CUBE, 0),
              VX_OK)
        << LastText();
    ASSERT_EQ(Pipe()->FillNormalizerCubeMap(cube), D3D_OK);
    // Face +X (0), texel (x, y) of 8: direction (1, -(2(y+.5)/8-1), -(2(x+.5)/8-1)).
    const std::vector<uint8_t> face0 = LevelBytes(cube, SYSTEMTEXTURE, 0, 0);
    ASSERT_EQ(face0.size(), 8u * 8u * 4u);
    for (int y : {0, 3, 7}) {
        for (int x : {0, 5, 7}) {
            const double u = 2 * (x + 0.5) / 8 - 1, v = 2 * (y + 0.5) / 8 - 1;
            const double len = std::sqrt(1 + u * u + v * v);
            const double expected[3] = {1 / len, -v / len, -u / len};  // x, y, z
            const uint8_t* p = &face0[size_t(y * 8 + x) * 4];
            EXPECT_NEAR(p[2], 255 * (expected[0] * 0.5 + 0.5), 1.0) << x << "," << y;  // red = x
            EXPECT_NEAR(p[1], 255 * (expected[1] * 0.5 + 0.5), 1.0) << x << "," << y;  // green = y
            EXPECT_NEAR(p[0], 255 * (expected[2] * 0.5 + 0.5), 1.0) << x << "," << y;  // blue = z
            EXPECT_EQ(p[3], 255);
        }
    }

    GraphicsTexture* ramp = nullptr;
    ASSERT_EQ(EngineObject::CreateTexture(&ramp, "SPECULAR", 16, 16, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_OK)
        << LastText();
    const float power = 8.0f;
    ASSERT_EQ(Pipe()->FillSpecularPowerTexture(ramp, power), D3D_OK);
    const std::vector<uint8_t> texels = LevelBytes(ramp, SYSTEMTEXTURE, 0);
    for (int y : {0, 15}) {
        for (int x : {0, 8, 15}) {
            const double u = (x + 0.5) / 16, v = (y + 0.5) / 16;
            const double nx = u / std::sqrt(u * u + v * v);
            const double value = std::clamp(2 * (std::pow(nx, power) - 0.5), 0.0, 1.0);
            const uint8_t* p = &texels[size_t(y * 16 + x) * 4];
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], 255 * value, 1.0) << x << "," << y << " channel " << c;
        }
    }
    // A texture without a system copy has nothing to fill.
    GraphicsTexture* video = Target("VIDEOONLY", 8, 8);
    EXPECT_LT(Pipe()->FillSpecularPowerTexture(video, power), 0);
    EXPECT_LT(Pipe()->FillNormalizerCubeMap(video), 0);
    EXPECT_EQ(EngineObject::ReleaseTexture(video), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(ramp), VX_OK);
    EXPECT_EQ(EngineObject::ReleaseTexture(cube), VX_OK);
}

// Level 0 makes the samplers' MIP filtering point, a higher level linear,
// and the switch reaches the device at the next MIP filter setting.
TEST_F(TargetSwitchTest, TextureFilterLevelsSwitchLinearMip) {
    Start();
    DX9Pipe& pipe = *Pipe();
    SetShaderDevice(Device());
    for (int32_t level : {0, 1, 4, 0}) {
        SCOPED_TRACE(level);
        pipe.SetTextureFilter(level, -1);
        for (ShaderSampler& s : pipe.mSamplers) EXPECT_EQ(s.GetLinearMip(), level != 0);
        pipe.mSamplers[1].SetMipFilter(0);
        pipe.mSamplers[1].SetMipFilter(1);
        DWORD filter = 0;
        Device()->GetSamplerState(1, D3DSAMP_MIPFILTER, &filter);
        EXPECT_EQ(filter, DWORD(level != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT));
    }
    SetShaderDevice(nullptr);
}

// Render-target textures have their own format list: a device that shows
// A8R8G8B8 but draws into no A8R8G8B8 texture takes the 16-bit target
// format for a 32-bit target texture.
TEST_F(TargetSwitchTest, ARefusedA8R8G8B8TargetTextureFallsBack) {
    vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    profile.adapters[0].renderTargetTextureFormats = {D3DFMT_A4R4G4B4};
    vxd3d9::SetActiveProfile(profile);
    Start();
    EXPECT_EQ(Pipe()->GetTexture16Format(), PFC_A4R4G4B4);
    EXPECT_EQ(Pipe()->GetTexture32Format(), PFC_A8R8G8B8) << "nothing accepted: the last resort";
    GraphicsTexture* t = Target("FALLBACK", 32, 32);
    ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC desc{};
    t->GetDeviceTexture(VIDEOTEXTURE)->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

}  // namespace
