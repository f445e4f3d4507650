// The fast sampler against the general one: for every sampler the fast one
// takes (both 32-bit formats, wrap and clamp, point and linear filters, no,
// point and linear mip filters, bias and largest level), lanes of random
// coordinates and footprints, some far outside the texture, on texel edges
// or not numbers, must give the very floats SampleTexture gives, with AVX2
// and without, through every entry point. The choice of levels by
// thresholds of the footprint must be the logarithm's, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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
// outside it, infinite or not a number, or on (or a step either side of) a
// texel's edge or centre at some level, where wrapping and clamping turn.
float Coordinate(std::mt19937& rng) {
    const uint32_t kind = rng() % 32;
    if (kind == 0) return std::numeric_limits<float>::quiet_NaN();
    if (kind == 1) return (rng() & 1) ? std::numeric_limits<float>::infinity() : -1e30f;
    if (kind == 2) return float(int32_t(rng() % 2000000) - 1000000);
    if (kind < 8) {
        const float size = float(1u << (rng() % 8));
        const float edge = (float(int32_t(rng() % (4 * uint32_t(size) + 1))) - 2.0f * size + (rng() % 2) * 0.5f) / size;
        const int nudge = int(rng() % 3) - 1;
        return nudge == 0 ? edge : std::nextafter(edge, nudge * 10.0f);
    }
    return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
}

// A footprint derivative spanning magnification to the smallest levels.
float Derivative(std::mt19937& rng) {
    const float scale = std::exp2(std::uniform_real_distribution<float>(-9.0f, 3.0f)(rng));
    return (rng() % 16 == 0) ? 0.0f : scale * std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
}

class FastSampler : public testing::TestWithParam<SamplerCase> {};

Sampler SamplerFor(const SamplerCase& c, const RandomTexture& texture) {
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
    return s;
}

// A case's random texture, its sampler and their fast form, with the
// generator the test goes on drawing coordinates from.
struct CaseTexture {
    std::mt19937 rng;
    RandomTexture texture;
    Sampler s;
    FastTexture t;
    bool made;

    CaseTexture(const SamplerCase& c, uint32_t seed)
        : rng(seed), texture(c.format, c.width, c.height, c.padding, rng), s(SamplerFor(c, texture)),
          made(MakeFastTexture(s, t)) {}
    CaseTexture(const CaseTexture&) = delete;
    CaseTexture& operator=(const CaseTexture&) = delete;
};

