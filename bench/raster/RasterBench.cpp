// Draws the benchmark scenes (RasterScenes.h) at 1024x768 with the software
// rasterizer on one thread and on every core, and the same scenes through
// Mesa's llvmpipe (GlPeer.h) with LP_NUM_THREADS=1 and =N, all in one run,
// and prints one table: frames/s, Mpixel/s written and triangles/s for each,
// with our figures as ratios of llvmpipe's.
//   raster_bench [frames] [runs]
//
// Each workload is measured `runs` times (3 unless told), the four figures
// by turns (ours on one thread, llvmpipe on one, ours on N, llvmpipe on N),
// so that a slow minute of the shared machine falls on both sides. Each
// column is the median of its runs, each ratio the median of the runs' own
// ratios, and every run's ratios are printed below the table's rows.
//
// A run's two one-thread figures are taken on one processor, the same for
// both sides (the one the run starts on). llvmpipe's one-thread mode keeps
// binning on the calling thread beside its one rasterizer thread, so left
// free it draws on two processors at once (on small triangles it keeps
// about 1.3 busy); and the processors of a shared machine differ in speed,
// which unpinned decided a one-thread ratio as much as the code.
//
// llvmpipe reads LP_NUM_THREADS once per process, so each peer figure comes
// from a child process (this program with --peer). Both sides run under the
// same glibc malloc settings (GLIBC_TUNABLES, set here before anything is
// allocated by re-running this program with it): llvmpipe allocates per draw,
// and returning memory to the system costs page faults on these machines.
//   raster_bench --peer <workload> <frames>   (prints seconds for the frames)
// One workload of ours alone, for profiling (prints frames/s):
//   raster_bench --ours <workload> <threads> <frames>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GlPeer.h"
#include "RasterScenes.h"

namespace {

using vxr::scenes::Scene;
using vxr::scenes::Workload;

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr int kLayers = 13;  // small-triangle layers per frame: about a million triangles
const char* const kTunables = "glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432";
constexpr Workload kWorkloads[] = {Workload::Walls, Workload::SmallTriangles, Workload::BlendedWalls,
                                   Workload::ShaderWalls};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = 0;
    return path;
}

struct Figures {
    bool ok = false;
    double fps = 0, mpix = 0, tris = 0;
};

// Our rasterizer on `threads` threads; also gives the pixels and triangles
// per frame the peer's rates are computed from.
Figures Ours(Scene& scene, int threads, int frames, double& pixelsPerFrame, double& trianglesPerFrame) {
    vxr::Rasterizer raster;
    raster.SetThreadCount(threads);
    vxr::DrawStats warm;
    if (!scene.Render(raster, 0, warm)) return {};
    vxr::DrawStats total;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
        if (!scene.Render(raster, f, total)) return {};
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pixelsPerFrame = double(total.pixelsWritten) / frames;
    trianglesPerFrame = double(total.primitivesIn) / frames;
    return {true, frames / s, total.pixelsWritten / s / 1e6, total.primitivesIn / s};
}

// llvmpipe on `threads` threads, in a child process.
Figures Peer(Workload w, int threads, int frames, double pixelsPerFrame, double trianglesPerFrame) {
    const std::string cmd = "LP_NUM_THREADS=" + std::to_string(threads) + " GALLIUM_DRIVER=llvmpipe '" + SelfPath() +
                            "' --peer " + std::to_string(int(w)) + " " + std::to_string(frames);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    double seconds = 0;
    const bool read = std::fscanf(p, "%lf", &seconds) == 1;
    if (pclose(p) != 0 || !read || seconds <= 0) return {};
    return {true, frames / seconds, pixelsPerFrame * frames / seconds / 1e6, trianglesPerFrame * frames / seconds};
}

