// The setup dialog's logic through a fake view: what each control shows at
// start, and what each user action writes into the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/TempFolder.h"
#include "DisplayDriver.h"
#include "SceneFileList.h"
#include "SetupDialog.h"
#include "SysInfo.h"
#include "ViewerSettings.h"

using namespace viewer;

namespace {

// Remembers what the logic shows; the test plays the user.
class FakeView : public SetupDialogView {
public:
    // The defaults describe a control the logic has not touched: enabled, unticked and with
    // nothing selected. An expectation of one of these values therefore also holds when the logic
    // made no call.
    struct Control {
        std::vector<std::string> items;
        int32_t selected = -1;
        bool checked = false;
        bool enabled = true;
        std::string text;
        int32_t low = 0, high = 0, pos = 0;
    };

    // Clearing also drops the selection, so a test sees -1 until the logic selects an item again
    // after refilling the list.
    void ClearItems(int32_t id) override {
        c[id].items.clear();
        c[id].selected = -1;
    }
    void AddItem(int32_t id, const std::string& text) override { c[id].items.push_back(text); }
    void SelectItem(int32_t id, int32_t index) override { c[id].selected = index; }
    int32_t SelectedItem(int32_t id) const override { return Get(id).selected; }
    // at() throws for an index outside the list; -1 becomes a huge size_t and throws too, so
    // reading an item without a selection fails the test instead of returning garbage.
    std::string ItemText(int32_t id, int32_t index) const override { return Get(id).items.at(size_t(index)); }
    int32_t ItemCount(int32_t id) const override { return int32_t(Get(id).items.size()); }
    void SetChecked(int32_t id, bool checked) override { c[id].checked = checked; }
    bool IsChecked(int32_t id) const override { return Get(id).checked; }
    void SetEnabled(int32_t id, bool enabled) override { c[id].enabled = enabled; }
    void SetText(int32_t id, const std::string& text) override { c[id].text = text; }
    void SetSpinRange(int32_t id, int32_t low, int32_t high) override {
        c[id].low = low;
        c[id].high = high;
    }
    // The position is stored as given, without limiting it to the range, so any clamping a test
    // observes was done by the logic.
    void SetSpinPos(int32_t id, int32_t pos) override { c[id].pos = pos; }
    int32_t SpinPos(int32_t id) const override { return Get(id).pos; }
    // Plays the colour dialog from a queue. Answers are 64 bits wide so that -1 cannot be confused
    // with a colour. An empty queue counts as cancelled, and a cancelled pick is still counted but
    // leaves *colorref as it was.
    bool PickColor(uint32_t* colorref) override {
        ++colorPicks;
        if (colorAnswers.empty()) return false;
        const int64_t answer = colorAnswers.front();
        colorAnswers.pop_front();
        if (answer < 0) return false;
        *colorref = uint32_t(answer);
        return true;
    }
    // An empty answer means cancelled: it returns false, although *path has then been overwritten
    // with the empty string. With no answers queued, *path is not touched.
    bool BrowseFolder(std::string* path) override {
        if (folderAnswers.empty()) return false;
        *path = folderAnswers.front();
        folderAnswers.pop_front();
        return !path->empty();
    }
    void RepaintSwatches() override { ++repaints; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void Close() override { ++closes; }

    // Unknown ids share one static default Control, so reading never adds an entry to the map and
    // the returned reference does not dangle.
    const Control& Get(int32_t id) const {
        static const Control none;
        auto it = c.find(id);
        return it == c.end() ? none : it->second;
    }

    std::map<int32_t, Control> c;
    std::deque<int64_t> colorAnswers;       // -1: cancelled
    std::deque<std::string> folderAnswers;  // "": cancelled
    std::vector<std::string> messages;
    int colorPicks = 0, repaints = 0, closes = 0;
};

// A driver with the given modes: width, height, format, refresh, windowed.
struct ModeSpec {
    int32_t w, h;
    PixelFormatCode format;
    int32_t refresh;
    bool windowed;
};

// Modes are added in the order listed, so a mode's position in the braces is the mode number that
// settings.videoMode is compared with.
std::unique_ptr<DisplayDriver> MakeDriver(const char* name, std::initializer_list<ModeSpec> modes, uint32_t fsaa = 0,
                                          bool canWindow = false) {
    auto d = std::make_unique<DisplayDriver>(0);
    d->SetName(name);
    for (const ModeSpec& m : modes) {
        d->AddMode(m.w, m.h, m.format, m.refresh);
        // The mode just added is the last one, hence the count less one.
        if (m.windowed) d->GetMode(d->GetModeCount(0) - 1)->SetFlags(DMF_WINDOWED);
    }
    if (fsaa) d->SetFSAAModes(fsaa);
    if (canWindow) d->SetCapsFlags(DDC_WINDOWED);
    return d;
}

class SetupDialogTest : public ::testing::Test {
protected:
    SetupDialogTest() {
        // Mode numbers 0 and 1 are 640 x 480, 2 to 4 are 800 x 600 and 5 is 1024 x 768. The tests
        // below rely on this order, and on 800 x 600 being the one size that cannot run in a
        // window.
        drivers.push_back(MakeDriver("Soft A",
                                     {{640, 480, PFC_X8R8G8B8, 60, true},
                                      {640, 480, PFC_X8R8G8B8, 75, true},
                                      {800, 600, PFC_R5G6B5, 60, false},
                                      {800, 600, PFC_R5G6B5, 72, false},
                                      {800, 600, PFC_R5G6B5, 85, false},
                                      {1024, 768, PFC_A8R8G8B8, 60, true}},
                                     FSAA_2 | FSAA_3 | 0x10000, true));
        // The second driver has one mode and neither windowed nor FSAA support; the third has no
        // modes at all.
        drivers.push_back(MakeDriver("Soft B", {{320, 240, PFC_R8G8B8, 70, false}}));
        drivers.push_back(MakeDriver("Empty", {}));
        folder.MakeFolder("scenes");
        folder.WriteFile("scenes/one.scn", "//DescFile=\"First scene\"\n");
        folder.WriteFile("scenes/two.scn", "MESHFILE=(X.VXR)\n");
        // A folder that exists but holds no scene files, for the "nothing to load" cases.
        folder.MakeFolder("bare");
        settings.sceneDirs.Add(folder.At("scenes").c_str());
        settings.sceneDirs.Add(folder.At("bare").c_str());
        settings.rootDirs.Add("/ROOT/A");
        settings.rootDirs.Add("/ROOT/B");
    }

