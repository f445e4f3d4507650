#include <cstring>
#include <utility>
#include <vector>

#include "D3D9Device.h"
#include "TestDevice.h"

using namespace vxtest;

namespace {

// Records what reaches the rasterizer, and reads every vertex a buffer draw
// names so that the sanitizer would catch a read outside a buffer.
class RecordingRasterizer : public vxd3d9::RasterBackend {
public:
    // Depends on the device having checked the draw: the index buffer and stream 0 are used
    // without null or range checks, so a bad draw let through would read outside the buffers here.
    HRESULT Draw(vxd3d9::Device& device, const vxd3d9::DrawCall& call) override {
        calls.push_back(call);
        const vxd3d9::DeviceState& s = device.State();
        if (call.kind == vxd3d9::DrawCall::Kind::IndexedPrimitive) {
            // The const reference picks the const Data(), which does not count as a change of the
            // buffer's contents.
            const vxd3d9::IndexBuffer& ib = *s.indices;
            const vxd3d9::StreamBinding& b = s.streams[0];
            for (UINT i = 0; i < call.vertexCount; ++i) {
                WORD index;
                std::memcpy(&index, ib.Data() + (call.startIndex + i) * 2, 2);
                // The index is made signed before the base vertex is added, so that a negative
                // base can subtract. Index 7 with base 0, offset 0 and stride 28 gives byte 196 of
                // the 224.
                size_t at = b.offset + size_t(INT(index) + call.baseVertexIndex) * b.stride;
                // Touches the first byte of the vertex only; adding it to sum gives the read a
                // use.
                sum += b.buffer->Data()[at];
            }
        }
        // A fixed 10 samples a draw, whatever its size, lets the occlusion test foretell its
        // total.
        device.AddOcclusionSamples(10);
        return D3D_OK;
    }
    // Copies of the calls in order of arrival; a refused draw leaves no entry, so the size tells
    // how many got through.
    std::vector<vxd3d9::DrawCall> calls;
    unsigned sum = 0;
};

class DrawTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        installed = vxd3d9::DefaultRasterizer();
        // Installed before the device is made, and put back in TearDown after the base class has
        // finished, since the backend is a member of this fixture and must outlive its use.
        vxd3d9::SetDefaultRasterizer(&rasterizer);
        MakeWindowedDevice();
        // Room for 8 vertices of 28 bytes, the layout spelled out as struct V in
        // UserPointerDrawsUnbindStreamZero. The contents are never written, since only the ranges
        // matter here.
        ASSERT_EQ(device->CreateVertexBuffer(28 * 8, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(2 * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr),
                  D3D_OK);
        WORD* idx = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
        // Four triangles in two groups: indices 0 to 5 use vertices 0 to 3, and indices 6 to 11
        // use vertices 4 to 7.
        const WORD indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
        std::memcpy(idx, indices, sizeof indices);
        ib->Unlock();
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp has failed, so either buffer may still be
        // null.
        if (vb) vb->Release();
        if (ib) ib->Release();
        DeviceTest::TearDown();
        vxd3d9::SetDefaultRasterizer(installed);
    }
    // A failed ASSERT leaves only this function, not the test that called it.
    void Bind() {
        ASSERT_EQ(device->SetFVF(0x144), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, 0, 28), D3D_OK);
        ASSERT_EQ(device->SetIndices(ib), D3D_OK);
    }

    RecordingRasterizer rasterizer;
    // The rasterizer found in place at SetUp, restored by TearDown.
    vxd3d9::RasterBackend* installed = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
};

TEST_F(DrawTest, ValidDrawsReachTheRasterizer) {
    Bind();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // A strip of 6 triangles takes 6 + 2 vertices, exactly the 8 there are.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 6), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 4), D3D_OK);
    // The second half of the indices: 6 are read from index 6 on, and they name vertices 4 to 7.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 6, 2), D3D_OK);
    // Three separate lines take 6 vertices, 2 to 7, again ending exactly at the buffer's end.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, 2, 3), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(rasterizer.calls.size(), 4u);
    EXPECT_EQ(rasterizer.calls[0].vertexCount, 8u);
    EXPECT_EQ(rasterizer.calls[1].kind, vxd3d9::DrawCall::Kind::IndexedPrimitive);
    EXPECT_EQ(rasterizer.calls[1].vertexCount, 12u);
    EXPECT_EQ(rasterizer.calls[2].startIndex, 6u);
    vxd3d9::Device* d = vxd3d9::AsDevice(device);
    EXPECT_EQ(d->FrameDraws().size(), 4u);
    EXPECT_EQ(d->DrawCount(), 4u);
    // The list of draws belongs to one frame, so presenting empties it.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(d->FrameDraws().empty());
}