TEST_P(FastSampler, LanesGiveTheGeneralSamplersFloats) {
    const SamplerCase& c = GetParam();
    CaseTexture k(c, 12345);
    auto& [rng, texture, s, t, made] = k;
    ASSERT_TRUE(made);
    EXPECT_EQ(t.stepped, c.mipFilter != D3DTEXF_LINEAR);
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
            // The quad entry point takes one footprint for all lanes.
            const int entry = round % 3;
            const unsigned live = entry == 2 ? 0xFu : 1 + rng() % 15;
            if (entry == 2)
                for (int l = 1; l < 4; ++l) {
                    dudx[l] = dudx[0];
                    dvdx[l] = dvdx[0];
                    dudy[l] = dudy[0];
                    dvdy[l] = dvdy[0];
                }
            __m128 channel[4];
            const __m128 du = _mm_load_ps(dudx), dv = _mm_load_ps(dvdx), eu = _mm_load_ps(dudy), ev = _mm_load_ps(dvdy);
            if (entry == 0) {
                FastSampleLanes(t, FastLod4(t, du, dv, eu, ev), _mm_load_ps(u), _mm_load_ps(v), live, channel);
            } else if (entry == 1) {
                FastSampleFootprints4(t, du, dv, eu, ev, _mm_load_ps(u), _mm_load_ps(v), live, channel);
            } else {
                const float lx = (dudx[0] * t.baseW) * (dudx[0] * t.baseW) + (dvdx[0] * t.baseH) * (dvdx[0] * t.baseH);
                const float ly = (dudy[0] * t.baseW) * (dudy[0] * t.baseW) + (dvdy[0] * t.baseH) * (dvdy[0] * t.baseH);
                FastSampleRho2(t, FastRho2(lx, ly), _mm_load_ps(u), _mm_load_ps(v), channel);
            }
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

#if defined(VX_FAST_AVX2)

// Two random footprints (one per half of the lanes) and the levels they
// pick; false where the eight-lane filter does not take them: a blend of
// two levels, a point filter or levels it cannot read.
bool TwoLinearFootprints(std::mt19937& rng, const FastTexture& t, Footprint (&fp)[2], FastLevels (&lv)[2]) {
    for (int h = 0; h < 2; ++h) {
        fp[h].dudx = Derivative(rng);
        fp[h].dvdx = Derivative(rng);
        fp[h].dudy = Derivative(rng);
        fp[h].dvdy = Derivative(rng);
        lv[h] = LevelsForLod(t, FastLod(t, fp[h].dudx, fp[h].dvdx, 0.0f, fp[h].dudy, fp[h].dvdy, 0.0f));
    }
    return !lv[0].blend && !lv[1].blend && lv[0].linear && lv[1].linear &&
           Filter8Takes(t.level[lv[0].level], t.level[lv[1].level]);
}

VX_AVX2 void Filter8(const FastTexture& t, uint32_t a, uint32_t b, const float* u, const float* v, float (*got)[8]) {
    __m256 channel[4];
    FastFilter8Avx2(t, t.level[a], t.level[b], _mm256_load_ps(u), _mm256_load_ps(v), channel);
    for (int k = 0; k < 4; ++k) _mm256_store_ps(got[k], channel[k]);
}

// Two quads' lanes (or two reads' of one quad) side by side, each four at
// the level its own footprint picks, filtered at once: every lane gives
// the general sampler's floats for its footprint.
TEST_P(FastSampler, EightLanesAtTwoLevelsGiveTheGeneralSamplersFloats) {
    if (!FastAvx2()) GTEST_SKIP() << "the processor has no AVX2";
    const SamplerCase& c = GetParam();
    CaseTexture k(c, 4321);
    auto& [rng, texture, s, t, made] = k;
    ASSERT_TRUE(made);
    size_t differing = 0, filtered = 0, levelPairs = 0;
    for (int round = 0; round < 4000; ++round) {
        alignas(32) float u[8], v[8];
        Footprint fp[2];
        FastLevels lv[2];
        // Eight-lane filtering is linear at one level per half.
        if (!TwoLinearFootprints(rng, t, fp, lv)) continue;
        ++filtered;
        levelPairs += lv[0].level != lv[1].level;
        for (int l = 0; l < 8; ++l) {
            u[l] = Coordinate(rng);
            v[l] = Coordinate(rng);
        }
        alignas(32) float got[4][8];
        Filter8(t, lv[0].level, lv[1].level, u, v, got);
        for (int l = 0; l < 8; ++l) {
            const Vec4 want = SampleTexture(s, u[l], v[l], 0.0f, fp[l / 4]);
            const float expected[4] = {want.z, want.y, want.x, want.w};
            for (int k = 0; k < 4; ++k)
                if (std::memcmp(&got[k][l], &expected[k], 4) != 0 && differing++ < 5)
                    ADD_FAILURE() << "lane " << l << " channel " << k << " at (" << u[l] << ", " << v[l] << "), levels "
                                  << lv[0].level << " and " << lv[1].level << ": " << got[k][l] << " against "
                                  << expected[k];
        }
    }
    EXPECT_EQ(differing, 0u);
    // Linear filtering of rows without padding is filtered here; with a
    // point mip filter, often at two different levels.
    if (c.padding == 0 && (c.minFilter == D3DTEXF_LINEAR || c.magFilter == D3DTEXF_LINEAR)) {
        EXPECT_GT(filtered, 50u);
    }
    if (c.padding == 0 && c.minFilter == D3DTEXF_LINEAR && c.mipFilter == D3DTEXF_POINT) { EXPECT_GT(levelPairs, 50u); }
}

// FastSampleFootprints8's channels, lane by lane, for footprints given lane by lane.
VX_AVX2 void SampleEightLanes(const FastTexture& t, const float* dudx, const float* dvdx, const float* dudy,
                              const float* dvdy, const float* u, const float* v, unsigned live, bool alpha,
                              float (*got)[8]) {
    __m256 channel[4];
    // Any count proposed: it is only checked.
    int hint = int(t.steps.count) * int(live & 3) / 3;
    FastSampleFootprints8(t, _mm256_loadu_ps(dudx), _mm256_loadu_ps(dvdx), _mm256_loadu_ps(dudy),
                          _mm256_loadu_ps(dvdy), _mm256_loadu_ps(u), _mm256_loadu_ps(v), live, channel, alpha, hint);
    for (int k = 0; k < 4; ++k) _mm256_storeu_ps(got[k], channel[k]);
}

// Eight lanes (the walker's two rows of four) give the general sampler's
// floats too: with one footprint for all (filtered eight at once where the
// level is sure for every live lane), with one each (four by four), any
// lanes live, with and without the alpha channel (left out: anything).
TEST_P(FastSampler, EightLanesGiveTheGeneralSamplersFloats) {
    if (!FastAvx2()) GTEST_SKIP() << "no AVX2";
    const SamplerCase& c = GetParam();
    CaseTexture k(c, 4242);
    auto& [rng, texture, s, t, made] = k;
    ASSERT_TRUE(made);
    size_t differing = 0;
    for (int round = 0; round < 4000; ++round) {
        float u[8], v[8], dudx[8], dvdx[8], dudy[8], dvdy[8];
        const bool shared = round % 4 != 0;
        for (int l = 0; l < 8; ++l) {
            // Shared footprints on most rounds: neighbouring texels, the
            // upper row's and the lower row's.
            u[l] = shared && l > 0 && round % 8 != 1 ? u[0] + float(l & 3) / 37.0f : Coordinate(rng);
            v[l] = shared && l > 0 && round % 8 != 1 ? v[0] + float(l >> 2) / 29.0f : Coordinate(rng);
            const bool own = l == 0 || !shared;
            dudx[l] = own ? Derivative(rng) : dudx[0];
            dvdx[l] = own ? Derivative(rng) : dvdx[0];
            dudy[l] = own ? Derivative(rng) : dudy[0];
            dvdy[l] = own ? Derivative(rng) : dvdy[0];
        }
        const unsigned live = round % 3 == 0 ? 0xFFu : 1 + rng() % 255;
        const bool alpha = round % 5 != 0;
        float got[4][8];
        SampleEightLanes(t, dudx, dvdx, dudy, dvdy, u, v, live, alpha, got);
        for (int l = 0; l < 8; ++l) {
            if (!(live & (1u << l))) continue;
            Footprint fp;
            fp.dudx = dudx[l];
            fp.dvdx = dvdx[l];
            fp.dudy = dudy[l];
            fp.dvdy = dvdy[l];
            const Vec4 want = SampleTexture(s, u[l], v[l], 0.0f, fp);
            // Memory order: blue, green, red, alpha.
            const float expected[4] = {want.z, want.y, want.x, want.w};
            for (int k = 0; k < (alpha ? 4 : 3); ++k)
                if (std::memcmp(&got[k][l], &expected[k], 4) != 0 && differing++ < 5)
                    ADD_FAILURE() << "lane " << l << " channel " << k << " at (" << u[l] << ", " << v[l]
                                  << "): " << got[k][l] << " against " << expected[k];
        }
    }
    EXPECT_EQ(differing, 0u);
}

#if defined(VX_FAST_AVX512)

VX_AVX512 void FilterTwo8(const FastTexture& t, uint32_t a, uint32_t b, const float (*uv)[8], float (*got)[2][8]) {
    const __m256 coord[4] = {_mm256_loadu_ps(uv[0]), _mm256_loadu_ps(uv[1]), _mm256_loadu_ps(uv[2]),
                             _mm256_loadu_ps(uv[3])};
    __m256 c[2][4];
    FastFilterTwo8(t, t.level[a], t.level[b], coord, c[0], c[1]);
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k) _mm256_storeu_ps(got[k][r], c[r][k]);
}

