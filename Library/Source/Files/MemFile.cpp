#include "MemFile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "EngineObject.h"
#include "EngineState.h"
#include "FileNames.h"
#include "KAVFile.h"
#include "WinPath.h"

MemFile::~MemFile() {
    delete[] mData;
    delete[] mExtra;
}

uint8_t* MemFile::NewBuffer(uint64_t size) {
    if (size >= UINT32_MAX) return nullptr;
    uint8_t* p = new (std::nothrow) uint8_t[size + 1];
    if (p) p[size] = 0;
    return p;
}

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

    if (tryLoose(upper)) return file;
    if (SearchAlongPaths(upper, tryLoose)) return file;
    if (EngineOpts.globalSearch && tryArchives(GlobalArchives)) return file;
    if (tryArchives(SceneArchives)) return file;

    if (unreadable)
        ReportError(unreadableCode, "%s", unreadableError);
    else
        ReportError(VX_NOTFOUND, "Could not locate file %s", upper);
    return nullptr;
}

void EngineObject::CloseMemFile(MemFile* file) {
    if (!file) return;
    delete[] file->mData;
    delete[] file->mExtra;
    file->mData = nullptr;
    file->mExtra = nullptr;
    file->mSize = 0;
    file->mPosition = 0;
    delete file;
}

void EngineObject::SeekMemFile(MemFile* file, int32_t offset, int32_t whence) {
    if (!file) return;
    int64_t pos;
    if (whence == 0)
        pos = offset;
    else if (whence == 2)
        pos = int64_t(file->mSize) - offset;
    else
        pos = int64_t(file->mPosition) + offset;
    if (pos < 0) pos = 0;
    if (pos > int64_t(file->mSize)) pos = file->mSize;
    file->mPosition = uint32_t(pos);
}

uint32_t EngineObject::TellMemFile(const MemFile* file) {
    return file ? file->mPosition : 0;
}

uint32_t EngineObject::ReadMemFile(void* destination, MemFile* file, uint32_t count) {
    if (!file || !destination || file->mPosition >= file->mSize) return 0;
    uint32_t left = file->mSize - file->mPosition;
    if (count > left) count = left;
    std::memcpy(destination, file->mData + file->mPosition, count);
    file->mPosition += count;
    return count;
}
