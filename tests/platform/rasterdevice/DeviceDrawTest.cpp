// Draws through the Direct3D 9 device land as pixels in its render target:
// the device hands every validated draw to the software rasterizer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D9Pixels.h"
#include "D3D9Resources.h"
#include "D3DXShader.h"
#include "DeviceRasterizer.h"
#include "ShaderAssembler.h"
#include "TestDevice.h"

namespace {

// The member order is the one kFvf describes: four position floats, then the diffuse colour, 20
// bytes in total. DrawQuad passes sizeof(TLVertex) as the stride, so a member added here without a
// matching FVF flag would break the draws.
struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// A 32x32 A8R8G8B8 device on the shared test window; every object must be
// released by the end of the test.
class DeviceDraw : public vxtest::DeviceTest {
protected:
    // Culling is off so that triangles of either winding are drawn. A failed MakeDevice returns
    // from here before device_ is set, which leaves it null.
    void SetUp() override {
        vxtest::DeviceTest::SetUp();
        ASSERT_EQ(MakeDevice(Windowed(32, 32, D3DFMT_A8R8G8B8), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
        device_ = device;
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetFVF(kFvf);
    }

    // The back buffer's pixels, copied out through a system-memory surface.
    std::vector<DWORD> BackBuffer() { return vxtest::BackBufferPixels(device_, 32, 32); }

    // Draws the rectangle as a strip of two triangles, with the corners in the order top left, top
    // right, bottom left, bottom right. The default arguments cover the whole 32x32 target. The
    // draw's result is held until the scene is closed, so a failed draw doesn't leave a scene open
    // for the next call.
    HRESULT DrawQuad(DWORD color, float x0 = 0, float y0 = 0, float x1 = 32, float y1 = 32) {
        const TLVertex v[4] = {{x0, y0, 0.5f, 1, color},
                               {x1, y0, 0.5f, 1, color},
                               {x0, y1, 0.5f, 1, color},
                               {x1, y1, 0.5f, 1, color}};
        device_->BeginScene();
        const HRESULT hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        device_->EndScene();
        return hr;
    }

    IDirect3DDevice9* device_ = nullptr;
};

// Direct3D 9 has pixel centres at whole coordinates and fills top and left edges but not bottom
// and right ones. A quad from 8 to 24 therefore covers pixels 8 to 23: (8, 8) takes the colour and
// (24, 24) keeps the clear. Pixels are indexed as row * 32 + column.
TEST_F(DeviceDraw, UserMemoryDrawReachesTheBackBuffer) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(DrawQuad(0xFF20C040, 8, 8, 24, 24), D3D_OK);
    const std::vector<DWORD> px = BackBuffer();
    EXPECT_EQ(px[16 * 32 + 16], 0xFF20C040u);
    EXPECT_EQ(px[8 * 32 + 8], 0xFF20C040u);
    EXPECT_EQ(px[24 * 32 + 24], 0xFF000000u);
    EXPECT_EQ(px[2 * 32 + 2], 0xFF000000u);
}

TEST_F(DeviceDraw, BufferDrawWithTextureAndIndices) {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    // A vertex is 28 bytes: 16 for x, y, z and rhw, 4 for the colour and 8 for u and v. The FVF
    // 0x144 is XYZRHW (0x004), DIFFUSE (0x040) and TEX1 (0x100). The same two numbers are used
    // again for SetFVF and the stream's stride and must stay in step with struct V.
    ASSERT_EQ(device_->CreateVertexBuffer(4 * 28, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    struct V {
        float x, y, z, rhw;
        DWORD c;
        float u, v;
    } verts[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                  {32, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                  {0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                  {32, 32, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, verts, sizeof(verts));
    vb->Unlock();
    // Two triangles, 0-1-2 and 1-3-2, share the diagonal from top right to bottom left.
    const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, idx, sizeof(idx));
    ib->Unlock();
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    // Copied row by row, 8 bytes for two texels, because the locked pitch may be larger than a
    // row's data.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &texels[2 * y], 8);
    tex->UnlockRect(0);

    device_->SetFVF(0x144);
    device_->SetStreamSource(0, vb, 0, 28);
    device_->SetIndices(ib);
    device_->SetTexture(0, tex);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    device_->EndScene();
    const std::vector<DWORD> px = BackBuffer();
    // Each quarter of the target shows one texel: pixel 4 has u = 4 / 32 = 0.125, in the first
    // texel, and pixel 28 has 0.875, in the second. The vertex colours are white, so modulating by
    // them leaves the texel's colour as it is.
    EXPECT_EQ(px[4 * 32 + 4], 0xFFFF0000u);
    EXPECT_EQ(px[4 * 32 + 28], 0xFF00FF00u);
    EXPECT_EQ(px[28 * 32 + 4], 0xFF0000FFu);
    EXPECT_EQ(px[28 * 32 + 28], 0xFFFFFF00u);

    // The device holds references to what is bound, so everything is unbound before the releases
    // below; otherwise the objects would outlive the test.
    device_->SetTexture(0, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    tex->Release();
    ib->Release();
    vb->Release();
}

// Draws into a render-target texture level or cube face, read back through
// GetRenderTargetData.
TEST_F(DeviceDraw, TextureLevelsAndCubeFacesAreRenderTargets) {
    IDirect3DTexture9* tex = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateCubeTexture(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                         nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* face = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 0, &face), D3D_OK);
    ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory destination with the size and format of its
    // source, so this one surface serves both targets.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);

    struct Case {
        IDirect3DSurface9* target;
        DWORD colour;
    };
    for (const Case& c : {Case{level, 0xFF123456}, Case{face, 0xFF654321}}) {
        ASSERT_EQ(device_->SetRenderTarget(0, c.target), D3D_OK);
        // The quad covers columns 0 to 15, so x = 4 below shows the drawn colour while x = 20
        // keeps what the target held at creation.
        ASSERT_EQ(DrawQuad(c.colour, 0, 0, 16, 32), D3D_OK);
        ASSERT_EQ(device_->GetRenderTargetData(c.target, copy), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(vxtest::PixelAt(lr, 4, 8), c.colour);
        EXPECT_EQ(vxtest::PixelAt(lr, 20, 8) & 0x00FFFFFF, 0u);  // render-target textures start zero-filled
        copy->UnlockRect();
    }
    // Setting the back buffer again makes the device let go of the cube face before it is
    // released. GetRenderTarget added a reference to back, hence its own Release.
    ASSERT_EQ(device_->SetRenderTarget(0, back), D3D_OK);
    copy->Release();
    back->Release();
    face->Release();
    level->Release();
    cube->Release();
    tex->Release();
}

// The quad's vertices are white, so green can come only from the constant. ps_2_0 writes its
// result to oC0, while ps_1_1 leaves it in r0.
TEST_F(DeviceDraw, PixelProgramsDrawWithTheDevicesConstants) {
    // Both versions take their colour from c2, set through the device.
    for (const char* text : {"ps_2_0\nmov oC0, c2\n", "ps_1_1\nmov r0, c2\n"}) {
        std::vector<uint32_t> tokens;
        vxd3dx::ShaderDiagnostic diag;
        ASSERT_TRUE(vxd3dx::AssembleShaderText(text, tokens, diag)) << diag.message;
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(device_->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), &ps), D3D_OK);
        const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(device_->SetPixelShaderConstantF(2, colour, 1), D3D_OK);
        device_->SetPixelShader(ps);
        EXPECT_EQ(DrawQuad(0xFFFFFFFF), D3D_OK) << text;
        device_->SetPixelShader(nullptr);
        ps->Release();
        const std::vector<DWORD> px = BackBuffer();
        EXPECT_EQ(px[16 * 32 + 16], 0xFF00FF00u) << text;
        // Wipes the green, so the second program can't pass on pixels left by the first.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
}

// A vertex program that reads no input needs no stream: over a declaration
// without elements it draws its point where it puts it.
TEST_F(DeviceDraw, VertexProgramWithoutInputsDrawsOverAnEmptyDeclaration) {
    // The position (0, 0, 0.5, 1) is the centre of clip space, which lands on pixel (16, 16) of
    // the 32x32 target. The pixel program turns t.x = 1 into the green channel, so the expected
    // 0xFF00FF00 also shows that the texture coordinate got through.
    const char* vs =
        "void main(out float2 t : TEXCOORD0, out float4 p : POSITION) { t = float2(1, 0); p = float4(0, 0, 0.5, 1); }";
    const char* ps = "float4 main(float2 t : TEXCOORD0) : COLOR { return float4(0, t.x, 0, 1); }";
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    for (const auto& [text, profile] : {std::pair{vs, "vs_2_0"}, std::pair{ps, "ps_2_0"}}) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code, &errors,
                                    nullptr),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        // The profile's first letter tells which kind of shader the compiled tokens make.
        ASSERT_EQ(profile[0] == 'v' ? device_->CreateVertexShader(tokens, &vertex)
                                    : device_->CreatePixelShader(tokens, &pixel),
                  D3D_OK);
        code->Release();
    }
    // Holds nothing but the end marker, so the draw has no element to fetch and no stream is set.
    const D3DVERTEXELEMENT9 none[] = {D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(none, &decl), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    device_->SetVertexDeclaration(decl);
    device_->SetVertexShader(vertex);
    device_->SetPixelShader(pixel);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
    device_->EndScene();
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetVertexDeclaration(nullptr);
    decl->Release();
    pixel->Release();
    vertex->Release();
    const std::vector<DWORD> px = BackBuffer();
    // Counting every pixel that differs from the clear shows that the point covers exactly one
    // pixel, not just that the centre is lit.
    int lit = 0;
    for (DWORD p : px) lit += p != 0xFF000000u;
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(px[16 * 32 + 16], 0xFF00FF00u);
}

// The quad is 10 by 5 pixels and nothing hides it, so 50 samples pass.
TEST_F(DeviceDraw, OcclusionQueryCountsPassingSamples) {
    IDirect3DQuery9* q = nullptr;
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
    ASSERT_EQ(DrawQuad(0xFFFFFFFF, 0, 0, 10, 5), D3D_OK);
    ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    DWORD samples = 0;
    HRESULT hr;
    // S_FALSE means the result isn't ready yet, and the flush flag pushes the pending work on so
    // that the wait can end. An error code also leaves the loop and then fails the check on hr.
    while ((hr = q->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH)) == S_FALSE) {}
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(samples, 50u);
    q->Release();
}

// The device's clears and presents share their rows out among the
// rasterizer's threads. After a whole clear, a clear of two rectangles (one
// past the target's edges), a draw behind one of them and a present, the
// back buffer, the depth buffer and the window's picture are the same on
// one thread and on several, and hold what each step put there.
class DeviceThreads : public vxtest::DeviceTest {
protected:
    // What one run leaves behind. depth holds the surface's raw bytes, stencil included, so
    // comparing two frames compares both.
    struct Frame {
        std::vector<DWORD> back;
        std::vector<BYTE> depth;
        vxwin::WindowImage shown;
    };

    // The rasterizer is reached through a global function and would keep the last count set by the
    // test, so it is set back to 0 here.
    void TearDown() override {
        vxr::SoftwareRasterizer()->SetThreadCount(0);
        vxtest::DeviceTest::TearDown();
    }

    // Runs the whole sequence on the given number of threads and returns the results. It starts by
    // clearing colour, depth and stencil, so a run doesn't depend on what the previous one left.
    // The checks are EXPECT because gtest's ASSERT can't be used in a function that returns a
    // value.
    Frame ClearDrawPresent(int threads) {
        vxr::SoftwareRasterizer()->SetThreadCount(threads);
        Frame f;
        const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        EXPECT_EQ(device->Clear(0, nullptr, all, 0xFF203040, 1.0f, 3), D3D_OK);
        // The first rectangle starts left of the target, at x = -10, and the two overlap at x 100
        // to 149, y 60 to 76. Without the stencil flag this clear must leave the stencil at 3.
        const D3DRECT rects[2] = {{-10, 5, 150, 77}, {100, 60, 400, 239}};
        EXPECT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00C080, 0.25f, 0), D3D_OK);
        // At depth 0.5 the triangle passes where the depth is still 1.0 and fails inside the
        // rectangles, which were cleared to 0.25.
        const TLVertex v[3] = {{50, 100, 0.5f, 1, 0xFFFF0000},
                               {300, 20, 0.5f, 1, 0xFFFF0000},
                               {200, 230, 0.5f, 1, 0xFFFF0000}};
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        // Read before the present, which discards the back buffer.
        f.back = vxtest::BackBufferPixels(device, int(vxtest::kWidth), int(vxtest::kHeight));
        IDirect3DSurface9* ds = nullptr;
        EXPECT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
        if (ds) {
            // D24S8 can't be locked in Direct3D 9, so the bytes are taken straight from the
            // device's own surface object. They are copied before ds is released.
            const vxd3d9::Surface* s = vxd3d9::AsSurface(ds);
            f.depth.assign(s->Bits(), s->Bits() + size_t(s->Pitch()) * s->Height());
            ds->Release();
        }
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_TRUE(vxwin::GrabWindowImage(window, &f.shown));
        return f;
    }
};

TEST_F(DeviceThreads, ClearsAndPresentsAreTheSameOnAnyThreadCount) {
    D3DPRESENT_PARAMETERS pp = Windowed(vxtest::kWidth, vxtest::kHeight, D3DFMT_A8R8G8B8);
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(MakeDevice(pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(kFvf);
    // The single-threaded frame is the reference: its pixels are checked against known values
    // first, so the later comparisons are with a picture known to be right.
    const Frame one = ClearDrawPresent(1);
    const UINT w = vxtest::kWidth;
    auto back = [&](int x, int y) { return one.back[size_t(y) * w + size_t(x)] | 0xFF000000u; };
    EXPECT_EQ(back(5, 10), 0xFF00C080u);     // the first rectangle
    EXPECT_EQ(back(310, 5), 0xFF203040u);    // the whole clear only
    EXPECT_EQ(back(260, 50), 0xFFFF0000u);   // the triangle
    // Inside the triangle too, but at 0.5 it lies behind the 0.25 cleared here, so the rectangle's
    // colour stays.
    EXPECT_EQ(back(200, 150), 0xFF00C080u);  // the triangle behind the second rectangle
    // Assumes 4 bytes per pixel and no padding between rows. The copied bytes keep the surface's
    // own pitch, so depthAt would read the wrong pixel if the two differed.
    const UINT pitch = w * 4;
    auto depthAt = [&](int x, int y) { return one.depth.data() + size_t(y) * pitch + size_t(x) * 4; };
    EXPECT_EQ(vxd3d9::ReadStencil(D3DFMT_D24S8, depthAt(5, 10)), 3u);  // kept by the second clear
    // One step of a 24-bit depth is about 6e-8, so the tolerance allows for rounding but not for a
    // wrong value.
    EXPECT_NEAR(vxd3d9::ReadDepth(D3DFMT_D24S8, depthAt(5, 10)), 0.25f, 1e-6);
    EXPECT_NEAR(vxd3d9::ReadDepth(D3DFMT_D24S8, depthAt(260, 50)), 0.5f, 1e-6);
    EXPECT_NEAR(vxd3d9::ReadDepth(D3DFMT_D24S8, depthAt(310, 5)), 1.0f, 1e-6);
    // The sizes must match before the loop below, which uses one index for both pictures.
    ASSERT_EQ(one.shown.width, int(w));
    ASSERT_EQ(one.shown.height, int(vxtest::kHeight));
    int differing = 0;
    for (size_t i = 0; i < one.back.size(); ++i) differing += one.shown.pixels[i] != (one.back[i] | 0xFF000000u);
    EXPECT_EQ(differing, 0) << "the window shows the back buffer";
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const Frame many = ClearDrawPresent(threads);
        EXPECT_TRUE(many.back == one.back);
        EXPECT_TRUE(many.depth == one.depth);
        EXPECT_TRUE(many.shown.pixels == one.shown.pixels);
    }
}

}  // namespace