    // Builds the lists and starts the dialog, as the runner does.
    void Start() {
        // Building the scene list empties the animation list, so the animations have to be filled
        // afterwards, and only when they are in use. Calling Start again keeps the settings of the
        // previous run.
        BuildSceneFileList(settings, &scenes, &anims);
        if (settings.applyAnim) BuildAnimFileList(settings, &anims);
        SetupDialogContext context;
        context.settings = &settings;
        context.scenes = &scenes;
        context.anims = &anims;
        for (auto& d : drivers) context.drivers.push_back(d.get());
        context.sysInfo = sysInfo;
        context.setRootPath = [this](const char* path) {
            rootPaths.push_back(path);
            return 0;
        };
        // The context holds raw pointers into this fixture, so everything a test wants shown at
        // the start, such as sysInfo or a third folder, must be set before Start.
        logic = std::make_unique<SetupDialogLogic>(context, &view);
        logic->InitDialog();
    }
    // The user's actions.
    void Choose(int32_t id, int32_t index) {
        // The control changes first and the notification follows, because the logic reads the new
        // state back from the view.
        view.c[id].selected = index;
        logic->Command(id);
    }
    void Click(int32_t id) {
        // Push buttons go through here as well; for them the flipped tick has no meaning. The
        // enabled state is not consulted, so a test can click a disabled control.
        view.c[id].checked = !view.c[id].checked;
        logic->Command(id);
    }
    void Spin(int32_t id, int32_t pos) {
        view.c[id].pos = pos;
        logic->Scroll(id);
    }
    const FakeView::Control& C(int32_t id) const { return view.Get(id); }

