// Renders a scene of textured, lit, depth-tested triangles at 1024x768 with
// the software rasterizer and prints frames, megapixels and triangles per
// second beside the machine's memory-copy bandwidth, measured in the same run,
// so the fill rate reads as a fraction of the physical limit. The same scene
// is then drawn through a ps_2_0 pixel program and its fill rate given as a
// fraction of the fixed-function one.
//   raster_bench [frames]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RasterMath.h"
#include "Rasterizer.h"
#include "RasterState.h"
#include "ShaderAssembler.h"
#include "ShaderCode.h"

namespace {

const char* const kShaderScene =
    "ps_2_0\n"
    "def c0, 0.5, 0.25, 2, 1\n"
    "def c1, 0.3, 0.59, 0.11, 0\n"
    "dcl v0\n"
    "dcl t0.xy\n"
    "dcl_2d s0\n"
    "texld r0, t0, s0\n"
    "mul r1, t0, c0.z\n"  // a second read at twice the frequency
    "texld r1, r1, s0\n"
    "mul r0, r0, v0\n"        // lit
    "lrp r2, c0.x, r0, r1\n"  // half of each
    "dp3 r3, r2, c1\n"        // luminance
    "mad r2, r3, c0.y, r2\n"  // brightened by it
    "max r2, r2, c1.w\n"
    "min r2, r2, c0.w\n"
    "mov r2.w, c0.w\n"
    "mov oC0, r2\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Bytes copied per second by memcpy over buffers far larger than the caches.
double CopyBandwidth() {
    const size_t bytes = size_t(256) << 20;
    std::vector<char> a(bytes, 1), b(bytes, 2);
    std::memcpy(b.data(), a.data(), bytes);  // touch both first
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(i & 1 ? a.data() : b.data(), i & 1 ? b.data() : a.data(), bytes);
        best = std::max(best, double(bytes) / Seconds(Clock::now() - t0));
    }
    volatile char sink = a[bytes / 2] + b[bytes / 3];
    (void)sink;
    return best;
}

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
    float u, v;
};

