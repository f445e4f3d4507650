// The fast sampler against the general one: for every sampler the fast one
// takes (both 32-bit formats, wrap and clamp, point and linear filters, no,
// point and linear mip filters, bias and largest level), lanes of random
// coordinates and footprints, some far outside the texture or not numbers,
// must give the very floats SampleTexture gives, with AVX2 and without.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "FastSampler.h"
#include "PixelFormats.h"
#include "TextureSampler.h"

namespace vxr {
namespace {

#if defined(VX_FAST_SAMPLER)

// A mip-mapped power-of-two texture of random texels, rows padded when asked.
struct RandomTexture {
    std::vector<std::vector<uint8_t>> levels;
    TextureView view;

    RandomTexture(uint32_t format, uint32_t w, uint32_t h, uint32_t padding, std::mt19937& rng) {
        view.format = format;
        for (uint32_t l = 0; w >= 1 && h >= 1 && l < kMaxLevels; ++l) {
            const int64_t pitch = int64_t(w + padding) * 4;
            levels.emplace_back(size_t(pitch) * h);
            for (uint8_t& b : levels.back()) b = uint8_t(rng());
            view.levels[0][l] = {levels.back().data(), pitch, 0, w, h, 1, format};
            view.levelCount = l + 1;
            if (w == 1 && h == 1) break;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
};

struct SamplerCase {
    const char* name;
    uint32_t format, width, height, padding;
    uint32_t address, minFilter, magFilter, mipFilter;
    float bias;
    uint32_t maxLevel;
};

const SamplerCase kCases[] = {
    {"LinearMipPoint", D3DFMT_X8R8G8B8, 64, 64, 0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0,
     0},
    {"LinearMipLinear", D3DFMT_A8R8G8B8, 64, 32, 0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0,
     0},
    {"LinearNoMip", D3DFMT_A8R8G8B8, 32, 64, 0, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 0},
    {"PointMipPoint", D3DFMT_X8R8G8B8, 64, 64, 0, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 0, 0},
    {"MinPointMagLinear", D3DFMT_A8R8G8B8, 16, 16, 0, D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
     -0.5f, 0},
    {"BiasAndLargestLevel", D3DFMT_X8R8G8B8, 128, 64, 0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
     D3DTEXF_LINEAR, 1.25f, 2},
    {"PaddedRowsWrap", D3DFMT_A8R8G8B8, 32, 32, 3, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0,
     0},
    {"PaddedRowsClamp", D3DFMT_X8R8G8B8, 32, 16, 5, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_POINT, 0,
     0},
    {"OneTexelWide", D3DFMT_A8R8G8B8, 1, 8, 0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0},
};

void PrintTo(const SamplerCase& c, std::ostream* os) {
    *os << c.name;
}

// A coordinate: mostly within a few repeats of the texture, sometimes far
// outside it, infinite or not a number.
float Coordinate(std::mt19937& rng) {
    const uint32_t kind = rng() % 32;
    if (kind == 0) return std::numeric_limits<float>::quiet_NaN();
    if (kind == 1) return (rng() & 1) ? std::numeric_limits<float>::infinity() : -1e30f;
    if (kind == 2) return float(int32_t(rng() % 2000000) - 1000000);
    return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
}

// A footprint derivative spanning magnification to the smallest levels.
float Derivative(std::mt19937& rng) {
    const float scale = std::exp2(std::uniform_real_distribution<float>(-9.0f, 3.0f)(rng));
    return (rng() % 16 == 0) ? 0.0f : scale * std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
}

class FastSampler : public testing::TestWithParam<SamplerCase> {};

TEST_P(FastSampler, LanesGiveTheGeneralSamplersFloats) {
    const SamplerCase& c = GetParam();
    std::mt19937 rng(12345);
    RandomTexture texture(c.format, c.width, c.height, c.padding, rng);
    Sampler s;
    s.texture = &texture.view;
    s.fetch = GetTexelFetch(c.format);
    s.levelCount = texture.view.levelCount;
    s.addressU = s.addressV = c.address;
    s.minFilter = c.minFilter;
    s.magFilter = c.magFilter;
    s.mipFilter = c.mipFilter;
    s.lodBias = c.bias;
    s.firstLevel = c.maxLevel < s.levelCount ? c.maxLevel : s.levelCount - 1;
    s.packed32 = c.format;
    FastTexture t;
    ASSERT_TRUE(MakeFastTexture(s, t));
    const bool avx2 = FastAvx2();
    for (bool useAvx2 : {false, avx2}) {
        SCOPED_TRACE(useAvx2 ? "AVX2" : "SSE2");
        FastAvx2() = useAvx2;
        size_t differing = 0;
        for (int round = 0; round < 4000; ++round) {
            alignas(16) float u[4], v[4], dudx[4], dvdx[4], dudy[4], dvdy[4];
            // Often one footprint for all lanes (a surface), else one each.
            const bool shared = round % 2 == 0;
            for (int l = 0; l < 4; ++l) {
                u[l] = Coordinate(rng);
                v[l] = Coordinate(rng);
                if (l == 0 || !shared) {
                    dudx[l] = Derivative(rng);
                    dvdx[l] = Derivative(rng);
                    dudy[l] = Derivative(rng);
                    dvdy[l] = Derivative(rng);
                } else {
                    dudx[l] = dudx[0] * 1.1f;
                    dvdx[l] = dvdx[0];
                    dudy[l] = dudy[0];
                    dvdy[l] = dvdy[0] * 0.9f;
                }
            }
            const unsigned live = 1 + rng() % 15;
            __m128 channel[4];
            const __m128 lod = FastLod4(t, _mm_load_ps(dudx), _mm_load_ps(dvdx), _mm_load_ps(dudy), _mm_load_ps(dvdy));
            FastSampleLanes(t, lod, _mm_load_ps(u), _mm_load_ps(v), live, channel);
            alignas(16) float got[4][4];
            for (int k = 0; k < 4; ++k) _mm_store_ps(got[k], channel[k]);
            for (int l = 0; l < 4; ++l) {
                if (!(live & (1u << l))) continue;
                Footprint fp;
                fp.dudx = dudx[l];
                fp.dvdx = dvdx[l];
                fp.dudy = dudy[l];
                fp.dvdy = dvdy[l];
                const Vec4 want = SampleTexture(s, u[l], v[l], 0.0f, fp);
                // Memory order: blue, green, red, alpha.
                const float expected[4] = {want.z, want.y, want.x, want.w};
                for (int k = 0; k < 4; ++k)
                    if (std::memcmp(&got[k][l], &expected[k], 4) != 0 && differing++ < 5)
                        ADD_FAILURE() << "lane " << l << " channel " << k << " at (" << u[l] << ", " << v[l]
                                      << "): " << got[k][l] << " against " << expected[k];
            }
        }
        EXPECT_EQ(differing, 0u);
    }
    FastAvx2() = avx2;
}

INSTANTIATE_TEST_SUITE_P(Samplers, FastSampler, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SamplerCase>& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace vxr
