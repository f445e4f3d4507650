// Shader description files on the null renderer: what each construct of the
// format builds (techniques, passes, vertex and pixel shaders, constants,
// stage and sampler settings), the first-definition rule, bad input, the
// built-in set and lookup by name and legacy code.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "KeywordFile.h"
#include "LegacyShaderNames.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Shader.h"
#include "ShaderManager.h"
#include "ShaderSampler.h"
#include "ShaderTestSupport.h"
#include "SurfaceTestSupport.h"

namespace {

using shadertest::Manager;
using shadertest::Parse;
using shadertest::PS;
using shadertest::VS;

// The engine is started anew for every case on this fixture, so a body begins with just the
// built-in set in CurrentPipe and Manager(). That is why cases can count from fixed numbers: four
// shaders, two vertex shaders and two pixel shaders, with the first parsed shader at index 4.
class ShaderFileTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // The null renderer makes no device objects. Later expectations rest on this flag, such as
        // the null declaration elements and the vertex shader that is not programmable.
        Start(true, ENGCF_NULLPIPE);
    }
};

// One level-0 technique with a vertex and a pixel shader; extra lines go
// into the pixel shader block.
std::string Technique(const char* name, const char* vs, const char* ps, const std::string& pixelLines = "",
                      const std::string& vertexLines = "") {
    // The vertex lines are the last parameter but come first in the text, because the vertex
    // shader block precedes the pixel shader block. The text ends at its closing brace without a
    // newline, so a caller that joins two techniques puts one between them. SHADERLEVEL=(0) in the
    // text is level 1 for FindShader: file levels count from 0, engine levels from 1.
    return std::string("SHADERNAME=(") + name + ")\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"" + vs +
           "\"\n{\n" + vertexLines + "}\nPIXELSHADER=\"" + ps + "\"\n{\n" + pixelLines + "}\n}\n}\n}";
}

TEST_F(ShaderFileTest, TheBuiltInSetIsMadeFirst) {
    EXPECT_EQ(CurrentPipe->GetShaderCount(), 4);
    EXPECT_EQ(Manager()->NumVertexShaders(), 2);
    EXPECT_EQ(Manager()->NumPixelShaders(), 2);
    // Rows stand in creation order, because the loop fetches shaders by position and also expects
    // GetIndex to equal that position. Only the screen shader has level 0 and is not public; the
    // other three cover engine levels 1 to 3.
    const struct {
        const char* name;
        int32_t level;
        bool isPublic;
        const char* vs;
        const char* ps;
    } rows[] = {{"L0SCREENT0", 0, false, "fvf_screenT0", "default"},
                {"L0NOLIGHTING", 1, true, "default", "default"},
                {"L1USEVERTEXONLY", 2, true, "default", "none"},
                {"L2USEVERTEXPIXEL", 3, true, "default", "none"}};
    for (int32_t i = 0; i < 4; ++i) {
        Shader* s = CurrentPipe->GetShader(i);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->GetName(), rows[i].name);
        EXPECT_EQ(s->GetLevel(), rows[i].level);
        EXPECT_EQ(s->IsPublic(), rows[i].isPublic);
        EXPECT_EQ(s->GetIndex(), i);
        EXPECT_EQ(s->GetPassCount(), 1);
        // The name checks show that passes share shader objects by name: the four techniques use
        // only two vertex and two pixel shaders between them, which agrees with the manager's
        // counts above.
        EXPECT_STREQ(s->GetVertexShader(0, 0)->GetName(), rows[i].vs);
        EXPECT_STREQ(s->GetPixelShader(0)->GetName(), rows[i].ps);
    }
    EXPECT_EQ(VS("fvf_screenT0")->GetVertexFormat(), 0x144u);
    EXPECT_EQ(VS("default")->GetVertexFormat(), 0x4D2u);
    EXPECT_EQ(VS("default")->GetConstantFlags(), uint32_t(VSC_VIEWPROJ | VSC_WORLD));
    ASSERT_EQ(PS("default")->GetSamplerCount(), 1);
    EXPECT_EQ(PS("default")->GetSampler(0)->GetStageType(), 1);
    EXPECT_EQ(PS("default")->GetSampler(0)->GetStageBlend(), 3);
    EXPECT_EQ(PS("none")->GetSamplerCount(), 0);
}

