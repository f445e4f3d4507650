// Presenting frames and recovering a lost device (Direct3D 9 renderer).
#include <cstring>

#include "DX9Pipe.h"
#include "PipeState.h"
#include "GraphicsTexture.h"

int32_t DX9Pipe::Present() {
    CheckTextureMemory();
    EndScene(false);
    if (!mDevice) return VX_OK;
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
    // The gamma fade advances here once timers are part of the engine.
    return VX_OK;
}

int32_t DX9Pipe::ReleaseDeviceObjects(bool renderTargets, bool defaultBuffers, bool screenDepth) {
    if (screenDepth && ScreenSurface) ReleaseZBuffer(ScreenSurface);
    if (defaultBuffers) ReleaseDefaultBuffers();
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* head = TextureList.GetAtOrNull(i);
        if (!head) break;
        const int32_t frames = head->GetArrayCount() > 1 ? head->GetArrayCount() : 1;
        for (int32_t f = 0; f < frames; ++f) ReleaseTextureCache(&head[f], renderTargets ? 1 : 0);
    }
    // Polygon and font buffers, and the particle,
    // projector, shadow and mesh buffers of every scene are released here
    // as their modules join the engine.
    ReleaseDeviceQueries();
    ReleaseBufferPools(true, true);
    return VX_OK;
}

// A render target that cannot be made again does not stop the restore: the
// rest, default states included, are still made, and the first failure is
// reported last so that the objects made after it do not clear the report.
int32_t DX9Pipe::RestoreDeviceObjects(uint32_t) {
    const GraphicsTexture* failed = nullptr;
    SetTextureFilter(mAnisotropy, -1);
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* texture = TextureList.GetAtOrNull(i);
        if (!texture) break;
        if (!(texture->Flags() & SURF_RENDERTARGET)) continue;
        if (CreateSurfaceHW(texture, 1) != VX_OK) {
            if (!failed) failed = texture;
            continue;
        }
        texture->Fill(0, 0, texture->GetWidth(), texture->GetHeight(), 0);
    }
    // Scene lights, meshes and particle buffers are rebuilt by the scene.
    if (TheSceneHooks.deviceRestored) TheSceneHooks.deviceRestored();
    const int32_t states = SetDefaultStates();
    if (failed) {
        ReportError(VX_FAIL, "Error restoring render target for texture %s", failed->GetName());
        return VX_FAIL;
    }
    return states;
}
