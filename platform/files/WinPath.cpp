#include "WinPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace vxfs {

std::string ToSlashes(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

namespace {

std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool StatPath(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

// Joins a folder and a name with one slash; the root folder has its own.
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    std::string path = dir;
    if (path != "/") path += '/';
    path += name;
    return path;
}

// Finds the entry of folder dir named like name without regard to case.
bool MatchInFolder(const std::string& dir, const std::string& name, std::string& found) {
    std::string exact = Join(dir, name);
    struct stat st;
    if (StatPath(exact, st)) {
        found = name;
        return true;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    // Several entries may differ only in case: take the first in byte order so
    // the choice does not depend on the folder's listing order.
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            if (!any || found.compare(e->d_name) > 0) found = e->d_name;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

thread_local FolderMemo* tMemo = nullptr;

// MatchInFolder for a folder on the way, through the thread's memo.
bool MatchFolderRemembered(FolderMemo& memo, const std::string& dir, const std::string& name, std::string& found) {
    const std::string searched = Join(dir, name);
    struct stat st;
    if (StatPath(searched, st)) {
        found = name;
        return true;
    }
    if (const std::string* known = memo.Find(searched); known && StatPath(Join(dir, *known), st)) {
        found = *known;
        return true;
    }
    if (!MatchInFolder(dir, name, found)) return false;
    memo.Remember(searched, found);
    return true;
}

bool ResolveImpl(const char* name, std::string& out, bool lastMayBeMissing) {
    out.clear();
    if (!name || !*name) return false;
    std::string path = ToSlashes(name);
    // A drive letter has no meaning here; "C:/x" is taken as "/x".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path = path.substr(2);
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts = SplitComponents(path);
    // A name that exists as written is its own match at every component.
    struct stat st;
    const bool exact = StatPath(path, st);
    std::string cur = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "." || p == "..") {
            cur = Join(cur.empty() ? "." : cur, p);
            continue;
        }
        std::string found = p;
        bool matched = exact;
        if (!matched && tMemo && i + 1 < parts.size())
            matched = MatchFolderRemembered(*tMemo, cur, p, found);
        else if (!matched)
            matched = MatchInFolder(cur, p, found);
        if (!matched) {
            if (lastMayBeMissing && i + 1 == parts.size()) {
                found = p;
            } else {
                return false;
            }
        }
        cur = Join(cur, found);
    }
    if (cur.empty()) cur = ".";
    out.swap(cur);
    return true;
}

}  // namespace

FolderMemo::FolderMemo() : mOuter(tMemo) {
    tMemo = this;
}

FolderMemo::~FolderMemo() {
    tMemo = mOuter;
}

const std::string* FolderMemo::Find(const std::string& searched) const {
    const auto it = mFound.find(searched);
    return it == mFound.end() ? nullptr : &it->second;
}

void FolderMemo::Remember(const std::string& searched, const std::string& found) {
    mFound[searched] = found;
}

bool Resolve(const char* name, std::string& out) {
    return ResolveImpl(name, out, false);
}

bool ResolveForCreate(const char* name, std::string& out) {
    return ResolveImpl(name, out, true);
}

bool Exists(const char* name) {
    std::string p;
    return Resolve(name, p);
}

bool IsDirectory(const char* name) {
    std::string p;
    struct stat st;
    return Resolve(name, p) && StatPath(p, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const char* name) {
    std::string p;
    struct stat st;
    return Resolve(name, p) && StatPath(p, st) && S_ISREG(st.st_mode);
}

FILE* Open(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    const bool creates = mode[0] == 'w' || mode[0] == 'a';
    std::string p;
    if (!(creates ? ResolveForCreate(name, p) : Resolve(name, p))) return nullptr;
    // Only plain files: a folder would open on Linux and report a nonsense
    // size, and a pipe or device could block the reader.
    struct stat st;
    if (StatPath(p, st) && !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(p.c_str(), mode);
}

}  // namespace vxfs
