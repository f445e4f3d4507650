// Shader description files on the reference device at each shader level:
// which levels are built, programs compiled and made on the device, the
// ps_1_1 retry, and the choice of a material's shader with its fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "D3D9Profile.h"
#include "KeywordFile.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "View.h"
#include "Shader.h"
#include "ShaderManager.h"
#include "ShaderSampler.h"
#include "ShaderTestSupport.h"
#include "SurfaceTestSupport.h"
#include "TextureStage.h"

namespace {

using shadertest::Block;
using shadertest::DeviceLevel;
using shadertest::DeviceLevelTest;
using shadertest::kLevels;
using shadertest::Level;
using shadertest::Manager;
using shadertest::Parse;
using shadertest::PS;
using shadertest::VS;

// Programs for each level: position through c0..c3 (row vectors), one
// texture set passed on; the pixel programs sample it.
const char* const kVs11 =
    "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmul r0, v0.x, c0\nmad r0, v0.y, c1, r0\n"
    "mad r0, v0.z, c2, r0\nmad oPos, v0.w, c3, r0\nmov oT0, v1\n";
// The instructions are those of the vs_1_1 program; only the version line differs. A difference in
// the result between the two therefore comes from the profile.
const char* const kVs20 =
    "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmul r0, v0.x, c0\nmad r0, v0.y, c1, r0\n"
    "mad r0, v0.z, c2, r0\nmad oPos, v0.w, c3, r0\nmov oT0, v1\n";
// The first line asks whether ALTPROFILE is defined, so one source gives ps_1_1 with the macro and
// ps_1_2 without it. The next program has no such test and stays ps_1_2 either way.
const char* const kPs12 = "#ifdef ALTPROFILE\nps_1_1\n#else\nps_1_2\n#endif\ntex t0\nmov r0, t0\n";
const char* const kPs12Only = "ps_1_2\ntex t0\nmov r0, t0\n";
const char* const kPs20 = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";

class ShaderLevelTest : public DeviceLevelTest, public ::testing::WithParamInterface<DeviceLevel> {
protected:
    // Shader texts name these files in their FILE lines, so a test must call this before its first
    // Parse. It hides the base function of the same name, hence the qualified call inside, which
    // would otherwise recurse.
    void StartAt(const DeviceLevel& level) {
        DeviceLevelTest::StartAt(level);
        Write("VS11.VSH", kVs11);
        Write("VS20.VSH", kVs20);
        Write("PS12.PSH", kPs12);
        Write("PS12ONLY.PSH", kPs12Only);
        Write("PS20.PSH", kPs20);
    }
};

TEST_P(ShaderLevelTest, LevelsTheDeviceCannotRunAreSkipped) {
    const DeviceLevel level = GetParam();
    StartAt(level);
    // One technique describes file levels 0, 1 and 2, which FindShader knows as 1, 2 and 3. ps1
    // asks for the alternative profile so that it can also be made on a device limited to ps_1_1.
    const std::string text =
        "SHADERNAME=(TLEVELS)\n{\n" +
        Level(0, Block("VERTEXSHADER", "vs0", "FILE=(VS11.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(PSHADEDECL)\n") +
                     Block("PIXELSHADER", "ps0", "STAGESTATE=(0,DIFFUSEMAP,MODULATE)\n")) +
        Level(1, Block("VERTEXSHADER", "vs1", "FILE=(VS11.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(PSHADEDECL)\n") +
                     Block("PIXELSHADER", "ps1", "FILE=(PS12.PSH)\nLANGUAGE=(ASM)\nALTPROFILE=(TRUE)\n")) +
        Level(2, Block("VERTEXSHADER", "vs2", "FILE=(VS20.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(PSHADEBUMPDECL)\n") +
                     Block("PIXELSHADER", "ps2", "FILE=(PS20.PSH)\nLANGUAGE=(ASM)\n")) +
        "}";
    ASSERT_EQ(Parse(text), VX_OK) << LastText();
    // Level 0 is expected on every device. Level 1 is expected unless the combined level is 0x101,
    // and level 2 only for 0x404 and 0x408, so a 0x101 device gets one shader and a 0x404 device
    // three.
    const bool level1 = level.combined != 0x101;
    const bool level2 = level.combined == 0x404 || level.combined == 0x408;
    EXPECT_NE(CurrentPipe->FindShader("TLEVELS", 1), nullptr);
    EXPECT_EQ(CurrentPipe->FindShader("TLEVELS", 2) != nullptr, level1);
    EXPECT_EQ(CurrentPipe->FindShader("TLEVELS", 3) != nullptr, level2);
    // A skipped level must not leave its vertex and pixel shaders behind either, so they are
    // looked up apart from the technique.
    EXPECT_EQ(VS("vs1") != nullptr, level1);
    EXPECT_EQ(PS("ps1") != nullptr, level1);
    EXPECT_EQ(VS("vs2") != nullptr, level2);
    EXPECT_EQ(PS("ps2") != nullptr, level2);

    ASSERT_NE(VS("vs0"), nullptr);
    EXPECT_TRUE(VS("vs0")->IsProgrammable()) << "vertex programs run on every device, in software if need be";
    // The comparison is between addresses: the shader refers to the renderer's own table. This
    // matters because device declarations are looked up by the table's address and not by its
    // content.
    EXPECT_EQ(VS("vs0")->GetDeclElements(), CurrentPipe->GetShadeDecl("PSHADEDECL"));
    EXPECT_NE(VS("vs0")->GetDeclaration(), nullptr);
    EXPECT_FALSE(PS("ps0")->IsProgrammable()) << "level 0 pixel shaders are fixed-function";
    if (level1) { EXPECT_TRUE(PS("ps1")->IsProgrammable()); }
    if (level2) {
        EXPECT_TRUE(PS("ps2")->IsProgrammable());
        EXPECT_EQ(VS("vs2")->GetDeclElements(), CurrentPipe->GetShadeDecl("PSHADEBUMPDECL"));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ShaderLevelTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<DeviceLevel>& info) {
                             // The device's name becomes part of the test's name, so GoogleTest
                             // requires it to be unique and made of letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

// GoogleTest does not let TEST_P and TEST_F share one suite, so the tests with a fixed device get
// this empty subclass. They pass a level to StartAt themselves and must not call GetParam, which
// has no value in a TEST_F.
class ShaderDeviceTest : public ShaderLevelTest {};

TEST_F(ShaderDeviceTest, APs11DeviceTakesTheAlternativeProfileOnlyWhenAskedTo) {
    // This entry of kLevels is the device limited to ps_1_1, where a ps_1_2 program cannot be
    // created.
    StartAt(kLevels[4]);
    ASSERT_EQ(Parse(
                  "SHADERNAME=(TALT)\n{\n" +
                  Level(1, Block("VERTEXSHADER", "default", "") +
                               Block("PIXELSHADER", "psAlt", "FILE=(PS12.PSH)\nLANGUAGE=(ASM)\nALTPROFILE=(TRUE)\n")) +
                  "}"),
              VX_OK)
        << LastText();
    ASSERT_NE(PS("psAlt"), nullptr);
    EXPECT_TRUE(PS("psAlt")->IsProgrammable());

    // The same file without ALTPROFILE=(TRUE) keeps to its ps_1_2 branch. It assembles but is
    // refused by the device, so the message speaks of creating and not of compiling.
    EXPECT_EQ(Parse("SHADERNAME=(TNOALT)\n{\n" +
                    Level(1, Block("VERTEXSHADER", "default", "") +
                                 Block("PIXELSHADER", "psNoAlt", "FILE=(PS12.PSH)\nLANGUAGE=(ASM)\n")) +
                    "}"),
              VX_FAIL);
    EXPECT_EQ(LastText(), "Error creating pixel shader psNoAlt");
    EXPECT_EQ(PS("psNoAlt"), nullptr);
    // A failed pixel shader takes the technique with it. The lookup uses level 0, so the shader
    // would be found at whatever level it had been registered.
    EXPECT_EQ(CurrentPipe->FindShader("TNOALT", 0), nullptr);

    // A program that is ps_1_2 whatever the macros say fails once more.
    EXPECT_EQ(Parse("SHADERNAME=(TALTFAIL)\n{\n" +
                    Level(1, Block("VERTEXSHADER", "default", "") +
                                 Block("PIXELSHADER", "psAltFail",
                                       "FILE=(PS12ONLY.PSH)\nLANGUAGE=(ASM)\nALTPROFILE=(TRUE)\n")) +
                    "}"),
              VX_FAIL);
    EXPECT_EQ(PS("psAltFail"), nullptr);
}

TEST_F(ShaderDeviceTest, CompileFailuresAndHlslGiveTheMessages) {
    StartAt(kLevels[3]);
    Write("BAD.VSH", "vs_1_1\nnot an instruction\n");
    // The texts reach the compile error in three ways: a line that is no instruction, assembly
    // declared as HLSL, and a pixel shader with no LANGUAGE line, which is not taken as assembly.
    // The last row compiles but names no VERTEXDECL, so it fails one step later, at the vertex
    // declaration.
    const struct {
        std::string text;
        const char* message;
    } rows[] = {
        {"SHADERNAME=(TBAD)\n{\n" +
             Level(0, Block("VERTEXSHADER", "vsBad", "FILE=(BAD.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(NSHADEDECL)\n") +
                          Block("PIXELSHADER", "default", "")) +
             "}",
         "Fatal error compiling vertex shader BAD.VSH.  Please compile offline for more info."},
        {"SHADERNAME=(THLSL)\n{\n" +
             Level(1, Block("VERTEXSHADER", "vsHlsl", "FILE=(VS11.VSH)\nLANGUAGE=(HLSL)\nVERTEXDECL=(NSHADEDECL)\n") +
                          Block("PIXELSHADER", "none", "")) +
             "}",
         "Fatal error compiling vertex shader VS11.VSH.  Please compile offline for more info."},
        {"SHADERNAME=(TPSHLSL)\n{\n" +
             Level(1, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "psHlsl", "FILE=(PS20.PSH)\n")) + "}",
         "Fatal error compiling pixel shader PS20.PSH.  Please compile offline for more info."},
        {"SHADERNAME=(TNODECL)\n{\n" +
             Level(0, Block("VERTEXSHADER", "vsNoDecl", "FILE=(VS11.VSH)\nLANGUAGE=(ASM)\n") +
                          Block("PIXELSHADER", "default", "")) +
             "}",
         "Error creating vertex declaration for shader vsNoDecl"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Parse(r.text), VX_FAIL) << r.text;
        EXPECT_EQ(LastText(), r.message);
    }
    // The vertex shader is refused in both cases, and its name must stay free. An entry left in
    // the manager would count as the first definition and block a later correct one.
    EXPECT_EQ(VS("vsBad"), nullptr);
    EXPECT_EQ(VS("vsNoDecl"), nullptr);
}

TEST_F(ShaderDeviceTest, ShadeDeclarationsAreFoundByNameAndTableIdentity) {
    StartAt(kLevels[3]);
    const char* names[] = {"NSHADEDECL",        "SSHADEDECL",       "SSHADETEXDECL", "SSHADEPROJDECL",
                           "SSHADEPROJTEXDECL", "GSHADEDECL",       "PSHADEDECL",    "PSHADEEXDECL",
                           "PSHADEBUMPDECL",    "PSHADEBUMPEXDECL", "ASHADEDECL",    "ASHADEEXDECL"};
    // Interleaved vertex sizes: the end of each table's last element.
    const int32_t strides[] = {64, 32, 40, 16, 20, 64, 64, 96, 88, 120, 80, 112};
    // Indexed directly by the element's type number, so it covers types 0 to 5 only. A table that
    // used a further type would need a new entry here first.
    const int32_t typeSize[] = {4, 8, 12, 16, 4, 4};  // FLOAT1..FLOAT4, D3DCOLOR, UBYTE4
    for (int i = 0; i < 12; ++i) {
        const D3DVERTEXELEMENT9* table = CurrentPipe->GetShadeDecl(names[i]);
        ASSERT_NE(table, nullptr) << names[i];
        int32_t end = 0;
        // A Direct3D declaration ends with an element whose stream is 0xFF, and that element is
        // not measured.
        for (const D3DVERTEXELEMENT9* e = table; e->Stream != 0xFF; ++e) {
            EXPECT_EQ(e->Stream, 0) << names[i];
            // The size is the furthest end of an element, not a sum, so the order of elements does
            // not matter. A FLOAT2 at offset 24, for instance, ends at 24 + 8 = 32.
            end = std::max(end, int32_t(e->Offset) + typeSize[e->Type]);
        }
        EXPECT_EQ(end, strides[i]) << names[i];
        EXPECT_NE(CurrentPipe->GetVertexDecl(table), nullptr) << names[i];
    }
    EXPECT_EQ(CurrentPipe->GetShadeDecl("pshadedecl"), CurrentPipe->GetShadeDecl("PSHADEDECL"));
    // The pointer starts at a known table so that the check after the failed lookup can tell an
    // untouched output from one that was cleared.
    const D3DVERTEXELEMENT9* untouched = CurrentPipe->GetShadeDecl("NSHADEDECL");
    EXPECT_EQ(CurrentPipe->FindShadeDecl("", &untouched), VX_FAIL);
    EXPECT_EQ(untouched, CurrentPipe->GetShadeDecl("NSHADEDECL"));
    D3DVERTEXELEMENT9 copy[16];
    // The copy has the same content at another address, and that must be enough for GetVertexDecl
    // to give null. Callers have to pass the pointer they got from GetShadeDecl.
    std::memcpy(copy, CurrentPipe->GetShadeDecl("SSHADEDECL"), sizeof(D3DVERTEXELEMENT9) * 5);
    EXPECT_EQ(CurrentPipe->GetVertexDecl(copy), nullptr) << "tables compare by identity";
}

// ---- The material's shader ----

struct Choice {
    // Entries 0 to 2 are the names for engine levels 1 to 3, which is why the loop below reads
    // levelNames[l - 1].
    const char* levelNames[3];
    int32_t device;  // index into kLevels
    uint32_t stripFlags;
    const char* chosen;
    int32_t currentLevel;
};

TEST_F(ShaderDeviceTest, AMaterialDrawsItsHighestRunnableLevelWithFallbacks) {
    // Shaders of every level, fixed-function so every device can make them;
    // L1TWO's pixel shader has two samplers that clamp.
    const std::string set =
        "SHADERNAME=(L0DIFFUSET0)\n{\n" +
        Level(0, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "default", "")) + "}\n" +
        "SHADERNAME=(L0BUMPT0)\n{\n" +
        Level(0, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "default", "")) + "}\n" +
        "SHADERNAME=(L1BUMPT0)\n{\n" +
        Level(1, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "none", "")) + "}\n" +
        "SHADERNAME=(L1TWO)\n{\n" +
        Level(1, Block("VERTEXSHADER", "default", "") +
                     Block("PIXELSHADER", "psTwo",
                           "SAMPLERSTATE=(0,CLAMP,CLAMP,CLAMP)\nSAMPLERSTATE=(1,MIRROR,MIRROR,MIRROR)\n")) +
        "}\n" + "SHADERNAME=(L2TOP)\n{\n" +
        Level(2, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "none", "")) + "}\n";
    // L1USEVERTEXONLY and L2USEVERTEXPIXEL exist but are passed over, so the first row ends at
    // level 1. The next four rows draw one material on devices 3, 2, 1 and 0 and step down from
    // L2TOP through L1TWO to L0NOLIGHTING. With no usable name the fallback is L0DIFFUSET0, or
    // L0BUMPT0 for a world bump strip. P130 is the old code for L1BUMPT0.
    const Choice rows[] = {
        {{"L0NOLIGHTING", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"}, 3, 0, "L0NOLIGHTING", 1},
        {{"L0NOLIGHTING", "L1TWO", "L2TOP"}, 3, 0, "L2TOP", 3},
        {{"L0NOLIGHTING", "L1TWO", "L2TOP"}, 2, 0, "L2TOP", 3},
        {{"L0NOLIGHTING", "L1TWO", "L2TOP"}, 1, 0, "L1TWO", 2},
        {{"L0NOLIGHTING", "L1TWO", "L2TOP"}, 0, 0, "L0NOLIGHTING", 1},
        {{"NOSUCH", "NOSUCH", "NOSUCH"}, 3, 0, "L0DIFFUSET0", 1},
        {{"NOSUCH", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"}, 3, MSF_WORLDBUMP, "L0BUMPT0", 1},
        {{"L0NOLIGHTING", "P130", "L2USEVERTEXPIXEL"}, 3, 0, "L1BUMPT0", 2},
    };
    for (const Choice& c : rows) {
        // Every row starts an engine for its own device and stops it at the end, so the shader set
        // has to be parsed again each time.
        StartAt(kLevels[c.device]);
        ASSERT_EQ(Parse(set), VX_OK) << LastText();
        Material material;
        material.SetNumStages(3);
        for (int32_t l = 1; l <= 3; ++l) {
            material.SetShaderName(l, c.levelNames[l - 1]);
            material.SetFirstStage(l, 0);
            material.SetNumLevelStages(l, 3);
        }
        MeshStrip strip;
        strip.mMaterial = &material;
        // MSF_BUMP is set on every strip, whatever the row asks for, so that the check below can
        // see the selection clear it.
        strip.SetFlags(c.stripFlags | MSF_BUMP);
        ASSERT_EQ(CurrentPipe->SelectMaterialShader(&strip), VX_OK);
        ASSERT_NE(strip.mShader, nullptr) << c.chosen;
        EXPECT_STREQ(strip.mShader->GetName(), c.chosen) << kLevels[c.device].name;
        EXPECT_EQ(material.GetCurrentLevel(), c.currentLevel) << c.chosen;
        EXPECT_EQ(strip.Flags() & MSF_BUMP, 0u) << "no bump layout: the bump part is not drawn";
        // This picks out the row that falls back to L0DIFFUSET0. The fallback rewrites the level-1
        // range, which was set to three stages above, to the first stage alone.
        if (c.stripFlags == 0 && std::string(c.levelNames[2]) == "NOSUCH") {
            EXPECT_EQ(material.GetFirstStage(1), 0);
            EXPECT_EQ(material.GetNumLevelStages(1), 1);
        }
        if (std::string(c.chosen) == "L1TWO") {
            // Two samplers, three stages: the third keeps its own addressing.
            EXPECT_EQ(material.GetStage(0)->GetAddressU(), 1);
            EXPECT_EQ(material.GetStage(1)->GetAddressV(), 2);
            EXPECT_EQ(material.GetStage(2)->GetAddressW(), 0);
        }
        // The stages are dropped while the engine still runs, because the material itself goes out
        // of scope only after Stop.
        material.SetNumStages(0);
        Stop();
    }
}

// With neither the material's own shaders nor the fallback in the set, the
// strip gets no shader (its caller reports that) and the shared material
// keeps the level-1 range its other strips draw with.
TEST_F(ShaderDeviceTest, AMissingFallbackLeavesTheMaterialsRangeAlone) {
    StartAt(kLevels[3]);
    ASSERT_EQ(Parse("SHADERNAME=(L1OTHER)\n{\n" +
                    Level(1, Block("VERTEXSHADER", "default", "") + Block("PIXELSHADER", "none", "")) + "}\n"),
              VX_OK)
        << LastText();
    Material material;
    material.SetNumStages(3);
    for (int32_t l = 1; l <= 3; ++l) {
        material.SetShaderName(l, "NOSUCH");
        // A range that starts at 1 and has two stages differs from the start 0 and count 1 that a
        // successful fallback writes, so a range changed too early would be seen.
        material.SetFirstStage(l, 1);
        material.SetNumLevelStages(l, 2);
    }
    // The two flag values lead to the two fallbacks, plain and world bump. Neither of those
    // shaders is in the set parsed here.
    for (uint32_t flags : {0u, uint32_t(MSF_WORLDBUMP)}) {
        MeshStrip strip;
        strip.mMaterial = &material;
        strip.SetFlags(flags);
        // Selection reports success even though it finds nothing, so a caller has to test mShader
        // and cannot rely on the result.
        ASSERT_EQ(CurrentPipe->SelectMaterialShader(&strip), VX_OK);
        EXPECT_EQ(strip.mShader, nullptr);
        EXPECT_EQ(material.GetCurrentLevel(), 1);
        EXPECT_EQ(material.GetFirstStage(1), 1) << flags;
        EXPECT_EQ(material.GetNumLevelStages(1), 2) << flags;
    }
    material.SetNumStages(0);
}

// ---- Per-draw constants, read back from the device ----

struct FakeLight {
    // Three different values, none of them zero, so a swapped component or a missing sign change
    // shows in the register.
    float direction[3] = {1.0f, 2.0f, 3.0f};
    const float* GetDirection() const { return direction; }
};

TEST_F(ShaderDeviceTest, PerDrawConstantsReachTheMappedRegisters) {
    StartAt(kLevels[3]);
    ASSERT_EQ(
        Parse("SHADERNAME=(TDRAW)\n{\n" +
              Level(1, Block("VERTEXSHADER", "vsDraw",
                             "FILE=(VS11.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(PSHADEDECL)\nSHADERCONSTANTS=(DEFAULT)\n") +
                           Block("PIXELSHADER", "psDraw",
                                 "FILE=(PS12.PSH)\nLANGUAGE=(ASM)\nSTAGESTATE=(0,CUBEMAP,LERP)\n"
                                 "SHADERCONSTANTS=(CUBEMAPBLEND)\n")) +
              "}"),
        VX_OK)
        << LastText();
    Shader* shader = CurrentPipe->FindShader("TDRAW", 2);
    ASSERT_NE(shader, nullptr);

    // Binding: the pass's declaration and both device programs.
    CurrentPipe->SetShader(shader, 0, 0);
    IDirect3DVertexShader9* boundVs = nullptr;
    IDirect3DPixelShader9* boundPs = nullptr;
    IDirect3DVertexDeclaration9* boundDecl = nullptr;
    // Direct3D's getters add a reference to what they return, so the three pointers have to be
    // released after the comparison.
    Device()->GetVertexShader(&boundVs);
    Device()->GetPixelShader(&boundPs);
    Device()->GetVertexDeclaration(&boundDecl);
    EXPECT_EQ(boundVs, VS("vsDraw")->GetDeviceShader());
    EXPECT_EQ(boundPs, PS("psDraw")->GetDeviceShader());
    EXPECT_EQ(boundDecl, VS("vsDraw")->GetDeclaration());
    for (IUnknown* held :
         {static_cast<IUnknown*>(boundVs), static_cast<IUnknown*>(boundPs), static_cast<IUnknown*>(boundDecl)})
        if (held) held->Release();

    // Fog in 10 and out 110: c9 = (1 / 100, 110 / 100, 0, 0).
    Scene scene;
    scene.mFogIn = 10.0f;
    scene.mFogOut = 110.0f;
    SetSceneShaderConstants(&scene, nullptr);
    float r[16] = {};
    Device()->GetVertexShaderConstantF(9, r, 1);
    // The pair is 1 / (out - in) and out / (out - in). With 10 and 110 these are 0.01 and 1.1, so
    // 1.1 - 0.01 * d is 1 at distance 10 and 0 at distance 110.
    EXPECT_FLOAT_EQ(r[0], 1.0f / 100.0f);
    EXPECT_FLOAT_EQ(r[1], 110.0f / 100.0f);
    EXPECT_EQ(r[2], 0.0f);
    // The -1 values make sure that the 0 expected in the first component was read from the device
    // and was not there before.
    int loop[4] = {-1, -1, -1, -1};
    Device()->GetVertexShaderConstantI(0, loop, 1);
    EXPECT_EQ(loop[0], 0) << "no omni lights: i0 = (0, 0, 1, 0)";
    EXPECT_EQ(loop[2], 1);
    // Without a view: identity view-projection and world, eye at 0.
    Device()->GetVertexShaderConstantF(0, r, 4);
    // In a 4 x 4 matrix stored as 16 floats the diagonal is at 0, 5, 10 and 15, the indexes
    // divisible by 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

    // The material's lighting block: c12..c15 and pixel c0..c3; its third
    // register holds the negated light direction.
    Material material;
    material.SetNumStages(1);
    material.GetStage(0)->SetBlendFactor(0.25f);
    FakeLight light;
    material.SetLightDirection(&light, false, nullptr);
    MeshStrip strip;
    strip.mMaterial = &material;
    EXPECT_EQ(VS("vsDraw")->SetConstants(nullptr, &strip, false), 1);
    float block[16] = {};
    Device()->GetVertexShaderConstantF(12, block, 4);
    // Four floats make a register, so index 8 is the first component of the block's third
    // register, c14.
    EXPECT_EQ(block[8], -1.0f);
    EXPECT_EQ(block[9], -2.0f);
    EXPECT_EQ(block[10], -3.0f);
    // The registers are compared byte for byte with the material's own block, which allows no
    // rounding on the way. The pixel registers are then compared with the same data.
    EXPECT_EQ(std::memcmp(block, material.GetLightBlock().v, sizeof block), 0);
    float pixel[16] = {};
    Device()->GetPixelShaderConstantF(0, pixel, 4);
    EXPECT_EQ(std::memcmp(pixel, block, sizeof block), 0);

    // CUBEMAPBLEND: the blend stage's factor in pixel c4.w.
    EXPECT_EQ(PS("psDraw")->SetConstants(nullptr, &strip), 1);
    Device()->GetPixelShaderConstantF(4, r, 1);
    // The CUBEMAP, LERP entry marks stage 0 as the blend stage, so the value is the 0.25 given to
    // that stage above. Only the w component is checked.
    EXPECT_EQ(r[3], 0.25f);

    // A view's transforms: c0-c3 its view x projection as stored, c8 its
    // eye with w 0, c4-c7 identity for a strip without an owner.
    View view;
    float viewProj[16];
    // Sixteen different values make a transposed upload visible, which an identity or symmetric
    // matrix would hide.
    for (int i = 0; i < 16; ++i) viewProj[i] = float(i + 1);
    view.GetViewProjMatrix()->SetFloats(viewProj);
    view.mEye[0] = 4.0f, view.mEye[1] = 5.0f, view.mEye[2] = 6.0f;
    VS("vsDraw")->SetTransformConstants(&view, &strip, false);
    Device()->GetVertexShaderConstantF(0, r, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], viewProj[i]) << i;
    Device()->GetVertexShaderConstantF(4, r, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    Device()->GetVertexShaderConstantF(8, r, 1);
    EXPECT_EQ(r[0], 4.0f);
    EXPECT_EQ(r[1], 5.0f);
    EXPECT_EQ(r[2], 6.0f);
    EXPECT_EQ(r[3], 0.0f);
    material.SetNumStages(0);
}

// The uploads no draw path makes: fog factors from the current scene; the
// bump registers for a view other than the last (which also makes the next
// transform upload load that view's matrices); everything at once, c10
// (the shadow colour, otherwise only cached) included; and the cached
// instance a caller declares.
TEST_F(ShaderDeviceTest, UploadsForCallersOutsideTheDrawPaths) {
    StartAt(kLevels[3]);
    ASSERT_EQ(Parse("SHADERNAME=(TCALLER)\n{\n" +
                    Level(1, Block("VERTEXSHADER", "vsCaller",
                                   "FILE=(VS11.VSH)\nLANGUAGE=(ASM)\nVERTEXDECL=(PSHADEDECL)\n"
                                   "SHADERCONSTANTS=(DEFAULT)\n") +
                                 Block("PIXELSHADER", "psCaller",
                                       "FILE=(PS12.PSH)\nLANGUAGE=(ASM)\nSTAGESTATE=(0,CUBEMAP,LERP)\n")) +
                    "}"),
              VX_OK)
        << LastText();
    VertexShader* vs = VS("vsCaller");
    ASSERT_NE(vs, nullptr);
    // The scene layer's shadow colour stands in as a grey the test sets.
    static float grey = 0.25f;
    // The hooks are global and outlive this test, so the old one is kept here and put back as soon
    // as the last upload that needs the grey is done.
    const auto savedColour = TheSceneHooks.shadowColour;
    TheSceneHooks.shadowColour = [](Scene*, float out[4]) { out[0] = out[1] = out[2] = out[3] = grey; };
    Scene scene;
    scene.mFogIn = 10.0f;
    scene.mFogOut = 110.0f;
    // This makes the scene the current one and fills the cache with a grey of 0.25. The fog call
    // below takes no scene and must read the new distances from the one set here.
    SetSceneShaderConstants(&scene, nullptr);

    // Fog in 20 and out 70: c9 = (1 / 50, 70 / 50, 0, 0).
    scene.mFogIn = 20.0f;
    scene.mFogOut = 70.0f;
    vs->SetFogConstants();
    float r[16] = {};
    Device()->GetVertexShaderConstantF(9, r, 1);
    EXPECT_FLOAT_EQ(r[0], 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(r[1], 70.0f / 50.0f);

    // c16-c19 the view's transform as stored, c20-c23 its transpose.
    View view;
    float m[16], viewProj[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i + 1), viewProj[i] = float(100 + i);
    view.GetTransform()->SetFloats(m);
    view.GetViewProjMatrix()->SetFloats(viewProj);
    vs->SetBumpViewConstants(&view);
    float bump[32] = {};
    Device()->GetVertexShaderConstantF(16, bump, 8);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bump[i], m[i]) << i;
        // Row and column trade places: i = 1 reads m[(1 % 4) * 4 + 1 / 4] = m[4], which is 5.
        EXPECT_EQ(bump[16 + i], m[(i % 4) * 4 + i / 4]) << i;
    }
    // The same view again: nothing loaded.
    const float zero[16] = {};
    // The zeros go to the device behind the cache's back. If they are still there after the second
    // call, it loaded nothing; the cache knows only what it uploaded itself.
    Device()->SetVertexShaderConstantF(16, zero, 4);
    vs->SetBumpViewConstants(&view);
    Device()->GetVertexShaderConstantF(16, r, 4);
    EXPECT_EQ(std::memcmp(r, zero, sizeof r), 0);
    // c0-c3 still hold the identity of the view-less scene set-up: the
    // transform upload for the view must load its matrices.
    MeshStrip strip;
    vs->SetTransformConstants(&view, &strip, false);
    Device()->GetVertexShaderConstantF(0, r, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], viewProj[i]) << i;

    // Everything from the cache: c10 recomputed (the colour changed since
    // the scene set-up) reaches the device, c16-c23 as cached.
    grey = 0.75f;
    // Both ranges are cleared first, so the values read back can only come from this upload. The
    // grey is now 0.75, which tells a recomputed colour from the 0.25 cached at the scene set-up.
    Device()->SetVertexShaderConstantF(10, zero, 1);
    Device()->SetVertexShaderConstantF(16, zero, 4);
    EXPECT_EQ(vs->UploadAllConstants(&view, &strip), 1);
    TheSceneHooks.shadowColour = savedColour;
    Device()->GetVertexShaderConstantF(10, r, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], 0.75f) << i;
    Device()->GetVertexShaderConstantF(16, bump, 8);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bump[i], m[i]) << i;
    Device()->GetVertexShaderConstantF(0, r, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], viewProj[i]) << i;

    // A declared instance counts as loaded: its upload is skipped.
    Device()->SetVertexShaderConstantF(0, zero, 4);
    SetConstantCacheInstance(nullptr);
    // View and strip are the same as before and the instance has just been declared, so the call
    // takes c0 to c3 as up to date and the zeros must remain.
    vs->SetTransformConstants(&view, &strip, false);
    Device()->GetVertexShaderConstantF(0, r, 4);
    EXPECT_EQ(std::memcmp(r, zero, sizeof r), 0);
}

