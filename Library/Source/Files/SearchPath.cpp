/*
 * Keeps the global and the scene list of folders and builds candidate file names from them.
 * AddSearchPath brings a folder into one stored form, upper-cased and with a closing backslash
 * dropped, and checks that it exists. FindEntry compares that text exactly, both to refuse
 * duplicates and to find the entry to remove. SearchAlongPaths walks the lists in order and leaves
 * it to the callback to say when a candidate will do.
 */
#include "SearchPath.h"

#include <cstring>
#include <new>

#include "EngineObject.h"
#include "EngineState.h"
#include "FileState.h"
#include "FileNames.h"
#include "WinPath.h"

namespace {

tsList<SearchPath>& ChosenList(bool sceneList) {
    return sceneList ? SceneSearchPaths : GlobalSearchPaths;
}

// Room for a root path, a backslash and a path, each at their longest.
constexpr size_t kWork = 2 * (SearchPath::kMaxPath + 1) + 2;

bool EndsWithBackslash(const char* s) {
    size_t n = std::strlen(s);
    return n > 0 && s[n - 1] == '\\';
}

void DropLastChar(char* s) {
    size_t n = std::strlen(s);
    if (n > 0) s[n - 1] = '\0';
}

int32_t InvalidSearchPath(const char* path) {
    ErrorReporter::ReportError(VX_FAIL, "Invalid search path %s specified", path);
    return VX_FAIL;
}

// The first entry whose stored text equals path exactly, or null.
SearchPath* FindEntry(tsList<SearchPath>& list, const char* path) {
    for (int32_t i = 0; i < list.Num(); ++i) {
        SearchPath* sp = list.GetAtOrNull(i);
        if (sp && std::strcmp(sp->mPath, path) == 0) return sp;
    }
    return nullptr;
}

}  // namespace

bool SearchAlongPaths(const char* name, const std::function<bool(const char* candidate)>& tryOpen) {
    auto along = [&](tsList<SearchPath>& paths) {
        for (int32_t i = 0; i < paths.Num(); ++i) {
            SearchPath* sp = paths.GetAtOrNull(i);
            // A null entry ends the walk of this list only; after the global list the scene list
            // is still tried.
            if (!sp) break;
            char candidate[768];
            if (JoinPath(candidate, sizeof candidate, sp->Path(), name) && tryOpen(candidate)) return true;
        }
        return false;
    };
    return (EngineOpts.globalSearch && along(GlobalSearchPaths)) || along(SceneSearchPaths);
}

// An empty path is accepted and clears the holder. A path that fails the checks leaves the holder
// as it was.
int32_t EngineObject::ValidateDirectory(const char* path, SearchPath* holder) {
    if (!path) path = "";
    if (!*path) {
        if (holder) holder->mPath[0] = '\0';
        return VX_OK;
    }
    char upper[SearchPath::kMaxPath + 1];
    // A path too long to keep cannot be kept as what it names.
    if (!CopyUpper(upper, path, sizeof upper) || !vxfs::Exists(upper)) {
        ReportError(VX_FAIL, "Path %s does not exist", path);
        return VX_FAIL;
    }
    if (!vxfs::IsDirectory(upper)) {
        ReportError(VX_FAIL, "Path %s is not a directory", path);
        return VX_FAIL;
    }
    if (holder) std::memcpy(holder->mPath, upper, sizeof upper);
    return VX_OK;
}

int32_t EngineObject::AddSearchPath(const char* path, bool sceneList) {
    if (!path) path = "";
    if (!*path) return InvalidSearchPath(path);
    char candidate[kWork];
    char alternative[kWork] = "";
    bool fits = CopyUpper(candidate, path, sizeof candidate);
    if (RootPath.mPath[0]) {
        fits = JoinPath(alternative, sizeof alternative, RootPath.mPath, path) && fits;
        UpperCaseInPlace(alternative);
    }
    if (std::strcmp(path, ".") == 0 || std::strcmp(path, ".\\") == 0) {
        // Without a root path the current folder is meant, not the root of
        // the file system that "\." would name.
        if (RootPath.mPath[0])
            std::strcpy(candidate, alternative);
        else
            std::strcpy(candidate, ".");
    }
    // Both texts end in the same path, so both lose the backslash: "DATA\" becomes "DATA". Without
    // a root path the alternative is empty and stays so.
    if (EndsWithBackslash(candidate)) {
        DropLastChar(candidate);
        DropLastChar(alternative);
    }
    // This comes before the disk is asked, because a cut text could name some other folder that
    // exists.
    if (!fits) return InvalidSearchPath(path);
    // The path as given wins; the one under the root path is tried only when the first does not
    // exist.
    if (!vxfs::Exists(candidate)) {
        if (!alternative[0] || !vxfs::Exists(alternative)) {
            ReportError(VX_FAIL, "Search path %s does not exist", path);
            return VX_FAIL;
        }
        std::strcpy(candidate, alternative);
    } else if (!vxfs::IsDirectory(candidate)) {
        ReportError(VX_FAIL, "Search path %s is not a directory", path);
        return VX_FAIL;
    }
    // The work buffers hold more than the 255 characters of an entry, so the length must be
    // checked before the strcpy into mPath.
    if (std::strlen(candidate) > size_t(SearchPath::kMaxPath)) return InvalidSearchPath(path);
    tsList<SearchPath>& list = ChosenList(sceneList);
    if (FindEntry(list, candidate)) {
        ReportError(VX_EXISTS, "Search path %s already exists", path);
        return VX_EXISTS;
    }
    SearchPath* entry = new (std::nothrow) SearchPath;
    if (!entry) return InvalidSearchPath(path);
    std::strcpy(entry->mPath, candidate);
    if (sceneList) entry->mFlags.SetFlags(SPF_SCENE);
    list.Add(entry, true);
    return VX_OK;
}

// The caller must spell the stored text, though in either case: a folder added as "data\" is kept
// as "DATA", so "data" removes it and "data\" does not. One that was found under the root path
// needs the full joined path.
int32_t EngineObject::RemoveSearchPath(const char* path, bool sceneList) {
    if (!path) path = "";
    if (!*path) return InvalidSearchPath(path);
    // Compared as given, upper-cased: no root path, no backslash removed.
    char upper[kWork];
    if (CopyUpper(upper, path, sizeof upper)) {
        tsList<SearchPath>& list = ChosenList(sceneList);
        if (SearchPath* sp = FindEntry(list, upper)) {
            list.Remove(sp, true);
            return VX_OK;
        }
    }
    ReportError(VX_FAIL, "Search path %s not found", path);
    return VX_FAIL;
}

SearchPath* EngineObject::GetSearchPath(int32_t index, bool sceneList) {
    return ChosenList(sceneList).GetAtOrNull(index);
}

int32_t EngineObject::NumSearchPaths(bool sceneList) {
    return ChosenList(sceneList).Num();
}

// The switch only affects the search itself; the global list can still be changed and read while
// it is off.
void EngineObject::SetGlobalSearch(bool on) {
    EngineOpts.globalSearch = on;
}
