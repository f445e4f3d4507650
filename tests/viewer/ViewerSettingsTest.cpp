// The settings file: the written form byte for byte, the round trip field
// for field, and what a missing or damaged file leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TempFolder.h"
#include "ViewerSettings.h"
#include "WinWindow.h"

using viewer::FolderList;
using viewer::ViewerSettings;

namespace {

// Holds copies of both strings, so a record does not depend on the pointers handed to the hook.
struct Box {
    std::string text, caption;
};

// Records every message box instead of showing it.
class BoxCatcher {
public:
    // The hook captures this object's address, so the catcher must stay in place and alive while
    // installed. Answering IDOK lets the code that raised the box carry on without a user.
    BoxCatcher() {
        vxwin::SetMessageBoxHook([this](HWND, const char* text, const char* caption, UINT) {
            boxes.push_back({text, caption});
            return IDOK;
        });
    }
    // Clears the hook instead of putting back an earlier one, so two catchers should not overlap:
    // the end of either leaves no hook at all.
    ~BoxCatcher() { vxwin::SetMessageBoxHook(nullptr); }
    std::vector<Box> boxes;
};

// Parses into a freshly built object, so a field the text does not mention shows its default in
// the result.
ViewerSettings Parse(const std::string& text) {
    ViewerSettings s;
    viewer::ParseViewerSettings(text.data(), text.size(), &s);
    return s;
}

// Every integer setting with its written key, for table-driven checks.
struct IntField {
    const char* key;
    // A pointer to member lets one table both read and set the field in any settings object,
    // through s.*f.member.
    int32_t ViewerSettings::*member;
    int32_t defaultValue;
};
// The key here only labels failures; its spelling in the file is checked against kExampleLines. A
// new integer setting needs a row here to be covered by the defaults and round-trip tests, and a
// line there for the written form.
const IntField kIntFields[] = {
    {"VideoDriver", &ViewerSettings::videoDriver, 0},
    {"VideoMode", &ViewerSettings::videoMode, 0},
    {"VideoRefresh", &ViewerSettings::videoRefresh, 0},
    {"WindowMode", &ViewerSettings::windowMode, 0},
    {"ShaderLevel", &ViewerSettings::shaderLevel, 0},
    {"LowDetail", &ViewerSettings::lowDetail, 0},
    {"FSAA", &ViewerSettings::fsaa, 0},
    {"VisGroups", &ViewerSettings::visGroups, 0},
    {"Shadow", &ViewerSettings::shadow, 983040},
    {"ApplyAnim", &ViewerSettings::applyAnim, 0},
    {"Ownship", &ViewerSettings::ownship, 3},
    {"Mode", &ViewerSettings::mode, 0},
    {"MoveSlow", &ViewerSettings::moveSlow, 8},
    {"MoveFast", &ViewerSettings::moveFast, 80},
    {"MoveDelay", &ViewerSettings::moveDelay, 2000},
    {"UseRootDir", &ViewerSettings::useRootDir, 0},
    {"AmbientDawn", &ViewerSettings::ambientDawn, 3355468},
    {"DirectDawn", &ViewerSettings::directDawn, 11717861},
    {"AmbientDay", &ViewerSettings::ambientDay, 5000268},
    {"DirectDay", &ViewerSettings::directDay, 16777215},
    {"AmbientDusk", &ViewerSettings::ambientDusk, 3355468},
    {"DirectDusk", &ViewerSettings::directDusk, 8368818},
    {"AmbientNight", &ViewerSettings::ambientNight, 1644825},
    {"DirectNight", &ViewerSettings::directNight, 3355443},
    {"AmbientSunny", &ViewerSettings::ambientSunny, 3355443},
    {"DirectSunny", &ViewerSettings::directSunny, 16777215},
    {"AmbientCloudy", &ViewerSettings::ambientCloudy, 13421772},
    {"DirectCloudy", &ViewerSettings::directCloudy, 1644825},
};

// Copies only the first count entries into strings, so that a comparison looks at folder text and
// order, not at unused slots or the selected index.
std::vector<std::string> Entries(const FolderList& list) {
    return std::vector<std::string>(list.entries, list.entries + list.count);
}

// The example file: defaults, one scene folder holding the selected scene,
// one shader folder; lines end in CR LF.
const char* const kExampleLines[] = {
    "VideoDriver=(0)",
    "VideoMode=(0)",
    "VideoRefresh=(0)",
    "WindowMode=(0)",
    "ShaderLevel=(0)",
    "LowDetail=(0)",
    "FSAA=(0)",
    "VisGroups=(0)",
    "Shadow=(983040)",
    "ApplyAnim=(0)",
    "Ownship=(3)",
    "Mode=(0)",
    "MoveSlow=(8)",
    "MoveFast=(80)",
    "MoveDelay=(2000)",
    "SceneFile=TRACK.SCN",
    "SceneDir=C:\\SCENES",
    "UseRootDir=(0)",
    "RootDir=",
    "ShaderDir=.\\SHADERS",
    "AnimFile=",
    "AnimDir=",
    "AmbientDawn=(3355468)",
    "DirectDawn=(11717861)",
    "AmbientDay=(5000268)",
    "DirectDay=(16777215)",
    "AmbientDusk=(3355468)",
    "DirectDusk=(8368818)",
    "AmbientNight=(1644825)",
    "DirectNight=(3355443)",
    "AmbientSunny=(3355443)",
    "DirectSunny=(16777215)",
    "AmbientCloudy=(13421772)",
    "DirectCloudy=(1644825)",
};

}  // namespace

