// Archive writer and reader throughput on a few hundred generated files of
// about 200 MB in all, beside plain zlib and libdeflate on the same bytes, on
// one thread and on every processor the process may use (N). The utility's
// save of the same files through its document is timed end to end too, and
// so is its save of that archive once opened (File > Open, File > Save),
// whose members come out of the archive it replaces: against the save from
// the folder, that is the cost of reading members back out of an archive.
// Write ratios are against zlib's compress on one core, member reads against
// zlib's uncompress; the peak column is the memory a write takes beyond what
// the process held before it.
//   kav_bench [files] [total MB]
#include <libdeflate.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "EngineSession.h"
#include "KAVDocument.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"
#include "Processors.h"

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

// A field of /proc/self/status in kB, or -1.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// Processor time the whole process has used, all threads.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What a write took: seconds, processor seconds over seconds (the cores it
// had on average; fewer than its threads on a machine others share), and
// the peak memory beyond what the process held before (the high-water mark
// is set back to the present first, clear_refs 5).
struct Measured {
    double seconds = 0, busy = -1, peakMB = -1;
};
class Measure {
public:
    Measure() {
        std::ofstream("/proc/self/clear_refs") << "5";
        rss_ = StatusKb("VmRSS");
        cpu_ = CpuSeconds();
        start_ = Clock::now();
    }
    Measured Done() const {
        Measured m;
        m.seconds = Seconds(start_);
        m.busy = (CpuSeconds() - cpu_) / m.seconds;
        const long peak = StatusKb("VmHWM");
        // The mark may stand a little below the resident size read after
        // it was set back: then the write took nothing beyond it.
        if (peak >= 0 && rss_ >= 0) m.peakMB = double(std::max(peak - rss_, 0L)) / 1024.0;
        return m;
    }

private:
    long rss_;
    double cpu_;
    Clock::time_point start_;
};

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Row {
    int threads;
    const char* what;
    Measured m;
    double peer;  // seconds of the peer the ratio is against; 0: none
    const char* goal;
    double need = 0;  // the ratio the goal asks at least; 0: none
};

void Print(const Row& r, double megabytes) {
    std::printf("%7d  %-40s %8.3f %9.1f", r.threads, r.what, r.m.seconds, megabytes / r.m.seconds);
    if (r.m.busy >= 0)
        std::printf(" %5.2f", r.m.busy);
    else
        std::printf(" %5s", "");
    if (r.peer > 0)
        std::printf(" %8.2fx %-16s", r.peer / r.m.seconds, r.goal);
    else
        std::printf(" %9s %-16s", "", "");
    if (r.need > 0)
        std::printf(" %-6s", r.peer / r.m.seconds >= r.need ? "met" : "MISSED");
    else
        std::printf(" %-6s", "");
    if (r.m.peakMB >= 0) std::printf(" %8.1f", r.m.peakMB);
    std::printf("\n");
}

// libdeflate's levels beside zlib's default level on every 10th file, one
// core: the size each gives against the time it takes, which is where the
// writer's level has to sit between the size goal and the speed goals.
void PrintLevels(const std::vector<std::string>& contents, bool writerAtSix) {
    std::vector<const std::string*> sample;
    uint64_t bytes = 0;
    size_t largest = 0;
    for (size_t i = 0; i < contents.size(); i += 10) {
        sample.push_back(&contents[i]);
        bytes += contents[i].size();
        largest = std::max(largest, contents[i].size());
    }
    std::vector<uint8_t> out(compressBound(uLong(largest)) + 1024);
    auto start = Clock::now();
    uint64_t zlibBytes = 0;
    for (const std::string* c : sample) {
        uLongf len = uLongf(out.size());
        compress(out.data(), &len, reinterpret_cast<const Bytef*>(c->data()), uLong(c->size()));
        zlibBytes += len;
    }
    const double zlibSeconds = Seconds(start);
    std::printf("\nlibdeflate's levels beside zlib compress (level 6) on every 10th file (%zu files, %.1f MB), one core:\n",
                sample.size(), double(bytes) / (1024.0 * 1024.0));
    std::printf("%10s %12s %8s %8s %9s\n", "level", "bytes", "seconds", "size", "speed");
    std::printf("%10s %12llu %8.3f %7.4fx %8.2fx\n", "zlib 6", (unsigned long long)zlibBytes, zlibSeconds, 1.0, 1.0);
    for (int level = 5; level <= 12; ++level) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        start = Clock::now();
        uint64_t total = 0;
        for (const std::string* s : sample) total += libdeflate_zlib_compress(c, s->data(), s->size(), out.data(), out.size());
        const double seconds = Seconds(start);
        libdeflate_free_compressor(c);
        std::printf("%10d %12llu %8.3f %7.4fx %8.2fx%s\n", level, (unsigned long long)total, seconds,
                    double(total) / double(zlibBytes), zlibSeconds / seconds,
                    level == 6 && writerAtSix ? "  the writer's" : "");
    }
    std::printf("(the goals: size <= 1.0000x, and speed >= 2x on one core)\n");
}

