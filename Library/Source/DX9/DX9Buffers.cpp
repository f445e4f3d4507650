// Vertex and index buffers of the Direct3D 9 renderer.
#include "BufferCreation.h"
#include "DX9Pipe.h"
#include "Shader.h"
#include "GraphicsTexture.h"
#include "RenderFlags.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

// The lock flags a buffer's own flags ask for.
uint32_t LockFlagsFor(uint32_t bufferFlags) {
    uint32_t lockFlags = TestFlags(bufferFlags, BUFF_READBACK) ? D3DLOCK_READONLY : 0;
    if (TestFlags(bufferFlags, BUFF_DYNAMIC))
        lockFlags |= TestFlags(bufferFlags, BUFF_DISCARD) ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
    return lockFlags;
}

}  // namespace

int32_t DX9Pipe::CreateVertexBuffer(VantVertexBuffer** buffer, int32_t vertexCount, StreamKind streams,
                                    uint32_t flags) {
    bool made = false;
    if (!TakeBuffer(buffer, "Invalid VANT vertex buffer pointer", &made)) return VX_FAIL;
    (*buffer)->Clear();
    (*buffer)->Assign((TestFlags(Flags(), PIPEF_SOFTWAREVP) ? uint32_t(BUFF_SOFTWARE) : 0u) | (flags & BUFF_CREATION));
    if ((*buffer)->CreateStreams(mDevice, vertexCount, streams) == VX_OK) {
        ++mObjectsCreated;
        return VX_OK;
    }
    if (made) {
        delete *buffer;
        *buffer = nullptr;
    }
    ReportError(VX_FAIL, "Error creating DirectX vertex buffer");
    return VX_FAIL;
}

void DX9Pipe::DestroyVertexBuffer(VantVertexBuffer* buffer, StreamKind streams) {
    if (!buffer) return;
    buffer->ReleaseStreams(streams);
    // A pool buffer that a pool still lists goes with the pools' sweep; one
    // that was dropped from its pool while held is its last holder's to
    // delete.
    if (TestFlags(buffer->Flags(), BUFF_POOLED) && VertexPoolHolding(buffer))
        ReleaseBufferPools(true, false);
    else
        delete buffer;
}

void DX9Pipe::LockVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount, StreamKind streams) {
    if (buffer) buffer->Lock(LockFlagsFor(buffer->Flags()), startVertex, vertexCount, streams);
}

void DX9Pipe::UnlockVertexBuffer(VantVertexBuffer* buffer, StreamKind streams) {
    if (buffer) buffer->Unlock(streams);
}

int32_t DX9Pipe::CreateIndexBuffer(VantIndexBuffer** buffer, int32_t indexCount, uint32_t flags) {
    bool made = false;
    if (!TakeBuffer(buffer, "Invalid VANT index buffer pointer", &made)) return VX_FAIL;
    (*buffer)->Clear();
    (*buffer)->Assign((TestFlags(Flags(), PIPEF_SOFTWAREVP) ? uint32_t(BUFF_SOFTWARE) : 0u) | (flags & BUFF_CREATION));
    if ((*buffer)->Create(mDevice, indexCount) == VX_OK) {
        ++mObjectsCreated;
        return VX_OK;
    }
    // A buffer made here goes again, as a failed vertex buffer does, rather
    // than being left to a caller that no longer knows of it.
    if (made) {
        delete *buffer;
        *buffer = nullptr;
    }
    ReportError(VX_FAIL, "Error creating DirectX index buffer");
    return VX_FAIL;
}

void DX9Pipe::DestroyIndexBuffer(VantIndexBuffer* buffer) {
    if (!buffer) return;
    buffer->ReleaseDevice();
    if (TestFlags(buffer->Flags(), BUFF_POOLED) && IndexPoolHolding(buffer))
        ReleaseBufferPools(false, true);
    else
        delete buffer;
}

void DX9Pipe::LockIndexBuffer(VantIndexBuffer* buffer, int32_t startIndex, int32_t indexCount) {
    if (!buffer || !buffer->GetDeviceBuffer()) return;
    buffer->Lock(D3DLOCK_NOSYSLOCK | LockFlagsFor(buffer->Flags()), startIndex, indexCount);
}

void DX9Pipe::UnlockIndexBuffer(VantIndexBuffer* buffer) {
    if (buffer) buffer->Unlock();
}

// Fonts and polygons: a list or fan of triangles without depth test.
void DX9Pipe::DrawVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount, Shader* shader,
                               GraphicsTexture* texture, uint32_t materialFlags, uint32_t textureFlags,
                               uint32_t alphaRef, int32_t fanTriangles) {
    if (!buffer) return;
    SetRenderState(D3DRS_ZENABLE, 0);
    uint32_t renderFlags = MRF_GOURAUD;
    uint32_t blendPair = BLENDPAIR_ONE_ZERO;
    if (texture) {
        if (!MakeTextureResident(texture)) {
            SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
            return;
        }
        mStageStates[0].SetColorPreset(4);
        mSamplers[0].SetTexture(texture);
        mSamplers[0].SetAddressU((textureFlags & 0x400) ? SAM_CLAMP : SAM_WRAP);
        mSamplers[0].SetAddressV((textureFlags & 0x800) ? SAM_CLAMP : SAM_WRAP);
        if (materialFlags & 0x40) renderFlags |= MRF_SPECULAR;
        if (textureFlags & 0x80) {  // chroma key
            renderFlags |= MRF_ALPHATEST;
            mStageStates[0].SetAlphaPreset(3);
        }
        if (materialFlags & 0x20) {
            renderFlags |= MRF_BLEND;
            blendPair = BLENDPAIR_SRCALPHA_INVSRCALPHA;
            mStageStates[0].SetAlphaPreset(2);
        }
    } else {
        mStageStates[0].SetColorPreset(0);
        if (materialFlags & 0x20) {
            renderFlags |= MRF_BLEND;
            mStageStates[0].SetAlphaPreset(2);
            blendPair = BLENDPAIR_INVSRCALPHA_SRCALPHA;
        }
    }
    SetRenderFlags(renderFlags, blendPair, alphaRef);
    mStageStates[1].Disable();
    if (shader) SetShader(shader, 0, 0);
    SetVertexStreams(buffer);
    // No strip, so no material and no instance; world vertices are placed
    // by the view applied last (a polygon applies its own or the global
    // view first). Screen vertices arrive transformed and ignore it.
    if (VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr)
        vertexShader->SetConstants(GetCurrentView(), nullptr, false);
    if (mDevice) {
        mLastResult = fanTriangles
                          ? mDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, UINT(startVertex), UINT(fanTriangles))
                          : mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(startVertex), UINT(vertexCount / 3));
    }
    SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
}
