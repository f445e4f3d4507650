// HLSL programs in shader description files, through the engine on the
// reference device: a VERTEXSHADER or PIXELSHADER block whose language is
// not assembly is compiled for its level's profile with the block's name as
// the entry point and its DEFINE lines as macros, made on the device and
// drawn; what does not compile gives the engine's messages; AssembleShader
// compiles from memory and from a file (includes beside the file); and a
// level-1 pixel program the card refuses is compiled again for ps_1_1 with
// ALTPROFILE defined, while a program too rich for ps_1_x leaves its
// level unbuilt and the material draws the level below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "D3D9.h"
#include "GoldenImage.h"
#include "Material.h"
#include "Mesh.h"
#include "PixelShader.h"
#include "Shader.h"
#include "ShaderDefines.h"
#include "ShaderTestSupport.h"
#include "TestDevice.h"
#include "VertexShader.h"

namespace {

using shadertest::Block;
using shadertest::DeviceLevel;
using shadertest::DeviceLevelTest;
using shadertest::kLevels;
using shadertest::Level;
using shadertest::Parse;
using shadertest::PS;
using shadertest::VS;

constexpr int kSize = 32;

// Colours within 1 per channel: the device rounds 0.5 either way.
::testing::AssertionResult Near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%06X is not %06X", unsigned(got), unsigned(want));
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// Vertex programs of each level: the position through c0-c3 (rows for row
// vectors), the vertex colour times (1, SHADE, 1, 1), SHADE being a macro
// the block defines; texture set 0 passed on as a direction.
const char* const kVertexSource = R"(row_major float4x4 ViewProj : register(c0);

struct Out {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float3 direction : TEXCOORD0;
};

Out Pass(float4 p, float4 c) {
    Out o;
    o.position = mul(p, ViewProj);
    o.colour = c * float4(1, SHADE, 1, 1);
    o.direction = float3(0, 0, 1);
    return o;
}

Out vsLevel0(float4 p : POSITION, float4 c : COLOR0) { return Pass(p, c); }
Out vsLevel1(float4 p : POSITION, float4 c : COLOR0) { return Pass(p, c); }
Out vsLevel2(float4 p : POSITION, float4 c : COLOR0) { return Pass(p, c); }
)";

// Pixel programs: level 1 halves red, level 2 quarters blue.
const char* const kPixelSource = R"(float4 psLevel1(float4 colour : COLOR0) : COLOR {
    return colour * float4(0.5, 1, 1, 1);
}

float4 psLevel2(float4 colour : COLOR0) : COLOR {
    return colour * float4(1, 1, 0.25, 1);
}
)";

// psAlt: green where the card takes ps_1_2, blue when built again for
// ps_1_1 (ALTPROFILE). psRich: red, through normalize and pow, which no
// ps_1_x has; psAltRich is plain for ps_1_2 and rich for the retry.
const char* const kAltSource = R"(float4 psAlt(float4 colour : COLOR0) : COLOR {
#ifdef ALTPROFILE
    return float4(0, 0, 1, 1);
#else
    return float4(0, 1, 0, 1);
#endif
}

float4 psRich(float4 colour : COLOR0, float3 direction : TEXCOORD0) : COLOR {
    float3 n = normalize(direction);
    return float4(pow(saturate(n.z), 12), 0, 0, 1);
}

float4 psAltRich(float4 colour : COLOR0, float3 direction : TEXCOORD0) : COLOR {
#ifdef ALTPROFILE
    return psRich(colour, direction);
#else
    return float4(0, 1, 0, 1);
#endif
}
)";

std::string VertexBlock(const char* name, const std::string& more = "LANGUAGE=(HLSL)\nDEFINE=(SHADE,0.5)\n") {
    return Block("VERTEXSHADER", name, "FILE=(VS.HLSL)\nVERTEXDECL=(PSHADEDECL)\n" + more);
}

class HlslShaderFiles : public DeviceLevelTest {
protected:
    void StartAt(const DeviceLevel& level) {
        DeviceLevelTest::StartAt(level);
        Write("VS.HLSL", kVertexSource);
        Write("PS.HLSL", kPixelSource);
        Write("ALT.HLSL", kAltSource);
    }

