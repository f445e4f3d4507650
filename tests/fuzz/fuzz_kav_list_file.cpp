// Fuzzes the archive writer's list file: the input is the list (one path a
// line, any line ends), written beside a small fixture folder of files; the
// writer gathers what the lines name into an archive. A write that reports
// success must leave an archive that opens with as many members as it says,
// each readable.
//
// Lines are read in pieces of at most 127 characters, as the writer reads
// them; an input with a piece that would name something outside the working
// folder (a leading separator, a drive letter, a ".." part) is passed over,
// so the writer never reads the machine's own files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"

namespace {

void WriteFile(const char* name, const std::string& bytes) {
    FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The working folder: a few files in two folders, the list and the archive.
void MakeFixture() {
    char folder[] = "/tmp/fuzz_kav_list_file_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    // The writer's temporary files go to the application data folder: keep
    // them in here too.
    setenv("XDG_DATA_HOME", (std::string(folder) + "/appdata").c_str(), 1);
    if (system("mkdir -p in/Sub out appdata") != 0) std::abort();
    WriteFile("in/ONE.TXT", "one");
    WriteFile("in/two.txt", std::string(700, 't'));
    WriteFile("in/EMPTY.DAT", "");
    WriteFile("in/Sub/THREE.SCN", "NAME=\"three\"\n");
    WriteFile("in/Sub/four.vxr", std::string(64, '\4'));
    WriteFile(("in/Sub/" + std::string(116, 'L') + ".TXT").c_str(), "long");
}

bool StaysInside(const std::string& piece) {
    if (!piece.empty() && (piece[0] == '/' || piece[0] == '\\')) return false;
    if (piece.size() >= 2 && piece[1] == ':') return false;
    return piece.find("..") == std::string::npos;
}

// The pieces the writer will take as paths: up to 127 characters or a line
// end, less the line end, up to the first zero byte.
bool EveryPieceStaysInside(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && end - at < 127 && data[end] != '\n') ++end;
        if (end < size && data[end] == '\n' && end - at < 127) ++end;
        std::string piece(reinterpret_cast<const char*>(data + at), end - at);
        piece = piece.substr(0, std::strlen(piece.c_str()));
        if (!StaysInside(piece)) return false;
        at = end;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (MakeFixture(), true);
    (void)ready;
    if (!EveryPieceStaysInside(data, size)) return 0;
    WriteFile("list.txt", std::string(reinterpret_cast<const char*>(data), size));
    std::remove("out/OUT.KAV");

    KAVAddRecord record{};
    KAVFile writer;
    const uint32_t flags = (size & 1) ? uint32_t(KAVW_COMPRESS) : 0u;
    if (writer.Write(&record, "out/OUT.KAV", "list.txt", 1, flags) != 0 || writer.mCount == 0) return 0;
    const uint32_t written = writer.mCount;

    KAVFile reader;
    if (reader.Open("out/OUT.KAV") != 0 || reader.mCount != written) __builtin_trap();
    for (uint32_t i = 0; i < reader.mCount; ++i) {
        MemFile* member = reader.ReadMemberAt(int32_t(i));
        if (!member) __builtin_trap();
        EngineObject::CloseMemFile(member);
    }
    return 0;
}