TEST_F(ShaderFileTest, FindShaderTakesAnyCaseAndLegacyCodes) {
    // Level 0 in a lookup matches a shader of whatever level: "n000" with 0 finds L0NOLIGHTING,
    // whose own level is 1. A level above 0 must match exactly, so L0SCREENT0, a level-0 shader,
    // is not found with 1, and L0NOLIGHTING is not found with 2.
    const struct {
        const char* name;
        int32_t level;
        const char* found;
    } rows[] = {
        {"n000", 0, "L0NOLIGHTING"},  {"l0nolighting", 1, "L0NOLIGHTING"},
        {"L0SCREENT0", 1, nullptr},   {"L0SCREENT0", 0, "L0SCREENT0"},
        {"S000", 0, "L0SCREENT0"},    {"N002", 3, "L2USEVERTEXPIXEL"},
        {"L0NOLIGHTING", 2, nullptr}, {"", 0, nullptr},
    };
    for (const auto& r : rows) {
        Shader* s = CurrentPipe->FindShader(r.name, r.level);
        if (!r.found) {
            EXPECT_EQ(s, nullptr) << r.name;
        } else {
            ASSERT_NE(s, nullptr) << r.name;
            EXPECT_STREQ(s->GetName(), r.found);
        }
    }
    // The mappers rewrite the name in place, so the buffer needs room for the longest replacement
    // and not just for the four-character code. The lower-case "p130" also checks that codes match
    // in either case.
    char name[kLegacyNameSize] = "p130";
    MapLegacyShaderName(name);
    EXPECT_STREQ(name, "L1BUMPT0");
    // The previous call replaced the buffer's text, so each code is copied in again. Techniques,
    // vertex shaders and pixel shaders have a mapper each, and a code must go to the mapper of its
    // kind.
    std::strcpy(name, "P080");
    MapLegacyVertexShaderName(name);
    EXPECT_STREQ(name, "VS11_BLINNBUMPCMAPSPECMAPT0");
    std::strcpy(name, "P110");
    MapLegacyPixelShaderName(name);
    EXPECT_STREQ(name, "PS11_BLINNBUMPCMAP");
    // "P1300" begins with the valid code "P130", so a mapper that compared only a prefix would
    // turn it into L1BUMPT0 here.
    std::strcpy(name, "P1300");
    MapLegacyShaderName(name);
    EXPECT_STREQ(name, "P1300") << "only whole codes are names of old";
}

TEST_F(ShaderFileTest, EmptyAndCommentOnlyTextsCreateNothing) {
    // The last text has a closing brace too many, and still the parse must succeed. The counts are
    // checked after each text, so something left behind by one of them would show at once.
    for (const char* text : {"", "// nothing\n   // at all", "{\n}\n}"}) {
        EXPECT_EQ(Parse(text), VX_OK);
        EXPECT_EQ(CurrentPipe->GetShaderCount(), 4);
        EXPECT_EQ(Manager()->NumVertexShaders(), 2);
    }
}

