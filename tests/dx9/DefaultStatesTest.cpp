// The renderer's known device state after SetDefaultStates, on a new device
// and after a reset, and the release of what it made.
#include <cstring>
#include <vector>

#include "ShaderDevice.h"
#include "SurfaceTestSupport.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

// Checks the default states from both sides: what the device reports when asked, and what the
// pipe's cached members say. ExpectDefaults holds the complete list and ends with the pipe's own
// line and box buffers. The tests reach it by calling SetDefaultStates directly or by losing the
// device and letting Flip reset it, so one set of expectations covers both ways.
class DefaultStatesTest : public SurfaceTest {
protected:
    DWORD RenderState(D3DRENDERSTATETYPE state) {
        // A value that no expected state has, so a query that fails to write its result shows up
        // as a mismatch.
        DWORD value = 0xDEADBEEF;
        Device()->GetRenderState(state, &value);
        return value;
    }

    void ExpectDefaults() {
        // The texture factor is read from the pipe at the time of the check, so that entry tests
        // agreement between cache and device and not a fixed colour.
        const struct {
            D3DRENDERSTATETYPE state;
            DWORD value;
        } states[] = {
            {D3DRS_FILLMODE, D3DFILL_SOLID},
            {D3DRS_CULLMODE, D3DCULL_CCW},
            {D3DRS_DITHERENABLE, TRUE},
            {D3DRS_FOGENABLE, FALSE},
            {D3DRS_CLIPPING, TRUE},
            {D3DRS_NORMALIZENORMALS, FALSE},
            {D3DRS_ZENABLE, 1},
            {D3DRS_ZFUNC, D3DCMP_LESS},
            {D3DRS_ZWRITEENABLE, TRUE},
            {D3DRS_TEXTUREFACTOR, Pipe()->mTextureFactor},
            {D3DRS_ALPHATESTENABLE, FALSE},
            {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
            {D3DRS_ALPHAREF, 63},
            {D3DRS_SPECULARENABLE, FALSE},
            {D3DRS_ALPHABLENDENABLE, FALSE},
            {D3DRS_SRCBLEND, D3DBLEND_ONE},
            {D3DRS_DESTBLEND, D3DBLEND_ZERO},
            {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
            {D3DRS_COLORVERTEX, FALSE},
            {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
            {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1},
            {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
            {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
            {D3DRS_LIGHTING, FALSE},
        };
        for (const auto& s : states) EXPECT_EQ(RenderState(s.state), s.value) << "render state " << s.state;
        for (DWORD s = 0; s < 8; ++s) {
            DWORD filter = 0;
            Device()->GetSamplerState(s, D3DSAMP_MINFILTER, &filter);
            EXPECT_EQ(filter, DWORD(D3DTEXF_LINEAR)) << "sampler " << s;
            Device()->GetSamplerState(s, D3DSAMP_MAGFILTER, &filter);
            EXPECT_EQ(filter, DWORD(D3DTEXF_LINEAR)) << "sampler " << s;
            DWORD op = 0;
            Device()->GetTextureStageState(s, D3DTSS_COLOROP, &op);
            EXPECT_EQ(op, DWORD(D3DTOP_MODULATE)) << "stage " << s;
            Device()->GetTextureStageState(s, D3DTSS_TEXCOORDINDEX, &op);
            // Each stage uses the texture coordinate set of its own number.
            EXPECT_EQ(op, s);
            IDirect3DVertexBuffer9* stream = nullptr;
            UINT offset = 0, stride = 0;
            Device()->GetStreamSource(s, &stream, &offset, &stride);
            EXPECT_EQ(stream, nullptr);
            // The cached binding has to be null like the device's. A stale entry could make the
            // pipe skip a bind it needs.
            EXPECT_EQ(Pipe()->mBoundStreams[s], nullptr);
            EXPECT_EQ(Pipe()->mStageStates[s].GetColorPreset(), 4);
            EXPECT_EQ(Pipe()->mSamplers[s].GetIndex(), s);
        }
        DWORD fvf = 0;
        Device()->GetFVF(&fvf);
        // This is D3DFVF_XYZRHW, D3DFVF_DIFFUSE and D3DFVF_TEX1 combined: 16 + 4 + 8 = 28 bytes,
        // the vertex size of the screen line buffer below.
        EXPECT_EQ(fvf, 0x144u);
        EXPECT_EQ(Pipe()->mBoundFVF, 0x144u);
        // Starts as a non-null value so that the null found afterwards must have been written by
        // the device. The pixel shader and the index buffer are queried the same way.
        IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
        Device()->GetVertexShader(&vs);
        EXPECT_EQ(vs, nullptr);
        IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
        Device()->GetPixelShader(&ps);
        EXPECT_EQ(ps, nullptr);
        IDirect3DIndexBuffer9* indices = reinterpret_cast<IDirect3DIndexBuffer9*>(1);
        Device()->GetIndices(&indices);
        EXPECT_EQ(indices, nullptr);
        EXPECT_EQ(Pipe()->mBoundVertexShader, nullptr);
        EXPECT_EQ(Pipe()->mBoundPixelShader, nullptr);
        EXPECT_EQ(Pipe()->mBoundDecl, nullptr);
        D3DMATERIAL9 m{};
        Device()->GetMaterial(&m);
        EXPECT_EQ(m.Diffuse.r, 1.0f);
        EXPECT_EQ(m.Diffuse.a, 0.0f);
        EXPECT_EQ(m.Specular.a, 1.0f);
        EXPECT_EQ(m.Power, 0.0f);
        D3DMATRIX world{};
        Device()->GetTransform(D3DTS_WORLD, &world);
        EXPECT_EQ(world._11, 1.0f);
        EXPECT_EQ(world._12, 0.0f);
        EXPECT_EQ(Pipe()->mBlendPair, 0x10002u);
        // The same 63 that the device reports for D3DRS_ALPHAREF.
        EXPECT_EQ(Pipe()->mAlphaRef, 63u);
        // SetDefaultStates sets this bit and ReleaseDefaultBuffers clears it; while it is set,
        // another SetDefaultStates does nothing.
        EXPECT_NE(Pipe()->Flags() & 0x10000000u, 0u);
        ExpectDefaultBuffers();
    }

    // The bytes of a device buffer, read back.
    template <class Buffer>
    static std::vector<uint8_t> Contents(Buffer* buffer, UINT size) {
        void* data = nullptr;
        // An offset and size of 0 lock the entire buffer. On failure an empty vector comes back,
        // so callers assert the size before they index into it.
        if (!buffer || FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data) return {};
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        buffer->Unlock();
        return bytes;
    }

    // The pipe's own line and box buffers, their sizes and what is written
    // into them.
    void ExpectDefaultBuffers() {
        // An ASSERT that fails in this helper ends only the helper; the calling test goes on.
        VantVertexBuffer* screen = Pipe()->mScreenLineBuffer;
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->Num(), 64);
        EXPECT_EQ(screen->GetStreamMask(), StreamKind(STREAM_SCREEN));
        IDirect3DVertexBuffer9* screenVB = screen->GetStreamBuffer(STREAM_SCREEN);
        ASSERT_NE(screenVB, nullptr);
        D3DVERTEXBUFFER_DESC vdesc{};
        screenVB->GetDesc(&vdesc);
        EXPECT_EQ(vdesc.Size, 64u * 28u);
        EXPECT_EQ(vdesc.FVF, 0x144u);
        EXPECT_EQ(vdesc.Pool, D3DPOOL_DEFAULT);
        EXPECT_NE(vdesc.Usage & D3DUSAGE_DYNAMIC, 0u);
        const std::vector<uint8_t> vertices = Contents(screenVB, vdesc.Size);
        ASSERT_EQ(vertices.size(), size_t(64 * 28));
        for (size_t v = 0; v < 64; ++v) {
            float zw[2] = {};
            // In each 28-byte vertex x and y fill bytes 0 to 7, z is at 8 and rhw at 12. Both are
            // written once as 1.0, so code that draws lines need not set them.
            std::memcpy(zw, vertices.data() + v * 28 + 8, sizeof zw);
            EXPECT_EQ(zw[0], 1.0f) << "z of vertex " << v;
            EXPECT_EQ(zw[1], 1.0f) << "rhw of vertex " << v;
        }

        VantVertexBuffer* world = Pipe()->mWorldLineBuffer;
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->Num(), 1024);
        EXPECT_EQ(world->GetStreamMask(), StreamKind(STREAM_WORLD));
        ASSERT_NE(world->GetStreamBuffer(STREAM_WORLD), nullptr);
        world->GetStreamBuffer(STREAM_WORLD)->GetDesc(&vdesc);
        EXPECT_EQ(vdesc.Size, 1024u * 64u);

        VantIndexBuffer* box = Pipe()->mBoxIndexBuffer;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Num(), 24);
        ASSERT_NE(box->GetDeviceBuffer(), nullptr);
        D3DINDEXBUFFER_DESC idesc{};
        box->GetDeviceBuffer()->GetDesc(&idesc);
        // 24 indices of 16 bits, two for each of the box's 12 edges.
        EXPECT_EQ(idesc.Size, 48u);
        EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
        const std::vector<uint8_t> bytes = Contents(box->GetDeviceBuffer(), idesc.Size);
        ASSERT_EQ(bytes.size(), 48u);
        uint16_t edges[24] = {};
        std::memcpy(edges, bytes.data(), sizeof edges);
        // Read in pairs: the four edges around corners 0 to 3, the four around 4 to 7, then the
        // four that join corner n to corner n + 4.
        const uint16_t expected[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
        for (int i = 0; i < 24; ++i) EXPECT_EQ(edges[i], expected[i]) << "index " << i;
        EXPECT_FALSE(box->Flags() & BUFF_LOCKED);
    }
};

TEST_F(DefaultStatesTest, AreOnTheDeviceAfterSetDefaultStatesAndAfterAReset) {
    Start();
    // The texture stages are set through the device the shaders record.
    SetShaderDevice(Device());
    // Clears the flag first, since SetDefaultStates would otherwise return without sending
    // anything.
    Pipe()->ReleaseDefaultBuffers();
    EXPECT_EQ(Pipe()->Flags() & 0x10000000u, 0u);
    ASSERT_EQ(Pipe()->SetDefaultStates(), VX_OK);
    ExpectDefaults();

    // A second call without a release changes nothing.
    vxd3d9::ClearCallLog();
    vxd3d9::SetCallLogging(true);
    EXPECT_EQ(Pipe()->SetDefaultStates(), VX_OK);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallLog().size(), 0u);

    // A lost device is reset and gets the same states again.
    IDirect3DDevice9* device = Device();
    // Set directly on the device, past the pipe's cache, so that the two disagree before the loss.
    // After the reset both have to be back at the defaults.
    Device()->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    vxd3d9::LoseDevice(device, 0);
    // The flip that finds the device lost resets it and returns VX_NOTFOUND instead of success.
    ASSERT_EQ(mCore->Flip(0), VX_NOTFOUND) << LastText();
    // The device is reset in place, not replaced, so pointers to it remain valid.
    EXPECT_EQ(Device(), device);
    ExpectDefaults();
    // The shader code must not keep a pointer to a device that goes away with the test.
    SetShaderDevice(nullptr);
}

// A buffer that cannot be made fails SetDefaultStates; what was made before
// it does not block the reset that follows, which makes all three again.
TEST_F(DefaultStatesTest, AFailedBufferLeavesNothingThatBlocksAReset) {
    Start();
    SetShaderDevice(Device());
    Pipe()->ReleaseDefaultBuffers();
    // The index buffer is made after the vertex buffers, so this leaves a half-finished set: the
    // screen line buffer exists and the box buffer does not.
    vxd3d9::InjectFailure("CreateIndexBuffer", 1);
    EXPECT_EQ(Pipe()->SetDefaultStates(), VX_FAIL);
    EXPECT_EQ(LastText(), "Error creating DirectX index buffer");
    // The flag stays clear after a failure, so the next call starts over instead of taking the set
    // as complete.
    EXPECT_EQ(Pipe()->Flags() & 0x10000000u, 0u);
    EXPECT_NE(Pipe()->mScreenLineBuffer, nullptr);
    EXPECT_EQ(Pipe()->mBoxIndexBuffer, nullptr);

    // The screen line buffer lives in the default pool and would make the reset fail, so it has to
    // be released even though the flag never said the set was made.
    vxd3d9::LoseDevice(Device(), 0);
    ASSERT_EQ(mCore->Flip(0), VX_NOTFOUND) << LastText();
    ExpectDefaults();

    const int live = vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer);
    Pipe()->ReleaseDefaultBuffers();
    // Two fewer for the screen and world line buffers; the box buffer is of the index kind and is
    // not counted here.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), live - 2);
    EXPECT_EQ(Pipe()->mWorldLineBuffer, nullptr);
    EXPECT_EQ(Pipe()->mBoxIndexBuffer, nullptr);
    SetShaderDevice(nullptr);
}

TEST_F(DefaultStatesTest, ReleasingClearsTheFogCacheAndTheFlag) {
    Start();
    // Non-zero values are planted in the cache so that the zeros below can only come from the
    // release.
    Pipe()->mFogEnabled = 1;
    Pipe()->mFogEnd = 5.0f;
    Pipe()->ReleaseDefaultBuffers();
    EXPECT_EQ(Pipe()->mFogEnabled, 0);
    EXPECT_EQ(Pipe()->mFogEnd, 0.0f);
    EXPECT_EQ(Pipe()->mScreenLineBuffer, nullptr);
    EXPECT_EQ(Pipe()->Flags() & 0x10000000u, 0u);
    // Only states that change reach the device from the cache.
    vxd3d9::ClearCallLog();
    vxd3d9::SetCallLogging(true);
    // FALSE is already the cached default and is not sent, the first TRUE is a change and is sent,
    // and the second TRUE is dropped again: one device call out of three. The release above
    // therefore leaves the render state cache as it was.
    Pipe()->SetRenderState(D3DRS_LIGHTING, FALSE);
    Pipe()->SetRenderState(D3DRS_LIGHTING, TRUE);
    Pipe()->SetRenderState(D3DRS_LIGHTING, TRUE);
    vxd3d9::SetCallLogging(false);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderState"), 1u);
}

}  // namespace
