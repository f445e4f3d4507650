#include "SceneFileList.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ViewerSettings.h"
#include "WinFind.h"
#include "WinPath.h"

namespace viewer {

SceneFileList TheSceneFiles;
SceneFileList TheAnimFiles;

namespace {

constexpr char kMarker[] = "//DescFile=";
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr int kDescriptionLines = 22;

void UpperCase(char* text) {
    for (; *text; ++text) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

// Calls take(upper-cased name, folder + name) for each file of the folder
// that matches the pattern, in the search's fixed order.
template <class Take>
void ForEachFile(const char* folder, const char* pattern, Take take) {
    const std::string search = std::string(folder) + "\\" + pattern;
    WIN32_FIND_DATAA found;
    HANDLE handle = FindFirstFileA(search.c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        char name[256];
        std::snprintf(name, sizeof name, "%.255s", found.cFileName);
        UpperCase(name);
        // Opened by the name as found: the upper-cased one need not exist on
        // a file system that tells case apart.
        if (!take(name, std::string(folder) + "\\" + found.cFileName)) break;
    } while (FindNextFileA(handle, &found));
    FindClose(handle);
}

void SelectByName(SceneFileList* list, const char* name) {
    list->selected = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (std::strcmp(list->entries[i].name, name) == 0) {
            list->selected = i;
            return;
        }
    }
}

}  // namespace

void ReadSceneDescription(FILE* file, const char* name, char* out, size_t outSize) {
    char line[256];
    for (int i = 0; i < kDescriptionLines && std::fgets(line, sizeof line, file); ++i) {
        // Text mode on Windows turns CR LF into LF; do the same here.
        const size_t length = std::strlen(line);
        if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
            line[length - 2] = '\n';
            line[length - 1] = '\0';
        }
        if (DescriptionFromLine(line, out, outSize)) return;
    }
    std::snprintf(out, outSize, "%s", name);
}

bool DescriptionFromLine(const char* line, char* out, size_t outSize) {
    if (!std::strstr(line, kMarker)) return false;
    char text[256];
    std::snprintf(text, sizeof text, "%s", line);
    // The line is cut before its last double quote (the first index is not
    // looked at).
    for (size_t i = std::strlen(text); i-- > 1;) {
        if (text[i] == '"') {
            text[i] = '\0';
            break;
        }
    }
    // The text after the marker, past an opening quote. A marker later in
    // the line still reads from the twelfth character; a line cut before
    // it gives nothing.
    size_t start = kMarkerLength;
    const size_t length = std::strlen(text);
    if (start < length && text[start] == '"') ++start;
    std::snprintf(out, outSize, "%s", start < length ? text + start : "");
    return true;
}

void BuildSceneFileList(const ViewerSettings& settings, SceneFileList* scenes, SceneFileList* anims) {
    scenes->count = scenes->selected = 0;
    anims->count = anims->selected = 0;
    if (!settings.sceneDirs.Selected()[0]) return;  // no folder: nothing listed
    ForEachFile(settings.sceneDirs.Selected(), "*.SCN", [&](const char* name, const std::string& path) {
        if (scenes->count >= SceneFileList::kMaxEntries) return false;
        FILE* file = vxfs::Open(path.c_str(), "r");
        if (!file) return true;
        SceneFileEntry& entry = scenes->entries[scenes->count];
        ReadSceneDescription(file, name, entry.description, sizeof entry.description);
        std::fclose(file);
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        ++scenes->count;
        return true;
    });
    SelectByName(scenes, settings.sceneFile);
}

void BuildAnimFileList(const ViewerSettings& settings, SceneFileList* anims) {
    anims->count = anims->selected = 0;
    if (!settings.animDirs.Selected()[0]) return;
    ForEachFile(settings.animDirs.Selected(), "*.ANM", [&](const char* name, const std::string& path) {
        if (anims->count >= SceneFileList::kMaxEntries) return false;
        FILE* file = vxfs::Open(path.c_str(), "r");
        if (!file) return true;
        std::fclose(file);
        SceneFileEntry& entry = anims->entries[anims->count];
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        std::snprintf(entry.description, sizeof entry.description, "%s", name);
        ++anims->count;
        return true;
    });
    SelectByName(anims, settings.animFile);
}

}  // namespace viewer
