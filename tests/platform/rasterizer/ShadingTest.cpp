// Interpolated values, fog, lighting and the texture-stage cascade, each
// compared with the value the documented formula gives.
#include <gtest/gtest.h>

#include <cmath>

#include "RasterTestKit.h"

namespace vxr::test {
namespace {

// Each test builds a small Scene, writes Direct3D 9 render, light or texture-stage states into it,
// draws a quad or triangle, and reads pixels back from the target. The expected colour is worked
// out separately in the test, in double precision or as an exact hex value, so the rasterizer is
// not compared with itself. State must be set before Draw, and some tests draw twice into one
// Scene, where the second quad has to replace the first. DirectionalLight and LitQuadColour serve
// the lighting tests; the others feed vertices straight in.
constexpr int kTolerance = 1;  // one step of an 8-bit channel for rounding

// Both triangles share the diagonal from (36, 0) to (4, 8), so a seam or a gradient that differs
// between them would show up in the full scan of the quad.
TEST(Shading, GouraudGradientMatchesLinearInterpolation) {
    // Left edge black, right edge white: channel = 255 * (x - x0) / (x1 - x0).
    Scene s(40, 8);
    const float x0 = 4, x1 = 36;
    const std::vector<TLVertex> v = {{x0, 0, 0.5f, 1, 0xFF000000, 0, 0}, {x1, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {x0, 8, 0.5f, 1, 0xFF000000, 0, 0}, {x1, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {x1, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {x0, 8, 0.5f, 1, 0xFF000000, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, v, kTLFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 8; ++y) {
        // Column 36 is left out because the quad's right edge lies there and the top-left rule
        // does not fill a right edge.
        for (uint32_t x = 4; x < 36; ++x) {
            // Pixel centres sit at whole coordinates, so x goes in without adding a half: column 4
            // gives 0 and column 20 gives 255 * 16 / 32 = 127.5.
            const double expected = 255.0 * (x - x0) / (x1 - x0);
            for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(s.Pixel(x, y), shift), expected, kTolerance) << x;
        }
    }
}

TEST(Shading, FlatShadingTakesTheFirstVertexColour) {
    Scene s(16, 16);
    s.state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
    // Three clearly different colours, so any blending or a different choice of vertex changes the
    // result.
    const std::vector<TLVertex> v = {{0, 0, 0.5f, 1, 0xFF102030, 0, 0},
                                     {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {0, 16, 0.5f, 1, 0xFF000000, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, v, kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), 0xFF102030u);
    // Near the long edge, where x + y = 16, the first vertex has little weight; Gouraud shading
    // would differ strongly from its colour here.
    EXPECT_EQ(s.Pixel(7, 7), 0xFF102030u);
}

TEST(Shading, InterpolationIsPerspectiveCorrect) {
    // A quad whose right side is three times as far (rhw 1/3): a colour
    // ramp is linear in eye space, so on screen
    // c(s) = (s / w1) / ((1 - s) / w0 + s / w1) for screen fraction s.
    Scene s(64, 4);
    // The vertices carry rhw, the reciprocal of w, so the right side gets 1/3.
    const float w0 = 1.0f, w1 = 3.0f;
    const std::vector<TLVertex> v = {{0, 0, 0.5f, 1 / w0, 0xFF000000, 0, 0},  {64, 0, 0.5f, 1 / w1, 0xFFFFFFFF, 0, 0},
                                     {0, 4, 0.5f, 1 / w0, 0xFF000000, 0, 0},  {64, 0, 0.5f, 1 / w1, 0xFFFFFFFF, 0, 0},
                                     {64, 4, 0.5f, 1 / w1, 0xFFFFFFFF, 0, 0}, {0, 4, 0.5f, 1 / w0, 0xFF000000, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, v, kTLFvf), DrawResult::Ok);
    for (uint32_t x = 0; x < 64; ++x) {
        const double f = x / 64.0;
        // At x = 32, f is 0.5 and c = (0.5 / 3) / (0.5 + 0.5 / 3) = 0.25, so the channel is about
        // 64. Interpolation linear on screen would give about 128, far outside the tolerance.
        const double c = (f / w1) / ((1 - f) / w0 + f / w1);
        EXPECT_NEAR(Channel(s.Pixel(x, 1), 8), 255.0 * c, kTolerance) << x;
    }
}

// Linear, exponential and squared exponential vertex fog on quads at known
// eye depths: colour = f * C + (1 - f) * fog colour.
TEST(Shading, VertexFogAtKnownDepths) {
    // Linear mode reads start and end, the exponential modes read density; fields a mode does not
    // use are 0.
    struct Case {
        DWORD mode;
        float start, end, density;
    };
    const Case cases[] = {{D3DFOG_LINEAR, 2.0f, 12.0f, 0}, {D3DFOG_EXP, 0, 0, 0.15f}, {D3DFOG_EXP2, 0, 0, 0.12f}};
    // For the linear case these run from before the fog start (1) to beyond its end (14), so both
    // clamped ends are covered as well as the slope.
    const float depths[] = {1.0f, 4.0f, 7.5f, 10.0f, 14.0f};
    for (const Case& c : cases) {
        for (float d : depths) {
            Scene s(8, 8);
            // Orthographic-like projection: clip z = eye z / 20, w = 1.
            D3DMATRIX proj{};
            proj._11 = 1;
            proj._22 = 1;
            // The scale keeps the deepest quad inside the depth range: 14 / 20 = 0.7. With w fixed
            // at 1, fog has to come from eye z and cannot be taken from w.
            proj._33 = 1.0f / 20.0f;
            proj._44 = 1;
            s.state.projection = proj;
            s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
            s.state.renderStates[D3DRS_FOGVERTEXMODE] = c.mode;
            s.state.renderStates[D3DRS_FOGCOLOR] = 0x00204060;
            s.state.renderStates[D3DRS_FOGSTART] = FloatBits(c.start);
            s.state.renderStates[D3DRS_FOGEND] = FloatBits(c.end);
            s.state.renderStates[D3DRS_FOGDENSITY] = FloatBits(c.density);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ClipSpaceQuad(0xFFF0D0B0, d), kColorFvf), DrawResult::Ok);
            double f = 1;
            // At depth 4 this is (12 - 4) / 10 = 0.8.
            if (c.mode == D3DFOG_LINEAR) f = (c.end - d) / (c.end - c.start);
            if (c.mode == D3DFOG_EXP) f = std::exp(-d * c.density);
            if (c.mode == D3DFOG_EXP2) f = std::exp(-(d * c.density) * (d * c.density));
            // Needed for the linear mode: depth 1 gives 1.1 and depth 14 gives -0.2, which must
            // act as no fog and full fog.
            f = std::clamp(f, 0.0, 1.0);
            // Both arrays are in blue, green, red order, so index ch matches a shift of 8 * ch.
            // Blue at linear depth 4 is 0.8 * 176 + 0.2 * 96 = 160.
            const int src[3] = {0xB0, 0xD0, 0xF0}, fog[3] = {0x60, 0x40, 0x20};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(Channel(s.Pixel(4, 4), 8 * ch), f * src[ch] + (1 - f) * fog[ch], kTolerance)
                    << "mode " << c.mode << " depth " << d << " channel " << ch;
        }
    }
}

TEST(Shading, TableFogUsesEyeDepthWithAPerspectiveProjection) {
    // Pre-transformed vertices at rhw = 1/w: pixel fog on w for a projection
    // with a perspective fourth column, on z (0..1) otherwise.
    for (bool perspective : {true, false}) {
        Scene s(8, 8);
        // The vertices are already in screen space, so this matrix does not move them; its fourth
        // column decides which depth the fog uses.
        D3DMATRIX proj{};
        proj._11 = proj._22 = proj._33 = 1;
        if (perspective)
            proj._34 = 1;
        else
            proj._44 = 1;
        s.state.projection = proj;
        s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
        s.state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
        s.state.renderStates[D3DRS_FOGCOLOR] = 0x00000000;
        // Far apart on purpose, so that fogging on the wrong quantity gives a clearly different
        // colour in both passes.
        const float w = 5.0f, z = 0.25f;
        s.state.renderStates[D3DRS_FOGSTART] = FloatBits(perspective ? 0.0f : 0.0f);
        // The end follows the range of the quantity in use: eye distance for w, 0 to 1 for z.
        s.state.renderStates[D3DRS_FOGEND] = FloatBits(perspective ? 10.0f : 1.0f);
        auto q = ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF, z);
        for (auto& vert : q) vert.rhw = 1.0f / w;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, q, kTLFvf), DrawResult::Ok);
        // White over black fog makes the channel equal 255 * f: (10 - 5) / 10 = 0.5 with
        // perspective, 1 - 0.25 = 0.75 without.
        const double f = perspective ? (10.0 - w) / 10.0 : (1.0 - z);
        EXPECT_NEAR(Channel(s.Pixel(4, 4), 0), 255 * f, kTolerance) << perspective;
    }
}

TEST(Shading, PretransformedFogComesFromSpecularAlpha) {
    Scene s(8, 8);
    s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
    s.state.renderStates[D3DRS_FOGCOLOR] = 0x000000FF;
    const DWORD highlight = 0x40000000;  // fog factor 64/255
    // Pure red on pure blue fog separates the two terms: red shows f, about 64, and blue shows 1 -
    // f, about 191.
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, TwoColorQuad(8, 8, 0xFFFF0000, highlight), kTwoColorFvf), DrawResult::Ok);
    const double f = 64.0 / 255.0;
    EXPECT_NEAR(Channel(s.Pixel(4, 4), 16), 255 * f, kTolerance);
    EXPECT_NEAR(Channel(s.Pixel(4, 4), 0), 255 * (1 - f), kTolerance);
}

