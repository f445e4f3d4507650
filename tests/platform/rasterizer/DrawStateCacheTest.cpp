// The rasterizer keeps what it prepared for a draw (a texture's level
// steps, a pixel program's compiled steps and constants) for the next draw
// that prepares it from the same inputs. A draw after one whose state
// differs in any single input must draw what a rasterizer that never drew
// before draws; a cache that missed an input would draw the earlier state's
// picture, so each change is one that shows in the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "FastSampler.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr {
namespace {

using scenes::Workload;

// ---- Level steps ---------------------------------------------------------------------------------------

// Nine levels, point mip filter, linear both ways, every level's rows
// without padding.
FastTexture StepInputs() {
    FastTexture t;
    t.first = 0;
    t.last = 8;
    t.mip = t.magLinear = t.minLinear = true;
    t.lodBias = 0.0f;
    for (uint32_t l = 0; l <= t.last; ++l) t.level[l].packed = true;
    return t;
}

bool SameSteps(const FastSteps& a, const FastSteps& b) {
    if (a.count != b.count || std::memcmp(a.above, b.above, sizeof a.above) != 0 ||
        std::memcmp(a.below, b.below, sizeof a.below) != 0)
        return false;
    for (int c = 0; c <= a.count; ++c)
        if (a.sure[c] != b.sure[c] || a.pick[c].level != b.pick[c].level || a.pick[c].linear != b.pick[c].linear ||
            a.eight[c].below != b.eight[c].below || a.eight[c].at != b.eight[c].at)
            return false;
    return true;
}

// Each input MakeFastSteps reads, changed after steps were made into the
// same texture: the steps must be those made afresh.
TEST(DrawStateCache, LevelStepsFollowEveryInput) {
    struct Change {
        const char* name;
        std::function<void(FastTexture&)> apply;
    };
    const Change changes[] = {
        {"bias", [](FastTexture& t) { t.lodBias = 0.75f; }},
        {"negative bias", [](FastTexture& t) { t.lodBias = -1.5f; }},
        {"first level", [](FastTexture& t) { t.first = 2; }},
        {"last level", [](FastTexture& t) { t.last = 5; }},
        {"mip filter none", [](FastTexture& t) { t.mip = false; }},
        {"point magnification", [](FastTexture& t) { t.magLinear = false; }},
        {"point minification", [](FastTexture& t) { t.minLinear = false; }},
        {"a level's rows padded", [](FastTexture& t) { t.level[3].packed = false; }},
        {"more levels", [](FastTexture& t) {
             t.last = 11;
             for (uint32_t l = 9; l <= 11; ++l) t.level[l].packed = true;
         }},
    };
    FastTexture base = StepInputs();
    ASSERT_TRUE(MakeFastSteps(base));
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        FastTexture kept = StepInputs();
        ASSERT_TRUE(MakeFastSteps(kept));
        c.apply(kept);
        FastTexture fresh = StepInputs();
        c.apply(fresh);
        const bool made = MakeFastStepsAnew(fresh);
        // The change matters: the steps made afresh differ from the first.
        EXPECT_FALSE(made && SameSteps(fresh.steps, base.steps));
        EXPECT_EQ(MakeFastSteps(kept), made);
        if (made) {
            EXPECT_TRUE(SameSteps(kept.steps, fresh.steps));
        }
        // And back: the first inputs' steps again.
        c.apply(kept);
        kept.lodBias = base.lodBias;
        kept.first = base.first;
        kept.last = base.last;
        kept.mip = base.mip;
        kept.magLinear = base.magLinear;
        kept.minLinear = base.minLinear;
        for (uint32_t l = 0; l < kMaxLevels; ++l) kept.level[l].packed = base.level[l].packed;
        EXPECT_TRUE(MakeFastSteps(kept));
        EXPECT_TRUE(SameSteps(kept.steps, base.steps));
    }
}

