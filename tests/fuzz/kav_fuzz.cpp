// Fuzzes the KAV archive reader: the input is a whole archive file. Every
// directory entry is looked up and read back, so damaged headers, directories
// and member data all pass through the checks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "EngineObject.h"
#include "ErrorReporter.h"
#include "KAVFile.h"
#include "MemFile.h"

namespace {

const std::string& ArchivePath() {
    static const std::string path = "/tmp/vx_kav_fuzz_" + std::to_string(getpid()) + ".kav";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ArchivePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    KAVFile kav;
    if (kav.Open(path.c_str()) == VX_OK) {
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
