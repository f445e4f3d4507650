// Fixed-function corners where drivers agree on a result that the plain
// formulas do not give: linear fog with equal start and end, and normals
// under a world matrix that is not affine.
#include <gtest/gtest.h>

#include "RasterTestKit.h"

namespace vxr::test {
namespace {

// Linear fog whose start equals its end is fog everywhere, in front of the
// fog distance as well as behind it, for vertex and for table fog.
TEST(DriverEdge, LinearFogWithEqualStartAndEndIsFull) {
    const float depths[] = {0.1f, 0.5f, 0.9f};
    for (bool table : {false, true}) {
        for (float d : depths) {
            Scene s(8, 8);
            s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
            s.state.renderStates[table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
            s.state.renderStates[D3DRS_FOGCOLOR] = 0x00204060;
            s.state.renderStates[D3DRS_FOGSTART] = FloatBits(0.5f);
            s.state.renderStates[D3DRS_FOGEND] = FloatBits(0.5f);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ClipSpaceQuad(0xFFF0D0B0, d), kColorFvf), DrawResult::Ok);
            EXPECT_EQ(s.Pixel(4, 4) & 0x00FFFFFF, 0x204060u) << (table ? "table" : "vertex") << " fog, depth " << d;
        }
    }
}

struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
};
constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

D3DMATRIX Rows(std::initializer_list<float> values) {
    D3DMATRIX m{};
    int i = 0;
    for (float v : values) m.m[i / 4][i % 4] = v, ++i;
    return m;
}

// A blue quad lit by a white directional light shining along +z, its
// normals facing the light, under three world matrices. Normals go through
// the inverse transpose of the whole world-view matrix: for an affine matrix
// that is the usual normal matrix and the quad comes out blue; the
// non-affine one below maps the normal (0, 0, -1) onto the zero vector
// (the inverse's upper 3x3 is [1 0 0; 0 1 0; -1 -1 0], whose transpose sends
// the z axis to 0), so N.L is 0 and the quad is black, as on drivers.
TEST(DriverEdge, NormalsFollowTheWholeWorldMatrix) {
    const D3DMATRIX identity = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const D3DMATRIX turned = Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 10, 10, 10, 1});
    const D3DMATRIX nonAffine = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 10, 10, 10, 0});
    const DWORD blue = 0xFF0000FF;
    const std::vector<NormalVertex> facing = {{-1, -1, 0, 0, 0, -1, blue},
                                              {-1, 1, 0, 0, 0, -1, blue},
                                              {1, 1, 0, 0, 0, -1, blue},
                                              {1, -1, 0, 0, 0, -1, blue}};
    // Turned back onto the screen by the second matrix (x' = -z + 10,
    // z' = x + 10, normal -x becomes -z).
    const std::vector<NormalVertex> sideways = {{-10, -11, 11, -1, 0, 0, blue},
                                                {-10, -9, 11, -1, 0, 0, blue},
                                                {-10, -9, 9, -1, 0, 0, blue},
                                                {-10, -11, 9, -1, 0, 0, blue}};
    // Lands at x, y in -1..1, z 0, w 10 under the non-affine matrix.
    const std::vector<NormalVertex> behind = {{-11, -11, -10, 0, 0, -1, blue},
                                              {-11, -9, -10, 0, 0, -1, blue},
                                              {-9, -9, -10, 0, 0, -1, blue},
                                              {-9, -11, -10, 0, 0, -1, blue}};
    struct Case {
        const char* what;
        const D3DMATRIX* world;
        const std::vector<NormalVertex>* quad;
        uint32_t expected;
    } cases[] = {
        {"identity", &identity, &facing, 0x0000FF},
        {"rotated and moved", &turned, &sideways, 0x0000FF},
        {"non-affine", &nonAffine, &behind, 0x000000},
    };
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 3, 0};
    for (const Case& c : cases) {
        Scene s(64, 64);
        s.Clear(D3DCLEAR_TARGET, 0xFFFFFFFF);
        s.state.renderStates[D3DRS_LIGHTING] = TRUE;
        s.state.renderStates[D3DRS_CLIPPING] = FALSE;
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        s.state.lights[0] = light;
        s.state.lightCount = 1;
        s.state.world[0] = *c.world;
        ASSERT_EQ(s.DrawIndexed(D3DPT_TRIANGLELIST, 2, *c.quad, indices, kNormalFvf), DrawResult::Ok) << c.what;
        EXPECT_EQ(s.Pixel(32, 32) & 0x00FFFFFF, c.expected) << c.what;
    }
}

// Pre-transformed vertices are clipped in depth like transformed ones when
// clipping is on (the device claims D3DPMISCCAPS_CLIPTLVERTS): whatever
// lies outside 0 <= z <= 1 is cut away, a quad wholly beyond is not drawn.
// With clipping off every depth is drawn.
TEST(DriverEdge, PretransformedVerticesAreClippedInDepth) {
    struct Case {
        float z;
        bool clipping, drawn;
    } cases[] = {
        {0.5f, true, true}, {5.0f, true, false},  {10.0f, true, false},  {-0.5f, true, false},
        {1.0f, true, true}, {5.0f, false, true}, {-0.5f, false, true},
    };
    for (const Case& c : cases) {
        Scene s(16, 16);
        s.Clear(D3DCLEAR_TARGET, 0xFF000000);
        s.state.renderStates[D3DRS_CLIPPING] = c.clipping;
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 16, 16, 0xFF00FF00, c.z), kTLFvf), DrawResult::Ok);
        EXPECT_EQ(s.Pixel(8, 8) & 0x00FFFFFF, c.drawn ? 0x00FF00u : 0u) << "z " << c.z << " clipping " << c.clipping;
    }
    // Depth running from -1 on the left to 2 on the right: only the middle
    // third, where it lies within 0 .. 1, is left.
    Scene s(30, 4);
    s.Clear(D3DCLEAR_TARGET, 0xFF000000);
    std::vector<TLVertex> quad = ScreenQuad(0, 0, 30, 4, 0xFF00FF00);
    for (TLVertex& v : quad) v.z = v.x == 0 ? -1.0f : 2.0f;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, quad, kTLFvf), DrawResult::Ok);
    // The cuts fall on x = 10 and x = 20, half a pixel from the nearest
    // centres (z = (x + 0.5) / 10 - 1 at column x).
    for (uint32_t x = 0; x < 30; ++x)
        EXPECT_EQ((s.Pixel(x, 2) & 0x00FFFFFF) != 0, x >= 10 && x <= 19) << "x " << x;
}

}  // namespace
}  // namespace vxr::test
