// KAVFile::Write: builds a whole archive from files, folders, wildcard
// patterns and an optional list file. The archive is written into a temporary
// file beside its final name and put in place only when all of it reached the
// disk, so a failed write never damages an archive that was already there.
// The counting pass tells how many members there will be, so the members'
// data goes straight to where it lies in that file, behind the room left for
// the directory. Where it cannot (a list file's lines are not counted, or the
// archive cannot be created yet), or the inputs changed between the passes,
// the data is gathered elsewhere and copied in after the directory.
//
// A member of an existing archive is read from that archive by its place,
// on the workers like any file: no copy of it is made first (only one to be
// converted goes through a scratch file, which the converter reads).
//
// Members need nothing of each other, so worker threads read, convert and
// compress them while the caller's thread finds the inputs, hands members
// out in archive order and takes them back in that order: the archive's
// bytes, the progress and the failure that stops a write are those of one
// thread doing it all. Only a few members are out at a time.
// Data gathered elsewhere starts on its way into the archive once every
// input is found, while the last members are prepared.
//
// Index:
//   Names and inputs      upper-casing, member types, wildcards, folders
//   Members in flight     a member's work, the queue the workers share
//   The builder           ArchiveBuilder: one run of KAVFile::Write
//   Gathering members     temporaries, inputs, the list file, each member
//   Writing the archive   storing data, the directory, putting it in place
//   KAVFile::Write
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ErrorReporter.h"
#include "FileNames.h"
#include "FileOps.h"
#include "KAVConvert.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "Processors.h"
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

bool IsDotEntry(const char* upperName) {
    return std::strcmp(upperName, ".") == 0 || std::strcmp(upperName, "..") == 0;
}

// The header and one record per listed entry come before the data.
uint64_t DataStartFor(uint64_t entries) {
    return KAV_HEADER_SIZE + KAV_ENTRY_SIZE * entries;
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
    // Gives the stream up without closing it.
    void Release() { mF = nullptr; }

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

// ---- Members in flight ---------------------------------------------------------

// zlib's default level. libdeflate at it runs about twice zlib's speed and
// its streams, which any zlib reader reads, come within a tenth of a
// percent of zlib's size on sources and text and are smaller on binaries.
// Data whose matches are short and many, like kav_bench's words drawn at
// random, want a deeper search than level 6 makes: there it is 2.4 %
// larger, level 7 is still 0.3 % larger at zlib's speed, and only levels 8
// to 12 are smaller, at a quarter of zlib's speed or less. One level serves
// every member, so the bytes never depend on the threads; no mix of levels
// is both no larger than zlib and twice its speed there (kav_bench prints
// the table).
constexpr int kCompressionLevel = 6;
// Members out at once, per worker, and the bytes of their sources: enough
// to keep every worker busy while the oldest is stored, little enough that
// memory does not grow with the archive. A member larger than the budget
// goes out alone.
constexpr int kMembersPerWorker = 4;
constexpr uint64_t kBytesInFlight = 128ull << 20;

std::atomic<int> gWriterThreads{0};

// A buffer kept and grown rather than allocated for each member: a fresh
// one of a member's size is new pages the kernel hands out zeroed and takes
// back at the free, which on one thread cost several percent of a write.
struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;

    uint8_t* get() const { return data.get(); }
    // Room for at least size bytes (the contents are not kept); false when
    // there is no memory for it.
    bool Reserve(size_t size) {
        if (size <= capacity && data) return true;
        data.reset();
        capacity = 0;
        // Some room to spare, so that slightly larger members that follow
        // find the buffer large enough.
        const size_t want = std::max<size_t>(size, 1) + std::min<size_t>(size / 8, size_t(1) << 20);
        data.reset(new (std::nothrow) uint8_t[want]);
        if (!data) return false;
        capacity = want;
        return true;
    }
    // Frees a buffer too large to keep for the members that follow.
    void TrimTo(size_t most) {
        if (capacity > most) {
            data.reset();
            capacity = 0;
        }
    }
};

// Buffers no larger than this are kept from member to member.
constexpr size_t kKeptBufferBytes = size_t(16) << 20;

// The buffers members' stored bytes went out in, back from the archive for
// the members that follow. A few are kept; with one thread that is one.
class BufferPool {
public:
    explicit BufferPool(size_t most) : mMost(most) {}
    Bytes Take() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFree.empty()) return {};
        Bytes b = std::move(mFree.back());
        mFree.pop_back();
        return b;
    }
    void Give(Bytes b) {
        b.TrimTo(kKeptBufferBytes);
        if (!b.data) return;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFree.size() < mMost) mFree.push_back(std::move(b));
    }

private:
    const size_t mMost;
    std::mutex mMutex;
    std::vector<Bytes> mFree;
};

