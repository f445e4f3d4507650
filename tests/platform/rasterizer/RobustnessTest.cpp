// Random geometry and states never make the rasterizer touch memory outside
// its target, depth buffer, textures or vertex data (the sanitizers watch).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "RasterTestKit.h"

namespace vxr::test {
namespace {

TEST(Robustness, RandomDrawsStayInsideEveryBuffer) {
    std::mt19937 rng(1234);
    auto pick = [&](std::initializer_list<float> values) {
        std::uniform_int_distribution<size_t> d(0, values.size() - 1);
        return *(values.begin() + d(rng));
    };
    std::uniform_real_distribution<float> coord(-40.0f, 60.0f);
    std::uniform_int_distribution<uint32_t> any;

    // Odd-sized textures: a 3x5 A8R8G8B8 chain and a 2x2 DXT5 level.
    TestTexture odd = TestTexture::Make(3, 5, 3);
    for (auto& level : odd.memory)
        for (auto& b : level) b = uint8_t(any(rng));
    TestTexture dxt;
    dxt.view.format = D3DFMT_DXT5;
    dxt.view.levelCount = 1;
    dxt.memory.emplace_back(16, 0x5A);
    dxt.view.levels[0][0] = {dxt.memory[0].data(), 16, 0, 2, 2, 1, D3DFMT_DXT5};

    for (int round = 0; round < 300; ++round) {
        Scene s(23, 17, D3DFMT_A8R8G8B8, round % 3 ? D3DFMT_D24S8 : D3DFMT_D16);
        auto* rs = s.state.renderStates;
        rs[D3DRS_FILLMODE] = uint32_t(pick({1, 2, 3, 3}));
        rs[D3DRS_CULLMODE] = uint32_t(pick({1, 2, 3}));
        rs[D3DRS_ALPHABLENDENABLE] = any(rng) & 1;
        rs[D3DRS_SRCBLEND] = 1 + any(rng) % 15;
        rs[D3DRS_DESTBLEND] = 1 + any(rng) % 15;
        rs[D3DRS_ALPHATESTENABLE] = any(rng) & 1;
        rs[D3DRS_STENCILENABLE] = any(rng) & 1;
        rs[D3DRS_STENCILPASS] = 1 + any(rng) % 8;
        rs[D3DRS_FOGENABLE] = any(rng) & 1;
        rs[D3DRS_FOGTABLEMODE] = any(rng) % 4;
        rs[D3DRS_SHADEMODE] = 1 + any(rng) % 2;
        rs[D3DRS_POINTSIZE] = FloatBits(pick({0.0f, 1.0f, 7.5f, 1e20f}));
        rs[D3DRS_POINTSIZE_MAX] = FloatBits(1e30f);
        rs[D3DRS_POINTSPRITEENABLE] = any(rng) & 1;
        rs[D3DRS_SCISSORTESTENABLE] = any(rng) & 1;
        s.state.scissor = {LONG(any(rng) % 30) - 5, LONG(any(rng) % 30) - 5, LONG(any(rng) % 30), LONG(any(rng) % 30)};
        s.state.viewport = {any(rng) % 30, any(rng) % 30, any(rng) % 40, any(rng) % 40, 0, 1};
        s.state.textures[0] = (any(rng) & 1) ? &odd.view : &dxt.view;
        s.state.samplerStates[0][D3DSAMP_ADDRESSU] = 1 + any(rng) % 5;
        s.state.samplerStates[0][D3DSAMP_ADDRESSV] = 1 + any(rng) % 5;
        s.state.samplerStates[0][D3DSAMP_MINFILTER] = any(rng) % 3;
        s.state.samplerStates[0][D3DSAMP_MAGFILTER] = any(rng) % 3;
        s.state.samplerStates[0][D3DSAMP_MIPFILTER] = any(rng) % 3;
        s.state.samplerStates[0][D3DSAMP_MAXMIPLEVEL] = any(rng) % 5;
        s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(pick({0.0f, -20.0f, 3.5f, 1e30f}));

        std::vector<TLVertex> v(12);
        for (TLVertex& t : v) {
            t = {coord(rng),
                 coord(rng),
                 pick({0.5f, -1.0f, 2.0f}),
                 pick({1.0f, 0.001f, 0.0f, -1.0f, 1e30f}),
                 any(rng),
                 pick({0.5f, -100.0f, 1e9f}),
                 coord(rng)};
            if (any(rng) % 17 == 0) t.x = std::numeric_limits<float>::quiet_NaN();
            if (any(rng) % 19 == 0) t.y = std::numeric_limits<float>::infinity();
        }
        const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST,    D3DPT_LINELIST,      D3DPT_LINESTRIP,
                                          D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
        const D3DPRIMITIVETYPE type = types[any(rng) % 6];
        const uint32_t counts[] = {12, 6, 11, 4, 10, 10};
        EXPECT_EQ(s.Draw(type, counts[type - 1], v, kTLFvf), DrawResult::Ok) << round;
    }
}

// A w just above zero passes the clip planes but projects to infinity (or,
// at x = 0, to NaN). Lines, points and triangles through such a corner draw
// nothing there and convert no such position to a pixel index.
TEST(Robustness, CornerProjectedToInfinityDrawsNothingThere) {
    const float tinyW = std::numeric_limits<float>::denorm_min() * 64.0f;  // 1 / tinyW overflows
    const D3DPRIMITIVETYPE types[] = {D3DPT_LINELIST, D3DPT_POINTLIST, D3DPT_TRIANGLELIST};
    const uint32_t counts[] = {1, 3, 1};
    for (int fill = 1; fill <= 3; ++fill)
        for (int k = 0; k < 3; ++k) {
            Scene s(16, 16);
            s.state.renderStates[D3DRS_FILLMODE] = uint32_t(fill);
            s.state.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
            // w = z: the first corner sits just in front of the eye, at a
            // w whose reciprocal overflows; the others are ordinary.
            D3DMATRIX proj{};
            proj._11 = 1;
            proj._22 = 1;
            proj._33 = 0.5f;
            proj._34 = 1;
            s.state.projection = proj;
            const float c = 0.5f * tinyW;
            const std::vector<ColorVertex> v = {{c, c, tinyW, 0xFFFFFFFFu}, {0.5f, 0.5f, 1.0f, 0xFFFFFFFFu},
                                                {0.5f, -0.5f, 1.0f, 0xFFFFFFFFu}};
            EXPECT_EQ(s.Draw(types[k], counts[k], v, kColorFvf), DrawResult::Ok) << fill << " " << k;
        }
}

}  // namespace
}  // namespace vxr::test