D3DLIGHT9 DirectionalLight(float dx, float dy, float dz, D3DCOLORVALUE diffuse) {
    // Zeroed first, so the light's own ambient and specular colours add nothing to the expected
    // sums.
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = diffuse;
    // This is the direction the light travels; the L of N . L points the opposite way.
    l.Direction = {dx, dy, dz};
    return l;
}

// One lit quad facing the viewer (normal towards -z); returns its colour.
uint32_t LitQuadColour(Scene& s, DWORD vertexColor = 0xFFFFFFFF) {
    // The normal is the same at all corners, so differences across the quad can come only from
    // position or vertex colour.
    const std::vector<LitVertex> v = {{-1, 1, 0.5f, 0, 0, -1, vertexColor, 0, 0},
                                      {1, 1, 0.5f, 0, 0, -1, vertexColor, 0, 0},
                                      {-1, -1, 0.5f, 0, 0, -1, vertexColor, 0, 0},
                                      {1, 1, 0.5f, 0, 0, -1, vertexColor, 0, 0},
                                      {1, -1, 0.5f, 0, 0, -1, vertexColor, 0, 0},
                                      {-1, -1, 0.5f, 0, 0, -1, vertexColor, 0, 0}};
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one. After a failed draw the pixel is still read.
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, v, kLitFvf), DrawResult::Ok);
    // The middle of the 8 x 8 targets its callers use, where the quad's centre lands.
    return s.Pixel(4, 4);
}