// One member on its way from its source to the spool.
struct MemberJob {
    std::string source;     // the found file, or the archive holding the member
    std::string upperName;  // its name as found, upper-cased
    std::string memberName;
    uint32_t flags = 0;      // its entry flags
    uint64_t footprint = 0;  // the found size, counted against the budget
    KAVEntry* entry = nullptr;
    // A member of an archive: the archive open as a descriptor (else -1),
    // where its stored bytes lie, and the file a conversion reads it from.
    int archiveFd = -1;
    uint64_t archiveOffset = 0;
    uint32_t archiveStored = 0, archiveSize = 0;
    bool archivePacked = false;
    std::string scratch;

    // What storing it made: the bytes for the spool and the error slot as
    // the work left it.
    int result = VX_OK;
    Bytes stored;
    uint64_t size = 0;
    uint64_t storedSize = 0;
    ErrorRecord errors;
    std::string consoleAfter;  // console text that follows this member
};

// What one thread needs to prepare members: room for a conversion's output
// and a compressor.
class MemberTools {
public:
    explicit MemberTools(BufferPool& pool)
        : mCompressor(libdeflate_alloc_compressor(kCompressionLevel)), mPool(pool) {}
    ~MemberTools() {
        if (mCompressor) libdeflate_free_compressor(mCompressor);
        if (mDecompressor) libdeflate_free_decompressor(mDecompressor);
    }
    MemberTools(const MemberTools&) = delete;
    MemberTools& operator=(const MemberTools&) = delete;

    // Reads, converts and compresses the member as its flags ask; its
    // failures are reported into job.errors.
    void Prepare(MemberJob& job, uint32_t writeFlags);

private:
    template <class... Args>
    int Fail(MemberJob& job, const char* format, Args... args) {
        ErrorReporter::ReportError(VX_FAIL, format, args...);
        job.result = VX_FAIL;
        return VX_FAIL;
    }
    int Read(MemberJob& job, const std::string& source, Bytes& data);
    int ReadFromArchive(MemberJob& job, Bytes& data);
    ImageConversion ConvertFromArchive(MemberJob& job, uint32_t writeFlags);

    libdeflate_compressor* mCompressor;
    libdeflate_decompressor* mDecompressor = nullptr;  // made for the first packed member
    Bytes mPacked;                                     // a packed member as the archive holds it
    BufferPool& mPool;
    Bytes mSource;                   // what a compressed member is read into
    std::vector<uint8_t> mConverted;  // a converted member's DDS data
};

