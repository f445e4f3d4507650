// The fast output stage (FastOutput.h: alpha test, depth and stencil, fog,
// blending, colour mask and write, four pixels at once) must draw exactly
// what the general per-pixel code draws, behind the pixel programs' quads
// and behind the fixed-function walker. Each case draws the benchmark's
// shader walls, and its plain walls, both ways and compares colour, depth
// and stencil bytes and the counters; the walls' edges give partly covered
// quads and rows, and a target of odd size gives quads over its edge.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RasterScenes.h"
#include "SceneEdits.h"

namespace vxr {
namespace {

using scenes::Workload;

struct Case {
    std::string name;
    std::function<void(scenes::Scene&)> tweak;
    bool fast = true;  // expected to take the fast output stage
    Workload workload = Workload::ShaderWalls;
    uint32_t width = 128, height = 96;
    float clearZ = 1.0f;
    // Frames drawn one over the other: the second meets depths equal to
    // its own wherever the first wrote, which tells the compares apart.
    int passes = 1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// The scene's program with `edit` applied to its text.
void UseProgram(scenes::Scene& s, const std::function<void(std::string&)>& edit) {
    std::string text = scenes::kShaderProgram;
    edit(text);
    std::vector<uint32_t> tokens;
    vxd3dx::ShaderDiagnostic diag;
    s.program = ShaderProgram{};
    ASSERT_TRUE(vxd3dx::AssembleShaderText(text.c_str(), tokens, diag)) << diag.message << "\n" << text;
    ASSERT_TRUE(DecodeShader(tokens.data(), tokens.size(), s.program));
}

void Insert(std::string& text, const std::string& before, const std::string& lines) {
    text.insert(text.find(before), lines);
}

// The program keeps the alpha it computes (texture alpha times the
// vertices'), the texture's alpha varies across each row and the vertex
// alpha is one half, so blending and the alpha test see a spread of values.
void VaryingAlpha(scenes::Scene& s) {
    UseProgram(s, [](std::string& t) {
        const std::string opaque = "mov r2.w, c0.w\n";
        t.erase(t.find(opaque), opaque.size());
    });
    for (scenes::Vertex& v : s.vertices) v.color = (v.color & 0x00FFFFFFu) | 0x80000000u;
    test::TextureWithAlpha(s);
}

void ArgbTarget(scenes::Scene& s) {
    s.state.renderTarget.format = D3DFMT_A8R8G8B8;
}

void Blend(scenes::Scene& s, uint32_t src, uint32_t dst, uint32_t op = D3DBLENDOP_ADD) {
    VaryingAlpha(s);
    ArgbTarget(s);
    uint32_t* rs = s.state.renderStates;
    rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = src;
    rs[D3DRS_DESTBLEND] = dst;
    rs[D3DRS_BLENDOP] = op;
    rs[D3DRS_BLENDFACTOR] = 0x60A0C030;
}

// Linear vertex fog over the walls' eye depths (12 to 20).
void VertexFog(scenes::Scene& s) {
    uint32_t* rs = s.state.renderStates;
    rs[D3DRS_FOGENABLE] = TRUE;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
    rs[D3DRS_FOGSTART] = FloatBits(8.0f);
    rs[D3DRS_FOGEND] = FloatBits(24.0f);
    rs[D3DRS_FOGCOLOR] = 0x00B07030;
}

// Table fog of `mode` on eye depth (the projection is perspective): linear
// from 8 to 24, or exponential with density 0.08 (exp(-0.08 * 16) = 0.28 in
// the middle wall).
void TableFog(scenes::Scene& s, uint32_t mode) {
    VertexFog(s);
    uint32_t* rs = s.state.renderStates;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGTABLEMODE] = mode;
    rs[D3DRS_FOGDENSITY] = FloatBits(0.08f);
}

void DepthFormat(scenes::Scene& s, uint32_t format) {
    s.state.depthStencil.format = format;
}

// Stencil over the three walls (drawn middle, near, far): the first sets 1
// where it passes depth, the others draw only where the stencil is still 0
// and count up where they fail depth.
void Stencil(scenes::Scene& s) {
    uint32_t* rs = s.state.renderStates;
    rs[D3DRS_STENCILENABLE] = TRUE;
    rs[D3DRS_STENCILREF] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_GREATER;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_REPLACE;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_INCR;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
}

// texkill throws away pixels where the second read's green is under one half
// (the dark squares of the checker, about half the texels).
void Kill(scenes::Scene& s) {
    UseProgram(s, [](std::string& t) { Insert(t, "mov oC0", "sub r4, r1.y, c0.x\ntexkill r4\n"); });
}

// The program writes its luminance as depth.
void DepthOut(scenes::Scene& s) {
    UseProgram(s, [](std::string& t) { Insert(t, "mov oC0", "mov oDepth, r3.x\n"); });
}

void AlphaTest(scenes::Scene& s, uint32_t func) {
    VaryingAlpha(s);
    s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
    s.state.renderStates[D3DRS_ALPHAFUNC] = func;
    s.state.renderStates[D3DRS_ALPHAREF] = 0x50;
}

// The cases of one workload: ShaderWalls or Walls (fixed function).
std::vector<Case> WorkloadCases(Workload workload) {
    const bool programs = workload == Workload::ShaderWalls;
    std::vector<Case> cases;
    auto add = [&](std::string name, std::function<void(scenes::Scene&)> tweak) {
        cases.push_back({std::move(name), std::move(tweak)});
    };
    // Every blend factor as source and as destination factor.
    const std::pair<const char*, uint32_t> factors[] = {
        {"Zero", D3DBLEND_ZERO},
        {"One", D3DBLEND_ONE},
        {"SrcColor", D3DBLEND_SRCCOLOR},
        {"InvSrcColor", D3DBLEND_INVSRCCOLOR},
        {"SrcAlpha", D3DBLEND_SRCALPHA},
        {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
        {"DestAlpha", D3DBLEND_DESTALPHA},
        {"InvDestAlpha", D3DBLEND_INVDESTALPHA},
        {"DestColor", D3DBLEND_DESTCOLOR},
        {"InvDestColor", D3DBLEND_INVDESTCOLOR},
        {"SrcAlphaSat", D3DBLEND_SRCALPHASAT},
        {"BothSrcAlpha", D3DBLEND_BOTHSRCALPHA},
        {"BothInvSrcAlpha", D3DBLEND_BOTHINVSRCALPHA},
        {"BlendFactor", D3DBLEND_BLENDFACTOR},
        {"InvBlendFactor", D3DBLEND_INVBLENDFACTOR},
    };
    for (const auto& [name, f] : factors) {
        add(std::string("Src") + name, [f = f](auto& s) { Blend(s, f, D3DBLEND_INVSRCCOLOR); });
        add(std::string("Dest") + name, [f = f](auto& s) { Blend(s, D3DBLEND_SRCALPHA, f); });
    }
    add("AdditiveXrgbTarget", [](auto& s) {
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        s.state.renderTarget.format = D3DFMT_X8R8G8B8;
    });
    const std::pair<const char*, uint32_t> ops[] = {{"Subtract", D3DBLENDOP_SUBTRACT},
                                                    {"RevSubtract", D3DBLENDOP_REVSUBTRACT},
                                                    {"Min", D3DBLENDOP_MIN},
                                                    {"Max", D3DBLENDOP_MAX}};
    for (const auto& [name, op] : ops)
        add(std::string("Op") + name, [op = op](auto& s) { Blend(s, D3DBLEND_ONE, D3DBLEND_DESTCOLOR, op); });
    add("SeparateAlpha", [](auto& s) {
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        uint32_t* rs = s.state.renderStates;
        rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
        rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_DESTCOLOR;
        rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_SRCALPHASAT;
        rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_REVSUBTRACT;
    });
    add("SeparateAlphaSameFactors", [](auto& s) {
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        uint32_t* rs = s.state.renderStates;
        rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
        rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_SRCALPHA;
        rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_INVSRCALPHA;
        rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_MAX;
    });
    // Alpha test: every function; the depth test moves after the program.
    const std::pair<const char*, uint32_t> funcs[] = {
        {"Never", D3DCMP_NEVER},
        {"Less", D3DCMP_LESS},
        {"Equal", D3DCMP_EQUAL},
        {"LessEqual", D3DCMP_LESSEQUAL},
        {"Greater", D3DCMP_GREATER},
        {"NotEqual", D3DCMP_NOTEQUAL},
        {"GreaterEqual", D3DCMP_GREATEREQUAL},
        {"Always", D3DCMP_ALWAYS},
    };
    for (const auto& [name, func] : funcs)
        add(std::string("AlphaTest") + name, [func = func](auto& s) { AlphaTest(s, func); });
    add("AlphaTestBlendFog", [](auto& s) {
        AlphaTest(s, D3DCMP_GREATER);
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        VertexFog(s);
    });
    // Fog: vertex and every table mode.
    add("VertexFog", VertexFog);
    add("TableFogLinear", [](auto& s) { TableFog(s, D3DFOG_LINEAR); });
    add("TableFogExp", [](auto& s) { TableFog(s, D3DFOG_EXP); });
    add("TableFogExp2", [](auto& s) { TableFog(s, D3DFOG_EXP2); });
    add("TableFogStartIsEnd", [](auto& s) {
        TableFog(s, D3DFOG_LINEAR);
        s.state.renderStates[D3DRS_FOGEND] = s.state.renderStates[D3DRS_FOGSTART];
    });
    // An orthographic projection: table fog on device depth. The walls
    // (eye z 12 to 20, 28 x 20 across) fill a 32 x 24 view with z from
    // 0 to 100, so depth runs 0.12 to 0.2 and linear fog from 0.1 to 0.25
    // covers it.
    add("TableFogOnDepth", [](auto& s) {
        TableFog(s, D3DFOG_LINEAR);
        D3DMATRIX& m = s.state.projection;
        m = D3DMATRIX{};
        m._11 = 2.0f / 32.0f;
        m._22 = 2.0f / 24.0f;
        m._33 = 1.0f / 100.0f;
        m._44 = 1.0f;
        s.state.renderStates[D3DRS_FOGSTART] = FloatBits(0.1f);
        s.state.renderStates[D3DRS_FOGEND] = FloatBits(0.25f);
    });
    add("TableFogBlendArgb", [](auto& s) {
        TableFog(s, D3DFOG_EXP);
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    });
    // Depth formats and functions.
    add("Depth32", [](auto& s) { DepthFormat(s, D3DFMT_D32); });
    add("Depth32Less", [](auto& s) {
        DepthFormat(s, D3DFMT_D32);
        s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
    });
    add("Depth32NotEqualNoWrite", [](auto& s) {
        DepthFormat(s, D3DFMT_D32);
        s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_NOTEQUAL;
        s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE;
    });
    add("Depth32Always", [](auto& s) {
        DepthFormat(s, D3DFMT_D32);
        s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
    });
    // Cleared to 0: the middle wall passes everywhere, then the far one
    // where it is behind and the near one where the middle is not.
    for (uint32_t format : {uint32_t(D3DFMT_D24S8), uint32_t(D3DFMT_D32)}) {
        for (uint32_t func : {uint32_t(D3DCMP_GREATER), uint32_t(D3DCMP_GREATEREQUAL)}) {
            Case c{std::string(format == D3DFMT_D32 ? "Depth32" : "Depth24") +
                       (func == D3DCMP_GREATER ? "Greater" : "GreaterEqual"),
                   [format, func](auto& s) {
                       DepthFormat(s, format);
                       s.state.renderStates[D3DRS_ZFUNC] = func;
                   }};
            c.clearZ = 0.0f;
            cases.push_back(c);
        }
    }
    // Every compare on 24-bit depth, with and without the depth write, the
    // frame drawn twice: the second meets the depths the first wrote, equal
    // ones where it is visible (with the write off, every wall meets the
    // cleared depth).
    for (const auto& [name, func] : funcs) {
        for (const bool write : {true, false}) {
            Case c{std::string("Depth24S8") + name + (write ? "" : "NoWrite"), [func = func, write](auto& s) {
                       s.state.renderStates[D3DRS_ZFUNC] = func;
                       s.state.renderStates[D3DRS_ZWRITEENABLE] = write ? TRUE : FALSE;
                   }};
            c.passes = 2;
            cases.push_back(c);
        }
    }
    // The compares with instances of their own on 32-bit depth, drawn twice.
    for (const auto& [name, func] : {std::pair<const char*, uint32_t>{"Less", D3DCMP_LESS},
                                     std::pair<const char*, uint32_t>{"LessEqual", D3DCMP_LESSEQUAL}}) {
        Case c{std::string("Depth32") + name + "Twice", [func = func](auto& s) {
                   DepthFormat(s, D3DFMT_D32);
                   s.state.renderStates[D3DRS_ZFUNC] = func;
               }};
        c.passes = 2;
        cases.push_back(c);
    }
    add("Depth24X8", [](auto& s) { DepthFormat(s, D3DFMT_D24X8); });
    add("Depth16", [](auto& s) { DepthFormat(s, D3DFMT_D16); });
    add("Depth15S1", [](auto& s) { DepthFormat(s, D3DFMT_D15S1); });
    add("DepthFloat", [](auto& s) { DepthFormat(s, D3DFMT_D32F_LOCKABLE); });
    add("DepthSmallerThanTarget", [](auto& s) {
        s.state.depthStencil.width = 100;
        s.state.depthStencil.height = 70;
    });
    // Stencil: one- and two-sided, with and without the depth test.
    add("Stencil", Stencil);
    add("StencilNoDepthTest", [](auto& s) {
        Stencil(s);
        s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE;
    });
    add("StencilTwoSided", [](auto& s) {
        Stencil(s);
        uint32_t* rs = s.state.renderStates;
        rs[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
        rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
        rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_INVERT;
        rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_DECRSAT;
    });
    // Colour write masks on both target kinds, alone and blended.
    for (uint32_t mask : {0x0u, 0x1u, 0x5u, 0x7u, 0x8u, 0xAu}) {
        const std::string m = std::to_string(mask);
        add("Mask" + m, [mask](auto& s) { s.state.renderStates[D3DRS_COLORWRITEENABLE] = mask; });
        add("MaskArgb" + m, [mask](auto& s) {
            ArgbTarget(s);
            s.state.renderStates[D3DRS_COLORWRITEENABLE] = mask;
        });
    }
    add("MaskBlend", [](auto& s) {
        Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x9;
    });
    // Programs that kill pixels or write depth: depth after the program.
    if (programs) {
        add("Kill", Kill);
        add("KillDepth32", [](auto& s) {
            Kill(s);
            DepthFormat(s, D3DFMT_D32);
        });
        add("KillStencil", [](auto& s) {
            Kill(s);
            Stencil(s);
        });
        add("KillAlphaTest", [](auto& s) {
            AlphaTest(s, D3DCMP_LESSEQUAL);
            Kill(s);
        });
        add("DepthOut", DepthOut);
        add("DepthOut32", [](auto& s) {
            DepthOut(s);
            DepthFormat(s, D3DFMT_D32);
        });
    }
    // A target of odd size: quads on its right and bottom edges.
    const std::pair<const char*, std::function<void(scenes::Scene&)>> odd[] = {
        {"OddTarget", nullptr},
        {"OddTargetBlendDepth32",
         [](auto& s) {
             Blend(s, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
             DepthFormat(s, D3DFMT_D32);
         }},
        {"OddTargetDepth24Less", [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS; }},
        {"OddTargetDepth32GreaterEqualMask",
         [](auto& s) {
             DepthFormat(s, D3DFMT_D32);
             s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_GREATEREQUAL;
             s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x5;
         }},
    };
    for (const auto& [name, tweak] : odd) {
        Case c{name, tweak};
        c.width = 131;
        c.height = 97;
        if (std::string(name) == "OddTargetDepth32GreaterEqualMask") c.clearZ = 0.0f;
        cases.push_back(c);
    }
    // A 16-bit target takes the fixed-function walker; pixel programs'
    // quads on it are left to the general code.
    Case rgb565{"Target565", [](auto& s) { s.state.renderTarget.format = D3DFMT_R5G6B5; }};
    rgb565.fast = !programs;
    cases.push_back(rgb565);
    for (Case& c : cases) {
        c.workload = workload;
        if (!programs) c.name += "FixedFunction";
    }
    return cases;
}

std::vector<Case> Cases() {
    std::vector<Case> cases = WorkloadCases(Workload::ShaderWalls);
    for (Case& c : WorkloadCases(Workload::Walls)) cases.push_back(std::move(c));
    return cases;
}

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    bool fast = false;  // took the quad output stage or the fast walker
};

// Frame 1 of the walls (once per pass) over a target and depth buffer
// cleared to the case's depth (the stencil starts at 0).
Picture Render(const Case& c, bool fastPaths, int threads) {
    scenes::Scene scene(c.width, c.height);
    scene.wallCells = 16;
    std::string error;
    EXPECT_TRUE(scene.Use(c.workload, 1, error)) << error;
    if (c.tweak) c.tweak(scene);
    Rasterizer raster;
    raster.SetThreadCount(threads);
    raster.SetFastPaths(fastPaths);
    Picture p;
    const uint32_t clear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    EXPECT_EQ(raster.Clear(scene.state, 0, nullptr, clear, 0x80204060, c.clearZ, 0), DrawResult::Ok);
    for (int pass = 0; pass < c.passes; ++pass) EXPECT_TRUE(scene.DrawFrame(raster, 1, scene.FrameCall(), p.stats));
    p.fast = c.workload == Workload::ShaderWalls ? raster.UsedFastQuadOutput() : raster.UsedFastPath();
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
}

void ExpectSame(const Picture& a, const Picture& b, uint32_t width) {
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < a.color.size(); ++i)
        if (a.color[i] != b.color[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first << " (pixel " << first / 4 % width << ", "
                             << first / 4 / width << ")";
    EXPECT_TRUE(a.depth == b.depth);
    EXPECT_EQ(a.stats.pixelsWritten, b.stats.pixelsWritten);
    EXPECT_EQ(a.stats.samplesPassed, b.stats.samplesPassed);
}

class OutputStage : public testing::TestWithParam<Case> {};

TEST_P(OutputStage, SamePictureAsTheGeneralCode) {
    const Case& c = GetParam();
    const Picture fast = Render(c, true, 1);
    const Picture reference = Render(c, false, 1);
    EXPECT_EQ(fast.fast, c.fast);
    EXPECT_FALSE(reference.fast);
    ExpectSame(fast, reference, c.width);
}

INSTANTIATE_TEST_SUITE_P(States, OutputStage, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The cases chosen to exercise a stage must pass a fair share of pixels,
// or the comparison above proves little.
TEST(OutputStageCases, DrawSomething) {
    for (const char* name :
         {"SrcDestColor", "DestSrcAlphaSat", "OpRevSubtract", "AlphaTestGreater", "TableFogExp2", "Depth32",
          "Depth32Greater", "Depth24S8Less", "Depth24S8LessEqualNoWrite", "Depth24S8NotEqual", "Stencil",
          "MaskArgb5", "Kill", "DepthOut32", "OddTargetBlendDepth32", "OddTargetDepth24Less",
          "OddTargetDepth32GreaterEqualMask",
          "SrcDestColorFixedFunction", "AlphaTestGreaterFixedFunction", "TableFogExp2FixedFunction",
          "Depth32GreaterFixedFunction", "StencilFixedFunction", "OddTargetBlendDepth32FixedFunction"}) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const Case& c : Cases()) {
            if (c.name != name) continue;
            found = true;
            const Picture p = Render(c, true, 1);
            EXPECT_GT(p.stats.pixelsWritten, uint64_t(c.width) * c.height / 4) << c.name;
        }
        EXPECT_TRUE(found);
    }
}

// Whatever the thread count, the stage draws the same picture.
TEST(OutputStageThreads, SamePictureOnThreeThreads) {
    for (const char* name :
         {"SeparateAlpha", "AlphaTestBlendFog", "KillStencil", "OddTargetBlendDepth32", "Depth24S8LessNoWrite",
          "AlphaTestBlendFogFixedFunction", "StencilTwoSidedFixedFunction", "OddTargetBlendDepth32FixedFunction"}) {
        SCOPED_TRACE(name);
        for (const Case& c : Cases()) {
            if (c.name != name) continue;
            ExpectSame(Render(c, true, 3), Render(c, true, 1), c.width);
        }
    }
}

}  // namespace
}  // namespace vxr