// Steps that cannot be used are not kept as usable: a bias so large that
// every threshold crowds into the denormals fails again, and the next
// inputs make steps anew.
TEST(DrawStateCache, UnusableStepsStayUnusable) {
    FastTexture t = StepInputs();
    t.lodBias = 99.0f;
    FastTexture fresh = t;
    ASSERT_FALSE(MakeFastStepsAnew(fresh));
    EXPECT_FALSE(MakeFastSteps(t));
    EXPECT_FALSE(MakeFastSteps(t));
    t.lodBias = 0.0f;
    FastTexture again = StepInputs();
    ASSERT_TRUE(MakeFastStepsAnew(again));
    EXPECT_TRUE(MakeFastSteps(t));
    EXPECT_TRUE(SameSteps(t.steps, again.steps));
}

// ---- Programs ------------------------------------------------------------------------------------------

// A runner prepared again for the same program after a draw that divided
// its texture coordinates (1.x's projected textures) reads them undivided,
// as a runner that never ran does.
TEST(DrawStateCache, ProgramPreparedAgainDropsTheLastDrawsProjection) {
    test::Program p("ps_1_1\ntex t0\nmov r0, t0\n");
    test::TestTexture tex = test::TestTexture::Make(4, 4, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) tex.Set(x, y, 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | (x * y * 15));
    PipelineState state;
    ResetToDefaults(state);
    state.pixelShader1xMax = 1.0f;
    state.textures[0] = &tex.view;
    // The colour of a quad whose coordinates run across the texture at v = 0.5.
    auto run = [&](const PixelProgramRunner& r) {
        PixelQuad q{};
        QuadReg& coord = q.reg[r.TextureSlot(0)];
        for (int l = 0; l < kQuadLanes; ++l) {
            coord.v[0][l] = 0.1f + 0.2f * float(l);
            coord.v[1][l] = 0.5f;
            coord.v[2][l] = coord.v[3][l] = 1.0f;
        }
        r.Run(q);
        std::vector<float> color;
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < kQuadLanes; ++l) color.push_back(r.Color(q).v[c][l]);
        return color;
    };
    PixelProgramRunner used, fresh;
    ASSERT_EQ(used.Prepare(p.decoded, state, true), DrawResult::Ok);
    const int divideByV[kMaxStages] = {1, -1, -1, -1, -1, -1, -1, -1};
    used.SetProjection(divideByV);
    const std::vector<float> projected = run(used);
    ASSERT_EQ(used.Prepare(p.decoded, state, true), DrawResult::Ok);
    ASSERT_EQ(fresh.Prepare(p.decoded, state, true), DrawResult::Ok);
    EXPECT_NE(projected, run(fresh));
    EXPECT_EQ(run(used), run(fresh));
    EXPECT_EQ(used.RunsPairs(), fresh.RunsPairs());
}

// ---- Pictures ------------------------------------------------------------------------------------------

// Texels that differ by place and level, so a level picked wrong shows.
void Pattern(const TextureView& view, uint32_t seed) {
    for (uint32_t l = 0; l < view.levelCount; ++l) {
        const SurfaceView& v = view.levels[0][l];
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x) {
                const uint32_t c = 0xFF000000u | ((x * 29 + l * 70 + seed) & 0xFF) << 16 |
                                   ((y * 23 + l * 50) & 0xFF) << 8 | ((x * y * 7 + l * 90 + seed * 3) & 0xFF);
                std::memcpy(v.bits + int64_t(y) * v.pitch + int64_t(x) * 4, &c, 4);
            }
    }
}

// A copy of `from` whose rows are padded: the same texels, another layout.
const TextureView& Padded(const TextureView& from) {
    struct Copy {
        TextureView view;
        std::vector<std::vector<uint8_t>> levels;
    };
    static std::deque<Copy> made;
    Copy& c = made.emplace_back();
    c.view = from;
    for (uint32_t l = 0; l < from.levelCount; ++l) {
        const SurfaceView& v = from.levels[0][l];
        const int64_t pitch = int64_t(v.width) * 4 + 64;
        c.levels.emplace_back(size_t(pitch) * v.height, 0);
        for (uint32_t y = 0; y < v.height; ++y)
            std::memcpy(c.levels.back().data() + y * pitch, v.bits + y * v.pitch, size_t(v.width) * 4);
        c.view.levels[0][l].bits = c.levels.back().data();
        c.view.levels[0][l].pitch = pitch;
    }
    return c.view;
}

