// KAVFile::ExtractFiles: copies named members of an open archive out into
// plain files, and the progress callback the writer reports to.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "ErrorReporter.h"
#include "FileOps.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"

namespace {

// An output name may lead into subfolders of the target folder but never out
// of it: no ".." component and no absolute start, with either separator.
bool StaysInsideFolder(const char* path) {
    if (path[0] == '/' || path[0] == '\\') return false;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

}  // namespace

void KAVFile::SetProgressCallback(KAVProgressCallback callback) {
    mProgressCallback = callback;
}

namespace {

// The member name only: these texts leave the archive path unused.
const char* const kExtractRead = "Error reading file %s from KAV file";
const char* const kExtractDecompress = "Error decompressing file %s from KAV file";

}  // namespace

bool KAVFile::SeekEntry(int32_t index) {
    if (!mEntries || !mFile || index < 0 || uint32_t(index) >= mCount) {
        ReportError(VX_NOTFOUND, "Could not locate member %d in KAV file %s", int(index), mPath);
        return false;
    }
    mLastFound = index;
    fseeko(mFile, off_t(uint64_t(mDataBase) + mEntries[index].mOffset), SEEK_SET);
    return true;
}

MemFile* KAVFile::ReadMemberAt(int32_t index) {
    if (!SeekEntry(index)) return nullptr;
    return ReadEntry(mEntries[index], mEntries[index].mName);
}

int KAVFile::ExtractMemberAt(int32_t index, const char* targetFolder) {
    if (!SeekEntry(index)) return VX_FAIL;
    return ExtractEntry(index, mEntries[index].mName, targetFolder);
}

// Writes the member at index (the file positioned at its data) to the
// target folder under name.
int KAVFile::ExtractEntry(int32_t index, const char* name, const char* targetFolder) {
    static const ReadErrorTexts kTexts = {kExtractRead, kExtractRead, kExtractDecompress};
    const std::string outPath =
        targetFolder && *targetFolder ? std::string(targetFolder) + "\\" + name : std::string(name);
    if (!StaysInsideFolder(name)) {
        ReportError(VX_FAIL, "Error opening file %s", outPath.c_str());
        return VX_FAIL;
    }
    MemFile* data = ReadEntry(mEntries[index], name, kTexts);
    if (!data) return VX_FAIL;

    // The file is written beside its name and put in place whole; what a
    // killed extraction leaves there is cleared by the next one
    // (RemoveExtractLeftovers).
    vxfs::ReplacingFile out;
    const char* failure = nullptr;
    if (!out.Open(outPath.c_str()))
        failure = "Error opening file %s: %s";
    else if (!out.Write(data->mData, data->mSize) || !out.Commit())
        failure = "Error writing file %s: %s";
    CloseMemFile(data);
    if (failure) {
        // The system's reason, so that a full disk says so.
        ReportError(VX_FAIL, failure, outPath.c_str(), std::strerror(out.Error() ? out.Error() : EIO));
        return VX_FAIL;
    }
    return VX_OK;
}

void KAVFile::RemoveExtractLeftovers(const char* targetFolder) {
    vxfs::ReplacingFile::RemoveLeftoversIn(targetFolder && *targetFolder ? targetFolder : ".");
}

int KAVFile::ExtractFiles(KAVAddRecord* records, const char* targetFolder, int /*reserved*/) {
    if (!records) return VX_OK;
    if (records->path[0]) RemoveExtractLeftovers(targetFolder);
    for (KAVAddRecord* record = records; record->path[0]; ++record) {
        char name[sizeof(record->path)];
        std::memcpy(name, record->path, sizeof(name));
        name[sizeof(name) - 1] = 0;
        // A member that is not there leaves the lookup's message.
        if (FindMember(name) != 0) return VX_FAIL;
        if (ExtractEntry(mLastFound, name, targetFolder) != VX_OK) return VX_FAIL;
    }
    return VX_OK;
}