    // The colour at the centre of a quad over the whole viewport, white
    // vertices, drawn with pass 0 of the shader (no texture: a
    // fixed-function pixel stage passes the diffuse colour on).
    uint32_t Draw(Shader* shader) {
        EXPECT_NE(shader, nullptr);
        if (!shader) return 0xDEADBEEFu;
        IDirect3DDevice9* d = Pipe()->mDevice;
        EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        Pipe()->BeginScene(false);
        const D3DVIEWPORT9 viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
        d->SetViewport(&viewport);
        Pipe()->SetShader(shader, 0, 0);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTexture(0, nullptr);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d->SetVertexShaderConstantF(0, identity, 4);
        auto corner = [](float x, float y) {
            vxtest::MeshVertex v{};
            v.x = x, v.y = y, v.z = 0.5f;
            v.nz = -1.0f;
            v.color0 = v.color1 = 0xFFFFFFFFu;
            return v;
        };
        const vxtest::MeshVertex quad[6] = {corner(-1, -1), corner(1, -1), corner(1, 1),
                                            corner(-1, -1), corner(1, 1),  corner(-1, 1)};
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof quad[0]), D3D_OK);
        Pipe()->Present();
        const vxtest::Picture frame = vxtest::PresentedPicture(d);
        if (frame.width < kSize || frame.height < kSize) return 0xDEADBEEFu;
        return frame.At(kSize / 2, kSize / 2) & 0xFFFFFFu;
    }

    // The shader a material naming these three levels draws, drawn.
    uint32_t DrawMaterial(const char* level1, const char* level2, const char* level3, int32_t* currentLevel) {
        Material material;
        material.SetShaderName(1, level1);
        material.SetShaderName(2, level2);
        material.SetShaderName(3, level3);
        MeshStrip strip;
        strip.mMaterial = &material;
        EXPECT_EQ(Pipe()->SelectMaterialShader(&strip), VX_OK);
        *currentLevel = material.GetCurrentLevel();
        return Draw(strip.mShader);
    }
};

// ---- Each level's programs ----

class HlslOnEachLevel : public HlslShaderFiles, public ::testing::WithParamInterface<DeviceLevel> {};

// A technique per level, vertex and pixel programs in HLSL: vs_1_1 with
// fixed-function pixels at level 0, vs_1_1 and ps_1_2 at level 1, vs_2_0 and
// ps_2_0 at level 2. Each level the device runs is built and draws the
// colour its programs give; white vertices, SHADE 0.5 from the DEFINE line.
TEST_P(HlslOnEachLevel, TheLevelsTheDeviceRunsBuildAndDraw) {
    const DeviceLevel& level = GetParam();
    StartAt(level);
    const std::string text =
        "SHADERNAME=(THLSL0)\n{\n" +
        Level(0, VertexBlock("vsLevel0") + Block("PIXELSHADER", "psFixed", "STAGESTATE=(0,DIFFUSEMAP,MODULATE)\n")) +
        "}\nSHADERNAME=(THLSL1)\n{\n" +
        Level(1, VertexBlock("vsLevel1") +
                     Block("PIXELSHADER", "psLevel1", "FILE=(PS.HLSL)\nLANGUAGE=(HLSL)\nALTPROFILE=(TRUE)\n")) +
        "}\nSHADERNAME=(THLSL2)\n{\n" +
        Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psLevel2", "FILE=(PS.HLSL)\nLANGUAGE=(HLSL)\n")) +
        "}\n";
    ASSERT_EQ(Parse(text), VX_OK) << LastText();
    const bool level1 = level.combined != 0x101;
    const bool level2 = level.combined == 0x404 || level.combined == 0x408;

    ASSERT_NE(VS("vsLevel0"), nullptr);
    EXPECT_TRUE(VS("vsLevel0")->IsProgrammable());
    EXPECT_TRUE(Near(Draw(Pipe()->FindShader("THLSL0", 1)), 0xFF80FFu));
    EXPECT_EQ(Pipe()->FindShader("THLSL1", 2) != nullptr, level1);
    EXPECT_EQ(Pipe()->FindShader("THLSL2", 3) != nullptr, level2);
    if (level1) {
        ASSERT_NE(PS("psLevel1"), nullptr);
        EXPECT_TRUE(PS("psLevel1")->IsProgrammable());
        EXPECT_TRUE(Near(Draw(Pipe()->FindShader("THLSL1", 2)), 0x8080FFu));
    }
    if (level2) {
        ASSERT_NE(PS("psLevel2"), nullptr);
        EXPECT_TRUE(PS("psLevel2")->IsProgrammable());
        EXPECT_TRUE(Near(Draw(Pipe()->FindShader("THLSL2", 3)), 0xFF8040u));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, HlslOnEachLevel, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<DeviceLevel>& info) {
                             return std::string(info.param.name);
                         });