const ShaderProgram& ProgramText(const std::string& text) {
    static std::deque<test::Program> made;
    return made.emplace_back(text).decoded;
}

// ps_2_0 reading two constants of the state's, one through a modifier and
// a replicating swizzle (folded into a constant of its own once a draw).
const std::string kConstantProgram =
    "ps_2_0\n"
    "dcl v0\n"
    "dcl t0.xy\n"
    "dcl_2d s0\n"
    "texld r0, t0, s0\n"
    "mul r0, r0, c2\n"
    "add r0, r0, -c3.y\n"
    "mov oC0, r0\n";

// The same code with one constant of its own.
std::string DefProgram(float v) {
    return "ps_2_0\n"
           "def c4, " +
           std::to_string(v) + ", 0.5, 0.75, 1\n" +
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "texld r0, t0, s0\n"
           "mul r0, r0, c4\n"
           "mov oC0, r0\n";
}

// ps_1_1 whose result before the last step goes past one: the largest
// value a 1.x register holds shows.
const std::string kShiftProgram =
    "ps_1_1\n"
    "def c0, 0.25, 0.25, 0.25, 0.25\n"
    "tex t0\n"
    "mul_x4 r0, t0, v0\n"
    "mul r0, r0, c0\n";

void SetConstant(PipelineState& state, int i, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    std::memcpy(state.psConstantsF[i], v, sizeof v);
}

void UseProgram(scenes::Scene& s, const ShaderProgram& p) {
    s.state.pixelShaderBound = true;
    s.state.pixelProgram = &p;
}

struct StateChange {
    const char* name;
    Workload workload;
    std::function<void(scenes::Scene&)> first;  // on top of the workload's: the first frame's state
    std::function<void(scenes::Scene&)> next;   // what the next frame changes
    bool shows = true;                          // the change alone changes the picture
};

