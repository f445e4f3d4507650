// Scenes and draws: every draw is checked against the bound buffers before
// anything reads a vertex, then recorded and handed to the rasterizer.
#include <algorithm>
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Device.h"

namespace vxd3d9 {

// Sets mInScene, the flag CheckDraw tests before every draw. A second BeginScene without an
// EndScene between is refused and leaves the open scene as it was.
HRESULT Device::BeginScene() {
    VX_D3D9_CALL("IDirect3DDevice9::BeginScene");
    if (mInScene) return c.Return(D3DERR_INVALIDCALL);
    mInScene = true;
    return c.Return(D3D_OK);
}

// Clears only the flag; nothing is drawn or flushed from here.
HRESULT Device::EndScene() {
    VX_D3D9_CALL("IDirect3DDevice9::EndScene");
    if (!mInScene) return c.Return(D3DERR_INVALIDCALL);
    mInScene = false;
    return c.Return(D3D_OK);
}

namespace {

// Bytes one vertex of a stream occupies under the current vertex layout
// (0 when the stream is not used).
UINT StreamVertexBytes(const DeviceState& s, UINT stream) {
    // A bound declaration wins over the FVF. The result is the furthest end of any element, so
    // elements may come in any order: three floats at offset 0 and a colour at offset 12 give
    // max(12, 16) = 16.
    if (s.declaration) {
        UINT end = 0;
        for (const D3DVERTEXELEMENT9& e : s.declaration->Elements())
            if (e.Stream == stream) end = std::max(end, UINT(e.Offset) + DeclTypeSize(e.Type));
        return end;
    }
    // An FVF describes a single interleaved stream, so streams above 0 count as unused.
    return stream == 0 ? FvfVertexSize(s.fvf) : 0;
}

// Bounds the memory mFrameDraws can take. Draws past the limit are still counted and still reach
// the rasterizer; they just aren't recorded.
constexpr size_t kMaxRecordedDraws = 65536;

}  // namespace

// Whether every used stream can supply the vertices from its offset; fails
// when a used stream is unbound or too short. A layout that uses no stream
// (a declaration without elements, for a vertex program without inputs)
// reads nothing and is valid.
HRESULT Device::ValidateStreams(UINT firstVertex, UINT vertexCount) const {
    // Summed in 64 bits, so a large firstVertex plus the count cannot wrap to a small number and
    // pass the length test.
    uint64_t needed = uint64_t(firstVertex) + vertexCount;
    for (UINT i = 0; i < kMaxStreams; ++i) {
        UINT bytes = StreamVertexBytes(mState, i);
        if (bytes == 0) continue;
        const StreamBinding& b = mState.streams[i];
        if (!b.buffer) return D3DERR_INVALIDCALL;
        // The last vertex needs only its own bytes, not a whole stride. With offset 0, stride 32,
        // 16 bytes per vertex and 100 vertices, the end is 99 * 32 + 16 = 3184, so a buffer of
        // 3184 bytes is enough.
        uint64_t last = uint64_t(b.offset) + (needed - 1) * b.stride + bytes;
        if (b.stride == 0 && needed > 0) last = uint64_t(b.offset) + bytes;
        if (last > b.buffer->Length()) return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Last step of all four draw calls, reached only after their checks. Without a rasterizer the draw
// is counted and recorded, and reports success.
HRESULT Device::SubmitDraw(DrawCall& call) {
    ++mDrawCount;
    if (mFrameDraws.size() < kMaxRecordedDraws) {
        // The recorded copy outlives this call but the caller's memory need not, so its pointers
        // are cleared. The rasterizer gets the original call with the pointers intact.
        DrawCall kept = call;
        kept.userVertices = nullptr;
        kept.userIndices = nullptr;
        mFrameDraws.push_back(kept);
    }
    return mRasterizer ? mRasterizer->Draw(*this, call) : D3D_OK;
}

// Checks shared by every draw; D3D_OK, an error, or S_FALSE for a draw that
// is valid but draws nothing.
HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, UINT primitiveCount) const {
    bool layout = mState.declaration || mState.fvf;
    if (!mInScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !layout) return D3DERR_INVALIDCALL;
    if (primitiveCount > Caps().MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    // Tested after the argument checks, so a bad type or a missing layout is an error even for an
    // empty draw or on a lost device.
    if (primitiveCount == 0 || IsLost()) return S_FALSE;
    return D3D_OK;
}

namespace {

// Fills what all four kinds share. vertexCount follows from the primitive type: 10 triangles take
// 30 vertices as a list and 12 as a strip. Callers treat a count of 0 as an invalid draw.
DrawCall NewDraw(DrawCall::Kind kind, D3DPRIMITIVETYPE type, UINT primitiveCount) {
    DrawCall call;
    call.kind = kind;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.vertexCount = VerticesForPrimitives(type, primitiveCount);
    return call;
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    VX_D3D9_CALL("IDirect3DDevice9::DrawPrimitive", primitiveType, startVertex, primitiveCount);
    HRESULT hr = CheckDraw(primitiveType, primitiveCount);
    // S_FALSE is internal to CheckDraw; the application sees D3D_OK for a draw that has nothing to
    // do.
    if (hr != D3D_OK) return c.Return(hr == S_FALSE ? D3D_OK : hr);
    DrawCall call = NewDraw(DrawCall::Kind::Primitive, primitiveType, primitiveCount);
    call.startVertex = startVertex;
    if (call.vertexCount == 0 || FAILED(ValidateStreams(startVertex, call.vertexCount)))
        return c.Return(D3DERR_INVALIDCALL);
    return c.Return(SubmitDraw(call));
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primCount) {
    VX_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitive", primitiveType, baseVertexIndex, minVertexIndex, numVertices,
                 startIndex, primCount);
    HRESULT hr = CheckDraw(primitiveType, primCount);
    // Looked at only once CheckDraw gives D3D_OK, so a draw of zero primitives succeeds without an
    // index buffer.
    if (hr == D3D_OK && !mState.indices) hr = D3DERR_INVALIDCALL;
    if (hr != D3D_OK) return c.Return(hr == S_FALSE ? D3D_OK : hr);
    DrawCall call = NewDraw(DrawCall::Kind::IndexedPrimitive, primitiveType, primCount);
    call.baseVertexIndex = baseVertexIndex;
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;

    // Every index the draw reads must lie in the index buffer, and every
    // vertex it names inside each bound stream.
    const IndexBuffer& ib = *mState.indices;
    uint64_t indexEnd = uint64_t(startIndex) + call.vertexCount;
    // Must come before IndexRange, which reads these indices. With 16-bit indices, startIndex 6
    // and 30 indices, the end is 36 * 2 = 72 bytes.
    if (call.vertexCount == 0 || indexEnd * ib.IndexSize() > ib.Length()) return c.Return(D3DERR_INVALIDCALL);
    DWORD first = 0, last = 0;
    mState.indices->IndexRange(startIndex, call.vertexCount, first, last);
    // Signed 64-bit, because baseVertexIndex may be negative: a lowest index of 5 with base -5
    // gives vertex 0 and passes, while base -6 gives -1 and is refused. The range comes from the
    // indices themselves, not from minVertexIndex and numVertices.
    int64_t lowest = int64_t(first) + baseVertexIndex, highest = int64_t(last) + baseVertexIndex;
    if (lowest < 0 || highest > int64_t(0xFFFFFFFFu) ||
        FAILED(ValidateStreams(UINT(lowest), UINT(highest - lowest + 1))))
        return c.Return(D3DERR_INVALIDCALL);
    call.lowestVertex = DWORD(lowest);
    call.highestVertex = DWORD(highest);
    return c.Return(SubmitDraw(call));
}

// Drawing from user memory leaves stream 0 unbound, as in Direct3D 9.
void Device::UnbindStreamZero() {
    // Unlike SetStreamSource with null, this also clears offset and stride. The stream's frequency
    // stays.
    Rebind(mState.streams[0].buffer, static_cast<VertexBuffer*>(nullptr));
    mState.streams[0].offset = 0;
    mState.streams[0].stride = 0;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                                UINT vertexStreamZeroStride) {
    VX_D3D9_CALL("IDirect3DDevice9::DrawPrimitiveUP", primitiveType, primitiveCount, vertexStreamZeroData,
                 vertexStreamZeroStride);
    if (!vertexStreamZeroData || vertexStreamZeroStride == 0) return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = CheckDraw(primitiveType, primitiveCount);
    if (FAILED(hr)) return c.Return(hr);
    // Placed between the two tests of hr: a refused draw keeps the application's binding, while a
    // valid draw that draws nothing still loses it.
    UnbindStreamZero();
    if (hr == S_FALSE) return c.Return(D3D_OK);
    DrawCall call = NewDraw(DrawCall::Kind::PrimitiveUP, primitiveType, primitiveCount);
    call.userVertices = vertexStreamZeroData;
    call.userStride = vertexStreamZeroStride;
    if (call.vertexCount == 0) return c.Return(D3DERR_INVALIDCALL);
    return c.Return(SubmitDraw(call));
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                       const void* vertexStreamZeroData, UINT vertexStreamZeroStride) {
    VX_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitiveUP", primitiveType, minVertexIndex, numVertices, primitiveCount,
                 indexData, indexDataFormat, vertexStreamZeroData, vertexStreamZeroStride);
    if (!indexData || !vertexStreamZeroData || vertexStreamZeroStride == 0 || numVertices == 0 ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = CheckDraw(primitiveType, primitiveCount);
    if (FAILED(hr)) return c.Return(hr);
    UnbindStreamZero();
    // The index buffer goes the same way as stream 0, so the application must call SetIndices
    // again before its next DrawIndexedPrimitive.
    Rebind(mState.indices, static_cast<IndexBuffer*>(nullptr));
    if (hr == S_FALSE) return c.Return(D3D_OK);
    DrawCall call = NewDraw(DrawCall::Kind::IndexedPrimitiveUP, primitiveType, primitiveCount);
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.userVertices = vertexStreamZeroData;
    call.userStride = vertexStreamZeroStride;
    call.userIndices = indexData;
    call.userIndexFormat = indexDataFormat;
    if (call.vertexCount == 0) return c.Return(D3DERR_INVALIDCALL);
    // The caller's vertex memory holds minVertexIndex + numVertices vertices.
    DWORD first = 0, last = 0;
    ScanIndexRange(static_cast<const BYTE*>(indexData), indexDataFormat == D3DFMT_INDEX32 ? 4 : 2, call.vertexCount,
                   first, last);
    // The indices must stay inside the range the caller declared. With minVertexIndex 10 and
    // numVertices 20, indices 10 to 29 pass and 30 is refused; the 64-bit sum keeps a large pair
    // from wrapping.
    if (first < minVertexIndex || uint64_t(last) >= uint64_t(minVertexIndex) + numVertices)
        return c.Return(D3DERR_INVALIDCALL);
    return c.Return(SubmitDraw(call));
}

}  // namespace vxd3d9