TEST(Shading, DirectionalLightFollowsTheDiffuseEquation) {
    // Colour = emissive + ambient material * global ambient + diffuse
    // material * light diffuse * max(0, N . L).
    Scene s(8, 8);
    s.state.renderStates[D3DRS_LIGHTING] = TRUE;
    s.state.renderStates[D3DRS_AMBIENT] = 0x00202020;
    // The helper's vertices are white by default, so taking diffuse from the vertex colour would
    // hide the material's 0.8, 0.6 and 0.4.
    s.state.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.state.material.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    s.state.material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    s.state.material.Emissive = {0.0f, 0.0f, 0.1f, 0.0f};
    // Light travelling along +z and down 60 degrees off the normal.
    const float angle = 3.14159265f / 3.0f;
    // L is (0, sin, -cos) and the normal is (0, 0, -1), so N . L = cos 60 degrees = 0.5.
    s.state.lights[0] = DirectionalLight(0, -std::sin(angle), std::cos(angle), {1, 1, 1, 1});
    s.state.lightCount = 1;
    const uint32_t c = LitQuadColour(s);
    const double nl = std::cos(angle);
    const double ambient = 0x20 / 255.0;
    // 32 + 0.8 * 0.5 * 255 = 134. The sums for all three channels stay below 255, so saturation
    // cannot mask an error.
    EXPECT_NEAR(Channel(c, 16), 255 * (ambient + 0.8 * nl), kTolerance);
    EXPECT_NEAR(Channel(c, 8), 255 * (ambient + 0.6 * nl), kTolerance);
    // Blue alone has an emissive part: 25.5 + 32 + 51 = 108.5.
    EXPECT_NEAR(Channel(c, 0), 255 * (0.1 + ambient + 0.4 * nl), kTolerance);
}

