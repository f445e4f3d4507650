// Frames at 1024 x 768 on the reference device, in two scenes.
//
// The grid (default): a grid of instances of one mesh (about 100k triangles
// in all), walked, culled, sorted, bucketed and drawn by the engine, against
// a peer that draws the same uploaded strips straight on the device with one
// shader and no walk. The difference is the engine's share of the frame
// (cull, sort, buckets, states and constants); the rest is the rasterizer's.
//   frame_bench [frames] [instances] [grid cells per side]
//
// Besides the means, the best single frames of each and the share they give:
// on a machine shared with other work they are the steadier figures.
//
// The engine's frames are also drawn with every draw drawn when it is made
// (the device's queue off), interleaved with engine frames of their own
// after the others: what drawing the queued draws together saves. The
// frame right after an unqueued one is slower, so the engine and peer
// frames are timed apart from them, each right after one of the other.
//
// With the grid: the engine's frame on one thread as well (the scaling),
// and the cost of one shadow caster and of one reflection mapper, each
// switched on in turn over the same frames (on every processor the program
// may run on, or only on the given number of threads).
//   frame_bench [frames] [instances] [grid cells per side] [--threads n]
//
// The demo scene (--demo): the viewer's own frame (walk camera, sky, the
// scene's render, heads-up display, present) on the generated demo scene
// from the viewer's start position, on every core and on one (or only on
// the given number of threads), and the same frames without the viewer's
// part (the scene's render and the present). Besides the mean, the best
// viewer frame: on a machine shared with other work it is the steadier
// figure. The folder is the argument, else VORNEX_DEMO_DIR, else the
// build's demo. --level n caps the shader level as the viewer's setting n
// does (0 fixed-function pixels, 1 shader 1.x, 2 shader 2.0; the demo's
// settings ask for 0); without it the device decides. Also printed: the
// time the device set-up takes, in which the core shaders are compiled.
// All of it in a 32-bit mode, then in a 16-bit one, the same frames, and
// the 16-bit frame time against the 32-bit one's.
//   frame_bench --demo [folder] [frames] [--threads n] [--level n]
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "DX9Pipe.h"
#include "DeviceRasterizer.h"
#include "EngineCore.h"
#include "EngineObject.h"
#include "Instance.h"
#include "Material.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "PipeState.h"
#include "ReflectionMapper.h"
#include "Scene.h"
#include "SceneState.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "PlayerController.h"
#include "WinWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A square grid of cells x cells quads (two triangles each) one unit on a
// side in the x-y plane, facing -z, as one triangle-list strip.
bool WriteGridMesh(const std::string& folder, int cells) {
    const int side = cells + 1;
    const int vertices = side * side, indices = cells * cells * 6;
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName("GRID");
    mesh->Assign(MESHF_TRILIST);
    mesh->CreateStrips(1);
    MeshStrip& strip = mesh->mStrips[0];
    strip.mNumVertices = vertices;
    strip.mNumIndices = indices;
    strip.mGeometry = mesh->AllocateData(size_t(vertices) * kPartGeometrySize);
    strip.mTex0 = mesh->AllocateData(size_t(vertices) * kPartTexSize);
    strip.mIndices = reinterpret_cast<uint16_t*>(mesh->AllocateData(size_t(indices) * 2));
    strip.Assign(MSF_GEOMETRY | MSF_TEX0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* a = strip.mGeometry + (y * side + x) * kPartGeometrySize;
            const float f[6] = {float(x) / cells - 0.5f, float(y) / cells - 0.5f, 0.0f, 0.0f, 0.0f, -1.0f};
            std::memcpy(a, f, sizeof f);
            const uint32_t colours[2] = {0xFF000000u | uint32_t(x * 255 / cells) << 16 | uint32_t(y * 255 / cells), 0};
            std::memcpy(a + 24, colours, 8);
        }
    int k = 0;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const uint16_t v = uint16_t(y * side + x);
            for (uint16_t i :
                 {v, uint16_t(v + 1), uint16_t(v + side + 1), v, uint16_t(v + side + 1), uint16_t(v + side)})
                strip.mIndices[k++] = i;
        }
    mesh->ComputeBounds(true);
    MaterialLib lib;
    auto* material = new Material;
    material->SetName("GRIDMAT");
    material->SetShaderName(1, "L0NOLIGHTING");
    material->SetShaderName(2, "L1USEVERTEXONLY");
    material->SetShaderName(3, "L2USEVERTEXPIXEL");
    lib.AddMaterial(material, true);
    const bool ok = mesh->WriteVXR(folder.c_str(), "GRID", 0, &lib, false) == VX_OK;
    lib.Clear(true);
    return ok;
}

