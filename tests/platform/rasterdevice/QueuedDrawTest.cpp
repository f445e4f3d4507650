// Draws from buffers are held back and drawn together: whatever the caller
// does between draws (rewrites a buffer, draws into a texture and then
// samples it, asks an occlusion query, releases what a draw uses) must see
// and leave the pictures of drawing each draw when it was made.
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

}  // namespace