// Checks the values the constructor gives, which reading also falls back on when the file is
// missing or lacks a key.
TEST(ViewerSettings, DefaultsAreTheTable) {
    const ViewerSettings s;
    for (const IntField& f : kIntFields) EXPECT_EQ(s.*f.member, f.defaultValue) << f.key;
    EXPECT_STREQ(s.sceneFile, "");
    EXPECT_EQ(s.sceneDirs.count, 0);
}

TEST(ViewerSettings, WritesTheExampleByteForByte) {
    TempFolder dir;
    ViewerSettings s;
    std::strcpy(s.sceneFile, "TRACK.SCN");
    // Each of these lists has one folder and so gives one line. The root and animation lists stay
    // empty, yet their keys are still written with nothing after the equals sign.
    s.sceneDirs.Add("C:\\SCENES");
    s.shaderDirs.Add(".\\SHADERS");
    BoxCatcher boxes;
    ASSERT_EQ(viewer::WriteViewerSettings(dir.At("SETUP2.INI").c_str(), &s), 0);
    std::string expected;
    // The comparison covers key order and both line-end characters, including those after the last
    // line.
    for (const char* line : kExampleLines) expected += std::string(line) + "\r\n";
    EXPECT_EQ(dir.ReadFile("SETUP2.INI"), expected);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ViewerSettings, RoundTripsEveryField) {
    TempFolder dir;
    ViewerSettings out;
    int32_t v = -7;
    // Each field gets its own value, 1234560 for the first row, 2469127 for the second and so on,
    // so two fields swapped in writing or reading would show. The last row's value still fits in
    // int32_t.
    for (const IntField& f : kIntFields) out.*f.member = (v += 1234567);
    // The reader upper-cases a scene name, so only a name already in upper case can come back
    // equal.
    std::strcpy(out.sceneFile, "TRACK.SCN");
    std::strcpy(out.animFile, "WALK.ANM");
    for (const char* p : {"A", "B", "C"}) out.sceneDirs.Add(p);
    // The file has no key for the selected index. The choice travels as position: with B selected,
    // A, B, C is written as B, A, C, and the others keep their order.
    out.sceneDirs.selected = 1;
    out.rootDirs.Add("/DATA/ROOT");
    for (const char* p : {".\\SHADERS", "..\\OTHER"}) out.shaderDirs.Add(p);
    out.shaderDirs.selected = 1;
    out.animDirs.Add(std::string(255, 'X').c_str());  // the longest folder a list holds

    ASSERT_EQ(viewer::WriteViewerSettings(dir.At("SETUP2.INI").c_str(), &out), 0);
    ViewerSettings in;
    in.videoDriver = 99;  // reading starts from the defaults
    BoxCatcher boxes;
    ASSERT_EQ(viewer::ReadViewerSettings(dir.At("SETUP2.INI").c_str(), &in), 0);
    EXPECT_TRUE(boxes.boxes.empty());

    for (const IntField& f : kIntFields) EXPECT_EQ(in.*f.member, out.*f.member) << f.key;
    EXPECT_STREQ(in.sceneFile, "TRACK.SCN");
    EXPECT_STREQ(in.animFile, "WALK.ANM");
    // The selected folder comes back first, and selected.
    EXPECT_EQ(Entries(in.sceneDirs), (std::vector<std::string>{"B", "A", "C"}));
    // Index 1 went out and 0 comes back, yet both name B; code that holds on to an index across a
    // save and load would point at another folder.
    EXPECT_EQ(in.sceneDirs.selected, 0);
    EXPECT_EQ(Entries(in.rootDirs), (std::vector<std::string>{"/DATA/ROOT"}));
    EXPECT_EQ(Entries(in.shaderDirs), (std::vector<std::string>{"..\\OTHER", ".\\SHADERS"}));
    EXPECT_EQ(Entries(in.animDirs), (std::vector<std::string>{std::string(255, 'X')}));
}