// Holds this process (and the children and threads it starts meanwhile) to
// one processor while it lives; gives back the mask it found.
class OnOneProcessor {
public:
    explicit OnOneProcessor(int cpu) {
        held_ = cpu >= 0 && sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        if (!held_) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        held_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneProcessor() {
        if (held_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;
    bool Held() const { return held_; }

private:
    cpu_set_t saved_{};
    bool held_ = false;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One column over the runs: each measure's median; not ok if any run failed.
Figures MedianOf(const std::vector<Figures>& runs) {
    Figures m;
    m.ok = !runs.empty();
    std::vector<double> fps, mpix, tris;
    for (const Figures& f : runs) {
        m.ok = m.ok && f.ok;
        fps.push_back(f.fps);
        mpix.push_back(f.mpix);
        tris.push_back(f.tris);
    }
    if (m.ok) m.fps = Median(fps), m.mpix = Median(mpix), m.tris = Median(tris);
    return m;
}

void Cell(const Figures& f, double value) {
    if (f.ok)
        std::printf(" %10.2f", value);
    else
        std::printf(" %10s", "-");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("GLIBC_TUNABLES")) {
        setenv("GLIBC_TUNABLES", kTunables, 1);
        const std::string self = SelfPath();
        execv(self.c_str(), argv);  // returns only on failure: measure without
    }
    if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) {
        Scene scene(kWidth, kHeight);
        std::string error;
        double seconds = 0;
        const int w = std::atoi(argv[2]);
        if (w < 0 || w > int(Workload::ShaderWalls) || !scene.Use(Workload(w), kLayers, error) ||
            !vxr::scenes::RunPeer(scene, std::max(1, std::atoi(argv[3])), seconds, error)) {
            std::fprintf(stderr, "peer: %s\n", error.empty() ? "bad workload" : error.c_str());
            return 1;
        }
        std::printf("%.6f\n", seconds);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0) {
        Scene scene(kWidth, kHeight);
        std::string error;
        const int w = std::atoi(argv[2]);
        if (w < 0 || w > int(Workload::ShaderWalls) || !scene.Use(Workload(w), kLayers, error)) {
            std::fprintf(stderr, "ours: %s\n", error.empty() ? "bad workload" : error.c_str());
            return 1;
        }
        double pixels = 0, triangles = 0;
        const Figures f = Ours(scene, std::max(1, std::atoi(argv[3])), std::max(1, std::atoi(argv[4])), pixels, triangles);
        if (!f.ok) {
            std::fprintf(stderr, "ours: draw failed\n");
            return 1;
        }
        std::printf("%s: %.2f frames/s\n", vxr::scenes::WorkloadName(Workload(w)), f.fps);
        return 0;
    }
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int cores = vxr::AvailableProcessors();
    const bool peer = vxr::scenes::PeerAvailable();

    // The machine's load beside the figures: on a shared machine the
    // threads' figures move with it.
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("software rasterizer against llvmpipe, %ux%u, same scenes, same run; %d processors to run on (N), "
                "load average %.2f %.2f %.2f\n",
                kWidth, kHeight, cores, load[0], load[1], load[2]);
    std::printf("each figure the median of %d runs, the sides measured by turns\n", runs);
    bool pinned = true;  // every one-thread pair held to its processor
    std::printf("GLIBC_TUNABLES=%s (both sides)\n", std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "");
    if (!peer) std::printf("llvmpipe: not built (no OSMesa); its columns are empty\n");
    std::printf(
        "llvmpipe's Mpixel/s and triangles/s count the pixels and triangles our run wrote for the same frames\n");
    std::printf("\n%-24s %-12s %10s %10s %10s %10s %10s %10s\n", "workload", "measure", "ours 1", "ours N",
                "llvmpipe 1", "llvmpipe N", "ratio 1", "ratio N");
    for (Workload w : kWorkloads) {
        Scene scene(kWidth, kHeight);
        std::string error;
        if (!scene.Use(w, kLayers, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The million-triangle frames take longer; fewer of them.
        const int n = w == Workload::SmallTriangles ? std::max(1, frames / 4) : frames;
        double pixels = 0, triangles = 0;
        std::vector<Figures> ones, alls, lp1s, lpNs;
        std::vector<double> ratio1, ratioN;
        for (int r = 0; r < runs; ++r) {
            Figures o, p1;
            {
                const OnOneProcessor pin(sched_getcpu());
                pinned = pinned && pin.Held();
                o = Ours(scene, 1, n, pixels, triangles);
                p1 = peer ? Peer(w, 1, n, pixels, triangles) : Figures{};
            }
            const Figures a = Ours(scene, cores, n, pixels, triangles);
            const Figures pN = peer ? Peer(w, cores, n, pixels, triangles) : Figures{};
            if (!o.ok || !a.ok) {
                std::fprintf(stderr, "%s: draw failed\n", vxr::scenes::WorkloadName(w));
                return 1;
            }
            ones.push_back(o), alls.push_back(a), lp1s.push_back(p1), lpNs.push_back(pN);
            if (p1.ok && pN.ok) ratio1.push_back(o.fps / p1.fps), ratioN.push_back(a.fps / pN.fps);
        }
        const Figures one = MedianOf(ones), all = MedianOf(alls);
        const Figures lp1 = peer ? MedianOf(lp1s) : Figures{}, lpN = peer ? MedianOf(lpNs) : Figures{};
        struct Row {
            const char* name;
            double Figures::*field;
        };
        for (const Row& r :
             {Row{"frames/s", &Figures::fps}, Row{"Mpixel/s", &Figures::mpix}, Row{"Mtriangles/s", &Figures::tris}}) {
            const double scale = r.field == &Figures::tris ? 1e-6 : 1.0;
            std::printf("%-24s %-12s", r.field == &Figures::fps ? vxr::scenes::WorkloadName(w) : "", r.name);
            Cell(one, one.*r.field * scale);
            Cell(all, all.*r.field * scale);
            Cell(lp1, lp1.*r.field * scale);
            Cell(lpN, lpN.*r.field * scale);
            if (r.field == &Figures::fps) {
                Cell(lp1, lp1.ok ? Median(ratio1) : 0);
                Cell(lpN, lpN.ok ? Median(ratioN) : 0);
            }
            std::printf("\n");
        }
        std::printf("%-24s %-12s %10.2f  (%.0f pixels and %.0f triangles per frame)\n", "", "scaling 1->N",
                    all.fps / one.fps, pixels, triangles);
        if (lp1.ok && lpN.ok) {
            std::printf("%-24s %-12s", "", "runs' ratios");
            for (size_t r = 0; r < ratio1.size(); ++r) std::printf(" %.2f/%.2f", ratio1[r], ratioN[r]);
            std::printf("  (1/N)\n");
        }
    }
    std::printf("\none-thread figures: %s\n",
                pinned ? "each run's two sides held to the same one processor (llvmpipe's binning thread included)"
                       : "NOT held to one processor (setting the affinity failed): llvmpipe may use two");
    getloadavg(load, 3);
    std::printf("\nratio = our frames/s over llvmpipe's at the same thread count (goals: >= 2 on one thread, >= 4 on "
                "N); load average at the end %.2f %.2f %.2f\n",
                load[0], load[1], load[2]);
    return 0;
}