TEST_F(ShaderFileTest, ATechniqueGetsItsPassShadersAndDescriptions) {
    // Lower-case values are used on purpose. Values in parentheses come back in upper case, so
    // l1test is stored as L1TEST and "plain vs" as PLAIN VS, while quoted values such as "vsTest"
    // and "Short one" keep their case. The upgrade name refers to a shader that does not exist,
    // which is accepted because only the name is kept.
    const std::string text =
        "SHADERNAME=(l0test)\n{\nSHADERDESC=\"Short one\"\nSHADERLONGDESC=\"The long description\"\n"
        "SHADERDOWNGRADE=(L0NOLIGHTING)\nSHADERUPGRADE=(l1test)\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\n"
        "VERTEXSHADER=\"vsTest\"\n{\nDESC=(plain vs)\nVERTEXDECL=(PSHADEDECL)\nSHADERCONSTANTS=(DEFAULT)\n}\n"
        "PIXELSHADER=\"psTest\"\n{\nSTAGESTATE=(0,DIFFUSEMAP,MODULATE)\n}\n}\n}\n}";
    ASSERT_EQ(Parse(text), VX_OK) << LastText();
    Shader* s = CurrentPipe->FindShader("L0TEST", 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetName(), "L0TEST") << "names are upper-cased by the reader";
    EXPECT_STREQ(s->GetDescription(), "Short one");
    EXPECT_STREQ(s->GetLongDescription(), "The long description");
    EXPECT_STREQ(s->GetDowngradeName(), "L0NOLIGHTING");
    EXPECT_STREQ(s->GetUpgradeName(), "L1TEST");
    EXPECT_TRUE(s->IsPublic());
    EXPECT_EQ(s->GetIndex(), 4);
    ASSERT_EQ(s->GetPassCount(), 1);
    VertexShader* vs = s->GetVertexShader(0, 0);
    ASSERT_EQ(vs, VS("vsTest")) << "vertex shader names keep their case";
    EXPECT_STREQ(vs->GetDescription(), "PLAIN VS");
    // The file's single word DEFAULT gives the value 7, more than the two flags that the built-in
    // "default" vertex shader carries.
    EXPECT_EQ(vs->GetConstantFlags(), 7u);
    EXPECT_EQ(vs->GetLevel(), 1);
    EXPECT_EQ(vs->GetDeclElements(), nullptr) << "the null renderer has no layouts";
    EXPECT_FALSE(vs->IsProgrammable());
    EXPECT_EQ(s->GetVertexShader(1, 0), vs) << "no variants: the shader itself";
    // The first argument picks a variant and the second a pass. Variant 1 falls back to the shader
    // itself, but variant 3 and pass 8 are out of range and give null instead of a fallback.
    EXPECT_EQ(s->GetVertexShader(3, 0), nullptr);
    EXPECT_EQ(s->GetVertexShader(0, 8), nullptr);
    EXPECT_EQ(s->GetPixelShader(0), PS("psTest"));
    EXPECT_EQ(VS("vstest"), nullptr) << "vertex shader lookup keeps case";
}

TEST_F(ShaderFileTest, PublicFlagConstantsAndConditionalPasses) {
    // Only the word TRUE, in either case, makes a shader public when the line is present; YES
    // counts as false. Leaving the line out also means public, so absence and an unknown word give
    // opposite results.
    const struct {
        const char* publicLine;
        bool isPublic;
    } publics[] = {{"SHADERPUBLIC=(FALSE)\n", false},
                   {"SHADERPUBLIC=(YES)\n", false},
                   {"SHADERPUBLIC=(true)\n", true},
                   {"", true}};
    int n = 0;
    for (const auto& p : publics) {
        // Each row needs a name of its own. A technique that already exists is not rebuilt, so a
        // repeated name would test the first row's shader again.
        const std::string name = "PUB" + std::to_string(n++);
        ASSERT_EQ(Parse("SHADERNAME=(" + name + ")\n{\n" + p.publicLine +
                        "SHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\nPIXELSHADER=\"default\"\n{\n}"
                        "\n}\n}\n}"),
                  VX_OK);
        ASSERT_NE(CurrentPipe->FindShader(name.c_str(), 1), nullptr);
        EXPECT_EQ(CurrentPipe->FindShader(name.c_str(), 1)->IsPublic(), p.isPublic) << p.publicLine;
    }

    // Flags are the OR of the words in force; a later, shorter line replaces
    // only the first words.
    const struct {
        // In the second row BONES takes the place of VIEWPROJ while WORLD and FOG stay, which
        // gives 0x92. In the long row NONE and UNKNOWN add no bit, so the six words between them
        // account for the six bits expected.
        const char* lines;
        // The one conditional row is also the one whose expected flags hold the top bit:
        // 0x80000000 beside the 0x4 of its constants word.
        bool conditional;
        uint32_t flags;
    } constants[] = {
        {"SHADERCONSTANTS=(DEFAULT)\n", false, 7u},
        {"SHADERCONSTANTS=(VIEWPROJ,WORLD,FOG)\nSHADERCONSTANTS=(BONES)\n", false, 0x92u},
        {"SHADERCONSTANTS=(NONE,OMNILIGHT,SPOTLIGHT,BUMPMAP,SHADOWDRAW,SHADOWPROJECT,USERDEFINED,UNKNOWN)\n", false,
         0x20u | 0x40u | 0x100u | 0x200u | 0x8u | 0x1000u},
        {"", false, 0u},
        {"SHADERCONSTANTS=(MATLIGHT)\n", true, 0x80000004u},
    };
    n = 0;
    for (const auto& c : constants) {
        // Numbering restarts at 0, but the vsC prefix keeps these vertex shaders apart from those
        // made before. A reused vertex shader would keep its first flags and make the later rows
        // meaningless.
        const std::string vs = "vsC" + std::to_string(n++);
        const std::string pass = std::string(c.conditional ? "CONDITIONAL=(TRUE)\n" : "") + "VERTEXSHADER=\"" + vs +
                                 "\"\n{\n" + c.lines + "}\nPIXELSHADER=\"none\"\n{\n}\n";
        ASSERT_EQ(Parse("SHADERNAME=(C" + vs + ")\n{\nSHADERLEVEL=(1)\n{\nPASS=(0)\n{\n" + pass + "}\n}\n}"), VX_OK);
        ASSERT_NE(VS(vs.c_str()), nullptr);
        EXPECT_EQ(VS(vs.c_str())->GetConstantFlags(), c.flags) << c.lines;
        EXPECT_EQ(VS(vs.c_str())->GetLevel(), 2);
    }
}

