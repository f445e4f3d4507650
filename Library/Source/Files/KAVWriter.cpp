// KAVFile::Write: builds a whole archive from files, folders, wildcard
// patterns and an optional list file. Members are first gathered into a spool
// file; the archive is then written into a temporary file beside its final
// name and put in place only when all of it reached the disk, so a failed
// write never damages an archive that was already there.
#include <zlib.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ErrorReporter.h"
#include "FileOps.h"
#include "KAVConvert.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "WinFind.h"
#include "WinPath.h"

namespace {

constexpr size_t kCopyChunk = 262144;
constexpr size_t kListLineSize = 128;  // 127 characters and a terminator
constexpr uint64_t kMaxArchiveBytes = 0xFFFFFFFFull;

void UpperInPlace(char* s) {
    for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

std::string Upper(const char* s) {
    std::string u = s;
    UpperInPlace(u.data());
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
    explicit FileCloser(FILE* f = nullptr) : f_(f) {}
    ~FileCloser() { Reset(); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    void Reset(FILE* f = nullptr) {
        if (f_) std::fclose(f_);
        f_ = f;
    }
    FILE* get() const { return f_; }

private:
    FILE* f_;
};

class FindCloser {
public:
    explicit FindCloser(HANDLE h) : h_(h) {}
    ~FindCloser() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    FindCloser(const FindCloser&) = delete;
    FindCloser& operator=(const FindCloser&) = delete;

private:
    HANDLE h_;
};

// One run of KAVFile::Write: it fills the archive object's member count and
// directory list as members are added.
class ArchiveBuilder {
public:
    ArchiveBuilder(KAVFile& archive, KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags)
        : archive_(archive),
          records_(records),
          archiveName_(archiveName ? archiveName : ""),
          listName_(listName),
          count_(count),
          flags_(writeFlags) {}
    ~ArchiveBuilder() { RemoveTemporaries(); }

    int Run();

private:
    int Fail(const char* format, const char* arg) {
        ErrorReporter::ReportError(VX_FAIL, format, arg);
        return VX_FAIL;
    }
    void Progress(int done, int total, const char* text, int percent) {
        if (archive_.mProgressCallback) archive_.mProgressCallback(done, total, text, percent);
    }
    void Console(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (!(flags_ & KAVW_CONSOLE)) return;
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

    KAVFile& archive_;
    KAVAddRecord* records_;
    std::string archiveName_;
    const char* listName_;
    int count_;
    uint32_t flags_;

    FileCloser list_;
    FileCloser spool_;
    std::string spoolPath_;
    std::string convertPath_;
    int total_ = 0;
    int found_ = 0;
    uint64_t dataTotal_ = 0;
    KAVAddRecord overflow_{};  // list lines beyond the caller's records
};

bool ArchiveBuilder::SetUpTemporaries() {
    std::string folder;
    if (!vxfs::AppDataFolder(folder)) {
        folder = ".";
    } else {
        folder += "\\Temp";
        if (vxfs::CreateFolder(folder.c_str()) == vxfs::FolderResult::Failed) folder.clear();
    }
    spoolPath_ = folder + "\\~KAVTEMP.TMP";
    convertPath_ = folder + "\\~KAVTEMP.DDS";
    vxfs::RemoveFile(spoolPath_.c_str());
    vxfs::RemoveFile(convertPath_.c_str());
    spool_.Reset(vxfs::Open(spoolPath_.c_str(), "wb+"));
    return spool_.get() != nullptr;
}

void ArchiveBuilder::RemoveTemporaries() {
    list_.Reset();
    if (spool_.get()) {
        spool_.Reset();
        vxfs::RemoveFile(spoolPath_.c_str());
    }
    if (!convertPath_.empty()) vxfs::RemoveFile(convertPath_.c_str());
}

bool ArchiveBuilder::IsTemporary(const std::string& path) const {
    return vxfs::SameFile(path.c_str(), spoolPath_.c_str()) || vxfs::SameFile(path.c_str(), convertPath_.c_str());
}

int ArchiveBuilder::CountInputs() {
    archive_.mCount = 0;
    total_ = 0;
    for (int i = 0; i < count_; ++i) {
        char* path = records_[i].path;
        path[sizeof(records_[i].path) - 1] = 0;
        UpperInPlace(path);
        if (IsArchiveInput(path)) {
            KAVFile input;
            if (input.Open(path) != 0) return Fail("Error opening KAV file %s", path);
            total_ += static_cast<int>(input.mCount);
            input.Close();
        } else {
            if (vxfs::IsDirectory(path) && !std::strchr(path, '*')) {
                if (std::strlen(path) + 4 >= sizeof(records_[i].path)) return Fail("KAV input path too long %s", path);
                std::strcat(path, "\\*.*");
            }
            const std::string folder = FolderPart(path);
            WIN32_FIND_DATAA data;
            HANDLE h = FindFirstFileA(path, &data);
            FindCloser closer(h);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (!IsTemporary(folder + data.cFileName)) ++total_;
                } while (FindNextFileA(h, &data));
            }
        }
        Progress(0, total_, "", 0);
    }
    return VX_OK;
}

// Reads the next list line into the record; false at the end of the list or
// when the list cannot be read.
bool ArchiveBuilder::NextListLine(KAVAddRecord& into) {
    char line[kListLineSize];
    if (!std::fgets(line, sizeof(line), list_.get())) return false;
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = 0;
    // A list written with Windows line ends would otherwise name no file.
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    std::memcpy(into.path, line, len + 1);
    return true;
}

int ArchiveBuilder::AddInputs() {
    const int callerCount = count_;
    for (int i = 0; i < count_; ++i) {
        KAVAddRecord* record = i < callerCount ? &records_[i] : &overflow_;
        if (list_.get()) {
            // Lines past the caller's array go to a record of our own.
            if (i >= callerCount) overflow_.attributes = 0;
            if (!NextListLine(*record)) {
                if (std::ferror(list_.get())) return Fail("Error reading KAV list file %s", listName_);
                list_.Reset();
                break;
            }
            ++count_;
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
        ++found_;
        Progress(found_, total_, upperName.c_str(), 0);
        if (upperName == "." || upperName == "..") continue;
        if (const int r = AddMember(record, folder, data, upperName); r != VX_OK) return r;
    } while (FindNextFileA(h, &data));
    return VX_OK;
}

int ArchiveBuilder::AddMember(const KAVAddRecord& record, const std::string& folder, const WIN32_FIND_DATAA& found,
                              const std::string& upperName) {
    KAVEntry* entry = new KAVEntry;
    archive_.mEntryList.Add(entry, true);

    const uint32_t type = MemberTypeOf(upperName.c_str());
    uint32_t flags = type;
    const bool image = IsImageMemberType(type);
    if ((record.attributes & KAVEF_DDS) || ((flags_ & KAVW_CONVERTALL) && image)) flags |= KAVEF_DDS;
    if ((record.attributes & KAVEF_COMPRESSED) || (flags_ & KAVW_COMPRESS)) flags |= KAVEF_COMPRESSED;
    if (image) flags |= record.attributes & KAVEF_DXTMASK;
    entry->mFlags = flags;

    std::string source = folder + found.cFileName;
    std::string memberName = upperName;
    if ((flags & KAVEF_DDS) && IsConvertibleType(type)) {
        vxfs::RemoveFile(convertPath_.c_str());
        if (ConvertImageMember(source.c_str(), flags, flags_, convertPath_.c_str()) != ImageConversion::Converted)
            return Fail("Error opening temp file for %s", upperName.c_str());
        source = convertPath_;
        memberName = DdsMemberName(upperName.c_str());
    }
    if (memberName.size() >= KAV_NAME_SIZE) return Fail("KAV member name too long %s", memberName.c_str());
    std::memcpy(entry->mName, memberName.c_str(), memberName.size() + 1);

    if (const int r = StoreData(source, upperName, *entry); r != VX_OK) return r;
    ++archive_.mCount;
    Console("Adding file %s : File count = %d Byte count = %d        \r", upperName.c_str(),
            static_cast<int>(archive_.mCount), static_cast<int>(dataTotal_));
    return VX_OK;
}

// Reads the member's data source whole, compresses it when asked and
// appends the stored bytes to the spool.
int ArchiveBuilder::StoreData(const std::string& source, const std::string& upperName, KAVEntry& entry) {
    FileCloser in(vxfs::Open(source.c_str(), "rb"));
    if (!in.get()) return Fail("Error opening temp file for %s", upperName.c_str());
    // The size of the file as opened, not as listed: it may have changed.
    const int64_t size = vxfs::StreamSize(in.get());
    if (size < 0) return Fail("Error reading file %s", upperName.c_str());
    const uint64_t entriesEnd = KAV_HEADER_SIZE + KAV_ENTRY_SIZE * (uint64_t(archive_.mCount) + 1);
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
    if (entriesEnd + dataTotal_ + storedSize > kMaxArchiveBytes)
        return Fail("KAV file too large at %s", upperName.c_str());
    if (storedSize && std::fwrite(stored, 1, size_t(storedSize), spool_.get()) != storedSize)
        return Fail("Error writing KAV temp file %s", spoolPath_.c_str());

    entry.mOffset = uint32_t(dataTotal_);
    entry.mSize = uint32_t(size);
    entry.mStoredSize = uint32_t(storedSize);
    entry.mReserved = 0;
    dataTotal_ += storedSize;
    return VX_OK;
}

void ArchiveBuilder::PrintCopyProgress(int percent) {
    Console("%3d%% complete.\b\b\b\b\b\b\b\b\b\b\b\b\b\b", percent);
}

int ArchiveBuilder::WriteArchive() {
    if (std::fflush(spool_.get()) != 0 || std::ferror(spool_.get()))
        return Fail("Error writing KAV temp file %s", spoolPath_.c_str());
    std::rewind(spool_.get());
    vxfs::ReplacingFile out;
    if (!out.Open(archiveName_.c_str())) return Fail("Error opening KAV output file %s", archiveName_.c_str());
    Console("\nWriting header to file %s \n", archiveName_.c_str());

    const uint32_t memberCount = archive_.mCount;
    KAVHeader header;
    archive_.ScrambleTag(reinterpret_cast<const uint8_t*>(KAV_VERSION_TAG));
    std::memcpy(header.tag, archive_.mTag, KAV_TAG_SIZE);
    header.flags = archive_.mFlags.Flags();
    header.count = memberCount;
    header.totalDataSize = uint32_t(dataTotal_);
    uint8_t head[KAV_HEADER_SIZE];
    EncodeKAVHeader(header, head);
    bool ok = out.Write(head, sizeof(head));
    for (KAVEntry* e = archive_.mEntryList.First(); ok && e; e = archive_.mEntryList.Next()) {
        uint8_t rec[KAV_ENTRY_SIZE];
        EncodeKAVEntry(*e, rec);
        ok = out.Write(rec, sizeof(rec));
    }
    if (!ok) return Fail("Error writing KAV output file %s", archiveName_.c_str());

    Console("Writing data to file %s ... ", archiveName_.c_str());
    PrintCopyProgress(0);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!chunk) return Fail("Error writing KAV output file %s", archiveName_.c_str());
    uint64_t copied = 0;
    for (;;) {
        const size_t got = std::fread(chunk.get(), 1, kCopyChunk, spool_.get());
        if (std::ferror(spool_.get())) return Fail("Error reading KAV temp file %s", spoolPath_.c_str());
        copied += got;
        // With nothing to copy the copy is complete.
        const int percent = dataTotal_ ? int(double(copied) * 100.0 / double(dataTotal_)) : 100;
        Progress(found_, total_, "", percent);
        PrintCopyProgress(percent);
        if (got && !out.Write(chunk.get(), got)) return Fail("Error writing KAV output file %s", archiveName_.c_str());
        if (got < kCopyChunk) break;
    }
    if (copied != dataTotal_) return Fail("Error reading KAV temp file %s", spoolPath_.c_str());
    Console("\n");
    if (!out.Commit()) return Fail("Error writing KAV output file %s", archiveName_.c_str());
    return VX_OK;
}

int ArchiveBuilder::Run() {
    if (listName_) {
        list_.Reset(vxfs::Open(listName_, "rb"));
        if (!list_.get()) return Fail("Error opening KAV list file %s", listName_);
    }
    if (count_ > 0 && !records_) return Fail("Error opening KAV file %s", "");
    if (!SetUpTemporaries()) return Fail("Error opening KAV temp file %s", spoolPath_.c_str());
    if (const int r = CountInputs(); r != VX_OK) return r;
    if (const int r = AddInputs(); r != VX_OK) return r;
    if (archive_.mCount == 0) return VX_OK;
    if (const int r = WriteArchive(); r != VX_OK) return r;
    archive_.mEntryList.Clear();
    return VX_OK;
}

}  // namespace

int KAVFile::Write(KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags) {
    ArchiveBuilder builder(*this, records, archiveName, listName, count, writeFlags);
    return builder.Run();
}
