// The viewer's settings and their file "SETUP2.INI" in the current folder:
// every choice of the setup dialog, read once at start and written after
// each OK of the dialog and at exit.
//
// The file is KEY=VALUE lines in the keyword reader's syntax, written with
// CR LF line ends and read with either. Reading never fails: a missing file
// gives the defaults (and says so in a message box), anything that cannot be
// read keeps its default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace viewer {

// Up to 32 folders with the selected one; the selection is not stored in the
// file (the writer puts the selected folder first).
struct FolderList {
    static constexpr int kMaxEntries = 32;
    static constexpr int kMaxPath = 255;

    int32_t count = 0;
    int32_t selected = 0;
    char entries[kMaxEntries][kMaxPath + 1] = {};

    const char* Selected() const { return count > 0 && selected >= 0 && selected < count ? entries[selected] : ""; }
    // Appends a folder; false when the list is full or the folder empty.
    bool Add(const char* path);
};

struct ViewerSettings {
    static constexpr int kMaxName = 63;

    int32_t videoDriver = 0;
    int32_t videoMode = 0;
    int32_t videoRefresh = 0;
    int32_t windowMode = 0;  // 1 windowed; 2 or 0 full screen
    int32_t shaderLevel = 0;
    int32_t lowDetail = 0;
    int32_t fsaa = 0;
    int32_t visGroups = 0;
    int32_t shadow = 0xF0000;  // the scene load flags
    int32_t applyAnim = 0;
    int32_t ownship = 3;
    int32_t mode = 0;
    int32_t moveSlow = 8;      // thousandths of a unit per frame
    int32_t moveFast = 80;     // thousandths of a unit per frame
    int32_t moveDelay = 2000;  // milliseconds
    int32_t useRootDir = 0;
    // Colours are COLORREF values, 0x00BBGGRR.
    int32_t ambientDawn = 0x33334C;
    int32_t directDawn = 0xB2CCE5;
    int32_t ambientDay = 0x4C4C4C;
    int32_t directDay = 0xFFFFFF;
    int32_t ambientDusk = 0x33334C;
    int32_t directDusk = 0x7FB2B2;
    int32_t ambientNight = 0x191919;
    int32_t directNight = 0x333333;
    int32_t ambientSunny = 0x333333;
    int32_t directSunny = 0xFFFFFF;
    int32_t ambientCloudy = 0xCCCCCC;
    int32_t directCloudy = 0x191919;

    char sceneFile[kMaxName + 1] = {};
    char animFile[kMaxName + 1] = {};
    FolderList sceneDirs;
    FolderList rootDirs;
    FolderList shaderDirs;
    FolderList animDirs;

    // Not in the file: the chosen display mode, as the setup dialog derives it.
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    int32_t modeFormat = 0;
};

// The program-wide settings.
extern ViewerSettings TheViewerSettings;

// Sets every default, then reads the file; always 0. A file that cannot be
// opened shows "Setup.ini error" in a box titled "Viewer Setup File Error".
int32_t ReadViewerSettings(const char* fileName, ViewerSettings* settings = &TheViewerSettings);
// Writes the file anew (it is replaced only once written whole); always 0.
// A file that cannot be written shows the same box and keeps its content.
int32_t WriteViewerSettings(const char* fileName, const ViewerSettings* settings = &TheViewerSettings);

// The text side of the two: defaults plus the file's text, and the text the
// writer puts on disk.
void ParseViewerSettings(const char* data, size_t size, ViewerSettings* settings);
std::string FormatViewerSettings(const ViewerSettings& settings);

}  // namespace viewer