void MemberTools::Prepare(MemberJob& job, uint32_t writeFlags) {
    ErrorRedirect redirect(job.errors);
    job.stored = mPool.Take();
    const bool compressed = job.flags & KAVEF_COMPRESSED;
    const uint8_t* data = nullptr;  // what is compressed
    if (IsConverted(job.flags)) {
        // The output stays in memory: through a file it was written, read
        // back and removed for each member, on every thread at once.
        mConverted.clear();
        const ImageConversion converted = job.archiveFd >= 0
                                              ? ConvertFromArchive(job, writeFlags)
                                              : ConvertImageMember(job.source.c_str(), job.flags, writeFlags, mConverted);
        if (job.result != VX_OK) return;
        if (converted != ImageConversion::Converted) {
            Fail(job, "Error opening temp file for %s", job.upperName.c_str());
            return;
        }
        if (mConverted.size() > kMaxArchiveBytes) {
            Fail(job, "KAV file too large at %s", job.upperName.c_str());
            return;
        }
        job.size = mConverted.size();
        if (compressed) {
            data = mConverted.data();
        } else if (job.stored.Reserve(mConverted.size())) {
            if (!mConverted.empty()) std::memcpy(job.stored.get(), mConverted.data(), mConverted.size());
            job.storedSize = job.size;
        } else {
            Fail(job, "Error reading file %s", job.upperName.c_str());
        }
    } else if (!compressed) {
        if (Read(job, job.source, job.stored) == VX_OK) job.storedSize = job.size;
    } else if (Read(job, job.source, mSource) == VX_OK) {
        data = mSource.get();
    }
    if (data) {
        const size_t bound = mCompressor ? libdeflate_zlib_compress_bound(mCompressor, size_t(job.size)) : 0;
        job.storedSize = bound && job.stored.Reserve(bound)
                             ? libdeflate_zlib_compress(mCompressor, data, size_t(job.size), job.stored.get(),
                                                        job.stored.capacity)
                             : 0;
        if (job.storedSize == 0) Fail(job, "Error compressing %s", job.memberName.c_str());
    }
    mSource.TrimTo(kKeptBufferBytes);
    if (mConverted.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(mConverted);
}

// The member's data source, read whole.
int MemberTools::Read(MemberJob& job, const std::string& source, Bytes& data) {
    if (job.archiveFd >= 0) return ReadFromArchive(job, data);
    FileCloser in(vxfs::Open(source.c_str(), "rb"));
    if (!in.get()) return Fail(job, "Error opening temp file for %s", job.upperName.c_str());
    // Read in one piece: the stream's own buffer would only add a copy of
    // the tail.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    // The size of the file as opened, not as listed: it may have changed.
    const int64_t size = vxfs::StreamSize(in.get());
    if (size < 0) return Fail(job, "Error reading file %s", job.upperName.c_str());
    if (uint64_t(size) > kMaxArchiveBytes) return Fail(job, "KAV file too large at %s", job.upperName.c_str());
    if (!data.Reserve(size_t(size))) return Fail(job, "Error reading file %s", job.upperName.c_str());
    if (size && std::fread(data.get(), 1, size_t(size), in.get()) != size_t(size))
        return Fail(job, "Error reading file %s", job.upperName.c_str());
    job.size = uint64_t(size);
    return VX_OK;
}

bool ReadAt(int fd, uint8_t* into, size_t size, uint64_t offset) {
    while (size) {
        const ssize_t got = ::pread(fd, into, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// The member's bytes out of its archive, expanded when stored packed. Its
// place was checked against the archive's size when it was handed out; a
// file that shrank since reads short and fails here.
int MemberTools::ReadFromArchive(MemberJob& job, Bytes& data) {
    const char* name = job.upperName.c_str();
    const char* archive = job.source.c_str();
    Bytes& raw = job.archivePacked ? mPacked : data;
    if (!raw.Reserve(job.archiveStored) || (job.archivePacked && !data.Reserve(job.archiveSize)))
        return Fail(job, "Not enough memory for file %s from KAV file %s", name, archive);
    if (!ReadAt(job.archiveFd, raw.get(), job.archiveStored, job.archiveOffset))
        return Fail(job,
                    job.archivePacked ? "Error reading compressed file %s from KAV file %s"
                                      : "Error reading file %s from KAV file %s",
                    name, archive);
    if (job.archivePacked) {
        if (!mDecompressor) mDecompressor = libdeflate_alloc_decompressor();
        if (!mDecompressor) return Fail(job, "Not enough memory for file %s from KAV file %s", name, archive);
        size_t produced = 0;
        if (libdeflate_zlib_decompress(mDecompressor, raw.get(), job.archiveStored, data.get(), job.archiveSize,
                                       &produced) != LIBDEFLATE_SUCCESS ||
            produced != job.archiveSize)
            return Fail(job, "Error decompressing file %s from KAV file %s", name, archive);
        mPacked.TrimTo(kKeptBufferBytes);
    }
    job.size = job.archiveSize;
    return VX_OK;
}

// The converter reads a file: the member goes through a scratch file of this
// write, which only has to last until the converter has read it.
ImageConversion MemberTools::ConvertFromArchive(MemberJob& job, uint32_t writeFlags) {
    if (ReadFromArchive(job, mSource) != VX_OK) return ImageConversion::Failed;
    FileCloser out(vxfs::Open(job.scratch.c_str(), "wb"));
    const bool written = out.get() && (job.size == 0 || std::fwrite(mSource.get(), 1, size_t(job.size), out.get()) ==
                                                            size_t(job.size));
    const bool closed = out.get() && std::fclose(out.get()) == 0;
    out.Release();
    ImageConversion result = ImageConversion::Failed;
    if (written && closed) result = ConvertImageMember(job.scratch.c_str(), job.flags, writeFlags, mConverted);
    vxfs::RemoveFile(job.scratch.c_str());
    return result;
}

// The members handed out and not yet taken back, oldest first, and the
// threads that prepare them.
class MemberQueue {
public:
    MemberQueue(std::vector<std::unique_ptr<MemberTools>>& tools, uint32_t writeFlags)
        : mTools(tools), mFlags(writeFlags), mLimit(kMembersPerWorker * tools.size()) {
        for (size_t w = 0; w < tools.size(); ++w) mThreads.emplace_back([this, w] { Work(w); });
    }
    // Members not started are dropped; those being prepared are waited for.
    ~MemberQueue() {
        Stop();
        for (std::thread& t : mThreads) t.join();
    }
    MemberQueue(const MemberQueue&) = delete;
    MemberQueue& operator=(const MemberQueue&) = delete;

    // Lets the idle workers end while the caller goes on.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
    }

    bool Empty() const { return mJobs.empty(); }
    bool OldestDone() {
        std::lock_guard<std::mutex> lock(mMutex);
        return !mJobs.empty() && mJobs.front().state == State::Done;
    }
    // Whether a member of that footprint must wait for the oldest.
    bool Full(uint64_t footprint) const {
        return !mJobs.empty() && (mJobs.size() >= mLimit || mBytes + footprint > kBytesInFlight);
    }
    MemberJob& Newest() { return *mJobs.back().job; }

    void Push(std::unique_ptr<MemberJob> job) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mBytes += job->footprint;
            mJobs.push_back({std::move(job), State::Waiting});
        }
        mWake.notify_one();
    }

    // Waits until the oldest member is prepared and takes it out.
    std::unique_ptr<MemberJob> PopOldest() {
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait(lock, [this] { return mJobs.front().state == State::Done; });
        std::unique_ptr<MemberJob> job = std::move(mJobs.front().job);
        mJobs.pop_front();
        mBytes -= job->footprint;
        return job;
    }

private:
    enum class State { Waiting, Working, Done };
    struct Slot {
        std::unique_ptr<MemberJob> job;
        State state;
    };

    void Work(size_t worker) {
        vxfs::FolderMemo folders;  // the inputs are taken as they stand
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Slot* slot = nullptr;
            mWake.wait(lock, [&] {
                for (Slot& s : mJobs)
                    if (s.state == State::Waiting) {
                        slot = &s;
                        return true;
                    }
                return mStopping;
            });
            if (mStopping) return;
            slot->state = State::Working;
            MemberJob* job = slot->job.get();
            lock.unlock();
            mTools[worker]->Prepare(*job, mFlags);
            lock.lock();
            // The deque may have moved on, but never past a member not done.
            for (Slot& s : mJobs)
                if (s.job.get() == job) s.state = State::Done;
            mDone.notify_one();
        }
    }

    std::vector<std::unique_ptr<MemberTools>>& mTools;
    const uint32_t mFlags;
    const size_t mLimit;
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mWake, mDone;
    std::deque<Slot> mJobs;
    uint64_t mBytes = 0;
    bool mStopping = false;
};