TEST_F(ShaderFileTest, StageAndSamplerEntriesReachThePixelShadersSamplers) {
    // The sampler count is the highest index named plus one, whether a stage or a sampler line
    // names it. Samplers in between get type 1 and blend 4. Unknown words fall back to the same
    // values: NOSUCHMAP reads as type 1, like DIFFUSEMAP, and NOSUCHOP as blend 4, like SHADER.
    const struct {
        const char* lines;
        int32_t samplers;
        // The mark need not sit on the stage that has LERP: in the second row LERP is on stage 1,
        // and the mark is expected on sampler 0.
        int32_t blendStage;  // -1: none marked
        int32_t types[3];
        int32_t blends[3];
        // WRAP is 0, CLAMP 1 and MIRROR 2, and the unknown word ODD reads as 0. In the last row
        // the only sampler line names sampler 2, which raises the count to 3, yet its modes 0, 1,
        // 1 are expected on sampler 0.
        int32_t address[3];  // of sampler 0
        bool mapFlag0;
        // Pixel shader words have bits of their own, above those of the vertex shader words.
        // SHADOWPROJECT occurs in both kinds of block, and here it is part of 0xC0000.
        uint32_t flags;
    } rows[] = {
        {"STAGESTATE=(0,CUBEMAP,LERP)\n", 1, 0, {11}, {5}, {0, 0, 0}, true, 0},
        {"STAGESTATE=(0,DIFFUSEMAP,MODULATE)\nSTAGESTATE=(1,SPECULARMAP,LERP)\n",
         2,
         0,
         {1, 2},
         {3, 5},
         {0, 0, 0},
         true,
         0},
        {"STAGESTATE=(0,DIFFUSEMAP,NOSUCHOP)\nSAMPLERSTATE=(0,CLAMP,MIRROR,ODD)\n",
         1,
         -1,
         {1},
         {4},
         {1, 2, 0},
         true,
         0},
        {"STAGESTATE=(0,SPECULARPOWERMAP,ADD)\nSTAGESTATE=(1,NORMALIZER,SHADER)\nSTAGESTATE=(2,NOSUCHMAP,BLEND)\n"
         "SHADERCONSTANTS=(LIGHTING,CUBEMAPBLEND)\n",
         3,
         -1,
         {9, 14, 1},
         {2, 4, 7},
         {0, 0, 0},
         false,
         0x30000u},
        {"SAMPLERSTATE=(2,WRAP,CLAMP,CLAMP)\nSHADERCONSTANTS=(SHADOWPROJECT,SPECPOWER)\n",
         3,
         -1,
         {1, 1, 1},
         {4, 4, 4},
         {0, 1, 1},
         true,
         0xC0000u},
    };
    int n = 0;
    for (const auto& r : rows) {
        const std::string ps = "psS" + std::to_string(n++);
        ASSERT_EQ(Parse(Technique(("T" + ps).c_str(), "default", ps.c_str(), r.lines)), VX_OK) << LastText();
        PixelShader* shader = PS(ps.c_str());
        ASSERT_NE(shader, nullptr);
        // A wrong count must end the test here, because the loop below dereferences GetSampler(i)
        // for each sampler the row expects, and GetSampler gives null outside its range.
        ASSERT_EQ(shader->GetSamplerCount(), r.samplers) << r.lines;
        EXPECT_EQ(shader->GetConstantFlags(), r.flags) << r.lines;
        for (int32_t i = 0; i < r.samplers; ++i) {
            ShaderSampler* s = shader->GetSampler(i);
            EXPECT_EQ(s->GetStageType(), r.types[i]) << r.lines << " sampler " << i;
            EXPECT_EQ(s->GetStageBlend(), r.blends[i]) << r.lines << " sampler " << i;
            EXPECT_EQ(s->GetBlendStageMark(), i == r.blendStage) << r.lines << " sampler " << i;
        }
        EXPECT_EQ(shader->GetSampler(0)->GetAddressU(), r.address[0]) << r.lines;
        EXPECT_EQ(shader->GetSampler(0)->GetAddressV(), r.address[1]) << r.lines;
        EXPECT_EQ(shader->GetSampler(0)->GetAddressW(), r.address[2]) << r.lines;
        EXPECT_EQ(shader->GetSampler(0)->GetMapFlag(), r.mapFlag0) << r.lines;
        if (r.blendStage >= 0) { EXPECT_EQ(shader->GetBlendStage(), r.blendStage); }
    }
    EXPECT_EQ(PS("psS0")->GetSampler(8), nullptr);
    EXPECT_EQ(PS("psS0")->GetSampler(-1), nullptr);
}

