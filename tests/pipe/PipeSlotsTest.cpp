// Renderer slots of the Direct3D 9 pipe beyond modes and adapters: the
// screen surface after the device goes, gamma ramps and their fade, the fog
// states of a scene, and the slots that wait for modules still to come.
#include <cstring>
#include <functional>
#include <string>

#include "PipeTestSupport.h"
#include "Projector.h"
#include "Scene.h"
#include "Surface.h"
#include "View.h"

namespace {

constexpr uint32_t kWindowed = WMF_WINDOWED | WMF_PERFHUD;
constexpr uint32_t kFullScreen = WMF_FULLSCREEN | WMF_PERFHUD;

TEST_F(PipeTest, ReleasingTheDeviceClearsTheScreenSurfacesKind) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kWindowed, 0, 0), VX_OK);
    Surface* screen = EngineObject::GetScreenSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->Flags() & VIDEOSURFACE, 0u);
    EXPECT_NE(screen->GetDeviceSurface(VIDEOSURFACE), nullptr);
    mCore->ReleaseAllResources();
    EXPECT_EQ(screen->Flags() & VIDEOSURFACE, 0u) << "no device surface behind it any more";
    EXPECT_EQ(screen->GetDeviceSurface(VIDEOSURFACE), nullptr);
    EXPECT_EQ(SecondScreenSurface->Flags() & VIDEOSURFACE, 0u);
    // A new mode gives it back.
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kWindowed, 0, 0), VX_OK);
    EXPECT_NE(screen->Flags() & VIDEOSURFACE, 0u);

    // Releasing only the screen's depth buffer (as before a reset) leaves the
    // screen depth surface pointing at nothing, not at the released buffer,
    // and the back buffer can still be made the target.
    ASSERT_NE(SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE), nullptr);
    EXPECT_EQ(Pipe()->ReleaseDeviceObjects(false, false, true), VX_OK);
    EXPECT_EQ(SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE), nullptr);
    Pipe()->SetRenderTargetSurface(nullptr);
    Pipe()->SetRenderTarget(nullptr, nullptr);
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(uintptr_t(1));
    Device()->GetDepthStencilSurface(&depth);
    EXPECT_EQ(depth, nullptr);
    Stop();
}

D3DGAMMARAMP Ramp(WORD base, int step) {
    D3DGAMMARAMP r{};
    for (int i = 0; i < 256; ++i) {
        r.red[i] = WORD(base + step * i);
        r.green[i] = WORD(base + step * i / 2);
        r.blue[i] = WORD(base);
    }
    return r;
}

D3DGAMMARAMP DeviceRamp(IDirect3DDevice9* device) {
    D3DGAMMARAMP r{};
    device->GetGammaRamp(0, &r);
    return r;
}

bool SameRamp(const D3DGAMMARAMP& a, const D3DGAMMARAMP& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(PipeTest, GammaRampsAndFades) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kWindowed, 0, 0), VX_OK);
    const D3DGAMMARAMP identity = DeviceRamp(Device());
    const D3DGAMMARAMP dark = Ramp(0, 100), bright = Ramp(1000, 200);
    // A window shares the desktop's ramp: nothing changes.
    Pipe()->SetGammaRamp(&dark);
    Pipe()->FadeGammaRamp(&dark, &bright, 0.0f, true);
    EXPECT_TRUE(SameRamp(DeviceRamp(Device()), identity));

    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kFullScreen, 0, 0), VX_OK);
    Pipe()->SetGammaRamp(&dark);
    EXPECT_TRUE(SameRamp(DeviceRamp(Device()), dark));
    // A fade of no length that is waited for ends on its end ramp.
    Pipe()->FadeGammaRamp(&dark, &bright, 0.0f, true);
    EXPECT_TRUE(SameRamp(DeviceRamp(Device()), bright));
    EXPECT_EQ(Pipe()->mGammaFadeTime, 0.0f);

    // A long fade starts on its start ramp, and each present moves it on
    // from there towards the end ramp without passing it.
    Pipe()->FadeGammaRamp(&dark, &bright, 1000.0f, false);
    EXPECT_TRUE(SameRamp(DeviceRamp(Device()), dark));
    EXPECT_EQ(Pipe()->Present(), VX_OK);
    const D3DGAMMARAMP step = DeviceRamp(Device());
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(step.red[i], dark.red[i]) << i;
        EXPECT_LE(step.red[i], bright.red[i]) << i;
    }
    EXPECT_EQ(Pipe()->mGammaFadeTime, 1000.0f) << "still running";
    Stop();
}

