// KAVFile::Write: builds a whole archive from files, folders, wildcard
// patterns and an optional list file. Members are first gathered into a spool
// file; the archive is then written into a temporary file beside its final
// name and put in place only when all of it reached the disk, so a failed
// write never damages an archive that was already there.
//
// Index:
//   Names and inputs      upper-casing, member types, wildcards, folders
//   The builder           ArchiveBuilder: one run of KAVFile::Write
//   Gathering members     temporaries, inputs, the list file, each member
//   Writing the archive   storing data, the directory, putting it in place
//   KAVFile::Write
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "ErrorReporter.h"
#include "FileNames.h"
#include "FileOps.h"
#include "KAVConvert.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "WinFind.h"
#include "WinPath.h"

namespace {

// ---- Names and inputs -------------------------------------------------------

constexpr size_t kCopyChunk = 262144;
constexpr size_t kListLineSize = 128;  // 127 characters and a terminator
constexpr uint64_t kMaxArchiveBytes = 0xFFFFFFFFull;
constexpr const char* kTempPrefix = "~KAVTEMP_";  // then <pid>_<write>

std::string Upper(const char* s) {
    std::string u = s;
    UpperCaseInPlace(u.data());
    return u;
}

bool IsArchiveInput(const char* upperPath) {
    return std::strstr(upperPath, ".KAV") || std::strstr(upperPath, ".RZB") || std::strstr(upperPath, ".RZC");
}

bool HasWildcard(const char* s) {
    return std::strpbrk(s, "*?") != nullptr;
}

// The member type by the first of these texts the upper-cased name holds.
uint32_t MemberTypeOf(const char* upperName) {
    static const struct {
        const char* text;
        uint32_t type;
    } kTypes[] = {
        {".BMP", KAVTYPE_BMP}, {".TGA", KAVTYPE_TGA}, {".PNG", KAVTYPE_PNG}, {".JPG", KAVTYPE_JPG},
        {".DDS", KAVTYPE_DDS}, {".VXR", KAVTYPE_VXR}, {".SCN", KAVTYPE_SCN},
    };
    for (const auto& t : kTypes)
        if (std::strstr(upperName, t.text)) return t.type;
    return KAVTYPE_GENERIC;
}

bool IsConvertibleType(uint32_t type) {
    return type == KAVTYPE_BMP || type == KAVTYPE_TGA || type == KAVTYPE_PNG || type == KAVTYPE_JPG;
}

// The text up to and including the last separator (either kind).
std::string FolderPart(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    return last ? std::string(path, last + 1) : std::string();
}

// A wildcard pattern whose folder exists may match nothing; any other path
// that matches nothing names an input that is missing.
bool MayMatchNothing(const char* path) {
    const std::string folder = FolderPart(path);
    if (!HasWildcard(path + folder.size())) return false;
    return folder.empty() || vxfs::IsDirectory(folder.c_str());
}

class FileCloser {
public:
    explicit FileCloser(FILE* f = nullptr) : mF(f) {}
    ~FileCloser() { Reset(); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    void Reset(FILE* f = nullptr) {
        if (mF) std::fclose(mF);
        mF = f;
    }
    FILE* get() const { return mF; }

private:
    FILE* mF;
};

class FindCloser {
public:
    explicit FindCloser(HANDLE h) : mH(h) {}
    ~FindCloser() {
        if (mH != INVALID_HANDLE_VALUE) FindClose(mH);
    }
    FindCloser(const FindCloser&) = delete;
    FindCloser& operator=(const FindCloser&) = delete;

private:
    HANDLE mH;
};

// Entry flags of a found file: the type by its name, conversion and
// compression as the record and the write ask.
uint32_t EntryFlags(const std::string& upperName, uint32_t attributes, uint32_t writeFlags) {
    const uint32_t type = MemberTypeOf(upperName.c_str());
    uint32_t flags = type;
    const bool image = IsImageMemberType(type);
    if ((attributes & KAVEF_DDS) || ((writeFlags & KAVW_CONVERTALL) && image)) flags |= KAVEF_DDS;
    if ((attributes & KAVEF_COMPRESSED) || (writeFlags & KAVW_COMPRESS)) flags |= KAVEF_COMPRESSED;
    if (image) flags |= attributes & KAVEF_DXTMASK;
    return flags;
}

bool IsConverted(uint32_t entryFlags) {
    return (entryFlags & KAVEF_DDS) && IsConvertibleType(entryFlags & KAVEF_TYPEMASK);
}

// ---- The builder -------------------------------------------------------------

// One run of KAVFile::Write: it fills the archive object's member count and
// directory list as members are added.
class ArchiveBuilder {
public:
    ArchiveBuilder(KAVFile& archive, KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags)
        : mArchive(archive),
          mRecords(records),
          mArchiveName(archiveName ? archiveName : ""),
          mListName(listName),
          mCount(count),
          mFlags(writeFlags) {}
    ~ArchiveBuilder() { RemoveTemporaries(); }

