// The Direct3D 9 renderer's known state for a fresh or reset device: every
// render, sampler and texture-stage state the engine relies on, empty
// bindings, the fixed-function material, the pipe's own line and box buffers
// and the engine's global view.
#include <cstring>
#include <iterator>

#include "BufferFlags.h"
#include "DX9Pipe.h"
#include "EngineState.h"
#include "GraphicsMath.h"
#include "PipeState.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

enum : uint32_t { PIPEF_DEFAULTSTATES = 0x10000000 };

constexpr int32_t kScreenLineVertices = 64;
constexpr int32_t kWorldLineVertices = 1024;
constexpr uint32_t kLineBufferFlags = BUFF_WRITEONLY | BUFF_DYNAMIC | BUFF_DISCARD;

// The twelve edges of a box whose corners 0-3 are one face and 4-7 the
// opposite one.
constexpr uint16_t kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// Screen vertices are x, y, z, rhw, colour, u, v; lines drawn on the screen
// write only x, y and colour, so z and rhw are set once here.
constexpr size_t kScreenZOffset = 2 * sizeof(float);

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

    if (CreateVertexBuffer(&mScreenLineBuffer, kScreenLineVertices, STREAM_SCREEN, kLineBufferFlags) != VX_OK)
        return VX_FAIL;
    LockVertexBuffer(mScreenLineBuffer, 0, 0, STREAM_SCREEN);
    if (auto* vertices = static_cast<uint8_t*>(mScreenLineBuffer->LockedData(STREAM_SCREEN))) {
        const int32_t stride = mScreenLineBuffer->GetStreamStride(STREAM_SCREEN);
        const float zAndRhw[2] = {1.0f, 1.0f};
        for (int32_t v = 0; v < kScreenLineVertices; ++v)
            std::memcpy(vertices + size_t(v) * size_t(stride) + kScreenZOffset, zAndRhw, sizeof zAndRhw);
        UnlockVertexBuffer(mScreenLineBuffer, STREAM_SCREEN);
    }

    if (CreateVertexBuffer(&mWorldLineBuffer, kWorldLineVertices, STREAM_WORLD, kLineBufferFlags) != VX_OK)
        return VX_FAIL;
    LockVertexBuffer(mWorldLineBuffer, 0, 0, STREAM_WORLD);
    UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);

    if (CreateIndexBuffer(&mBoxIndexBuffer, int32_t(std::size(kBoxEdges)), BUFF_WRITEONLY) != VX_OK) return VX_FAIL;
    LockIndexBuffer(mBoxIndexBuffer, 0, 0);
    if (uint16_t* indices = mBoxIndexBuffer->LockedData()) {
        std::memcpy(indices, kBoxEdges, sizeof kBoxEdges);
        UnlockIndexBuffer(mBoxIndexBuffer);
    }

    // The engine's global view covers the screen the device now has.
    if (TheSceneHooks.placeGlobalView) TheSceneHooks.placeGlobalView();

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
// SetRenderState and SetZWrite: DX9StateCache.cpp.