// Two reads of the walker's eight lanes (two rows of four pixels), each at
// the level its footprint picks, filtered at once: every lane gives the
// general sampler's floats. Coordinates of neighbouring pixels (a row's
// four within a few texels, up to the level's last texels and across its
// edges, where wrapping and clamping turn) or random ones.
TEST_P(FastSampler, TwoReadsOfEightLanesGiveTheGeneralSamplersFloats) {
    if (!FastAvx512()) GTEST_SKIP() << "no AVX-512";
    const SamplerCase& c = GetParam();
    CaseTexture k(c, 5150);
    auto& [rng, texture, s, t, made] = k;
    ASSERT_TRUE(made);
    size_t differing = 0, filtered = 0;
    for (int round = 0; round < 6000; ++round) {
        Footprint fp[2];
        FastLevels lv[2];
        if (!TwoLinearFootprints(rng, t, fp, lv)) continue;
        ++filtered;
        // Per read: u, then v.
        float uv[4][8];
        for (int r = 0; r < 2; ++r) {
            const SurfaceView& level = texture.view.levels[0][lv[r].level];
            const float w = float(level.width), h = float(level.height);
            const int kind = round % 4;
            // Near the level's last texel, its first or anywhere.
            const float u0 = kind == 0 ? 1.0f - float(rng() % 12) / w : kind == 1 ? float(rng() % 4) / w : Coordinate(rng);
            const float v0 = kind == 0 ? 1.0f - float(rng() % 3) / h : kind == 1 ? float(rng() % 3) / h : Coordinate(rng);
            // Steps of up to two texels a pixel, either way, sometimes a whole row.
            const float du = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng) / w;
            const float dv = (rng() % 8 == 0 ? 1.0f : std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng)) / h;
            for (int l = 0; l < 8; ++l) {
                const bool own = kind == 3 && rng() % 2;
                uv[2 * r][l] = own ? Coordinate(rng) : u0 + float(l & 3) * du + float(l >> 2) * 0.1f / w;
                uv[2 * r + 1][l] = own ? Coordinate(rng) : v0 + float(l >> 2) * dv + float(l & 3) * 0.05f / h;
            }
        }
        float got[4][2][8];
        FilterTwo8(t, lv[0].level, lv[1].level, uv, got);
        for (int r = 0; r < 2; ++r)
            for (int l = 0; l < 8; ++l) {
                const Vec4 want = SampleTexture(s, uv[2 * r][l], uv[2 * r + 1][l], 0.0f, fp[r]);
                const float expected[4] = {want.z, want.y, want.x, want.w};
                for (int ch = 0; ch < 4; ++ch)
                    if (std::memcmp(&got[ch][r][l], &expected[ch], 4) != 0 && differing++ < 5)
                        ADD_FAILURE() << "read " << r << " lane " << l << " channel " << ch << " at ("
                                      << uv[2 * r][l] << ", " << uv[2 * r + 1][l] << "), level " << lv[r].level
                                      << ": " << got[ch][r][l] << " against " << expected[ch];
            }
    }
    EXPECT_EQ(differing, 0u);
    if (c.padding == 0 && (c.minFilter == D3DTEXF_LINEAR || c.magFilter == D3DTEXF_LINEAR)) {
        EXPECT_GT(filtered, 50u);
    }
}

