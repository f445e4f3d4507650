// Compiled pixel programs against the general interpreter, bit for bit: the
// same program prepared with fast sampling (compiled steps, the fast
// sampler) and without (the general code and sampler) runs on the same
// quads, and every register, the killed lanes and so the colour and depth
// must come out identical. The quads hold ordinary values and the awkward
// ones (NaN, infinities, signed zeros, huge and tiny numbers). Whole draws
// of small triangles, whose edges leave quads partly covered, must give the
// same picture both ways.
//
// Index
//   Quads       a table of programs: each arithmetic step, swizzles, masks, source and result
//               modifiers, co-issue, texture reads fast and general, texkill, 1.x texture instructions
//   Inputs      which input components the compiled program reads
//   Draws       triangles with partly covered quads, texkill and a dependent read
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PixelProgram.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"
#include "ShaderAssembler.h"

namespace vxr::test {
namespace {


// A mip chain of noise, so that neighbouring texels and levels differ.
TestTexture Noise(uint32_t size, uint32_t levels, D3DFORMAT format, uint32_t seed) {
    TestTexture t = TestTexture::Make(size, size, levels, format);
    std::mt19937 rng(seed);
    for (uint32_t l = 0; l < levels; ++l)
        for (uint32_t y = 0; y < std::max(1u, size >> l); ++y)
            for (uint32_t x = 0; x < std::max(1u, size >> l); ++x) t.Set(x, y, rng(), l);
    return t;
}

// The drawing tests' pixel state: `p` reading `tex` (linear within a level,
// `mip` between levels) over a LESSEQUAL depth test.
void UseProgramOnDepth(Scene& s, const Program& p, const TestTexture& tex, D3DTEXTUREFILTERTYPE mip) {
    s.state.pixelShaderBound = true;
    s.state.pixelProgram = &p.decoded;
    s.state.textures[0] = &tex.view;
    s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MIPFILTER] = mip;
    s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
}

// ---- Quads ---------------------------------------------------------------------------------------------

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kAwkward[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e30f, -1e30f, 1e-40f, 0.5f, 1.0f, -1.0f, 2.0f};

// Quad inputs: colours in [0, 1] as the rasterizer clamps them; texture
// coordinates that move a little from lane to lane (mip levels vary with
// the steps) around values from -3 to 3; every seventh quad puts awkward
// values into a few components.
void FillInputs(PixelQuad& q, bool ps1, std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-3.0f, 3.0f), step(-0.4f, 0.4f);
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kQuadLanes; ++l)
            for (int k = 0; k < 2; ++k) q.reg[PixelQuad::kSlotColor + k].v[c][l] = unit(rng);
    const uint32_t first = ps1 ? PixelQuad::kSlotCoord : PixelQuad::kSlotTexture;
    const uint32_t sets = ps1 ? 4 : 8;
    for (uint32_t s = 0; s < sets; ++s)
        for (int c = 0; c < 4; ++c) {
            const float base = wide(rng), dx = step(rng), dy = step(rng);
            for (int l = 0; l < kQuadLanes; ++l)
                q.reg[first + s].v[c][l] = base + dx * float(l & 1) + dy * float(l >> 1);
        }
    if (n % 7 == 6) {
        std::uniform_int_distribution<int> pick(0, int(std::size(kAwkward)) - 1), lane(0, 3), comp(0, 3), slot(0, 2);
        for (int k = 0; k < 6; ++k) {
            const uint32_t s =
                slot(rng) == 0 ? PixelQuad::kSlotColor + uint32_t(lane(rng) & 1) : first + uint32_t(lane(rng));
            q.reg[s].v[comp(rng)][lane(rng)] = kAwkward[pick(rng)];
        }
    }
}

struct QuadCase {
    const char* name;
    const char* text;
};

// Version 2.0: c0..c3 set by the state (awkward values among them), c4..
// from def.
const char* const kDefs20 =
    "ps_2_0\n"
    "def c4, 0.5, -2, 3, 0.25\n"
    "def c5, 2, 0.5, -1, 0\n"
    "def c6, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668\n"
    "def c7, -0.020833334, -0.125, 1, 0.5\n"
    "dcl v0\ndcl v1\ndcl t0\ndcl t1\ndcl t2\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\n";

