// Fuzzes the KAV archive reader: the input is a whole archive file. Every
// directory entry is looked up and read back, so damaged headers, directories
// and member data all pass through the checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineObject.h"
#include "ErrorReporter.h"
#include "KAVFile.h"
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
    }
    kav.Close();
    return 0;
}