    int Run();

private:
    int Fail(const char* format, const char* arg) {
        ErrorReporter::ReportError(VX_FAIL, format, arg);
        return VX_FAIL;
    }
    void Progress(int done, int total, const char* text, int percent) {
        if (mArchive.mProgressCallback) mArchive.mProgressCallback(done, total, text, percent);
    }
    void Console(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (!(mFlags & KAVW_CONSOLE)) return;
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::fflush(stdout);
    }

    bool SetUpTemporaries();
    void RemoveTemporaries();
    bool IsTemporary(const std::string& path) const;
    int CountInputs();
    int AddInputs();
    bool NextListLine(KAVAddRecord& into);
    int AddPath(const KAVAddRecord& record);
    int AddMember(const KAVAddRecord& record, const std::string& folder, const WIN32_FIND_DATAA& found,
                  const std::string& upperName);
    int StoreData(const std::string& source, const std::string& upperName, KAVEntry& entry);
    int WriteArchive();
    void PrintCopyProgress(int percent);

    KAVFile& mArchive;
    KAVAddRecord* mRecords;
    std::string mArchiveName;
    const char* mListName;
    int mCount;
    uint32_t mFlags;

    FileCloser mList;
    FileCloser mSpool;
    std::string mSpoolPath;
    std::string mConvertPath;
    int mTotal = 0;
    int mFound = 0;
    uint64_t mDataTotal = 0;
    KAVAddRecord mOverflow{};  // list lines beyond the caller's records
    std::unordered_map<std::string, std::string> mStored;  // member name -> its source
};

// ---- Gathering members -------------------------------------------------------

// The spool and conversion files are named after this process and this
// write, so writers never share one; those of writers that have ended are
// removed on the way, as are their half-written archives beside this one.
bool ArchiveBuilder::SetUpTemporaries() {
    static std::atomic<unsigned> writes{0};
    std::string folder;
    if (!vxfs::AppDataFolder(folder)) {
        folder = ".";
    } else {
        folder += "\\Temp";
        if (vxfs::CreateFolder(folder.c_str()) == vxfs::FolderResult::Failed) folder.clear();
    }
    vxfs::RemoveFilesOfEndedWriters(folder.empty() ? "\\" : folder.c_str(), kTempPrefix);
    if (!mArchiveName.empty()) vxfs::ReplacingFile::RemoveLeftovers(mArchiveName.c_str());
    const std::string base = folder + "\\" + kTempPrefix + std::to_string(::getpid()) + "_" + std::to_string(writes++);
    mSpoolPath = base + ".TMP";
    mConvertPath = base + "_0.DDS";
    mSpool.Reset(vxfs::Open(mSpoolPath.c_str(), "wb+"));
    return mSpool.get() != nullptr;
}

void ArchiveBuilder::RemoveTemporaries() {
    mList.Reset();
    if (mSpool.get()) {
        mSpool.Reset();
        vxfs::RemoveFile(mSpoolPath.c_str());
    }
    if (!mConvertPath.empty()) vxfs::RemoveFile(mConvertPath.c_str());
}

bool ArchiveBuilder::IsTemporary(const std::string& path) const {
    return vxfs::SameFile(path.c_str(), mSpoolPath.c_str()) || vxfs::SameFile(path.c_str(), mConvertPath.c_str());
}

int ArchiveBuilder::CountInputs() {
    mArchive.mCount = 0;
    mTotal = 0;
    for (int i = 0; i < mCount; ++i) {
        char* path = mRecords[i].path;
        path[sizeof(mRecords[i].path) - 1] = 0;
        UpperCaseInPlace(path);
        if (IsArchiveInput(path)) {
            KAVFile input;
            if (input.Open(path) != 0) return Fail("Error opening KAV file %s", path);
            mTotal += static_cast<int>(input.mCount);
            input.Close();
        } else {
            if (vxfs::IsDirectory(path) && !std::strchr(path, '*')) {
                if (std::strlen(path) + 4 >= sizeof(mRecords[i].path)) return Fail("KAV input path too long %s", path);
                std::strcat(path, "\\*.*");
            }
            const std::string folder = FolderPart(path);
            WIN32_FIND_DATAA data;
            HANDLE h = FindFirstFileA(path, &data);
            FindCloser closer(h);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (!IsTemporary(folder + data.cFileName)) ++mTotal;
                } while (FindNextFileA(h, &data));
            }
        }
        Progress(0, mTotal, "", 0);
    }
    return VX_OK;
}