// ---- How a block says HLSL, and what it hands the compiler ----

// A block without LANGUAGE is HLSL, and so is FILE=(HLSL); the entry point
// is the shader's name exactly as written; DEFINE values reach the source
// upper-cased, as the keyword reader gives them.
TEST_F(HlslShaderFiles, LanguageWordsMacrosAndEntryPoints) {
    StartAt(kLevels[3]);
    const struct {
        const char* technique;
        std::string vertexLines;
        uint32_t colour;  // 0: the parse fails
    } rows[] = {
        {"TNOLANGUAGE", "DEFINE=(SHADE,0.25)\n", 0xFF40FFu},
        {"TFILEWORD", "FILE=(HLSL)\nDEFINE=(SHADE,0)\n", 0xFF00FFu},
        {"TEXPRESSION", "LANGUAGE=(HLSL)\nDEFINE=(HALF,0.5)\nDEFINE=(SHADE,HALF*HALF)\n", 0xFF40FFu},
        // Macro names are upper-cased too: "shade" defines SHADE.
        {"TLOWERNAME", "LANGUAGE=(HLSL)\nDEFINE=(shade,1)\n", 0xFFFFFFu},
        {"TNOMACRO", "LANGUAGE=(HLSL)\n", 0},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.technique);
        // Each row makes its own vertex shader: the first of a name is kept.
        const std::string vs = "V" + std::to_string(n++);
        Write((vs + ".HLSL").c_str(), std::string(kVertexSource) + "Out " + vs +
                                          "(float4 p : POSITION, float4 c : COLOR0) { return Pass(p, c); }\n");
        const std::string text =
            std::string("SHADERNAME=(") + r.technique + ")\n{\n" +
            Level(2, Block("VERTEXSHADER", vs.c_str(),
                           "FILE=(" + vs + ".HLSL)\nVERTEXDECL=(PSHADEDECL)\n" + r.vertexLines) +
                         Block("PIXELSHADER", "psPass", "FILE=(PSPASS.HLSL)\n")) +
            "}\n";
        Write("PSPASS.HLSL", "float4 psPass(float4 c : COLOR0) : COLOR { return c; }\n");
        if (!r.colour) {
            EXPECT_EQ(Parse(text), VX_FAIL);
            EXPECT_EQ(LastText(), "Fatal error compiling vertex shader " + vs + ".HLSL.  Please compile offline for more info.");
            EXPECT_EQ(VS(vs.c_str()), nullptr);
            continue;
        }
        ASSERT_EQ(Parse(text), VX_OK) << LastText();
        EXPECT_TRUE(Near(Draw(Pipe()->FindShader(r.technique, 3)), r.colour));
    }

    // The entry point's case counts: "VSLEVEL2" is not vsLevel2.
    EXPECT_EQ(Parse("SHADERNAME=(TCASE)\n{\n" +
                    Level(2, VertexBlock("VSLEVEL2") + Block("PIXELSHADER", "psPass", "FILE=(PSPASS.HLSL)\n")) + "}\n"),
              VX_FAIL);
    EXPECT_EQ(LastText(), "Fatal error compiling vertex shader VS.HLSL.  Please compile offline for more info.");
    EXPECT_EQ(Pipe()->FindShader("TCASE", 0), nullptr);
}