TEST(Shading, DiffuseMaterialSourceTakesTheVertexColour) {
    Scene s(8, 8);
    s.state.renderStates[D3DRS_LIGHTING] = TRUE;
    s.state.renderStates[D3DRS_COLORVERTEX] = TRUE;
    s.state.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    // Black material diffuse, so a lit result can come only from the vertex colour.
    s.state.material.Diffuse = {0, 0, 0, 1};
    s.state.lights[0] = DirectionalLight(0, 0, 1, {1, 1, 1, 1});
    s.state.lightCount = 1;
    // N . L is 1 here, so the vertex colour must come through exactly. The mask drops alpha, which
    // this test does not check.
    EXPECT_EQ(LitQuadColour(s, 0xFF336699) & 0x00FFFFFF, 0x336699u);
    // Lights facing away add nothing.
    s.state.lights[0] = DirectionalLight(0, 0, -1, {1, 1, 1, 1});
    // N . L is -1 and must clamp to 0. The quad is drawn over the previous one at the same depth,
    // so black also shows that it replaced the earlier colour.
    EXPECT_EQ(LitQuadColour(s, 0xFF336699) & 0x00FFFFFF, 0u);
}

TEST(Shading, PointLightAttenuatesWithDistance) {
    Scene s(8, 8);
    s.state.renderStates[D3DRS_LIGHTING] = TRUE;
    s.state.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.state.material.Diffuse = {1, 1, 1, 1};
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Position = {0, 0, -1.5f};  // 2 units in front of the quad's centre
    // Well beyond the corner distance of about 2.45, so the range does not cut the light off.
    l.Range = 100;
    l.Attenuation0 = 0;
    l.Attenuation1 = 1;  // 1 / d
    s.state.lights[0] = l;
    s.state.lightCount = 1;
    const uint32_t c = LitQuadColour(s);
    // Quad vertices are at distance sqrt(1 + 1 + 4) with N . L = 2 / d; the
    // lighting is per vertex, so the centre shows the vertex value.
    const double d = std::sqrt(6.0);
    // (2 / d) / d = 2 / 6, so about 85. Lighting computed at the centre itself would give N . L =
    // 1 and attenuation 1/2, about 128.
    EXPECT_NEAR(Channel(c, 8), 255 * (2 / d) / d, 2);
}

TEST(Shading, SpecularIsAddedAfterTheStages) {
    Scene s(8, 8);
    s.state.renderStates[D3DRS_SPECULARENABLE] = TRUE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, TwoColorQuad(8, 8, 0xFF404040, 0xFF302010), kTwoColorFvf), DrawResult::Ok);
    // Channel by channel: 40 + 30 = 70, 40 + 20 = 60, 40 + 10 = 50 in hex, with no channel
    // saturating.
    EXPECT_EQ(s.Pixel(4, 4), 0xFF706050u);
}

