// One archive write in a process of its own, for the tests that run two
// writers at once or kill one on its way:
//   kav_write_process <archive> <input> <write flags> [convert]
// With "convert" a stand-in converter is installed: it copies each image
// behind a header and takes its time over it, so that writers sharing one
// conversion file would mix up their members. Exits 0 when the write
// succeeded, 1 (with the writer's message on standard error) when it failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ErrorReporter.h"
#include "KAVConvert.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "WinPath.h"

namespace {

ImageConversion SlowCopy(const char* source, uint32_t, uint32_t, std::vector<uint8_t>& output) {
    FILE* in = vxfs::Open(source, "rb");
    if (!in) return ImageConversion::Failed;
    std::vector<char> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    const std::string header = std::string("CONVERTED ") + source + "\n";
    output.assign(header.begin(), header.end());
    ::usleep(500);
    output.insert(output.end(), bytes.begin(), bytes.end());
    return ImageConversion::Converted;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kav_write_process <archive> <input> <write flags> [convert]\n");
        return 2;
    }
    if (argc > 4 && std::strcmp(argv[4], "convert") == 0) SetImageConverter(SlowCopy);
    KAVAddRecord record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.path, argv[2], sizeof record.path - 1);
    KAVFile writer;
    if (writer.Write(&record, argv[1], nullptr, 1, uint32_t(std::strtoul(argv[3], nullptr, 0))) != 0) {
        std::fprintf(stderr, "%s\n", ErrorReporter::LastErrorText());
        return 1;
    }
    return 0;
}