// ---- The builder -------------------------------------------------------------

// One run of KAVFile::Write: it fills the archive object's member count and
// directory list as members are added.
class ArchiveBuilder {
public:
    ArchiveBuilder(KAVFile& archive, KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags, const KAVMemberSource* sources = nullptr)
        : mArchive(archive),
          mRecords(records),
          mSources(sources),
          mArchiveName(archiveName ? archiveName : ""),
          mListName(listName),
          mCount(count),
          mFlags(writeFlags) {}
    ~ArchiveBuilder() {
        // The workers may still be using the temporaries.
        mQueue.reset();
        RemoveTemporaries();
    }

    int Run();

private:
    // A failure of the gathering: the members handed out before it are
    // stored first, and the first of them that fails is the write's failure,
    // as when each member was stored before the next was found.
    template <class... Args>
    int Fail(const char* format, Args... args) {
        if (const int r = StorePending(); r != VX_OK) return r;
        return FailNow(format, args...);
    }
    template <class... Args>
    int FailNow(const char* format, Args... args) {
        ErrorReporter::ReportError(VX_FAIL, format, args...);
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
    // Console text that belongs after the members handed out so far.
    void ConsoleAfterPending(const char* text) {
        if (mQueue && !mQueue->Empty())
            mQueue->Newest().consoleAfter += text;
        else
            Console("%s", text);
    }

    bool SetUpTemporaries();
    void RemoveTemporaries();
    bool IsTemporary(const std::string& folder, const char* name) const;
    int CountInputs();
    int AddInputs();
    bool NextListLine(KAVAddRecord& into);
    int AddPath(const KAVAddRecord& record, const char* lookup);
    int AddMember(const KAVAddRecord& record, const std::string& folder, const WIN32_FIND_DATAA& found,
                  const std::string& upperName);
    // The archive member record i stands for, or null when it names files.
    const KAVMemberSource* SourceOf(int i) const {
        return mSources && !mSources[i].archive.empty() ? &mSources[i] : nullptr;
    }
    bool OpenSource(const std::string& path);
    int AddArchiveMember(const KAVAddRecord& record, const KAVMemberSource& source);
    // What every member goes through once its source is known; description
    // names that source in messages.
    int AddJob(const KAVAddRecord& record, std::unique_ptr<MemberJob> job, const std::string& description);
    void PlaceData();
    int HandOut(std::unique_ptr<MemberJob> job);
    int StorePending();
    int Store(MemberJob& job);
    int FailDataWrite();
    void SetAsideIfMisplaced();
    bool InPlace() const;
    FILE* DataStream() const;
    void OpenArchiveEarly();
    uint64_t DataStart() const;
    bool CopyAhead();
    int WriteArchive();
    void PrintCopyProgress(int percent);

    KAVFile& mArchive;
    KAVAddRecord* mRecords;
    const KAVMemberSource* mSources;  // one for each of the caller's records, or null
    std::string mArchiveName;
    const char* mListName;
    int mCount;
    uint32_t mFlags;

    FileCloser mList;
    FileCloser mSpool;
    std::string mSpoolPath;
    std::string mTempBase;  // the temporaries' path without its ending
    unsigned mScratches = 0;
    std::map<std::string, std::unique_ptr<KAVFile>> mSourceArchives;  // by the path the caller gave
    std::unique_ptr<vxfs::ReplacingFile> mOut = std::make_unique<vxfs::ReplacingFile>();  // the archive
    bool mOutOpen = false;
    // The members' data goes into this temporary file of the archive from
    // mDataBase on, or (when null) into the spool from its start.
    vxfs::ReplacingFile* mDirect = nullptr;
    uint64_t mDataBase = 0;
    std::unique_ptr<vxfs::ReplacingFile> mMisplaced;  // mDirect's file, when the directory outgrew its room
    uint64_t mCopied = 0;                             // data bytes already in the archive, in whole chunks
    std::unique_ptr<BufferPool> mPool;                 // the tools' buffers
    std::vector<std::unique_ptr<MemberTools>> mTools;  // one a thread
    std::unique_ptr<MemberQueue> mQueue;               // with more than one thread
    int mTotal = 0;
    uint64_t mExpected = 0;  // members the counting pass saw coming
    int mFound = 0;
    uint64_t mDataTotal = 0;
    KAVAddRecord mOverflow{};                              // list lines beyond the caller's records
    // The callers' paths as they wrote them: the records come back
    // upper-cased, but of two files whose names differ only in case the one
    // named is the one stored.
    std::vector<std::string> mLookups;
    std::unordered_map<std::string, std::string> mStored;  // member name -> its source
};

// ---- Gathering members -------------------------------------------------------

// The spool is named after this process and this write, so writers never
// share one; the temporaries of writers that have ended are removed on the
// way, as are their half-written archives beside this one.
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
    mTempBase = base;
    mSpoolPath = base + ".TMP";
    const int threads = ArchiveWriterThreads();
    mPool = std::make_unique<BufferPool>(size_t(threads));
    for (int t = 0; t < threads; ++t) mTools.push_back(std::make_unique<MemberTools>(*mPool));
    mSpool.Reset(vxfs::Open(mSpoolPath.c_str(), "wb+"));
    return mSpool.get() != nullptr;
}