#endif
#endif

// Four lanes of footprints on, beside and within the disorder's reach of
// every threshold, or not numbers, mixed in one group (so that lanes
// disagree on the count or are unsure of it): each lane as its own level of
// detail samples it, bit for bit.
TEST(FastSamplerSteps, LanesAroundEveryThresholdSampleAsTheirLevelOfDetail) {
    std::mt19937 rng(777);
    RandomTexture texture(D3DFMT_X8R8G8B8, 64, 32, 0, rng);
    Sampler s;
    s.texture = &texture.view;
    s.fetch = GetTexelFetch(D3DFMT_X8R8G8B8);
    s.levelCount = texture.view.levelCount;
    s.addressU = D3DTADDRESS_WRAP;
    s.addressV = D3DTADDRESS_CLAMP;
    s.minFilter = D3DTEXF_LINEAR;
    s.magFilter = D3DTEXF_POINT;
    s.mipFilter = D3DTEXF_POINT;
    s.lodBias = 0.5f;
    s.packed32 = D3DFMT_X8R8G8B8;
    FastTexture t;
    ASSERT_TRUE(MakeFastTexture(s, t));
    ASSERT_TRUE(t.stepped);
    const FastSteps& st = t.steps;
    ASSERT_GE(st.count, 6);
    const int32_t specials[] = {0, INT32_MIN, 0x7F800000, 0x7FC00000, int32_t(0xFFC00000u), 1};
    auto rho2Bits = [&]() {
        if (rng() % 8 == 0) return specials[rng() % 6];
        const int k = 1 + int(rng() % st.count);
        return st.above[k] + 1 + int32_t(rng() % 21) - 10;
    };
    const bool avx2 = FastAvx2();
    for (bool useAvx2 : {false, avx2}) {
        SCOPED_TRACE(useAvx2 ? "AVX2" : "SSE2");
        FastAvx2() = useAvx2;
        size_t differing = 0;
        for (int round = 0; round < 3000; ++round) {
            alignas(16) float u[4], v[4];
            alignas(16) int32_t bits[4];
            for (int l = 0; l < 4; ++l) {
                u[l] = Coordinate(rng);
                v[l] = Coordinate(rng);
                bits[l] = rho2Bits();
            }
            const unsigned live = 1 + rng() % 15;
            __m128 lanes[4];
            FastSampleSteps4(t, _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(bits))),
                             _mm_load_ps(u), _mm_load_ps(v), live, lanes);
            alignas(16) float got[4][4];
            for (int k = 0; k < 4; ++k) _mm_store_ps(got[k], lanes[k]);
            for (int l = 0; l < 4; ++l) {
                if (!(live & (1u << l))) continue;
                float rho2;
                std::memcpy(&rho2, &bits[l], 4);
                __m128 want[4], quad[4];
                FastSample4(t, LevelsForLod(t, LodOfRho2(rho2, t.lodBias)), _mm_load_ps(u), _mm_load_ps(v), want);
                FastSampleRho2(t, rho2, _mm_load_ps(u), _mm_load_ps(v), quad);
                alignas(16) float w[4][4], q[4][4];
                for (int k = 0; k < 4; ++k) {
                    _mm_store_ps(w[k], want[k]);
                    _mm_store_ps(q[k], quad[k]);
                }
                for (int k = 0; k < 4; ++k)
                    if ((std::memcmp(&got[k][l], &w[k][l], 4) != 0 || std::memcmp(&q[k][l], &w[k][l], 4) != 0) &&
                        differing++ < 5)
                        ADD_FAILURE() << "lane " << l << " channel " << k << ", rho2 bits " << std::hex << bits[l]
                                      << std::dec << ": " << got[k][l] << " and " << q[k][l] << " against " << w[k][l];
            }
        }
        EXPECT_EQ(differing, 0u);
    }
    FastAvx2() = avx2;
}

