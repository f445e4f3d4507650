// One picture per technique family of the core set, drawn on the reference
// device with the programs the engine built from CORESHADERS.KAV (shader
// level 0x408, so that both the level-1 and level-2 techniques exist): the
// technique's pass is bound through the renderer (declaration, vertex and
// pixel program), the registers are loaded by hand as the register map
// names them, and quads are drawn in clip space (c0-c3 and c4-c7 the
// identity) into a 64 x 64 viewport. The screen family (L0SCREENT0) has its
// pictures with the fonts and screen polygons.
//
// Each golden picture (tests/golden/family_*.png, 64 x 64, reviewed) is
// matched within 2 per channel (the programs' arithmetic against the
// rounding of the stored picture); beside it, the pixels the formulas give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CoreShaderSources.h"
#include "D3D9Profile.h"
#include "GoldenImage.h"
#include "GraphicsTexture.h"
#include "ImageFileWriter.h"
#include "Shader.h"
#include "SurfaceTestSupport.h"
#include "TestDevice.h"

using namespace coreshaders;

namespace {

constexpr int kSize = 64;
constexpr int kTolerance = 2;

// The 64-byte mesh vertex (PSHADEDECL) and the 88-byte bump vertex (PSHADEBUMPDECL).
using vxtest::MeshVertex;
using vxtest::BumpVertex;

// Corner k of a quad over clip x0..x1, y0..y1 at depth 0.5, texture
// coordinates 0..1 (v down), facing the eye: normal (0, 0, -1).
template <class V>
V Corner(float x0, float y0, float x1, float y1, int k) {
    V v{};
    const bool right = k == 1 || k == 2, bottom = k >= 2;
    v.x = right ? x1 : x0;
    v.y = bottom ? y0 : y1;
    v.z = 0.5f;
    v.nz = -1.0f;
    v.color0 = v.color1 = 0xFFFFFFFFu;
    v.uv[0][0] = right ? 1.0f : 0.0f;
    v.uv[0][1] = bottom ? 1.0f : 0.0f;
    return v;
}

class TechniqueFamilies : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        const LevelCode& c = kLevelCodes[4];  // 0x408
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], c.vs, c.ps);
        vxd3d9::SetActiveProfile(profile);
        EngineConfig config;
        config.SetFlags(ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
        config.SetCoreShaderArchive(VORNEX_CORESHADERS_KAV);
        ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
        mCore->SetWindowHandles(mWindow, mWindow, reinterpret_cast<HINSTANCE>(uintptr_t(0x400000)));
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK) << LastText();
        ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK);
    }
    void TearDown() override {
        EngineObject::RemoveSearchPath(mDir.Path().c_str(), false);
        SurfaceTest::TearDown();
        vxd3d9::ResetActiveProfile();
    }

    // A w x h texture of the pixels (rows top first), resident on the device.
    IDirect3DBaseTexture9* Texture(const char* name, uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
        mDir.WriteFile(name, imagefile::Bmp(w, h, 32, pixels));
        GraphicsTexture* t = nullptr;
        EXPECT_EQ(EngineObject::LoadTexture(&t, name, 0, 0, PFC_A8R8G8B8, 1, 0, SYSTEMTEXTURE, 0), VX_OK) << LastText();
        if (!t || !Pipe()->MakeTextureResident(t)) return nullptr;
        return t->GetDeviceBaseTexture(VIDEOTEXTURE);
    }

    // Clears to the background, binds the technique's pass 0, the identity
    // transforms and point-sampled textures, and the fixed states the
    // pictures need (no depth, culling, blending or fog).
    void Begin(const char* technique, DWORD background, std::vector<IDirect3DBaseTexture9*> textures) {
        Shader* shader = Pipe()->FindShader(technique, 0);
        ASSERT_NE(shader, nullptr) << technique;
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0), D3D_OK);
        Pipe()->BeginScene(false);
        const D3DVIEWPORT9 viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
        Device()->SetViewport(&viewport);
        Pipe()->SetShader(shader, 0, 0);
        IDirect3DDevice9* d = Device();
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d->SetVertexShaderConstantF(0, identity, 4);
        d->SetVertexShaderConstantF(4, identity, 4);
        const std::vector<float> zeros(4 * 80, 0.0f);
        d->SetVertexShaderConstantF(72, zeros.data(), 80);  // no omni lights, either layout
        const int loop[4] = {0, 0, 1, 0};
        d->SetVertexShaderConstantI(0, loop, 1);
        for (DWORD s = 0; s < 8; ++s) {
            d->SetTexture(s, s < textures.size() ? textures[s] : nullptr);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
    }

    // The material block in vertex c12-c15 and pixel c0-c3: ambient (w the
    // diffuse alpha), diffuse, the direction towards the main light, specular.
    void Material(float ambient, float diffuse, const float towardsLight[3]) {
        const float block[16] = {ambient, ambient, ambient, 1.0f, diffuse, diffuse, diffuse, 0.0f,
                                 towardsLight[0], towardsLight[1], towardsLight[2], 0.0f, 0, 0, 0, 1.0f};
        Device()->SetVertexShaderConstantF(12, block, 4);
        Device()->SetPixelShaderConstantF(0, block, 4);
    }

    template <class V>
    void Quad(float x0, float y0, float x1, float y1) {
        const V c[4] = {Corner<V>(x0, y0, x1, y1, 0), Corner<V>(x0, y0, x1, y1, 1), Corner<V>(x0, y0, x1, y1, 2),
                        Corner<V>(x0, y0, x1, y1, 3)};
        const V triangles[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
        ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(V)), D3D_OK);
    }

    // The viewport's part of the presented frame.
    vxtest::Picture Show() {
        Pipe()->Present();
        const vxtest::Picture frame = vxtest::PresentedPicture(Device());
        vxtest::Picture picture;
        picture.width = picture.height = kSize;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) picture.pixels.push_back(frame.At(x, y));
        return picture;
    }
};

