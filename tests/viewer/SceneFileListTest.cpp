// The scene and animation file lists: descriptions from "//DescFile="
// lines, names upper-cased, the fixed order, the selection by name.
#include <gtest/gtest.h>

#include <string>

#include "../support/TempFolder.h"
#include "SceneFileList.h"
#include "ViewerSettings.h"

using viewer::SceneFileList;
using viewer::ViewerSettings;

namespace {

std::string Description(const char* line) {
    char out[256] = "unset";
    if (!viewer::DescriptionFromLine(line, out, sizeof out)) return "<none>";
    return out;
}

TEST(SceneDescription, LineCases) {
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"//DescFile=\"Race track\"\n", "Race track"},        // quoted: the phrase
        {"//DescFile=Race track\n", "Race track\n"},          // unquoted: the rest, line end kept
        {"//DescFile=\"Race track\n", ""},                    // only the opening quote: cut there
        {"//DescFile=\"A \"big\" one\"\n", "A \"big\" one"},  // cut at the last quote only
        {"//DescFile=", ""},
        {"// no marker here\n", "<none>"},
        // A marker further in still reads from the twelfth character.
        {"  //DescFile=xyz\n", "e=xyz\n"},
        // A quote before the twelfth character cuts the line short of it.
        {"x\"//DescFile=abc\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Description(c.line), c.expected) << c.line;
}

class SceneFileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.sceneDirs.Add(folder.At("scenes").c_str());
        settings.animDirs.Add(folder.At("anims").c_str());
        folder.MakeFolder("scenes");
        folder.MakeFolder("anims");
    }
    void Build() { viewer::BuildSceneFileList(settings, &scenes, &anims); }

    TempFolder folder;
    ViewerSettings settings;
    SceneFileList scenes, anims;
};

// Lines before the marker line, then the marker line itself.
std::string SceneWithMarkerOnLine(int line) {
    std::string text;
    for (int i = 1; i < line; ++i) text += "// line\r\n";
    return text + "//DescFile=\"Deep\"\r\n";
}

TEST_F(SceneFileListTest, DescriptionsNamesAndOrder) {
    folder.WriteFile("scenes/track.scn", "//DescFile=\"Race track\"\r\nMESHFILE=(A.VXR)\r\n");
    folder.WriteFile("scenes/City.SCN", "MESHFILE=(A.VXR)\r\nAMBIENT=(1,1,1)\r\nFOG=(8)\r\n");
    folder.WriteFile("scenes/plain.scn", "//DescFile=Unquoted words\r\n");
    folder.WriteFile("scenes/line22.scn", SceneWithMarkerOnLine(22));
    folder.WriteFile("scenes/line23.scn", SceneWithMarkerOnLine(23));
    folder.WriteFile("scenes/notes.txt", "//DescFile=\"Not a scene\"\n");
    folder.MakeFolder("scenes/folder.scn");
    Build();
    ASSERT_EQ(scenes.count, 5);
    // By upper-cased name; the CR of a CR LF line does not reach the text.
    const char* names[] = {"CITY.SCN", "LINE22.SCN", "LINE23.SCN", "PLAIN.SCN", "TRACK.SCN"};
    const char* shown[] = {"CITY.SCN", "Deep", "LINE23.SCN", "Unquoted words\n", "Race track"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(scenes.entries[i].name, names[i]);
        EXPECT_STREQ(scenes.entries[i].description, shown[i]);
    }
}

TEST_F(SceneFileListTest, SelectionByNameElseFirst) {
    folder.WriteFile("scenes/a.scn", "");
    folder.WriteFile("scenes/b.scn", "");
    struct Case {
        const char* sceneFile;
        int32_t selected;
    };
    for (const Case& c : {Case{"B.SCN", 1}, Case{"A.SCN", 0}, Case{"GONE.SCN", 0}, Case{"b.scn", 0}}) {
        std::snprintf(settings.sceneFile, sizeof settings.sceneFile, "%s", c.sceneFile);
        Build();
        EXPECT_EQ(scenes.selected, c.selected) << c.sceneFile;
    }
}

TEST_F(SceneFileListTest, SceneRebuildEmptiesAnimations) {
    folder.WriteFile("anims/walk.anm", "x");
    folder.WriteFile("anims/Run.ANM", "x");
    std::snprintf(settings.animFile, sizeof settings.animFile, "WALK.ANM");
    viewer::BuildAnimFileList(settings, &anims);
    ASSERT_EQ(anims.count, 2);
    EXPECT_STREQ(anims.entries[0].name, "RUN.ANM");
    EXPECT_STREQ(anims.entries[0].description, "RUN.ANM");
    EXPECT_EQ(anims.selected, 1);
    Build();
    EXPECT_EQ(anims.count, 0);
    EXPECT_EQ(anims.selected, 0);
    // The entries stay behind for a combo that still shows them.
    EXPECT_STREQ(anims.entries[1].name, "WALK.ANM");
}

TEST_F(SceneFileListTest, MissingOrEmptyFolderGivesEmptyList) {
    folder.WriteFile("scenes/a.scn", "");
    for (const std::string& dir : {folder.At("nowhere"), std::string()}) {
        ViewerSettings s;
        if (!dir.empty()) s.sceneDirs.Add(dir.c_str());
        scenes.count = 5;
        viewer::BuildSceneFileList(s, &scenes, &anims);
        EXPECT_EQ(scenes.count, 0) << dir;
        EXPECT_EQ(scenes.selected, 0);
    }
}

TEST_F(SceneFileListTest, KeepsFirstSixtyFourFiles) {
    for (int i = 0; i < SceneFileList::kMaxEntries + 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "scenes/s%03d.scn", i);
        folder.WriteFile(name, "");
    }
    Build();
    EXPECT_EQ(scenes.count, SceneFileList::kMaxEntries);
    EXPECT_STREQ(scenes.entries[SceneFileList::kMaxEntries - 1].name, "S063.SCN");
}

}  // namespace