Measured Timed(double seconds) {
    Measured m;
    m.seconds = seconds;
    return m;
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
    // The writer's spool goes into the user's data folder, the document's
    // "~KAVTEMP" into the current one: keep both here too.
    setenv("XDG_DATA_HOME", (root / "appdata").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(root / "in");
    std::filesystem::current_path(root);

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
    const int cores = vxsys::AvailableProcessors();
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%d files, %.1f MB; %d processors to run on (N); load average %.2f %.2f %.2f\n\n", files, mb, cores,
                load[0], load[1], load[2]);

    EngineSession engine;
    if (!engine.Start()) {
        std::fprintf(stderr, "%s\n", engine.Error().c_str());
        return 1;
    }

    auto writeArchive = [&](const char* name, uint32_t flags, int threads) {
        SetArchiveWriterThreads(threads);
        KAVAddRecord record{};
        std::snprintf(record.path, sizeof(record.path), "%s", (root / "in").c_str());
        KAVFile writer;
        const Measure measure;
        if (writer.Write(&record, (root / name).c_str(), nullptr, 1, flags) != 0) {
            std::fprintf(stderr, "write failed: %s\n", ErrorReporter::LastErrorText());
            std::exit(1);
        }
        return measure.Done();
    };
    // The utility's Make with "Use File Compression" on: every file listed as
    // a loose file, saved through the document.
    UtilityOptions options;
    auto saveDocument = [&](const char* name, int threads) {
        SetArchiveWriterThreads(threads);
        AnsweringUi ui;
        KAVDocument doc(ui, options);
        std::vector<std::string> paths;
        for (const std::string& n : names) paths.push_back((root / "in" / n).string());
        doc.AddLooseFiles(paths, true);
        const Measure measure;
        if (!doc.OnSaveDocument((root / name).string())) {
            std::fprintf(stderr, "save failed: %s\n", ui.lastMessage.c_str());
            std::exit(1);
        }
        return measure.Done();
    };
    // File > Open of the document's archive, then File > Save: only the
    // save is timed.
    auto resaveDocument = [&](const char* name, int threads) {
        SetArchiveWriterThreads(threads);
        std::filesystem::copy_file(root / "DOCN.KAV", root / name, std::filesystem::copy_options::overwrite_existing);
        AnsweringUi ui;
        KAVDocument doc(ui, options);
        if (!doc.OnOpenDocument((root / name).string()) || doc.RowCount() != files) {
            std::fprintf(stderr, "open failed: %s\n", ui.lastMessage.c_str());
            std::exit(1);
        }
        const Measure measure;
        if (!doc.OnSaveDocument((root / name).string())) {
            std::fprintf(stderr, "re-save failed: %s\n", ui.lastMessage.c_str());
            std::exit(1);
        }
        return measure.Done();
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
            if (!f || f->mSize != contents[i].size() || std::memcmp(f->mData, contents[i].data(), f->mSize) != 0) {
                std::fprintf(stderr, "read failed on %s: %s\n", names[i].c_str(), ErrorReporter::LastErrorText());
                std::exit(1);
            }
            EngineObject::CloseMemFile(f);
        }
        return Seconds(start);
    };

    // Plain zlib and libdeflate on the same bytes, file by file, one core.
    std::vector<std::vector<Bytef>> packed(contents.size());
    auto start = Clock::now();
    uint64_t zlibBytes = 0;
    for (size_t i = 0; i < contents.size(); ++i) {
        uLongf len = compressBound(uLong(contents[i].size()));
        packed[i].resize(len);
        compress(packed[i].data(), &len, reinterpret_cast<const Bytef*>(contents[i].data()), uLong(contents[i].size()));
        packed[i].resize(len);
        zlibBytes += len;
    }
    const double zCompress = Seconds(start);
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> scratch;
    uint64_t deflateBytes = 0;
    start = Clock::now();
    for (const std::string& c : contents) {
        scratch.resize(libdeflate_zlib_compress_bound(deflater, c.size()));
        deflateBytes += libdeflate_zlib_compress(deflater, c.data(), c.size(), scratch.data(), scratch.size());
    }
    const double deflateCompress = Seconds(start);
    libdeflate_free_compressor(deflater);

    const Measured stored1 = writeArchive("STORED1.KAV", 0, 1);
    const Measured storedN = writeArchive("STOREDN.KAV", 0, cores);
    const Measured packed1 = writeArchive("PACKED1.KAV", KAVW_COMPRESS, 1);
    const Measured packedN = writeArchive("PACKEDN.KAV", KAVW_COMPRESS, cores);
    const Measured doc1 = saveDocument("DOC1.KAV", 1);
    const Measured docN = saveDocument("DOCN.KAV", cores);
    const Measured resave1 = resaveDocument("RESAVE1.KAV", 1);
    const Measured resaveN = resaveDocument("RESAVEN.KAV", cores);
    SetArchiveWriterThreads(0);
    const double readStored = readArchive("STOREDN.KAV");
    const double readPacked = readArchive("PACKEDN.KAV");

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

    // "busy": processor seconds over seconds, the cores a write had on average.
    std::printf("%7s  %-40s %8s %9s %5s %9s %-16s %-6s %8s\n", "threads", "path", "seconds", "MB/s", "busy", "ratio",
                "goal", "", "peak MB");
    const Row rows[] = {
        {1, "zlib compress (level 6)", Timed(zCompress), zCompress, ""},
        {1, "libdeflate zlib compress (level 6)", Timed(deflateCompress), zCompress, ""},
        {1, "KAVFile::Write, stored", stored1, 0, ""},
        {cores, "KAVFile::Write, stored", storedN, 0, ""},
        {1, "KAVFile::Write, compressed", packed1, zCompress, ">= 2x", 2.0},
        {cores, "KAVFile::Write, compressed", packedN, zCompress, ">= 8x, aim 12x", 8.0},
        {1, "KAVDocument save (Make), compressed", doc1, zCompress, ""},
        {cores, "KAVDocument save (Make), compressed", docN, zCompress, ""},
        {1, "KAVDocument open + save again", resave1, zCompress, ""},
        {cores, "KAVDocument open + save again", resaveN, zCompress, ""},
        {1, "zlib uncompress", Timed(zUncompress), zUncompress, ""},
        {1, "libdeflate zlib inflate", Timed(deflateInflate), zUncompress, ""},
        {1, "KAVFile::ReadMember, stored", Timed(readStored), 0, ""},
        {1, "KAVFile::ReadMember, compressed", Timed(readPacked), zUncompress, ">= 1.7x", 1.7},
    };
    for (const Row& r : rows) Print(r, mb);

    // Both totals, and member by member: the archive's stored size against
    // zlib's stream for the same file.
    uint64_t archiveBytes = 0;
    double leastRatio = 0, mostRatio = 0;
    std::string least, most;
    {
        KAVFile reader;
        if (reader.Open((root / "PACKEDN.KAV").c_str()) == 0)
            for (uint32_t i = 0; i < reader.mCount; ++i) {
                const KAVEntry* e = reader.GetEntry(int32_t(i));
                archiveBytes += e->mStoredSize;
                const auto at = std::find(names.begin(), names.end(), std::string(e->mName));
                if (at == names.end()) continue;
                const double ratio = double(e->mStoredSize) / double(packed[size_t(at - names.begin())].size());
                if (least.empty() || ratio < leastRatio) leastRatio = ratio, least = e->mName;
                if (most.empty() || ratio > mostRatio) mostRatio = ratio, most = e->mName;
            }
    }
    const double sizeRatio = double(archiveBytes) / double(zlibBytes);
    std::printf("\ncompressed totals (%d files, %.1f MB):\n", files, mb);
    std::printf("  %-28s %12llu bytes %5.1f %%\n", "zlib compress (level 6)", (unsigned long long)zlibBytes,
                100.0 * double(zlibBytes) / double(totalBytes));
    std::printf("  %-28s %12llu bytes %5.1f %%  %.4fx zlib's\n", "libdeflate (level 6)",
                (unsigned long long)deflateBytes, 100.0 * double(deflateBytes) / double(totalBytes),
                double(deflateBytes) / double(zlibBytes));
    std::printf("  %-28s %12llu bytes %5.1f %%  %.4fx zlib's  goal <= 1.0000x: %s\n", "archive members",
                (unsigned long long)archiveBytes, 100.0 * double(archiveBytes) / double(totalBytes), sizeRatio,
                archiveBytes <= zlibBytes ? "met" : "MISSED (larger)");
    std::printf("  member by member: %.4fx (%s) to %.4fx (%s) zlib's\n", leastRatio, least.c_str(), mostRatio,
                most.c_str());
    const bool same = ReadWhole(root / "PACKED1.KAV") == ReadWhole(root / "PACKEDN.KAV") &&
                      ReadWhole(root / "STORED1.KAV") == ReadWhole(root / "STOREDN.KAV") &&
                      ReadWhole(root / "DOC1.KAV") == ReadWhole(root / "DOCN.KAV") &&
                      ReadWhole(root / "DOCN.KAV") == ReadWhole(root / "PACKEDN.KAV");
    std::printf("archives on 1 and %d threads, and the document's: %s\n", cores,
                same ? "byte for byte the same" : "DIFFER");
    // The time a save of the opened archive takes against the save of the
    // same files from their folder, on the same threads.
    const bool resavedSame = ReadWhole(root / "RESAVE1.KAV") == ReadWhole(root / "DOCN.KAV") &&
                             ReadWhole(root / "RESAVEN.KAV") == ReadWhole(root / "DOCN.KAV");
    std::printf("archives saved again after opening: %s\n",
                resavedSame ? "byte for byte the one saved from the folder" : "DIFFER");
    for (const auto& [threads, folder, again] : {std::tuple{1, doc1, resave1}, std::tuple{cores, docN, resaveN}}) {
        const double ratio = again.seconds / folder.seconds;
        std::printf("save of the opened archive on %d thread(s): %.3f s against %.3f s from the folder = %.2fx the "
                    "time (goal <= 1.5x): %s\n",
                    threads, again.seconds, folder.seconds, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
    PrintLevels(contents, archiveBytes == deflateBytes);
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    std::filesystem::current_path(root.parent_path());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return same && resavedSame ? 0 : 1;
}