#if defined(VX_FAST_AVX2)

// StepCounts2 and StepLevels2 on rho2 bits `a` and `b` in lanes 0 and 4;
// the other lanes hold values that would count otherwise.
VX_AVX2 bool Levels2(const FastTexture& ta, const FastTexture& tb, int32_t a, int32_t b, uint64_t* count,
                     const FastLevel** level) {
    const __m256i bits = _mm256_setr_epi32(a, -1, 0x7F800000, 0x3F800000, b, INT32_MIN, 1, 0x7FC00000);
    if (ta.stepped && tb.stepped)
        StepCounts2(ta.steps, tb.steps, _mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1), count[0],
                    count[1]);
    return StepLevels2(ta, tb, bits, level[0], level[1]);
}

// Two footprints' levels picked at once, each against its own texture (of
// every sampler case, and one of 16 levels whose thresholds fill every
// lane), for rho2 on, beside and within the disorder's reach of every
// threshold, special values and values between: the counts are
// StepCount's; where the pair is taken, each level is the one the
// logarithm picks, filtered linearly from rows without padding; and it is
// taken wherever both counts are sure and both levels allow it, the
// textures addressed alike (negative bits, a NaN's, excepted).
// Every sampler case's texture and one of 16 levels whose thresholds fill
// every lane, each with rho2 bits on, beside and within the disorder's
// reach of every threshold, special values and values between.
struct StepTextures {
    std::vector<std::unique_ptr<CaseTexture>> cases;
    std::vector<const FastTexture*> textures;
    FastTexture tall;
    std::vector<std::vector<int32_t>> bitsOf;
    std::mt19937 rng{2024};  // drawn on by the tests

