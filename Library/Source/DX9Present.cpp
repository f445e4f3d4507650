// Presenting frames and recovering a lost device (Direct3D 9 renderer).
#include <cstring>

#include "DX9Pipe.h"
#include "EngineState.h"
#include "GraphicsTexture.h"
#include "Light.h"
#include "Scene.h"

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
                RestoreDeviceObjects(0);
                mDeviceLost = false;
                mDeviceWasReset = true;
                return VX_NOTFOUND;  // -2: reset and restored, the frame was not shown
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
    // Polygon and font buffers, queries, and the particle,
    // projector, shadow and mesh buffers of every scene are released here
    // as their modules join the engine.
    ReleaseBufferPools(true, true);
    return VX_OK;
}

int32_t DX9Pipe::RestoreDeviceObjects(uint32_t) {
    SetTextureFilter(mAnisotropy, -1);
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* texture = TextureList.GetAtOrNull(i);
        if (!texture) break;
        if (!(texture->Flags() & SURF_RENDERTARGET)) continue;
        if (CreateSurfaceHW(texture, 1) != VX_OK) {
            ReportError(VX_FAIL, "Error restoring render target for texture %s", texture->GetName());
            return VX_FAIL;
        }
        texture->Fill(0, 0, texture->GetWidth(), texture->GetHeight(), 0);
    }
    for (Scene* scene = SceneList.First(); scene; scene = SceneList.Next()) {
        // The light's device-side data is rebuilt on its next use.
        if (Light* light = scene->GetDirectionalLight(0)) light->SetFlags(0x0F00);
        // The scene's meshes are uploaded again and its particle buffers
        // rebuilt as mesh upload and particles join the engine.
    }
    SetDefaultStates();
    return VX_OK;
}