TEST_F(ShaderFileTest, TooManySamplersLeaveThePixelShaderWithoutAndTheParseGoesOn) {
    // Stage 9 would need ten samplers, which is more than a pixel shader may have. The parse does
    // not fail: psBig is made with no samplers, its technique is registered, and the technique
    // after it is still read.
    ASSERT_EQ(Parse(Technique("TBIG", "default", "psBig", "STAGESTATE=(9,DIFFUSEMAP,ADD)\n") + "\n" +
                    Technique("TAFTER", "default", "psAfter", "STAGESTATE=(0,DIFFUSEMAP,ADD)\n")),
              VX_OK);
    ASSERT_NE(PS("psBig"), nullptr);
    EXPECT_EQ(PS("psBig")->GetSamplerCount(), 0);
    EXPECT_NE(CurrentPipe->FindShader("TBIG", 1), nullptr);
    EXPECT_NE(CurrentPipe->FindShader("TAFTER", 1), nullptr);
    // Twenty stage lines: the first sixteen count, the rest are dropped.
    std::string many;
    // Every stage line names stage 0, so one sampler is expected however many lines are kept. The
    // DEFINE lines put twenty macros with different names through the same block.
    for (int i = 0; i < 20; ++i) many += "STAGESTATE=(0,SPECULARMAP,ADD)\nDEFINE=(M" + std::to_string(i) + ",1)\n";
    ASSERT_EQ(Parse(Technique("TMANY", "default", "psMany", many)), VX_OK);
    ASSERT_NE(PS("psMany"), nullptr);
    EXPECT_EQ(PS("psMany")->GetSamplerCount(), 1);
}

TEST_F(ShaderFileTest, PassesGoToTheShaderTheLatestPassZeroCreated) {
    const std::string text =
        "SHADERNAME=(MULTI)\n{\nSHADERLEVEL=(0)\n{\n"
        "PASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\nPIXELSHADER=\"default\"\n{\n}\n}\n"
        "PASS=(1)\n{\nVERTEXSHADER=\"fvf_screenT0\"\n{\n}\nPIXELSHADER=\"none\"\n{\n}\n}\n"
        "PASS=(2)\n{\n}\n"  // names nothing: adds nothing
        "}\n}\n"
        // Found existing: its later passes are dropped.
        "SHADERNAME=(L0NOLIGHTING)\n{\nSHADERLEVEL=(0)\n{\n"
        "PASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\nPIXELSHADER=\"default\"\n{\n}\n}\n"
        "PASS=(1)\n{\nVERTEXSHADER=\"default\"\n{\n}\nPIXELSHADER=\"default\"\n{\n}\n}\n}\n}";
    ASSERT_EQ(Parse(text), VX_OK) << LastText();
    Shader* multi = CurrentPipe->FindShader("MULTI", 1);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetPassCount(), 2);
    EXPECT_STREQ(multi->GetVertexShader(0, 1)->GetName(), "fvf_screenT0");
    EXPECT_EQ(CurrentPipe->FindShader("L0NOLIGHTING", 1)->GetPassCount(), 1);
    // The four built-in shaders and MULTI make five. L0NOLIGHTING was found, not made, and so adds
    // nothing to the count and keeps its single pass.
    EXPECT_EQ(CurrentPipe->GetShaderCount(), 5);

    // Both start at -1 so that a call that wrote nothing would be noticed. MULTI has two passes,
    // but the range for a null first argument and 0 is only the first one: start 0, count 1.
    int32_t first = -1, count = -1;
    multi->GetPassRange(nullptr, 0, &first, &count);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
}

