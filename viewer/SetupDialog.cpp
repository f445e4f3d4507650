/*
 * Fills the setup controls from the settings, then turns each user action into a change of those
 * settings. InitDialog has to run first: it replaces a bad driver or mode number and sets the spin
 * ranges. After that Command and Scroll take one control id at a time, read the control's state
 * back through the view, write the setting and refill the controls that depend on it. Rows of the
 * drop-down lists are used as indexes into the driver's modes, the file lists and the folder
 * lists, so each list must be filled in the order of its source. The outcome stays at 1 until OK
 * or Exit sets it and closes the view.
 */
#include "SetupDialog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "DisplayDriver.h"
#include "SceneFileList.h"
#include "SysInfo.h"
#include "ViewerSettings.h"

namespace viewer {

// Ties a control id to a settings member, so that SwatchColor and Command handle a colour with one
// loop; a new swatch needs only a row here and the larger array size.
const ColorSwatch kColorSwatches[12] = {
    {1252, &ViewerSettings::ambientDawn},   {1253, &ViewerSettings::directDawn},
    {1254, &ViewerSettings::ambientDay},    {1255, &ViewerSettings::directDay},
    {1256, &ViewerSettings::ambientDusk},   {1257, &ViewerSettings::directDusk},
    {1258, &ViewerSettings::ambientNight},  {1259, &ViewerSettings::directNight},
    {1260, &ViewerSettings::ambientSunny},  {1264, &ViewerSettings::directSunny},
    {1262, &ViewerSettings::ambientCloudy}, {1263, &ViewerSettings::directCloudy},
};

// The order matters twice: rows appear in the list in this order, and the entries before
// kFirstSuperSample are tested as multisample. The labels must stay distinct, because Command
// finds the value again by its label. Values do not rise with the labels (3x is 4, 4x is 2), so
// none can be worked out from its position.
const FsaaChoice kFsaaChoices[12] = {
    {"Level 1 MultiSample", 0x10000},
    {"Level 2 MultiSample", 0x20000},
    {"Level 3 MultiSample", 0x40000},
    {"Level 4 MultiSample", 0x80000},
    {"Level 5 MultiSample", 0x100000},
    {"Level 6 MultiSample", 0x200000},
    {"2x SuperSample", 1},
    {"3x SuperSample", 4},
    {"4x SuperSample", 2},
    {"5x SuperSample", 8},
    {"6x SuperSample", 0x10},
    {"16x SuperSample", 0x4000},
};

namespace {

// Bits 16 to 23 of the driver's capability word cover the multisample choices, bits 0 to 14 the
// supersample ones.
constexpr uint32_t kMultiSampleCaps = 0xFF0000;
constexpr uint32_t kSuperSampleCaps = 0x7FFF;
// Index in kFsaaChoices of the first supersample entry; it has to move if multisample entries are
// added or removed.
constexpr int kFirstSuperSample = 6;
// Parallel to kShadowToggles: bit i belongs to toggle i. The other bits of the shadow setting are
// left alone.
constexpr uint32_t kShadowBits[3] = {0x10000, 0x20000, 0x40000};
constexpr int32_t kShadowToggles[3] = {IDC_STATIC_CAST, IDC_MOVING_CAST, IDC_MOVING_RECV};
// The position is the stored shader level: DX7 is 0, DX8 is 1, DX9 is 2 and AUTO is 3.
constexpr int32_t kLevelButtons[4] = {IDC_LEVEL_DX7, IDC_LEVEL_DX8, IDC_LEVEL_DX9, IDC_LEVEL_AUTO};
constexpr int32_t kMoveSpinMax = 32768;
constexpr int32_t kDetailMax = 4;

// Megabytes as the information texts show them: exact for a multiple of
// 512 KB, else rounded up by step MB and cut to a multiple of step.
int32_t Megabytes(uint32_t bytes, uint32_t step) {
    constexpr uint32_t kMB = 1u << 20;
    if (bytes % (kMB / 2) == 0) return int32_t(bytes / kMB);
    // With step 4, 267000000 bytes are about 254.6 MB; adding 4 gives 258.6, cut to 258, and
    // clearing the low two bits gives 256. The mask works only for a step that is a power of two.
    // The sum is made in 64 bits because a size near 4 GB would wrap in 32.
    return int32_t(((uint64_t(bytes) + step * kMB) / kMB) & ~uint64_t(step - 1));
}

// A null mode counts as one that cannot run in a window, so callers may pass the result of GetMode
// unchecked.
bool Windowed(const DisplayMode* mode) {
    return mode && (mode->Flags() & DMF_WINDOWED) != 0;
}

// The attribute lets the compiler check the arguments against the format string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    // vsnprintf ends the text within the buffer, so a result longer than 511 characters is cut
    // rather than overrun.
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void UpperCase(std::string& text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a char above 127 can become.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

// The four known formats decide the bit count and override depth; for another format depth is
// shown as given. Width and height are padded to four places, so 800 by 600 in A8R8G8B8 reads "800
// x 600  32 bit".
std::string SetupDialogLogic::ModeText(int32_t width, int32_t height, int32_t depth, int32_t format) {
    int32_t bits = depth;
    if (format == PFC_R5G6B5 || format == PFC_A1R5G5B5) bits = 16;
    if (format == PFC_R8G8B8) bits = 24;
    if (format == PFC_A8R8G8B8) bits = 32;
    return Printf("%-4d x %-4d %d bit", width, height, bits);
}

// Null when the stored index is outside the driver list, which includes an empty list. The index
// is checked on each call because it comes from the settings.
DisplayDriver* SetupDialogLogic::Driver() const {
    const int32_t index = mContext.settings->videoDriver;
    if (index < 0 || index >= int32_t(mContext.drivers.size())) return nullptr;
    return mContext.drivers[size_t(index)];
}

uint32_t SetupDialogLogic::SwatchColor(int32_t id) const {
    for (const ColorSwatch& s : kColorSwatches)
        if (s.id == id) return uint32_t(mContext.settings->*s.color);
    return 0;
}

// Lists the driver's distinct modes and selects the one whose size and format match the settings,
// so those must be up to date before the call. The settings themselves are not changed.
void SetupDialogLogic::FillModeList(DisplayDriver* driver) {
    ViewerSettings& s = *mContext.settings;
    mView->ClearItems(IDC_MODE_LIST);
    // Zero also stands for no match, so a size that is not listed shows the first row.
    int32_t chosen = 0;
    const int32_t count = driver->GetModeCount(DisplayDriver::kDistinctModes);
    for (int32_t i = 0; i < count; ++i) {
        int32_t w = 0, h = 0, depth = 0;
        PixelFormatCode format = 0;
        // Stopping at the first failure, rather than skipping it, keeps row i equal to distinct
        // mode i, which Command relies on when a row is chosen.
        if (driver->GetModeInfo(i, &w, &h, &depth, &format, nullptr, DisplayDriver::kDistinctModes) != 0) break;
        mView->AddItem(IDC_MODE_LIST, ModeText(w, h, depth, int32_t(format)));
        if (w == s.modeWidth && h == s.modeHeight && int32_t(format) == s.modeFormat && chosen == 0) chosen = i;
    }
    mView->SelectItem(IDC_MODE_LIST, count > 0 ? chosen : -1);
}

// Takes size and format from the settings and writes the rate back. With rates 60, 75 and 85 and
// 75 stored, keepStored selects row 1 and leaves 75; had 100 been stored, row 0 is selected and 60
// stored. Without keepStored the last row is taken and 85 stored.
void SetupDialogLogic::FillRefreshList(DisplayDriver* driver, bool keepStored) {
    ViewerSettings& s = *mContext.settings;
    int32_t rates[DisplayDriver::kMaxRefreshRates];
    const int32_t count = driver->GetRefreshRates(s.modeWidth, s.modeHeight, PixelFormatCode(s.modeFormat), rates);
    // Returns before the list is cleared, so without rates both the old rows and the stored rate
    // remain.
    if (count < 1) return;
    mView->ClearItems(IDC_REFRESH_LIST);
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
        mView->AddItem(IDC_REFRESH_LIST, Printf("%d Hz", rates[i]));
        if (keepStored && rates[i] == s.videoRefresh && chosen < 0) chosen = i;
    }
    // The rate shown is the rate stored: the stored one when listed,
    // otherwise the first (at start) or the last (after a new mode).
    if (chosen < 0) chosen = keepStored ? 0 : count - 1;
    s.videoRefresh = rates[chosen];
    mView->SelectItem(IDC_REFRESH_LIST, chosen);
}

// Looks the mode up by videoMode, so callers must bring that number up to date first. The box is
// enabled by what the mode can do but ticked by what the user chose.
void SetupDialogLogic::UpdateWindowedToggle(DisplayDriver* driver) {
    const ViewerSettings& s = *mContext.settings;
    mView->SetEnabled(IDC_WINDOWED, Windowed(driver->GetMode(s.videoMode)));
    mView->SetChecked(IDC_WINDOWED, s.windowMode == 1);
}

// Ends in one of three states: box and list both off, when the driver offers nothing and disable
// is set; box on with an empty, disabled list, when fsaa is 0; or both on, with the supported
// choices listed. A null driver counts as offering nothing.
void SetupDialogLogic::FillFsaaList(DisplayDriver* driver, bool disable) {
    ViewerSettings& s = *mContext.settings;
    const uint32_t caps = driver ? driver->GetFSAAModes() : 0;
    if (caps == 0 && disable) {
        mView->SetEnabled(IDC_FSAA_LIST, false);
        mView->ClearItems(IDC_FSAA_LIST);
        mView->SetEnabled(IDC_FSAA, false);
        return;
    }
    mView->SetEnabled(IDC_FSAA, true);
    if (s.fsaa == 0) {
        mView->SetEnabled(IDC_FSAA_LIST, false);
        mView->ClearItems(IDC_FSAA_LIST);
        return;
    }
    mView->SetEnabled(IDC_FSAA_LIST, true);
    mView->ClearItems(IDC_FSAA_LIST);
    mView->SetChecked(IDC_FSAA, true);
    // Counts the rows added, not the table entries. With capabilities 0x20001 the rows are "Level
    // 2 MultiSample" (0) and "2x SuperSample" (1), so a stored value of 1 selects row 1 although
    // its table index is 6.
    int32_t item = 0;
    for (int i = 0; i < 12; ++i) {
        const uint32_t group = i < kFirstSuperSample ? kMultiSampleCaps : kSuperSampleCaps;
        if (!(caps & group) || !(caps & kFsaaChoices[i].value)) continue;
        mView->AddItem(IDC_FSAA_LIST, kFsaaChoices[i].label);
        if (uint32_t(s.fsaa) == kFsaaChoices[i].value) mView->SelectItem(IDC_FSAA_LIST, item);
        ++item;
    }
}

void SetupDialogLogic::FillFileList(int32_t id, const SceneFileList& list) {
    mView->ClearItems(id);
    // Rows show the description, while the settings store the name; the row number is what links
    // the two.
    for (int32_t i = 0; i < list.count; ++i) mView->AddItem(id, list.entries[i].description);
    mView->SelectItem(id, list.count > 0 ? list.selected : -1);
}

void SetupDialogLogic::FillFolderList(int32_t id, const FolderList& list) {
    mView->ClearItems(id);
    for (int32_t i = 0; i < list.count; ++i) mView->AddItem(id, list.entries[i]);
    mView->SelectItem(id, list.count > 0 ? list.selected : -1);
}

// With the box unticked the engine is given an empty root, whatever folder is selected. An empty
// std::function would throw when called, hence the test first.
void SetupDialogLogic::SetRootFromSelection() {
    if (!mContext.setRootPath) return;
    const ViewerSettings& s = *mContext.settings;
    mContext.setRootPath(s.useRootDir == 1 ? s.rootDirs.Selected() : "");
}

// The settings hold thousandths as whole numbers: 1500 is shown as "1.500000".
void SetupDialogLogic::ShowMoveValue(int32_t textId, int32_t value) {
    mView->SetText(textId, Printf("%f", value * 0.001));
}

void SetupDialogLogic::InitDialog() {
    ViewerSettings& s = *mContext.settings;
    // 1. Information texts.
    if (const SysInfo* info = mContext.sysInfo) {
        mView->SetText(IDC_RATING_TEXT, Printf("Class %d", info->mClass));
        mView->SetText(IDC_SYSTEM_TEXT,
                       Printf("%s %d MHz  %d MB", info->mProcessorText, info->mClock, Megabytes(info->mTotalPhys, 4)));
    }
    // 2. Drivers.
    mView->ClearItems(IDC_DRIVER_LIST);
    for (DisplayDriver* d : mContext.drivers) mView->AddItem(IDC_DRIVER_LIST, d->GetName());
    // Has to come before Driver(), which refuses an index out of range. With no drivers at all, 0
    // is out of range too, and the branch for a missing driver runs.
    if (s.videoDriver < 0 || s.videoDriver >= int32_t(mContext.drivers.size())) s.videoDriver = 0;
    mView->SelectItem(IDC_DRIVER_LIST, mContext.drivers.empty() ? -1 : s.videoDriver);
    mView->ClearItems(IDC_MODE_LIST);
    // 3. The driver's modes.
    if (DisplayDriver* driver = Driver()) {
        mView->SetText(IDC_VIDEO_TEXT,
                       Printf("%s  %d MB", driver->GetName(), Megabytes(uint32_t(driver->GetVideoMemory()), 2)));
        DisplayMode* mode = driver->GetMode(s.videoMode);
        // A mode number the driver does not know falls back to mode 0, and the size and format are
        // then copied from the mode found. Both list fills below search by these copies.
        if (!mode) {
            s.videoMode = 0;
            mode = driver->GetMode(0);
        }
        // A driver without modes keeps the mode settings as they are.
        if (mode) {
            s.modeWidth = mode->mWidth;
            s.modeHeight = mode->mHeight;
            s.modeFormat = int32_t(mode->mFormat);
        }
        FillModeList(driver);
        FillRefreshList(driver, true);
        UpdateWindowedToggle(driver);
        // With disable false the box stays available even if the driver reports no modes.
        FillFsaaList(driver, false);
    } else {
        mView->SetEnabled(IDC_WINDOWED, false);
    }
    // 4., 5. Shader level and shadow toggles.
    for (int i = 0; i < 4; ++i) mView->SetChecked(kLevelButtons[i], s.shaderLevel == i);
    for (int i = 0; i < 3; ++i) mView->SetChecked(kShadowToggles[i], (uint32_t(s.shadow) & kShadowBits[i]) != 0);
    // 6., 7. OK and the scene files.
    mView->SetEnabled(IDC_SETUP_OK, true);
    // Shows the list as the caller built it; the folder is not searched again here.
    FillFileList(IDC_SCENEFILE_LIST, *mContext.scenes);
    // 8., 9. Scene and root folders.
    FillFolderList(IDC_SCENEDIR_LIST, s.sceneDirs);
    FillFolderList(IDC_ROOTDIR_LIST, s.rootDirs);
    mView->SetChecked(IDC_USEROOTDIR, s.useRootDir == 1);
    SetRootFromSelection();
    // 10. Animation.
    mView->SetChecked(IDC_APPLYANIM, s.applyAnim == 1);
    if (s.applyAnim) {
        FillFileList(IDC_ANIMFILE_LIST, *mContext.anims);
        FillFolderList(IDC_ANIMDIR_LIST, s.animDirs);
    } else {
        // The animation lists are left unfilled here; ticking the box fills them in Command.
        for (int32_t id : {IDC_ANIMFILE_LIST, IDC_ANIMDIR_BROWSE, IDC_ANIMDIR_LIST}) mView->SetEnabled(id, false);
    }
    // 11. Shader folders.
    FillFolderList(IDC_SHADERDIR_LIST, s.shaderDirs);
    // 12. Texture detail.
    mView->SetSpinRange(IDC_DETAIL_SPIN, 0, kDetailMax);
    mView->SetSpinPos(IDC_DETAIL_SPIN, s.lowDetail & 0xFFFF);
    // 13. Move values.
    const struct {
        int32_t spin, text;
        int32_t value;
    } moves[] = {{IDC_SLOW_SPIN, IDC_SLOW_TEXT, s.moveSlow},
                 {IDC_FAST_SPIN, IDC_FAST_TEXT, s.moveFast},
                 {IDC_DELAY_SPIN, IDC_DELAY_TEXT, s.moveDelay}};
    for (const auto& m : moves) {
        mView->SetSpinRange(m.spin, 0, kMoveSpinMax);
        mView->SetSpinPos(m.spin, m.value);
        ShowMoveValue(m.text, m.value);
    }
}

// Call after sceneDirs.selected has changed. The rebuild keeps the current scene file if the new
// folder has one of that name, otherwise it takes entry 0, and the name is then written back to
// the settings. For an empty folder the notice text is stored in place of a name.
void SetupDialogLogic::SceneFolderChanged() {
    ViewerSettings& s = *mContext.settings;
    BuildSceneFileList(s, mContext.scenes, mContext.anims);
    FillFileList(IDC_SCENEFILE_LIST, *mContext.scenes);
    const int32_t item = mView->SelectedItem(IDC_SCENEFILE_LIST);
    if (item >= 0 && item < mContext.scenes->count) {
        mContext.scenes->selected = item;
        std::snprintf(s.sceneFile, sizeof s.sceneFile, "%.63s", mContext.scenes->entries[item].name);
    } else {
        std::snprintf(s.sceneFile, sizeof s.sceneFile, "%.63s", kNoSceneFiles);
    }
}

// Works like SceneFolderChanged, for animDirs and the animation file.
void SetupDialogLogic::AnimFolderChanged() {
    ViewerSettings& s = *mContext.settings;
    BuildAnimFileList(s, mContext.anims);
    FillFileList(IDC_ANIMFILE_LIST, *mContext.anims);
    const int32_t item = mView->SelectedItem(IDC_ANIMFILE_LIST);
    // An empty folder leaves the animation file as it was.
    if (item >= 0 && item < mContext.anims->count) {
        mContext.anims->selected = item;
        std::snprintf(s.animFile, sizeof s.animFile, "%.63s", mContext.anims->entries[item].name);
    }
}

// True means that list->selected now names the browsed folder, whether new or already listed, so
// callers reload in both cases. On cancel or a full list it returns false and the selection stays
// as it was.
bool SetupDialogLogic::BrowseInto(int32_t listId, FolderList* list) {
    std::string path;
    if (!mView->BrowseFolder(&path)) return false;
    // The comparison below is exact, so folding the case first lets the same folder in another
    // spelling match an upper-case entry.
    UpperCase(path);
    // A folder already listed is selected rather than added again, and a
    // full list takes no more.
    int32_t found = -1;
    for (int32_t i = 0; i < list->count && found < 0; ++i)
        if (path == list->entries[i]) found = i;
    if (found < 0) {
        if (!list->Add(path.c_str())) return false;
        mView->AddItem(listId, path);
        // The new entry is last both in the folder list and in the drop-down, which keeps the row
        // numbers equal.
        found = list->count - 1;
    }
    list->selected = found;
    mView->SelectItem(listId, found);
    return true;
}

// Swatches, level buttons and shadow toggles are found through their tables first; what is left
// goes to the switch. An unknown id changes nothing.
void SetupDialogLogic::Command(int32_t id) {
    ViewerSettings& s = *mContext.settings;
    // Read before the kind of control is known; only the list cases use it, and they reject -1
    // before using it as an index.
    const int32_t item = mView->SelectedItem(id);
    for (const ColorSwatch& swatch : kColorSwatches) {
        if (swatch.id != id) continue;
        uint32_t color = uint32_t(s.*swatch.color);
        // The colour is edited in a local copy, so a cancelled choice leaves the setting
        // untouched.
        if (mView->PickColor(&color)) s.*swatch.color = int32_t(color);
        mView->RepaintSwatches();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (id == kLevelButtons[i]) {
            // Only a button that is now on stores its position, so a click that leaves it off
            // cannot change the level.
            if (mView->IsChecked(id)) s.shaderLevel = i;
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (id == kShadowToggles[i]) {
            if (mView->IsChecked(id))
                s.shadow = int32_t(uint32_t(s.shadow) | kShadowBits[i]);
            else
                s.shadow = int32_t(uint32_t(s.shadow) & ~kShadowBits[i]);
            return;
        }
    }
    switch (id) {
        case IDC_SETUP_OK:
            // Nothing to load: OK waits for a folder with scene files.
            if (mContext.scenes->count == 0) {
                mView->ShowMessage(kNoSceneFiles);
                return;
            }
            // The outcome is set before Close ends the loop, so whoever waited on the loop reads
            // the final value.
            mResult = 0;
            mView->Close();
            return;
        case IDC_SETUP_EXIT:
            mResult = -1;
            mView->Close();
            return;
        case IDC_DRIVER_LIST: {
            if (item < 0) return;
            s.videoDriver = item;
            DisplayDriver* driver = Driver();
            if (!driver) return;
            FillModeList(driver);
            s.videoMode = 0;
            // FillModeList may have selected a row matching the previous driver's size; the first
            // row is selected instead, to go with videoMode 0.
            mView->SelectItem(IDC_MODE_LIST, driver->GetModeCount(DisplayDriver::kDistinctModes) > 0 ? 0 : -1);
            if (DisplayMode* mode = driver->GetMode(0)) {
                s.modeWidth = mode->mWidth;
                s.modeHeight = mode->mHeight;
                s.modeFormat = int32_t(mode->mFormat);
            }
            // A driver that can run in a window keeps the user's choice; otherwise windowMode is
            // forced to 2, the value for an unticked box.
            if (driver->CanRunWindowed()) {
                mView->SetEnabled(IDC_WINDOWED, true);
            } else {
                s.windowMode = 2;
                mView->SetChecked(IDC_WINDOWED, false);
                mView->SetEnabled(IDC_WINDOWED, false);
            }
            return;
        }
        case IDC_MODE_LIST: {
            DisplayDriver* driver = Driver();
            if (item < 0 || !driver) return;
            int32_t w = 0, h = 0;
            PixelFormatCode format = 0;
            // The row is a distinct-mode index, not a mode number. GetModeInfo turns it into size
            // and format, from which FindModeNumber later gets the number for videoMode.
            if (driver->GetModeInfo(item, &w, &h, nullptr, &format, nullptr, DisplayDriver::kDistinctModes) != 0)
                return;
            s.modeWidth = w;
            s.modeHeight = h;
            s.modeFormat = int32_t(format);
            // The new size's rates first, so that the mode number is that
            // of the rate shown.
            FillRefreshList(driver, false);
            s.videoMode = driver->FindModeNumber(w, h, format, s.videoRefresh);
            // Must follow the change of videoMode, which it reads.
            UpdateWindowedToggle(driver);
            return;
        }
        case IDC_REFRESH_LIST: {
            if (item < 0) return;
            // atoi stops at the first character that is not a digit, so "75 Hz" gives 75.
            s.videoRefresh = std::atoi(mView->ItemText(id, item).c_str());
            if (DisplayDriver* driver = Driver())
                s.videoMode =
                    driver->FindModeNumber(s.modeWidth, s.modeHeight, PixelFormatCode(s.modeFormat), s.videoRefresh);
            return;
        }
        case IDC_WINDOWED: s.windowMode = mView->IsChecked(id) ? 1 : 2; return;
        case IDC_FSAA:
            // Ticking stores 1, the value of "2x SuperSample", so that row is selected if the
            // driver offers it.
            s.fsaa = mView->IsChecked(id) ? 1 : 0;
            FillFsaaList(Driver(), s.fsaa == 0);
            return;
        case IDC_FSAA_LIST: {
            if (item < 0) return;
            // The row cannot index kFsaaChoices, since unsupported choices are left out of the
            // list; the label is matched instead.
            const std::string label = mView->ItemText(id, item);
            for (const FsaaChoice& c : kFsaaChoices)
                if (label == c.label) s.fsaa = int32_t(c.value);
            return;
        }
        case IDC_SCENEFILE_LIST:
            if (item < 0 || item >= mContext.scenes->count) return;
            mContext.scenes->selected = item;
            std::snprintf(s.sceneFile, sizeof s.sceneFile, "%.63s", mContext.scenes->entries[item].name);
            return;
        case IDC_SCENEDIR_LIST:
            if (item < 0 || item >= s.sceneDirs.count) return;
            // Stored before the call, because the rebuild searches the folder that is now
            // selected.
            s.sceneDirs.selected = item;
            SceneFolderChanged();
            return;
        case IDC_SCENEDIR_BROWSE:
            if (BrowseInto(IDC_SCENEDIR_LIST, &s.sceneDirs)) SceneFolderChanged();
            return;
        case IDC_USEROOTDIR:
            s.useRootDir = mView->IsChecked(id) ? 1 : 0;
            SetRootFromSelection();
            return;
        case IDC_ROOTDIR_LIST:
            if (item < 0 || item >= s.rootDirs.count) return;
            s.rootDirs.selected = item;
            // Taken at once, ticked or not.
            if (mContext.setRootPath) mContext.setRootPath(s.rootDirs.Selected());
            return;
        case IDC_ROOTDIR_BROWSE:
            if (BrowseInto(IDC_ROOTDIR_LIST, &s.rootDirs) && mContext.setRootPath)
                mContext.setRootPath(s.rootDirs.Selected());
            return;
        case IDC_SHADERDIR_LIST:
            if (item < 0 || item >= s.shaderDirs.count) return;
            s.shaderDirs.selected = item;
            return;
        case IDC_SHADERDIR_BROWSE: BrowseInto(IDC_SHADERDIR_LIST, &s.shaderDirs); return;
        case IDC_APPLYANIM:
            if (mView->IsChecked(id)) {
                s.applyAnim = 1;
                for (int32_t c : {IDC_ANIMFILE_LIST, IDC_ANIMDIR_BROWSE, IDC_ANIMDIR_LIST}) mView->SetEnabled(c, true);
                FillFolderList(IDC_ANIMDIR_LIST, s.animDirs);
                // The rebuild selects by the stored animation file, so ticking the box again
                // returns to the earlier file if it is still in the folder.
                BuildAnimFileList(s, mContext.anims);
                FillFileList(IDC_ANIMFILE_LIST, *mContext.anims);
            } else {
                // Only the controls are emptied. The folder list and the animation file stay in
                // the settings for the next tick.
                s.applyAnim = 0;
                for (int32_t c : {IDC_ANIMFILE_LIST, IDC_ANIMDIR_BROWSE, IDC_ANIMDIR_LIST}) mView->SetEnabled(c, false);
                mView->ClearItems(IDC_ANIMFILE_LIST);
                mView->ClearItems(IDC_ANIMDIR_LIST);
            }
            return;
        case IDC_ANIMFILE_LIST:
            // The list's entries, which a scene-folder change empties but
            // does not overwrite.
            if (item < 0 || item >= SceneFileList::kMaxEntries) return;
            mContext.anims->selected = item;
            std::snprintf(s.animFile, sizeof s.animFile, "%.63s", mContext.anims->entries[item].name);
            return;
        case IDC_ANIMDIR_LIST:
            if (item < 0 || item >= s.animDirs.count) return;
            s.animDirs.selected = item;
            AnimFolderChanged();
            return;
        case IDC_ANIMDIR_BROWSE:
            if (BrowseInto(IDC_ANIMDIR_LIST, &s.animDirs)) AnimFolderChanged();
            return;
        default: return;
    }
}

// Spins carry their value in their position, so this reads it rather than taking it as an
// argument. A move value is stored in thousandths, and its text is redrawn from the same number.
void SetupDialogLogic::Scroll(int32_t id) {
    ViewerSettings& s = *mContext.settings;
    const int32_t pos = mView->SpinPos(id);
    switch (id) {
        // Held to 0 to 4 here as well as by the spin's range: -1 becomes 0 and 7 becomes 4.
        case IDC_DETAIL_SPIN: s.lowDetail = pos < 0 ? 0 : pos > kDetailMax ? kDetailMax : pos; return;
        case IDC_SLOW_SPIN:
            s.moveSlow = pos;
            ShowMoveValue(IDC_SLOW_TEXT, pos);
            return;
        case IDC_FAST_SPIN:
            s.moveFast = pos;
            ShowMoveValue(IDC_FAST_TEXT, pos);
            return;
        case IDC_DELAY_SPIN:
            s.moveDelay = pos;
            ShowMoveValue(IDC_DELAY_TEXT, pos);
            return;
        default: return;
    }
}

}  // namespace viewer