const QuadCase kCases20[] = {
    {"mov", "mov r0, v0\nmov oC0, r0"},
    {"add sub mul", "add r0, v0, t0\nsub r1, r0, c0\nmul oC0, r1, t1"},
    {"mad lrp", "mad r0, t0, c1, v1\nlrp r1, v0, r0, t1\nmov oC0, r1"},
    {"min max", "min r0, t0, t1\nmax r1, t1, c2\nadd oC0, r0, r1"},
    {"max of equal values", "max r0, v0, v0\nmax r1, c5.w, -c5.w\nmax r2, -c5.w, c5.w\nmad oC0, r0, r1, r2"},
    {"cmp", "cmp r0, t0, v0, t1\ncmp r1, -t1, c0, c1\nadd oC0, r0, r1"},
    {"abs", "abs r0, t0\nabs r1, -t1\nadd oC0, r0, r1"},
    {"dp3 dp4", "dp3 r0, t0, t1\ndp4 r1, t1, c1\nmov r0.y, r1.x\nmov oC0, r0"},
    {"dp2add", "dp2add r0, t0, t1, c2.w\ndp2add r1, v0, c4, t0.z\nmov r0.zw, r1.xy\nmov oC0, r0"},
    {"rcp rsq",
     "rcp r0, t0.x\nrsq r1, t1.y\nrcp r2, c5.w\nrsq r3, -c5.w\nmov r0.y, r1.x\nmov r0.z, r2.x\n"
     "mov r0.w, r3.x\nmov oC0, r0"},
    {"nrm", "nrm r0, t0\nnrm r1, c5.w\nnrm r2.xy, t1\nadd r0, r0, r1\nadd oC0, r0, r2"},
    {"swizzles", "mov r0, t0.wzyx\nmul r1, t1.yyyy, c4.zxwy\nadd r2, r0.xzzy, r1\nmov oC0, r2.wwxy"},
    {"write masks", "mov r0, c4\nmov r0.x, t0\nmov r0.yw, t1\nmul r0.z, r0, v0\nmov oC0, r0"},
    {"_sat", "mul_sat r0, t0, c4\nadd_sat r0.yz, t1, v0\nmov_sat oC0, r0"},
    {"source modifiers", "mov r0, -t0\nadd r1, -c4.x, t1\nabs r2, -c5\nmad oC0, r0, r1, r2"},
    {"rare instructions",
     "frc r0, t0\nexp r1, t1.x\nlog r1.y, t1.w\npow r1.z, t0.y, c4.w\ncrs r2.xyz, t0, t1\n"
     "sincos r3.xy, t0.z, c6, c7\nadd r0, r0, r1\nadd r0, r0, r2\nadd oC0, r0, r3"},
    {"matrix", "m3x3 r0.xyz, t0, c0\nm4x4 r1, t1, c0\nm3x2 r2.xy, v0, c4\nadd r0, r0, r1\nadd oC0, r0, r2"},
    {"steps reading the register they write",
     "mov r0, t0\nmad r0, r0, r0, r0\nlrp_sat r0.xz, v0, r0, r0\ncmp r0.yw, r0, -r0, c4\ndp3 r0.w, r0, r0\n"
     "mov oC0, r0"},
    {"texld", "texld r0, t0, s0\nmov oC0, r0"},
    {"texld swizzled coordinate", "texld r0, t0.yxzw, s0\ntexld r1, -t1, s0\nadd oC0, r0, r1"},
    {"texld dependent",
     "mul r1, t0, c4.z\ntexld r1, r1, s0\nmad r2, r1, c4.w, t1\ntexld r2, r2, s1\n"
     "lrp oC0, c4.x, r1, r2"},
    {"texld masked, saturated", "mov r0, c4\ntexld r0.xw, t0, s0\ntexld_sat r1, t1, s1\nadd oC0, r0, r1"},
    {"texld general sampler", "texld r0, t0, s2\nmov oC0, r0"},
    {"texldp texldb", "texldp r0, t0, s0\ntexldb r1, t1, s0\nadd oC0, r0, r1"},
    {"texld unbound sampler", "dcl_2d s3\ntexld r0, t0, s3\nmov oC0, r0"},
    {"texkill", "texkill t0\ntexld r0, t1, s0\nmov oC0, r0"},
    {"texkill masked", "add r0, t0, c4.w\ntexkill r0.xz\nmov oC0, r0"},
    {"oDepth", "mov r0, t0\nmov oDepth, r0.x\nmov oC0, v0"},
    // Texture reads side by side share one level-of-detail pass; a read
    // moves down to the next past steps that do not touch what it reads or
    // writes, and never past one that does.
    {"texld runs",
     "texld r0, t0, s0\ntexld r1, t1, s1\ntexld r2, t2, s0\ntexld r3, t0.yxzw, s1\ntexld r4, t1, s0\n"
     "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nadd oC0, r0, r4"},
    {"texld moved past independent steps",
     "texld r0, t0, s0\nmov r1, t1\nmul r2, r1, c4\ntexld r3, r2, s1\n"
     "add oC0, r0, r3"},
    {"texld not moved past a write of its coordinate",
     "mov r1, t1\ntexld r0, r1, s0\nmov r1, t0\ntexld r2, r1, s1\n"
     "add oC0, r0, r2"},
    {"texld not moved past a read of its result",
     "texld r0, t0, s0\nmul r1, r0, c4\ntexld r2, r1, s1\n"
     "add oC0, r0, r2"},
    {"texld not moved past a write of its result",
     "texld r0, t0, s0\nmov r0, c4\ntexld r1, t1, s1\n"
     "add oC0, r0, r1"},
    {"texld reading the read before", "texld r0, t0, s0\ntexld r0, r0, s1\ntexld r1, t1, s0\nmov oC0, r0"},
    {"texld runs writing one register",
     "texld r0, t0, s0\ntexld r0.xy, t1, s1\ntexld_sat r0.z, t2, s0\n"
     "mov oC0, r0"},
    // Reads two by two share one filter pass where their textures address
    // alike: levels of two sizes side by side, clamped edges, a lone third.
    {"texld pairs at two textures",
     "dcl_2d s4\ntexld r0, t0, s0\ntexld r1, t1, s4\ntexld r2, t2, s4\ntexld r3, t0.yxzw, s0\n"
     "add r0, r0, r1\nadd r0, r0, r2\nadd oC0, r0, r3"},
    {"texld pairs clamped",
     "dcl_2d s5\ntexld r0, t0, s5\ntexld r1, t1, s5\ntexld r2, t2, s5\nadd r0, r0, r1\nadd oC0, r0, r2"},
    {"the wall scene's program",
     "texld r0, t0, s0\nmul r1, t0, c5.x\ntexld r1, r1, s0\nmul r0, r0, v0\n"
     "lrp r2, c4.x, r0, r1\ndp3 r3, r2, c1\nmad r2, r3, c4.w, r2\nmax r2, r2, c5.w\n"
     "min r2, r2, c4.y\nmov r2.w, c1.w\nmov oC0, r2"},
    // Steps computing only the components read later: results nothing
    // reads, components written over first, and the ones read after all.
    {"results nothing reads", "mov r5, t1\nmul r0, t0, c4\nmov r0, v0\nmov oC0, r0"},
    {"a component written over, read before",
     "mul r0, t0, c4\nmov r1, r0.wzyx\nmov r0.w, c5.x\nadd oC0, r0, r1"},
    {"a component written over, read by a matrix", "mul r0, t0, c4\nm4x4 r1, v0, r0\nmov r0.w, c5.x\nadd oC0, r0, r1"},
    {"runs of components",
     "mov r0, c4\ndp3 r0.yz, t0, t1\nrcp r0.w, t1.y\nnrm r1.xyz, t0\nnrm r2.yz, t1\nadd r1.w, t1.z, v0.w\n"
     "mul r0.x, r1.y, r0.z\nlrp r2.zw, v0, t0, t1\ncmp r2.x, t0, c0, c1\nadd r0, r0, r1\nadd oC0, r0, r2"},
    {"outputs partly written", "mov oC0.xz, t0\nmov r0, t1\nmov r0.y, v0.x\nmov oDepth, r0.y"},
    {"texld results partly read", "texld r0, t0, s0\ntexld r1, t1, s1\nmul oC0.xy, r0, v0\nmov oC0.zw, r1.y"},
    {"texldp texldb coordinates computed in part",
     "mul r1.xyw, t0, c4\nmov r1.z, c5.y\ntexldp r0, r1, s0\ntexldb r2, r1.wzyx, s1\nadd oC0, r0, r2"},
    // A copy into another register: the steps computing what it copies
    // write there straight, where nothing else reads their results.
    {"a copy of two steps' results", "add r2, t0, c4\nmul r2.w, v0, c5\nmov oC0, r2"},
    {"a copy whose source is read after", "mul r2, t0, c4\nmov r3, r2\nadd r3, r3, r2\nmov oC0, r3"},
    {"a copy past a read of its target",
     "add r2, t0, c4\nmov r3, v0\nadd r4, r3, t1\nmov r3.xy, r2\nadd oC0, r3, r4"},
    {"a copy past a write of its target's other components", "add r2, t0, c4\nmov r3, v0\nmov r3.xy, r2\nmov oC0, r3"},
    {"a copy past a write of its target", "add r2.xy, t0, c4\nmov r3.xy, v0\nmov r3.xy, r2\nmul r3.x, r3, c5\nmov oC0, r3"},
    {"a copy into the register its step reads", "mov r3, t1\nadd r2, r3, c4\nmov r3, r2\nmul oC0, r3, v0"},
    {"a copy written over in part", "mul r2, t0, c4\nmov oC0, r2\nmov oC0.y, v0"},
    {"copies swizzled, modified, saturated",
     "add r2, t0, c4\nmov r3, r2.yxzw\nadd r4, t1, c5\nmov r5, -r4\nadd r6, v0, c4\nmov_sat r7, r6\n"
     "add r3, r3, r5\nadd oC0, r3, r7"},
    {"a copy of a texture read", "texld r0, t0, s0\nmov r1, r0\nmul oC0, r1, v0"},
    // A max whose result only the min right after reads: one step.
    {"clamps",
     "max r0, t0, c4.y\nmin r0, r0, c4.x\nmax r1, t1, c2\nmin r1, r1, c3\nmax r2, -t0.yxzw, c5\nmin r3, r2, c4.wzyx\n"
     "max r4.xy, t1, v0\nmin_sat r4.xy, r4, c4.z\nmov r4.zw, t0\nadd r0, r0, r1\nadd r0, r0, r3\nadd oC0, r0, r4"},
    {"a max read again after its min", "max r0, t0, c4.y\nmin r1, r0, c4.x\nadd oC0, r0, r1"},
    // A temporary only the next step reads, from the registers the step
    // before left it in, is not stored; one read again later, or read by
    // the next step otherwise too, is.
    {"results only the next step reads",
     "mul r0, t0, v0\nadd r1, r0, t1\ndp3 r2.xyz, r1, c4\nmad r3.xy, r2, t0, v1\nadd r4.xy, r3, t1\n"
     "mov r4.zw, c5\nmov oC0, r4"},
    {"a result the next step reads and one after it", "mul r0, t0, v0\nadd r1, r0, t1\nmad oC0, r1, r0, c4"},
    {"a result the next step reads swizzled too", "mul r0, t0, v0\nmad r1, r0, c4, r0.yxzw\nmov oC0, r1"},
    {"a result the next step reads in part",
     "mul r0.xy, t0, v0\nadd r1.xy, r0, t1\nmov r1.zw, r0.xyxy\nmov oC0, r1"},
    {"a result the next step writes over", "mul r0, t0, v0\nadd r0, r0, t1\nmul oC0, r0, v1"},
    {"a max taken by its min otherwise",
     "max r0, t0, c4.y\nmin r0, c4.x, r0\nmax r1, t1, c4.y\nmin r1, r1, r1.yxzw\nmax r2, t0, v0\nmin r2.xy, r2, t1\n"
     "add r0, r0, r1\nadd oC0, r0, r2"},
};

// Version 1.x: constants are kept in [-1, 1] by their users, not by the
// device; results clamp to the range after every instruction.
const char* const kDefs1x = "def c4, 0.5, 0.25, 0.75, 1\ndef c5, 0.2, 0.9, -0.3, 0.6\n";

