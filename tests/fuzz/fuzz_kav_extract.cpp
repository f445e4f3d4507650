// Fuzzes copying archive members out to files: the input is a whole archive;
// every member is extracted by its place in the directory and by its name
// into a target folder, whatever the names say (".." parts, absolute paths,
// drive letters, device names, names at the length limit).
//
// Nothing may be written outside the target folder. The harness keeps that
// from ever happening for real: while a member is extracted, every file
// creation, rename and removal of the program passes through the wrappers
// below (linked with --wrap), which stop the run before a path outside the
// scratch folder is touched. The folders around the target are checked to
// stay as they were after each input.
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KAVFile.h"
#include "KAVWrite.h"

namespace {

namespace fs = std::filesystem;

std::string gRoot;           // the scratch folder, resolved
bool gGuarding = false;      // only the extraction is watched

// The folder a path lies in, resolved; the path itself may not exist yet.
std::string ResolvedFolderOf(const char* path) {
    std::string p = path;
    const size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return std::string();  // a missing folder takes no file
    return resolved;
}

// Stops the run when a path the program is about to change lies outside the
// scratch folder (a folder that does not exist cannot take a file).
void Check(const char* what, const char* path) {
    if (!gGuarding || !path) return;
    const std::string folder = ResolvedFolderOf(path);
    if (folder.empty()) return;
    if (folder == gRoot || folder.rfind(gRoot + "/", 0) == 0) return;
    std::fprintf(stderr, "fuzz_kav_extract: %s outside the scratch folder: %s\n", what, path);
    __builtin_trap();
}

}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
FILE* __real_fopen(const char* path, const char* mode);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if (flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) Check("open for writing", path);
    return __real_open(path, flags, mode);
}
int __wrap_rename(const char* from, const char* to) {
    Check("rename from", from);
    Check("rename to", to);
    return __real_rename(from, to);
}
int __wrap_unlink(const char* path) {
    Check("unlink", path);
    return __real_unlink(path);
}
FILE* __wrap_fopen(const char* path, const char* mode) {
    if (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+')))
        Check("fopen for writing", path);
    return __real_fopen(path, mode);
}
}  // extern "C"

namespace {

// root/box/out is the target; root/box and root hold only what the harness
// put there, so a member that climbed one or two levels shows.
struct Scratch {
    fs::path root, box, target, archive;
};

const Scratch& Folders() {
    static const Scratch s = [] {
        char pattern[] = "/tmp/fuzz_kav_extract_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        char resolved[PATH_MAX];
        if (!realpath(pattern, resolved)) std::abort();
        gRoot = resolved;
        Scratch f{gRoot, fs::path(gRoot) / "box", fs::path(gRoot) / "box" / "out", fs::path(gRoot) / "in.kav"};
        fs::create_directories(f.target);
        // The run's own folder is the scratch folder, so a name without a
        // target folder stays in it too.
        if (chdir(gRoot.c_str()) != 0) std::abort();
        return f;
    }();
    return s;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

void ExpectOnly(const fs::path& folder, const std::vector<std::string>& allowed) {
    for (const std::string& name : Entries(folder)) {
        bool known = false;
        for (const std::string& a : allowed) known = known || a == name;
        if (!known) {
            std::fprintf(stderr, "fuzz_kav_extract: %s appeared in %s\n", name.c_str(), folder.c_str());
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& s = Folders();
    std::error_code ec;
    fs::remove_all(s.target, ec);
    fs::create_directories(s.target / "SUB", ec);  // names may lead into a folder that is there
    FILE* f = std::fopen(s.archive.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    KAVFile kav;
    if (kav.Open(s.archive.c_str()) == 0) {
        const std::string target = s.target.string();
        std::vector<KAVAddRecord> records;
        gGuarding = true;
        for (uint32_t i = 0; i < kav.mCount && i < 64; ++i) {
            kav.ExtractMemberAt(int32_t(i), target.c_str());
            KAVAddRecord r{};
            std::strncpy(r.path, kav.mEntries[i].mName, sizeof(kav.mEntries[i].mName) - 1);
            if (r.path[0]) records.push_back(r);
        }
        records.push_back(KAVAddRecord{});  // the list ends at an empty path
        kav.ExtractFiles(records.data(), target.c_str(), 0);
        // The target given with Windows separators, as the utility may.
        std::string windows = target;
        for (char& c : windows)
            if (c == '/') c = '\\';
        if (!records.empty()) kav.ExtractFiles(records.data(), windows.c_str(), 0);
        gGuarding = false;
        kav.Close();
    }
    ExpectOnly(s.root, {"box", "in.kav"});
    ExpectOnly(s.box, {"out"});
    return 0;
}
