// The level-0 programs draw through the engine's constant register map on
// the reference device, with fixed-function stages after them: matrices in
// stored order (rows, for row vectors), the material block, the projector
// matrices and the divide by w. Each picture's expected pixels follow from
// the constants by the formulas beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CoreShaderSources.h"
#include "TestDevice.h"
#include "d3dx9.h"

using namespace coreshaders;

namespace {

constexpr int kSize = 32;

// The 64-byte interleaved mesh vertex (PSHADEDECL, vxtest::kMeshElements).
using vxtest::MeshVertex;

using Rows = float[4][4];

// The file of data/shaders that holds the program: X.VSH or X.HLSL.
std::string ShippedFile(const std::string& base) {
    for (const std::string& f : ProgramFiles())
        if (f == base + ".VSH" || f == base + ".HLSL") return f;
    return base + ".VSH";
}

class RegisterMapDraw : public vxtest::DeviceTest {
protected:
    void SetUp() override {
        vxtest::DeviceTest::SetUp();
        ASSERT_EQ(MakeDevice(Windowed(kSize, kSize, D3DFMT_A8R8G8B8), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        ASSERT_EQ(device->CreateVertexDeclaration(vxtest::kMeshElements, &decl_), D3D_OK);
        ASSERT_EQ(device->SetVertexDeclaration(decl_), D3D_OK);
        // The stage passes on what the test looks at.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // Light registers as the engine leaves them with no omni lights.
        const std::vector<float> zeros(4 * 24, 0.0f);
        device->SetVertexShaderConstantF(72, zeros.data(), 24);
    }

    void TearDown() override {
        if (vs_) vs_->Release();
        if (decl_) decl_->Release();
        vxtest::DeviceTest::TearDown();
    }

    // The vertex program of that name as the set ships it: the assembly
    // file, or the HLSL file compiled for vs_1_1 with the name as entry.
    void UseProgram(const std::string& file, const std::string& entry) {
        const bool hlsl = IsHlsl(file);
        const std::string text = ReadSource(file);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = hlsl ? D3DXCompileShader(text.data(), UINT(text.size()), nullptr, nullptr, entry.c_str(),
                                                    "vs_1_1", 0, &code, &errors, nullptr)
                                : D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
        const std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        ASSERT_EQ(hr, D3D_OK) << message;
        ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vs_), D3D_OK);
        code->Release();
        ASSERT_EQ(device->SetVertexShader(vs_), D3D_OK);
    }

    // A matrix in stored order: its 16 floats, four a register.
    void SetRows(UINT first, const Rows& m) { device->SetVertexShaderConstantF(first, &m[0][0], 4); }
    void SetVector(UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        device->SetVertexShaderConstantF(reg, v, 1);
    }

    // A quad (two triangles) of model-space corners (x0, y0)-(x1, y1) at z 0.
    void DrawQuad(float x0, float y0, float x1, float y1, float nx, float ny, float nz) {
        auto v = [&](float x, float y) {
            MeshVertex m{};
            m.x = x, m.y = y, m.z = 0;
            m.nx = nx, m.ny = ny, m.nz = nz;
            m.color0 = m.color1 = 0xFFFFFFFF;
            return m;
        };
        const MeshVertex quad[6] = {v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y0), v(x1, y1), v(x0, y1)};
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(MeshVertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    std::vector<DWORD> Pixels() {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        std::vector<DWORD> pixels(kSize * kSize, 0);
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        if (back && copy && device->GetRenderTargetData(back, copy) == D3D_OK) {
            D3DLOCKED_RECT lr{};
            if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (int y = 0; y < kSize; ++y)
                    for (int x = 0; x < kSize; ++x) pixels[y * kSize + x] = vxtest::PixelAt(lr, x, y);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        if (back) back->Release();
        return pixels;
    }

    // Clip (cx, cy) to the pixel whose centre it covers on the kSize viewport.
    static int PixelX(float cx) { return int(std::floor((cx + 1) / 2 * kSize)); }
    static int PixelY(float cy) { return int(std::floor((1 - cy) / 2 * kSize)); }

    IDirect3DVertexDeclaration9* decl_ = nullptr;
    IDirect3DVertexShader9* vs_ = nullptr;
};

uint8_t Byte(float v) {
    return uint8_t(std::lround(255 * std::fmin(std::fmax(v, 0.0f), 1.0f)));
}

// Compares a pixel with an expected A8R8G8B8 value, one step per channel.
void ExpectColour(DWORD got, DWORD want, int x, int y) {
    for (int shift : {0, 8, 16, 24}) {
        const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
        EXPECT_NEAR(g, w, 1) << "pixel " << x << "," << y << " channel " << shift << std::hex << " got " << got
                             << " want " << want;
    }
}

// The lit quad: world = a turn of 90 degrees about z then a move, view x
// projection = a scale and a move, both with their translation in the
// fourth row. The model normal (1, 0, 0) turns into (0, 1, 0), and the main
// light comes from (0, 0.6, -0.8): N.L = 0.6. Swapped rows and columns put
// the quad elsewhere and light it differently.
TEST_F(RegisterMapDraw, DiffuseLevel0LightsThroughTheMaterialBlock) {
    UseProgram(ShippedFile("VS11_BLINNDIFFUSET0"), "VS11_BLINNDIFFUSET0");
    const Rows world = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0.25f, -0.5f, 0, 1}};
    const Rows viewProj = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0.5f, 1}};
    SetRows(0, viewProj);
    SetRows(4, world);
    const float ambient[4] = {0.1f, 0.2f, 0.05f, 0.75f}, diffuse[3] = {0.5f, 0.25f, 1.0f};
    SetVector(12, ambient[0], ambient[1], ambient[2], ambient[3]);
    SetVector(13, diffuse[0], diffuse[1], diffuse[2], 0);
    SetVector(14, 0, 0.6f, -0.8f, 0);
    SetVector(15, 0, 0, 0, 1);
    // Model x in [0, 1], y in [0, 0.5] -> world x in [-0.25, 0.25], y in
    // [-0.5, 0.5] -> clip x in [0.375, 0.625], y in [-0.25, 0.25].
    DrawQuad(0, 0, 1, 0.5f, 1, 0, 0);
    const float nDotL = 0.6f;
    const DWORD lit = DWORD(Byte(ambient[3])) << 24 | DWORD(Byte(ambient[0] + diffuse[0] * nDotL)) << 16 |
                      DWORD(Byte(ambient[1] + diffuse[1] * nDotL)) << 8 | Byte(ambient[2] + diffuse[2] * nDotL);
    const std::vector<DWORD> px = Pixels();
    const int left = PixelX(0.375f), right = PixelX(0.625f), top = PixelY(0.25f), bottom = PixelY(-0.25f);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            ExpectColour(px[y * kSize + x], inside ? lit : 0u, x, y);
        }
}

