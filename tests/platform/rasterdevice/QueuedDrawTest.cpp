// Draws from buffers are held back and drawn together: whatever the caller
// does between draws (rewrites a buffer, draws into a texture and then
// samples it, asks an occlusion query, releases what a draw uses) must see
// and leave the pictures of drawing each draw when it was made. A full
// queue, or a draw that must wait for it, has its tiles drawn while the
// next draws are queued.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceRasterizer.h"
#include "TestDevice.h"

namespace {

struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct TexVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class QueuedDraw : public vxtest::DeviceTest {
protected:
    void SetUp() override {
        vxtest::DeviceTest::SetUp();
        ASSERT_TRUE(vxr::SoftwareRasterizer()->QueueDraws());
        ASSERT_EQ(MakeDevice(Windowed(32, 32, D3DFMT_A8R8G8B8), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(TexVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                             nullptr),
                  D3D_OK);
    }
    void TearDown() override {
        if (device) {
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetTexture(0, nullptr);
        }
        if (vb) vb->Release();
        vxtest::DeviceTest::TearDown();
    }

    // A quad of two triangles in the vertex buffer, drawn from it.
    void FillQuad(DWORD color, float x0, float y0, float x1, float y1) {
        const TexVertex v[6] = {{x0, y0, 0.5f, 1, color, 0, 0}, {x1, y0, 0.5f, 1, color, 1, 0},
                                {x0, y1, 0.5f, 1, color, 0, 1}, {x1, y0, 0.5f, 1, color, 1, 0},
                                {x1, y1, 0.5f, 1, color, 1, 1}, {x0, y1, 0.5f, 1, color, 0, 1}};
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
    }
    HRESULT DrawBuffer(DWORD fvf) {
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(TexVertex));
        return device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }

    IDirect3DVertexBuffer9* vb = nullptr;
};

TEST_F(QueuedDraw, ABufferRewrittenAfterADrawLeavesThatDrawsPicture) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    FillQuad(0xFFFF0000, 0, 0, 16, 32);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    FillQuad(0xFF0000FF, 16, 0, 32, 32);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<DWORD> px = vxtest::BackBufferPixels(device, 32, 32);
    EXPECT_EQ(px[16 * 32 + 4], 0xFFFF0000u);
    EXPECT_EQ(px[16 * 32 + 28], 0xFF0000FFu);
}

TEST_F(QueuedDraw, ATextureDrawnIntoThenSampledShowsTheDraw) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Green into the texture's left half, then the texture over the back
    // buffer, then green written again into the texture (not seen).
    FillQuad(0xFF00FF00, 0, 0, 16, 32);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    FillQuad(0xFFFFFFFF, 0, 0, 32, 32);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    device->SetTexture(0, nullptr);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    FillQuad(0xFF00FF00, 16, 0, 32, 32);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<DWORD> px = vxtest::BackBufferPixels(device, 32, 32);
    EXPECT_EQ(px[16 * 32 + 4] & 0x00FFFFFF, 0x0000FF00u);
    EXPECT_EQ(px[16 * 32 + 28] & 0x00FFFFFF, 0u);  // the texture's right half was still empty
    back->Release();
    level->Release();
    tex->Release();
}

TEST_F(QueuedDraw, OcclusionQueriesCountTheirOwnDraws) {
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    FillQuad(0xFFFFFFFF, 0, 0, 32, 32);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);  // before the query: not counted
    ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
    FillQuad(0xFFFFFFFF, 0, 0, 10, 5);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);
    ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    ASSERT_EQ(DrawBuffer(kTexFvf), D3D_OK);  // after it: not counted
    ASSERT_EQ(device->EndScene(), D3D_OK);
    DWORD samples = 0;
    HRESULT hr;
    while ((hr = q->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH)) == S_FALSE) {}
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(samples, 50u);
    q->Release();
}

// A texture and buffer released (and unbound) while a draw that reads them
// waits stay until it is drawn; the draw shows them.
TEST_F(QueuedDraw, ObjectsReleasedUnderAWaitingDrawLastUntilItIsDrawn) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const DWORD texel = 0xFF3366CC;
    std::memcpy(lr.pBits, &texel, 4);
    tex->UnlockRect(0);
    IDirect3DVertexBuffer9* own = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(3 * sizeof(TLVertex), 0, 0, D3DPOOL_MANAGED, &own, nullptr), D3D_OK);
    const TLVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {64, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 64, 0.5f, 1, 0xFFFFFFFF}};
    void* p = nullptr;
    ASSERT_EQ(own->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    own->Unlock();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetFVF(kFvf);
    device->SetStreamSource(0, own, 0, sizeof(TLVertex));
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_EQ(own->Release(), 0u);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<DWORD> px = vxtest::BackBufferPixels(device, 32, 32);
    EXPECT_EQ(px[4 * 32 + 4], texel);
    // Drawn, the texture is gone.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 0);
}

// A frame of many overlapping draws into a target large enough for the
// workers, depth-tested and some blended, past a full queue, with an
// occlusion query across the queue's end, a texture drawn into and then
// sampled, clears between the draws (one of a texture a waiting draw
// samples), and an object released under a waiting draw: the pictures and
// the count are those of drawing each draw when it is made.
struct ManyDrawsResult {
    std::vector<DWORD> pixels;
    DWORD samples = 0;
};