TEST_F(DrawTest, InvalidDrawsAreRefusedBeforeAnyRead) {
    // Outside a scene.
    Bind();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        HRESULT (*draw)(IDirect3DDevice9*);
    };
    // Against 8 vertices and 12 indices: three triangles need 9 vertices; start 8 is one past the
    // last; 6 + 9 indices make 15; base 1 turns index 7 into vertex 8; base -1 turns index 0 into
    // -1. In the last case three times 0x7FFFFFFF does not fit in 32 bits, so the vertex count
    // must not be trusted to 32-bit arithmetic.
    const Case cases[] = {
        {"past the vertex buffer", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3); }},
        {"start past the end", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_POINTLIST, 8, 1); }},
        {"unknown primitive", [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPRIMITIVETYPE(7), 0, 1); }},
        {"indices past the index buffer",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 6, 3); }},
        {"base vertex sends indices past the vertices",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 8, 0, 4); }},
        {"negative base below zero",
         [](IDirect3DDevice9* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 8, 0, 2); }},
        {"too many primitives",
         [](IDirect3DDevice9* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x7FFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.draw(device), D3DERR_INVALIDCALL);
    }
    // A stream offset shrinks what the stream holds.
    ASSERT_EQ(device->SetStreamSource(0, vb, 28, 28), D3D_OK);
    // Skipping 28 of the 224 bytes leaves 7 vertices: a strip of 6 triangles needs 8, a strip of 5
    // needs just 7.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 6), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 5), D3D_OK);
    // Nothing to read from: no stream, no layout, no indices.
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // The stream is bound again so that the missing indices are the only reason for the next
    // refusal; likewise the draw after SetFVF(0) needs no indices.
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 28), D3D_OK);
    ASSERT_EQ(device->SetIndices(nullptr), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetFVF(0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Only the strip of 5 triangles got through.
    EXPECT_EQ(rasterizer.calls.size(), 1u);
}

// A 32-bit index is checked whole: 0x10001 read as 16 bits would be vertex
// 1, inside the buffer.
TEST_F(DrawTest, ThirtyTwoBitIndicesAreCheckedWhole) {
    Bind();
    IDirect3DIndexBuffer9* wide = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(4 * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide, nullptr),
              D3D_OK);
    DWORD* idx = nullptr;
    ASSERT_EQ(wide->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // Triangle 0 (7, 1, 2) is valid and reaches the last vertex; triangle 1 ends in the index that
    // is too large.
    const DWORD indices[6] = {7, 1, 2, 0, 1, 0x10001};
    std::memcpy(idx, indices, sizeof indices);
    wide->Unlock();
    ASSERT_EQ(device->SetIndices(wide), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 3, 1), D3DERR_INVALIDCALL);
    // One bad index refuses the whole draw, its valid first triangle included.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(rasterizer.calls.size(), 1u);
    ASSERT_EQ(device->SetIndices(nullptr), D3D_OK);
    wide->Release();
}