    StepTextures() {
        for (const SamplerCase& c : kCases) {
            cases.push_back(std::make_unique<CaseTexture>(c, 99));
            EXPECT_TRUE(cases.back()->made) << c.name;
            textures.push_back(&cases.back()->t);
        }
        // Sixteen levels, every other one padded (linear, but not for eight lanes).
        tall.first = 0;
        tall.last = kMaxLevels - 1;
        tall.mip = tall.magLinear = tall.minLinear = true;
        tall.lodBias = 0.25f;
        for (uint32_t l = 0; l < kMaxLevels; ++l) tall.level[l].packed = l % 2 == 0;
        EXPECT_TRUE(MakeFastSteps(tall));
        EXPECT_EQ(tall.steps.count, 16);
        tall.stepped = true;
        tall.sideBySide = 1;
        textures.push_back(&tall);

        for (const FastTexture* t : textures) {
            std::vector<int32_t> bits = {0,          INT32_MIN,  0x7F800000, 0x7FC00000, int32_t(0xFFC00000u),
                                         1,          0x00800000, 0x7F7FFFFF, -1,         0x3F800000};
            for (int k = 1; k <= t->steps.count; ++k)
                for (int32_t d = -kFastLog2Disorder - 3; d <= kFastLog2Disorder + 3; ++d)
                    bits.push_back(t->steps.above[k] + 1 + d);
            for (int i = 0; i < 100; ++i) bits.push_back(int32_t(rng() % 0x7F800000u));
            bitsOf.push_back(bits);
        }
    }
};