const QuadCase kCases1x[] = {
    {"arithmetic, range",
     "ps_1_1\ntexcoord t0\ntexcoord t1\nadd r0, t0, t1\nmul r1, r0, c4\nmad r0, r1, t1, v0\n"
     "sub r0.rgb, r0, c5"},
    {"source modifiers",
     "ps_1_1\ntexcoord t0\ntexcoord t1\nmov r0, t0_bias\nadd r1, t1_bx2, -v0\n"
     "mul r0, 1-r0, r1\nmad r0, -t0_bx2, c5, -r0_bias"},
    {"result shifts",
     "ps_1_1\ntexcoord t0\nmul_x2 r0, t0, v0\nmul_x4 r1, t0, c5\nadd_d2 r0, r0, r1\nmov_sat r1, -r0\n"
     "add r0, r0, r1"},
    {"co-issue",
     "ps_1_1\ntexcoord t0\nmov r0, t0\nmov r0.rgb, c4\n+mov r0.a, r0.r\nmul r1.rgb, r0, t0\n+add r1.a, r0.a, v0.a\n"
     "add r0, r0, r1"},
    {"cnd dp3 lrp",
     "ps_1_1\ntexcoord t0\ntexcoord t1\ndp3 r1, t0_bx2, t1_bx2\ncnd r0, r1.a, t0, v0\n"
     "lrp r0, c4, r0, v1"},
    {"cmp dp4", "ps_1_2\ntexcoord t0\ncmp r0, t0_bias, v0, v1\ndp4 r1, r0, c5\nadd r0, r0, r1"},
    {"tex", "ps_1_1\ntex t0\ntex t1\nmul r0, t0, t1\nmul r0, r0, v0"},
    {"tex general sampler", "ps_1_1\ntex t2\nmov r0, t2"},
    {"texkill", "ps_1_1\ntex t0\ntexkill t1\nmov r0, t0"},
    {"blinn bump",
     "ps_1_1\ntex t0\ntex t1\ndp3_sat r1, t1_bx2, v0_bx2\nmad r1.rgb, r1, c1, c0\n+mov r1.a, c0.a\n"
     "mul r0, t0, r1"},
    {"texbem texreg2ar", "ps_1_1\ntex t0\ntexbem t1, t0\ntexreg2ar t2, t0\nadd r0, t1, t2"},
    {"texm3x2", "ps_1_1\ntex t0\ntexm3x2pad t1, t0_bx2\ntexm3x2tex t2, t0_bx2\nmov r0, t2"},
};

struct Fixture {
    TestTexture fast0 = Noise(16, 5, D3DFMT_A8R8G8B8, 1);
    TestTexture fast1 = Noise(8, 4, D3DFMT_X8R8G8B8, 2);
    // Mirrored: the fast sampler does not take it.
    TestTexture general = Noise(8, 4, D3DFMT_A8R8G8B8, 3);
    TestTexture wide = Noise(32, 6, D3DFMT_A8R8G8B8, 4);
    TestTexture clamped = Noise(16, 5, D3DFMT_X8R8G8B8, 5);
    PipelineState state;

    explicit Fixture(uint32_t mipFilter) {
        ResetToDefaults(state);
        state.pixelShader1xMax = 1.0f;
        state.textures[0] = &fast0.view;
        state.textures[1] = &fast1.view;
        state.textures[2] = &general.view;
        for (uint32_t s = 0; s < 3; ++s) {
            state.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MAGFILTER] = s == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MIPFILTER] = mipFilter;
        }
        state.textures[4] = &wide.view;
        state.textures[5] = &clamped.view;
        for (uint32_t s = 4; s < 6; ++s) {
            state.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MIPFILTER] = mipFilter;
        }
        state.samplerStates[5][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
        state.samplerStates[5][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
        state.samplerStates[1][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
        state.samplerStates[2][D3DSAMP_ADDRESSU] = D3DTADDRESS_MIRROR;
        // Bump matrix and luminance of stage 1 for texbem.
        state.stageStates[1][D3DTSS_BUMPENVMAT00] = FloatBits(0.25f);
        state.stageStates[1][D3DTSS_BUMPENVMAT11] = FloatBits(-0.5f);
        const float constants[4][4] = {{0.3f, 0.59f, 0.11f, 0.0f},
                                       {0.25f, -0.5f, 0.75f, 1.0f},
                                       {kNaN, -0.0f, kInf, 0.5f},
                                       {1e-40f, -3.0f, 8.0f, -kInf}};
        std::memcpy(state.psConstantsF, constants, sizeof constants);
    }
};

// Bit for bit, except that a NaN is any NaN: which operand's NaN an
// addition passes on is the compiler's choice in the general code too, and
// no later step can tell NaNs apart (every comparison fails, the target
// clamps them to zero).
bool SameValue(float x, float y) {
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, 4) == 0;
}

// Everything the program may touch: temporaries, inputs, outputs, 1.x's
// coordinates (the co-issue scratch is the general code's own). Version
// 2.0's temporaries are its own too: the compiled steps compute only the
// components a later step or the target takes, and may write a result
// straight into the output it is copied to; what reaches the outputs is
// compared.
bool SameBits(const PixelQuad& a, const PixelQuad& b, bool ps1, std::string& where) {
    for (uint32_t s = ps1 ? 0 : PixelQuad::kSlotColor; s < PixelQuad::kSlotScratch; ++s)
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < kQuadLanes; ++l)
                if (!SameValue(a.reg[s].v[c][l], b.reg[s].v[c][l])) {
                    where = "slot " + std::to_string(s) + " component " + std::to_string(c) + " lane " +
                            std::to_string(l) + ": " + std::to_string(a.reg[s].v[c][l]) + " against " +
                            std::to_string(b.reg[s].v[c][l]);
                    return false;
                }
    if (a.killed != b.killed) {
        where = "killed lanes";
        return false;
    }
    return true;
}

void RunBothWays(const QuadCase& k, const std::string& text, bool ps1, const int* divisors = nullptr) {
    SCOPED_TRACE(k.name);
    Program p(text);
    for (uint32_t mip : {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE}) {
        Fixture f(mip);
        PixelProgramRunner compiled, general;
        ASSERT_EQ(compiled.Prepare(p.decoded, f.state, true), DrawResult::Ok);
        ASSERT_EQ(general.Prepare(p.decoded, f.state, false), DrawResult::Ok);
        compiled.SetProjection(divisors);
        general.SetProjection(divisors);
        std::mt19937 rng(7);
        for (int n = 0; n < 200; ++n) {
            PixelQuad a{};
            FillInputs(a, ps1, rng, n);
            PixelQuad b = a;
            compiled.Run(a);
            general.Run(b);
            std::string where;
            ASSERT_TRUE(SameBits(a, b, ps1, where)) << "mip filter " << mip << ", quad " << n << ", " << where;
        }
    }
}

TEST(CompiledProgram, Version20SameBitsAsTheGeneralCode) {
    for (const QuadCase& k : kCases20) RunBothWays(k, std::string(kDefs20) + k.text + "\n", false);
}

// The texture reads' SSE2 code, where the processor has AVX2 too.
TEST(CompiledProgram, Version20WithoutAvx2SameBitsAsTheGeneralCode) {
    const bool avx2 = FastAvx2();
    FastAvx2() = false;
    for (const QuadCase& k : kCases20)
        if (std::string(k.text).find("tex") != std::string::npos)
            RunBothWays(k, std::string(kDefs20) + k.text + "\n", false);
    FastAvx2() = avx2;
}

TEST(CompiledProgram, Version1xSameBitsAsTheGeneralCode) {
    for (const QuadCase& k : kCases1x) {
        const std::string text = k.text;
        const size_t line = text.find('\n') + 1;
        RunBothWays(k, text.substr(0, line) + kDefs1x + text.substr(line) + "\n", true);
    }
}

// Constants reach the inline steps through a pool of a fixed size in each
// quad; a program with more distinct constant sources than fit takes the
// general route for the steps past it, and every write mask of one step
// kind stores only its components. Both against the general code.
TEST(CompiledProgram, ManyConstantsAndMasksSameBitsAsTheGeneralCode) {
    const char* const swizzles[] = {"", ".x", ".y", ".z", ".w", ".yzwx", ".wzyx"};
    const char* const masks[] = {".x", ".y", ".z", ".w", ".xy", ".zw", ".xyz", ".yzw", ".xw"};
    std::string body = "mov r0, t0\nmov r1, t1\n";
    int n = 0;
    for (int c = 0; c < 8; ++c)
        for (const char* sw : swizzles) {
            // Each constant source a distinct pooled value: more than the pool holds.
            body += std::string(n % 2 ? "mad r0" : "add r1") + masks[n % std::size(masks)] + ", " +
                    (n % 2 ? "r1, " : "r0, ") + "c" + std::to_string(c) + sw + (n % 2 ? ", r0" : "") + "\n";
            ++n;
        }
    ASSERT_GT(n, PixelQuad::kPoolSlots);
    body += "add oC0, r0, r1";
    const QuadCase k{"many constants", body.c_str()};
    RunBothWays(k, std::string(kDefs20) + body + "\n", false);
}