struct Split {
    double frame = 0;  // seconds per frame
    int presented = 0;
};

Split EngineFrames(Scene* scene, int frames) {
    Split s;
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        scene->Render(false);
        if (CurrentPipe->Present() == VX_OK) ++s.presented;
    }
    s.frame = Seconds(t0, Clock::now()) / frames;
    return s;
}

// The peer: every strip the engine drew, drawn again straight on the
// device with the first strip's shader and the view's transforms.
Split PeerFrames(Scene* scene, View* view, int frames) {
    DX9Pipe* pipe = CurrentDX9Pipe;
    IDirect3DDevice9* device = pipe->mDevice;
    std::vector<MeshStrip*> strips;
    std::vector<const Matrix*> worlds;
    for (int i = 0; i < scene->GetNumInstances(); ++i) {
        Instance* instance = scene->GetInstance(i);
        for (int m = 0; m < instance->NumMeshes(); ++m) {
            Mesh* mesh = instance->GetMesh(m);
            for (int s = 0; s < mesh->GetNumStrips(); ++s) {
                if (!mesh->GetStrip(s)->mVB) continue;
                strips.push_back(mesh->GetStrip(s));
                worlds.push_back(instance->GetWorldMatrix());
            }
        }
    }
    Split s;
    if (strips.empty()) return s;
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202040u, 1.0f, 0);
        pipe->SetShader(strips[0]->mShader, 0, 0);
        device->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(view->GetTransform()->Floats()));
        device->SetTransform(D3DTS_PROJECTION,
                             reinterpret_cast<const D3DMATRIX*>(view->GetProjectionMatrix()->Floats()));
        for (size_t k = 0; k < strips.size(); ++k) {
            MeshStrip* strip = strips[k];
            device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(worlds[k]->Floats()));
            pipe->BindStripBuffers(strip);
            device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(strip->mPrimitiveType), strip->mFirstVertex, 0,
                                         UINT(strip->mNumVertices), UINT(strip->mFirstIndex),
                                         UINT(strip->mPrimitiveCount));
        }
        device->EndScene();
        if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK) ++s.presented;
    }
    s.frame = Seconds(t0, Clock::now()) / frames;
    return s;
}

// A popup window of the bench's size, the engine's render window.
HWND MakeWindow(HINSTANCE instance, int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "VxFrameBench";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "VxFrameBench", "Frame bench", WS_POPUP, 0, 0, width, height, nullptr, nullptr, instance,
                           nullptr);
}

// Seconds per frame of n calls.
template <class F>
double TimeFrames(int n, F&& frame) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) frame();
    return Seconds(t0, Clock::now()) / n;
}

// One mode's runs of the demo's frames.
struct DemoRun {
    const char* what;
    int threads;  // 0: one a processor
    int used = 0;
    double viewer = 0, engine = 0, best = 0;
};

// What the first mode's set-up tells of the scene and the device.
struct DemoInfo {
    uint32_t triangles = 0, meshes = 0;
    int32_t levelCode = 0;
    double setUpSeconds = 0;
};