TEST(FastSamplerSteps, TwoFootprintsPickTheirLevelsAtOnce) {
    if (!FastAvx2()) GTEST_SKIP() << "no AVX2";
    StepTextures all;
    ASSERT_FALSE(testing::Test::HasFailure());
    const std::vector<const FastTexture*>& textures = all.textures;
    const std::vector<std::vector<int32_t>>& bitsOf = all.bitsOf;
    std::mt19937& rng = all.rng;
    size_t taken = 0, wrong = 0;
    for (size_t i = 0; i < textures.size(); ++i)
        for (size_t j = 0; j < textures.size(); ++j) {
            const FastTexture* t[2] = {textures[i], textures[j]};
            const std::vector<int32_t>* lists[2] = {&bitsOf[i], &bitsOf[j]};
            for (int round = 0; round < 400; ++round) {
                int32_t bits[2];
                for (int h = 0; h < 2; ++h) bits[h] = (*lists[h])[rng() % lists[h]->size()];
                uint64_t count[2] = {};
                const FastLevel* level[2] = {};
                const bool pair = Levels2(*t[0], *t[1], bits[0], bits[1], count, level);
                bool allow = t[0]->sideBySide && t[0]->sideBySide == t[1]->sideBySide;
                for (int h = 0; h < 2; ++h) {
                    if (!t[0]->stepped || !t[1]->stepped) continue;
                    const FastSteps& st = t[h]->steps;
                    const int c = StepCount(st, bits[h]);
                    if (int(count[h]) != c && wrong++ < 5)
                        ADD_FAILURE() << "texture " << i << "/" << j << " half " << h << ", bits " << std::hex << bits[h]
                                      << std::dec << ": count " << count[h] << " against " << c;
                    const FastSteps::Pick p = PickForRho2Bits(*t[h], bits[h]);
                    allow = allow && bits[h] >= 0 && bits[h] <= st.sure[c] && p.linear && t[h]->level[p.level].packed;
                    if (pair && (level[h] != &t[h]->level[p.level] || !p.linear || !level[h]->packed) && wrong++ < 5)
                        ADD_FAILURE() << "texture " << i << "/" << j << " half " << h << ", bits " << std::hex << bits[h]
                                      << std::dec << ": level " << (level[h] - t[h]->level) << " against "
                                      << int(p.level) << (p.linear ? "" : " (point)");
                }
                if (pair != allow && wrong++ < 5)
                    ADD_FAILURE() << "textures " << i << " and " << j << ", bits " << std::hex << bits[0] << " and "
                                  << bits[1] << std::dec << ": taken " << pair << " against " << allow;
                taken += pair;
            }
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(taken, 500u);  // the textures addressed alike are few among the cases
}

// A pair of footprints of one texture checked against a proposed count
// (any count, one of another texture's among them) is taken exactly where
// both surely take that count and StepLevels2 takes them, at the level it
// picks; a pair StepLevels2 takes at one count is taken with that count
// proposed.
TEST(FastSamplerSteps, ProposedCountTakesWhatCountingTakes) {
    if (!FastAvx2()) GTEST_SKIP() << "no AVX2";
    StepTextures all;
    ASSERT_FALSE(testing::Test::HasFailure());
    std::mt19937& rng = all.rng;
    size_t taken = 0, wrong = 0;
    for (size_t i = 0; i < all.textures.size(); ++i) {
        const FastTexture& t = *all.textures[i];
        const std::vector<int32_t>& list = all.bitsOf[i];
        for (int round = 0; round < 3000; ++round) {
            // Often both from near one threshold, so that they share a count.
            const int32_t a = list[rng() % list.size()];
            const int32_t b = round % 2 ? int32_t(uint32_t(a) + rng() % 5 - 2) : list[rng() % list.size()];
            uint64_t count[2] = {};
            const FastLevel* level[2] = {};
            const bool counted = Levels2(t, t, a, b, count, level);
            for (uint32_t hint = 0; hint <= uint32_t(FastSteps::kMax); ++hint) {
                const FastLevel* hinted = nullptr;
                const bool took = StepLevelHinted(t, hint, a, b, hinted);
                const bool want = counted && count[0] == hint && count[1] == hint;
                if ((took != want || (took && hinted != level[0])) && wrong++ < 5)
                    ADD_FAILURE() << "texture " << i << ", bits " << std::hex << a << " and " << b << std::dec
                                  << ", count " << hint << " proposed: taken " << took << " against " << want;
                taken += took;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(taken, 1000u);
}

#endif

INSTANTIATE_TEST_SUITE_P(Samplers, FastSampler, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SamplerCase>& info) { return std::string(info.param.name); });

#endif

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The thresholds rest on FastLog2's order: its mantissa term rises from 0
// and stays below 1, so binades keep their order, and within one a value
// never exceeds one more than kFastLog2Disorder steps of the bits on (the
// exponent added rounds both alike, which keeps that).
TEST(FastLog2, OutOfOrderOnlyWithinTheDisorderOverEveryMantissa) {
    EXPECT_EQ(FastLog2(1.0f), 0.0f);
    float highest = 0.0f;  // the highest value so far, and where
    uint32_t highestAt = 0;
    int32_t farthest = 0;
    for (uint32_t m = 1; m < (1u << 23); ++m) {
        const float l = FastLog2(FromBits(0x3F800000u | m));
        ASSERT_GE(l, 0.0f) << m;
        ASSERT_LT(l, 1.0f) << m;
        if (l >= highest) {
            highest = l;
            highestAt = m;
        } else {
            farthest = std::max(farthest, int32_t(m - highestAt));
        }
    }
    EXPECT_LE(farthest, kFastLog2Disorder);
    EXPECT_GT(farthest, 0);  // the reason for the care
    // Across every binade's end, denormals' included.
    for (uint32_t e = 0; e < 254; ++e)
        EXPECT_LE(FastLog2(FromBits(((e + 1) << 23) - 1)), FastLog2(FromBits((e + 1) << 23))) << "binade " << e;
}

// The level and filter picked by counting thresholds against the ones the
// level of detail picks, over a sweep of rho2 (every binade, each
// threshold and its neighbours, the special values) and of biases (ones
// putting a change on a binade's first value or between two levels
// included), for the mip filters and level ranges the steps serve.
TEST(FastSteps, PickTheLevelsTheLogarithmPicks) {
    std::vector<float> biases = {0.0f, 0.25f, -0.5f, 0.5f, 1.0f, -1.0f, 1.25f, -3.75f, 7.5f, 40.0f, -40.0f, 99.0f,
                                 100.5f, -150.0f, 1e30f, -1e30f, 3e38f};
    for (int k = -12; k <= 12; ++k) biases.push_back(float(k) * 0.5f + 0.0001f);
    for (int k = -12; k <= 12; ++k) biases.push_back(std::nextafter(float(k) * 0.5f, 100.0f));
    struct Shape {
        uint32_t mipFilter, first, last;
        bool magLinear, minLinear;
    };
    const Shape shapes[] = {{D3DTEXF_POINT, 0, 8, true, true},   {D3DTEXF_POINT, 0, 15, false, true},
                            {D3DTEXF_POINT, 3, 10, true, false}, {D3DTEXF_POINT, 4, 4, true, false},
                            {D3DTEXF_NONE, 0, 8, false, true},   {D3DTEXF_NONE, 2, 6, true, true}};
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(), 1.0f, 0.25f, 4.0f};
    for (const Shape& shape : shapes) {
        for (float bias : biases) {
            FastTexture t;
            t.first = shape.first;
            t.last = shape.last;
            t.lodBias = bias;
            t.magLinear = shape.magLinear;
            t.minLinear = shape.minLinear;
            t.mip = shape.mipFilter == D3DTEXF_POINT;
            // Biases so wild that every change crowds into the denormals
            // may leave the levels to the logarithm.
            if (std::fabs(bias) > 40.0f && !MakeFastSteps(t)) continue;
            ASSERT_TRUE(MakeFastSteps(t)) << bias;
            const FastSteps& st = t.steps;
            auto expectSame = [&](float rho2) {
                const LevelPick want = PickLevels(t.first, t.last, shape.mipFilter, LodOfRho2(rho2, bias));
                int32_t bits;
                std::memcpy(&bits, &rho2, 4);
                const FastSteps::Pick got = StepPick(t, bits);
                const bool wantLinear = want.magnify ? shape.magLinear : shape.minLinear;
                if (got.level != want.level || bool(got.linear) != wantLinear) {
                    ADD_FAILURE() << "bias " << bias << ", rho2 " << rho2 << " (bits " << std::hex << bits << std::dec
                                  << "): level " << int(got.level) << " linear " << int(got.linear) << " against "
                                  << want.level << " " << wantLinear;
                    return false;
                }
                return true;
            };
            bool ok = true;
            for (float f : specials) ok = ok && expectSame(f);
            for (int k = 1; k <= st.count && ok; ++k)
                for (int64_t d = -40; d <= 40; ++d) {
                    const int64_t b = int64_t(st.above[k]) + 1 + d;
                    if (b >= 0 && b <= 0x7FFFFFFF) ok = ok && expectSame(FromBits(uint32_t(b)));
                }
            // Away from the thresholds the count alone decides.
            size_t unsure = 0;
            for (uint32_t b = 0; b < 0x7F800000u && ok; b += 0x7F800000u / 4000 + 1) {
                ok = ok && expectSame(FromBits(b));
                unsure += int32_t(b) > st.sure[StepCount(st, int32_t(b))];
            }
            EXPECT_EQ(unsure, 0u);
            ASSERT_TRUE(ok) << "mip filter " << shape.mipFilter << ", levels " << shape.first << "-" << shape.last;
        }
    }
}

}  // namespace
}  // namespace vxr
