// Every technique of the core set drawn through the engine twice on each
// shader level: once built from CORESHADERS.KAV as shipped, once from an
// archive of the same descriptions with every program replaced by its twin
// in the other language (tests/coreshaders/twins). The engine compiles and
// creates both sets as it does at start-up (HLSL level-1 pixel programs
// taking the ps_1_1 retry on ps_1_1 cards); the same inputs then give the
// same picture, within the 2 per channel the golden pictures allow.
//
// The inputs are chosen so that a fault shows: a grid whose normals,
// colours and tangent frames vary per vertex, a world matrix that turns and
// scales, two omni lights in both register layouts, linear-filtered
// textures with varying alpha and a seamless cube map (so that a rounding
// difference cannot flip a texel or a face), blending on so that alpha is
// seen, and fog on so that the fog output is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CoreShaderSources.h"
#include "D3D9Profile.h"
#include "GoldenImage.h"
#include "Shader.h"
#include "SurfaceTestSupport.h"
#include "TestDevice.h"
#include "VertexShader.h"

using namespace coreshaders;

namespace {

constexpr int kSize = 64;
constexpr int kTolerance = 2;
constexpr int kGrid = 6;  // cells a side
constexpr DWORD kBackground = 0xFF405060u;

using vxtest::MeshVertex;
using vxtest::BumpVertex;

DWORD Argb(float a, float r, float g, float b) {
    auto c = [](float v) { return DWORD(std::lround(255.0f * std::fmin(std::fmax(v, 0.0f), 1.0f))); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Vertex (i, j) of the grid, in clip space before the world matrix.
template <class V>
V GridVertex(int i, int j) {
    V v{};
    const float u = float(i) / kGrid, w = float(j) / kGrid;
    v.x = -0.85f + 1.7f * u;
    v.y = 0.85f - 1.7f * w;
    v.z = 0.3f + 0.4f * u * w;
    float n[3] = {0.6f * std::sin(3.1f * u + 0.4f), 0.5f * std::cos(2.3f * w + 0.2f), -1.0f};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    v.nx = n[0] / len, v.ny = n[1] / len, v.nz = n[2] / len;
    v.color0 = Argb(0.5f + 0.5f * u, 0.4f + 0.6f * w, 0.9f - 0.5f * u, 0.3f + 0.6f * u * w);
    v.color1 = Argb(1.0f - 0.6f * w, 0.2f + 0.5f * u, 0.6f, 0.8f - 0.5f * w);
    for (int k = 0; k < 4; ++k) {
        v.uv[k][0] = -0.2f + 1.4f * u + 0.1f * float(k);
        v.uv[k][1] = 0.1f + 1.2f * w - 0.05f * float(k);
    }
    if constexpr (sizeof(V) == sizeof(BumpVertex)) {
        const float a = 0.7f * u - 0.3f * w;
        v.tx = std::cos(a), v.ty = std::sin(a), v.tz = 0.1f;
        v.bx = -std::sin(a), v.by = std::cos(a), v.bz = 0.2f * w;
    }
    return v;
}

// A size x size texture from a function of (u, v) in 0..1.
template <class F>
IDirect3DTexture9* Texture2D(IDirect3DDevice9* d, UINT size, F pixel) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT lr{};
    if (FAILED(t->LockRect(0, &lr, nullptr, 0))) {
        t->Release();
        return nullptr;
    }
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const DWORD p = pixel((float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size));
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * UINT(lr.Pitch) + x * 4, &p, 4);
        }
    t->UnlockRect(0);
    return t;
}