// The index range a draw reads is kept per range of the buffer between
// draws; whichever way the indices change, the next draw is checked
// against the new ones.
TEST_F(DrawTest, IndexChecksFollowEveryChangeOfTheIndices) {
    Bind();
    // Writes index `at` (of the 12) through a lock of the given kind.
    struct Case {
        const char* what;
        void (*write)(IDirect3DIndexBuffer9* ib, UINT at, WORD value);
    };
    const Case cases[] = {
        {"a lock of the whole buffer",
         [](IDirect3DIndexBuffer9* ib, UINT at, WORD value) {
             WORD* idx = nullptr;
             ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
             idx[at] = value;
             ASSERT_EQ(ib->Unlock(), D3D_OK);
         }},
        {"a lock of just that index",
         [](IDirect3DIndexBuffer9* ib, UINT at, WORD value) {
             WORD* idx = nullptr;
             // Offset and size are in bytes, and the returned pointer already stands at the
             // offset, so the value goes to idx[0] and not to idx[at].
             ASSERT_EQ(ib->Lock(at * 2, 2, reinterpret_cast<void**>(&idx), D3DLOCK_NOOVERWRITE), D3D_OK);
             *idx = value;
             ASSERT_EQ(ib->Unlock(), D3D_OK);
         }},
        {"a read-only lock written through all the same",
         [](IDirect3DIndexBuffer9* ib, UINT at, WORD value) {
             WORD* idx = nullptr;
             // The flag does not keep the caller from writing through the pointer, so the device
             // may not take the indices as unchanged after such a lock.
             ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), D3DLOCK_READONLY), D3D_OK);
             idx[at] = value;
             ASSERT_EQ(ib->Unlock(), D3D_OK);
         }},
        {"nested locks",
         [](IDirect3DIndexBuffer9* ib, UINT at, WORD value) {
             WORD *outer = nullptr, *inner = nullptr;
             ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&outer), 0), D3D_OK);
             ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&inner), 0), D3D_OK);
             // This ends only the inner lock. The write comes after it through the outer pointer,
             // so a check made anew at the first unlock would miss it.
             ASSERT_EQ(ib->Unlock(), D3D_OK);
             outer[at] = value;
             ASSERT_EQ(ib->Unlock(), D3D_OK);
         }},
    };
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Triangles 0 (indices 0-2) and 1 (3-5), each drawn alone and
        // together, so that each range is kept before the change.
        auto draw = [&](UINT startIndex, UINT triangles) {
            return device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, startIndex, triangles);
        };
        // The second round meets ranges that have been checked already, and must give the same
        // answers.
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(draw(0, 1), D3D_OK);
            EXPECT_EQ(draw(3, 1), D3D_OK);
            EXPECT_EQ(draw(0, 2), D3D_OK);
        }
        // Index 4 belongs to triangle 1 only, so the range 0 to 2 stays valid while 3 to 5 and 0
        // to 5 now fail.
        c.write(ib, 4, 8);  // vertex 8 of 8: past the buffer
        EXPECT_EQ(draw(0, 1), D3D_OK);
        EXPECT_EQ(draw(3, 1), D3DERR_INVALIDCALL);
        EXPECT_EQ(draw(0, 2), D3DERR_INVALIDCALL);
        // Asked a second time, since a refusal must hold on repetition too.
        EXPECT_EQ(draw(3, 1), D3DERR_INVALIDCALL);
        // Puts back the value index 4 had at the start, which also readies the buffer for the next
        // case.
        c.write(ib, 4, 1);
        EXPECT_EQ(draw(3, 1), D3D_OK);
        EXPECT_EQ(draw(0, 2), D3D_OK);
    }
    // Drawn while the buffer stays locked: the caller may write between
    // any two draws.
    WORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3D_OK);
    // No lock or unlock comes between this write and the next draw, so nothing signals the change;
    // while the buffer is locked, each draw has to look at the indices afresh.
    idx[2] = 9;
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3DERR_INVALIDCALL);
    idx[2] = 2;
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3D_OK);
    // Written after the last draw and before the unlock, so the draw that follows must not rely on
    // the earlier good result.
    idx[2] = 9;
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
}

// The buffers' contents count a change at every lock and unlock, read-only
// ones included, and when their writable memory is taken; reading counts
// none.
TEST_F(DrawTest, BuffersCountChangesOfTheirContents) {
    vxd3d9::IndexBuffer& b = *static_cast<vxd3d9::IndexBuffer*>(ib);
    uint64_t version = b.ContentVersion();
    // Tells whether the count moved since the last call and then remembers the new value, so each
    // check covers only the steps just before it.
    auto changed = [&] {
        const bool moved = b.ContentVersion() != version;
        version = b.ContentVersion();
        return moved;
    };
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_TRUE(changed());
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    EXPECT_TRUE(changed());
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_TRUE(changed());
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    EXPECT_TRUE(changed());
    // An unlock without a matching lock is refused, and a refused call counts no change.
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_FALSE(changed());
    // as_const picks the const overload, which only reads.
    std::as_const(b).Data();
    EXPECT_FALSE(changed());
    // The overload for writing hands out memory that may be changed later unseen, so taking the
    // pointer counts as a change in itself.
    b.Data();
    EXPECT_TRUE(changed());
}