// The engine started as the viewer starts it in the given video mode, the
// demo scene loaded and the runs' frames timed; false when any of it fails.
bool TimeDemoMode(HWND window, PixelFormatCode format, int frames, int shaderLevel, std::vector<DemoRun>& runs,
                  DemoInfo& info) {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
    // As the viewer starts the engine: the core shaders from the folder.
    EngineConfig config;
    config.SetFlags(ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
    config.SetModeLimits(0, 0, 16000, 12000);
    config.SetShaderPath(".\\");
    config.SetCoreShaderArchive("CORESHADERS.KAV");
    EngineCore* core = nullptr;
    if (CreateEngineCore(&core, config) != VX_OK) return false;
    viewer::TheEngineCore = core;
    core->SetWindowHandles(window, window, instance);
    CurrentPipe->SetShaderPath(".");
    // The viewer's limit for its shader level setting.
    if (shaderLevel >= 0) CurrentPipe->SetShaderLevelLimit(shaderLevel == 0 ? 4u : shaderLevel == 1 ? 8u : 16u);
    const Clock::time_point setUp = Clock::now();
    if (core->SetVideoMode(0, 1024, 768, format, WMF_WINDOWED, 0, 0) != VX_OK) {
        std::fprintf(stderr, "no video mode: %s\n", ErrorReporter::LastErrorText());
        DestroyEngineCore(&core);
        return false;
    }
    info.setUpSeconds = Seconds(setUp, Clock::now());
    CurrentPipe->GetShaderLevelCodes(nullptr, nullptr, &info.levelCode);
    Scene* scene = nullptr;
    constexpr uint32_t kViewerShadowBits = 0xF0000;  // the settings' default
    if (EngineObject::CreateScene(&scene, "SCENES\\DEMO.SCN", kViewerShadowBits) != VX_OK || !scene) {
        std::fprintf(stderr, "cannot load the demo scene: %s\n", ErrorReporter::LastErrorText());
        DestroyEngineCore(&core);
        return false;
    }
    viewer::TheScene = scene;
    viewer::TheWalkCamera = new viewer::PlayerController;
    bool ok = true;
    {
        viewer::ViewerApp app;
        app.mScene = scene;
        app.Init();
        cpu_set_t all;
        sched_getaffinity(0, sizeof all, &all);
        for (DemoRun& r : runs) {
            vxr::SoftwareRasterizer()->SetThreadCount(r.threads);
            r.used = vxr::SoftwareRasterizer()->ThreadCount();
            if (r.threads == 1) {
                // The engine's own thread on one processor as well.
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sched_getcpu(), &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            TimeFrames(3, [&] { app.Frame(); });  // uploads, caches
            // Interleaved, so that whatever else the machine does weighs on
            // both.
            for (int i = 0; i < frames; ++i) {
                const double viewer = TimeFrames(1, [&] {
                    if (app.Frame() == -1) ok = false;
                });
                r.viewer += viewer / frames;
                r.best = i == 0 ? viewer : std::min(r.best, viewer);
                r.engine += TimeFrames(1,
                                       [&] {
                                           scene->Render(false);
                                           CurrentPipe->Present();
                                       }) /
                            frames;
            }
            sched_setaffinity(0, sizeof all, &all);
        }
        scene->GetRenderStats(nullptr, &info.meshes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &info.triangles);
        app.Shutdown();
    }
    EngineObject::DestroyScene(scene);
    viewer::TheScene = nullptr;
    core->ReleaseAllResources();
    delete viewer::TheWalkCamera;
    viewer::TheWalkCamera = nullptr;
    viewer::TheEngineCore = nullptr;
    DestroyEngineCore(&core);
    return ok;
}

int RunDemo(const std::string& folder, int frames, int onlyThreads, int shaderLevel) {
    if (::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "no demo folder %s (build the viewer's demo, or name the folder)\n", folder.c_str());
        return 1;
    }
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
    HWND window = MakeWindow(instance, 1024, 768);
    std::vector<DemoRun> runs;
    if (onlyThreads > 0)
        runs.push_back({"threads", onlyThreads});
    else
        runs = {{"all cores", 0}, {"one core", 1}};
    // The same frames in a 32-bit mode, then in a 16-bit one (users'
    // settings choose either).
    struct Mode {
        const char* name;
        PixelFormatCode format;
        std::vector<DemoRun> runs;
        DemoInfo info;
    };
    Mode modes[] = {{"32-bit", PFC_A8R8G8B8, runs, {}}, {"16-bit", PFC_R5G6B5, runs, {}}};
    for (Mode& m : modes)
        if (!TimeDemoMode(window, m.format, frames, shaderLevel, m.runs, m.info)) return 1;
    const DemoInfo& info = modes[0].info;
    std::printf("frame_bench: the demo scene, %u meshes walked, %u triangles a frame, 1024x768, %d frames\n",
                info.meshes, info.triangles, frames);
    std::printf("  shader level 0x%X; device set-up with the core shaders built %.1f ms\n", unsigned(info.levelCode),
                info.setUpSeconds * 1e3);
    for (const Mode& m : modes) {
        for (const DemoRun& r : m.runs)
            std::printf(
                "  %s %-9s (%d threads)  viewer frame %7.2f ms %6.2f frames/s (best %7.2f ms)   scene render %7.2f "
                "ms %6.2f frames/s\n",
                m.name, r.what, r.used, r.viewer * 1e3, 1.0 / r.viewer, r.best * 1e3, r.engine * 1e3, 1.0 / r.engine);
        if (m.runs.size() == 2)
            std::printf(
                "  %s all cores against one: %.2fx (viewer frame); the viewer's own part %.1f %% of its frame\n",
                m.name, m.runs[1].viewer / m.runs[0].viewer,
                100.0 * (m.runs[0].viewer - m.runs[0].engine) / m.runs[0].viewer);
    }
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf("  16-bit against 32-bit, %-9s: %.2fx viewer frame time (best frames %.2fx)\n", runs[i].what,
                    modes[1].runs[i].viewer / modes[0].runs[i].viewer, modes[1].runs[i].best / modes[0].runs[i].best);
    return 0;
}

// The cost of one shadow caster and of one reflection mapper on the grid:
// frames without either, with the caster (a moving instance of the grid, so
// its 128 x 128 map is drawn every frame, and the shadow pass), and with a
// cubic mapper of 128 x 128 faces that follows a moving instance, with the
// whole grid as its reflectors (six more views of it every frame), each
// switched on in turn over the same frames. 0, or 1 when either could not
// be made.
int ShadowAndMapperCost(Scene* scene, View* view, int frames) {
    Instance* middle = scene->GetInstance(scene->GetNumInstances() / 2);
    if (!middle || !middle->GetMesh(0)) return 1;
    scene->mFlags.SetFlags(SCENEF_DYNAMICCAST);
    if (scene->CreateShadowObject(middle->GetMesh(0), middle, 128, 128, 0) != VX_OK) {
        std::fprintf(stderr, "no shadow caster: %s\n", ErrorReporter::LastErrorText());
        return 1;
    }
    const float slanted[3] = {0.3f, -0.8f, 0.5f};
    scene->SetShadowDirection(slanted);
    ReflectionMapper* mapper = nullptr;
    if (scene->CreateReflectionMapper("BENCHMAP", RMAP_CUBIC, 0, middle, &mapper) != VX_OK) {
        std::fprintf(stderr, "no reflection mapper: %s\n", ErrorReporter::LastErrorText());
        return 1;
    }
    mapper->SetUpdateInterval(0.0f);
    for (int i = 0; i < scene->GetNumInstances(); ++i) mapper->AddReflector(scene->GetInstance(i));
    auto setCase = [&](int which) {
        view->SetDrawShadows(which == 1);
        mapper->SetActivationDistance(which == 2 ? 1e9f : 0.0f);
    };
    for (int which = 0; which < 3; ++which) {
        setCase(which);
        EngineFrames(scene, 1);  // targets made, uploads
    }
    double seconds[3] = {};
    for (int i = 0; i < frames; ++i)
        for (int which = 0; which < 3; ++which) {
            setCase(which);
            seconds[which] += EngineFrames(scene, 1).frame / frames;
        }
    setCase(0);
    const double base = seconds[0];
    std::printf("  without either %8.2f ms a frame\n", base * 1e3);
    std::printf("  shadow caster  %+8.2f ms a frame (%.1f %% of it): its 128x128 map drawn, the shadow pass\n",
                (seconds[1] - base) * 1e3, base > 0 ? 100.0 * (seconds[1] - base) / base : 0.0);
    std::printf("  reflection map %+8.2f ms a frame (%.1f %% of it): six 128x128 faces of the whole grid\n",
                (seconds[2] - base) * 1e3, base > 0 ? 100.0 * (seconds[2] - base) / base : 0.0);
    return 0;
}

// The engine's frames on one thread, the engine's own thread on one
// processor as well.
double OneThreadFrames(Scene* scene, int frames) {
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    vxr::SoftwareRasterizer()->SetThreadCount(1);
    EngineFrames(scene, 1);
    const double frame = EngineFrames(scene, frames).frame;
    sched_setaffinity(0, sizeof all, &all);
    vxr::SoftwareRasterizer()->SetThreadCount(0);
    return frame;
}

int RunGrid(int argc, char** argv) {
    int threads = 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int instances = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const int cells = argc > 3 ? std::max(1, std::min(100, std::atoi(argv[3]))) : 13;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vornex-frame-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    if (!WriteGridMesh(folder.string(), cells)) {
        std::fprintf(stderr, "cannot write the grid mesh\n");
        return 1;
    }

    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
    HWND window = MakeWindow(instance, 1024, 768);
    // The core shader set (for the shadow and the reflection map) is read
    // from the folder of the build's CORESHADERS.KAV.
    const std::filesystem::path started = std::filesystem::current_path();
    std::error_code cd;
    std::filesystem::current_path(VX_CORESHADER_FOLDER, cd);
    EngineConfig config;
    config.SetFlags(ENGCF_SHADERFILES | ENGCF_NOSYSINFO);
    EngineCore* core = nullptr;
    if (CreateEngineCore(&core, config) != VX_OK) return 1;
    core->SetWindowHandles(window, window, instance);
    if (core->SetVideoMode(0, 1024, 768, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0) != VX_OK) {
        std::fprintf(stderr, "no video mode: %s\n", ErrorReporter::LastErrorText());
        return 1;
    }

    Scene* scene = new Scene;
    SceneList.Add(scene, true);
    View* view = nullptr;
    scene->CreateView(&view, "CAMERA", 0);
    view->SetViewport(0, 0, 1024, 768, 0);
    view->SetClipPlanes(1.0f, 1000.0f, 0);
    view->SetFOV(0, 60.0f * View::kDegreesToRadians, VPF_FORCE);
    view->SetActive(true);
    // A square of instances facing the eye, all in view.
    const int perRow = int(std::ceil(std::sqrt(double(instances))));
    const std::string file = (folder / "GRID.vxr").string();
    for (int i = 0; i < instances; ++i) {
        Instance* grid = nullptr;
        if (scene->CreateInstanceFromFile(&grid, "GRID", file.c_str(), nullptr, INSTF_MOVEABLE) != VX_OK) {
            std::fprintf(stderr, "cannot load instance %d: %s\n", i, ErrorReporter::LastErrorText());
            return 1;
        }
        const float x = (float(i % perRow) - 0.5f * float(perRow - 1)) * 1.1f;
        const float y = (float(i / perRow) - 0.5f * float(perRow - 1)) * 1.1f;
        grid->SetPosOrient(x, y, float(perRow) * 1.1f, 0.0f, 0.0f, 0.0f);
    }

    vxr::SoftwareRasterizer()->SetThreadCount(threads);
    const int used = vxr::SoftwareRasterizer()->ThreadCount();
    EngineFrames(scene, 2);  // uploads, caches
    PeerFrames(scene, view, 2);
    // Interleaved, so that whatever else the machine does weighs on all.
    Split engine, peer, unqueued;
    // The best single frames as well: on a machine shared with other work
    // the means move with it, the best far less.
    double bestEngine = 0, bestPeer = 0;
    for (int i = 0; i < frames; ++i) {
        const Split e = EngineFrames(scene, 1), p = PeerFrames(scene, view, 1);
        engine.frame += e.frame / frames;
        engine.presented += e.presented;
        peer.frame += p.frame / frames;
        bestEngine = i == 0 ? e.frame : std::min(bestEngine, e.frame);
        bestPeer = i == 0 ? p.frame : std::min(bestPeer, p.frame);
    }
    // The frames drawn unqueued in a round of their own, against engine
    // frames of that round: the queued frame right after an unqueued one
    // runs longer (0.3 to 0.4 ms on the grid), which among the rounds above
    // would fall on whichever of the two came next.
    double queuedBeside = 0;
    for (int i = 0; i < frames; ++i) {
        queuedBeside += EngineFrames(scene, 1).frame / frames;
        vxr::SoftwareRasterizer()->SetQueueDraws(false);
        unqueued.frame += EngineFrames(scene, 1).frame / frames;
        vxr::SoftwareRasterizer()->SetQueueDraws(true);
    }
    uint32_t triangles = 0, meshes = 0;
    scene->GetRenderStats(nullptr, &meshes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &triangles);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "frame_bench: %d instances, %u meshes walked of %d, %u triangles a frame, 1024x768, %d frames, %d threads, "
        "load average %.2f %.2f %.2f\n",
        instances, meshes, instances, triangles, frames, used, load[0], load[1], load[2]);
    std::printf("  engine frame   %8.2f ms  %7.2f frames/s  %6.2f Mtriangles/s\n", engine.frame * 1e3,
                1.0 / engine.frame, triangles / engine.frame / 1e6);
    std::printf("  device peer    %8.2f ms  %7.2f frames/s  (same strips, no walk, one shader)\n", peer.frame * 1e3,
                1.0 / peer.frame);
    std::printf("  not queued     %8.2f ms  %7.2f frames/s  (engine frame, each draw drawn when made: %.2fx the time)\n",
                unqueued.frame * 1e3, 1.0 / unqueued.frame, unqueued.frame / queuedBeside);
    const double share = engine.frame > 0 ? (engine.frame - peer.frame) / engine.frame : 0;
    std::printf("  engine share   %7.1f %% of the frame (goal under 10 %%); rasterizer and device %.1f %%\n",
                100.0 * share, 100.0 * (1.0 - share));
    std::printf("  best frames    %8.2f ms engine, %.2f ms peer: engine share %.1f %%\n", bestEngine * 1e3,
                bestPeer * 1e3, bestEngine > 0 ? 100.0 * (bestEngine - bestPeer) / bestEngine : 0.0);
    if (threads == 0) {
        const double one = OneThreadFrames(scene, frames);
        std::printf("  one thread     %8.2f ms  %7.2f frames/s  (engine frame; %d threads against one: %.2fx)\n",
                    one * 1e3, 1.0 / one, used, one / engine.frame);
        vxr::SoftwareRasterizer()->SetThreadCount(threads);
    }
    const int extras = ShadowAndMapperCost(scene, view, frames);
    EngineObject::DestroyScene(scene);
    std::filesystem::current_path(started, cd);
    DestroyEngineCore(&core);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return engine.presented == frames && extras == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::strcmp(argv[1], "--demo") == 0) {
        const char* env = std::getenv("VORNEX_DEMO_DIR");
        std::string folder = env && *env ? env : VX_DEMO_DIR;
        int frames = 20, threads = 0, level = -1;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
                threads = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc)
                level = std::min(2, std::max(0, std::atoi(argv[++i])));
            else if (std::isdigit(static_cast<unsigned char>(argv[i][0])))
                frames = std::max(1, std::atoi(argv[i]));
            else
                folder = argv[i];
        }
        return RunDemo(folder, frames, threads, level);
    }
    return RunGrid(argc, argv);
}
