// Archive texture conversion throughput: images written into an archive as
// DXT1 (from 24-bit BMP files) and DXT5 (from PNG files with alpha) with full
// MIP chains, through the engine's software device as the archive utility
// runs it, on one thread and on every processor the process may use (N).
// Beside it, in the same run, the raw DXT encoder on the same pixels and
// chains on one thread: the one-thread ratio is what file reading, decoding,
// filtering and archive writing add to the encoder; the N-thread one is the
// speed-up over one thread. The sources' decoding alone (file bytes in
// memory to pixels) is timed too, as a share of the raw encoder: a floor
// under what a conversion adds to it.
//
//   kav_convert_bench [side [image count]]
//
// Build it in Release for meaningful speeds (the Debug build carries the
// sanitizers).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "D3D9Types.h"
#include "DxtCodec.h"
#include "EngineSession.h"
#include "ErrorReporter.h"
#include "ImageFile.h"
#include "ImageResample.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "Processors.h"

using namespace vxd3dx;
using Clock = std::chrono::steady_clock;

namespace {

ArgbImage Picture(uint32_t side, uint32_t seed, bool alpha) {
    ArgbImage img(side, side);
    uint32_t v = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            v ^= v << 13;
            v ^= v >> 17;
            v ^= v << 5;
            const uint32_t r = (x * 255 / side + (v & 7)) & 0xFF, g = (y * 255 / side + (v >> 3 & 7)) & 0xFF;
            const uint32_t b = ((x ^ y) + seed * 40) & 0xFF, a = alpha ? ((x + y) * 255 / (2 * side)) : 255;
            img.At(x, y) = a << 24 | r << 16 | g << 8 | b;
        }
    return img;
}

