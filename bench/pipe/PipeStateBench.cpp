// The cost of one frame's state changes and buffer fills on the reference
// device: strips drawn in material order set their render flags and bind
// their buffers, and text and polygons fill ring buffers. With the cache the
// renderer's setters filter every call; without it the same states are
// written straight to the device, as they would be with no cache.
//   pipe_bench [frames] [strips per frame]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3D9TestHooks.h"
#include "DX9Pipe.h"
#include "GraphicsVBuf.h"
#include "RenderFlags.h"
#include "WinWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MaterialStates {
    uint32_t flags, blendPair, alphaRef;
};

// A scene's handful of materials; buckets draw their strips grouped by them.
const MaterialStates kMaterials[] = {
    {MRF_GOURAUD, BLENDPAIR_ONE_ZERO, 0},
    {MRF_GOURAUD | MRF_SPECULAR, BLENDPAIR_ONE_ZERO, 0},
    {MRF_GOURAUD | MRF_ALPHATEST, BLENDPAIR_ONE_ZERO, 128},
    {MRF_GOURAUD | MRF_TWOSIDED | MRF_ALPHATEST, BLENDPAIR_ONE_ZERO, 64},
    {MRF_GOURAUD | MRF_BLEND, BLENDPAIR_SRCALPHA_INVSRCALPHA, 0},
    {MRF_GOURAUD | MRF_ADDITIVE, BLENDPAIR_ONE_ONE, 0},
};
constexpr int kMaterialCount = int(sizeof kMaterials / sizeof kMaterials[0]);

// Every state a material means, as a renderer without a cache sends it.
void WriteMaterialDirect(IDirect3DDevice9* device, const MaterialStates& m, uint32_t cullMode) {
    const bool blend = m.flags & (MRF_BLEND | MRF_ADDITIVE);
    const uint32_t pair = (m.flags & MRF_ADDITIVE) ? BLENDPAIR_ONE_ONE : m.blendPair;
    device->SetRenderState(D3DRS_CULLMODE, (m.flags & MRF_TWOSIDED) ? D3DCULL_NONE : cullMode);
    device->SetRenderState(D3DRS_SPECULARENABLE, (m.flags & MRF_SPECULAR) ? 1 : 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, (m.flags & MRF_ALPHATEST) ? 1 : 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
    device->SetRenderState(D3DRS_SRCBLEND, blend ? pair & 0xFFFF : 2);
    device->SetRenderState(D3DRS_DESTBLEND, blend ? pair >> 16 : 1);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_ALPHAREF, m.alphaRef);
}

struct Frame {
    DX9Pipe* pipe;
    std::vector<VantVertexBuffer*> strips;  // a few shared static buffers
    VantIndexBuffer* indices;
    std::vector<uint8_t> polygon;  // one polygon's screen vertices
    int stripsPerFrame;
    long engineCalls = 0;
};

void RunFrame(Frame& f, bool cache) {
    DX9Pipe* pipe = f.pipe;
    IDirect3DDevice9* device = pipe->mDevice;
    for (int i = 0; i < f.stripsPerFrame; ++i) {
        // Strips come sorted by material: a run of 40 strips per material.
        const MaterialStates& m = kMaterials[(i / 40) % kMaterialCount];
        VantVertexBuffer* vb = f.strips[size_t(i / 100) % f.strips.size()];
        if (cache) {
            pipe->SetRenderFlags(m.flags, m.blendPair, m.alphaRef);
            pipe->SetRenderState(D3DRS_ZENABLE, 1);
            pipe->SetVertexStreams(vb);
            pipe->SetIndices(f.indices);
        } else {
            WriteMaterialDirect(device, m, D3DCULL_CCW);
            device->SetRenderState(D3DRS_ZENABLE, 1);
            GraphicsVBuf* s = vb->GetStream(STREAM_WORLD);
            device->SetStreamSource(0, s->mVB, 0, UINT(s->mStride));
            device->SetIndices(f.indices->GetDeviceBuffer());
        }
        f.engineCalls += 4;
    }
    // Text and polygons: 60 ring fills of 24 screen vertices.
    for (int i = 0; i < 60; ++i) {
        VantVertexBuffer* vb = nullptr;
        int32_t start = 0;
        if (pipe->GetDynamicVertexBuffer(nullptr, 2048, 24, STREAM_SCREEN, &vb, &start, 0) == VX_OK) {
            std::memcpy(vb->LockedData(STREAM_SCREEN), f.polygon.data(), f.polygon.size());
            pipe->UnlockVertexBuffer(vb, 0);
            if (cache)
                pipe->SetVertexStreams(vb);
            else
                device->SetStreamSource(0, vb->GetStream(STREAM_SCREEN)->mVB, 0, 28);
        }
        f.engineCalls += 3;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int stripsPerFrame = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (frames < 1 || stripsPerFrame < 1) {
        std::fprintf(stderr, "usage: pipe_bench [frames] [strips per frame]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "VxPipeBench";
    RegisterClassExA(&wc);
    HWND window =
        CreateWindowExA(0, "VxPipeBench", "Bench", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, instance, nullptr);
    auto* pipe = new DX9Pipe;
    if (!window || pipe->Init() != VX_OK) return 1;
    D3DPRESENT_PARAMETERS& pp = pipe->mPresentParams;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (pipe->mD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 &pipe->mDevice) != D3D_OK)
        return 1;

    Frame frame{pipe, {}, nullptr, std::vector<uint8_t>(24 * 28, 0x5A), stripsPerFrame};
    for (int i = 0; i < 4; ++i) {
        VantVertexBuffer* vb = nullptr;
        pipe->CreateVertexBuffer(&vb, 8192, STREAM_WORLD, BUFF_WRITEONLY);
        frame.strips.push_back(vb);
    }
    pipe->CreateIndexBuffer(&frame.indices, 32768, BUFF_WRITEONLY);

    std::printf("%d frames of %d strips and 60 ring fills\n", frames, stripsPerFrame);
    std::printf("%-10s %12s %14s %18s %14s\n", "cache", "frames/s", "device calls", "engine calls/s", "ns/call");
    for (bool cache : {true, false}) {
        std::memset(pipe->mRenderStates, 0xFF, sizeof pipe->mRenderStates);
        pipe->mRenderFlags = 0;
        // Device calls per frame, counted on one frame with the log on.
        vxd3d9::SetCallLogging(true);
        vxd3d9::ClearCallLog();
        RunFrame(frame, cache);
        const size_t deviceCalls = vxd3d9::CallLog().size();
        vxd3d9::SetCallLogging(false);
        vxd3d9::ClearCallLog();

        frame.engineCalls = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) RunFrame(frame, cache);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-10s %12.0f %14zu %18.0f %14.1f\n", cache ? "on" : "off", frames / seconds, deviceCalls,
                    frame.engineCalls / seconds, seconds * 1e9 / double(frame.engineCalls));
    }

    for (VantVertexBuffer* vb : frame.strips) pipe->DestroyVertexBuffer(vb, 0);
    pipe->DestroyIndexBuffer(frame.indices);
    pipe->DestroyBufferPools();
    pipe->Shutdown();
    delete pipe;
    DestroyWindow(window);
    return 0;
}
