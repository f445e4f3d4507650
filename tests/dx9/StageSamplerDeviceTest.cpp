// Stage blend states and samplers against the device's call log: only
// changes reach the device.
#include <cmath>

#include "ShaderDevice.h"
#include "SurfaceTestSupport.h"

namespace {

// These tests count the calls that stage states and samplers make on the device and read the
// resulting values back. SetUp starts the engine, gives the shader code its device and only then
// turns on the log, so start-up calls are not counted. The counts add up until the log is cleared
// again, which is why a repeated setter is checked against an unchanged total.
class StageSamplerTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        SetShaderDevice(Device());
        vxd3d9::ClearCallLog();
        vxd3d9::SetCallLogging(true);
    }
    // The shader code's device pointer is cleared before the base class tears down, so that it
    // does not outlast the device.
    void TearDown() override {
        vxd3d9::SetCallLogging(false);
        SetShaderDevice(nullptr);
        SurfaceTest::TearDown();
    }
    static size_t Calls(const char* method) { return vxd3d9::CallCount(method); }
    DWORD SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) {
        // A start value no sampler state uses, so that a failed read cannot pass for the expected
        // one.
        DWORD v = 0xDEADBEEF;
        Device()->GetSamplerState(sampler, type, &v);
        return v;
    }
};

TEST_F(StageSamplerTest, APresetReachesTheDeviceOnce) {
    StageBlendState s;
    s.Reset(2);
    vxd3d9::ClearCallLog();
    s.SetColorPreset(11);
    EXPECT_EQ(Calls("SetTextureStageState"), 2u) << "COLOROP stays MODULATE; the two arguments change";
    s.SetColorPreset(11);
    EXPECT_EQ(Calls("SetTextureStageState"), 2u);
    DWORD arg = 0;
    Device()->GetTextureStageState(2, D3DTSS_COLORARG2, &arg);
    EXPECT_EQ(arg, DWORD(D3DTA_TEXTURE));

    StageBlendState fresh;
    // Only the stage number is set and nothing is reset, so no value counts as already sent and
    // all three states go out, where the reset stage above needed two.
    fresh.SetStage(5);
    vxd3d9::ClearCallLog();
    fresh.SetColorPreset(4);
    EXPECT_EQ(Calls("SetTextureStageState"), 3u);
    fresh.SetColorPreset(4);
    EXPECT_EQ(Calls("SetTextureStageState"), 3u);
}

TEST_F(StageSamplerTest, WithoutApplyOnlyTheRecordChanges) {
    StageBlendState s;
    s.Reset(0);
    vxd3d9::ClearCallLog();
    s.SetApply(false);
    s.SetColorPreset(2);
    EXPECT_EQ(s.GetColorPreset(), 2);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), uint32_t(D3DTOP_ADD));
    s.SetApply(true);
    // The comparison is with the record and not with the device, so a preset recorded while apply
    // was off is not sent later.
    s.SetColorPreset(2);
    EXPECT_EQ(Calls("SetTextureStageState"), 0u) << "the preset is already current";
    s.SetTexCoordIndex(3);
    EXPECT_EQ(Calls("SetTextureStageState"), 1u) << "the coordinate index ignores the apply flag";
}

TEST_F(StageSamplerTest, AddressModesFiltersAndBias) {
    ShaderSampler& s = Pipe()->mSamplers[1];
    vxd3d9::ClearCallLog();
    s.SetAddressU(0);
    EXPECT_EQ(Calls("SetSamplerState"), 0u) << "the reset recorded wrap";
    s.SetAddressU(1);
    EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    s.SetAddressV(2);
    EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_MIRROR));
    vxd3d9::ClearCallLog();
    // A mode without a Direct3D form is recorded and reads back, but causes no device call.
    s.SetAddressW(5);
    EXPECT_EQ(s.GetAddressW(), 5);
    s.SetAddressW(5);
    s.SetAddressW(-1);
    EXPECT_EQ(Calls("SetSamplerState"), 0u);

    s.SetMipFilter(2);
    EXPECT_EQ(s.GetMipFilter(), 0) << "an unknown mode changes nothing";
    s.SetLinearMip(false);
    s.SetMipFilter(1);
    EXPECT_EQ(SamplerState(1, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT));
    // Going through 0 makes the following SetMipFilter(1) a real change. The linear flag then
    // decides whether mode 1 means point or linear.
    s.SetMipFilter(0);
    s.SetLinearMip(true);
    s.SetMipFilter(1);
    EXPECT_EQ(SamplerState(1, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));

    vxd3d9::ClearCallLog();
    s.SetLodBias(0.0f);
    EXPECT_EQ(Calls("SetSamplerState"), 0u);
    s.SetLodBias(-0.5f);
    s.SetLodBias(std::nanf(""));
    s.SetLodBias(std::nanf(""));
    // One call for -0.5 and one for each NaN, because a NaN compares unequal even to itself.
    EXPECT_EQ(Calls("SetSamplerState"), 3u) << "a NaN always differs";

    vxd3d9::ClearCallLog();
    s.SetTextureFactor(0x80402010u);
    s.SetTextureFactor(0x80402010u);
    EXPECT_EQ(Calls("SetRenderState"), 1u);
    DWORD factor = 0;
    Device()->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0x80402010u);
}

TEST_F(StageSamplerTest, TexturesAreBoundOnceAndForgottenWhenReleased) {
    GraphicsTexture* t = nullptr;
    ASSERT_EQ(EngineObject::CreateTexture(&t, "BOUND", 8, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE | VIDEOTEXTURE, 0), VX_OK)
        << LastText();
    ShaderSampler& s = Pipe()->mSamplers[3];
    vxd3d9::ClearCallLog();
    s.SetTexture(t);
    s.SetTexture(t);
    EXPECT_EQ(Calls("SetTexture"), 1u);
    EXPECT_EQ(t->GetSampler(), 3);
    IDirect3DBaseTexture9* bound = nullptr;
    Device()->GetTexture(3, &bound);
    EXPECT_EQ(bound, t->GetDeviceBaseTexture(VIDEOTEXTURE));
    // GetTexture added a reference, which would otherwise keep the texture alive.
    if (bound) bound->Release();
    s.ClearTexture();
    EXPECT_EQ(Calls("SetTexture"), 2u);
    // Bound again, so that the release happens while a sampler still refers to the texture.
    s.SetTexture(t);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
    EXPECT_EQ(s.GetTexture(), nullptr) << "no sampler keeps a released texture";
}

}  // namespace