void ArchiveBuilder::RemoveTemporaries() {
    mList.Reset();
    if (mSpool.get()) {
        // Held open past its removal, its pages are freed off this thread.
        const int spool = ::dup(::fileno(mSpool.get()));
        mSpool.Reset();
        vxfs::RemoveFile(mSpoolPath.c_str());
        vxfs::CloseInBackground(spool);
    }
}

bool ArchiveBuilder::IsTemporary(const std::string& folder, const char* name) const {
    // Ours all start so, or hold ".~" (the archive's); the rest need no look
    // at the disk.
    const bool spoolLike = std::strncmp(name, kTempPrefix, std::strlen(kTempPrefix)) == 0;
    const bool archiveLike = mDirect && std::strstr(name, ".~");
    if (!spoolLike && !archiveLike) return false;
    const std::string path = folder + name;
    if (archiveLike && vxfs::SameFile(path.c_str(), mDirect->TempPath().c_str())) return true;
    if (!spoolLike) return false;
    return vxfs::SameFile(path.c_str(), mSpoolPath.c_str());
}

int ArchiveBuilder::CountInputs() {
    mArchive.mCount = 0;
    mTotal = 0;
    mLookups.assign(size_t(std::max(mCount, 0)), std::string());
    for (int i = 0; i < mCount; ++i) {
        char* path = mRecords[i].path;
        path[sizeof(mRecords[i].path) - 1] = 0;
        std::string& lookup = mLookups[size_t(i)];
        lookup = path;
        UpperCaseInPlace(path);
        if (const KAVMemberSource* source = SourceOf(i)) {
            if (!OpenSource(source->archive)) return Fail("Error opening KAV file %s", source->archive.c_str());
            ++mTotal;
            ++mExpected;
        } else if (IsArchiveInput(path)) {
            KAVFile input;
            if (input.Open(lookup.c_str()) != 0) return Fail("Error opening KAV file %s", path);
            mTotal += static_cast<int>(input.mCount);
            input.Close();
            ++mExpected;  // stored whole, when the path names one file
        } else {
            if (vxfs::IsDirectory(lookup.c_str()) && !std::strchr(path, '*')) {
                if (std::strlen(path) + 4 >= sizeof(mRecords[i].path)) return Fail("KAV input path too long %s", path);
                std::strcat(path, "\\*.*");
                lookup += "\\*.*";
            }
            const std::string folder = FolderPart(lookup.c_str());
            WIN32_FIND_DATAA data;
            HANDLE h = FindFirstFileA(lookup.c_str(), &data);
            FindCloser closer(h);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (IsTemporary(folder, data.cFileName)) continue;
                    ++mTotal;
                    if (!IsDotEntry(data.cFileName)) ++mExpected;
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
        ConsoleAfterPending("\n");
        // List lines are used as they stand.
        const char* lookup = mList.get() ? record->path : mLookups[size_t(i)].c_str();
        const KAVMemberSource* source = i < callerCount ? SourceOf(i) : nullptr;
        if (const int r = source ? AddArchiveMember(*record, *source) : AddPath(*record, lookup); r != VX_OK) return r;
    }
    return VX_OK;
}

int ArchiveBuilder::AddPath(const KAVAddRecord& record, const char* lookup) {
    if (!*lookup) return VX_OK;  // names nothing
    const std::string folder = FolderPart(lookup);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(lookup, &data);
    FindCloser closer(h);
    if (h == INVALID_HANDLE_VALUE) {
        if (MayMatchNothing(lookup)) return VX_OK;
        return Fail("Could not locate file %s", record.path);
    }
    do {
        if (IsTemporary(folder, data.cFileName)) continue;
        const std::string upperName = Upper(data.cFileName);
        ++mFound;
        Progress(mFound, mTotal, upperName.c_str(), 0);
        if (IsDotEntry(upperName.c_str())) continue;
        if (const int r = AddMember(record, folder, data, upperName); r != VX_OK) return r;
    } while (FindNextFileA(h, &data));
    return VX_OK;
}

int ArchiveBuilder::AddMember(const KAVAddRecord& record, const std::string& folder, const WIN32_FIND_DATAA& found,
                              const std::string& upperName) {
    auto job = std::make_unique<MemberJob>();
    job->source = folder + found.cFileName;
    job->upperName = upperName;
    job->footprint = uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    const std::string description = job->source;
    return AddJob(record, std::move(job), description);
}

bool ArchiveBuilder::OpenSource(const std::string& path) {
    std::unique_ptr<KAVFile>& archive = mSourceArchives[path];
    if (archive) return true;
    archive = std::make_unique<KAVFile>();
    if (archive->Open(path.c_str()) == VX_OK) return true;
    archive.reset();
    return false;
}

// The member's place is checked here, against the archive as opened for
// this write; its bytes are read by the worker that prepares it.
int ArchiveBuilder::AddArchiveMember(const KAVAddRecord& record, const KAVMemberSource& source) {
    KAVFile& archive = *mSourceArchives.at(source.archive);
    const KAVEntry* e = archive.GetEntry(source.index);
    char name[KAV_NAME_SIZE] = {};
    if (e) std::memcpy(name, e->mName, KAV_NAME_SIZE - 1);  // bounded: a name may lack its end
    if (!e || !*name || !EqualsNoCase(name, record.path))
        return Fail("Could not locate %s in KAV file %s", record.path, source.archive.c_str());
    const std::string upperName = Upper(name);
    ++mFound;
    Progress(mFound, mTotal, upperName.c_str(), 0);
    uint64_t offset = 0, stored = 0;
    if (!archive.LocateMemberAt(source.index, &offset, &stored)) {
        // A member handed out earlier that fails puts its message last.
        if (const int r = StorePending(); r != VX_OK) return r;
        return VX_FAIL;
    }

    auto job = std::make_unique<MemberJob>();
    job->source = archive.mPath;
    job->upperName = upperName;
    job->archiveFd = ::fileno(archive.mFile);
    job->archiveOffset = offset;
    job->archiveStored = uint32_t(stored);
    job->archiveSize = e->mSize;
    job->archivePacked = e->IsCompressed();
    job->footprint = stored + (job->archivePacked ? e->mSize : 0);
    // The converter finds the kind of image by the name's ending too.
    const char* dot = std::strrchr(name, '.');
    const bool plainEnding = dot && std::strlen(dot) <= 5 &&
                             std::all_of(dot + 1, dot + std::strlen(dot), [](char c) { return std::isalnum(uint8_t(c)); });
    job->scratch = mTempBase + "_" + std::to_string(mScratches++) + (plainEnding ? Upper(dot) : std::string());
    return AddJob(record, std::move(job), KAVMemberText(name, source.index, source.archive));
}

int ArchiveBuilder::AddJob(const KAVAddRecord& record, std::unique_ptr<MemberJob> job, const std::string& description) {
    KAVEntry* entry = new KAVEntry;
    mArchive.mEntryList.Add(entry, true);
    entry->mFlags = EntryFlags(job->upperName, record.attributes, mFlags);
    job->memberName = StoredMemberName(job->upperName.c_str(), record.attributes, mFlags);
    job->flags = entry->mFlags;
    job->entry = entry;
    if (job->memberName.size() >= KAV_NAME_SIZE) return Fail("KAV member name too long %s", job->memberName.c_str());
    const auto [stored, added] = mStored.emplace(job->memberName, description);
    if (!added)
        return Fail(kTwoMembersOfOneName, stored->second.c_str(), description.c_str(), job->memberName.c_str());
    std::memcpy(entry->mName, job->memberName.c_str(), job->memberName.size() + 1);
    return HandOut(std::move(job));
}

// ---- Writing the archive -----------------------------------------------------

// With the directory's size known from the counting pass, the data goes
// straight behind the room left for it in the archive's temporary file, and
// nothing is copied at the end. A list file's lines are not counted, and an
// archive that cannot be created yet is reported only after the last member,
// as when it was created then: in those cases the spool takes the data.
void ArchiveBuilder::PlaceData() {
    if (mListName || mExpected == 0 || !mOut->Open(mArchiveName.c_str())) return;
    mOutOpen = true;
    if (!mOut->Seek(DataStartFor(mExpected))) {
        mOut->Abandon();
        mOutOpen = false;
        return;
    }
    mDirect = mOut.get();
    mDataBase = DataStartFor(mExpected);
}

// With one thread the member is prepared and stored at once; otherwise it
// joins the queue once there is room, older members stored meanwhile.
int ArchiveBuilder::HandOut(std::unique_ptr<MemberJob> job) {
    if (!mQueue) {
        mTools.front()->Prepare(*job, mFlags);
        return Store(*job);
    }
    while (mQueue->Full(job->footprint))
        if (const int r = Store(*mQueue->PopOldest()); r != VX_OK) return r;
    mQueue->Push(std::move(job));
    return VX_OK;
}

int ArchiveBuilder::StorePending() {
    while (mQueue && !mQueue->Empty()) {
        while (!mQueue->OldestDone() && CopyAhead()) {
        }
        if (const int r = Store(*mQueue->PopOldest()); r != VX_OK) return r;
    }
    return VX_OK;
}

// Appends a prepared member to the data, or makes its failure the write's.
int ArchiveBuilder::Store(MemberJob& job) {
    job.errors.Apply();
    if (job.result != VX_OK) return job.result;
    if (DataStartFor(uint64_t(mArchive.mCount) + 1) + mDataTotal + job.storedSize > kMaxArchiveBytes)
        return FailNow("KAV file too large at %s", job.upperName.c_str());
    if (job.storedSize) {
        const bool written = mDirect ? mDirect->Write(job.stored.get(), size_t(job.storedSize))
                                     : std::fwrite(job.stored.get(), 1, size_t(job.storedSize), mSpool.get()) ==
                                           job.storedSize;
        if (!written) return FailDataWrite();
    }

    KAVEntry& entry = *job.entry;
    entry.mOffset = uint32_t(mDataTotal);
    entry.mSize = uint32_t(job.size);
    entry.mStoredSize = uint32_t(job.storedSize);
    entry.mReserved = 0;
    mDataTotal += job.storedSize;
    mPool->Give(std::move(job.stored));
    ++mArchive.mCount;
    Console("Adding file %s : File count = %d Byte count = %d        \r", job.upperName.c_str(),
            static_cast<int>(mArchive.mCount), static_cast<int>(mDataTotal));
    if (!job.consoleAfter.empty()) Console("%s", job.consoleAfter.c_str());
    return VX_OK;
}

int ArchiveBuilder::FailDataWrite() {
    if (mDirect) return FailNow("Error writing KAV output file %s", mArchiveName.c_str());
    return FailNow("Error writing KAV temp file %s", mSpoolPath.c_str());
}

// The directory came out of another size than the counting pass saw coming
// (the inputs changed between the passes): the data, written where the
// archive no longer needs it, becomes the source of a copy into a new
// temporary file. Members still to be stored follow it there.
void ArchiveBuilder::SetAsideIfMisplaced() {
    if (!mDirect || mDirect != mOut.get() || mDataBase == DataStart()) return;
    mMisplaced = std::move(mOut);
    mOut = std::make_unique<vxfs::ReplacingFile>();
    mOutOpen = false;
}

// Whether the data already lies where the archive holds it.
bool ArchiveBuilder::InPlace() const {
    return mDirect && mDirect == mOut.get() && mDataBase == DataStart();
}

FILE* ArchiveBuilder::DataStream() const {
    return mDirect ? mDirect->Stream() : mSpool.get();
}

void ArchiveBuilder::PrintCopyProgress(int percent) {
    Console("%3d%% complete.\b\b\b\b\b\b\b\b\b\b\b\b\b\b", percent);
}

// Once every input is found the directory's size, and so where the data
// begins, is known, though the last members are still being prepared: data
// gathered elsewhere starts on its way into the archive then, whole chunks
// of it while the caller waits for those members. The copy's progress is
// still reported chunk by chunk after the last member, as when the copy came
// only then. A failure here is left for that copy to meet and report.
void ArchiveBuilder::OpenArchiveEarly() {
    if (!mQueue || mArchive.mEntryList.Num() == 0) return;
    SetAsideIfMisplaced();
    if (!mOutOpen) mOutOpen = mOut->Open(mArchiveName.c_str());
}

uint64_t ArchiveBuilder::DataStart() const {
    return DataStartFor(uint64_t(mArchive.mEntryList.Num()));
}

// Copies the data's next whole chunk into the archive; false when there is
// none yet, or nothing more will go ahead.
bool ArchiveBuilder::CopyAhead() {
    if (!mOutOpen || InPlace() || mDataTotal - mCopied < kCopyChunk) return false;
    if (std::fflush(DataStream()) != 0 ||
        mOut->CopyAt(::fileno(DataStream()), mDataBase + mCopied, DataStart() + mCopied, kCopyChunk) !=
            vxfs::ReplacingFile::CopyResult::Copied) {
        mOut->Abandon();
        mOutOpen = false;
        mCopied = 0;
        return false;
    }
    mCopied += kCopyChunk;
    return true;
}

int ArchiveBuilder::WriteArchive() {
    SetAsideIfMisplaced();
    if (std::fflush(DataStream()) != 0 || std::ferror(DataStream())) {
        if (const int r = StorePending(); r != VX_OK) return r;
        return FailDataWrite();
    }
    if (!mOutOpen) {
        if (!mOut->Open(mArchiveName.c_str())) return Fail("Error opening KAV output file %s", mArchiveName.c_str());
        mOutOpen = true;
    }
    // The header and the directory go before data already in place.
    if (InPlace()) {
        if (!mOut->Seek(0)) return Fail("Error writing KAV output file %s", mArchiveName.c_str());
        mCopied = mDataTotal;
    }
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
    bool ok = mOut->Write(head, sizeof(head));
    for (KAVEntry* e = mArchive.mEntryList.First(); ok && e; e = mArchive.mEntryList.Next()) {
        uint8_t rec[KAV_ENTRY_SIZE];
        EncodeKAVEntry(*e, rec);
        ok = mOut->Write(rec, sizeof(rec));
    }
    if (!ok) return Fail("Error writing KAV output file %s", mArchiveName.c_str());

    Console("Writing data to file %s ... ", mArchiveName.c_str());
    PrintCopyProgress(0);
    for (uint64_t copied = 0;;) {
        const uint64_t from = copied, got = std::min<uint64_t>(kCopyChunk, mDataTotal - copied);
        copied += got;
        // With nothing to copy the copy is complete.
        const int percent = mDataTotal ? int(double(copied) * 100.0 / double(mDataTotal)) : 100;
        Progress(mFound, mTotal, "", percent);
        PrintCopyProgress(percent);
        if (got && copied > mCopied) {
            switch (mOut->CopyAt(::fileno(DataStream()), mDataBase + from, DataStart() + from, got)) {
                case vxfs::ReplacingFile::CopyResult::Copied: break;
                case vxfs::ReplacingFile::CopyResult::ReadFailed:
                    return Fail("Error reading KAV temp file %s",
                                mDirect ? mDirect->TempPath().c_str() : mSpoolPath.c_str());
                case vxfs::ReplacingFile::CopyResult::WriteFailed:
                    return Fail("Error writing KAV output file %s", mArchiveName.c_str());
            }
        }
        if (got < kCopyChunk) break;
    }
    Console("\n");
    mOutOpen = false;
    if (!mOut->Commit()) return Fail("Error writing KAV output file %s", mArchiveName.c_str());
    return VX_OK;
}

int ArchiveBuilder::Run() {
    // Inputs are looked up several times each, in folders named in any case:
    // each such folder is searched once.
    vxfs::FolderMemo folders;
    if (mListName) {
        mList.Reset(vxfs::Open(mListName, "rb"));
        if (!mList.get()) return Fail("Error opening KAV list file %s", mListName);
    }
    if (mCount > 0 && !mRecords) return Fail("Error opening KAV file %s", "");
    if (!SetUpTemporaries()) return Fail("Error opening KAV temp file %s", mSpoolPath.c_str());
    if (mTools.size() > 1) mQueue = std::make_unique<MemberQueue>(mTools, mFlags);
    if (const int r = CountInputs(); r != VX_OK) return r;
    PlaceData();
    if (const int r = AddInputs(); r != VX_OK) return r;
    OpenArchiveEarly();
    if (const int r = StorePending(); r != VX_OK) return r;
    if (mQueue) mQueue->Stop();
    // Every member is read: the archives they came from, the one being
    // replaced among them, are done with before the new one takes its name.
    mSourceArchives.clear();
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

void SetArchiveWriterThreads(int threads) {
    gWriterThreads.store(std::max(threads, 0));
}

int ArchiveWriterThreads() {
    const int threads = gWriterThreads.load();
    return threads > 0 ? threads : vxsys::AvailableProcessors();
}

int KAVFile::Write(KAVAddRecord* records, const char* archiveName, const char* listName, int count,
                   uint32_t writeFlags) {
    ArchiveBuilder builder(*this, records, archiveName, listName, count, writeFlags);
    return builder.Run();
}

int KAVFile::WriteMembers(KAVAddRecord* records, const KAVMemberSource* sources, const char* archiveName, int count,
                          uint32_t writeFlags) {
    ArchiveBuilder builder(*this, records, archiveName, nullptr, count, writeFlags, sources);
    return builder.Run();
}

std::string KAVMemberText(const std::string& name, int32_t index, const std::string& archive) {
    return name + " (member " + std::to_string(index + 1) + " of " + archive + ")";
}
