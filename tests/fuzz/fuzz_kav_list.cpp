// Fuzzes the archive utility's reading of an archive into list items: the
// input is a whole archive file; every member becomes an item and every row
// text is made, so damaged names, sizes and member data pass through the
// item code. (Without a running engine the image members are not measured;
// the image readers have harnesses of their own.)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FileRecord.h"
#include "KAVFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/vx_kav_list_fuzz_" + std::to_string(getpid()) + ".kav";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    KAVFile kav;
    if (kav.Open(path.c_str()) != 0) return 0;
    for (uint32_t i = 0; i < kav.mCount; ++i) {
        FileRecord r;
        r.InitFromArchive(kav, path, int(i));
        for (int c = 0; c < kColumnCount; ++c) (void)RowText(r, c);
        (void)IsTextureError(r);
    }
    return 0;
}
