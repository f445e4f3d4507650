// Fuzzes the KAV archive reader: the input is a whole archive file. Every
// directory entry is looked up and read back, so damaged headers, directories
// and member data all pass through the checks. The members are then written
// into a new archive straight from this one, by their places, as a re-save
// does: when that write succeeds, every member must read back as it read
// from the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineObject.h"
#include "ErrorReporter.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"

namespace {

// The reader opens archives by name; an anonymous in-memory file reached
// through /proc gives it one without leaving anything behind on disk, even
// when a run ends in a crash.
struct MemoryArchive {
    int fd = memfd_create("vx_kav_fuzz", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

const MemoryArchive& Archive() {
    static const MemoryArchive archive;
    if (archive.fd < 0) std::abort();
    return archive;
}

// Where the rebuilt archive and the writer's temporary files go: a folder
// of this run's own.
const std::string& OutputFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/vx_kav_fuzz_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        setenv("XDG_DATA_HOME", pattern, 1);
        SetArchiveWriterThreads(1);
        return std::string(pattern);
    }();
    return folder;
}

std::string Bytes(MemFile* file) {
    if (!file) return "<unreadable>";
    std::string bytes(reinterpret_cast<const char*>(file->mData), file->mSize);
    EngineObject::CloseMemFile(file);
    return bytes;
}

// Every member of the input rebuilt into a new archive from its place.
void Rebuild(KAVFile& kav, const char* path, bool compress) {
    const uint32_t count = kav.mCount < 64 ? kav.mCount : 64;
    std::vector<KAVAddRecord> records(count);
    std::vector<KAVMemberSource> sources(count);
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(records[i].path, kav.GetEntry(int32_t(i))->mName, KAV_NAME_SIZE - 1);
        sources[i] = {path, int32_t(i)};
        expected.push_back(Bytes(kav.ReadMemberAt(int32_t(i))));
    }
    const std::string out = OutputFolder() + "/OUT.KAV";
    const uint32_t flags = compress ? uint32_t(KAVW_COMPRESS) : 0u;
    KAVFile writer;
    const bool written = writer.WriteMembers(records.data(), sources.data(), out.c_str(), int(count), flags) == 0;
    if (written && count > 0) {  // with no member nothing is written
        KAVFile rebuilt;
        if (rebuilt.Open(out.c_str()) != VX_OK || rebuilt.mCount != count) __builtin_trap();
        for (uint32_t i = 0; i < count; ++i)
            if (Bytes(rebuilt.ReadMemberAt(int32_t(i))) != expected[i]) __builtin_trap();
    }
    std::remove(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryArchive& archive = Archive();
    if (ftruncate(archive.fd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(archive.fd, data + done, size - done, off_t(done));
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    const char* path = archive.path.c_str();

    KAVFile kav;
    if (kav.Open(path) == VX_OK) {
        for (uint32_t i = 0; i < kav.mCount; ++i) {
            KAVEntry* entry = kav.GetEntry(int32_t(i));
            if (!entry) __builtin_trap();
            char name[KAV_NAME_SIZE];
            std::snprintf(name, sizeof name, "%s", entry->mName);
            kav.FindMember(name);
            MemFile* member = kav.ReadMember(name);
            if (member) {
                // Touch every byte and the terminator the reader promises.
                volatile uint8_t sum = 0;
                for (uint32_t b = 0; b <= member->mSize; ++b) sum = uint8_t(sum + member->mData[b]);
                if (member->mData[member->mSize] != 0) __builtin_trap();
                EngineObject::CloseMemFile(member);
            }
            uint32_t flags = 0;
            int32_t w = 0, h = 0, fmt = 0, levels = 0;
            kav.GetMemberImageInfo(name, &flags, &w, &h, &fmt, &levels);
        }
        kav.GetEntry(-1);
        kav.GetEntry(int32_t(kav.mCount));
        kav.FindMember("NO SUCH MEMBER");
        EngineObject::CloseMemFile(kav.ReadMember(nullptr));
        Rebuild(kav, path, size > 0 && (data[size - 1] & 1));
    }
    kav.Close();
    return 0;
}
