// The scene files of the chosen scene folder and the animation files of the
// chosen animation folder, as the setup dialog offers them: each file's
// upper-cased name and the text shown for it. A scene file may describe
// itself on one of its first 22 lines with "//DescFile=" (a comment to the
// scene reader); animation files are shown by name.
//
// Folders are listed in one fixed order (by upper-cased name), so "entry 0"
// does not depend on the file system; a folder with more than 64 matching
// files keeps the first 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace viewer {

struct ViewerSettings;

struct SceneFileEntry {
    char name[256];
    char description[256];
};

struct SceneFileList {
    static constexpr int kMaxEntries = 64;

    int32_t selected = 0;
    int32_t count = 0;
    SceneFileEntry entries[kMaxEntries] = {};

    // The selected entry, or null when the list is empty.
    const SceneFileEntry* Selected() const {
        return count > 0 && selected >= 0 && selected < count ? &entries[selected] : nullptr;
    }
};

// The two lists of the run.
extern SceneFileList TheSceneFiles;
extern SceneFileList TheAnimFiles;

// Rebuilds scenes from the selected scene folder and empties anims; selects
// the entry named by the settings' scene file, else entry 0.
void BuildSceneFileList(const ViewerSettings& settings, SceneFileList* scenes, SceneFileList* anims);
// Rebuilds anims from the selected animation folder; selects the entry named
// by the settings' animation file, else entry 0.
void BuildAnimFileList(const ViewerSettings& settings, SceneFileList* anims);

// The description a "//DescFile=" line gives (out holds outSize bytes), from
// one line as read, its line end included; false when the line has no
// marker.
bool DescriptionFromLine(const char* line, char* out, size_t outSize);
// The description of an open scene file: the first marker line among its
// first 22 lines (of up to 255 characters each), else the name.
void ReadSceneDescription(FILE* file, const char* name, char* out, size_t outSize);

}  // namespace viewer
