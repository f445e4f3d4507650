/*
 * Reads and writes the viewer's settings as KEY=VALUE text. One table ties each key to a
 * ViewerSettings member, and both directions walk it: parsing offers a line to the keys,
 * formatting prints the members in table order. Parsing starts from the defaults, so a key the
 * file lacks keeps its default. The two file functions add disk access and a message box on
 * failure, but return 0 either way, so a caller cannot tell failure from the result.
 */
#include "ViewerSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FileOps.h"
#include "KeywordFile.h"
#include "KeywordLines.h"
#include "WinWindow.h"

namespace viewer {

ViewerSettings TheViewerSettings;

// Paths longer than 255 characters are cut to fit. selected is left alone, so in a fresh list the
// first folder added is the selected one.
bool FolderList::Add(const char* path) {
    if (!path || !path[0] || count >= kMaxEntries) return false;
    std::snprintf(entries[count], sizeof entries[count], "%s", path);
    ++count;
    return true;
}

namespace {

enum class Kind { Int, Name, Folders };

// Exactly one of the three member pointers is set, the one kind names; the others are null and
// must not be followed.
struct Entry {
    const char* key;  // as written; read without regard to case
    Kind kind;
    int32_t ViewerSettings::*number;
    // Points to an array of fixed size, so a text member of another length will not compile into
    // the table.
    char (ViewerSettings::*name)[ViewerSettings::kMaxName + 1];
    FolderList ViewerSettings::*folders;
};

// These three helpers keep kind and pointer in agreement, so a new setting of an existing kind
// needs only its member and one table line.
constexpr Entry Int(const char* key, int32_t ViewerSettings::*member) {
    return {key, Kind::Int, member, nullptr, nullptr};
}
constexpr Entry Name(const char* key, char (ViewerSettings::*member)[ViewerSettings::kMaxName + 1]) {
    return {key, Kind::Name, nullptr, member, nullptr};
}
constexpr Entry Folders(const char* key, FolderList ViewerSettings::*member) {
    return {key, Kind::Folders, nullptr, nullptr, member};
}

// The order in which each line is offered to the keys is the order in which
// the writer puts them down.
constexpr Entry kEntries[] = {
    Int("VideoDriver", &ViewerSettings::videoDriver),
    Int("VideoMode", &ViewerSettings::videoMode),
    Int("VideoRefresh", &ViewerSettings::videoRefresh),
    Int("WindowMode", &ViewerSettings::windowMode),
    Int("ShaderLevel", &ViewerSettings::shaderLevel),
    Int("LowDetail", &ViewerSettings::lowDetail),
    Int("FSAA", &ViewerSettings::fsaa),
    Int("VisGroups", &ViewerSettings::visGroups),
    Int("Shadow", &ViewerSettings::shadow),
    Int("ApplyAnim", &ViewerSettings::applyAnim),
    Int("Ownship", &ViewerSettings::ownship),
    Int("Mode", &ViewerSettings::mode),
    Int("MoveSlow", &ViewerSettings::moveSlow),
    Int("MoveFast", &ViewerSettings::moveFast),
    Int("MoveDelay", &ViewerSettings::moveDelay),
    Name("SceneFile", &ViewerSettings::sceneFile),
    Folders("SceneDir", &ViewerSettings::sceneDirs),
    Int("UseRootDir", &ViewerSettings::useRootDir),
    Folders("RootDir", &ViewerSettings::rootDirs),
    Folders("ShaderDir", &ViewerSettings::shaderDirs),
    Name("AnimFile", &ViewerSettings::animFile),
    Folders("AnimDir", &ViewerSettings::animDirs),
    Int("AmbientDawn", &ViewerSettings::ambientDawn),
    Int("DirectDawn", &ViewerSettings::directDawn),
    Int("AmbientDay", &ViewerSettings::ambientDay),
    Int("DirectDay", &ViewerSettings::directDay),
    Int("AmbientDusk", &ViewerSettings::ambientDusk),
    Int("DirectDusk", &ViewerSettings::directDusk),
    Int("AmbientNight", &ViewerSettings::ambientNight),
    Int("DirectNight", &ViewerSettings::directNight),
    Int("AmbientSunny", &ViewerSettings::ambientSunny),
    Int("DirectSunny", &ViewerSettings::directSunny),
    Int("AmbientCloudy", &ViewerSettings::ambientCloudy),
    Int("DirectCloudy", &ViewerSettings::directCloudy),
};

// The box's text is the viewer's own; standard error says which file and
// why. error is the errno of the failure, 0 when the system gave none.
void ShowFileError(const char* fileName, const char* action, int error) {
    std::error_code ec;
    // Fills in a reason only where the system gave none. The overload taking ec reports its own
    // failure there and does not throw.
    if (!error && fileName && std::filesystem::is_directory(fileName, ec)) error = EISDIR;
    std::fprintf(stderr, "Viewer Setup File Error: cannot %s %s: %s\n", action, fileName ? fileName : "",
                 error ? std::strerror(error) : "reason unknown");
    MessageBoxA(nullptr, "Setup.ini error", "Viewer Setup File Error", MB_OK);
}

// Folder keys go first and a match ends the line. Any other line is offered to every number and
// name key, so one line can set several members.
void OfferLine(KeywordFile& reader, ViewerSettings* s) {
    // A folder line is a folder and nothing else: its path may hold blanks
    // and "=", which the other keys would read as pairs of their own, so a
    // folder named like "D:\A Shadow=(1)" would change another setting
    // (and a written file would read back different).
    for (const Entry& e : kEntries) {
        if (e.kind != Kind::Folders) continue;
        char path[FolderList::kMaxPath + 1] = {};
        if (!reader.ReadQuoted(e.key, KeyText(path))) continue;
        (s->*e.folders).Add(path);  // entries past the 32nd are dropped
        return;
    }
    for (const Entry& e : kEntries) {
        switch (e.kind) {
            case Kind::Int: reader.ReadInts(e.key, &(s->*e.number)); break;
            case Kind::Name: reader.ReadStrings(e.key, KeyText(s->*e.name)); break;
            case Kind::Folders: break;
        }
    }
}

// Writes the selected folder first and then the rest in order: A, B, C with B selected become B,
// A, C, and reading them back selects B at index 0. An empty list still writes its key with
// nothing after "=", and Add refuses an empty path.
void AppendFolders(std::string& out, const char* key, const FolderList& list) {
    char line[FolderList::kMaxPath + 64];
    std::snprintf(line, sizeof line, "%s=%s\r\n", key, list.Selected());
    out += line;
    for (int32_t i = 0; i < list.count && i < FolderList::kMaxEntries; ++i) {
        // Already written above; without this the folder would appear twice after each save.
        if (i == list.selected) continue;
        std::snprintf(line, sizeof line, "%s=%s\r\n", key, list.entries[i]);
        out += line;
    }
}

}  // namespace

void ParseViewerSettings(const char* data, size_t size, ViewerSettings* settings) {
    *settings = ViewerSettings();
    KeywordFile reader;
    ForEachKeywordLine(reader, data, size, [&](int32_t status) {
        // Returning false ends the walk, so lines after a block end are not read.
        if (status == KEYLINE_BLOCKEND) return false;
        if (status == KEYLINE_DATA) OfferLine(reader, settings);
        return true;
    });
}

std::string FormatViewerSettings(const ViewerSettings& s) {
    std::string out;
    char line[ViewerSettings::kMaxName + 64];
    for (const Entry& e : kEntries) {
        switch (e.kind) {
            case Kind::Int: std::snprintf(line, sizeof line, "%s=(%d)\r\n", e.key, int(s.*e.number)); break;
            case Kind::Name:
                // The precision stops at 63 characters, even if the array has no terminator.
                std::snprintf(line, sizeof line, "%s=%.*s\r\n", e.key, ViewerSettings::kMaxName, s.*e.name);
                break;
            // A folder list adds its own lines to out, so continue skips the append below, which
            // would repeat the line of the previous key.
            case Kind::Folders: AppendFolders(out, e.key, s.*e.folders); continue;
        }
        out += line;
    }
    return out;
}

int32_t ReadViewerSettings(const char* fileName, ViewerSettings* settings) {
    std::string text;
    // Cleared first so that a failure without a system error is reported as 0 and not as some
    // older error.
    errno = 0;
    if (!ReadWholeFile(fileName, text)) {
        // Saved before anything else runs, since later calls may change errno.
        const int error = errno;
        *settings = ViewerSettings();
        ShowFileError(fileName, "read", error);
        return 0;
    }
    ParseViewerSettings(text.data(), text.size(), settings);
    return 0;
}

int32_t WriteViewerSettings(const char* fileName, const ViewerSettings* settings) {
    const std::string text = FormatViewerSettings(*settings);
    vxfs::ReplacingFile file;
    errno = 0;
    // The first step that fails skips the rest, so Commit is reached only when the whole text was
    // written.
    if (!file.Open(fileName) || !file.Write(text.data(), text.size()) || !file.Commit()) {
        // Taken before Abandon, whose own file calls may overwrite errno.
        const int error = errno;
        file.Abandon();
        ShowFileError(fileName, "write", error);
    }
    return 0;
}

}  // namespace viewer