// Stage 0 with arguments DIFFUSE (d), TFACTOR (t) and SPECULAR (as arg 0):
// each operation against its documented formula.
TEST(Shading, TextureStageOperations) {
    // The blend formulas below repeat this alpha as the literal 0.4 and that of t as 0.8, because
    // lambdas stored as plain function pointers cannot capture. Change them together.
    const double d[4] = {0.2, 0.6, 0.9, 0.4};  // r g b a of the vertex colour
    const double t[4] = {0.5, 0.25, 0.75, 0.8};
    const double z[4] = {0.1, 0.3, 0.5, 0.7};  // arg 0 (specular)
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    struct Case {
        DWORD op;
        // The third parameter is argument 0, after arguments 1 and 2; the last two are the alphas
        // of arguments 1 and 2.
        double (*f)(double a1, double a2, double a0, double a1a, double a2a);
    };
    const Case cases[] = {
        {D3DTOP_SELECTARG1, [](double a, double, double, double, double) { return a; }},
        {D3DTOP_SELECTARG2, [](double, double b, double, double, double) { return b; }},
        {D3DTOP_MODULATE, [](double a, double b, double, double, double) { return a * b; }},
        {D3DTOP_MODULATE2X, [](double a, double b, double, double, double) { return 2 * a * b; }},
        {D3DTOP_MODULATE4X, [](double a, double b, double, double, double) { return 4 * a * b; }},
        {D3DTOP_ADD, [](double a, double b, double, double, double) { return a + b; }},
        {D3DTOP_ADDSIGNED, [](double a, double b, double, double, double) { return a + b - 0.5; }},
        {D3DTOP_ADDSIGNED2X, [](double a, double b, double, double, double) { return 2 * (a + b - 0.5); }},
        {D3DTOP_SUBTRACT, [](double a, double b, double, double, double) { return a - b; }},
        {D3DTOP_ADDSMOOTH, [](double a, double b, double, double, double) { return a + b - a * b; }},
        {D3DTOP_BLENDDIFFUSEALPHA, [](double a, double b, double, double, double) { return a * 0.4 + b * (1 - 0.4); }},
        {D3DTOP_BLENDFACTORALPHA, [](double a, double b, double, double, double) { return a * 0.8 + b * (1 - 0.8); }},
        {D3DTOP_BLENDCURRENTALPHA,  // current is the diffuse colour at stage 0
         [](double a, double b, double, double, double) { return a * 0.4 + b * (1 - 0.4); }},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, [](double a, double b, double, double aa, double) { return a + aa * b; }},
        {D3DTOP_MODULATECOLOR_ADDALPHA, [](double a, double b, double, double aa, double) { return a * b + aa; }},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR,
         [](double a, double b, double, double aa, double) { return (1 - aa) * b + a; }},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA,
         [](double a, double b, double, double aa, double) { return (1 - a) * b + aa; }},
        {D3DTOP_MULTIPLYADD, [](double a, double b, double c, double, double) { return c + a * b; }},
        {D3DTOP_LERP, [](double a, double b, double c, double, double) { return c * a + (1 - c) * b; }},
    };
    auto byte = [](double v) { return DWORD(std::lround(v * 255)); };
    // Packs r, g, b, a into A8R8G8B8, so index 3 goes to the top byte.
    const DWORD diffuse = (byte(d[3]) << 24) | (byte(d[0]) << 16) | (byte(d[1]) << 8) | byte(d[2]);
    const DWORD factor = (byte(t[3]) << 24) | (byte(t[0]) << 16) | (byte(t[1]) << 8) | byte(t[2]);
    const DWORD highlight = (byte(z[3]) << 24) | (byte(z[0]) << 16) | (byte(z[1]) << 8) | byte(z[2]);
    // Inputs reach the rasterizer as bytes, so the formula must start from the same rounded
    // values: 0.5 becomes 128 / 255. Otherwise MODULATE4X would multiply the rounding error by
    // four.
    auto q = [](double v) { return std::lround(v * 255) / 255.0; };
    for (const Case& c : cases) {
        Scene s(4, 4);
        s.state.renderStates[D3DRS_TEXTUREFACTOR] = factor;
        s.state.stageStates[0][D3DTSS_COLOROP] = c.op;
        s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
        s.state.stageStates[0][D3DTSS_COLORARG2] = D3DTA_TFACTOR;
        s.state.stageStates[0][D3DTSS_COLORARG0] = D3DTA_SPECULAR;
        s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        s.state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, TwoColorQuad(4, 4, diffuse, highlight), kTwoColorFvf), DrawResult::Ok);
        const uint32_t px = s.Pixel(1, 1);
        for (int ch = 0; ch < 3; ++ch) {
            // Clamping matters for several operations: SUBTRACT on red gives about 0.2 - 0.5,
            // which must read 0, and MODULATE4X on blue gives about 2.7, which must read 1.
            const double expected = clamp(c.f(q(d[ch]), q(t[ch]), q(z[ch]), q(d[3]), q(t[3])));
            // Index 0 is red, so the shifts run 16, 8, 0.
            EXPECT_NEAR(Channel(px, 16 - 8 * ch), 255 * expected, kTolerance) << "op " << c.op << " channel " << ch;
        }
    }
}

