/*
 * Checks the Windows-style file search over a folder on disk: the wildcard matcher by itself, then
 * FindFirstFileA, FindNextFileA and FindClose together. Most searches run through FindAll, which
 * walks one handle from first entry to last and closes it, so the tests can compare plain lists of
 * names. Case is ignored in patterns and folder names, yet results carry the spelling on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "WinFind.h"

namespace {

struct Found {
    std::string name;
    DWORD attributes;
    DWORD size;
};

// Gives the entries in the order the search returns them. A search that finds nothing yields an
// empty list, and there is then no handle to close.
std::vector<Found> FindAll(const std::string& pattern) {
    std::vector<Found> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already filled in the first entry, so it is stored before asking for the
    // next. Each entry is copied because the same structure is filled again.
    do { out.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow}); } while (FindNextFileA(h, &data));
    EXPECT_TRUE(FindClose(h));
    return out;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const Found& f : found) names.push_back(f.name);
    return names;
}

}  // namespace

TEST(MatchWildcard, WindowsNameRules) {
    struct Case {
        const char* pattern;
        const char* name;
        // "*.*" takes names without a dot and "ROCK.*" takes ROCK, but "*.*.*" still refuses A.B.
        // A "?" stands for exactly one character, so R?CK.* does not match RCK.TGA.
        bool matches;
    } cases[] = {
        {"*.*", "ROCK.BMP", true},
        {"*.*", "NOTES", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "NOTES", true},
        {"*.bmp", "ROCK.BMP", true},
        {"*.BMP", "rock.bmp", true},
        {"*.BMP", "ROCK.TGA", false},
        {"R?CK.*", "rock.tga", true},
        {"R?CK.*", "RCK.TGA", false},
        {"ROCK.*", "ROCK", true},
        {"ROCK.*", "ROCKS", false},
        {"*.TXT", "A.BMP.TXT", true},
        {"*A*B*", "xxAyyBzz", true},
        {"*A*B", "xxAyyBzz", false},
        {"?", "", false},
        {"", "", true},
        {"*.BMP", "BMP", false},
        {"a*", "A", true},
        {"*.*.*", "A.B", false},
        {"rock.bmp", "ROCK.BMP", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vxfs::MatchWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(FindFirstFile, ListsDotsFirstThenByUpperCasedName) {
    TempFolder dir;
    dir.WriteFile("b.txt", "12");
    dir.WriteFile("A.TXT", "1");
    dir.WriteFile("notes", "123");
    // Also makes the folder Sub; inner.txt must not appear, as the search does not go into
    // subfolders.
    dir.WriteFile("Sub/inner.txt", "x");
    dir.WriteFile("_first", "");
    const auto found = FindAll(dir.Path() + "/*.*");
    // '_' sorts after the letters once names are upper-cased.
    EXPECT_EQ(Names(found), (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "notes", "Sub", "_first"}));
    for (const Found& f : found) {
        const bool folder = f.name == "." || f.name == ".." || f.name == "Sub";
        EXPECT_EQ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, folder) << f.name;
    }
    // Entries 3 and 4 are b.txt and notes, after the two dots and A.TXT.
    EXPECT_EQ(found[3].size, 2u);
    EXPECT_EQ(found[4].size, 3u);
}

TEST(FindFirstFile, PatternsAndFolderPartIgnoreCase) {
    TempFolder dir;
    dir.WriteFile("Data/Rock.bmp", "r");
    dir.WriteFile("Data/rock.tga", "t");
    dir.WriteFile("Data/Tree.PNG", "p");
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"\\DATA\\*.BMP", {"Rock.bmp"}},
        {"/data/ROCK.*", {"Rock.bmp", "rock.tga"}},
        {"\\DaTa\\????.*", {"Rock.bmp", "rock.tga", "Tree.PNG"}},
        {"/DATA/*", {".", "..", "Rock.bmp", "rock.tga", "Tree.PNG"}},
        {"/DATA/TREE.PNG", {"Tree.PNG"}},  // no wildcard: the entry as spelt on disk
        {"/DATA", {"Data"}},               // a folder named on its own is found itself
        {"/DATA/*.JPG", {}},
        {"/MISSING/*.*", {}},
        {"/DATA/NONE.BMP", {}},
        {"/DATA/", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(FindAll(dir.Path() + c.pattern)), c.names) << c.pattern;
}

TEST(FindFirstFile, HandleRulesAndNoMoreEntries) {
    TempFolder dir;
    dir.WriteFile("ONE", "1");
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA("", &data), INVALID_HANDLE_VALUE);
    HANDLE h = FindFirstFileA((dir.Path() + "/one").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "ONE");
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_FALSE(FindNextFileA(h, &data));
    // Asking again after the end fails the same way, and the handle must still be closed.
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
}
