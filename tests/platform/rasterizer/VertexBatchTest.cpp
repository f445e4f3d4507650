// Four vertices at once (VertexProcessor::Run4) against one at a time (Run):
// every state the four-lane code takes processes the same vertices, ordinary
// and awkward (NaN, infinities, zero and huge normals, signed zeros), and
// every output Run writes must come out with the same bits (NaN counting as
// NaN). The states it must not take are checked to stay with Run, and a
// vertex outside its buffer makes both give up.
//
// Index
//   Vertices   a buffer of random and awkward vertices for a layout
//   Batched    a table of states: lighting, material sources, normals, stages, sets
//   Fallback   the states Run keeps, and reads outside the buffer
//   Draws      awkward vertices drawn with the four-lane code and without it
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "RasterScenes.h"
#include "RasterTestKit.h"
#include "RasterState.h"
#include "VertexProcessing.h"

namespace vxr {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Vertices ------------------------------------------------------------------------------------------

// Vertices of `layout` with random floats in [-4, 4] and random colours;
// every fifth vertex puts an awkward value into one float.
std::vector<uint8_t> MakeVertices(const InputLayout& layout, uint32_t stride, uint32_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(size_t(stride) * count);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    const float awkward[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e30f, -1e30f, 1e-40f};
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* at = bytes.data() + size_t(v) * stride;
        for (uint32_t e = 0; e < layout.count; ++e) {
            const D3DVERTEXELEMENT9& el = layout.elements[e];
            if (el.Type == D3DDECLTYPE_D3DCOLOR) {
                const uint32_t c = rng();
                std::memcpy(at + el.Offset, &c, 4);
                continue;
            }
            for (uint32_t k = 0; k < DeclTypeSize(el.Type) / 4; ++k) {
                const float f = value(rng);
                std::memcpy(at + el.Offset + 4 * k, &f, 4);
            }
        }
        if (v % 5 == 4) {
            // One float of the vertex (never a colour's bytes).
            const D3DVERTEXELEMENT9& el = layout.elements[rng() % layout.count];
            if (el.Type != D3DDECLTYPE_D3DCOLOR) {
                const float f = awkward[rng() % std::size(awkward)];
                std::memcpy(at + el.Offset + 4 * (rng() % (DeclTypeSize(el.Type) / 4)), &f, 4);
            }
        }
        // Every seventh normal (the float after the position) is zero.
        if (v % 7 == 3 && layout.normal >= 0) std::memset(at + layout.elements[layout.normal].Offset, 0, 12);
    }
    return bytes;
}

D3DMATRIX Matrix(std::initializer_list<float> values) {
    D3DMATRIX m{};
    int i = 0;
    for (float v : values) m.m[i / 4][i % 4] = v, ++i;
    return m;
}

// A state with a world, view and projection that rotate, scale and move,
// one directional light and lighting on.
void BaseState(PipelineState& s) {
    ResetToDefaults(s);
    s.world[0] = Matrix({0.8f, 0.3f, -0.1f, 0, -0.2f, 0.9f, 0.4f, 0, 0.3f, -0.5f, 1.1f, 0, 1.5f, -2.0f, 9.0f, 1});
    s.view = Matrix({1, 0, 0, 0, 0, 0.96f, -0.28f, 0, 0, 0.28f, 0.96f, 0, 0.25f, -0.5f, 3.0f, 1});
    s.projection = Matrix({1.3f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, 1.0101f, 1, 0, 0, -0.50505f, 0});
    s.renderStates[D3DRS_LIGHTING] = TRUE;
    s.renderStates[D3DRS_AMBIENT] = 0xFF302010;
    s.material.Diffuse = {0.9f, 0.8f, 0.7f, 0.6f};
    s.material.Ambient = {0.5f, 0.6f, 0.7f, 1.0f};
    s.material.Emissive = {0.05f, 0.1f, 0.0f, 0.0f};
    s.material.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    s.lights[0] = D3DLIGHT9{};
    s.lights[0].Type = D3DLIGHT_DIRECTIONAL;
    s.lights[0].Diffuse = {0.9f, 0.9f, 0.8f, 1.0f};
    s.lights[0].Ambient = {0.1f, 0.2f, 0.05f, 0.0f};
    s.lights[0].Direction = {0.3f, -0.5f, 1.0f};
    s.lightCount = 1;
}

