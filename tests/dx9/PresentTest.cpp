// What Present advances and what a reset must send again: the gamma fade on
// a driven clock, and the fog states after a reset.
#include <cstring>

#include "D3D9TestHooks.h"
#include "Scene.h"
#include "SurfaceTestSupport.h"
#include "WinSysTime.h"

namespace {

D3DGAMMARAMP Ramp(WORD base, WORD step) {
    D3DGAMMARAMP r;
    for (int i = 0; i < 256; ++i) {
        r.red[i] = WORD(base + i * step);
        r.green[i] = WORD(base + i * step / 2);
        r.blue[i] = WORD(65535 - (base + i * step));
    }
    return r;
}

D3DGAMMARAMP DeviceRamp(IDirect3DDevice9* device) {
    D3DGAMMARAMP r{};
    device->GetGammaRamp(0, &r);
    return r;
}

bool Same(const D3DGAMMARAMP& a, const D3DGAMMARAMP& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class PresentTest : public SurfaceTest {
protected:
    void TearDown() override {
        vxwin::UseSystemClock();
        SurfaceTest::TearDown();
    }
};

TEST_F(PresentTest, AFadeStepsWithItsTimerAndEndsOnItsEndRamp) {
    // The clock is driven from before the engine's timers are made, so that
    // no reading of the real clock is ahead of it.
    vxwin::SetTestClock(100.0);
    Start(false);
    const D3DGAMMARAMP from = Ramp(1000, 200), to = Ramp(40000, 10);
    Pipe()->FadeGammaRamp(&from, &to, 0.5f, false);
    EXPECT_TRUE(Same(DeviceRamp(Device()), from)) << "starts on its start ramp";

    // A quarter of a second in: f = 0.25 / 0.5, each entry
    // start + trunc(f * (end - start)) on the signed difference.
    vxwin::SetTestClock(100.25);
    EXPECT_EQ(Pipe()->Present(), VX_OK);
    const D3DGAMMARAMP half = DeviceRamp(Device());
    const float f = 0.25f / 0.5f;
    for (int i = 0; i < 256; i += 51) {
        EXPECT_EQ(half.red[i], WORD(from.red[i] + int32_t(f * float(int32_t(to.red[i]) - int32_t(from.red[i])))));
        EXPECT_EQ(half.blue[i], WORD(from.blue[i] + int32_t(f * float(int32_t(to.blue[i]) - int32_t(from.blue[i])))))
            << "a falling entry";
    }
    EXPECT_EQ(Pipe()->mGammaFadeTime, 0.5f);

    // The first Present at or after 0.5 s sets the end ramp and stops.
    vxwin::SetTestClock(100.5);
    EXPECT_EQ(Pipe()->Present(), VX_OK);
    EXPECT_TRUE(Same(DeviceRamp(Device()), to));
    EXPECT_EQ(Pipe()->mGammaFadeTime, 0.0f);
    vxwin::SetTestClock(101.0);
    const D3DGAMMARAMP other = Ramp(0, 1);
    Pipe()->SetGammaRamp(&other);
    EXPECT_EQ(Pipe()->Present(), VX_OK);
    EXPECT_TRUE(Same(DeviceRamp(Device()), other)) << "an ended fade does nothing more";
}

TEST_F(PresentTest, FogValuesAreSentAgainAfterAReset) {
    Start();
    Scene scene;
    scene.mFogMode = 16;
    scene.mFogColor[2] = 1.0f;
    scene.mFogIn = 5.0f;
    scene.mFogOut = 50.0f;
    ASSERT_EQ(Pipe()->SetFog(&scene), VX_OK);
    vxd3d9::LoseDevice(Device(), 0);
    ASSERT_EQ(mCore->Flip(0), VX_NOTFOUND) << LastText();
    EXPECT_EQ(Pipe()->mFogColor, 0u) << "the reset forgot the cached values";

    // The reset device holds the defaults; the next SetFog sends each value
    // that is not 0 (density is 0 here and stays unsent).
    vxd3d9::SetCallLogging(true);
    vxd3d9::ClearCallLog();
    ASSERT_EQ(Pipe()->SetFog(&scene), VX_OK);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderState"), 4u) << "colour, start, end, vertex mode";
    DWORD v = 0;
    Device()->GetRenderState(D3DRS_FOGCOLOR, &v);
    EXPECT_EQ(v, 0x0000FFu);
    Device()->GetRenderState(D3DRS_FOGVERTEXMODE, &v);
    EXPECT_EQ(v, DWORD(D3DFOG_LINEAR));
    Device()->GetRenderState(D3DRS_FOGEND, &v);
    float end = 0;
    std::memcpy(&end, &v, sizeof end);
    EXPECT_EQ(end, 50.0f);
}

}  // namespace