// What does not compile stops the parse with the block's message (the FILE
// value as the reader gives it); shaders made before it stay.
TEST_F(HlslShaderFiles, WhatDoesNotCompileGivesTheBlocksMessage) {
    StartAt(kLevels[3]);
    Write("SYNTAX.HLSL", "float4 psBroken(float4 c : COLOR0) : COLOR { return c * ; }\n");
    Write("INCLUDES.HLSL", "#include \"PS.HLSL\"\n");
    Write("VS1ONLY.HLSL",
          // A loop counted by a uniform is a vs_2_0 loop; vs_1_1 cannot run it.
          "int Count : register(i0);\nfloat4 Step : register(c10);\n"
          "float4 vsLoop(float4 p : POSITION) : POSITION {\n"
          "    for (int i = 0; i < Count; i++) p += Step;\n    return p;\n}\n");
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } rows[] = {
        {"a syntax error",
         Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psBroken", "FILE=(syntax.hlsl)\n")),
         "Fatal error compiling pixel shader SYNTAX.HLSL.  Please compile offline for more info."},
        {"no function of the block's name",
         Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psMissing", "FILE=(PS.HLSL)\n")),
         "Fatal error compiling pixel shader PS.HLSL.  Please compile offline for more info."},
        // Level 0 has no pixel profile ("NULL"): its pixel shaders are stages.
        {"a level-0 pixel program",
         Level(0, VertexBlock("vsLevel0") + Block("PIXELSHADER", "psLevel1", "FILE=(PS.HLSL)\n")),
         "Fatal error compiling pixel shader PS.HLSL.  Please compile offline for more info."},
        // The engine hands the compiler the text, not the file: an include
        // has no folder to be found in.
        {"an include in a program the engine read",
         Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psLevel2", "FILE=(INCLUDES.HLSL)\n")),
         "Fatal error compiling pixel shader INCLUDES.HLSL.  Please compile offline for more info."},
        {"a vs_2_0 loop at level 1",
         Level(1, Block("VERTEXSHADER", "vsLoop", "FILE=(VS1ONLY.HLSL)\nVERTEXDECL=(PSHADEDECL)\n") +
                      Block("PIXELSHADER", "psLevel1", "FILE=(PS.HLSL)\n")),
         "Fatal error compiling vertex shader VS1ONLY.HLSL.  Please compile offline for more info."},
        {"a missing file",
         Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psLevel2", "FILE=(NOSUCH.HLSL)\n")),
         "Error opening pixel shader file NOSUCH.HLSL"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ErrorReporter::ClearLastError();
        EXPECT_EQ(Parse("SHADERNAME=(TFIRST)\n{\n" + Level(0, VertexBlock("vsLevel0") + Block("PIXELSHADER", "ps0", "")) +
                        "}\nSHADERNAME=(TBAD)\n{\n" + r.text + "}\n"),
                  VX_FAIL);
        EXPECT_EQ(LastText(), r.message);
        EXPECT_EQ(Pipe()->FindShader("TBAD", 0), nullptr);
        EXPECT_NE(Pipe()->FindShader("TFIRST", 1), nullptr);
    }
    // The same loop compiles for vs_2_0.
    EXPECT_EQ(Parse("SHADERNAME=(TLOOP)\n{\n" +
                    Level(2, Block("VERTEXSHADER", "vsLoop", "FILE=(VS1ONLY.HLSL)\nVERTEXDECL=(PSHADEDECL)\n") +
                                 Block("PIXELSHADER", "psLevel2", "FILE=(PS.HLSL)\n")) +
                    "}\n"),
              VX_OK)
        << LastText();
}

// ---- AssembleShader ----

struct Program {
    DWORD* words = nullptr;
    ~Program() { delete[] words; }
};

