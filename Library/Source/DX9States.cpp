// The Direct3D 9 renderer's known state for a fresh or reset device: every
// render, sampler and texture-stage state the engine relies on, empty
// bindings, the fixed-function material, the pipe's own line and box buffers
// and the engine's global view.
#include <cstring>

#include "DX9Pipe.h"
#include "EngineState.h"
#include "GraphicsMath.h"

namespace {

enum : uint32_t { PIPEF_DEFAULTSTATES = 0x10000000 };

// The pipe's own line and box buffers are made through the buffer module
// (the renderer's vertex and index buffer operations). Until that module is
// part of the engine no renderer can make them, and the default states are
// complete without them; the line and box drawing that uses them arrives
// with the same module.
constexpr bool kBufferModulePresent = false;

const D3DCOLORVALUE kWhiteClear = {1.0f, 1.0f, 1.0f, 0.0f};

}  // namespace

int32_t DX9Pipe::SetDefaultStates() {
    if (Flags() & PIPEF_DEFAULTSTATES) return VX_OK;
    std::memset(mRenderStates, 0xFF, sizeof mRenderStates);

    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_CULLMODE, uint32_t(mCullMode));
    SetRenderState(D3DRS_DITHERENABLE, TRUE);
    SetRenderState(D3DRS_FOGENABLE, FALSE);
    mClipping = true;
    SetRenderState(D3DRS_CLIPPING, TRUE);
    SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
    SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    SetZWrite(true);
    SetRenderState(D3DRS_TEXTUREFACTOR, mTextureFactor);
    SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    SetRenderState(D3DRS_ALPHAREF, 63);
    mAlphaRef = 63;
    SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    mBlendPair = 0x10002;  // source ONE, destination ZERO

    Matrix identity;
    const Matrix* unit = TheGraphicsMath ? static_cast<const Matrix*>(TheGraphicsMath) : &identity;
    SetTransform(2, unit);
    SetTransform(4, unit);
    if (mDevice) {
        D3DMATRIX world;
        std::memcpy(&world, unit->Floats(), sizeof world);
        mLastResult = mDevice->SetTransform(D3DTS_WORLD, &world);
    }

    SetRenderFlags(0x100, mBlendPair, mAlphaRef);

    for (uint32_t s = 0; s < uint32_t(kNumSamplers); ++s) {
        mStageStates[s].Reset(s);
        mSamplers[s].Reset(s, TestFlags(Flags(), PIPEF_LINEARMIP) != 0);
        mBoundStreams[s] = nullptr;
        if (mDevice) {
            mDevice->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            mDevice->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            mDevice->SetStreamSource(s, nullptr, 0, 0);
        }
    }

    mBoundIndices = nullptr;
    mBoundVertexShader = nullptr;
    mBoundDecl = nullptr;
    mBoundFVF = 0x144;
    mBoundPixelShader = nullptr;
    if (mDevice) {
        mDevice->SetIndices(nullptr);
        mDevice->SetVertexShader(nullptr);
        mDevice->SetFVF(0x144);
        mDevice->SetPixelShader(nullptr);
        D3DMATERIAL9 material = {};
        material.Diffuse = kWhiteClear;
        material.Ambient = kWhiteClear;
        material.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
        material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        material.Power = 0.0f;
        mLastResult = mDevice->SetMaterial(&material);
    }

    SetRenderState(D3DRS_COLORVERTEX, FALSE);
    SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    SetRenderState(D3DRS_LIGHTING, FALSE);

    if (kBufferModulePresent) {
        if (CreateVertexBuffer(&mScreenLineBuffer, 64, 0x2000, 2 | 4 | 8) != VX_OK) return VX_FAIL;
        LockVertexBuffer(mScreenLineBuffer, 0, 0, 0x2000);
        UnlockVertexBuffer(mScreenLineBuffer, 0x2000);
        if (CreateVertexBuffer(&mWorldLineBuffer, 1024, 0x1000, 2 | 4 | 8) != VX_OK) return VX_FAIL;
        LockVertexBuffer(mWorldLineBuffer, 0, 0, 0x1000);
        UnlockVertexBuffer(mWorldLineBuffer, 0x1000);
        if (CreateIndexBuffer(&mBoxIndexBuffer, 24, 2) != VX_OK) return VX_FAIL;
        LockIndexBuffer(mBoxIndexBuffer, 0, 0);
        UnlockIndexBuffer(mBoxIndexBuffer);
    }

    // The engine's global view is placed here, at (0, 0, 150) looking down
    // its axis over the whole screen (SetPosition, SetOrientation, SetViewport
    // in fractions, SetClipPlanes 0.1 and 1.0, SetFOV 90 and 90, then
    // UpdateMatrices for the view matrix, viewport and projection), once the
    // view's placement operations are part of the engine.

    SetFlags(PIPEF_DEFAULTSTATES);
    return VX_OK;
}

// Every buffer that exists is destroyed whether or not the default states
// were completed: a failed SetDefaultStates may have made some, and a device
// cannot be reset while they live.
void DX9Pipe::ReleaseDefaultBuffers() {
    if (mScreenLineBuffer) {
        DestroyVertexBuffer(mScreenLineBuffer, 0);
        mScreenLineBuffer = nullptr;
    }
    if (mWorldLineBuffer) {
        DestroyVertexBuffer(mWorldLineBuffer, 0);
        mWorldLineBuffer = nullptr;
    }
    if (mBoxIndexBuffer) {
        DestroyIndexBuffer(mBoxIndexBuffer);
        mBoxIndexBuffer = nullptr;
    }
    mFogEnabled = 0;
    mFogColor = 0;
    mFogDensity = 0.0f;
    mFogStart = 0.0f;
    mFogEnd = 0.0f;
    mFogMode = 0;
    ClearFlags(PIPEF_DEFAULTSTATES);
}

// The render-state cache: a state reaches the device only when its value
// changes.
void DX9Pipe::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    const uint32_t index = uint32_t(state);
    if (index >= 256 || mRenderStates[index] == value) return;
    mRenderStates[index] = value;
    if (mDevice) mDevice->SetRenderState(state, value);
}

// Depth writing bypasses the cache and keeps its own byte.
void DX9Pipe::SetZWrite(bool on) {
    if (on == mZWrite) return;
    mZWrite = on;
    if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE);
}