TEST(Shading, DotProduct3ReplicatesIntoAlpha) {
    Scene s(4, 4);
    s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0xFFFF8080;  // (1, .5, .5) as a normal: +x
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DOTPRODUCT3;
    s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
    s.state.stageStates[0][D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0xFFC08080), kTLFvf), DrawResult::Ok);
    // 4 * ((1 - .5)(.753 - .5) + ~0 + ~0) = 0.506
    const uint32_t px = s.Pixel(1, 1);
    EXPECT_NEAR(Channel(px, 16), 129, 2);
    // Both arguments have alpha 255, so an alpha near 129 must come from the dot product.
    EXPECT_EQ(Channel(px, 16), Channel(px, 24));
}

TEST(Shading, CascadeRunsUntilTheFirstDisabledStageAndHonoursTempAndComplement) {
    Scene s(4, 4);
    s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0xFF402010;
    // Stage 0: temp = tfactor. Stage 1: current = 1 - diffuse. Stage 2:
    // current + temp. Stage 3 disabled, stage 4 would zero everything.
    auto* ts = s.state.stageStates;
    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    ts[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
    // Sending the result to temp leaves current untouched, so it still holds the diffuse colour
    // and alpha when stage 1 starts.
    ts[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    ts[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
    ts[1][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    ts[1][D3DTSS_COLORARG1] = D3DTA_DIFFUSE | D3DTA_COMPLEMENT;
    ts[1][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    // Carries the diffuse alpha 0x80 through; the alpha written by stage 0 went to temp.
    ts[1][D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
    ts[2][D3DTSS_COLOROP] = D3DTOP_ADD;
    ts[2][D3DTSS_COLORARG1] = D3DTA_CURRENT;
    ts[2][D3DTSS_COLORARG2] = D3DTA_TEMP;
    ts[2][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    ts[2][D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
    ts[3][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    // Enabled although stage 3 is off: if it ran, it would select 1 - temp, 0xBFDFEF, which
    // differs from the expected colour in each channel.
    ts[4][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    ts[4][D3DTSS_COLORARG1] = D3DTA_TEMP | D3DTA_COMPLEMENT;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x80C0D0E0), kTLFvf), DrawResult::Ok);
    // (1 - C0, 1 - D0, 1 - E0) + (40, 20, 10)
    EXPECT_EQ(s.Pixel(1, 1), 0x807F4F2Fu);
}

TEST(Shading, StageWithoutTextureFollowsTheReferenceRule) {
    // Texture as first colour argument but none bound: the cascade ends,
    // leaving the diffuse colour and alpha; elsewhere it reads opaque black.
    Scene s(4, 4);
    // No stage state is changed before this draw, so it relies on the Scene's initial stage 0
    // setup.
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x80336699), kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), 0x80336699u);

    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_ADD;
    // With diffuse as the first argument the cascade does not end here, and the unbound texture is
    // actually read.
    s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    s.state.stageStates[0][D3DTSS_COLORARG2] = D3DTA_TEXTURE | D3DTA_COMPLEMENT;  // 1 - black = white
    s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
    s.state.stageStates[0][D3DTSS_ALPHAARG2] = D3DTA_TEXTURE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x80336699), kTLFvf), DrawResult::Ok);
    // Adding white saturates the colour, and alpha FF instead of the diffuse 80 shows that the
    // missing texture reads as opaque.
    EXPECT_EQ(s.Pixel(1, 1), 0xFFFFFFFFu);
}

TEST(Shading, DisabledFirstStageOutputsTheDiffuseColour) {
    Scene s(4, 4);
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 4, 4, 0x7F123456), kTLFvf), DrawResult::Ok);
    // The uneven alpha 7F checks that disabling the colour operation passes alpha through as well.
    EXPECT_EQ(s.Pixel(1, 1), 0x7F123456u);
}

}  // namespace
}  // namespace vxr::test