// A quad keeps what a compiled program writes alike every run (a constant
// alpha) from one run to the next, until another program (compiled or
// general) runs on it: programs taking turns on one quad give each run the
// general code's result, one quad at a time and in pairs.
TEST(CompiledProgram, ProgramsTakingTurnsOnOneQuadSameBitsAsTheGeneralCode) {
    const char* const bodies[] = {
        "mul r2, v0, t0\nmov r2.w, c4.x\nmov oC0, r2",
        "mov oC0, t1\nmov oC0.w, c5.y",
        "add r0, v0, c4\nmov r0.zw, c5\nmov oC0, r0",
    };
    std::vector<Program> programs;
    for (const char* b : bodies) programs.emplace_back(std::string(kDefs20) + b + "\n");
    Fixture f(D3DTEXF_POINT);
    const size_t n = programs.size();
    std::vector<PixelProgramRunner> compiled(n), general(n);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(compiled[i].Prepare(programs[i].decoded, f.state, true), DrawResult::Ok);
        ASSERT_EQ(general[i].Prepare(programs[i].decoded, f.state, false), DrawResult::Ok);
    }
    std::mt19937 rng(3);
    PixelQuad shared{};
    // Each program twice in a row, then the next; the general code between.
    const size_t turns[] = {0, 0, 1, 1, 0, 2, 2, 1, 0, 0};
    for (bool pairs : {false, true}) {
        if (pairs && !compiled[0].RunsPairs()) continue;
        for (size_t t = 0; t < std::size(turns); ++t) {
            SCOPED_TRACE(testing::Message() << "pairs " << pairs << ", turn " << t);
            const size_t i = turns[t];
            FillInputs(shared, false, rng, int(t));
            for (uint32_t s = PixelQuad::kSlotColor; s < PixelQuad::kSlotOut; ++s)
                for (int c = 0; c < 4; ++c)
                    for (int l = 0; l < kQuadLanes; ++l) shared.reg[s].v[c][kQuadLanes + l] = shared.reg[s].v[c][l];
            PixelQuad expected = shared;
            general[i].Run(expected);
            if (pairs)
                compiled[i].RunPair(shared);
            else
                compiled[i].Run(shared);
            std::string where;
            ASSERT_TRUE(SameBits(shared, expected, false, where)) << where;
            // Another program through the general code between two compiled runs.
            if (t == 5) general[(i + 1) % n].Run(shared);
        }
    }
}

// 1.x's tex divided by a coordinate (projected textures) takes the general
// code; the other stages stay compiled.
TEST(CompiledProgram, ProjectedTexSameBitsAsTheGeneralCode) {
    const int divisors[kMaxStages] = {3, -1, 2, -1, -1, -1, -1, -1};
    const QuadCase k{"projected tex", "ps_1_1\ntex t0\ntex t1\nmul r0, t0, t1"};
    RunBothWays(k, std::string(k.text) + "\n", true, divisors);
}

// ---- Pairs ---------------------------------------------------------------------------------------------

// Two quads side by side (lanes 0-3 and 4-7 of every register) run at once,
// or four (lanes 0-15: `quads` 4), must give each quad the general code's
// bits. Returns whether the program runs so at all (every step compiled,
// no texkill, AVX2 there, for four AVX-512).
bool RunPairsBothWays(const QuadCase& k, const std::string& text, bool ps1, int quads = 2) {
    SCOPED_TRACE(testing::Message() << k.name << ", " << quads << " quads");
    Program p(text);
    bool pairs = false;
    for (uint32_t mip : {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE}) {
        Fixture f(mip);
        PixelProgramRunner compiled, general;
        EXPECT_EQ(compiled.Prepare(p.decoded, f.state, true), DrawResult::Ok);
        EXPECT_EQ(general.Prepare(p.decoded, f.state, false), DrawResult::Ok);
        if (!(quads == 4 ? compiled.RunsFours() : compiled.RunsPairs())) return false;
        pairs = true;
        std::mt19937 rng(11);
        for (int n = 0; n < 200; n += quads) {
            PixelQuad one[4] = {};
            for (int h = 0; h < quads; ++h) FillInputs(one[h], ps1, rng, n + h);
            if (quads == 4 && (n / quads) % 2 == 0) {
                // Every other four the quads' coordinates apart by a shift
                // alone, as on a surface: one level for all.
                const uint32_t first = ps1 ? PixelQuad::kSlotCoord : PixelQuad::kSlotTexture;
                for (int h = 1; h < quads; ++h)
                    for (uint32_t s = first; s < first + (ps1 ? 4 : 8); ++s)
                        for (int c = 0; c < 4; ++c)
                            for (int l = 0; l < kQuadLanes; ++l)
                                one[h].reg[s].v[c][l] = one[0].reg[s].v[c][l] + 0.375f * float(h);
            }
            PixelQuad pair = one[0];
            for (int h = 1; h < quads; ++h)
                for (uint32_t s = 0; s < PixelQuad::kSlotCount; ++s)
                    for (int c = 0; c < 4; ++c)
                        for (int l = 0; l < kQuadLanes; ++l)
                            pair.reg[s].v[c][h * kQuadLanes + l] = one[h].reg[s].v[c][l];
            if (quads == 4)
                compiled.RunFour(pair);
            else
                compiled.RunPair(pair);
            for (int h = 0; h < quads; ++h) {
                general.Run(one[h]);
                // Each quad's lanes as a quad of its own.
                PixelQuad alone = pair;
                for (uint32_t s = 0; s < PixelQuad::kSlotCount; ++s)
                    for (int c = 0; c < 4; ++c)
                        for (int l = 0; l < kQuadLanes; ++l) alone.reg[s].v[c][l] = pair.reg[s].v[c][h * kQuadLanes + l];
                std::string where;
                EXPECT_TRUE(SameBits(alone, one[h], ps1, where))
                    << "mip filter " << mip << ", quad " << n + h << ", " << where;
            }
            if (testing::Test::HasFailure()) return pairs;
        }
    }
    return pairs;
}

TEST(CompiledProgram, PairsSameBitsAsTheGeneralCode) {
    if (!FastAvx2()) GTEST_SKIP() << "pairs run with AVX2 only";
    // With AVX-512 (where there) and without: two reads of a pair filtered
    // at once, or one after the other.
    const bool avx512 = FastAvx512();
    for (bool wide : {true, false}) {
        if (wide && !avx512) continue;
        SCOPED_TRACE(testing::Message() << "AVX-512 " << wide);
        FastAvx512() = wide;
        // Two quads at once, and with AVX-512 four.
        for (int quads : {2, 4}) {
            if (quads == 4 && !wide) continue;
            int paired = 0;
            for (const QuadCase& k : kCases20)
                paired += RunPairsBothWays(k, std::string(kDefs20) + k.text + "\n", false, quads);
            for (const QuadCase& k : kCases1x) {
                const std::string text = k.text;
                const size_t line = text.find('\n') + 1;
                paired += RunPairsBothWays(k, text.substr(0, line) + kDefs1x + text.substr(line) + "\n", true, quads);
            }
            // Most of the cases have every step compiled.
            EXPECT_GE(paired, 20);
        }
    }
    FastAvx512() = avx512;
}

// Four quads side by side on a surface (each 2x2 pixels, the next two
// pixels to the right) whose texture coordinates move by fixed texel steps
// per pixel, read with linear filtering: a quad's texels within a few
// columns and rows or spread wider, along the last columns and rows,
// across the wrap and the clamp, on a level a few texels wide. Rows of
// fours follow one another down the surface, as a triangle's do, so that
// the later ones take the levels the earlier ones' reads took. Every quad
// must get the general code's bits.
struct SurfaceReadCase {
    const char* name;
    float u0, v0;        // texels of stage 4's first level at the first pixel
    float ux, uy, vx, vy;  // texels per pixel across and down
};

