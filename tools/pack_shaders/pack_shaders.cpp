// pack_shaders: writes the core shader archive the renderer reads its shader
// descriptions from, with the engine's own archive writer, so the archive
// always holds exactly the sources it was made from.
//
//   pack_shaders <archive> <source folder> <file>...
//
// Each file is named relative to the source folder and stored compressed
// under its bare name (the writer upper-cases it). The writer builds the
// archive beside its final name and puts it in place only when all of it was
// written, so a failed run leaves the previous archive as it was; the exit
// code is then 1 and the writer's message is printed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ErrorReporter.h"
#include "KAVFile.h"
#include "KAVWrite.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pack_shaders <archive> <source folder> <file>...\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path archive = std::filesystem::absolute(argv[1], ec);
    if (ec || archive.string().size() > size_t(KAVFile::kMaxPath)) {
        std::fprintf(stderr, "pack_shaders: archive path too long: %s\n", argv[1]);
        return 1;
    }
    // Bare names keep every input within a record's path field, whatever the
    // depth of the source tree.
    if (::chdir(argv[2]) != 0) {
        std::fprintf(stderr, "pack_shaders: cannot enter %s\n", argv[2]);
        return 1;
    }
    std::vector<KAVAddRecord> records;
    for (int i = 3; i < argc; ++i) {
        KAVAddRecord r{};
        if (std::strlen(argv[i]) >= sizeof r.path || std::strpbrk(argv[i], "*?")) {
            std::fprintf(stderr, "pack_shaders: not a plain file name: %s\n", argv[i]);
            return 1;
        }
        if (!std::filesystem::is_regular_file(argv[i], ec)) {
            std::fprintf(stderr, "pack_shaders: no such file: %s/%s\n", argv[2], argv[i]);
            return 1;
        }
        r.attributes = KAVEF_COMPRESSED;
        std::strcpy(r.path, argv[i]);
        records.push_back(r);
    }
    KAVFile writer;
    if (writer.Write(records.data(), archive.c_str(), nullptr, int(records.size()), KAVW_COMPRESS) != 0) {
        std::fprintf(stderr, "pack_shaders: %s\n", ErrorReporter::LastErrorText());
        return 1;
    }
    return 0;
}