TEST_F(DrawTest, DeclarationStreamsAreAllChecked) {
    // Positions of 12 bytes come from stream 0 and texture coordinates of 8 bytes from stream 1,
    // so both streams must hold enough vertices for a draw.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(decl), D3D_OK);
    // At a stride of 12 the 224 bytes hold 18 vertices, so stream 0 is never what limits the draws
    // below.
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 12), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // stream 1 unbound
    IDirect3DVertexBuffer9* uv = nullptr;
    // Three vertices' worth: enough for the single triangle, but one short of the 4 that a strip
    // of 2 needs.
    ASSERT_EQ(device->CreateVertexBuffer(8 * 3, 0, 0, D3DPOOL_MANAGED, &uv, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, uv, 0, 8), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    uv->Release();
    decl->Release();
}

TEST_F(DrawTest, UserPointerDrawsUnbindStreamZero) {
    Bind();
    struct V {
        float x, y, z, rhw;
        DWORD colour;
        float u, v;
    } verts[4] = {};
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, verts, sizeof(V)), D3D_OK);
    // A made-up address that is not null, so that the null found afterwards must have been written
    // by GetStreamSource.
    IDirect3DVertexBuffer9* bound = reinterpret_cast<IDirect3DVertexBuffer9*>(uintptr_t(1));
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    // The indices reach vertex 3, the last of the 4 declared here; the same call declaring 3
    // vertices is refused below.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, verts, sizeof(V)),
              D3D_OK);
    IDirect3DIndexBuffer9* bi = reinterpret_cast<IDirect3DIndexBuffer9*>(uintptr_t(1));
    ASSERT_EQ(device->GetIndices(&bi), D3D_OK);
    EXPECT_EQ(bi, nullptr);
    // An index past the vertices the caller declared is refused.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 2, indices, D3DFMT_INDEX16, verts, sizeof(V)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, sizeof(V)), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // The two refused draws left no entry; calls[1] is the indexed one.
    ASSERT_EQ(rasterizer.calls.size(), 2u);
    EXPECT_EQ(rasterizer.calls[1].userIndexFormat, D3DFMT_INDEX16);
    // The recorded copies do not keep the caller's pointers.
    EXPECT_EQ(vxd3d9::AsDevice(device)->FrameDraws()[0].userVertices, nullptr);
}

TEST_F(DrawTest, LostDeviceDrawsNothing) {
    Bind();
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    vxd3d9::LoseDevice(device, 1);
    // On a lost device the draw still reports success, as Direct3D 9 applications expect, yet
    // nothing reaches the rasterizer.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_TRUE(rasterizer.calls.empty());
}

TEST_F(DrawTest, OcclusionQueriesCountWhatTheRasterizerReports) {
    Bind();
    // The first two polls after the query ends will find it not ready and the third gets the
    // result, as the three GetData calls below show.
    vxd3d9::SetQueryNotReadyPolls(2);
    IDirect3DQuery9* query = nullptr;
    // With a null result pointer this only asks whether the query type is supported and creates
    // nothing.
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    EXPECT_EQ(query->GetDataSize(), 4u);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    DWORD samples = 0;
    EXPECT_EQ(query->GetData(&samples, sizeof samples, 0), D3DERR_INVALIDCALL);  // still open
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_FALSE);
    // A poll without a buffer counts as one of the two.
    EXPECT_EQ(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), S_FALSE);
    EXPECT_EQ(query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH), S_OK);
    // Two draws at the recorder's 10 samples each; their primitive counts play no part.
    EXPECT_EQ(samples, 20u);
    query->Release();
}

}  // namespace