const SurfaceReadCase kSurfaceReads[] = {
    {"magnified", 3.3f, 2.6f, 0.45f, 0.05f, -0.05f, 0.45f},
    {"one texel a pixel", 1.2f, 4.7f, 1.0f, 0.0f, 0.0f, 1.0f},
    {"turned", 5.1f, 3.3f, 0.7f, 0.6f, -0.6f, 0.7f},
    {"three columns a quad", 0.6f, 1.6f, 1.45f, 0.1f, 0.1f, 1.4f},
    {"four columns a quad", 0.3f, 0.2f, 1.35f, 1.0f, 0.0f, 0.9f},
    {"four rows a quad", 1.2f, 2.2f, 0.9f, 0.0f, 1.0f, 1.3f},
    {"left, up", 20.4f, 22.2f, -0.9f, 0.2f, -0.2f, -0.9f},
    {"last columns", 24.6f, 2.3f, 0.5f, 0.0f, 0.0f, 0.5f},
    {"last rows", 2.2f, 28.6f, 0.3f, 0.1f, 0.1f, 0.4f},
    {"across the wrap", 28.9f, 29.5f, 0.6f, 0.0f, 0.0f, 0.6f},
    {"below zero", -3.4f, -1.7f, 0.5f, 0.1f, 0.0f, 0.5f},
    {"spread", 1.5f, 1.5f, 2.5f, 0.5f, -0.5f, 2.5f},
    {"a small level", 1.5f, 0.5f, 9.0f, 0.0f, 0.0f, 9.0f},
    {"far beyond", 70000.3f, -5000.6f, 0.8f, 0.0f, 0.0f, 0.8f},
};

TEST(CompiledProgram, FourQuadsOnASurfaceSameBitsAsTheGeneralCode) {
    if (!FastAvx512()) GTEST_SKIP() << "four quads run with AVX-512 only";
    // Stage 4 wraps a 32 x 32 texture, stage 5 clamps a 16 x 16 one; two
    // reads of the same coordinates and one at half their step. Then reads
    // whose alpha nothing takes (their colour alone filtered): whole,
    // saturated, one component.
    const char* const bodies[] = {
        "dcl_2d s4\ndcl_2d s5\ntexld r0, t0, s4\ntexld r1, t0, s5\nmul r2, t0, c4.x\ntexld r2, r2, s4\n"
        "add r0, r0, r1\nadd oC0, r0, r2\n",
        "dcl_2d s4\ndcl_2d s5\ntexld r0, t0, s4\ntexld_sat r1, t0, s5\nmul r2, t0, c4.x\ntexld r2, r2, s4\n"
        "texld r3, t0, s5\nadd r0, r0, r1\nadd r0, r0, r2\nmul r0.x, r0, r3.z\nmov r0.w, c5.y\nmov oC0, r0\n",
    };
    for (const char* body : bodies)
        for (uint32_t mip : {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE})
            for (const SurfaceReadCase& k : kSurfaceReads) {
                SCOPED_TRACE(testing::Message() << body << ", " << k.name << ", mip filter " << mip);
                const Program p(std::string(kDefs20) + body);
                Fixture f(mip);
                PixelProgramRunner compiled, general;
                ASSERT_EQ(compiled.Prepare(p.decoded, f.state, true), DrawResult::Ok);
                ASSERT_EQ(general.Prepare(p.decoded, f.state, false), DrawResult::Ok);
                ASSERT_TRUE(compiled.RunsFours());
                PixelQuad four{};
                for (int row = 0; row < 4; ++row) {
                    PixelQuad one[4] = {};
                    for (int h = 0; h < 4; ++h)
                        for (int l = 0; l < kQuadLanes; ++l) {
                            const float x = float(2 * h + (l & 1)), y = float(2 * row + (l >> 1));
                            const float u = (k.u0 + k.ux * x + k.uy * y) / 32.0f, v = (k.v0 + k.vx * x + k.vy * y) / 32.0f;
                            QuadReg& t0 = one[h].reg[PixelQuad::kSlotTexture];
                            t0.v[0][l] = u;
                            t0.v[1][l] = v;
                            t0.v[2][l] = t0.v[3][l] = 0.0f;
                            four.reg[PixelQuad::kSlotTexture].v[0][h * kQuadLanes + l] = u;
                            four.reg[PixelQuad::kSlotTexture].v[1][h * kQuadLanes + l] = v;
                            four.reg[PixelQuad::kSlotTexture].v[2][h * kQuadLanes + l] = 0.0f;
                            four.reg[PixelQuad::kSlotTexture].v[3][h * kQuadLanes + l] = 0.0f;
                        }
                    compiled.RunFour(four);
                    for (int h = 0; h < 4; ++h) {
                        general.Run(one[h]);
                        for (int c = 0; c < 4; ++c)
                            for (int l = 0; l < kQuadLanes; ++l)
                                ASSERT_TRUE(SameValue(four.reg[PixelQuad::kSlotOut].v[c][h * kQuadLanes + l],
                                                      one[h].reg[PixelQuad::kSlotOut].v[c][l]))
                                    << "row " << row << ", quad " << h << ", component " << c << ", lane " << l << ": "
                                    << four.reg[PixelQuad::kSlotOut].v[c][h * kQuadLanes + l] << " against "
                                    << one[h].reg[PixelQuad::kSlotOut].v[c][l];
                    }
                }
            }
}

// Pairs of quads on a surface (kSurfaceReads, two quads side by side a
// row), down six rows: programs whose two texture reads go together, of
// one texture at two frequencies or of two (wrapped and clamped), with
// what each row may disturb: a lane's coordinate not a number, infinite or
// huge, the second quad's coordinates spread so that its level differs
// from the first's, or one row's coordinates scaled so that the levels the
// rows before took no longer hold. Every quad must get the general code's
// bits.
struct PairDisturbance {
    const char* name;
    int row, lane;       // a lane's coordinate set to (u, v), in that row (-1: none)
    float u, v;
    float secondQuad;    // the second quad's coordinates scaled by this
    int scaledRow;       // every coordinate of this row (-1: none) scaled by 3.5
};

const PairDisturbance kPairDisturbances[] = {
    {"none", -1, 0, 0.0f, 0.0f, 1.0f, -1},
    {"u not a number", 2, 5, kNaN, 0.3f, 1.0f, -1},
    {"v infinite", 1, 2, 0.2f, kInf, 1.0f, -1},
    {"first lane at minus infinity", 3, 0, -kInf, -kInf, 1.0f, -1},
    {"last lane huge", 2, 7, 1e30f, -1e30f, 1.0f, -1},
    {"second quad's level apart", -1, 0, 0.0f, 0.0f, 6.0f, -1},
    {"a row's levels apart", -1, 0, 0.0f, 0.0f, 1.0f, 3},
};