// From memory with the text's length (no terminator needed), from a file
// by name with its includes found beside the including file; failures
// record "Fatal error assembling shader.".
TEST_F(HlslShaderFiles, AssembleShaderCompilesFromMemoryAndFromFiles) {
    StartAt(kLevels[3]);
    ShaderDefineList defines;
    ASSERT_TRUE(defines.Add("SHADE", "0.5"));

    const std::string text = kVertexSource;
    Program fromMemory;
    ASSERT_EQ(Pipe()->AssembleShader(text.data(), uint32_t(text.size()), &defines, "vsLevel1", "vs_1_1", 0,
                                      &fromMemory.words, false, false),
              VX_OK)
        << LastText();
    ASSERT_NE(fromMemory.words, nullptr);
    EXPECT_EQ(fromMemory.words[0], D3DVS_VERSION(1, 1));

    // A compile without a place for the program only checks the source.
    EXPECT_EQ(Pipe()->AssembleShader(text.data(), uint32_t(text.size()), &defines, "vsLevel2", "vs_2_0", 0, nullptr,
                                     false, false),
              VX_OK);

    // HLSL/MAIN.HLSL includes PARTS/TINT.H, which includes COLOUR.H beside it.
    Write("hlsl/parts/COLOUR.H", "#define COLOUR float4(0.25, 0.5, 1, 1)\n");
    Write("hlsl/parts/TINT.H", "#include \"COLOUR.H\"\nfloat4 Tint(float4 c) { return c * COLOUR * SCALE; }\n");
    Write("hlsl/MAIN.HLSL", "#include \"parts/TINT.H\"\nfloat4 psMain(float4 c : COLOR0) : COLOR { return Tint(c); }\n");
    Write("hlsl/LOST.HLSL", "#include \"NOSUCH.H\"\nfloat4 psMain(float4 c : COLOR0) : COLOR { return c; }\n");
    ShaderDefineList scale;
    ASSERT_TRUE(scale.Add("SCALE", "2"));
    const std::string main = mDir / "hlsl/MAIN.HLSL";
    Program fromFile;
    ASSERT_EQ(Pipe()->AssembleShader(main.c_str(), 0, &scale, "psMain", "ps_2_0", 0, &fromFile.words, true, false),
              VX_OK)
        << LastText();
    ASSERT_NE(fromFile.words, nullptr);
    EXPECT_EQ(fromFile.words[0], D3DPS_VERSION(2, 0));

    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(Pipe()->mDevice->CreatePixelShader(fromFile.words, &ps), D3D_OK);
    ps->Release();

    const struct {
        const char* what;
        std::string source;
        bool fromFile;
        const char* entry;
        const char* profile;
    } failures[] = {
        {"a missing include", mDir / "hlsl/LOST.HLSL", true, "psMain", "ps_2_0"},
        {"a missing file", mDir / "hlsl/NOSUCH.HLSL", true, "psMain", "ps_2_0"},
        {"the macro not given", main, true, "psMain", "ps_2_0"},
        {"an include from memory", "#include \"" + main + "\"\n", false, "psMain", "ps_2_0"},
        {"the profile NULL", kPixelSource, false, "psLevel1", "NULL"},
        {"shader model 3", kPixelSource, false, "psLevel1", "ps_3_0"},
        {"an entry point of another case", kPixelSource, false, "PSLEVEL1", "ps_2_0"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        ErrorReporter::ClearLastError();
        Program none;
        ShaderDefineList* macros = std::strcmp(f.what, "the macro not given") == 0 ? nullptr : &scale;
        EXPECT_EQ(Pipe()->AssembleShader(f.source.c_str(), uint32_t(f.source.size()), macros, f.entry, f.profile, 0,
                                         &none.words, f.fromFile, false),
                  VX_FAIL);
        EXPECT_EQ(none.words, nullptr);
        EXPECT_EQ(LastText(), "Fatal error assembling shader.");
        EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);
    }
}

// ---- The ps_1_1 retry ----

// One technique per level and a material naming them: level 2 (ps_2_0)
// draws red through normalize and pow; level 1's psAlt is compiled for
// ps_1_2 and draws green where the card takes that, and on a ps_1_1 card,
// which refuses it, is compiled again for ps_1_1 with ALTPROFILE and draws
// blue; level 0 draws the vertex colour.
class HlslAltProfile : public HlslShaderFiles, public ::testing::WithParamInterface<DeviceLevel> {};

TEST_P(HlslAltProfile, TheMaterialDrawsWhatItsDeviceBuilt) {
    const DeviceLevel& level = GetParam();
    StartAt(level);
    const std::string text =
        "SHADERNAME=(TALT0)\n{\n" + Level(0, VertexBlock("vsLevel0") + Block("PIXELSHADER", "psFixed", "")) +
        "}\nSHADERNAME=(TALT1)\n{\n" +
        Level(1, VertexBlock("vsLevel1") + Block("PIXELSHADER", "psAlt", "FILE=(ALT.HLSL)\nALTPROFILE=(TRUE)\n")) +
        "}\nSHADERNAME=(TALT2)\n{\n" +
        Level(2, VertexBlock("vsLevel2") + Block("PIXELSHADER", "psRich", "FILE=(ALT.HLSL)\n")) + "}\n";
    ASSERT_EQ(Parse(text), VX_OK) << LastText();
    int32_t current = 0;
    const uint32_t colour = DrawMaterial("TALT0", "TALT1", "TALT2", &current);
    struct Expected {
        int32_t level;
        uint32_t colour;
    };
    const Expected expected = level.combined == 0x101                             ? Expected{1, 0xFF80FFu}
                              : level.combined == 0x202 && level.ps == D3DPS_VERSION(1, 1) ? Expected{2, 0x0000FFu}
                              : level.combined == 0x202                           ? Expected{2, 0x00FF00u}
                                                                                  : Expected{3, 0xFF0000u};
    EXPECT_EQ(current, expected.level);
    EXPECT_TRUE(Near(colour, expected.colour));
}

