// Archive writer and reader throughput on a few hundred generated files of
// about 200 MB in all, beside plain zlib on the same bytes. Member reads
// inflate with libdeflate; the ratio against zlib's uncompress on the same
// streams is printed last.
//   kav_bench [files] [total MB]
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Text-like runs with some noise: compresses to roughly a third.
std::string MakeContent(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"vertex ", "texture ", "normal ", "light ", "mesh ", "archive ",
                                         "scene ",  "matrix ",  "float ",  "0.25 ",  "1.0 ",  "\n"};
    std::string out;
    out.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 12345;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        if ((x >> 28) < 3) {
            for (int i = 0; i < 6; ++i) out += char(x >> (i * 4));
        } else {
            out += kWords[(x >> 16) % 12];
        }
    }
    out.resize(size);
    return out;
}

struct Result {
    const char* what;
    double seconds;
};

void Report(const Result& r, double megabytes) {
    std::printf("%-38s %8.3f s %9.1f MB/s\n", r.what, r.seconds, megabytes / r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 300;
    const double totalMB = argc > 2 ? std::atof(argv[2]) : 200.0;
    if (files <= 0 || totalMB <= 0) {
        std::fprintf(stderr, "usage: kav_bench [files] [total MB]\n");
        return 2;
    }

    std::string pattern = (std::filesystem::temp_directory_path() / "vxkavbench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    // The writer's spool goes into the user's data folder: keep it here too.
    setenv("XDG_DATA_HOME", (root / "appdata").c_str(), 1);
    std::filesystem::create_directories(root / "in");

    // Sizes from a half to one and a half times the mean.
    const size_t mean = size_t(totalMB * 1024 * 1024 / files);
    std::vector<std::string> names;
    uint64_t totalBytes = 0;
    std::vector<std::string> contents;
    for (int i = 0; i < files; ++i) {
        const size_t size = mean / 2 + (size_t(i) * 7919u % 1000u) * mean / 1000u;
        contents.push_back(MakeContent(size, uint32_t(i)));
        names.push_back("FILE" + std::to_string(10000 + i) + ".DAT");
        std::ofstream(root / "in" / names.back(), std::ios::binary)
            .write(contents.back().data(), std::streamsize(size));
        totalBytes += size;
    }
    const double mb = double(totalBytes) / (1024.0 * 1024.0);
    std::printf("%d files, %.1f MB\n", files, mb);

    auto writeArchive = [&](const char* name, uint32_t flags) {
        KAVAddRecord record{};
        std::snprintf(record.path, sizeof(record.path), "%s", (root / "in").c_str());
        KAVFile writer;
        const auto start = Clock::now();
        if (writer.Write(&record, (root / name).c_str(), nullptr, 1, flags) != 0) {
            std::fprintf(stderr, "write failed: %s\n", ErrorReporter::LastErrorText());
            std::exit(1);
        }
        return Seconds(start);
    };
    auto readArchive = [&](const char* name) {
        KAVFile reader;
        const auto start = Clock::now();
        if (reader.Open((root / name).c_str()) != 0) {
            std::fprintf(stderr, "open failed: %s\n", ErrorReporter::LastErrorText());
            std::exit(1);
        }
        for (size_t i = 0; i < names.size(); ++i) {
            MemFile* f = reader.ReadMember(names[i].c_str());
            if (!f || f->mSize != contents[i].size()) {
                std::fprintf(stderr, "read failed: %s\n", ErrorReporter::LastErrorText());
                std::exit(1);
            }
            EngineObject::CloseMemFile(f);
        }
        return Seconds(start);
    };

    const double writeStored = writeArchive("STORED.KAV", 0);
    const double writePacked = writeArchive("PACKED.KAV", KAVW_COMPRESS);
    const double readStored = readArchive("STORED.KAV");
    const double readPacked = readArchive("PACKED.KAV");

    // Plain zlib on the same bytes, file by file, for comparison.
    std::vector<std::vector<Bytef>> packed(contents.size());
    auto start = Clock::now();
    uint64_t packedBytes = 0;
    for (size_t i = 0; i < contents.size(); ++i) {
        uLongf len = compressBound(uLong(contents[i].size()));
        packed[i].resize(len);
        compress(packed[i].data(), &len, reinterpret_cast<const Bytef*>(contents[i].data()), uLong(contents[i].size()));
        packed[i].resize(len);
        packedBytes += len;
    }
    const double zCompress = Seconds(start);
    std::vector<Bytef> out;
    start = Clock::now();
    for (size_t i = 0; i < contents.size(); ++i) {
        out.resize(contents[i].size());
        uLongf len = uLongf(out.size());
        uncompress(out.data(), &len, packed[i].data(), uLong(packed[i].size()));
    }
    const double zUncompress = Seconds(start);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    start = Clock::now();
    for (size_t i = 0; i < contents.size(); ++i) {
        out.resize(contents[i].size());
        size_t len = 0;
        if (libdeflate_zlib_decompress(inflater, packed[i].data(), packed[i].size(), out.data(), out.size(), &len) !=
                LIBDEFLATE_SUCCESS ||
            len != contents[i].size() || std::memcmp(out.data(), contents[i].data(), len) != 0) {
            std::fprintf(stderr, "libdeflate disagrees with zlib on file %zu\n", i);
            std::exit(1);
        }
    }
    const double deflateInflate = Seconds(start);
    libdeflate_free_decompressor(inflater);

    std::printf("compressed to %.1f MB (%.1f %%)\n", double(packedBytes) / (1024.0 * 1024.0),
                100.0 * double(packedBytes) / double(totalBytes));
    Report({"KAVFile::Write, stored", writeStored}, mb);
    Report({"KAVFile::Write, compressed", writePacked}, mb);
    Report({"KAVFile::ReadMember, stored", readStored}, mb);
    Report({"KAVFile::ReadMember, compressed", readPacked}, mb);
    Report({"zlib compress (same bytes)", zCompress}, mb);
    Report({"zlib uncompress (same bytes)", zUncompress}, mb);
    Report({"libdeflate zlib inflate (same bytes)", deflateInflate}, mb);
    std::printf("inflate speed-up, libdeflate over zlib uncompress: %.2fx (goal 1.7x)\n", zUncompress / deflateInflate);

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