TEST(CompiledProgram, PairsOnASurfaceSameBitsAsTheGeneralCode) {
    if (!FastAvx2()) GTEST_SKIP() << "pairs run with AVX2 only";
    const char* const bodies[] = {
        "dcl_2d s4\ntexld r0, t0, s4\nmul r1, t0, c5.x\ntexld r1, r1, s4\nadd oC0, r0, r1",
        "dcl_2d s4\ndcl_2d s5\ntexld r0, t0, s4\ntexld r1, t0, s5\nadd oC0, r0, r1",
        // X8R8G8B8 first, alpha read of neither, the second saturated.
        "dcl_2d s4\ndcl_2d s5\ntexld r0, t0, s5\ntexld_sat r1, t0, s4\nmul r0, r0, r1\nmov r0.w, c4.x\nmov oC0, r0",
    };
    const bool avx512 = FastAvx512();
    FastAvx512() = false;  // the eight-lane code, where AVX-512 would take sixteen
    for (const char* body : bodies) {
        Program p(std::string(kDefs20) + body + "\n");
        for (uint32_t mip : {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE})
            for (const SurfaceReadCase& k : kSurfaceReads)
                for (const PairDisturbance& d : kPairDisturbances) {
                    SCOPED_TRACE(testing::Message() << body << ", " << k.name << ", " << d.name << ", mip filter " << mip);
                    Fixture f(mip);
                    PixelProgramRunner compiled, general;
                    ASSERT_EQ(compiled.Prepare(p.decoded, f.state, true), DrawResult::Ok);
                    ASSERT_EQ(general.Prepare(p.decoded, f.state, false), DrawResult::Ok);
                    ASSERT_TRUE(compiled.RunsPairs());
                    PixelQuad pair{};
                    for (int row = 0; row < 6; ++row) {
                        PixelQuad one[2] = {};
                        for (int h = 0; h < 2; ++h)
                            for (int l = 0; l < kQuadLanes; ++l) {
                                const float x = float(2 * h + (l & 1)), y = float(2 * row + (l >> 1));
                                const float scale = (h == 1 ? d.secondQuad : 1.0f) * (row == d.scaledRow ? 3.5f : 1.0f);
                                float u = scale * (k.u0 + k.ux * x + k.uy * y) / 32.0f;
                                float v = scale * (k.v0 + k.vx * x + k.vy * y) / 32.0f;
                                if (row == d.row && h * kQuadLanes + l == d.lane) {
                                    u = d.u;
                                    v = d.v;
                                }
                                QuadReg& t0 = one[h].reg[PixelQuad::kSlotTexture];
                                t0.v[0][l] = u;
                                t0.v[1][l] = v;
                                t0.v[2][l] = t0.v[3][l] = 0.0f;
                                for (int c = 0; c < 4; ++c)
                                    pair.reg[PixelQuad::kSlotTexture].v[c][h * kQuadLanes + l] = t0.v[c][l];
                            }
                        compiled.RunPair(pair);
                        for (int h = 0; h < 2; ++h) {
                            general.Run(one[h]);
                            for (int c = 0; c < 4; ++c)
                                for (int l = 0; l < kQuadLanes; ++l)
                                    ASSERT_TRUE(SameValue(pair.reg[PixelQuad::kSlotOut].v[c][h * kQuadLanes + l],
                                                          one[h].reg[PixelQuad::kSlotOut].v[c][l]))
                                        << "row " << row << ", quad " << h << ", component " << c << ", lane " << l
                                        << ": " << pair.reg[PixelQuad::kSlotOut].v[c][h * kQuadLanes + l]
                                        << " against " << one[h].reg[PixelQuad::kSlotOut].v[c][l];
                        }
                    }
                }
    }
    FastAvx512() = avx512;
}

// Without AVX2 no program runs in pairs (the quads go one by one).
TEST(CompiledProgram, NoPairsWithoutAvx2) {
    const bool avx2 = FastAvx2();
    FastAvx2() = false;
    Program p(std::string(kDefs20) + "texld r0, t0, s0\nmul oC0, r0, v0\n");
    Fixture f(D3DTEXF_POINT);
    PixelProgramRunner r;
    EXPECT_EQ(r.Prepare(p.decoded, f.state, true), DrawResult::Ok);
    EXPECT_FALSE(r.RunsPairs());
    FastAvx2() = avx2;
}

// ---- Inputs --------------------------------------------------------------------------------------------

// A program body and the input components (x = 1 ... w = 8) it reads of
// v0, v1, t0 and t1 on the fast path.
struct InputsCase {
    const char* body;
    uint8_t v0, v1, t0, t1;
};

// Prepares the case's program for the fast path (and, on request, the
// general one after) and checks the components read.
void ExpectInputComponents(const InputsCase& c, bool generalFillsAll) {
    Program p(std::string(kDefs20) + c.body + "\n");
    Fixture f(D3DTEXF_POINT);
    PixelProgramRunner r;
    ASSERT_EQ(r.Prepare(p.decoded, f.state, true), DrawResult::Ok);
    EXPECT_EQ(r.InputComponents(PixelQuad::kSlotColor), c.v0) << c.body;
    EXPECT_EQ(r.InputComponents(PixelQuad::kSlotColor + 1), c.v1) << c.body;
    EXPECT_EQ(r.InputComponents(r.TextureSlot(0)), c.t0) << c.body;
    EXPECT_EQ(r.InputComponents(r.TextureSlot(1)), c.t1) << c.body;
    if (generalFillsAll) {
        // The general code fills every component.
        ASSERT_EQ(r.Prepare(p.decoded, f.state, false), DrawResult::Ok);
        EXPECT_EQ(r.InputComponents(r.TextureSlot(1)), 0xF) << c.body;
    }
}

TEST(CompiledProgram, ReadsOnlyTheInputComponentsItNeeds) {
    using Case = InputsCase;
    const Case cases[] = {
        // texld reads u, v and w (the footprint), not q.
        {"texld r0, t0, s0\nmov oC0, r0", 0x0, 0x0, 0x7, 0x0},
        {"texldp r0, t0, s0\nmov oC0, r0", 0x0, 0x0, 0xF, 0x0},
        {"mul r0, v0, t1.x\nmov oC0, r0", 0xF, 0x0, 0x0, 0x1},
        {"mov r0.xy, v1.wzyx\nmov r0.zw, t0.xxxx\nmov oC0, r0", 0x0, 0xC, 0x1, 0x0},
        {"dp3 r0, t0, t1\nrcp r0.w, v0.y\nmov oC0, r0", 0x2, 0x0, 0x7, 0x7},
        {"m3x3 r0.xyz, t0, c0\nmov oC0, r0", 0x0, 0x0, 0x7 | 0x8, 0x0},
        {"texkill t1.xy\nmov oC0, v0", 0xF, 0x0, 0x0, 0x3},
    };
    for (const Case& c : cases) ExpectInputComponents(c, true);
}

// Components the program reads only for results nothing uses later (a
// component written over before it is read, one the output never takes)
// are not read.
TEST(CompiledProgram, ReadsNoInputComponentOnlyDeadResultsNeed) {
    using Case = InputsCase;
    const Case cases[] = {
        // texld reads r1.xyz, so only t0.xyz.
        {"mul r1, t0, c4\ntexld r0, r1, s0\nmov oC0, r0", 0x0, 0x0, 0x7, 0x0},
        // The alpha is written over before the output takes it.
        {"mul r0, v0, c4\nmov r0.w, c4.x\nmov oC0, r0", 0x7, 0x0, 0x0, 0x0},
        {"mov r0, v0\nmov r0, t0\nmov oC0, r0", 0x0, 0x0, 0xF, 0x0},
        {"mov r1, v1\nmov oC0, v0", 0xF, 0x0, 0x0, 0x0},
        {"dp3 r0.x, t1, v0.yzwx\nmov r0.yzw, c4\nmov oC0, r0", 0xE, 0x0, 0x0, 0x7},
        {"mad r0, v0, v1.x, t0.wzyx\nmov oC0.xy, r0", 0x3, 0x1, 0xC, 0x0},
        // A read of a register's own earlier value keeps it live.
        {"mov r0, t0\nadd r0.x, r0.y, v0\nmov oC0, r0", 0x1, 0x0, 0xE, 0x0},
        {"mov r0, t1\ntexkill r0.xy\nmov oC0, c4", 0x0, 0x0, 0x0, 0x3},
    };
    for (const Case& c : cases) ExpectInputComponents(c, false);
}

// ---- Draws ---------------------------------------------------------------------------------------------

// A fan of thin triangles over a 64x48 target: most quads on an edge are
// partly covered. Texture coordinates spread so that levels change.
std::vector<TLVertex> Fan() {
    std::vector<TLVertex> v;
    const float cx = 31.3f, cy = 23.7f;
    for (int i = 0; i < 24; ++i) {
        const float a0 = float(i) * 0.2618f, a1 = float(i + 1) * 0.2618f;
        auto corner = [&](float a, float r, DWORD c) {
            const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            return TLVertex{x, y, 0.3f + 0.01f * float(i), 1.0f / (1.0f + r * 0.05f), c, x / 9.0f - 2.0f, y / 5.0f};
        };
        v.push_back(corner(0, 0.5f, 0xFF204080));
        v.push_back(corner(a0, 40.0f, 0x80FFC020));
        v.push_back(corner(a1, 40.0f + float(i % 3), 0xFF10F0A0));
    }
    return v;
}