// A cube map whose colour follows the direction, so neighbouring faces meet
// without a seam.
IDirect3DCubeTexture9* SeamlessCube(IDirect3DDevice9* d) {
    constexpr UINT kFace = 8;
    IDirect3DCubeTexture9* t = nullptr;
    if (FAILED(d->CreateCubeTexture(kFace, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT lr{};
        if (FAILED(t->LockRect(D3DCUBEMAP_FACES(face), 0, &lr, nullptr, 0))) continue;
        for (UINT y = 0; y < kFace; ++y)
            for (UINT x = 0; x < kFace; ++x) {
                const float s = 2.0f * (float(x) + 0.5f) / kFace - 1.0f, t2 = 2.0f * (float(y) + 0.5f) / kFace - 1.0f;
                // The direction through this texel (Direct3D's face layout).
                float dir[3];
                switch (face) {
                    case 0: dir[0] = 1, dir[1] = -t2, dir[2] = -s; break;
                    case 1: dir[0] = -1, dir[1] = -t2, dir[2] = s; break;
                    case 2: dir[0] = s, dir[1] = 1, dir[2] = t2; break;
                    case 3: dir[0] = s, dir[1] = -1, dir[2] = -t2; break;
                    case 4: dir[0] = s, dir[1] = -t2, dir[2] = 1; break;
                    default: dir[0] = -s, dir[1] = -t2, dir[2] = -1; break;
                }
                const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                const DWORD p = Argb(0.8f, 0.5f + 0.5f * dir[0] / len, 0.5f + 0.5f * dir[1] / len,
                                     0.5f + 0.5f * dir[2] / len);
                std::memcpy(static_cast<BYTE*>(lr.pBits) + y * UINT(lr.Pitch) + x * 4, &p, 4);
            }
        t->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return t;
}

std::string TestName(const char* name) {
    std::string id;
    for (const char* p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) id += *p;
    return id;
}

class CoreShaderTwins : public SurfaceTest, public ::testing::WithParamInterface<LevelCode> {
protected:
    void TearDown() override {
        SurfaceTest::TearDown();
        vxd3d9::ResetActiveProfile();
    }

    // Starts the engine on this level's device with the given core archive.
    void StartWith(const std::string& archive) {
        const LevelCode& c = GetParam();
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], c.vs, c.ps);
        vxd3d9::SetActiveProfile(profile);
        EngineConfig config;
        config.SetFlags(ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
        config.SetCoreShaderArchive(archive.c_str());
        ErrorReporter::ClearLastError();
        ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
        mCore->SetWindowHandles(mWindow, mWindow, reinterpret_cast<HINSTANCE>(uintptr_t(0x400000)));
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK) << LastText();
        EXPECT_EQ(ErrorReporter::LastErrorCode(), 0) << LastText();
    }

    // The shipped descriptions with every program turned to its twin, packed
    // as the build packs the core set.
    std::string TwinArchive() {
        std::vector<std::string> members;
        for (const std::string& file : SourceFiles()) {
            if (EndsWith(file, ".GFX")) {
                mDir.WriteFile(file, TwinDescription(ReadSource(file)));
                members.push_back(file);
            } else {
                const std::string twin = TwinName(file);
                mDir.WriteFile(twin, ReadFile(TwinDir() + "/" + twin));
                members.push_back(twin);
            }
        }
        WriteArchive("TWINS.KAV", members);
        return mDir / "TWINS.KAV";
    }

    // The constant registers every program of the set may read, for the
    // vertex and the pixel side.
    void LoadRegisters() {
        IDirect3DDevice9* d = Device();
        const float a = 0.35f, s = 0.85f;
        const float viewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0.1f, 1};
        const float world[16] = {s * std::cos(a), s * std::sin(a), 0, 0, -s * std::sin(a), s * std::cos(a), 0, 0,
                                 0,               0,               s, 0, 0.04f,           -0.03f,          0, 1};
        d->SetVertexShaderConstantF(0, viewProj, 4);
        d->SetVertexShaderConstantF(4, world, 4);
        const float eye[4] = {0.2f, 0.3f, -3.0f, 1.0f};
        d->SetVertexShaderConstantF(8, eye, 1);
        const float fog[4] = {0.3f, 0.9f, 0.0f, 0.0f};
        d->SetVertexShaderConstantF(9, fog, 1);
        const float forward[4] = {0.1f, -0.2f, 1.0f, 0.0f};
        d->SetVertexShaderConstantF(11, forward, 1);
        const float block[16] = {0.2f, 0.15f, 0.1f, 0.8f,  0.6f, 0.5f, 0.7f, 0.9f,
                                 0.3f, 0.5f,  -0.81f, 0.0f, 0.5f, 0.5f, 0.4f, 16.0f};
        d->SetVertexShaderConstantF(12, block, 4);
        // Projector (projection x texture matrix, its view) or bump frame.
        const float texture[16] = {0.5f, 0.1f, 0, 0, 0.05f, -0.5f, 0, 0, 0, 0, 0.2f, 0.3f, 0.5f, 0.5f, 1, 1};
        const float view[16] = {0.9f, 0.2f, 0.1f, 0, -0.2f, 0.9f, 0.0f, 0, 0.1f, 0.0f, 1.0f, 0, 0.05f, 0.0f, 0.1f, 1};
        d->SetVertexShaderConstantF(16, texture, 4);
        d->SetVertexShaderConstantF(20, view, 4);
        // Two omni lights in both layouts: positions c72.., colours c84..
        // (levels 0 and 1) and c136.. (level 2, counted by i0).
        std::vector<float> lights(4 * 76, 0.0f);
        const float positions[2][4] = {{-0.4f, 0.3f, -0.5f, 1.2f}, {0.5f, -0.4f, -0.3f, 0.8f}};
        const float colours[2][4] = {{0.9f, 0.6f, 0.3f, 0.9f}, {0.2f, 0.5f, 0.8f, 1.1f}};
        for (int l = 0; l < 2; ++l)
            for (int k = 0; k < 4; ++k) {
                lights[size_t(l * 4 + k)] = positions[l][k];
                lights[size_t((84 - 72 + l) * 4 + k)] = colours[l][k];
                lights[size_t((136 - 72 + l) * 4 + k)] = colours[l][k];
            }
        d->SetVertexShaderConstantF(72, lights.data(), 76);
        const int loop[4] = {2, 0, 1, 0};
        d->SetVertexShaderConstantI(0, loop, 1);
        d->SetPixelShaderConstantF(0, block, 4);
        const float blend[4] = {0.0f, 0.0f, 0.0f, 0.4f};
        d->SetPixelShaderConstantF(4, blend, 1);
        const float shadow[4] = {0.25f, 0.5f, 0.75f, 0.3f};
        d->SetPixelShaderConstantF(5, shadow, 1);
    }

    void MakeTextures() {
        IDirect3DDevice9* d = Device();
        mTextures.push_back(Texture2D(d, 8, [](float u, float v) {
            return Argb(0.4f + 0.6f * u, 0.5f + 0.5f * std::sin(6.0f * u), 0.3f + 0.7f * v, 0.5f + 0.5f * u * v);
        }));
        // A normal map, or a second colour map: packed unit vectors.
        mTextures.push_back(Texture2D(d, 8, [](float u, float v) {
            float n[3] = {0.5f * std::sin(5.0f * u), 0.4f * std::cos(4.0f * v), 1.0f};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            return Argb(0.6f + 0.4f * v, 0.5f + 0.5f * n[0] / len, 0.5f + 0.5f * n[1] / len, 0.5f + 0.5f * n[2] / len);
        }));
        mCube = SeamlessCube(d);
        for (IDirect3DBaseTexture9* t : mTextures) ASSERT_NE(t, nullptr);
        ASSERT_NE(mCube, nullptr);
    }
    void ReleaseTextures() {
        for (int s = 0; s < 8; ++s) Device()->SetTexture(DWORD(s), nullptr);
        for (IDirect3DTexture9* t : mTextures)
            if (t) t->Release();
        mTextures.clear();
        if (mCube) mCube->Release();
        mCube = nullptr;
    }

    // The technique's pass 0 over the grid, read back.
    std::vector<DWORD> Draw(const Technique& t) {
        Shader* shader = Pipe()->FindShader(t.name.c_str(), t.level + 1);
        EXPECT_NE(shader, nullptr) << LastText();
        if (!shader) return {};
        IDirect3DDevice9* d = Device();
        EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0), D3D_OK);
        Pipe()->BeginScene(false);
        const D3DVIEWPORT9 viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
        d->SetViewport(&viewport);
        Pipe()->SetShader(shader, 0, 0);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
        d->SetRenderState(D3DRS_FOGCOLOR, 0x00C02040u);
        d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        LoadRegisters();
        // Fixed-function stages (level 0): texture 0 times the diffuse
        // colour, then the cube map or second texture blended in by the
        // factor's alpha.
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x66000000u);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        const bool cube = t.name.find("CMAP") != std::string::npos;
        for (DWORD s = 0; s < 8; ++s) {
            IDirect3DBaseTexture9* texture = s == 1 && cube ? static_cast<IDirect3DBaseTexture9*>(mCube)
                                                            : mTextures[s % mTextures.size()];
            d->SetTexture(s, texture);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        }
        VertexShader* vs = shader->GetVertexShader(0, 0);
        const bool bump = vs && vs->GetDeclElements() == Pipe()->GetShadeDecl("PSHADEBUMPDECL");
        if (bump)
            DrawGrid<BumpVertex>();
        else
            DrawGrid<MeshVertex>();
        Pipe()->Present();
        const vxtest::Picture frame = vxtest::PresentedPicture(d);
        std::vector<DWORD> picture;
        if (frame.width < kSize || frame.height < kSize) return picture;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) picture.push_back(frame.At(x, y));
        return picture;
    }

    template <class V>
    void DrawGrid() {
        std::vector<V> vertices;
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) vertices.push_back(GridVertex<V>(i, j));
        std::vector<uint16_t> indices;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                const uint16_t a = uint16_t(j * (kGrid + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + kGrid + 1),
                               e = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, c, b, e, c});
            }
        ASSERT_EQ(Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()),
                                                   UINT(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                                   vertices.data(), sizeof(V)),
                  D3D_OK);
    }

    // Every technique this level builds, drawn with the archive's programs.
    std::vector<std::vector<DWORD>> DrawAll(const std::vector<Technique>& techniques) {
        std::vector<std::vector<DWORD>> pictures;
        MakeTextures();
        for (const Technique& t : techniques) {
            SCOPED_TRACE(t.name);
            pictures.push_back(Draw(t));
        }
        ReleaseTextures();
        return pictures;
    }

    std::vector<IDirect3DTexture9*> mTextures;
    IDirect3DCubeTexture9* mCube = nullptr;
};