// Pixel (x, y) within `tolerance` of the colour, alpha ignored.
::testing::AssertionResult Near(const vxtest::Picture& p, int x, int y, uint32_t want, int tolerance = kTolerance) {
    const uint32_t got = p.At(x, y);
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance)
            return ::testing::AssertionFailure() << "pixel " << x << "," << y << std::hex << " is " << got << ", not "
                                                 << want;
    return ::testing::AssertionSuccess();
}

uint32_t Grey(float v) {
    const uint32_t b = uint32_t(std::lround(255.0f * v));
    return (b << 16) | (b << 8) | b;
}

const float kTowardsEye[3] = {0.0f, 0.0f, -1.0f};

// Diffuse-textured: the level-1 technique on the left, the level-2 one on
// the right, each over a 2 x 2 checker of red and white. The quads face the
// main light (N.L = 1): lit = ambient 0.25 + diffuse 0.5 = 0.75 of each texel.
TEST_F(TechniqueFamilies, DiffuseTextured) {
    IDirect3DBaseTexture9* checker =
        Texture("CHECKER.BMP", 2, 2, {0xFFFF0000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u});
    ASSERT_NE(checker, nullptr);
    // Both quads in one picture: one clear, one technique after the other.
    Begin("L1DIFFUSET0", 0xFF000000u, {checker});
    Material(0.25f, 0.5f, kTowardsEye);
    Quad<MeshVertex>(-0.875f, -0.5f, -0.125f, 0.5f);
    Pipe()->SetShader(Pipe()->FindShader("L2DIFFUSET0", 0), 0, 0);
    Quad<MeshVertex>(0.125f, -0.5f, 0.875f, 0.5f);
    const vxtest::Picture picture = Show();
    // Left quad: pixels 4..28 across, 16..48 down; its cells 12 pixels wide.
    const uint32_t red = Grey(0.75f) & 0xFF0000u, white = Grey(0.75f);
    for (int quad = 0; quad < 2; ++quad) {
        const int x0 = quad == 0 ? 4 : 36;
        EXPECT_TRUE(Near(picture, x0 + 6, 24, red)) << quad;
        EXPECT_TRUE(Near(picture, x0 + 18, 24, white)) << quad;
        EXPECT_TRUE(Near(picture, x0 + 6, 40, white)) << quad;
        EXPECT_TRUE(Near(picture, x0 + 18, 40, red)) << quad;
    }
    EXPECT_TRUE(Near(picture, 32, 32, 0)) << "between the quads";
    EXPECT_TRUE(vxtest::MatchesGolden("family_diffuse", picture, kTolerance));
}

// Bump: the level-1 technique on the left, the level-2 one on the right,
// white colour maps over a normal map flat on its left half (n = (0, 0, 1))
// and tilted on its right (n = (0.6, 0, 0.8)). The tangent frame is the
// quad's (tangent +x, binormal +y, normal towards the eye) and the light
// lies along the normal: tangent-space L = (0, 0, 1), so N.L is 1 and 0.8,
// lit 0.25 + 0.5 N.L = 0.75 and 0.65.
TEST_F(TechniqueFamilies, Bump) {
    IDirect3DBaseTexture9* white = Texture("WHITE.BMP", 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    const uint32_t flat = 0xFF8080FFu, tilted = 0xFFCC80E6u;  // 0.5 n + 0.5, packed
    IDirect3DBaseTexture9* normals = Texture("NORMALS.BMP", 2, 2, {flat, tilted, flat, tilted});
    ASSERT_TRUE(white && normals);
    Begin("L1BUMPT0", 0xFF000000u, {white, normals});
    Material(0.25f, 0.5f, kTowardsEye);
    auto quad = [&](float x0, float x1) {
        BumpVertex c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = Corner<BumpVertex>(x0, -0.5f, x1, 0.5f, k);
            c[k].tx = 1.0f;
            c[k].by = 1.0f;
        }
        const BumpVertex triangles[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
        ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(BumpVertex)), D3D_OK);
    };
    quad(-0.875f, -0.125f);
    Pipe()->SetShader(Pipe()->FindShader("L2BUMPT0", 0), 0, 0);
    quad(0.125f, 0.875f);
    const vxtest::Picture picture = Show();
    for (int x0 : {4, 36}) {
        EXPECT_TRUE(Near(picture, x0 + 6, 32, Grey(0.75f), 3)) << x0;
        EXPECT_TRUE(Near(picture, x0 + 18, 32, Grey(0.65f), 3)) << x0;
    }
    EXPECT_TRUE(vxtest::MatchesGolden("family_bump", picture, kTolerance));
}