// The box's text is the viewer's own; standard error names the file and
// the system's reason.
TEST(ViewerSettings, MissingFileGivesDefaultsAndTheMessage) {
    TempFolder dir;
    ViewerSettings s;
    // A value other than the default, so that finding 80 afterwards shows the fields are reset
    // even when no file could be read.
    s.moveFast = 1;
    BoxCatcher boxes;
    testing::internal::CaptureStderr();
    // The result is 0 although the file is missing, the same as after a good read. The failure
    // shows in the box, on standard error and in the defaults.
    EXPECT_EQ(viewer::ReadViewerSettings(dir.At("SETUP2.INI").c_str(), &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.moveFast, 80);
    // Stops the test if no box came, since the next lines index the first one.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Setup.ini error");
    EXPECT_EQ(boxes.boxes[0].caption, "Viewer Setup File Error");
    // Compares the whole captured text, so one failed read must print exactly one line, with the
    // full path and the system's text for ENOENT.
    EXPECT_EQ(err, "Viewer Setup File Error: cannot read " + dir.At("SETUP2.INI") + ": " + std::strerror(ENOENT) + "\n");
}

TEST(ViewerSettings, ReadsTheFileOfTheCurrentFolderByAnyCase) {
    TempFolder dir;
    // The name on disk is in lower case while the call below asks for upper case, so on a
    // case-sensitive file system the reader has to look for a match itself.
    dir.WriteFile("setup2.ini", "MoveSlow=(5)\n");
    CurrentFolder here(dir.Path());
    BoxCatcher boxes;
    // Without a second argument the result goes into the global TheViewerSettings.
    viewer::ReadViewerSettings("SETUP2.INI");
    EXPECT_EQ(viewer::TheViewerSettings.moveSlow, 5);
    EXPECT_TRUE(boxes.boxes.empty());
    // Puts the global back to defaults, because other tests in the same process would otherwise
    // see the 5.
    viewer::TheViewerSettings = ViewerSettings();
}

TEST(ViewerSettings, UnwritableFileShowsTheMessageAndKeepsTheOld) {
    TempFolder dir;
    dir.MakeFolder("SETUP2.INI");  // a folder where the file should go
    BoxCatcher boxes;
    const ViewerSettings s;
    testing::internal::CaptureStderr();
    // Both failed writes return 0 as well, so a caller cannot learn of the failure from the
    // result.
    EXPECT_EQ(viewer::WriteViewerSettings(dir.At("SETUP2.INI").c_str(), &s), 0);
    EXPECT_EQ(viewer::WriteViewerSettings(dir.At("MISSING/SETUP2.INI").c_str(), &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // One box for each failed write; the second is the one for the missing folder.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Setup.ini error");
    // Writing does not create the parent folder on the way to its error.
    EXPECT_FALSE(dir.Exists("MISSING"));
    // The two lines come in call order with different reasons: EISDIR where a folder holds the
    // file's name, ENOENT where the parent does not exist.
    EXPECT_EQ(err, "Viewer Setup File Error: cannot write " + dir.At("SETUP2.INI") + ": " + std::strerror(EISDIR) +
                       "\nViewer Setup File Error: cannot write " + dir.At("MISSING/SETUP2.INI") + ": " +
                       std::strerror(ENOENT) + "\n");
}

// What a hand-made or damaged file leaves; every case starts from defaults.
struct TextCase {
    const char* name;
    // A std::string keeps its own length, which the binary case needs: its text begins with a zero
    // byte and is 9 bytes long.
    std::string text;
    std::function<void(const ViewerSettings&)> check;
};

// Each case pairs a text with a check on the settings it yields. A check also looks at fields the
// text leaves alone where the point is that they keep their defaults.
TEST(ViewerSettings, ReadsHandMadeAndDamagedText) {
    // Longer than the 63 characters a scene name keeps. One check captures this string by
    // reference, so it must outlive the table.
    const std::string longName(80, 'N');
    std::string manyFolders;
    // Writes F0 to F39, eight more than a list holds.
    for (int i = 0; i < 40; ++i) manyFolders += "SceneDir=F" + std::to_string(i) + "\n";
    const TextCase cases[] = {
        {"either line end", "MoveSlow=(1)\r\nMoveFast=(2)\nMoveDelay=(3)\r\n",
         [](const ViewerSettings& s) {
             // One text mixes CR LF and LF, so the carriage return must not spoil the value or the
             // line after it.
             EXPECT_EQ(s.moveSlow, 1);
             EXPECT_EQ(s.moveFast, 2);
             EXPECT_EQ(s.moveDelay, 3);
         }},
        {"last line without a line end keeps its last character", "MoveSlow=(1)\nSceneFile=TRACK.SCN",
         [](const ViewerSettings& s) { EXPECT_STREQ(s.sceneFile, "TRACK.SCN"); }},
        {"keys in any case, comments and blank lines", "// saved\n\n  videodriver=(2) // the second\n",
         [](const ViewerSettings& s) { EXPECT_EQ(s.videoDriver, 2); }},
        {"an integer without parentheses loses its first character", "VideoDriver=1\nVideoMode=12\n",
         [](const ViewerSettings& s) {
             // The reader drops the first character after the equals sign, normally the opening
             // parenthesis. From 1 nothing is left, giving 0; from 12 the 2 remains.
             EXPECT_EQ(s.videoDriver, 0);
             EXPECT_EQ(s.videoMode, 2);
         }},
        {"a later key overrides, a list key appends", "Mode=(1)\nMode=(4)\nRootDir=A\nRootDir=B\n",
         [](const ViewerSettings& s) {
             // An integer has one slot, so the last line wins, while a folder line adds to its
             // list in file order.
             EXPECT_EQ(s.mode, 4);
             EXPECT_EQ(Entries(s.rootDirs), (std::vector<std::string>{"A", "B"}));
         }},
        {"a line } ends the data", "Mode=(1)\n}\nOwnship=(9)\n",
         [](const ViewerSettings& s) {
             // The line before the brace counts; the 9 after it is never taken, so ownship keeps
             // its default 3.
             EXPECT_EQ(s.mode, 1);
             EXPECT_EQ(s.ownship, 3);
         }},
        {"a file cut short keeps the later defaults", "VideoDriver=(1)\nVideoMo",
         [](const ViewerSettings& s) {
             // The cut key VideoMo matches no setting, so videoMode and the settings after it stay
             // at their defaults.
             EXPECT_EQ(s.videoDriver, 1);
             EXPECT_EQ(s.videoMode, 0);
             EXPECT_EQ(s.directCloudy, 1644825);
         }},
        {"an unquoted folder with blanks changes case and loses repeated blanks", "SceneDir=C:\\My  Scenes\n",
         [](const ViewerSettings& s) { EXPECT_EQ(Entries(s.sceneDirs), (std::vector<std::string>{"C:\\My SCENES"})); }},
        {"a quoted folder comes back as written", "ShaderDir=\"C:\\My Shaders\"\n",
         [](const ViewerSettings& s) {
             // Quotes keep the case of Shaders. In the unquoted case above, the part after the
             // blanks becomes SCENES and the two blanks shrink to one.
             EXPECT_EQ(Entries(s.shaderDirs), (std::vector<std::string>{"C:\\My Shaders"}));
         }},
        {"a folder holding another key's text is only a folder", "Shadow=(5)\nSceneDir=D:\\MORE Shadow=(7)\n",
         [](const ViewerSettings& s) {
             // Text after the folder key belongs to the folder up to the line end, so Shadow=(7)
             // becomes part of the name, in upper case, and the earlier 5 stands.
             EXPECT_EQ(s.shadow, 5);
             EXPECT_EQ(Entries(s.sceneDirs), (std::vector<std::string>{"D:\\MORE SHADOW=(7)"}));
         }},
        {"an empty folder adds nothing", "AnimDir=\nAnimDir=\"\"\n",
         [](const ViewerSettings& s) { EXPECT_EQ(s.animDirs.count, 0); }},
        {"folders past the 32nd are dropped", manyFolders,
         [](const ViewerSettings& s) {
             // The count is asserted first because the next line reads slot 31, the last of 32.
             // Finding F31 there shows that the first folders are kept and the later ones dropped.
             ASSERT_EQ(s.sceneDirs.count, 32);
             EXPECT_STREQ(s.sceneDirs.entries[31], "F31");
         }},
        {"a long scene name keeps 63 characters", "SceneFile=" + longName + "\n",
         [&](const ViewerSettings& s) { EXPECT_EQ(std::string(s.sceneFile), longName.substr(0, 63)); }},
        {"a scene name is upper-cased and cut at ( or ,", "SceneFile=track (2).scn\n",
         [](const ViewerSettings& s) { EXPECT_STREQ(s.sceneFile, "TRACK "); }},
        {"a folder longer than the reader's line arrives cut", "RootDir=" + std::string(1500, 'R') + "\nMode=(6)\n",
         [](const ViewerSettings& s) {
             // A count of 1 shows that the rest of the 1500 characters does not come back as a
             // second folder. The name is cut to the 255 a list entry holds, and reading resumes
             // properly at the Mode line.
             EXPECT_EQ(s.rootDirs.count, 1);
             EXPECT_EQ(std::string(s.rootDirs.entries[0]), std::string(255, 'R'));
             EXPECT_EQ(s.mode, 6);
         }},
        {"binary rubbish leaves defaults", std::string("\0\x01\xff=()\n\n\n", 9),
         [](const ViewerSettings& s) { EXPECT_EQ(s.shadow, 983040); }},
    };
    for (const TextCase& c : cases) {
        // Adds the case's name to any failure inside its check, since the checks themselves do not
        // print which text they were given.
        SCOPED_TRACE(c.name);
        c.check(Parse(c.text));
    }
}
