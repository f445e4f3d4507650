// The engine starts on devices of each shader level with the archive the
// build packed, and builds from it every technique of the levels that
// device runs: the names the engine asks for are found, the programs are
// on the device, and a material's levels fall back through the set's names.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "CoreShaderSources.h"
#include "D3D9Profile.h"
#include "Material.h"
#include "Mesh.h"
#include "PixelShader.h"
#include "Shader.h"
#include "SurfaceTestSupport.h"
#include "VertexShader.h"

using namespace coreshaders;

namespace {

class CoreShadersOnTheEngine : public SurfaceTest, public ::testing::WithParamInterface<LevelCode> {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        const LevelCode& c = GetParam();
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], c.vs, c.ps);
        vxd3d9::SetActiveProfile(profile);
        EngineConfig config;
        config.SetFlags(ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
        config.SetCoreShaderArchive(VORNEX_CORESHADERS_KAV);
        ErrorReporter::ClearLastError();
        ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
        mCore->SetWindowHandles(mWindow, mWindow, kInstance());
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK) << LastText();
        int32_t combined = 0;
        Pipe()->GetShaderLevelCodes(nullptr, nullptr, &combined);
        ASSERT_EQ(combined, c.Combined());
    }
    void TearDown() override {
        SurfaceTest::TearDown();
        vxd3d9::ResetActiveProfile();
    }
    static HINSTANCE kInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t(0x400000)); }
};

// A start that succeeds leaves no failure recorded: the built-in pixel
// shader "none" simply has no samplers.
TEST_P(CoreShadersOnTheEngine, StartingRecordsNoFailure) {
    EXPECT_EQ(ErrorReporter::LastErrorCode(), 0) << LastText();
    EXPECT_STREQ(LastText().c_str(), "");
    Shader* fallback = Pipe()->FindShader("L1USEVERTEXONLY", 0);
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(fallback->GetPixelShader(0), nullptr);
    EXPECT_STREQ(fallback->GetPixelShader(0)->GetName(), "none");
    EXPECT_EQ(fallback->GetPixelShader(0)->GetSamplerCount(), 0);
}

TEST_P(CoreShadersOnTheEngine, EveryTechniqueOfTheRunnableLevelsIsBuilt) {
    const LevelCode& c = GetParam();
    const Descriptions d = ReadDescriptions();
    std::map<std::string, const ProgramBlock*> pixelBlocks;
    for (const ProgramBlock& b : d.programs)
        if (b.pixel) pixelBlocks.emplace(b.name, &b);
    int built = 0;
    for (const Technique& t : d.techniques) {
        SCOPED_TRACE(t.name);
        Shader* s = Pipe()->FindShader(t.name.c_str(), t.level + 1);
        if (!(Runs(t.level, false, c) && Runs(t.level, true, c))) {
            EXPECT_EQ(s, nullptr) << "a level this device cannot run";
            continue;
        }
        ASSERT_NE(s, nullptr) << LastText();
        ++built;
        VertexShader* vs = s->GetVertexShader(0, 0);
        PixelShader* ps = s->GetPixelShader(0);
        ASSERT_NE(vs, nullptr);
        ASSERT_NE(ps, nullptr);
        EXPECT_STREQ(vs->GetName(), t.vs.c_str());
        EXPECT_STREQ(ps->GetName(), t.ps.c_str());
        EXPECT_TRUE(vs->IsProgrammable());
        EXPECT_EQ(ps->IsProgrammable(), !pixelBlocks.at(t.ps)->file.empty());
    }
    EXPECT_GT(built, 0);
    // What the projector and shadow set-ups find by name on this device.
    const char* const level0[] = {"L0DIFFUSET0",     "L0BUMPT0",     "L0NONDIRECTIONALT0", "L0PROJECTSTRIP",
                                  "L0SHADOWPROJECT", "L0SHADOWDRAW", "L0SHADOWDRAWTEX"};
    for (const char* name : level0) EXPECT_NE(Pipe()->FindShader(name, 0), nullptr) << name;
    const char* const level1[] = {"L1PROJECTSTRIP",           "L1PROJECTBUMPSTRIP", "L1SHADOWPROJECTSTRIP",
                                  "L1SHADOWPROJECTBUMPSTRIP", "L1SHADOWDRAW",       "L1SHADOWDRAWTEX"};
    for (const char* name : level1) EXPECT_EQ(Pipe()->FindShader(name, 0) != nullptr, c.Combined() != 0x101) << name;
}

// A material naming the set's diffuse shaders at its three levels draws
// the highest its device runs; a bump strip whose named shaders are missing
// falls back to L0BUMPT0 and keeps its bump part (the set's bump shaders
// read the bump layout), a plain one to L0DIFFUSET0, which drops it.
TEST_P(CoreShadersOnTheEngine, MaterialsTakeTheHighestLevelTheDeviceRuns) {
    const LevelCode& c = GetParam();
    struct Row {
        const char* names[3];
        uint32_t stripFlags;
        const char* chosen;  // by device: 0x101, 0x202, 0x404 and 0x408
        int32_t level;
        bool keepsBump;
    };
    const bool sm2 = c.Combined() == 0x404 || c.Combined() == 0x408, sm1 = c.Combined() == 0x202;
    const Row rows[] = {
        {{"L0DIFFUSET0", "L1DIFFUSET0", "L2DIFFUSET0"},
         MSF_BUMP,
         sm2   ? "L2DIFFUSET0"
         : sm1 ? "L1DIFFUSET0"
               : "L0DIFFUSET0",
         sm2   ? 3
         : sm1 ? 2
               : 1,
         false},
        {{"R003", "L1BUMPT0", "L2BUMPT0"},
         MSF_BUMP | MSF_WORLDBUMP,
         sm2   ? "L2BUMPT0"
         : sm1 ? "L1BUMPT0"
               : "L0BUMPT0",
         sm2   ? 3
         : sm1 ? 2
               : 1,
         true},
        {{"NOSUCH", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"}, MSF_BUMP | MSF_WORLDBUMP, "L0BUMPT0", 1, true},
        {{"NOSUCH", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"}, MSF_BUMP, "L0DIFFUSET0", 1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chosen);
        Material material;
        material.SetNumStages(2);
        for (int32_t l = 1; l <= 3; ++l) {
            material.SetShaderName(l, r.names[l - 1]);
            material.SetFirstStage(l, 0);
            material.SetNumLevelStages(l, 2);
        }
        MeshStrip strip;
        strip.mMaterial = &material;
        strip.SetFlags(r.stripFlags);
        ASSERT_EQ(Pipe()->SelectMaterialShader(&strip), VX_OK);
        ASSERT_NE(strip.mShader, nullptr);
        EXPECT_STREQ(strip.mShader->GetName(), r.chosen);
        EXPECT_EQ(material.GetCurrentLevel(), r.level);
        EXPECT_EQ((strip.Flags() & MSF_BUMP) != 0, r.keepsBump);
        material.SetNumStages(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CoreShadersOnTheEngine, ::testing::ValuesIn(kLevelCodes),
                         [](const ::testing::TestParamInfo<LevelCode>& info) {
                             std::string id;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) id += *p;
                             return id;
                         });

}  // namespace