// The projector's matrices in c16-c23 and its forward direction in c11: its
// view is the identity and its texture matrix has no half-texel offset, so
// clip (x, y) maps to (0.5 x + 0.5, 0.5 - 0.5 y) of its map.
void ProjectorRegisters(IDirect3DDevice9* d) {
    const float texture[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d->SetVertexShaderConstantF(16, texture, 4);
    d->SetVertexShaderConstantF(20, identity, 4);
    const float forward[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    d->SetVertexShaderConstantF(11, forward, 1);
}

// Projector: a 2 x 2 map of blue and yellow projected over the whole clip
// square onto a receiver quad of half its size with a grey texture (0.5):
// the quad shows the map's four cells meeting at its centre, each times
// 0.5. The receiver faces the projector, so its alpha is 1.
TEST_F(TechniqueFamilies, Projector) {
    IDirect3DBaseTexture9* map =
        Texture("PROJMAP.BMP", 2, 2, {0xFF0000FFu, 0xFFFFFF00u, 0xFFFFFF00u, 0xFF0000FFu});
    IDirect3DBaseTexture9* receiver = Texture("RECEIVER.BMP", 2, 2, std::vector<uint32_t>(4, 0xFF808080u));
    ASSERT_TRUE(map && receiver);
    Begin("L1PROJECTSTRIP", 0xFF000000u, {map, receiver});
    ProjectorRegisters(Device());
    Quad<MeshVertex>(-0.5f, -0.5f, 0.5f, 0.5f);
    const vxtest::Picture picture = Show();
    const uint32_t halfBlue = 0x000080u, halfYellow = 0x808000u;
    EXPECT_TRUE(Near(picture, 24, 24, halfBlue));
    EXPECT_TRUE(Near(picture, 40, 24, halfYellow));
    EXPECT_TRUE(Near(picture, 24, 40, halfYellow));
    EXPECT_TRUE(Near(picture, 40, 40, halfBlue));
    EXPECT_TRUE(Near(picture, 8, 8, 0)) << "outside the receiver";
    EXPECT_TRUE(vxtest::MatchesGolden("family_projector", picture, kTolerance));
}

// Shadow: a caster drawn into a white map comes out opaque black (left);
// beside it a receiver takes a projected shadow map (white, with a black
// centre) tinted by the shadow colour in pixel c5 (0.25, 0.5, 0.75).
TEST_F(TechniqueFamilies, Shadow) {
    Begin("L1SHADOWDRAW", 0xFFFFFFFFu, {});
    Quad<MeshVertex>(-0.875f, -0.5f, -0.125f, 0.5f);
    std::vector<uint32_t> shadow(16, 0xFFFFFFFFu);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) shadow[size_t(y * 4 + x)] = 0xFF000000u;
    IDirect3DBaseTexture9* map = Texture("SHADOWMAP.BMP", 4, 4, shadow);
    ASSERT_NE(map, nullptr);
    Pipe()->SetShader(Pipe()->FindShader("L1SHADOWPROJECTSTRIP", 0), 0, 0);
    Device()->SetTexture(0, map);
    ProjectorRegisters(Device());
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Device()->SetPixelShaderConstantF(5, colour, 1);
    Quad<MeshVertex>(0.125f, -0.5f, 0.875f, 0.5f);
    const vxtest::Picture picture = Show();
    EXPECT_TRUE(Near(picture, 16, 32, 0)) << "the caster";
    EXPECT_TRUE(Near(picture, 2, 32, 0xFFFFFFu)) << "the map around it";
    // The receiver spans clip x 0.125..0.875: map u 0.5625..0.9375, cells 2
    // and 3 of 4; its left part (u < 0.75) lies on the black centre.
    EXPECT_TRUE(Near(picture, 40, 32, 0));
    EXPECT_TRUE(Near(picture, 56, 32, 0x4080BFu));
    EXPECT_TRUE(Near(picture, 56, 20, 0x4080BFu));
    EXPECT_TRUE(vxtest::MatchesGolden("family_shadow", picture, kTolerance));
}

}  // namespace