TEST(CompiledProgram, DrawsTheSamePictureAsTheGeneralCode) {
    const char* const programs[] = {
        "ps_2_0\ndef c4, 2, -0.25, 0.5, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "add r1.xy, t0, c4.y\nmov r1.zw, c4.w\ntexkill r1\nmul r2, t0, c4.x\ntexld r0, r2, s0\nmul oC0, r0, v0\n",
        "ps_2_0\ndef c4, 2, -0.25, 0.5, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmad r1, r0, c4.x, t0\ntexld r1, r1, s0\nlrp r0, v0.w, r0, r1\nmov oDepth, r0.z\nmov oC0, "
        "r0\n",
        "ps_1_1\ntex t0\nmul r0, t0, v0\n",
        // Only the last component of a coordinate set read (q: 1 for a
        // two-component set).
        "ps_2_0\ndcl v0\ndcl t0\nmul oC0, v0, t0.w\n",
        // Inputs only partly read (v0.w, t0.w): the others left unfilled.
        "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndef c1, 0.3, 0.59, 0.11, 0\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
        "dp3 r3, r2, c1\nmad r2, r3, c0.y, r2\nmax r2, r2, c1.w\nmin r2, r2, c0.w\nmov r2.w, c0.w\nmov oC0, r2\n",
    };
    TestTexture tex = Noise(32, 6, D3DFMT_A8R8G8B8, 9);
    for (const char* text : programs) {
        Program p(text);
        std::vector<uint8_t> pictures[2], depths[2];
        for (int fast = 0; fast < 2; ++fast) {
            Scene s(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
            UseProgramOnDepth(s, p, tex, D3DTEXF_LINEAR);
            s.raster.SetFastPaths(fast == 1);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 24, Fan(), kTLFvf), DrawResult::Ok) << text;
            pictures[fast] = s.color;
            depths[fast] = s.depth;
        }
        size_t drawn = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 4) drawn += pictures[0][i + 3] != 0;
        EXPECT_GT(drawn, 1000u) << text;
        EXPECT_TRUE(pictures[0] == pictures[1]) << text;
        EXPECT_TRUE(depths[0] == depths[1]) << text;
    }
}

// Quads that run in pairs wait for a second one, across triangles, and the
// last of a tile's draw runs alone; colours go out in the order the quads
// came and depth is tested and written as each comes. So triangles of one
// draw over each other (at one depth, blended: the order shows), quads
// tested against the depth of quads still waiting, lone last quads and the
// threads' parts of tiles draw what the general code draws, the same
// counts too. Without AVX2 the quads go one by one: the same again; with
// AVX-512 four quads run at once: the same again, under both compares the
// rows of quads are depth tested at once for (with and without writes).
TEST(CompiledProgram, PairedQuadsDrawTheSamePictureAsTheGeneralCode) {
    Program p(
        "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
        "mov r2.w, v0.w\nmov oC0, r2\n");
    TestTexture tex = Noise(32, 6, D3DFMT_A8R8G8B8, 5);
    std::vector<TLVertex> v;
    auto triangle = [&](float x0, float y0, float x1, float y1, float x2, float y2, DWORD c, float z = 0.25f) {
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x2, y2}})
            v.push_back(TLVertex{x, y, z, 1.0f, c, x / 7.0f, y / 11.0f});
    };
    // In front of the fan's lower rows first: a triangle's last quads to
    // pass the depth test, one of them left waiting, lie on rows above its
    // last.
    triangle(0.0f, 33.0f, 64.0f, 33.0f, 0.0f, 48.0f, 0xFF808080, 0.1f);
    triangle(64.0f, 33.0f, 64.0f, 48.0f, 0.0f, 48.0f, 0xFF808080, 0.1f);
    for (const TLVertex& f : Fan()) v.push_back(f);
    // Three over one another at one depth, and a triangle of one pixel.
    triangle(2.0f, 3.0f, 60.0f, 9.0f, 12.0f, 44.0f, 0x80FF2000);
    triangle(5.0f, 40.0f, 50.0f, 2.0f, 58.0f, 45.0f, 0x6020FF40);
    triangle(30.0f, 1.0f, 62.0f, 30.0f, 1.0f, 30.0f, 0xA04020FF);
    triangle(40.2f, 20.2f, 41.2f, 20.2f, 40.2f, 21.2f, 0xFFFFFFFF);
    // Three of one quad on the same pixels: the first two a pair whose
    // second blends over the first, the third alone; then two more, so
    // that four at once hold such a pair too.
    for (DWORD c : {0x80FF0000u, 0x8000FF00u, 0x800000FFu}) triangle(20.0f, 30.0f, 21.9f, 30.0f, 20.0f, 31.9f, c);
    for (DWORD c : {0x80FFFF00u, 0x8000FFFFu}) triangle(20.0f, 30.0f, 21.9f, 30.0f, 20.0f, 31.9f, c);
    const uint32_t count = uint32_t(v.size() / 3);
    const bool avx2 = FastAvx2(), avx512 = FastAvx512();
    const bool bmi2 = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2"));
    struct Depth {
        D3DCMPFUNC func;
        bool write;
    };
    for (const Depth depth : {Depth{D3DCMP_LESSEQUAL, true}, Depth{D3DCMP_LESS, true}, Depth{D3DCMP_LESSEQUAL, false},
                              Depth{D3DCMP_ALWAYS, true}})
        for (bool blend : {false, true})
            for (int threads : {1, 3})
                for (int width : {512, 256, 128}) {
                    const bool wide = width > 128;
                    const bool rows = width == 512 && bmi2 && depth.func != D3DCMP_ALWAYS;
                    SCOPED_TRACE(testing::Message()
                                 << "depth compare " << depth.func << ", writes " << depth.write << ", blend " << blend
                                 << ", threads " << threads << ", vectors of " << width << " bits");
                    if ((wide && !avx2) || (width == 512 && !avx512)) continue;
                    FastAvx2() = wide;
                    FastAvx512() = width == 512;
                    std::vector<uint8_t> pictures[2], depths[2];
                    DrawStats stats[2];
                    for (int fast = 0; fast < 2; ++fast) {
                        Scene s(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
                        UseProgramOnDepth(s, p, tex, D3DTEXF_POINT);
                        s.state.renderStates[D3DRS_ZFUNC] = depth.func;
                        s.state.renderStates[D3DRS_ZWRITEENABLE] = depth.write ? TRUE : FALSE;
                        if (blend) {
                            s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
                            s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                            s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                        }
                        s.raster.SetThreadCount(threads);
                        s.raster.SetFastPaths(fast == 1);
                        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, count, v, kTLFvf, &stats[fast]), DrawResult::Ok);
                        EXPECT_EQ(s.raster.UsedQuadPairs(), fast == 1 && wide);
                        EXPECT_EQ(s.raster.UsedQuadFours(), fast == 1 && width == 512);
                        EXPECT_EQ(s.raster.UsedQuadRows(), fast == 1 && rows);
                        pictures[fast] = s.color;
                        depths[fast] = s.depth;
                    }
                    EXPECT_TRUE(pictures[0] == pictures[1]);
                    EXPECT_TRUE(depths[0] == depths[1]);
                    EXPECT_EQ(stats[0].samplesPassed, stats[1].samplesPassed);
                    EXPECT_EQ(stats[0].pixelsWritten, stats[1].pixelsWritten);
                }
    FastAvx2() = avx2;
    FastAvx512() = avx512;
}