ManyDrawsResult DrawMany(IDirect3DDevice9* device, bool queue) {
    constexpr UINT kSize = 256;
    constexpr int kDraws = 300;
    ManyDrawsResult out;
    vxr::SoftwareRasterizer()->SetQueueDraws(queue);
    IDirect3DTexture9 *target = nullptr, *drawnInto = nullptr;
    IDirect3DSurface9 *targetLevel = nullptr, *drawnLevel = nullptr, *depth = nullptr, *copy = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DQuery9* query = nullptr;
    EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &drawnInto, nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateVertexBuffer(kDraws * 6 * sizeof(TexVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                         nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    if (!target || !drawnInto || !depth || !vb || !query) return out;
    target->GetSurfaceLevel(0, &targetLevel);
    drawnInto->GetSurfaceLevel(0, &drawnLevel);
    // Quads of 20 to 120 pixels a side over the target, at depths that
    // make the order matter.
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    auto* v = static_cast<TexVertex*>(p);
    for (int i = 0; i < kDraws; ++i) {
        const float x0 = float((i * 53) % 200) - 10, y0 = float((i * 31) % 190) - 5;
        const float x1 = x0 + 20 + float((i * 17) % 100), y1 = y0 + 20 + float((i * 29) % 100);
        const float z = 0.05f + 0.003f * float((i * 7) % 300);
        const DWORD c = 0x80000000u | ((uint32_t(i) * 0x3B9AC5u) & 0xFFFFFF);
        const TexVertex quad[6] = {{x0, y0, z, 1, c, 0, 0}, {x1, y0, z, 1, c, 1, 0}, {x0, y1, z, 1, c, 0, 1},
                                   {x1, y0, z, 1, c, 1, 0}, {x1, y1, z, 1, c, 1, 1}, {x0, y1, z, 1, c, 0, 1}};
        std::memcpy(v + 6 * i, quad, sizeof quad);
    }
    vb->Unlock();
    device->SetRenderTarget(0, drawnLevel);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderTarget(0, targetLevel);
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kTexFvf);
    device->SetStreamSource(0, vb, 0, sizeof(TexVertex));
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    for (int i = 0; i < kDraws; ++i) {
        // The queue fills at draw 138 (the query waits for the draws
        // before it), and draw 210 samples what 200 to 209 drew.
        if (i == 10) query->Issue(D3DISSUE_BEGIN);
        if (i == 290) query->Issue(D3DISSUE_END);
        const bool into = i >= 200 && i < 210, sampled = i >= 210 && i % 10 == 0;
        if (i == 200) device->SetRenderTarget(0, drawnLevel);
        if (i == 210) device->SetRenderTarget(0, targetLevel);
        // A part of the target and its depth cleared among the draws; the
        // sampled texture cleared in part after draw 210 sampled it.
        if (i == 60 || i == 250) {
            const D3DRECT part{20 + i / 10, 30, 180, 150 + i / 50};
            EXPECT_EQ(device->Clear(1, &part, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u + DWORD(i), 0.6f, 0),
                      D3D_OK);
        }
        if (i == 215) {
            device->SetRenderTarget(0, drawnLevel);
            const D3DRECT part{0, 100, 256, 140};
            EXPECT_EQ(device->Clear(1, &part, D3DCLEAR_TARGET, 0xFFC0A080u, 1.0f, 0), D3D_OK);
            device->SetRenderTarget(0, targetLevel);
        }
        device->SetTexture(0, sampled ? drawnInto : nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, sampled ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        device->SetRenderState(D3DRS_ZENABLE, into ? D3DZB_FALSE : D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, i % 2 ? D3DCMP_LESS : D3DCMP_GREATEREQUAL);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, i % 5 == 0);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(6 * i), 2), D3D_OK);
    }
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    // Released under the draws still waiting: they keep it until drawn.
    drawnLevel->Release();
    drawnInto->Release();
    vb->Release();
    device->EndScene();
    EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    if (copy && device->GetRenderTargetData(targetLevel, copy) == D3D_OK) {
        D3DLOCKED_RECT lr{};
        if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (UINT y = 0; y < kSize; ++y)
                for (UINT x = 0; x < kSize; ++x) out.pixels.push_back(vxtest::PixelAt(lr, int(x), int(y)));
            copy->UnlockRect();
        }
    }
    while (query->GetData(&out.samples, sizeof(out.samples), D3DGETDATA_FLUSH) == S_FALSE) {}
    if (copy) copy->Release();
    query->Release();
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->SetRenderTarget(0, back);
    if (back) back->Release();
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
    targetLevel->Release();
    target->Release();
    vxr::SoftwareRasterizer()->SetQueueDraws(true);
    return out;
}

TEST_F(QueuedDraw, AFrameOfManyDrawsPastAFullQueue) {
    const ManyDrawsResult reference = DrawMany(device, false);
    ASSERT_EQ(reference.pixels.size(), 256u * 256u);
    EXPECT_GT(reference.samples, 1000u);
    for (int n : {1, 3, 8}) {
        SCOPED_TRACE(n);
        vxr::SoftwareRasterizer()->SetThreadCount(n);
        const ManyDrawsResult queued = DrawMany(device, true);
        EXPECT_TRUE(queued.pixels == reference.pixels);
        EXPECT_EQ(queued.samples, reference.samples);
    }
    vxr::SoftwareRasterizer()->SetThreadCount(0);  // one a processor, as the other tests draw
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 0);
}

}  // namespace