INSTANTIATE_TEST_SUITE_P(Devices, HlslAltProfile, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<DeviceLevel>& info) {
                             return std::string(info.param.name);
                         });

// What the retry cannot mend, on a ps_1_1 card and on one that takes
// ps_1_4: a level-1 program too rich for ps_1_x fails to compile for ps_1_2,
// which no retry follows, so the level is not built and the material draws
// level 0; a retry whose ps_1_1 build does not compile gives the block's
// message; without ALTPROFILE a refused program is not built again.
TEST_F(HlslShaderFiles, WhatTheRetryCannotMend) {
    for (const DeviceLevel& level : {kLevels[4], kLevels[1]}) {
        SCOPED_TRACE(level.name);
        const bool ps11 = level.ps == D3DPS_VERSION(1, 1);
        StartAt(level);
        ASSERT_EQ(Parse("SHADERNAME=(TRICH0)\n{\n" +
                        Level(0, VertexBlock("vsLevel0") + Block("PIXELSHADER", "psFixed", "")) + "}\n"),
                  VX_OK)
            << LastText();
        EXPECT_EQ(Parse("SHADERNAME=(TRICH1)\n{\n" +
                        Level(1, VertexBlock("vsLevel1") +
                                     Block("PIXELSHADER", "psRich", "FILE=(ALT.HLSL)\nALTPROFILE=(TRUE)\n")) +
                        "}\n"),
                  VX_FAIL);
        EXPECT_EQ(LastText(), "Fatal error compiling pixel shader ALT.HLSL.  Please compile offline for more info.");
        EXPECT_EQ(PS("psRich"), nullptr);
        EXPECT_EQ(Pipe()->FindShader("TRICH1", 0), nullptr);
        int32_t current = 0;
        EXPECT_TRUE(Near(DrawMaterial("TRICH0", "TRICH1", "TRICH1", &current), 0xFF80FFu));
        EXPECT_EQ(current, 1);

        // Plain for ps_1_2, rich for the retry: only a ps_1_1 card retries.
        const int32_t result =
            Parse("SHADERNAME=(TALTRICH)\n{\n" +
                  Level(1, VertexBlock("vsLevel1") +
                               Block("PIXELSHADER", "psAltRich", "FILE=(ALT.HLSL)\nALTPROFILE=(TRUE)\n")) +
                  "}\n");
        if (ps11) {
            EXPECT_EQ(result, VX_FAIL);
            EXPECT_EQ(LastText(),
                      "Fatal error compiling pixel shader ALT.HLSL.  Please compile offline for more info.");
            EXPECT_EQ(PS("psAltRich"), nullptr);
        } else {
            ASSERT_EQ(result, VX_OK) << LastText();
            EXPECT_TRUE(Near(Draw(Pipe()->FindShader("TALTRICH", 2)), 0x00FF00u));
        }

        // Without ALTPROFILE the ps_1_2 build is all there is.
        const int32_t plain =
            Parse("SHADERNAME=(TNOALT)\n{\n" +
                  Level(1, VertexBlock("vsLevel1") + Block("PIXELSHADER", "psAlt", "FILE=(ALT.HLSL)\n")) + "}\n");
        if (ps11) {
            EXPECT_EQ(plain, VX_FAIL);
            EXPECT_EQ(PS("psAlt"), nullptr);
        } else {
            ASSERT_EQ(plain, VX_OK) << LastText();
            EXPECT_TRUE(Near(Draw(Pipe()->FindShader("TNOALT", 2)), 0x00FF00u));
        }
        Stop();
        EngineObject::RemoveSearchPath(mDir.Path().c_str(), false);
    }
}

}  // namespace
