/*
 * Answers folder searches from a snapshot. FindFirstFileA resolves the folder, gathers and sorts
 * the matching entries and hands out the first; FindNextFileA only steps through that list, so
 * files created or removed meanwhile do not change it. The handle is a heap-allocated Search, cast
 * back on each later call and deleted by FindClose, so a successful search needs exactly one close
 * and no use after it.
 */
#include "WinFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "AsciiCase.h"
#include "WinPath.h"

namespace vxfs {

namespace {

bool MatchFrom(const char* p, const char* n) {
    // Iterative "*" matching with one back-track point keeps long names linear.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        // Tested before the literal comparison because a Linux name may itself contain "*", which
        // would otherwise use up the wildcard as a plain character.
        if (*p == '*') {
            starP = ++p;
            starN = n;
        } else if (*p == '?' || (*p && ToUpperAscii(*p) == ToUpperAscii(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            // Mismatch after a star: let it swallow one more byte and retry. "*ab" on "aab" fails
            // at the second "a", restarts there and then matches.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

}  // namespace

bool MatchWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (MatchFrom(pattern, name)) return true;
    // "NAME.*" stands for "NAME" with any extension, none included.
    const size_t len = std::strlen(pattern);
    // "*.*" on "README" fails above for want of a dot; its stem "*" then matches. Names with a dot
    // get no second try.
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        std::string stem(pattern, len - 2);
        return MatchFrom(stem.c_str(), name);
    }
    return false;
}

}  // namespace vxfs

namespace {

struct FoundEntry {
    std::string name;
    DWORD attributes = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
};

// Holds at least one entry once handed out as a handle; next is the index FindNextFileA will
// return.
struct Search {
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// Windows file times count 100 ns steps from 1601.
FILETIME ToFileTime(int64_t unixSeconds) {
    // The shift is added while still signed, so times before 1970 convert too. 1970 itself gives
    // 116444736000000000 ticks, split into two 32-bit halves.
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// stat follows links, so a link to a folder is listed as a folder. False when the entry vanished
// after it was read; ListFolder then skips it.
bool Describe(const std::string& path, const std::string& name, FoundEntry& out) {
    struct stat st;
    // A dangling link is still listed, as a file of no length.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return false;
    out.name = name;
    out.modified = st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
        out.attributes = FILE_ATTRIBUTE_DIRECTORY;
        out.size = 0;
    } else {
        out.attributes = FILE_ATTRIBUTE_ARCHIVE;
        out.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // Reflects the owner's write bit alone, not whether this process may write.
    if (!(st.st_mode & S_IWUSR)) out.attributes |= FILE_ATTRIBUTE_READONLY;
    return true;
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAA* data) {
    if (!data) return;
    // Zeroing also ends cFileName, since the copy below stops one byte short of the array.
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = e.attributes;
    const FILETIME t = ToFileTime(e.modified);
    data->ftCreationTime = t;
    data->ftLastAccessTime = t;
    data->ftLastWriteTime = t;
    // 5 GiB gives high 1 and low 1073741824.
    data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    // Linux names are at most 255 bytes, so they always fit.
    std::strncpy(data->cFileName, e.name.c_str(), MAX_PATH - 1);
}

std::string UpperName(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = vxfs::ToUpperAscii(c);
    return u;
}

// "." and ".." first, then by upper-cased name, then by exact bytes.
bool ListOrder(const FoundEntry& a, const FoundEntry& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    const int ra = rank(a.name), rb = rank(b.name);
    if (ra != rb) return ra < rb;
    const std::string ua = UpperName(a.name), ub = UpperName(b.name);
    if (ua != ub) return ua < ub;
    // Names differing only in case still need a fixed order, as std::sort may swap equal elements.
    return a.name < b.name;
}

bool ListFolder(const std::string& folder, const std::string& namePattern, std::vector<FoundEntry>& out) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        if (!vxfs::MatchWildcard(namePattern.c_str(), e->d_name)) continue;
        FoundEntry found;
        const std::string full = folder == "/" ? "/" + std::string(e->d_name) : folder + "/" + e->d_name;
        if (Describe(full, e->d_name, found)) out.push_back(std::move(found));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), ListOrder);
    return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !*pattern) return INVALID_HANDLE_VALUE;
    const std::string path = vxfs::ToSlashes(pattern);
    const size_t slash = path.rfind('/');
    const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (namePattern.empty()) return INVALID_HANDLE_VALUE;

    auto search = std::make_unique<Search>();
    // Only the last component is checked: a "*" in the folder part is taken literally.
    if (namePattern.find_first_of("*?") == std::string::npos) {
        // One named entry, its name as the file system spells it.
        std::string resolved;
        if (!vxfs::Resolve(pattern, resolved)) return INVALID_HANDLE_VALUE;
        const size_t cut = resolved.rfind('/');
        std::string name = cut == std::string::npos ? resolved : resolved.substr(cut + 1);
        if (name.empty()) name = resolved;
        FoundEntry found;
        if (!Describe(resolved, name, found)) return INVALID_HANDLE_VALUE;
        search->entries.push_back(std::move(found));
    } else {
        std::string folder;
        if (slash == std::string::npos) {
            folder = ".";
        } else if (slash == 0) {
            // The part before the slash is empty here, and Resolve refuses an empty name.
            folder = "/";
        } else if (!vxfs::Resolve(path.substr(0, slash).c_str(), folder)) {
            return INVALID_HANDLE_VALUE;
        }
        if (!ListFolder(folder, namePattern, search->entries)) return INVALID_HANDLE_VALUE;
    }
    if (search->entries.empty()) return INVALID_HANDLE_VALUE;
    Fill(search->entries[0], data);
    search->next = 1;
    // Ownership passes to the caller; the earlier returns free the search through the unique_ptr.
    return static_cast<HANDLE>(search.release());
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    Search* search = static_cast<Search*>(handle);
    // At the end data stays untouched and the handle still has to be closed.
    if (search->next >= search->entries.size()) return FALSE;
    Fill(search->entries[search->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<Search*>(handle);
    return TRUE;
}