D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf) {
    D3DMATRIX m{};
    const float h = 1.0f / std::tan(fovY / 2), w = h / aspect;
    m._11 = w;
    m._22 = h;
    m._33 = zf / (zf - zn);
    m._34 = 1;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

// A wavy wall of grid x grid quads facing the viewer, filling the view at
// the depths the scene places it.
void BuildWall(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, int grid) {
    for (int j = 0; j <= grid; ++j) {
        for (int i = 0; i <= grid; ++i) {
            const float x = -14.0f + 28.0f * i / grid;
            const float y = -10.0f + 20.0f * j / grid;
            const float z = 0.4f * std::sin(x * 0.8f) * std::cos(y * 0.6f);
            const float dx = 0.32f * std::cos(x * 0.8f) * std::cos(y * 0.6f);
            const float dy = -0.24f * std::sin(x * 0.8f) * std::sin(y * 0.6f);
            const float len = std::sqrt(dx * dx + dy * dy + 1);
            vertices.push_back({x, y, z, dx / len, dy / len, -1 / len, 0xFFFFFFFF, x * 0.15f, y * 0.15f});
        }
    }
    for (int j = 0; j < grid; ++j) {
        for (int i = 0; i < grid; ++i) {
            const uint16_t a = uint16_t(j * (grid + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + grid + 1),
                           d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vxr;
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const uint32_t width = 1024, height = 768;

    std::vector<uint8_t> color(size_t(width) * height * 4), depth(size_t(width) * height * 4);
    // A 256x256 mip-mapped checker texture.
    std::vector<std::vector<uint8_t>> levels;
    TextureView tex;
    tex.format = D3DFMT_X8R8G8B8;
    for (uint32_t size = 256, l = 0; size >= 1; size /= 2, ++l) {
        levels.emplace_back(size_t(size) * size * 4);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const uint32_t c = (((x * 256 / size) / 32 + (y * 256 / size) / 32) & 1) ? 0xFFE0C080 : 0xFF406080;
                std::memcpy(&levels.back()[(size_t(y) * size + x) * 4], &c, 4);
            }
        tex.levels[0][l] = {levels.back().data(), int64_t(size) * 4, 0, size, size, 1, D3DFMT_X8R8G8B8};
        tex.levelCount = l + 1;
    }

    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    BuildWall(vertices, indices, 100);

    PipelineState st;
    ResetToDefaults(st);
    st.renderTarget = {color.data(), int64_t(width) * 4, 0, width, height, 1, D3DFMT_X8R8G8B8};
    st.depthStencil = {depth.data(), int64_t(width) * 4, 0, width, height, 1, D3DFMT_D24S8};
    st.viewport = {0, 0, width, height, 0, 1};
    st.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
    st.renderStates[D3DRS_LIGHTING] = TRUE;
    st.renderStates[D3DRS_AMBIENT] = 0xFF303030;
    st.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    st.material.Diffuse = {1, 1, 1, 1};
    st.material.Ambient = {1, 1, 1, 1};
    st.lights[0].Type = D3DLIGHT_DIRECTIONAL;
    st.lights[0].Diffuse = {0.9f, 0.9f, 0.8f, 1};
    st.lights[0].Direction = {0.3f, -0.5f, 1.0f};
    st.lightCount = 1;
    st.projection = Perspective(1.0f, float(width) / height, 0.5f, 100.0f);
    st.textures[0] = &tex;
    st.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    st.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    st.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
    st.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    st.streams[0] = {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(Vertex), 0,
                     uint32_t(sizeof(Vertex))};
    st.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};

    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.indexed = true;
    call.numVertices = uint32_t(vertices.size());
    call.primitiveCount = uint32_t(indices.size() / 3);

    // Three walls one behind the other, drawn middle, near, far: every
    // screen pixel is shaded twice and depth-rejected once.
    const float layerZ[3] = {16.0f, 12.0f, 20.0f};
    Rasterizer raster;
    struct Run {
        uint64_t pixels = 0, triangles = 0;
        double elapsed = 0;
        bool ok = true;
    };
    auto drawFrames = [&]() {
        Run r;
        const auto t0 = Clock::now();
        for (int f = 0; f < frames && r.ok; ++f) {
            raster.Clear(st, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
            for (float z : layerZ) {
                st.world[0] = Identity();
                st.world[0]._43 = z;
                st.world[0]._41 = 0.05f * f;
                DrawStats stats;
                r.ok = r.ok && raster.Draw(st, call, &stats) == DrawResult::Ok;
                r.pixels += stats.pixelsWritten;
                r.triangles += stats.primitivesIn;
            }
        }
        r.elapsed = Seconds(Clock::now() - t0);
        return r;
    };
    const Run fixed = drawFrames();
    if (!fixed.ok) {
        std::fprintf(stderr, "draw failed\n");
        return 1;
    }

    // The same walls through a ps_2_0 program of two texture reads and
    // eight arithmetic instructions (the vertices stay fixed-function).
    std::vector<uint32_t> tokens;
    vxd3dx::ShaderDiagnostic diag;
    ShaderProgram program;
    if (!vxd3dx::AssembleShaderText(kShaderScene, tokens, diag) ||
        !DecodeShader(tokens.data(), tokens.size(), program)) {
        std::fprintf(stderr, "shader scene: line %d: %s\n", diag.line, diag.message.c_str());
        return 1;
    }
    st.pixelShaderBound = true;
    st.pixelProgram = &program;
    const Run shaded = drawFrames();
    st.pixelShaderBound = false;
    st.pixelProgram = nullptr;
    if (!shaded.ok) {
        std::fprintf(stderr, "shader draw failed\n");
        return 1;
    }

    const double copy = CopyBandwidth();
    const uint64_t pixels = fixed.pixels, triangles = fixed.triangles;
    const double elapsed = fixed.elapsed;

    const double fps = frames / elapsed;
    const double mpix = pixels / elapsed / 1e6;
    // Each written pixel reads and writes its depth (4 + 4 bytes), writes its
    // colour (4) and reads a few texels (counted as 4 bytes from the cache).
    const double bytesPerPixel = 16;
    const double fillBytes = pixels / elapsed * bytesPerPixel;
    std::printf("software rasterizer, %ux%u, %d frames, %.0f triangles per frame (textured, lit, depth-tested)\n",
                width, height, frames, double(triangles) / frames);
    std::printf("frames per second:     %8.2f\n", fps);
    std::printf("megapixels per second: %8.2f  (%.2f pixels written per screen pixel per frame)\n", mpix,
                double(pixels) / frames / (double(width) * height));
    std::printf("triangles per second:  %8.0f\n", triangles / elapsed);
    std::printf("memory copy bandwidth: %8.2f GB/s (%.0f megapixels per second of 32-bit pixels)\n", copy / 1e9,
                copy / 4 / 1e6);
    std::printf("fill rate:             %8.3f%% of the pixels a plain copy moves\n", 100.0 * mpix * 1e6 * 4 / copy);
    std::printf("fill traffic:          %8.2f GB/s at %.0f bytes per pixel = %.1f%% of the copy bandwidth\n",
                fillBytes / 1e9, bytesPerPixel, 100.0 * fillBytes / copy);
    const double shaderMpix = shaded.pixels / shaded.elapsed / 1e6;
    std::printf("ps_2_0 scene (2 texld, 8 arithmetic), same walls:\n");
    std::printf("  frames per second:     %8.2f\n", frames / shaded.elapsed);
    std::printf("  megapixels per second: %8.2f  = %.2f of the fixed-function rate in this run (goal >= 0.33)\n",
                shaderMpix, shaderMpix / mpix);
    return 0;
}