TEST_F(ShaderFileTest, BadInputGivesTheRecordedMessages) {
    // Rows run in order on one engine, so shaders made by a row remain for the next, and each row
    // has a technique name of its own. TNEG shows that a failure does not undo earlier work: pass
    // 0 has already registered the shader when pass -1 stops the parse.
    const struct {
        std::string text;
        int32_t result;
        const char* message;  // null: none checked
        const char* created;  // a shader that must exist afterwards
    } rows[] = {
        {Technique("TMISSVS", "vsMissing", "none", "", "FILE=(NOSUCH.VSH)\n"), VX_FAIL,
         "Error opening vertex shader file NOSUCH.VSH", nullptr},
        {Technique("TMISSPS", "default", "psMissing", "FILE=(nosuch.psh)\n"), VX_FAIL,
         "Error opening pixel shader file NOSUCH.PSH", nullptr},
        // A pass that names no vertex (pixel) shader.
        {"SHADERNAME=(TBADVS)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nPIXELSHADER=\"default\"\n{\n}\n}\n}\n}", VX_FAIL,
         "Invalid vertex shader", nullptr},
        {"SHADERNAME=(TBADPS)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\n}\n}\n}", VX_FAIL,
         "Invalid pixel shader", nullptr},
        {"SHADERNAME=(TNEG)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\n"
         "PIXELSHADER=\"default\"\n{\n}\n}\nPASS=(-1)\n{\nVERTEXSHADER=\"default\"\n{\n}\n}\n}\n}",
         VX_FAIL, "Invalid shader pass", "TNEG"},
        // A level of no number of ours is read and creates nothing.
        {"SHADERNAME=(TLEVEL5)\n{\nSHADERLEVEL=(5)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"vs5\"\n{\n}\n"
         "PIXELSHADER=\"default\"\n{\n}\n}\n}\n}",
         VX_OK, nullptr, nullptr},
        // The end of the text closes every block.
        {"SHADERNAME=(TOPEN)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\n"
         "PIXELSHADER=\"default\"",
         VX_OK, nullptr, "TOPEN"},
        {"SHADERNAME=(TOPEN2)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\n"
         "PIXELSHADER=\"default\"\n{\nSTAGESTATE=(0,DIFFUSEMAP,ADD)",
         VX_OK, nullptr, "TOPEN2"},
        // Unknown keys and headings are ignored; bad numbers read as 0.
        {"NONSENSE=(1)\nSHADERNAME=(TODD)\n{\nWHATEVER=\"x\"\nSHADERLEVEL=(zero)\n{\nPASS=(x)\n{\n"
         "VERTEXSHADER=\"default\"\n{\nVERTEXDECL=(NOSUCHDECL)\n}\nPIXELSHADER=\"default\"\n{\n"
         "STAGESTATE=(q,,)\nSAMPLERSTATE=()\n}\n}\n}\n}",
         VX_OK, nullptr, "TODD"},
    };
    for (const auto& r : rows) {
        // Without this, a row that failed silently could pass on the message that an earlier row
        // left behind.
        ErrorReporter::ClearLastError();
        EXPECT_EQ(Parse(r.text), r.result) << r.text;
        if (r.message) { EXPECT_EQ(LastText(), r.message) << r.text; }
        if (r.created) { EXPECT_NE(CurrentPipe->FindShader(r.created, 0), nullptr) << r.text; }
    }
    // The block for level 5 parses without error, but its shaders must not be made either, not
    // just its technique.
    EXPECT_EQ(VS("vs5"), nullptr);
    EXPECT_EQ(CurrentPipe->FindShader("TMISSVS", 0), nullptr);
    EXPECT_EQ(CurrentPipe->FindShader("TBADVS", 0), nullptr);
}

TEST_F(ShaderFileTest, AnExistingShaderIsNotRebuiltNorItsFileRead) {
    // "default" exists: its FILE is never opened, so a missing file is no
    // failure, and the built-in keeps its flags.
    ASSERT_EQ(Parse(Technique("TKEEP", "default", "default", "FILE=(NOSUCH.PSH)\n",
                              "FILE=(NOSUCH.VSH)\nSHADERCONSTANTS=(FOG)\n")),
              VX_OK)
        << LastText();
    EXPECT_EQ(VS("default")->GetConstantFlags(), uint32_t(VSC_VIEWPROJ | VSC_WORLD));
    EXPECT_EQ(Manager()->NumVertexShaders(), 2);
}