TEST_F(PipeTest, FogFollowsTheScene) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kWindowed, 0, 0), VX_OK);
    auto state = [&](D3DRENDERSTATETYPE s) {
        DWORD v = 0xDEADBEEF;
        Device()->GetRenderState(s, &v);
        return v;
    };
    auto asFloat = [](DWORD d) {
        float f;
        std::memcpy(&f, &d, sizeof f);
        return f;
    };
    Scene scene;
    scene.mFogColor[0] = 1.0f;
    scene.mFogColor[1] = 0.5f;
    scene.mFogIn = 10.0f;
    scene.mFogOut = 250.0f;
    scene.mFogDensity = 0.02f;
    struct Case {
        int32_t mode;
        DWORD vertexMode;
    } cases[] = {{16, D3DFOG_LINEAR}, {32, D3DFOG_EXP}, {64, D3DFOG_EXP2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        scene.mFogMode = c.mode;
        EXPECT_EQ(Pipe()->SetFog(&scene), VX_OK);
        EXPECT_EQ(Pipe()->mFogEnabled, 1);
        EXPECT_EQ(state(D3DRS_FOGVERTEXMODE), c.vertexMode);
        EXPECT_EQ(state(D3DRS_FOGCOLOR), 0x00FF7F00u);  // 0.5 * 255 truncated
        EXPECT_EQ(asFloat(state(D3DRS_FOGSTART)), 10.0f);
        EXPECT_EQ(asFloat(state(D3DRS_FOGEND)), 250.0f);
        EXPECT_EQ(asFloat(state(D3DRS_FOGDENSITY)), 0.02f);
        EXPECT_EQ(state(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_NONE)) << "table fog is never set";
    }
    // Unchanged values are not sent again.
    vxd3d9::SetCallLogging(true);
    vxd3d9::ClearCallLog();
    EXPECT_EQ(Pipe()->SetFog(&scene), VX_OK);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderState"), 0u);
    // Mode 8: off.
    scene.mFogMode = 8;
    EXPECT_EQ(Pipe()->SetFog(&scene), VX_OK);
    EXPECT_EQ(Pipe()->mFogEnabled, 0);
    EXPECT_EQ(state(D3DRS_FOGENABLE), DWORD(FALSE));
    Stop();
}

// The projector, shadow and caster slots with nothing to draw (no
// projectors, no shadow objects, no caster) draw nothing, call no device
// draw and record no error.
TEST_F(PipeTest, ProjectorAndShadowSlotsWithNothingToDrawDoNothing) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, kWindowed, 0, 0), VX_OK);
    GraphicsPipe& pipe = *CurrentPipe;
    Scene scene;
    scene.mFlags.SetFlags(SCENEF_SHADOWS);
    View view;
    view.Init("EMPTY", &scene);
    view.SetDrawShadows(true);
    view.SetDrawProjectors(true);
    tsList<Projector> none;
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"DrawShadows", [&] { pipe.DrawShadows(&scene, &view); }},
        {"DrawProjectors", [&] { pipe.DrawProjectors(&none, &view, &scene); }},
        {"DrawProjectors without a list", [&] { pipe.DrawProjectors(nullptr, &view, &scene); }},
        {"DrawShadowCaster", [&] { pipe.DrawShadowCaster(nullptr, nullptr, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        ErrorReporter::ClearLastError();
        vxd3d9::SetCallLogging(true);
        vxd3d9::ClearCallLog();
        c.call();
        vxd3d9::SetCallLogging(false);
        EXPECT_EQ(vxd3d9::CallCount("DrawIndexedPrimitive"), 0u) << c.name;
        EXPECT_EQ(LastCode(), 0) << c.name << ": " << LastText();
    }
    // The null renderer has no textures to fill its lookup textures into,
    // and says so.
    Stop();
    Start(ENGCF_NULLPIPE);
    EXPECT_LT(CurrentPipe->FillNormalizerCubeMap(nullptr), 0);
    EXPECT_LT(CurrentPipe->FillSpecularPowerTexture(nullptr, 8.0f), 0);
    Stop();
}

}  // namespace