void SecondLight(PipelineState& s) {
    s.lights[1] = s.lights[0];
    s.lights[1].Diffuse = {1.5f, -0.25f, 0.5f, 0.5f};
    s.lights[1].Ambient = {0.0f, 0.1f, 0.3f, 1.0f};
    s.lights[1].Direction = {-1.0f, 0.2f, 0.1f};
    s.lightCount = 2;
}

bool SameFloat(float a, float b) {
    return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b));
}

struct Case {
    const char* name;
    uint32_t fvf;
    uint32_t stages;  // texture stages whose coordinates the pixels read
    std::function<void(PipelineState&)> tweak;
};

// Prepares `c` over its vertices; the processor reads `state` and `layout`
// while it runs, so both live in the harness.
struct Harness {
    PipelineState state;
    InputLayout layout;
    std::vector<uint8_t> vertices;
    VertexProcessor vp;
    uint32_t count = 0;

    bool Prepare(const Case& c, uint32_t vertexCount, uint32_t seed) {
        BaseState(state);
        state.fvf = c.fvf;
        if (c.tweak) c.tweak(state);
        if (!LayoutFromFvf(c.fvf, layout)) return false;
        const uint32_t stride = vxd3d9::FvfVertexSize(c.fvf);
        vertices = MakeVertices(layout, stride, vertexCount, seed);
        state.streams[0] = {vertices.data(), vertices.size(), 0, stride};
        count = vertexCount;
        return vp.Prepare(state, layout, c.stages, false) == DrawResult::Ok;
    }
};

// ---- Batched -------------------------------------------------------------------------------------------

const uint32_t kLit = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