TEST_F(ShaderFileTest, ShaderPropsAndMaterialBuckets) {
    // This shader stands alone on the stack and is not registered with the renderer, so its
    // properties and bucket marks start out empty.
    Shader s;
    // The value travels as an integer and is converted for a float property: 3 goes in and 3.0f
    // comes out. A colour property takes the address of four bytes through the same parameter.
    EXPECT_EQ(s.SetProp(2, SHADERPROP_FLOAT, 3), VX_OK);
    float f = 0;
    EXPECT_EQ(s.GetProp(2, &f), VX_OK);
    EXPECT_EQ(f, 3.0f);
    const uint8_t color[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.SetProp(0, SHADERPROP_COLOR, reinterpret_cast<intptr_t>(color)), VX_OK);
    uint8_t back[4] = {};
    EXPECT_EQ(s.GetProp(0, back), VX_OK);
    EXPECT_EQ(std::memcmp(back, color, 4), 0);
    EXPECT_EQ(s.SetProp(8, SHADERPROP_INT, 1), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid shader prop index");
    EXPECT_EQ(s.GetProp(0, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid shader prop pointer");
    s.SetBucketMark(4, 1);
    EXPECT_EQ(s.GetBucketMark(4), 1);
    EXPECT_EQ(s.GetBucketMark(5), 0);
    EXPECT_EQ(s.GetBucketEntry(0), nullptr);
    EXPECT_EQ(s.GetBucketMaterials(0), nullptr);
}

}  // namespace

// The null renderer gives every strip "L0NOLIGHTING", and the strip's
// material then draws level 1, whatever level it drew before.
TEST_F(ShaderFileTest, TheNullRendererChoosesLevelOne) {
    Material material;
    // All three levels name a shader other than L0NOLIGHTING, so the result can only come from the
    // renderer's own choice and not from the material.
    for (int32_t l = 1; l <= 3; ++l) material.SetShaderName(l, "L2USEVERTEXPIXEL");
    // The material is shared by the three rounds and its level is set before each, so ending at 1
    // from 3 and from 2 proves that the selection writes the level.
    for (int32_t before : {3, 2, 1}) {
        material.SetCurrentLevel(before);
        MeshStrip strip;
        strip.mMaterial = &material;
        ASSERT_EQ(CurrentPipe->SelectMaterialShader(&strip), VX_OK);
        ASSERT_NE(strip.mShader, nullptr);
        EXPECT_STREQ(strip.mShader->GetName(), "L0NOLIGHTING");
        EXPECT_EQ(material.GetCurrentLevel(), 1) << "from level " << before;
    }
    MeshStrip bare;
    EXPECT_EQ(CurrentPipe->SelectMaterialShader(&bare), VX_OK) << "a strip without a material";
    EXPECT_EQ(CurrentPipe->SelectMaterialShader(nullptr), VX_OK);
}

namespace {

// The fuzz harness's way: a renderer of its own, no engine around it.
TEST(ShaderFileAlone, AStandaloneNullRendererParsesAndStartsAfresh) {
    GraphicsPipe pipe;
    ASSERT_EQ(pipe.InitShaders(), VX_OK);
    const std::string text = Technique("TALONE", "vsAlone", "psAlone", "STAGESTATE=(0,CUBEMAP,LERP)\n") + "\n";
    // The reader is pointed straight at the string's memory, so the string has to stay alive and
    // unchanged until LoadShaderFile returns.
    KeywordFile file;
    file.mData = text.c_str();
    file.mSize = int32_t(text.size());
    file.mPos = 0;
    EXPECT_EQ(pipe.LoadShaderFile(&file), VX_OK);
    EXPECT_NE(pipe.FindShader("TALONE", 1), nullptr);
    // Releasing leaves no shaders at all, not even the built-in ones. A second InitShaders must
    // bring back exactly those four, with TALONE gone.
    pipe.ReleaseShaders();
    EXPECT_EQ(pipe.GetShaderCount(), 0);
    ASSERT_EQ(pipe.InitShaders(), VX_OK);
    EXPECT_EQ(pipe.GetShaderCount(), 4);
    EXPECT_EQ(pipe.FindShader("TALONE", 1), nullptr);
}

}  // namespace