// Four quads run at once whatever their triangles: a triangle's last quads
// wait for the next triangles' (one, two or three of them, so that a batch
// holds the quads of up to four triangles), and those still waiting at a
// tile's end run by themselves. Rows of triangles of one, two or three
// quads each, in turns, each with its own colours, coordinates and w, so
// that a quad given another triangle's planes shows; their rows of quads
// tested at once (less-equal) or quad by quad (always), on one thread and
// on three: the general code's picture, depth and counts.
TEST(CompiledProgram, FourQuadsOfSeveralTrianglesDrawTheSamePictureAsTheGeneralCode) {
    if (!FastAvx512()) GTEST_SKIP() << "four quads run with AVX-512 only";
    Program p(
        "ps_2_0\ndef c0, 0.5, 0.25, 2, 1\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r1, t0, c0.z\ntexld r1, r1, s0\nmul r0, r0, v0\nlrp r2, c0.x, r0, r1\n"
        "mov r2.w, v0.w\nmov oC0, r2\n");
    TestTexture tex = Noise(32, 6, D3DFMT_A8R8G8B8, 3);
    struct Case {
        const char* name;
        std::vector<int> quads;  // of the triangles in turn, over and over
    };
    const Case cases[] = {
        {"one each: four triangles a batch", {1}},
        {"two each", {2}},
        {"three each", {3}},
        {"one, two, three", {1, 2, 3}},
        {"three, one, one, two", {3, 1, 1, 2}},
        {"two, one, one", {2, 1, 1}},
        {"one, three", {1, 3}},
    };
    for (const Case& c : cases) {
        // A triangle (x, y), (x + 2n, y), (x + 2n, y + 2), x and y even,
        // covers n quads of one row for n up to three; a quad apart.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<TLVertex> v;
        size_t turn = 0;
        for (int y = 0; y + 2 <= 48; y += 2)
            for (int x = 0;;) {
                const int n = c.quads[turn % c.quads.size()];
                if (x + 2 * n > 64) break;
                ++turn;
                const DWORD color = 0xFF000000u | uint32_t(rng() & 0xFFFFFF);
                const float u0 = 4.0f * unit(rng), v0 = 4.0f * unit(rng), z = 0.2f + 0.5f * unit(rng);
                auto corner = [&](float cx, float cy) {
                    const float rhw = 0.5f + 1.5f * unit(rng);
                    v.push_back(TLVertex{cx, cy, z, rhw, color, u0 + cx / 7.0f, v0 + cy / 11.0f});
                };
                corner(float(x), float(y));
                corner(float(x + 2 * n), float(y));
                corner(float(x + 2 * n), float(y + 2));
                x += 2 * n + 2;
            }
        const uint32_t count = uint32_t(v.size() / 3);
        for (D3DCMPFUNC func : {D3DCMP_LESSEQUAL, D3DCMP_ALWAYS})
            for (int threads : {1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", depth compare " << func << ", threads " << threads);
                std::vector<uint8_t> pictures[2], depths[2];
                DrawStats stats[2];
                for (int fast = 0; fast < 2; ++fast) {
                    Scene s(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
                    UseProgramOnDepth(s, p, tex, D3DTEXF_POINT);
                    s.state.renderStates[D3DRS_ZFUNC] = func;
                    s.raster.SetThreadCount(threads);
                    s.raster.SetFastPaths(fast == 1);
                    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, count, v, kTLFvf, &stats[fast]), DrawResult::Ok);
                    EXPECT_EQ(s.raster.UsedQuadFours(), fast == 1);
                    pictures[fast] = s.color;
                    depths[fast] = s.depth;
                }
                size_t drawn = 0;
                for (size_t i = 0; i < pictures[0].size(); i += 4) drawn += pictures[0][i + 3] != 0;
                EXPECT_GT(drawn, 64u * 48u / 8u);
                EXPECT_TRUE(pictures[0] == pictures[1]);
                EXPECT_TRUE(depths[0] == depths[1]);
                EXPECT_EQ(stats[0].samplesPassed, stats[1].samplesPassed);
                EXPECT_EQ(stats[0].pixelsWritten, stats[1].pixelsWritten);
            }
    }
}

// Four quads' colours go out sixteen lanes at once where their rows are
// depth tested at once: into a target with alpha and one without, all
// channels written or some (the others kept from the target), blended or
// not, with quads of one batch on the same pixels. The same picture and
// counts as the general code.
TEST(CompiledProgram, FourQuadsOutAsTheGeneralCodeToEveryTarget) {
    if (!FastAvx512() || !(__builtin_cpu_init(), __builtin_cpu_supports("bmi2")))
        GTEST_SKIP() << "four quads go out at once with AVX-512 and BMI2 only";
    Program p(
        "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n");
    TestTexture tex = Noise(32, 6, D3DFMT_A8R8G8B8, 9);
    std::vector<TLVertex> v = Fan();
    for (DWORD c : {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80FFFF00u, 0x8000FFFFu})
        for (auto [x, y] : {std::pair{20.0f, 30.0f}, std::pair{21.9f, 30.0f}, std::pair{20.0f, 31.9f}})
            v.push_back(TLVertex{x, y, 0.2f, 1.0f, c, x / 7.0f, y / 11.0f});
    const uint32_t count = uint32_t(v.size() / 3);
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
        for (DWORD mask : {0xFu, 0x7u, 0x5u})
            for (bool blend : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << ", write mask " << mask << ", blend " << blend);
                std::vector<uint8_t> pictures[2];
                DrawStats stats[2];
                for (int fast = 0; fast < 2; ++fast) {
                    Scene s(64, 48, format, D3DFMT_D24S8);
                    // Every byte of the target set, so that kept channels show.
                    for (size_t i = 0; i < s.color.size(); ++i) s.color[i] = uint8_t(i * 37 + 11);
                    UseProgramOnDepth(s, p, tex, D3DTEXF_POINT);
                    s.state.renderStates[D3DRS_COLORWRITEENABLE] = mask;
                    if (blend) {
                        s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
                        s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                        s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                    }
                    s.raster.SetFastPaths(fast == 1);
                    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, count, v, kTLFvf, &stats[fast]), DrawResult::Ok);
                    EXPECT_EQ(s.raster.UsedQuadRows(), fast == 1);
                    pictures[fast] = s.color;
                }
                EXPECT_TRUE(pictures[0] == pictures[1]);
                EXPECT_EQ(stats[0].samplesPassed, stats[1].samplesPassed);
                EXPECT_EQ(stats[0].pixelsWritten, stats[1].pixelsWritten);
            }
}

// With AVX-512 a row of quads is depth tested sixteen pixels at a time,
// each row's words loaded and stored as one vector. Whatever the depth
// surface's width (even, as the target's must be, not a multiple of
// sixteen), where its rows start within a 64-byte line, its pitch (padded,
// or not a multiple of 64 bytes) and the tiles' parts, the depth and
// stencil words (and the padding past the rows) come out as the general
// code leaves them, and the pictures too. Surfaces allocated to the byte
// show (under the address sanitizer) that no row is read past its end.
TEST(CompiledProgram, QuadRowsKeepTheDepthWordsTheyDoNotPass) {
    if (!FastAvx512() || !(__builtin_cpu_init(), __builtin_cpu_supports("bmi2")))
        GTEST_SKIP() << "rows of quads are tested at once with AVX-512 and BMI2 only";
    Program p(
        "ps_2_0\ndcl v0\ndcl t0\ndcl_2d s0\n"
        "texld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n");
    TestTexture tex = Noise(32, 6, D3DFMT_A8R8G8B8, 7);
    struct Case {
        uint32_t width, height;
        uint32_t offsetWords;  // of the first row from a 64-byte boundary
        uint32_t pitchWords;
        int threads;
        bool exact = false;  // its rows alone in their own allocation
    };
    const Case cases[] = {
        {600, 40, 0, 600, 1}, {600, 40, 4, 608, 3}, {600, 40, 13, 600, 3}, {602, 34, 1, 602, 1},
        {602, 34, 7, 620, 3}, {70, 22, 15, 70, 1},  {70, 22, 3, 80, 3},    {530, 18, 9, 544, 2},
        {70, 22, 0, 70, 1, true}, {602, 34, 0, 602, 3, true}, {530, 18, 0, 530, 2, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", height " << c.height << ", offset "
                                        << c.offsetWords << ", pitch " << c.pitchWords << ", threads " << c.threads
                                        << ", exact " << c.exact);
        // Triangles large and small over the whole surface, some past its edges.
        std::vector<TLVertex> v;
        const float w = float(c.width), h = float(c.height);
        for (int i = 0; i < 40; ++i) {
            const float cx = unit(rng) * w, cy = unit(rng) * h;
            const float r = i % 4 == 0 ? w : 3.0f + 30.0f * unit(rng);
            for (int k = 0; k < 3; ++k) {
                const float a = 2.1f * float(k) + unit(rng);
                const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
                v.push_back(
                    TLVertex{x, y, unit(rng), 1.0f, 0xFF000000u | uint32_t(rng() & 0xFFFFFF), x / 13.0f, y / 7.0f});
            }
        }
        PaddedDepth depth(c.pitchWords, c.height, c.offsetWords, c.exact, rng);
        std::vector<uint8_t> pictures[2], depths[2];
        DrawStats stats[2];
        for (int fast = 0; fast < 2; ++fast) {
            Scene s(c.width, c.height, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
            depth.Attach(s);
            UseProgramOnDepth(s, p, tex, D3DTEXF_POINT);
            s.raster.SetThreadCount(c.threads);
            s.raster.SetFastPaths(fast == 1);
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, kTLFvf, &stats[fast]), DrawResult::Ok);
            EXPECT_EQ(s.raster.UsedQuadRows(), fast == 1);
            pictures[fast] = s.color;
            depths[fast] = depth.Words();
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
        EXPECT_TRUE(depths[0] == depths[1]);
        EXPECT_EQ(stats[0].samplesPassed, stats[1].samplesPassed);
    }
}

}  // namespace
}  // namespace vxr::test