TEST_P(CoreShaderTwins, DrawAsTheirOriginals) {
    const LevelCode& c = GetParam();
    std::vector<Technique> techniques;
    for (const Technique& t : ReadDescriptions().techniques)
        if (Runs(t.level, false, c) && Runs(t.level, true, c)) techniques.push_back(t);
    ASSERT_FALSE(techniques.empty());

    const std::string twins = TwinArchive();
    StartWith(VORNEX_CORESHADERS_KAV);
    const std::vector<std::vector<DWORD>> shipped = DrawAll(techniques);
    Stop();
    StartWith(twins);
    const std::vector<std::vector<DWORD>> twinned = DrawAll(techniques);
    ASSERT_EQ(shipped.size(), techniques.size());
    ASSERT_EQ(twinned.size(), techniques.size());

    for (size_t k = 0; k < techniques.size(); ++k) {
        SCOPED_TRACE(techniques[k].name);
        const std::vector<DWORD>& a = shipped[k];
        const std::vector<DWORD>& b = twinned[k];
        ASSERT_EQ(a.size(), size_t(kSize * kSize));
        ASSERT_EQ(b.size(), a.size());
        int drawn = 0, off = 0, worst = 0;
        size_t first = a.size();
        for (size_t p = 0; p < a.size(); ++p) {
            if (a[p] != kBackground) ++drawn;
            int diff = 0;
            for (int shift : {0, 8, 16, 24})
                diff = std::max(diff, std::abs(int((a[p] >> shift) & 0xFF) - int((b[p] >> shift) & 0xFF)));
            if (diff > kTolerance) {
                ++off;
                if (first == a.size()) first = p;
            }
            worst = std::max(worst, diff);
        }
        EXPECT_GT(drawn, kSize * kSize / 3) << "the grid covers a good part of the picture";
        EXPECT_EQ(off, 0) << "pixels further off than " << kTolerance << ", worst " << worst << "; first at "
                          << first % kSize << "," << first / kSize << std::hex << ": " << a[first < a.size() ? first : 0]
                          << " shipped, " << b[first < b.size() ? first : 0] << " twin";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CoreShaderTwins, ::testing::ValuesIn(kLevelCodes),
                         [](const ::testing::TestParamInfo<LevelCode>& info) { return TestName(info.param.name); });

}  // namespace