// Reads the next list line into the record; false at the end of the list or
// when the list cannot be read.
bool ArchiveBuilder::NextListLine(KAVAddRecord& into) {
    char line[kListLineSize];
    if (!std::fgets(line, sizeof(line), mList.get())) return false;
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = 0;
    // A list written with Windows line ends would otherwise name no file.
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    std::memcpy(into.path, line, len + 1);
    return true;
}

int ArchiveBuilder::AddInputs() {
    const int callerCount = mCount;
    for (int i = 0; i < mCount; ++i) {
        KAVAddRecord* record = i < callerCount ? &mRecords[i] : &mOverflow;
        if (mList.get()) {
            // Lines past the caller's array go to a record of our own.
            if (i >= callerCount) mOverflow.attributes = 0;
            if (!NextListLine(*record)) {
                if (std::ferror(mList.get())) return Fail("Error reading KAV list file %s", mListName);
                mList.Reset();
                break;
            }
            ++mCount;
        }
        Console("\n");
        if (const int r = AddPath(*record); r != VX_OK) return r;
    }
    return VX_OK;
}

int ArchiveBuilder::AddPath(const KAVAddRecord& record) {
    const char* path = record.path;
    if (!*path) return VX_OK;  // names nothing
    const std::string folder = FolderPart(path);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(path, &data);
    FindCloser closer(h);
    if (h == INVALID_HANDLE_VALUE) {
        if (MayMatchNothing(path)) return VX_OK;
        return Fail("Could not locate file %s", path);
    }
    do {
        if (IsTemporary(folder + data.cFileName)) continue;
        const std::string upperName = Upper(data.cFileName);
        ++mFound;
        Progress(mFound, mTotal, upperName.c_str(), 0);
        if (upperName == "." || upperName == "..") continue;
        if (const int r = AddMember(record, folder, data, upperName); r != VX_OK) return r;
    } while (FindNextFileA(h, &data));
    return VX_OK;
}

