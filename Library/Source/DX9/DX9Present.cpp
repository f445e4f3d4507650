// Presenting frames, the lost device's reset, the gamma fade and the fog
// states (Direct3D 9 renderer). What a reset releases and rebuilds is in
// DX9DeviceLoss.cpp.
#include <cstring>

#include "DX9Pipe.h"
#include "PipeState.h"
#include "GraphicsTexture.h"
#include "Scene.h"
#include "Timer.h"

int32_t DX9Pipe::Present() {
    // Without a device there is nothing to show, and the texture check and
    // the end of the scene would both reach for it.
    if (!mDevice) return VX_FAIL;
    CheckTextureMemory();
    EndScene(false);
    mLastResult = mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (mLastResult == D3DERR_DEVICELOST) {
        mDeviceLost = true;
        mLastResult = mDevice->TestCooperativeLevel();
        if (mLastResult == D3DERR_DEVICENOTRESET) {
            ReleaseDeviceObjects(true, true, true);
            std::memset(mRenderStates, 0xFF, sizeof mRenderStates);
            mLastResult = mDevice->Reset(&mPresentParams);
            if (SUCCEEDED(mLastResult)) {
                if (SetupHWDevice() != VX_OK) return VX_FAIL;
                const int32_t restored = RestoreDeviceObjects(0);
                mDeviceLost = false;
                mDeviceWasReset = true;
                // -2: reset and restored, the frame was not shown. A restore
                // that left something out is not passed off as a clean one.
                return restored == VX_OK ? VX_NOTFOUND : VX_FAIL;
            }
            if (mLastResult == D3DERR_DEVICELOST) {
                mLastResult = mDevice->TestCooperativeLevel();
                if (mLastResult == D3DERR_DEVICENOTRESET)
                    ReportError(VX_NOTFOUND, "Cannot reset device ;( - error 0x%X", unsigned(mLastResult));
            } else {
                ReportError(VX_NOTFOUND, "Device lost ;o - error 0x%X", unsigned(mLastResult));
            }
            return VX_FAIL;
        }
    }
    mDeviceWasReset = false;
    if (mGammaFadeTime != 0.0f) StepGammaFade();
    return VX_OK;
}

namespace {

// start + truncate(f * (end - start)) per entry, f held as a float.
void BlendRamp(const D3DGAMMARAMP& start, const D3DGAMMARAMP& end, float f, D3DGAMMARAMP* out) {
    auto blend = [f](const WORD* a, const WORD* b, WORD* o) {
        for (int i = 0; i < 256; ++i) o[i] = WORD(int32_t(a[i]) + int32_t(f * float(int32_t(b[i]) - int32_t(a[i]))));
    };
    blend(start.red, end.red, out->red);
    blend(start.green, end.green, out->green);
    blend(start.blue, end.blue, out->blue);
}

}  // namespace

bool DX9Pipe::StepGammaFade() {
    // A timer that cannot count would never end the fade: it ends at once.
    const double t =
        (mGammaTimer && mGammaTimer->TicksPerSecond() > 0) ? mGammaTimer->GetTime() : double(mGammaFadeTime);
    if (t >= double(mGammaFadeTime)) {
        if (mDevice) mDevice->SetGammaRamp(0, 0, &mGammaEnd);
        if (mGammaTimer) mGammaTimer->Stop();
        mGammaFadeTime = 0.0f;
        return false;
    }
    D3DGAMMARAMP ramp;
    BlendRamp(mGammaStart, mGammaEnd, float(t) / mGammaFadeTime, &ramp);
    if (mDevice) mDevice->SetGammaRamp(0, 0, &ramp);
    return true;
}

void DX9Pipe::SetGammaRamp(const D3DGAMMARAMP* ramp) {
    if (mWindowed || !mDevice || !ramp) return;
    mDevice->SetGammaRamp(0, 0, ramp);
}

void DX9Pipe::FadeGammaRamp(const D3DGAMMARAMP* from, const D3DGAMMARAMP* to, float seconds, bool wait) {
    if (mWindowed || !from || !to) return;
    mGammaStart = *from;
    mGammaEnd = *to;
    if (mDevice) mDevice->SetGammaRamp(0, 0, &mGammaStart);
    mGammaFadeTime = seconds;
    if (mGammaTimer) {
        mGammaTimer->Reset(true);
        mGammaTimer->Start();
    }
    // A fade of no length (or a negative one) is over as soon as it starts.
    if (mGammaFadeTime <= 0.0f) mGammaFadeTime = -1.0f;
    if (wait)
        while (StepGammaFade()) {}
}

int32_t DX9Pipe::SetFog(Scene* scene) {
    if (!scene) return VX_OK;
    const int32_t mode = scene->GetFogMode();
    if (!(mode & (16 | 32 | 64))) {
        mFogEnabled = 0;
        if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
        return VX_OK;
    }
    mFogEnabled = 1;
    auto send = [this](D3DRENDERSTATETYPE state, DWORD value) {
        if (mDevice) mLastResult = mDevice->SetRenderState(state, value);
    };
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, sizeof d);
        return d;
    };
    const uint32_t colour = scene->GetFogColorPacked() & 0x00FFFFFFu;
    if (colour != mFogColor) send(D3DRS_FOGCOLOR, mFogColor = colour);
    if (scene->GetFogIn() != mFogStart) send(D3DRS_FOGSTART, bits(mFogStart = scene->GetFogIn()));
    if (scene->GetFogOut() != mFogEnd) send(D3DRS_FOGEND, bits(mFogEnd = scene->GetFogOut()));
    if (scene->GetFogDensity() != mFogDensity) send(D3DRS_FOGDENSITY, bits(mFogDensity = scene->GetFogDensity()));
    if (mode != mFogMode) {
        mFogMode = mode;
        send(D3DRS_FOGVERTEXMODE, mode == 32 ? D3DFOG_EXP : mode == 64 ? D3DFOG_EXP2 : D3DFOG_LINEAR);
    }
    return VX_OK;
}