TEST_F(ShaderDeviceTest, MaterialStagesBindTheirSamplersAndEndTheCascade) {
    StartAt(kLevels[3]);
    Material material;
    material.SetNumStages(3);
    for (int32_t i = 0; i < 3; ++i) {
        // The three modes are rotated from stage to stage: 0, 1, 2, then 1, 2, 0, then 2, 0, 1. No
        // two stages or axes agree, so a mix-up of either would show.
        material.GetStage(i)->SetAddressU(i % 3);
        material.GetStage(i)->SetAddressV((i + 1) % 3);
        material.GetStage(i)->SetAddressW((i + 2) % 3);
    }
    material.SetStageBegin(0);
    // The end is exclusive: stages 0 to 2 are drawn, and 3 is the first stage to be disabled.
    material.SetStageEnd(3);
    MeshStrip strip;
    strip.mMaterial = &material;
    CurrentPipe->SetMaterialStages(&material, &strip);
    // Engine modes 0 wrap, 1 clamp, 2 mirror; the device's 1, 3, 2.
    const DWORD device[3] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR};
    for (DWORD i = 0; i < 3; ++i) {
        // Two layers are checked, the renderer's record of its samplers and the state on the
        // device. For sampler 0 the V mode is 1, which the device holds as D3DTADDRESS_CLAMP.
        EXPECT_EQ(Pipe()->mSamplers[i].GetAddressU(), int32_t(i % 3));
        DWORD value = 0;
        Device()->GetSamplerState(i, D3DSAMP_ADDRESSV, &value);
        EXPECT_EQ(value, device[(i + 1) % 3]) << "sampler " << i;
    }
    EXPECT_EQ(Pipe()->mStageStates[3].GetColorPreset(), 0) << "stage 3 disabled";
    DWORD op = 0;
    // In Direct3D 9 the first stage whose colour operation is disabled ends the cascade, so
    // whatever an earlier draw left in stage 3 or beyond has no effect.
    Device()->GetTextureStageState(3, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_DISABLE));
    material.SetNumStages(0);
}

}  // namespace
