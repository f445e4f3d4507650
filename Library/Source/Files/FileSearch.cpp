// The file search: the whole order in which EngineObject::OpenMemFile looks
// for a name. The name is tried as it is (the current folder; as written,
// then upper-cased), along the global then the scene search paths
// (upper-cased), then in the global and the scene archives. Loose files are read here; archive members are
// read by KAVFile. Both hand back a MemFile; neither calls back up.
#include <cstdio>
#include <cstring>
#include <new>

#include "EngineObject.h"
#include "FileNames.h"
#include "FileState.h"
#include "KAVFile.h"
#include "MemFile.h"
#include "WinPath.h"

namespace {

constexpr size_t kMaxName = 767;

enum class LooseRead { Done, Missing, Unreadable };

// Reads a loose file whole. Only regular files open (vxfs::Open), and a file
// whose bytes cannot all be read does not count as read.
LooseRead ReadLooseFile(const char* name, MemFile** out) {
    FILE* f = vxfs::Open(name, "rb");
    if (!f) return LooseRead::Missing;
    LooseRead result = LooseRead::Unreadable;
    uint8_t* data = nullptr;
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size >= 0 && fseeko(f, 0, SEEK_SET) == 0) {
        data = MemFile::NewBuffer(uint64_t(size));
        if (data && (size == 0 || std::fread(data, 1, size_t(size), f) == size_t(size))) {
            MemFile* file = new (std::nothrow) MemFile;
            if (file) {
                file->mData = data;
                file->mSize = uint32_t(size);
                data = nullptr;
                *out = file;
                result = LooseRead::Done;
            }
        }
    }
    delete[] data;
    std::fclose(f);
    return result;
}

}  // namespace

MemFile* EngineObject::OpenMemFile(const char* name, int32_t) {
    if (!name || !*name) return nullptr;
    char upper[kMaxName + 1];
    const bool fits = CopyUpper(upper, name, sizeof upper);
    if (!fits) {
        // A name cut short would stand for some other file.
        ReportError(VX_NOTFOUND, "Could not locate file %s", upper);
        return nullptr;
    }

    // A candidate that exists but cannot be read keeps its error, so the
    // search can end with it instead of "not found".
    bool unreadable = false;
    char unreadableError[kTextSize] = {};
    int32_t unreadableCode = VX_FAIL;
    auto noteUnreadable = [&](const char* candidate) {
        if (unreadable) return;
        unreadable = true;
        ReportError(VX_FAIL, "Error reading file %s", candidate);
        GetLastError(&unreadableCode, unreadableError);
    };

    MemFile* file = nullptr;
    auto tryLoose = [&](const char* candidate) {
        LooseRead r = ReadLooseFile(candidate, &file);
        if (r == LooseRead::Unreadable) noteUnreadable(candidate);
        return r == LooseRead::Done;
    };
    auto tryArchives = [&](tsList<KAVFile>& archives) {
        for (int32_t i = 0; i < archives.Num(); ++i) {
            KAVFile* kav = archives.GetAtOrNull(i);
            if (!kav) break;
            file = kav->ReadMember(upper);
            if (file) return true;
            if (LastErrorCode() != VX_NOTFOUND && !unreadable) {
                unreadable = true;
                GetLastError(&unreadableCode, unreadableError);
            }
        }
        return false;
    };

    // The name as written comes first: of two files whose names differ only
    // in case, the one named is the one read. The upper-cased name serves a
    // name that is not there as written.
    if (tryLoose(name)) return file;
    if (std::strcmp(name, upper) != 0 && tryLoose(upper)) return file;
    if (SearchAlongPaths(upper, tryLoose)) return file;
    if (EngineOpts.globalSearch && tryArchives(GlobalArchives)) return file;
    if (tryArchives(SceneArchives)) return file;

    if (unreadable)
        ReportError(unreadableCode, "%s", unreadableError);
    else
        ReportError(VX_NOTFOUND, "Could not locate file %s", upper);
    return nullptr;
}