    std::vector<std::unique_ptr<DisplayDriver>> drivers;
    TempFolder folder;
    ViewerSettings settings;
    SceneFileList scenes, anims;
    // Null in most tests, so the dialog has to start without system information.
    const SysInfo* sysInfo = nullptr;
    FakeView view;
    std::vector<std::string> rootPaths;
    // Declared last and so destroyed first, while the view, the lists and the drivers it points to
    // still exist.
    std::unique_ptr<SetupDialogLogic> logic;
};

TEST_F(SetupDialogTest, StartShowsDriversModesAndRates) {
    settings.videoMode = 1;  // 640 x 480 at 75 Hz
    settings.videoRefresh = 75;
    Start();
    EXPECT_EQ(C(IDC_DRIVER_LIST).items, (std::vector<std::string>{"Soft A", "Soft B", "Empty"}));
    EXPECT_EQ(C(IDC_DRIVER_LIST).selected, 0);
    // One item per distinct size and format; bits from the format (16 for
    // R5G6B5, 32 for A8R8G8B8) or the mode's depth.
    EXPECT_EQ(C(IDC_MODE_LIST).items,
              (std::vector<std::string>{"640  x 480  32 bit", "800  x 600  16 bit", "1024 x 768  32 bit"}));
    // The stored mode is number 1, yet item 0 is selected: modes 0 and 1 differ only in refresh
    // rate and share one item.
    EXPECT_EQ(C(IDC_MODE_LIST).selected, 0);
    EXPECT_EQ(C(IDC_REFRESH_LIST).items, (std::vector<std::string>{"60 Hz", "75 Hz"}));
    EXPECT_EQ(C(IDC_REFRESH_LIST).selected, 1);
    EXPECT_EQ(settings.modeWidth, 640);
    EXPECT_EQ(settings.modeHeight, 480);
    EXPECT_EQ(settings.modeFormat, int32_t(PFC_X8R8G8B8));
    EXPECT_TRUE(C(IDC_WINDOWED).enabled);
}

TEST_F(SetupDialogTest, OutOfRangeDriverAndModeFallBackToFirst) {
    settings.videoDriver = 7;
    settings.videoMode = 40;
    Start();
    // There are three drivers and six modes, so 7 and 40 are both out of range. The corrected
    // numbers are written back to the settings, not just shown.
    EXPECT_EQ(settings.videoDriver, 0);
    EXPECT_EQ(settings.videoMode, 0);
    EXPECT_EQ(settings.modeWidth, 640);
    EXPECT_EQ(C(IDC_DRIVER_LIST).selected, 0);
}

TEST_F(SetupDialogTest, UnlistedStoredRateBecomesTheRateShown) {
    settings.videoRefresh = 100;
    Start();
    EXPECT_EQ(C(IDC_REFRESH_LIST).selected, 0);
    // The list offers 60 and 75 Hz. The setting is changed to match the first item, so that it
    // agrees with what the user sees.
    EXPECT_EQ(settings.videoRefresh, 60);
}

TEST_F(SetupDialogTest, ModeChoiceTakesLastRateAndItsModeNumber) {
    Start();
    Choose(IDC_MODE_LIST, 1);  // 800 x 600 16 bit: modes 2, 3, 4 at 60, 72, 85 Hz
    EXPECT_EQ(settings.modeWidth, 800);
    EXPECT_EQ(settings.modeHeight, 600);
    EXPECT_EQ(settings.modeFormat, int32_t(PFC_R5G6B5));
    EXPECT_EQ(C(IDC_REFRESH_LIST).items, (std::vector<std::string>{"60 Hz", "72 Hz", "85 Hz"}));
    EXPECT_EQ(C(IDC_REFRESH_LIST).selected, 2);
    EXPECT_EQ(settings.videoRefresh, 85);
    // The mode number follows the rate: the group starts at mode 2 and its last rate, 85 Hz, is
    // two further on, giving 4.
    EXPECT_EQ(settings.videoMode, 4);
    // The driver itself supports windows here; the box is disabled because the chosen mode lacks
    // DMF_WINDOWED.
    EXPECT_FALSE(C(IDC_WINDOWED).enabled);
    // Picking a rate finds the mode with that rate.
    const struct { int32_t item, rate, mode; } rates[] = {{0, 60, 2}, {1, 72, 3}, {2, 85, 4}};
    for (const auto& r : rates) {
        Choose(IDC_REFRESH_LIST, r.item);
        EXPECT_EQ(settings.videoRefresh, r.rate);
        EXPECT_EQ(settings.videoMode, r.mode);
    }
    Choose(IDC_MODE_LIST, 2);
    // Item 2 is mode 5, since the two items before it stand for five modes.
    EXPECT_EQ(settings.videoMode, 5);
    EXPECT_TRUE(C(IDC_WINDOWED).enabled);
}

TEST_F(SetupDialogTest, DriverChangeResetsModeAndForcesFullScreen) {
    settings.windowMode = 1;
    Start();
    EXPECT_TRUE(C(IDC_WINDOWED).checked);
    Choose(IDC_MODE_LIST, 2);
    Choose(IDC_DRIVER_LIST, 1);
    EXPECT_EQ(settings.videoDriver, 1);
    EXPECT_EQ(settings.videoMode, 0);
    EXPECT_EQ(C(IDC_MODE_LIST).items, (std::vector<std::string>{"320  x 240  24 bit"}));
    EXPECT_EQ(settings.modeWidth, 320);
    EXPECT_EQ(settings.modeFormat, int32_t(PFC_R8G8B8));
    // 1 stands for windowed and 2 for full screen. The new driver's mode cannot be windowed, so
    // the value is changed along with the tick.
    EXPECT_EQ(settings.windowMode, 2);
    EXPECT_FALSE(C(IDC_WINDOWED).checked);
    EXPECT_FALSE(C(IDC_WINDOWED).enabled);
    // A driver without modes keeps the mode settings and lists nothing.
    Choose(IDC_DRIVER_LIST, 2);
    EXPECT_TRUE(C(IDC_MODE_LIST).items.empty());
    // 320 is left over from the previous driver, as there is no mode to take a new size from.
    EXPECT_EQ(settings.modeWidth, 320);
    // A notification without a selection changes nothing.
    Choose(IDC_DRIVER_LIST, -1);
    EXPECT_EQ(settings.videoDriver, 2);
}

TEST_F(SetupDialogTest, WindowedToggleWritesOneOrTwo) {
    Start();
    Click(IDC_WINDOWED);
    EXPECT_EQ(settings.windowMode, 1);
    Click(IDC_WINDOWED);
    EXPECT_EQ(settings.windowMode, 2);
}

TEST_F(SetupDialogTest, FsaaListOffersTheDriversChoices) {
    Start();
    EXPECT_TRUE(C(IDC_FSAA).enabled);
    EXPECT_FALSE(C(IDC_FSAA_LIST).enabled);
    Click(IDC_FSAA);
    EXPECT_EQ(settings.fsaa, 1);
    // Multisample rows first, then supersample rows in table order (4 = 3x).
    EXPECT_EQ(C(IDC_FSAA_LIST).items,
              (std::vector<std::string>{"Level 1 MultiSample", "2x SuperSample", "3x SuperSample"}));
    EXPECT_EQ(C(IDC_FSAA_LIST).selected, 1);  // FSAA 1 is "2x SuperSample"
    Choose(IDC_FSAA_LIST, 2);
    EXPECT_EQ(settings.fsaa, 4);
    Choose(IDC_FSAA_LIST, 0);
    // The row number is not the stored value: row 0 stands for 0x10000, so the logic has to map
    // rows of the filtered list back to table entries.
    EXPECT_EQ(settings.fsaa, 0x10000);
    Click(IDC_FSAA);
    EXPECT_EQ(settings.fsaa, 0);
    EXPECT_TRUE(C(IDC_FSAA_LIST).items.empty());
    EXPECT_TRUE(C(IDC_FSAA).enabled);  // the driver offers some
}

TEST_F(SetupDialogTest, FsaaTableValues) {
    const struct {
        const char* label;
        uint32_t value;
    } expected[] = {{"5x SuperSample", 8},
                    {"6x SuperSample", 0x10},
                    {"16x SuperSample", 0x4000},
                    {"4x SuperSample", 2},
                    {"Level 6 MultiSample", 0x200000}};
    for (const auto& e : expected) {
        // The starting value matches none of the expected ones, so a label absent from the table
        // fails. The values do not rise with the sample count: 4x is 2 while 3x is 4.
        uint32_t value = 0xFFFFFFFF;
        for (const FsaaChoice& c : kFsaaChoices)
            if (std::string(c.label) == e.label) value = c.value;
        EXPECT_EQ(value, e.value) << e.label;
    }
}

TEST_F(SetupDialogTest, FsaaToggleOnDriverWithoutChoices) {
    settings.videoDriver = 1;
    Start();
    Click(IDC_FSAA);
    // Ticking stores 1 even though this driver has no row for it, which leaves the list empty and
    // without a selection.
    EXPECT_EQ(settings.fsaa, 1);
    EXPECT_TRUE(C(IDC_FSAA_LIST).items.empty());
    EXPECT_EQ(C(IDC_FSAA_LIST).selected, -1);
    Click(IDC_FSAA);
    // Once unticked, the box is disabled because there is nothing to offer. On the first driver it
    // stays enabled.
    EXPECT_FALSE(C(IDC_FSAA).enabled);
}

TEST_F(SetupDialogTest, ShaderLevelRadios) {
    settings.shaderLevel = 2;
    Start();
    const int32_t buttons[] = {IDC_LEVEL_DX7, IDC_LEVEL_DX8, IDC_LEVEL_DX9, IDC_LEVEL_AUTO};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(C(buttons[i]).checked, i == 2);
    for (int i = 0; i < 4; ++i) {
        // The fake view does not group radio buttons, so the test clears the others by hand before
        // ticking one. The position in the array is the level expected in the settings.
        for (int32_t b : buttons) view.c[b].checked = false;
        view.c[buttons[i]].checked = true;
        logic->Command(buttons[i]);
        EXPECT_EQ(settings.shaderLevel, i);
    }
}

TEST_F(SetupDialogTest, ShadowTogglesTouchOnlyTheirBits) {
    Start();  // default 0xF0000
    const int32_t toggles[] = {IDC_STATIC_CAST, IDC_MOVING_CAST, IDC_MOVING_RECV};
    for (int32_t t : toggles) EXPECT_TRUE(C(t).checked);
    Click(IDC_STATIC_CAST);
    // Each box owns one bit: static cast 0x10000, moving cast 0x20000, moving receive 0x40000.
    // Clearing the first takes 0xF0000 to 0xE0000.
    EXPECT_EQ(settings.shadow, 0xE0000);
    Click(IDC_MOVING_RECV);
    EXPECT_EQ(settings.shadow, 0xA0000);
    Click(IDC_MOVING_CAST);
    EXPECT_EQ(settings.shadow, 0x80000);  // bit 0x80000 is never touched
    Click(IDC_STATIC_CAST);
    EXPECT_EQ(settings.shadow, 0x90000);
}

TEST_F(SetupDialogTest, SpinsSetDetailAndMoveValues) {
    settings.lowDetail = 0x10002;  // only the low 16 bits show
    Start();
    EXPECT_EQ(C(IDC_DETAIL_SPIN).pos, 2);
    EXPECT_EQ(C(IDC_DETAIL_SPIN).high, 4);
    EXPECT_EQ(C(IDC_SLOW_TEXT).text, "0.008000");  // 8 x 0.001
    EXPECT_EQ(C(IDC_FAST_TEXT).text, "0.080000");
    EXPECT_EQ(C(IDC_DELAY_TEXT).text, "2.000000");
    EXPECT_EQ(C(IDC_SLOW_SPIN).high, 32768);
    Spin(IDC_DETAIL_SPIN, 3);
    // The stored value was 0x10002; a spin writes the plain position, so the upper bits are gone
    // afterwards.
    EXPECT_EQ(settings.lowDetail, 3);
    Spin(IDC_DETAIL_SPIN, 9);  // clamped to the range
    EXPECT_EQ(settings.lowDetail, 4);
    const struct {
        int32_t spin, text;
        // A pointer to member lets one loop check that each spin writes its own field and its own
        // text.
        int32_t ViewerSettings::*field;
        int32_t value;
        const char* shown;
    } moves[] = {{IDC_SLOW_SPIN, IDC_SLOW_TEXT, &ViewerSettings::moveSlow, 15, "0.015000"},
                 {IDC_FAST_SPIN, IDC_FAST_TEXT, &ViewerSettings::moveFast, 1234, "1.234000"},
                 {IDC_DELAY_SPIN, IDC_DELAY_TEXT, &ViewerSettings::moveDelay, 32768, "32.768000"}};
    for (const auto& m : moves) {
        Spin(m.spin, m.value);
        EXPECT_EQ(settings.*m.field, m.value);
        EXPECT_EQ(C(m.text).text, m.shown);
    }
}

TEST_F(SetupDialogTest, SceneListShowsDescriptionsAndFollowsFolder) {
    std::snprintf(settings.sceneFile, sizeof settings.sceneFile, "TWO.SCN");
    Start();
    EXPECT_EQ(C(IDC_SCENEFILE_LIST).items, (std::vector<std::string>{"First scene", "TWO.SCN"}));
    // The list shows descriptions, but the stored file name decides the selection: TWO.SCN comes
    // second in name order.
    EXPECT_EQ(C(IDC_SCENEFILE_LIST).selected, 1);
    Choose(IDC_SCENEFILE_LIST, 0);
    EXPECT_STREQ(settings.sceneFile, "ONE.SCN");
    EXPECT_EQ(scenes.selected, 0);
    // A folder without scene files.
    Choose(IDC_SCENEDIR_LIST, 1);
    EXPECT_EQ(settings.sceneDirs.selected, 1);
    EXPECT_TRUE(C(IDC_SCENEFILE_LIST).items.empty());
    // The message takes the place of the file name in the settings, and OK below is refused while
    // it stands there.
    EXPECT_STREQ(settings.sceneFile, "No Scenefiles Found");
    // OK with nothing to load says so and does nothing else; Exit still
    // ends.
    logic->Command(IDC_SETUP_OK);
    // 1 means still undecided; OK gives 0 and Exit gives -1.
    EXPECT_EQ(logic->Result(), 1);
    EXPECT_EQ(view.closes, 0);
    EXPECT_EQ(view.messages, (std::vector<std::string>{"No Scenefiles Found"}));
    Choose(IDC_SCENEDIR_LIST, 0);
    // The placeholder matches no file, so returning to the folder selects its first scene.
    EXPECT_STREQ(settings.sceneFile, "ONE.SCN");
}

TEST_F(SetupDialogTest, OkAndExitSetResultAndClose) {
    for (int32_t id : {IDC_SETUP_OK, IDC_SETUP_EXIT}) {
        // A fresh view resets the count of closes, which would otherwise carry over from the first
        // round.
        view = FakeView();
        Start();
        logic->Command(id);
        EXPECT_EQ(logic->Result(), id == IDC_SETUP_OK ? 0 : -1);
        EXPECT_EQ(view.closes, 1);
    }
}

TEST_F(SetupDialogTest, BrowsingAddsUpperCasedFolders) {
    folder.WriteFile("new/x.scn", "");
    Start();
    view.folderAnswers = {folder.At("new"), "/tmp/other", ""};
    Click(IDC_SCENEDIR_BROWSE);
    ASSERT_EQ(settings.sceneDirs.count, 3);
    std::string upper = folder.At("new");
    // std::toupper is undefined for negative values, so a char above 127 has to pass through
    // unsigned char.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(std::string(settings.sceneDirs.entries[2]), upper);
    EXPECT_EQ(settings.sceneDirs.selected, 2);
    EXPECT_EQ(C(IDC_SCENEDIR_LIST).selected, 2);
    // The upper-cased folder still finds the lower-case one on disk.
    EXPECT_STREQ(settings.sceneFile, "X.SCN");
    Click(IDC_SCENEDIR_BROWSE);
    EXPECT_EQ(settings.sceneDirs.count, 4);
    EXPECT_STREQ(settings.sceneFile, "No Scenefiles Found");
    Click(IDC_SCENEDIR_BROWSE);  // cancelled
    EXPECT_EQ(settings.sceneDirs.count, 4);
    // The same folder again is selected, not added.
    view.folderAnswers = {"/tmp/other"};
    // The selection is moved away first; without this, entry 3 would already be selected and the
    // check below would prove nothing.
    Choose(IDC_SCENEDIR_LIST, 0);
    Click(IDC_SCENEDIR_BROWSE);
    EXPECT_EQ(settings.sceneDirs.count, 4);
    EXPECT_EQ(settings.sceneDirs.selected, 3);
}

TEST_F(SetupDialogTest, FullFolderListTakesNoMore) {
    ViewerSettings& s = settings;
    // Add accepts the same name repeatedly and returns false once the list is full. Skipping a
    // folder that is already listed happens in browsing, not here.
    while (s.shaderDirs.Add("/S")) {}
    Start();
    view.folderAnswers = {"/t/new"};
    Click(IDC_SHADERDIR_BROWSE);
    EXPECT_EQ(s.shaderDirs.count, FolderList::kMaxEntries);
    EXPECT_EQ(C(IDC_SHADERDIR_LIST).items.size(), size_t(FolderList::kMaxEntries));
}

TEST_F(SetupDialogTest, RootFolderReachesTheEngine) {
    settings.rootDirs.selected = 1;
    Start();
    // The engine is told at start even when the box is unticked: the empty path stands for no root
    // folder.
    EXPECT_EQ(rootPaths, (std::vector<std::string>{""}));  // unticked at start
    Click(IDC_USEROOTDIR);
    EXPECT_EQ(settings.useRootDir, 1);
    EXPECT_EQ(rootPaths.back(), "/ROOT/B");
    Click(IDC_USEROOTDIR);
    EXPECT_EQ(rootPaths.back(), "");
    Choose(IDC_ROOTDIR_LIST, 0);  // taken even while unticked
    EXPECT_EQ(rootPaths.back(), "/ROOT/A");
    view.folderAnswers = {"/root/c"};
    Click(IDC_ROOTDIR_BROWSE);
    // Browsing passes the new folder on in upper case, also while the box is unticked.
    EXPECT_EQ(rootPaths.back(), "/ROOT/C");
}

TEST_F(SetupDialogTest, AnimationControlsFollowApply) {
    folder.WriteFile("anims/walk.anm", "x");
    settings.animDirs.Add(folder.At("anims").c_str());
    Start();
    EXPECT_FALSE(C(IDC_ANIMFILE_LIST).enabled);
    EXPECT_FALSE(C(IDC_ANIMDIR_LIST).enabled);
    Click(IDC_APPLYANIM);
    EXPECT_EQ(settings.applyAnim, 1);
    EXPECT_TRUE(C(IDC_ANIMFILE_LIST).enabled);
    // The files are read only when the box is ticked; Start skipped them because applyAnim was 0.
    EXPECT_EQ(C(IDC_ANIMFILE_LIST).items, (std::vector<std::string>{"WALK.ANM"}));
    EXPECT_EQ(C(IDC_ANIMDIR_LIST).items.size(), 1u);
    Choose(IDC_ANIMFILE_LIST, 0);
    EXPECT_STREQ(settings.animFile, "WALK.ANM");
    Click(IDC_APPLYANIM);
    EXPECT_EQ(settings.applyAnim, 0);
    // Unticking empties the list as well as disabling the controls, so ticking again has to refill
    // it.
    EXPECT_TRUE(C(IDC_ANIMFILE_LIST).items.empty());
    EXPECT_FALSE(C(IDC_ANIMDIR_BROWSE).enabled);
}

TEST_F(SetupDialogTest, SwatchesPickColoursAndRepaint) {
    Start();
    view.colorAnswers = {0x123456, -1};
    Click(1255);  // day, direct
    EXPECT_EQ(settings.directDay, 0x123456);
    EXPECT_EQ(logic->SwatchColor(1255), 0x123456u);
    Click(1264);  // sunny, direct: cancelled
    // White was the value before the click, and a cancelled pick keeps it.
    EXPECT_EQ(settings.directSunny, 0xFFFFFF);
    EXPECT_EQ(view.colorPicks, 2);
    // Two repaints for two clicks: the swatches are redrawn after a cancelled pick too.
    EXPECT_EQ(view.repaints, 2);
    // The pairing of the twelve swatches.
    EXPECT_EQ(logic->SwatchColor(1260), uint32_t(settings.ambientSunny));
    EXPECT_EQ(logic->SwatchColor(1262), uint32_t(settings.ambientCloudy));
    EXPECT_EQ(logic->SwatchColor(1261), 0u);
}

TEST_F(SetupDialogTest, InformationTexts) {
    SysInfo info;
    info.mClass = 5;
    std::snprintf(info.mProcessorText, sizeof info.mProcessorText, "CPU");
    info.mClock = 2000;
    const uint32_t MB = 1u << 20;
    // Exact multiples of 512 KB are divided; others gain 4 MB and drop to a
    // multiple of 4: 255.5 MB -> 256, 1000 MB + 1 -> (1004) -> 1004.
    const struct {
        uint32_t bytes;
        int32_t mb;
    } cases[] = {{256 * MB, 256}, {255 * MB + MB / 2, 255}, {1000 * MB + 1, 1004}, {1001 * MB + 7, 1004}};
    // Traced: 255.5 MB is 511 x 512 KB, so it is simply divided, and the integer result is 255.
    // 1001 MB + 7 is no such multiple: 1005 after adding 4, then down to 1004.
    for (const auto& c : cases) {
        info.mTotalPhys = c.bytes;
        sysInfo = &info;
        view = FakeView();
        Start();
        EXPECT_EQ(C(IDC_RATING_TEXT).text, "Class 5");
        char expected[64];
        std::snprintf(expected, sizeof expected, "CPU 2000 MHz  %d MB", c.mb);
        EXPECT_EQ(C(IDC_SYSTEM_TEXT).text, expected) << c.bytes;
    }
    // 63 MB + 5 bytes becomes 65 MB after adding 2, and rounding down to an even number gives 64.
    drivers[0]->SetVideoMemory(int32_t(63 * MB + 5));  // + 2 MB, to a multiple of 2: 64
    view = FakeView();
    Start();
    EXPECT_EQ(C(IDC_VIDEO_TEXT).text, "Soft A  64 MB");
}

}  // namespace