// Casters go into the shadow map through c0-c3 alone (world ignored),
// opaque black.
TEST_F(RegisterMapDraw, ShadowCastersUseTheirOwnMatrixOnly) {
    UseProgram(ShippedFile("VS11_SHADOWDRAW"), "VS11_SHADOWDRAW");
    const Rows viewProj = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5f, 0, 0.5f, 1}};
    const Rows world = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0.5f, 0.5f, 0, 1}};
    SetRows(0, viewProj);
    SetRows(4, world);  // must have no effect
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    DrawQuad(0, 0, 0.5f, 0.5f, 0, 0, -1);  // clip x in [-0.5, 0], y in [0, 0.5]
    const std::vector<DWORD> px = Pixels();
    const int left = PixelX(-0.5f), right = PixelX(0), top = PixelY(0.5f), bottom = PixelY(0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            ExpectColour(px[y * kSize + x], inside ? 0xFF000000u : 0u, x, y);
        }
}

// Projected textures: world position through the projector's transform
// (c20-c23, here with w = 2) and its projection x texture matrix (c16-c19),
// divided by w. A 2x2 texture lands one texel a quadrant; without the
// divide every pixel would take the right-hand column.
TEST_F(RegisterMapDraw, ProjectorCoordinatesAreDividedByW) {
    UseProgram(ShippedFile("VS11_PROJECT"), "VS11_PROJECTSTRIP");
    const Rows identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    SetRows(0, identity);
    SetRows(4, identity);
    // Projector transform: r = (x, y, z, 2). Texture matrix with the centre
    // offsets of a large view: t = (0.5 r.x + 0.5 r.w, -0.5 r.y + 0.5 r.w,
    // r.w, r.w), so u = t.x / t.w = x / 4 + 0.5, v = -y / 4 + 0.5.
    const Rows projector = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}};
    const Rows texture = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 1, 1}};
    SetRows(20, projector);
    SetRows(16, texture);
    SetVector(11, 0, 0, 1, 0);  // projector forward: faces with normal (0, 0, -1) take alpha 1

    const DWORD texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, texels[y], 8);
    tex->UnlockRect(0);
    device->SetTexture(0, tex);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);

    DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0, -1);
    device->SetTexture(0, nullptr);
    tex->Release();
    const std::vector<DWORD> px = Pixels();
    const int left = PixelX(-0.5f), right = PixelX(0.5f), top = PixelY(0.5f), bottom = PixelY(-0.5f);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            if (!inside) {
                ExpectColour(px[y * kSize + x], 0u, x, y);
                continue;
            }
            // Pixel centre in clip space, then u, v as above: x < 0 -> u < 0.5
            // (column 0), y > 0 -> v < 0.5 (row 0).
            const float cx = (x + 0.5f) / kSize * 2 - 1, cy = 1 - (y + 0.5f) / kSize * 2;
            const int column = cx / 4 + 0.5f < 0.5f ? 0 : 1, row = -cy / 4 + 0.5f < 0.5f ? 0 : 1;
            ExpectColour(px[y * kSize + x], texels[row][column], x, y);
        }
}

}  // namespace