int ArchiveBuilder::AddMember(const KAVAddRecord& record, const std::string& folder, const WIN32_FIND_DATAA& found,
                              const std::string& upperName) {
    KAVEntry* entry = new KAVEntry;
    mArchive.mEntryList.Add(entry, true);
    entry->mFlags = EntryFlags(upperName, record.attributes, mFlags);

    std::string source = folder + found.cFileName;
    const std::string memberName = StoredMemberName(upperName.c_str(), record.attributes, mFlags);
    if (memberName.size() >= KAV_NAME_SIZE) return Fail("KAV member name too long %s", memberName.c_str());
    const auto [stored, added] = mStored.emplace(memberName, source);
    if (!added) {
        ErrorReporter::ReportError(VX_FAIL, kTwoMembersOfOneName, stored->second.c_str(), source.c_str(),
                                   memberName.c_str());
        return VX_FAIL;
    }
    std::memcpy(entry->mName, memberName.c_str(), memberName.size() + 1);
    if (IsConverted(entry->mFlags)) {
        vxfs::RemoveFile(mConvertPath.c_str());
        if (ConvertImageMember(source.c_str(), entry->mFlags, mFlags, mConvertPath.c_str()) !=
            ImageConversion::Converted)
            return Fail("Error opening temp file for %s", upperName.c_str());
        source = mConvertPath;
    }

    if (const int r = StoreData(source, upperName, *entry); r != VX_OK) return r;
    ++mArchive.mCount;
    Console("Adding file %s : File count = %d Byte count = %d        \r", upperName.c_str(),
            static_cast<int>(mArchive.mCount), static_cast<int>(mDataTotal));
    return VX_OK;
}

// ---- Writing the archive -----------------------------------------------------

// Reads the member's data source whole, compresses it when asked and
// appends the stored bytes to the spool.
int ArchiveBuilder::StoreData(const std::string& source, const std::string& upperName, KAVEntry& entry) {
    FileCloser in(vxfs::Open(source.c_str(), "rb"));
    if (!in.get()) return Fail("Error opening temp file for %s", upperName.c_str());
    // The size of the file as opened, not as listed: it may have changed.
    const int64_t size = vxfs::StreamSize(in.get());
    if (size < 0) return Fail("Error reading file %s", upperName.c_str());
    const uint64_t entriesEnd = KAV_HEADER_SIZE + KAV_ENTRY_SIZE * (uint64_t(mArchive.mCount) + 1);
    if (uint64_t(size) > kMaxArchiveBytes) return Fail("KAV file too large at %s", upperName.c_str());

    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!data) return Fail("Error reading file %s", upperName.c_str());
    if (size && std::fread(data.get(), 1, size_t(size), in.get()) != size_t(size))
        return Fail("Error reading file %s", upperName.c_str());

    const uint8_t* stored = data.get();
    uint64_t storedSize = uint64_t(size);
    std::unique_ptr<uint8_t[]> packed;
    if (entry.mFlags & KAVEF_COMPRESSED) {
        uLongf packedSize = compressBound(uLong(size));
        packed.reset(new (std::nothrow) uint8_t[packedSize]);
        if (!packed || compress(packed.get(), &packedSize, data.get(), uLong(size)) != Z_OK)
            return Fail("Error compressing %s", entry.mName);
        stored = packed.get();
        storedSize = packedSize;
    }
    if (entriesEnd + mDataTotal + storedSize > kMaxArchiveBytes)
        return Fail("KAV file too large at %s", upperName.c_str());
    if (storedSize && std::fwrite(stored, 1, size_t(storedSize), mSpool.get()) != storedSize)
        return Fail("Error writing KAV temp file %s", mSpoolPath.c_str());

    entry.mOffset = uint32_t(mDataTotal);
    entry.mSize = uint32_t(size);
    entry.mStoredSize = uint32_t(storedSize);
    entry.mReserved = 0;
    mDataTotal += storedSize;
    return VX_OK;
}

void ArchiveBuilder::PrintCopyProgress(int percent) {
    Console("%3d%% complete.\b\b\b\b\b\b\b\b\b\b\b\b\b\b", percent);
}

