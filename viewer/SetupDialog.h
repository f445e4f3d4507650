// The setup dialog's logic, free of any toolkit: every control writes
// straight into the ViewerSettings and the two file lists, and the dialog
// speaks to its controls only through SetupDialogView, keyed by control id.
// SetupDialogQt is the real view; tests use a fake one.
//
// Handlers run only on user actions (a selection changed, a button clicked,
// a spin stepped); the logic's own changes to controls notify nobody.
//
// Departures from the dialog as first designed, each for a fault:
// - a notification without a selection, a driver without modes, a mode
//   without refresh rates and a full folder list change nothing;
// - choosing a mode or a refresh rate keeps VIDEOMODE on the mode with the
//   rate shown, and when the stored rate is not in the list the rate shown
//   (item 0) becomes the stored one;
// - OK with no scene file in the list is ignored (nothing could load).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DisplayDriver;
class SysInfo;

namespace viewer {

struct ViewerSettings;
struct SceneFileList;
struct FolderList;

// Control ids of the dialog.
enum SetupControl : int32_t {
    IDC_SETUP_OK = 1,
    IDC_SETUP_EXIT = 2,
    IDC_SCENEDIR_BROWSE = 1219,
    IDC_ROOTDIR_BROWSE = 1220,
    IDC_SHADERDIR_BROWSE = 1221,
    IDC_ANIMDIR_BROWSE = 1226,
    IDC_APPLYANIM = 1227,
    IDC_DETAIL_SPIN = 1232,
    IDC_DETAIL_TEXT = 1233,
    IDC_FSAA = 1234,
    IDC_FSAA_LIST = 1235,
    IDC_REFRESH_LIST = 1236,
    IDC_LEVEL_DX7 = 1237,
    IDC_LEVEL_DX8 = 1238,
    IDC_LEVEL_DX9 = 1239,
    IDC_LEVEL_AUTO = 1242,
    IDC_USEROOTDIR = 1243,
    IDC_FAST_TEXT = 1244,
    IDC_FAST_SPIN = 1245,
    IDC_SLOW_TEXT = 1246,
    IDC_SLOW_SPIN = 1247,
    IDC_DELAY_TEXT = 1250,
    IDC_DELAY_SPIN = 1251,
    IDC_STATIC_CAST = 1265,
    IDC_MOVING_CAST = 1266,
    IDC_MOVING_RECV = 1267,
    IDC_SCENEFILE_LIST = 31012,
    IDC_ANIMFILE_LIST = 31013,
    IDC_DRIVER_LIST = 31014,
    IDC_MODE_LIST = 31015,
    IDC_ANIMDIR_LIST = 31016,
    IDC_WINDOWED = 31022,
    IDC_SYSTEM_TEXT = 31042,
    IDC_VIDEO_TEXT = 31043,
    IDC_RATING_TEXT = 31050,
    IDC_SCENEDIR_LIST = 31201,
    IDC_ROOTDIR_LIST = 31202,
    IDC_SHADERDIR_LIST = 31203,
};

// One colour swatch: its control and the setting it shows.
struct ColorSwatch {
    int32_t id;
    int32_t ViewerSettings::*color;
};
// The twelve swatches: ambient and direct for dawn, day, dusk, night, sunny
// and cloudy.
extern const ColorSwatch kColorSwatches[12];

// An anti-aliasing choice: its label and the FSAA value (also the driver
// capability bit that offers it).
struct FsaaChoice {
    const char* label;
    uint32_t value;
};
extern const FsaaChoice kFsaaChoices[12];

class SetupDialogView {
public:
    virtual ~SetupDialogView() = default;
    // Lists (drop-down lists and combos).
    virtual void ClearItems(int32_t id) = 0;
    virtual void AddItem(int32_t id, const std::string& text) = 0;
    virtual void SelectItem(int32_t id, int32_t index) = 0;  // -1: none
    virtual int32_t SelectedItem(int32_t id) const = 0;      // -1: none
    virtual std::string ItemText(int32_t id, int32_t index) const = 0;
    virtual int32_t ItemCount(int32_t id) const = 0;
    // Toggles and radio buttons.
    virtual void SetChecked(int32_t id, bool checked) = 0;
    virtual bool IsChecked(int32_t id) const = 0;
    // Any control.
    virtual void SetEnabled(int32_t id, bool enabled) = 0;
    virtual void SetText(int32_t id, const std::string& text) = 0;
    // Spins.
    virtual void SetSpinRange(int32_t id, int32_t low, int32_t high) = 0;
    virtual void SetSpinPos(int32_t id, int32_t pos) = 0;
    virtual int32_t SpinPos(int32_t id) const = 0;
    // The user's choices: false when cancelled.
    virtual bool PickColor(uint32_t* colorref) = 0;
    virtual bool BrowseFolder(std::string* path) = 0;
    virtual void RepaintSwatches() = 0;
    // Ends the dialog's loop.
    virtual void Close() = 0;
};

struct SetupDialogContext {
    ViewerSettings* settings = nullptr;
    SceneFileList* scenes = nullptr;
    SceneFileList* anims = nullptr;
    std::vector<DisplayDriver*> drivers;
    const SysInfo* sysInfo = nullptr;  // null: the information texts stay empty
    // The engine's root folder; "" for none.
    std::function<int32_t(const char*)> setRootPath;
    // Esc may still be held from what came before (the scene it ended, a
    // message box): the dialog takes Esc only once it has seen it released.
    bool escapeMayBeHeld = false;
};

class SetupDialogLogic {
public:
    SetupDialogLogic(const SetupDialogContext& context, SetupDialogView* view) : mContext(context), mView(view) {}

    // The outcome: 1 while the dialog is up, 0 after OK, -1 after Exit.
    int32_t Result() const { return mResult; }

    void InitDialog();
    // The user chose, clicked or ticked control id.
    void Command(int32_t id);
    // The user stepped spin id.
    void Scroll(int32_t id);
    // The colour of swatch id (0 for an unknown id).
    uint32_t SwatchColor(int32_t id) const;

    // The text a mode item shows, and the folder browser's title.
    static std::string ModeText(int32_t width, int32_t height, int32_t depth, int32_t format);
    static constexpr const char* kBrowseTitle = "Select Mesh Directory";

private:
    DisplayDriver* Driver() const;
    void FillModeList(DisplayDriver* driver);
    void FillRefreshList(DisplayDriver* driver, bool keepStored);
    void UpdateWindowedToggle(DisplayDriver* driver);
    void FillFsaaList(DisplayDriver* driver, bool disable);
    void FillFileList(int32_t id, const SceneFileList& list);
    void FillFolderList(int32_t id, const FolderList& list);
    void SceneFolderChanged();
    void AnimFolderChanged();
    // Browses into the next free entry; false when nothing was added.
    bool BrowseInto(int32_t listId, FolderList* list);
    void SetRootFromSelection();
    void ShowMoveValue(int32_t textId, int32_t value);

    SetupDialogContext mContext;
    SetupDialogView* mView;
    int32_t mResult = 1;
};

}  // namespace viewer
