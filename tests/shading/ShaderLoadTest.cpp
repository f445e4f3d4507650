// Loading the shader set at engine start: the built-ins alone without
// configuration flag 16; with it, loose description files of the shader
// folder first, then the members of the core shader archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KAVFile.h"
#include "KAVWrite.h"
#include "SearchPath.h"
#include "Shader.h"
#include "ShaderTestSupport.h"
#include "SurfaceTestSupport.h"

namespace {

// Builds a complete description with one level 0 and one pass 0, both of whose shaders name
// "default", so it needs no program files. Two results with the same name differ only in
// SHADERDESC, which is how a test tells which definition was kept.
std::string Technique(const char* name, const char* description) {
    return std::string("SHADERNAME=(") + name + ")\n{\nSHADERDESC=\"" + description +
           "\"\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\nVERTEXSHADER=\"default\"\n{\n}\n"
           "PIXELSHADER=\"default\"\n{\n}\n}\n}\n}\n";
}

class ShaderLoadTest : public SurfaceTest {
protected:
    // Starts the null renderer reading files, with the shader folder and
    // archive in the scratch folder.
    void StartReading(const char* archive) {
        EngineConfig config;
        config.SetFlags(ENGCF_NULLPIPE | ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
        config.SetShaderPath((mDir / "SHADERS").c_str());
        config.SetCoreShaderArchive((mDir / archive).c_str());
        // Cleared first so that the code and text read after the start come from this start and
        // not from an earlier one in the same test.
        ErrorReporter::ClearLastError();
        // Creation returns VX_OK even when the shader set fails to load, so tests must look at the
        // last error for that. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
    }
    void WriteArchive(const char* archive, const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<KAVAddRecord> records(members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            // Members are staged outside SHADERS, so they can't also be picked up as loose files.
            mDir.WriteFile("staging/" + members[i].first, members[i].second);
            std::memset(&records[i], 0, sizeof records[i]);
            // Copies at most size - 1 characters; the zeroed last byte keeps even a cut path
            // terminated.
            std::strncpy(records[i].path, (mDir / ("staging/" + members[i].first)).c_str(), sizeof records[i].path - 1);
        }
        KAVFile writer;
        ASSERT_EQ(writer.Write(records.data(), (mDir / archive).c_str(), nullptr, int(records.size()), 0), VX_OK)
            << LastText();
    }
};

TEST_F(ShaderLoadTest, WithoutFlag16OnlyTheBuiltInsExist) {
    Start(true, ENGCF_NULLPIPE);
    EXPECT_EQ(CurrentPipe->GetShaderCount(), 4);
    EXPECT_EQ(shadertest::Manager()->NumVertexShaders(), 2);
    EXPECT_EQ(shadertest::Manager()->NumPixelShaders(), 2);
}

TEST_F(ShaderLoadTest, LooseFilesComeBeforeTheArchiveAndTheFolderIsLetGo) {
    mDir.WriteFile("SHADERS/LOOSE.GFX", Technique("TLOOSE", "loose") + Technique("TBOTH", "from the folder"));
    // TNOTES is well-formed text, so only its member name can keep it out. CORE.GFX.OLD is read
    // because ".GFX" may stand anywhere in the name.
    WriteArchive("CORESHADERS.KAV",
                 {{"CORE.GFX", Technique("TARCH", "archive") + Technique("TBOTH", "from the archive")},
                  {"CORE.GFX.OLD", Technique("TOLD", "contains .GFX")},
                  {"NOTES.TXT", Technique("TNOTES", "not a description file")}});
    StartReading("CORESHADERS.KAV");
    // The second TBOTH is dropped without raising an error.
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_OK) << LastText();
    for (const char* name : {"TLOOSE", "TARCH", "TBOTH", "TOLD"})
        EXPECT_NE(CurrentPipe->FindShader(name, 1), nullptr) << name;
    EXPECT_EQ(CurrentPipe->FindShader("TNOTES", 1), nullptr);
    ASSERT_NE(CurrentPipe->FindShader("TBOTH", 1), nullptr);
    EXPECT_STREQ(CurrentPipe->FindShader("TBOTH", 1)->GetDescription(), "from the folder")
        << "the first definition wins";
    for (int32_t i = 0; i < EngineObject::NumSearchPaths(false); ++i)
        EXPECT_EQ(std::string(EngineObject::GetSearchPath(i, false)->Path()).find("SHADERS"), std::string::npos);

    // Released and made again, the set is the same.
    const int32_t count = CurrentPipe->GetShaderCount();
    // The built-ins go too, so InitShaders has to make them again and reread both folder and
    // archive to reach the same count.
    CurrentPipe->ReleaseShaders();
    EXPECT_EQ(CurrentPipe->GetShaderCount(), 0);
    ASSERT_EQ(CurrentPipe->InitShaders(), VX_OK) << LastText();
    EXPECT_EQ(CurrentPipe->GetShaderCount(), count);
}

TEST_F(ShaderLoadTest, AMissingArchiveOrABadFileFailsWithItsMessage) {
    StartReading("NOSUCH.KAV");
    EXPECT_EQ(LastText(), "Error opening core shaders KAV file " + (mDir / "NOSUCH.KAV"));
    EXPECT_EQ(CurrentPipe->GetShaderCount(), 4) << "the built-ins stay";
    // The next start reuses mCore, so the first engine has to be shut down before it.
    Stop();

    // The pass has a PIXELSHADER block but no VERTEXSHADER block.
    WriteArchive("BAD.KAV", {{"BAD.GFX",
                              "SHADERNAME=(TBAD)\n{\nSHADERLEVEL=(0)\n{\nPASS=(0)\n{\n"
                              "PIXELSHADER=\"default\"\n{\n}\n}\n}\n}\n"}});
    StartReading("BAD.KAV");
    EXPECT_EQ(LastText(), "Invalid vertex shader");
    // The rejected technique must not stay findable under its name.
    EXPECT_EQ(CurrentPipe->FindShader("TBAD", 0), nullptr);
}

}  // namespace