TEST(VertexBatch, FourAtOnceAreRunsResults) {
    const Case cases[] = {
        {"lit, one directional light (the benchmark's vertices)", kLit, 1, nullptr},
        {"normals normalized", kLit, 1, [](PipelineState& s) { s.renderStates[D3DRS_NORMALIZENORMALS] = TRUE; }},
        {"two lights, one with negative colour", kLit, 1,
         [](PipelineState& s) {
             SecondLight(s);
             s.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
         }},
        {"no lights", kLit, 1, [](PipelineState& s) { s.lightCount = 0; }},
        {"every material colour from a vertex colour",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, 1,
         [](PipelineState& s) {
             SecondLight(s);
             s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR2;
             s.renderStates[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_COLOR1;
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR2;
             s.renderStates[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR1;
         }},
        {"vertex colours off", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 0,
         [](PipelineState& s) { s.renderStates[D3DRS_COLORVERTEX] = FALSE; }},
        {"colour source without the colour", D3DFVF_XYZ | D3DFVF_NORMAL, 0,
         [](PipelineState& s) { s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR2; }},
        {"no normal", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 1, nullptr},
        {"highlights on but no lights", kLit, 1,
         [](PipelineState& s) {
             s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
             s.lightCount = 0;
         }},
        {"unlit, both colours", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, 1,
         [](PipelineState& s) { s.renderStates[D3DRS_LIGHTING] = FALSE; }},
        {"unlit, no colours", D3DFVF_XYZ | D3DFVF_TEX1, 1, [](PipelineState& s) { s.renderStates[D3DRS_LIGHTING] = FALSE; }},
        // Sets of one, three and four floats, read by stages in another order;
        // the fourth stage names a set the vertices do not have.
        {"coordinate sets of every float size",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1) |
             D3DFVF_TEXCOORDSIZE4(2),
         4,
         [](PipelineState& s) {
             s.stageStates[0][D3DTSS_TEXCOORDINDEX] = 2;
             s.stageStates[1][D3DTSS_TEXCOORDINDEX] = 0;
             s.stageStates[2][D3DTSS_TEXCOORDINDEX] = 1;
             s.stageStates[3][D3DTSS_TEXCOORDINDEX] = 5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // 4 * 50 + 3 vertices: the last group reaches the buffer's end.
        ASSERT_TRUE(h.Prepare(c, 203, 7));
        ASSERT_TRUE(h.vp.Batched());
        const int varyings = h.vp.VaryingCount();
        // Groups in order, backwards, and scattered (one vertex repeated).
        std::mt19937 rng(11);
        for (uint32_t g = 0; g < 150; ++g) {
            uint32_t index[4];
            for (uint32_t l = 0; l < 4; ++l)
                index[l] = g < 50 ? 4 * g + l : g < 100 ? h.count - 1 - (4 * (g - 50) + l) : rng() % h.count;
            if (g == 120) index[2] = index[0];
            RasterVertex four[4], one[4];
            std::memset(static_cast<void*>(four), 0xCD, sizeof four);
            std::memset(static_cast<void*>(one), 0xCD, sizeof one);
            RasterVertex* out[4] = {&four[0], &four[1], &four[2], &four[3]};
            ASSERT_TRUE(h.vp.Run4(index, out));
            for (uint32_t l = 0; l < 4; ++l) {
                ASSERT_TRUE(h.vp.Run(index[l], one[l]));
                const float* a = &four[l].pos.x;
                const float* b = &one[l].pos.x;
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(SameFloat(a[k], b[k])) << "vertex " << index[l] << " position " << k;
                for (int k = 0; k < varyings; ++k)
                    ASSERT_TRUE(SameFloat(four[l].var[k], one[l].var[k]))
                        << "vertex " << index[l] << " varying " << k << ": " << four[l].var[k] << " against "
                        << one[l].var[k];
                ASSERT_TRUE(SameFloat(four[l].pointSize, one[l].pointSize));
            }
        }
    }
}

// ---- Fallback ------------------------------------------------------------------------------------------

TEST(VertexBatch, StatesRunKeeps) {
    const Case cases[] = {
        {"point light", kLit, 1, [](PipelineState& s) { s.lights[0].Type = D3DLIGHT_POINT; }},
        {"highlights", kLit, 1, [](PipelineState& s) { s.renderStates[D3DRS_SPECULARENABLE] = TRUE; }},
        {"vertex fog", kLit, 1,
         [](PipelineState& s) {
             s.renderStates[D3DRS_FOGENABLE] = TRUE;
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
         }},
        {"texture transform", kLit, 1,
         [](PipelineState& s) { s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2; }},
        {"generated coordinates", kLit, 1,
         [](PipelineState& s) { s.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION; }},
        {"vertex blending", D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 0,
         [](PipelineState& s) { s.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_1WEIGHTS; }},
        {"user clip plane", kLit, 1, [](PipelineState& s) { s.renderStates[D3DRS_CLIPPLANEENABLE] = 1; }},
        {"screen positions", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 1, nullptr},
        {"four-float positions", D3DFVF_XYZW | D3DFVF_DIFFUSE, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.Prepare(c, 16, 3));
        EXPECT_FALSE(h.vp.Batched());
        const uint32_t index[4] = {0, 1, 2, 3};
        RasterVertex v[4];
        RasterVertex* out[4] = {&v[0], &v[1], &v[2], &v[3]};
        EXPECT_FALSE(h.vp.Run4(index, out));
    }
}

TEST(VertexBatch, AVertexOutsideItsBufferLeavesTheGroupToRun) {
    Harness h;
    ASSERT_TRUE(h.Prepare({"lit", kLit, 1, nullptr}, 12, 5));
    ASSERT_TRUE(h.vp.Batched());
    RasterVertex v[4];
    RasterVertex* out[4] = {&v[0], &v[1], &v[2], &v[3]};
    const uint32_t inside[4] = {8, 9, 10, 11}, past[4] = {9, 10, 11, 12}, far[4] = {0, 0xFFFFFFFFu, 1, 2};
    EXPECT_TRUE(h.vp.Run4(inside, out));
    EXPECT_FALSE(h.vp.Run4(past, out));
    EXPECT_FALSE(h.vp.Run(12, v[0]));
    EXPECT_FALSE(h.vp.Run4(far, out));
    // A stream cut short inside the last vertex's texture coordinates.
    h.state.streams[0].size -= 4;
    ASSERT_EQ(h.vp.Prepare(h.state, h.layout, 1, false), DrawResult::Ok);
    EXPECT_FALSE(h.vp.Run4(inside, out));
    EXPECT_FALSE(h.vp.Run(11, v[0]));
    const uint32_t before[4] = {7, 8, 9, 10};
    EXPECT_TRUE(h.vp.Run4(before, out));
}

// ---- Draws ---------------------------------------------------------------------------------------------

// Triangles of random corners in front of, across and behind the eye, some
// far outside the view or not numbers at all, lit, drawn indexed (over a
// range with unused vertices), as a plain list and as a strip, into a
// viewport off the target's corner: the four-lane vertices and corners
// (fast paths on) must give the picture and counters of one vertex at a time.
TEST(VertexBatch, DrawsOfAwkwardVerticesAreTheSameBothWays) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> across(-6.0f, 6.0f), deep(-3.0f, 14.0f), unit(-1.0f, 1.0f);
    std::vector<test::LitVertex> vertices(97);
    for (size_t i = 0; i < vertices.size(); ++i) {
        test::LitVertex& v = vertices[i];
        v = {across(rng), across(rng), deep(rng), unit(rng), unit(rng), unit(rng), uint32_t(rng()), unit(rng), unit(rng)};
        if (i % 13 == 5) v.x = i % 2 ? 1e30f : kNaN;
        if (i % 17 == 8) v.z = -0.0f;
    }
    std::vector<uint16_t> indices;
    for (int t = 0; t < 3 * 150; ++t) indices.push_back(uint16_t(3 + rng() % 90));  // 0-2 and 93-96 unused
    struct Picture {
        std::vector<uint8_t> color, depth;
        DrawStats stats;
    };
    auto draw = [&](bool fast, int kind) {
        test::Scene s(96, 72, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
        s.state.viewport = {10, 5, 80, 60, 0.0f, 1.0f};
        s.state.projection = scenes::Perspective(1.2f, 4.0f / 3, 0.5f, 30.0f);
        s.state.renderStates[D3DRS_LIGHTING] = TRUE;
        s.state.renderStates[D3DRS_AMBIENT] = 0xFF202020;
        s.state.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
        s.state.material.Diffuse = {1, 1, 1, 1};
        s.state.material.Ambient = {1, 1, 1, 1};
        s.state.lights[0].Type = D3DLIGHT_DIRECTIONAL;
        s.state.lights[0].Diffuse = {0.9f, 0.7f, 0.8f, 1};
        s.state.lights[0].Direction = {0.3f, -0.5f, 1.0f};
        s.state.lightCount = 1;
        s.raster.SetThreadCount(1);
        s.raster.SetFastPaths(fast);
        s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000);
        Picture p;
        s.Bind(vertices, test::kLitFvf);
        s.state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
        DrawCall call;
        call.primitiveType = kind == 2 ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST;
        call.indexed = kind == 0;
        call.numVertices = uint32_t(vertices.size());
        call.primitiveCount = kind == 0 ? 150 : kind == 1 ? 32 : 95;
        EXPECT_EQ(s.raster.Draw(s.state, call, &p.stats), DrawResult::Ok);
        p.color = s.color;
        p.depth = s.depth;
        return p;
    };
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind == 0 ? "indexed list" : kind == 1 ? "list" : "strip");
        const Picture fast = draw(true, kind), general = draw(false, kind);
        EXPECT_GT(general.stats.pixelsWritten, 200u);
        EXPECT_EQ(fast.stats.trianglesRasterized, general.stats.trianglesRasterized);
        EXPECT_EQ(fast.stats.pixelsWritten, general.stats.pixelsWritten);
        EXPECT_TRUE(fast.color == general.color);
        EXPECT_TRUE(fast.depth == general.depth);
    }
}

}  // namespace
}  // namespace vxr