std::vector<StateChange> Changes() {
    auto sampler = [](uint32_t s, uint32_t which, uint32_t value) {
        return [=](scenes::Scene& sc) { sc.state.samplerStates[s][which] = value; };
    };
    auto nothing = [](scenes::Scene&) {};
    auto constants = [](scenes::Scene& s) {
        UseProgram(s, ProgramText(kConstantProgram));
        SetConstant(s.state, 2, 1.0f, 0.8f, 0.6f, 1.0f);
        SetConstant(s.state, 3, 0.1f, 0.2f, 0.3f, 0.4f);
    };
    auto shift = [](float max1x) {
        return [=](scenes::Scene& s) {
            UseProgram(s, ProgramText(kShiftProgram));
            s.state.pixelShader1xMax = max1x;
        };
    };
    auto projected = [](bool on) {
        return [=](scenes::Scene& s) {
            UseProgram(s, ProgramText(kShiftProgram));
            s.state.pixelShader1xMax = 4.0f;
            s.state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = on ? D3DTTFF_COUNT2 | D3DTTFF_PROJECTED : 0;
        };
    };
    auto rewrite = [](scenes::Scene& s) { Pattern(s.base.view, 101); };
    auto padded = [](scenes::Scene& s) { s.state.textures[0] = &Padded(s.base.view); };
    auto swapped = [](scenes::Scene& s) { s.state.textures[0] = &s.detail.view; };
    auto sameTwice = [](scenes::Scene& s) { s.state.textures[1] = &s.base.view; };
    const Workload kWalls = Workload::Walls, kBlend = Workload::BlendedWalls, kShader = Workload::ShaderWalls;
    return {
        {"walls: the same again", kWalls, nothing, nothing, false},
        {"walls: level bias", kWalls, nothing, sampler(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(1.25f))},
        {"walls: largest level", kWalls, nothing, sampler(0, D3DSAMP_MAXMIPLEVEL, 2)},
        {"walls: point minification", kWalls, nothing, sampler(0, D3DSAMP_MINFILTER, D3DTEXF_POINT)},
        {"walls: point magnification", kWalls, sampler(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(-3.0f)),
         sampler(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT)},
        {"walls: no mip filter", kWalls, nothing, sampler(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE)},
        {"walls: linear mip filter", kWalls, nothing, sampler(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)},
        {"walls: clamped", kWalls, nothing, sampler(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)},
        {"walls: texels rewritten", kWalls, nothing, rewrite},
        {"walls: another texture", kWalls, nothing, swapped},
        {"walls: rows padded", kWalls, nothing, padded, false},
        {"blend: second level bias", kBlend, nothing, sampler(1, D3DSAMP_MIPMAPLODBIAS, FloatBits(2.5f))},
        {"blend: the first texture twice", kBlend, nothing, sameTwice},
        {"blend: rows padded", kBlend, nothing, padded, false},
        {"shader: the same again", kShader, nothing, nothing, false},
        {"shader: level bias", kShader, nothing, sampler(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(0.75f))},
        {"shader: point minification", kShader, nothing, sampler(0, D3DSAMP_MINFILTER, D3DTEXF_POINT)},
        {"shader: texels rewritten", kShader, nothing, rewrite},
        {"shader: another texture", kShader, nothing, swapped},
        {"shader: rows padded", kShader, nothing, padded, false},
        {"shader: another program", kShader, nothing,
         [](scenes::Scene& s) {
             std::string text = scenes::kShaderProgram;
             text.replace(text.find("mul r1, t0, c0.z"), 16, "mul r1, t0, c0.y");
             UseProgram(s, ProgramText(text));
         }},
        {"shader: the same program, another object", kShader, nothing,
         [](scenes::Scene& s) { UseProgram(s, ProgramText(scenes::kShaderProgram)); }, false},
        {"shader: a constant", kShader, constants,
         [](scenes::Scene& s) { SetConstant(s.state, 2, 0.5f, 1.0f, 0.25f, 1.0f); }},
        {"shader: a folded constant", kShader, constants,
         [](scenes::Scene& s) { SetConstant(s.state, 3, 0.1f, 0.05f, 0.3f, 0.4f); }},
        {"shader: a constant the program defines", kShader,
         [](scenes::Scene& s) { UseProgram(s, ProgramText(DefProgram(0.25f))); },
         [](scenes::Scene& s) { UseProgram(s, ProgramText(DefProgram(0.75f))); }},
        {"shader: 1.x largest value", kShader, shift(1.0f), shift(4.0f)},
        {"shader: 1.x projected", kShader, projected(false), projected(true)},
        {"shader: 1.x no longer projected", kShader, projected(true), projected(false)},
    };
}

// Frame 1 of the scene with 3 threads on `raster`.
test::Picture Frame(scenes::Scene& s, Rasterizer& raster) {
    raster.SetThreadCount(3);
    return test::RenderFrame(s, raster);
}

TEST(DrawStateCache, NextDrawDrawsWhatAFreshRasterizerDraws) {
    for (const StateChange& c : Changes()) {
        SCOPED_TRACE(c.name);
        scenes::Scene s(600, 200);
        s.wallCells = 24;
        std::string error;
        ASSERT_TRUE(s.Use(c.workload, 2, error)) << error;
        Pattern(s.base.view, 0);
        Pattern(s.detail.view, 57);
        c.first(s);
        Rasterizer used;
        const test::Picture before = Frame(s, used);
        c.next(s);
        const test::Picture got = Frame(s, used);
        Rasterizer fresh;
        const test::Picture want = Frame(s, fresh);
        EXPECT_GT(want.stats.pixelsWritten, 0u);
        EXPECT_TRUE(got.color == want.color);
        EXPECT_TRUE(got.depth == want.depth);
        EXPECT_EQ(got.stats.pixelsWritten, want.stats.pixelsWritten);
        EXPECT_EQ(before.color != want.color, c.shows);
    }
}

}  // namespace
}  // namespace vxr
