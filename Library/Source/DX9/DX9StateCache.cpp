// The Direct3D 9 renderer's state cache: a render state, stream or index
// buffer reaches the device only when it differs from what the device holds.
#include <iterator>

#include "DX9Pipe.h"
#include "PipeState.h"
#include "GraphicsVBuf.h"
#include "Mesh.h"
#include "RenderFlags.h"
#include "Surface.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "View.h"

void DX9Pipe::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    // A state number past the cache is sent as it is rather than written
    // past the array.
    if (uint32_t(state) >= 256) {
        if (mDevice) mDevice->SetRenderState(state, value);
        return;
    }
    if (mRenderStates[state] == value) return;
    mRenderStates[state] = value;
    if (mDevice) mDevice->SetRenderState(state, value);
}

void DX9Pipe::SetRenderFlags(uint32_t renderFlags, uint32_t blendPair, uint32_t alphaRef) {
    struct StatePair {
        D3DRENDERSTATETYPE state;
        uint32_t value;
    } pairs[16];
    int count = 0;
    auto add = [&](D3DRENDERSTATETYPE state, uint32_t value) { pairs[count++] = {state, value}; };
    // The blend halves that differ from the pair last sent.
    auto blendTo = [&](uint32_t pair) {
        if ((pair & 0xFFFF) != (mBlendPair & 0xFFFF)) add(D3DRS_SRCBLEND, pair & 0xFFFF);
        if ((pair >> 16) != (mBlendPair >> 16)) add(D3DRS_DESTBLEND, pair >> 16);
        mBlendPair = pair;
    };

    const uint32_t changed = renderFlags ^ mRenderFlags;
    const auto became = [&](uint32_t bit) { return (changed & bit) && (renderFlags & bit); };
    const auto cleared = [&](uint32_t bit) { return (changed & bit) && !(renderFlags & bit); };
    if (became(MRF_TWOSIDED)) add(D3DRS_CULLMODE, D3DCULL_NONE);
    if (cleared(MRF_TWOSIDED)) add(D3DRS_CULLMODE, uint32_t(mCullMode));
    if (changed & MRF_SPECULAR) add(D3DRS_SPECULARENABLE, (renderFlags & MRF_SPECULAR) ? 1 : 0);
    if (changed & MRF_ALPHATEST) add(D3DRS_ALPHATESTENABLE, (renderFlags & MRF_ALPHATEST) ? 1 : 0);
    if (became(MRF_BLEND)) {
        add(D3DRS_ALPHABLENDENABLE, 1);
        if (blendPair != mBlendPair) blendTo(blendPair);
    }
    if (cleared(MRF_BLEND)) {
        add(D3DRS_ALPHABLENDENABLE, 0);
        if (mBlendPair != BLENDPAIR_ONE_ZERO) blendTo(BLENDPAIR_ONE_ZERO);
    }
    // Clearing the additive or shading bits sets nothing: the states stay
    // until another bit sets them.
    if (became(MRF_ADDITIVE)) {
        add(D3DRS_ALPHABLENDENABLE, 1);
        if (mBlendPair != BLENDPAIR_ONE_ONE) blendTo(BLENDPAIR_ONE_ONE);
    }
    if (became(MRF_FLAT)) add(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    if (became(MRF_FLAT2)) add(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    if (became(MRF_GOURAUD)) add(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);

    if ((renderFlags & MRF_ALPHATEST) && alphaRef != mAlphaRef) {
        add(D3DRS_ALPHAREF, alphaRef);
        mAlphaRef = alphaRef;
    }
    if ((renderFlags & MRF_BLEND) && blendPair != mBlendPair) blendTo(blendPair);

    for (int i = 0; i < count; ++i) SetRenderState(pairs[i].state, pairs[i].value);
    mRenderFlags = renderFlags;
}

void DX9Pipe::SetStreamSource(GraphicsVBuf* stream) {
    if (!stream || !mDevice) return;
    const int32_t index = stream->mStreamIndex;
    if (index < 0 || index >= int32_t(std::size(mBoundStreams))) return;
    if (mBoundStreams[index] == stream->mVB) return;
    mBoundStreams[index] = stream->mVB;
    mLastResult = mDevice->SetStreamSource(UINT(index), stream->mVB, 0, UINT(stream->mStride));
}

void DX9Pipe::SetIndices(VantIndexBuffer* buffer) {
    if (!buffer || !mDevice) return;
    if (mBoundIndices == buffer->GetDeviceBuffer()) return;
    mBoundIndices = buffer->GetDeviceBuffer();
    mLastResult = mDevice->SetIndices(mBoundIndices);
}

void DX9Pipe::SetVertexStreams(VantVertexBuffer* buffer) {
    if (!buffer) return;
    const StreamKind mask = buffer->GetStreamMask();
    if (mask & STREAM_INTERLEAVED) {
        for (StreamKind kind : {STREAM_SCREEN, STREAM_WORLD, STREAM_WORLDBUMP, STREAM_PROJECTED, STREAM_LWORLD})
            if (mask & kind) {
                SetStreamSource(buffer->GetStream(kind));
                return;
            }
        return;
    }
    for (StreamKind kind : {STREAM_GEOMETRY, STREAM_BONE, STREAM_BUMP, STREAM_TEX0, STREAM_TEX1})
        if (mask & kind) SetStreamSource(buffer->GetStream(kind));
}

void DX9Pipe::BindStripBuffers(MeshStrip* strip) {
    if (!strip) return;
    if (VantVertexBuffer* vb = strip->mVB) {
        const StreamKind mask = vb->GetStreamMask();
        if (mask & STREAM_WORLD)
            SetStreamSource(vb->GetStream(STREAM_WORLD));
        else if (mask & STREAM_WORLDBUMP)
            SetStreamSource(vb->GetStream(STREAM_WORLDBUMP));
    }
    if (strip->mIB) SetIndices(strip->mIB);
}

// Depth writing has its own cached byte and is never in the state array.
void DX9Pipe::SetZWrite(bool on) {
    if (on == mZWrite) return;
    mZWrite = on;
    if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? 1 : 0);
}

// The whole current viewport: depth always, colour when the view asks for
// it; a view with a background has it copied in instead.
void DX9Pipe::Clear(View* view, uint32_t flags) {
    if (!view || !mDevice) return;
    DWORD targets = D3DCLEAR_ZBUFFER;
    D3DCOLOR color = 0;
    if (!(flags & 0x20000000)) {
        if (Surface* background = view->GetBackground()) {
            int32_t x = 0, y = 0, width = 0, height = 0;
            view->GetViewport(&x, &y, &width, &height);
            Surface* target = GetRenderTarget() ? GetRenderTarget() : ScreenSurface;
            if (target) background->Blit(0, 0, target, x, y, width, height, 0, width, height);
        } else if (view->Flags() & VIEWF_CLEAR) {
            targets |= D3DCLEAR_TARGET;
            color = view->GetClearColorPacked();
        }
    }
    mLastResult = mDevice->Clear(0, nullptr, targets, color, 1.0f, 0);
}
