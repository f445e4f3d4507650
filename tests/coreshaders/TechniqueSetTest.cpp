// The description files of the core set declare every technique the engine
// asks for by name, at the level it asks for, with programs that exist and
// suit that level.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "CoreShaderSources.h"

using namespace coreshaders;

namespace {

// What the engine finds by name, and which module asks (SHADERLEVEL 0 is
// built on every device; the projector and shadow set-ups take the level-1
// names on devices with shader level codes 0x202, 0x404 and 0x408).
struct Required {
    const char* name;
    int level;
    const char* caller;
};

const Required kRequired[] = {
    {"L0DIFFUSET0", 0, "renderer: material shader choice, fallback for plain strips"},
    {"L0BUMPT0", 0, "renderer: material shader choice, fallback for bump strips"},
    {"L0NONDIRECTIONALT0", 0, "particles: plane particle systems"},
    {"L0PROJECTSTRIP", 0, "projectors: texture projector"},
    {"L0PROJECTBUMPSTRIP", 0, "projectors: texture projector, bump receivers"},
    {"L1PROJECTSTRIP", 1, "projectors: texture projector"},
    {"L1PROJECTBUMPSTRIP", 1, "projectors: texture projector, bump receivers"},
    {"L0SHADOWPROJECT", 0, "projectors: render-target projector"},
    {"L0SHADOWPROJECTSTRIP", 0, "projectors: render-target projector, receiver strips"},
    {"L0SHADOWPROJECTBUMPSTRIP", 0, "projectors: render-target projector, bump receivers"},
    {"L1SHADOWPROJECT", 1, "projectors: render-target projector"},
    {"L1SHADOWPROJECTSTRIP", 1, "projectors: render-target projector, receiver strips"},
    {"L1SHADOWPROJECTBUMPSTRIP", 1, "projectors: render-target projector, bump receivers"},
    {"L0SHADOWDRAW", 0, "shadow objects: caster into its shadow map"},
    {"L0SHADOWDRAWTEX", 0, "shadow objects: textured caster"},
    {"L1SHADOWDRAW", 1, "shadow objects: caster into its shadow map"},
    {"L1SHADOWDRAWTEX", 1, "shadow objects: textured caster"},
};

// Made by the renderer before any file is read; a definition in a file
// would be ignored (or, for L0SCREENT0, make a second shader nobody finds).
const char* const kBuiltIns[] = {"L0SCREENT0", "L0NOLIGHTING", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"};

TEST(CoreShaderTechniques, DescriptionFilesReadCleanly) {
    const Descriptions d = ReadDescriptions();
    for (const std::string& p : d.problems) ADD_FAILURE() << p;
    EXPECT_FALSE(d.techniques.empty());
}

TEST(CoreShaderTechniques, EveryNameTheEngineAsksForIsDefinedAtItsLevel) {
    const Descriptions d = ReadDescriptions();
    for (const Required& r : kRequired) {
        int found = 0;
        for (const Technique& t : d.techniques)
            if (t.name == r.name && t.level == r.level) ++found;
        EXPECT_EQ(found, 1) << r.name << " at SHADERLEVEL " << r.level << " (" << r.caller << ")";
    }
}

TEST(CoreShaderTechniques, NamesCarryTheirLevelAndAreDefinedOnce) {
    const Descriptions d = ReadDescriptions();
    std::set<std::pair<std::string, int>> seen;
    for (const Technique& t : d.techniques) {
        SCOPED_TRACE(t.gfx + " " + t.name);
        ASSERT_GE(t.name.size(), 2u);
        EXPECT_EQ(t.name.substr(0, 2), "L" + std::to_string(t.level));
        EXPECT_TRUE(seen.insert({t.name, t.level}).second) << "defined twice";
        for (const char* builtIn : kBuiltIns) EXPECT_NE(t.name, builtIn) << "a built-in shader";
        EXPECT_FALSE(t.vs.empty());
        EXPECT_FALSE(t.ps.empty());
    }
}

TEST(CoreShaderTechniques, ProgramsSuitTheLevelOfTheirBlock) {
    const Descriptions d = ReadDescriptions();
    // A name is built from its first runnable block: every block of one name
    // must say the same, or which one wins would depend on the device.
    std::map<std::string, const ProgramBlock*> first;
    for (const ProgramBlock& b : d.programs) {
        SCOPED_TRACE(b.gfx + " " + b.name);
        const auto [it, added] = first.emplace(b.name, &b);
        if (!added) {
            EXPECT_EQ(b.file, it->second->file);
            EXPECT_EQ(b.decl, it->second->decl);
            EXPECT_EQ(b.stageEntries, it->second->stageEntries);
            EXPECT_EQ(b.samplerEntries, it->second->samplerEntries);
        }
        if (b.pixel) {
            EXPECT_TRUE(b.decl.empty());
            EXPECT_GE(b.stageEntries, 1);
            EXPECT_LE(b.stageEntries, 8);
            EXPECT_EQ(b.samplerEntries, b.stageEntries);
        } else {
            EXPECT_FALSE(b.decl.empty());
            EXPECT_FALSE(b.file.empty()) << "vertex shaders of the set are programs";
        }
        if (b.file.empty()) {
            // Level 0 runs on devices without pixel programs: its pixel
            // shaders are fixed-function stages.
            EXPECT_TRUE(b.pixel && b.level == 0);
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(ShaderDir() + "/" + b.file)) << b.file;
        EXPECT_NE(b.pixel && b.level == 0, true) << "a level-0 pixel program";
        EXPECT_EQ(b.language, IsHlsl(b.file) ? "HLSL" : "ASM") << "the language of the file";
        // ps_1_1 cards refuse the ps_1_2 the engine compiles level-1 HLSL
        // for: those take the retry, as every level-1 pixel block does.
        if (b.pixel && b.level == 1) { EXPECT_TRUE(b.altProfile); }
        // HLSL: the profile comes from the level (see ProgramTest).
        if (IsHlsl(b.file)) continue;
        const std::string text = ReadSource(b.file);
        const size_t at = text.find(b.pixel ? "ps_" : "vs_");
        ASSERT_NE(at, std::string::npos);
        const std::string version = text.substr(at, 6);
        if (!b.pixel) {
            EXPECT_TRUE(version == "vs_1_1" || (b.level == 2 && version == "vs_2_0")) << version;
        } else {
            EXPECT_TRUE(b.level == 2 ? version == "ps_2_0" || version.substr(0, 4) == "ps_1"
                                     : version.substr(0, 4) == "ps_1")
                << version;
        }
    }
}

// Each program has its twin in the other language, and the twins' folder
// holds nothing else (tests/coreshaders/TwinDrawTest.cpp draws both).
TEST(CoreShaderTechniques, EveryProgramHasItsTwin) {
    std::set<std::string> expected;
    for (const std::string& f : ProgramFiles()) expected.insert(TwinName(f));
    const std::vector<std::string> twins = TwinFiles();
    EXPECT_EQ(std::set<std::string>(twins.begin(), twins.end()), expected);
}

TEST(CoreShaderTechniques, EveryProgramFileIsUsed) {
    const Descriptions d = ReadDescriptions();
    std::set<std::string> used;
    for (const ProgramBlock& b : d.programs) used.insert(b.file);
    for (const std::string& f : ProgramFiles()) EXPECT_TRUE(used.count(f)) << f;
}

}  // namespace
