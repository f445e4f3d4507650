// KAVFile::ExtractFiles: copies named members of an open archive out into
// plain files, and the progress callback the writer reports to.
#include <cctype>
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

int KAVFile::ExtractFiles(KAVAddRecord* records, const char* targetFolder, int /*reserved*/) {
    // The member name only: these texts leave the archive path unused.
    static const ReadErrorTexts kTexts = {
        "Error reading file %s from KAV file",
        "Error reading file %s from KAV file",
        "Error decompressing file %s from KAV file",
    };
    if (!records) return VX_OK;
    for (KAVAddRecord* record = records; record->path[0]; ++record) {
        char name[sizeof(record->path)];
        std::memcpy(name, record->path, sizeof(name));
        name[sizeof(name) - 1] = 0;
        // A member that is not there leaves the lookup's message.
        if (FindMember(name) != 0) return VX_FAIL;

        const std::string outPath =
            targetFolder && *targetFolder ? std::string(targetFolder) + "\\" + name : std::string(name);
        if (!StaysInsideFolder(name)) {
            ReportError(VX_FAIL, "Error opening file %s", outPath.c_str());
            return VX_FAIL;
        }
        MemFile* data = ReadEntry(mEntries[mLastFound], name, kTexts);
        if (!data) return VX_FAIL;

        vxfs::ReplacingFile out;
        const char* failure = nullptr;
        if (!out.Open(outPath.c_str()))
            failure = "Error opening file %s";
        else if (!out.Write(data->mData, data->mSize) || !out.Commit())
            failure = "Error writing file %s";
        CloseMemFile(data);
        if (failure) {
            ReportError(VX_FAIL, failure, outPath.c_str());
            return VX_FAIL;
        }
    }
    return VX_OK;
}