uint64_t ChainPixels(uint32_t side) {
    uint64_t n = 0;
    for (uint32_t s = side;; s /= 2) {
        n += uint64_t(s) * s;
        if (s == 1) return n;
    }
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Processor time the whole process has used, all threads.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The encoder alone: every level of every image, made and compressed, the
// images shared out to `threads` threads. On N threads it is the speed-up
// this machine gives the conversion's own arithmetic with no file, lock or
// archive in the way: the ceiling for the conversion's.
double RawSeconds(const std::vector<ArgbImage>& images, D3DFORMAT format, int threads = 1) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<uint8_t> blocks;
        for (size_t i; (i = next.fetch_add(1)) < images.size();) {
            ArgbImage level = images[i];
            for (;;) {
                const size_t pitch = size_t((level.width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
                blocks.resize(pitch * ((level.height + 3) / 4));
                CompressDxt(level, 0, 0, level.width, level.height, format, blocks.data(), pitch);
                if (level.width == 1 && level.height == 1) break;
                level = NextMipLevel(level);
            }
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return Seconds(start);
}

// The sources decoded to pixels from their bytes in memory, one thread.
double DecodeSeconds(const std::vector<std::vector<uint8_t>>& files) {
    const auto start = Clock::now();
    for (const std::vector<uint8_t>& file : files) {
        ImageInfo info;
        ArgbImage image;
        if (DecodeImage(file.data(), file.size(), info, image) != Status::Ok) return -1.0;
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t side = argc > 1 ? uint32_t(std::atoi(argv[1])) : 512;
    const int count = argc > 2 ? std::atoi(argv[2]) : 64;
    if (side == 0 || (side & (side - 1)) || side > 4096 || count < 1) {
        std::fprintf(stderr, "usage: kav_convert_bench [power-of-two side up to 4096 [image count]]\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kav_convert_bench";
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    EngineSession engine;
    if (!engine.Start()) {
        std::fprintf(stderr, "%s\n", engine.Error().c_str());
        return 1;
    }
    const int cores = vxsys::AvailableProcessors();
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "%d images of %ux%u with full MIP chains (%.2f Mpixel each); %d processors to run on (N); load "
        "average %.2f %.2f %.2f\n\n",
        count, side, side, double(ChainPixels(side)) / 1e6, cores, load[0], load[1], load[2]);
    // "busy": processor seconds over seconds, the cores the run had on average
    // (on a machine others share, fewer than its threads).
    std::printf("%-6s %7s  %-22s %10s %12s %6s %8s  %s\n", "format", "threads", "path", "images/s", "Mpixel/s", "busy",
                "ratio", "goal");

    const struct {
        const char* name;
        D3DFORMAT format;
        bool alpha;
        D3DXIMAGE_FILEFORMAT kind;
        const char* extension;
    } runs[] = {
        {"DXT1", D3DFMT_DXT1, false, D3DXIFF_BMP, ".BMP"},
        {"DXT5", D3DFMT_DXT5, true, D3DXIFF_PNG, ".PNG"},
    };
    int status = 0;
    for (const auto& run : runs) {
        std::vector<ArgbImage> images;
        std::vector<KAVAddRecord> records(static_cast<size_t>(count));
        std::vector<std::vector<uint8_t>> files;
        for (int i = 0; i < count; ++i) {
            images.push_back(Picture(side, uint32_t(i), run.alpha));
            std::vector<uint8_t> file;
            EncodeImage(images.back(), run.alpha, run.kind, file);
            const std::string name = (dir / ("IMG" + std::to_string(i) + run.extension)).string();
            FILE* f = std::fopen(name.c_str(), "wb");
            if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
            std::fclose(f);
            files.push_back(std::move(file));
            std::memset(&records[size_t(i)], 0, sizeof(KAVAddRecord));
            records[size_t(i)].attributes = KAVEF_DDS | (run.alpha ? KAVEF_DXT5 : KAVEF_DXT1);
            std::strncpy(records[size_t(i)].path, name.c_str(), sizeof(records[0].path) - 1);
        }
        const double raw = RawSeconds(images, run.format);
        const double rawAll = RawSeconds(images, run.format, cores);
        const double decode = DecodeSeconds(files);
        const double mpix = double(ChainPixels(side)) * count / 1e6;
        double busy[2] = {};
        auto convert = [&](int threads) {
            SetArchiveWriterThreads(threads);
            const double cpu = CpuSeconds();
            const auto start = Clock::now();
            KAVFile writer;
            const std::string archive = (dir / "BENCH.KAV").string();
            if (writer.Write(records.data(), archive.c_str(), nullptr, count, KAVW_DXT | KAVW_MIPCHAIN) != 0) {
                std::fprintf(stderr, "write failed: %s\n", ErrorReporter::LastErrorText());
                return -1.0;
            }
            const double seconds = Seconds(start);
            busy[threads > 1] = (CpuSeconds() - cpu) / seconds;
            return seconds;
        };
        const double one = convert(1), all = convert(cores);
        SetArchiveWriterThreads(0);
        if (one < 0 || all < 0 || decode < 0) {
            status = 1;
            continue;
        }
        const char* oneGoal = run.format == D3DFMT_DXT5 ? "<= 1.10 of the raw encoder" : "";
        std::printf("%-6s %7d  %-22s %10.2f %12.2f %6s %8.2f\n", run.name, 1, "raw encoder", count / raw, mpix / raw,
                    "", 1.0);
        // Its pixels are the top levels'.
        const std::string decoding = std::string(run.extension + 1) + " decoding alone";
        std::printf("%-6s %7d  %-22s %10.2f %12.2f %6s %8.2f  (of the raw encoder's time)\n", run.name, 1,
                    decoding.c_str(), count / decode, double(side) * side * count / 1e6 / decode, "", decode / raw);
        std::printf("%-6s %7d  %-22s %10.2f %12.2f %6.2f %8.2f  %s\n", run.name, 1, "archive conversion", count / one,
                    mpix / one, busy[0], one / raw, oneGoal);
        std::printf("%-6s %7d  %-22s %10.2f %12.2f %6s %7.2fx  %s\n", run.name, cores, "raw encoder", count / rawAll,
                    mpix / rawAll, "", raw / rawAll, "(this machine's ceiling for N threads)");
        std::printf("%-6s %7d  %-22s %10.2f %12.2f %6.2f %7.2fx  %s (%.0f %% of the ceiling)\n", run.name, cores,
                    "archive conversion", count / all, mpix / all, busy[1], one / all, ">= 6x one thread",
                    100.0 * (one / all) / (raw / rawAll));
    }
    getloadavg(load, 3);
    std::printf("\nload average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::filesystem::remove_all(dir);
    return status;
}
