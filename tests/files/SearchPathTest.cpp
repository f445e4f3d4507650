/*
 * Checks how search paths are checked, stored, looked up and removed, and how the root and
 * screenshot folders are set. Each test makes real folders, passes their names to the engine, and
 * compares the stored text, the list lengths and the last error. Global and scene paths are two
 * separate lists, chosen by the flag on each call. The root path is shared state that changes how
 * later relative paths are stored, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineCore.h"
#include "EngineObject.h"
#include "FileState.h"
#include "EngineStateSupport.h"
#include "SearchPath.h"

namespace {

class SearchPaths : public EngineStateTest {
protected:
    TempFolder dir;
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can have.
    static std::string Upper(std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    static std::string Stored(int32_t index, bool scene) {
        SearchPath* sp = EngineObject::GetSearchPath(index, scene);
        return sp ? sp->Path() : "<none>";
    }
};

}  // namespace

TEST_F(SearchPaths, StoredUpperCasedWithoutTrailingBackslash) {
    dir.MakeFolder("data");
    std::string given = dir.At("data") + "\\";
    ASSERT_EQ(EngineObject::AddSearchPath(given.c_str(), false), VX_OK) << LastText();
    EXPECT_EQ(Stored(0, false), Upper(dir.At("data")));
    EXPECT_EQ(EngineObject::GetSearchPath(0, false)->Flags() & SPF_SCENE, 0u);

    // Duplicates are judged within one list. The message quotes the path as given, with its
    // trailing backslash, although the stored text has none.
    EXPECT_EQ(EngineObject::AddSearchPath(given.c_str(), false), VX_EXISTS);
    EXPECT_EQ(LastText(), "Search path " + given + " already exists");
    EXPECT_EQ(LastCode(), VX_EXISTS);
    EXPECT_EQ(EngineObject::NumSearchPaths(false), 1);

    ASSERT_EQ(EngineObject::AddSearchPath(given.c_str(), true), VX_OK) << "the other list takes it";
    EXPECT_EQ(EngineObject::GetSearchPath(0, true)->Flags() & SPF_SCENE, uint32_t(SPF_SCENE));
    EXPECT_EQ(EngineObject::NumSearchPaths(true), 1);
    EXPECT_EQ(EngineObject::GetSearchPath(1, true), nullptr);
    EXPECT_EQ(EngineObject::GetSearchPath(-1, false), nullptr);
}

TEST_F(SearchPaths, RefusedPathsChangeNothing) {
    dir.WriteFile("file.txt", "x");
    // A folder that exists but whose name is too long to keep.
    const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e');
    dir.MakeFolder(deep);
    // Each message quotes the path as given, so the empty path leaves two spaces in a row. Both
    // overlong paths are called invalid, whether or not the folder exists.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"", "Invalid search path  specified"},
        {dir.At(deep), "Invalid search path " + dir.At(deep) + " specified"},
        {dir.At("missing"), "Search path " + dir.At("missing") + " does not exist"},
        {dir.At("file.txt"), "Search path " + dir.At("file.txt") + " is not a directory"},
        {std::string(600, 'x'), "Invalid search path " + std::string(600, 'x') + " specified"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineObject::AddSearchPath(c.path.c_str(), false), VX_FAIL) << c.path;
        EXPECT_EQ(LastText(), c.message);
        EXPECT_EQ(LastCode(), VX_FAIL);
    }
    // Null is handled like the empty path and gives the same message.
    EXPECT_EQ(EngineObject::AddSearchPath(nullptr, true), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid search path  specified");
    EXPECT_EQ(EngineObject::NumSearchPaths(false), 0);
    EXPECT_EQ(EngineObject::NumSearchPaths(true), 0);
}

TEST_F(SearchPaths, RelativePathFallsBackToTheRootPath) {
    dir.MakeFolder("root/textures");
    EngineCore core;
    ASSERT_EQ(core.SetRootPath(dir.At("root").c_str()), VX_OK);
    CurrentFolder cd(dir.Path());
    // The current folder holds no "textures" yet, so the name is joined to the root path with a
    // backslash and stored in that longer form.
    ASSERT_EQ(EngineObject::AddSearchPath("textures", false), VX_OK) << LastText();
    EXPECT_EQ(Stored(0, false), Upper(dir.At("root")) + "\\TEXTURES");
    // Present under the current folder as well: the path itself is kept.
    dir.MakeFolder("textures");
    // Both places now hold the folder, and the current folder wins over the root path. The scene
    // list is used because it is still empty, which puts the result at index 0.
    ASSERT_EQ(EngineObject::AddSearchPath("textures\\", true), VX_OK);
    EXPECT_EQ(Stored(0, true), "TEXTURES");
}

TEST_F(SearchPaths, DotMeansRootPathOrCurrentFolder) {
    dir.MakeFolder("root");
    dir.WriteFile("here.txt", "current");
    CurrentFolder cd(dir.Path());

    // Without a root path "." and ".\" name the current folder.
    ASSERT_EQ(EngineObject::AddSearchPath(".\\", false), VX_OK) << LastText();
    EXPECT_EQ(Stored(0, false), ".");
    EXPECT_EQ(EngineObject::AddSearchPath(".", false), VX_EXISTS);

    EngineCore core;
    ASSERT_EQ(core.SetRootPath(dir.At("root").c_str()), VX_OK);
    // The dot is an exception to the rule for relative paths: the current folder exists, yet the
    // root path is put in front once one is set.
    ASSERT_EQ(EngineObject::AddSearchPath(".\\", true), VX_OK) << LastText();
    EXPECT_EQ(Stored(0, true), Upper(dir.At("root")) + "\\.");
    // Removal does not expand the dot as adding does. The entry goes only when its stored form is
    // given, though letter case may differ.
    EXPECT_EQ(EngineObject::RemoveSearchPath(".\\", true), VX_FAIL);
    EXPECT_EQ(LastText(), "Search path .\\ not found");
    EXPECT_EQ(EngineObject::RemoveSearchPath((dir.At("root") + "\\.").c_str(), true), VX_OK);
    EXPECT_EQ(EngineObject::NumSearchPaths(true), 0);
}

TEST_F(SearchPaths, RemoveComparesTheStoredText) {
    dir.MakeFolder("a");
    dir.MakeFolder("b");
    ASSERT_EQ(EngineObject::AddSearchPath(dir.At("a").c_str(), false), VX_OK);
    ASSERT_EQ(EngineObject::AddSearchPath(dir.At("b").c_str(), false), VX_OK);

    EXPECT_EQ(EngineObject::RemoveSearchPath((dir.At("a") + "\\").c_str(), false), VX_FAIL)
        << "a trailing backslash is not removed here";
    EXPECT_EQ(EngineObject::RemoveSearchPath(dir.At("a").c_str(), true), VX_FAIL) << "wrong list";
    EXPECT_EQ(LastText(), "Search path " + dir.At("a") + " not found");
    EXPECT_EQ(EngineObject::RemoveSearchPath(Upper(dir.At("a")).c_str(), false), VX_OK);
    EXPECT_EQ(EngineObject::NumSearchPaths(false), 1);
    // The remaining path moves down to index 0, so an index kept from before a removal may name
    // another path.
    EXPECT_EQ(Stored(0, false), Upper(dir.At("b")));

    EXPECT_EQ(EngineObject::RemoveSearchPath("", false), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid search path  specified");
    EXPECT_EQ(EngineObject::RemoveSearchPath(nullptr, false), VX_FAIL);
}

TEST_F(SearchPaths, RootAndScreenshotFolders) {
    dir.MakeFolder("Shots");
    dir.WriteFile("file.txt", "x");
    EngineCore core;
    // The folder on disk is "Shots" and the name given is "shots", so the check that it exists
    // must ignore case.
    ASSERT_EQ(core.SetScreenshotPath(dir.At("shots").c_str()), VX_OK);
    EXPECT_STREQ(ScreenshotPath.Path(), Upper(dir.At("shots")).c_str());

    // The 300-character name exceeds what one file name may hold, and is reported as not existing,
    // where AddSearchPath calls an overlong path invalid.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.At("none"), "Path " + dir.At("none") + " does not exist"},
        {dir.At("file.txt"), "Path " + dir.At("file.txt") + " is not a directory"},
        {std::string(300, 'p'), "Path " + std::string(300, 'p') + " does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core.SetScreenshotPath(c.path.c_str()), VX_FAIL);
        EXPECT_EQ(LastText(), c.message);
        EXPECT_STREQ(ScreenshotPath.Path(), Upper(dir.At("shots")).c_str()) << "kept on failure";
        EXPECT_EQ(core.SetRootPath(c.path.c_str()), VX_FAIL);
        // No root path was ever set here, so a refused one must leave it empty.
        EXPECT_STREQ(RootPath.Path(), "");
    }
    // The empty path clears the setting and succeeds, while AddSearchPath refuses it.
    EXPECT_EQ(core.SetScreenshotPath(""), VX_OK);
    EXPECT_STREQ(ScreenshotPath.Path(), "");
}