int ArchiveBuilder::WriteArchive() {
    if (std::fflush(mSpool.get()) != 0 || std::ferror(mSpool.get()))
        return Fail("Error writing KAV temp file %s", mSpoolPath.c_str());
    std::rewind(mSpool.get());
    vxfs::ReplacingFile out;
    if (!out.Open(mArchiveName.c_str())) return Fail("Error opening KAV output file %s", mArchiveName.c_str());
    Console("\nWriting header to file %s \n", mArchiveName.c_str());

    const uint32_t memberCount = mArchive.mCount;
    KAVHeader header;
    mArchive.ScrambleTag(reinterpret_cast<const uint8_t*>(KAV_VERSION_TAG));
    std::memcpy(header.tag, mArchive.mTag, KAV_TAG_SIZE);
    header.flags = mArchive.mFlags.Flags();
    header.count = memberCount;
    header.totalDataSize = uint32_t(mDataTotal);
    uint8_t head[KAV_HEADER_SIZE];
    EncodeKAVHeader(header, head);
    bool ok = out.Write(head, sizeof(head));
    for (KAVEntry* e = mArchive.mEntryList.First(); ok && e; e = mArchive.mEntryList.Next()) {
        uint8_t rec[KAV_ENTRY_SIZE];
        EncodeKAVEntry(*e, rec);
        ok = out.Write(rec, sizeof(rec));
    }
    if (!ok) return Fail("Error writing KAV output file %s", mArchiveName.c_str());

    Console("Writing data to file %s ... ", mArchiveName.c_str());
    PrintCopyProgress(0);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!chunk) return Fail("Error writing KAV output file %s", mArchiveName.c_str());
    uint64_t copied = 0;
    for (;;) {
        const size_t got = std::fread(chunk.get(), 1, kCopyChunk, mSpool.get());
        if (std::ferror(mSpool.get())) return Fail("Error reading KAV temp file %s", mSpoolPath.c_str());
        copied += got;
        // With nothing to copy the copy is complete.
        const int percent = mDataTotal ? int(double(copied) * 100.0 / double(mDataTotal)) : 100;
        Progress(mFound, mTotal, "", percent);
        PrintCopyProgress(percent);
        if (got && !out.Write(chunk.get(), got)) return Fail("Error writing KAV output file %s", mArchiveName.c_str());
        if (got < kCopyChunk) break;
    }
    if (copied != mDataTotal) return Fail("Error reading KAV temp file %s", mSpoolPath.c_str());
    Console("\n");
    if (!out.Commit()) return Fail("Error writing KAV output file %s", mArchiveName.c_str());
    return VX_OK;
}

int ArchiveBuilder::Run() {
    if (mListName) {
        mList.Reset(vxfs::Open(mListName, "rb"));
        if (!mList.get()) return Fail("Error opening KAV list file %s", mListName);
    }
    if (mCount > 0 && !mRecords) return Fail("Error opening KAV file %s", "");
    if (!SetUpTemporaries()) return Fail("Error opening KAV temp file %s", mSpoolPath.c_str());
    if (const int r = CountInputs(); r != VX_OK) return r;
    if (const int r = AddInputs(); r != VX_OK) return r;
    if (mArchive.mCount == 0) return VX_OK;
    if (const int r = WriteArchive(); r != VX_OK) return r;
    mArchive.mEntryList.Clear();
    return VX_OK;
}

}  // namespace

// ---- KAVFile::Write -----------------------------------------------------------

std::string StoredMemberName(const char* foundName, uint32_t attributes, uint32_t writeFlags) {
    const std::string upper = Upper(foundName);
    return IsConverted(EntryFlags(upper, attributes, writeFlags)) ? DdsMemberName(upper.c_str()) : upper;
}

int KAVFile::Write(KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags) {
    ArchiveBuilder builder(*this, records, archiveName, listName, count, writeFlags);
    return builder.Run();
}
