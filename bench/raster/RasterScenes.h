// The rasterizer's benchmark scenes, shared by the benchmark (which also
// draws them through OpenGL for comparison) and by the tests that check the
// pictures do not depend on the thread count. Everything a peer renderer
// needs is public: meshes, textures, matrices, light, per-frame draws.
//
// Workloads
//   Walls           three wavy textured, lit walls one behind the other
//                   (fill-bound: every pixel shaded twice, rejected once)
//   SmallTriangles  layers of ~10-pixel triangles covering the view
//                   (setup-bound)
//   BlendedWalls    the walls, half transparent, with a second texture stage
//   ShaderWalls     the walls through a ps_2_0 program (2 texld, 8 arithmetic)
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RasterMath.h"
#include "Rasterizer.h"
#include "RasterState.h"
#include "ShaderAssembler.h"
#include "ShaderCode.h"

namespace vxr::scenes {

enum class Workload { Walls, SmallTriangles, BlendedWalls, ShaderWalls };

inline const char* WorkloadName(Workload w) {
    switch (w) {
        case Workload::Walls: return "walls";
        case Workload::SmallTriangles: return "small triangles";
        case Workload::BlendedWalls: return "walls, blend, 2 stages";
        case Workload::ShaderWalls: return "walls, ps_2_0";
    }
    return "?";
}

// ps_2_0: two reads of the texture at two frequencies, lit, mixed,
// brightened by their luminance, clamped, opaque.
inline const char* const kShaderProgram =
    "ps_2_0\n"
    "def c0, 0.5, 0.25, 2, 1\n"
    "def c1, 0.3, 0.59, 0.11, 0\n"
    "dcl v0\n"
    "dcl t0.xy\n"
    "dcl_2d s0\n"
    "texld r0, t0, s0\n"
    "mul r1, t0, c0.z\n"
    "texld r1, r1, s0\n"
    "mul r0, r0, v0\n"
    "lrp r2, c0.x, r0, r1\n"
    "dp3 r3, r2, c1\n"
    "mad r2, r3, c0.y, r2\n"
    "max r2, r2, c1.w\n"
    "min r2, r2, c0.w\n"
    "mov r2.w, c0.w\n"
    "mov oC0, r2\n";

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
    float u, v;
};

// The blended two-stage cascade: texture times diffuse in colour and
// alpha, times `second` at the same coordinates in colour, blended by
// source alpha.
inline void BlendCascade(PipelineState& state, const TextureView& second) {
    state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
    state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
    state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
    state.textures[1] = &second;
    state.stageStates[1][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    state.stageStates[1][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    state.stageStates[1][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    state.stageStates[1][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
    state.stageStates[1][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    state.stageStates[1][D3DTSS_TEXCOORDINDEX] = 0;
}

// A square mip-mapped X8R8G8B8 checker of `cells` x `cells` squares.
struct Checker {
    uint32_t size = 0;
    std::vector<std::vector<uint8_t>> levels;  // BGRA bytes, level 0 first
    TextureView view;

    Checker(uint32_t size0, uint32_t cells, uint32_t a, uint32_t b) : size(size0) {
        view.format = D3DFMT_X8R8G8B8;
        for (uint32_t s = size0, l = 0; s >= 1; s /= 2, ++l) {
            levels.emplace_back(size_t(s) * s * 4);
            for (uint32_t y = 0; y < s; ++y)
                for (uint32_t x = 0; x < s; ++x) {
                    const uint32_t cell = size0 / cells;
                    const uint32_t c = (((x * size0 / s) / cell + (y * size0 / s) / cell) & 1) ? a : b;
                    std::memcpy(&levels.back()[(size_t(y) * s + x) * 4], &c, 4);
                }
            view.levels[0][l] = {levels.back().data(), int64_t(s) * 4, 0, s, s, 1, D3DFMT_X8R8G8B8};
            view.levelCount = l + 1;
        }
    }
};

inline D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf) {
    D3DMATRIX m{};
    const float h = 1.0f / std::tan(fovY / 2), w = h / aspect;
    m._11 = w;
    m._22 = h;
    m._33 = zf / (zf - zn);
    m._34 = 1;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

class Scene {
    uint32_t width_, height_;
    int layers_ = 13;

public:
    static constexpr float kFovY = 1.0f;

    // One draw of a frame: the mesh moved by `world`.
    struct Draw {
        D3DMATRIX world;
    };

    Scene(uint32_t width, uint32_t height)
        : width_(width),
          height_(height),
          color(size_t(width) * height * 4),
          depth(size_t(width) * height * 4),
          base(256, 8, 0xFFE0C080, 0xFF406080),
          detail(64, 4, 0xFFFFFFFF, 0xFF9090C0) {}

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    // Sets the state and geometry of a workload. `layers` is the number of
    // draws of the small-triangle mesh per frame (13 make about a million
    // triangles). False with a message when the shader does not assemble.
    bool Use(Workload w, int layers, std::string& error) {
        workload = w;
        layers_ = layers;
        ResetToDefaults(state);
        state.renderTarget = {color.data(), int64_t(width_) * 4, 0, width_, height_, 1, D3DFMT_X8R8G8B8};
        state.depthStencil = {depth.data(), int64_t(width_) * 4, 0, width_, height_, 1, D3DFMT_D24S8};
        state.viewport = {0, 0, width_, height_, 0, 1};
        state.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
        state.renderStates[D3DRS_LIGHTING] = TRUE;
        state.renderStates[D3DRS_AMBIENT] = 0xFF303030;
        state.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
        state.material.Diffuse = {1, 1, 1, 1};
        state.material.Ambient = {1, 1, 1, 1};
        state.lights[0].Type = D3DLIGHT_DIRECTIONAL;
        state.lights[0].Diffuse = {0.9f, 0.9f, 0.8f, 1};
        state.lights[0].Direction = {0.3f, -0.5f, 1.0f};
        state.lightCount = 1;
        state.projection = Perspective(kFovY, float(width_) / float(height_), 0.5f, 100.0f);
        state.textures[0] = &base.view;
        for (uint32_t s = 0; s < 2; ++s) {
            state.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
            state.samplerStates[s][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        }
        state.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

        vertices.clear();
        indices.clear();
        if (w == Workload::SmallTriangles) {
            // At z = 12 the view is 2 * 12 * tan(fov / 2) high; quads of
            // about 4.5 pixels make triangles of about 10.
            const float halfH = 12.0f * std::tan(kFovY / 2), halfW = halfH * float(width_) / float(height_);
            BuildGrid(-halfW, -halfH, 2 * halfW, 2 * halfH, 226, 170, false, 0xFFFFFFFF);
        } else {
            BuildGrid(-14.0f, -10.0f, 28.0f, 20.0f, wallCells, wallCells, true,
                      w == Workload::BlendedWalls ? 0x80FFFFFF : 0xFFFFFFFF);
        }
        // Alpha from the vertices (the texture has none), colour from both textures.
        if (w == Workload::BlendedWalls) BlendCascade(state, detail.view);
        if (w == Workload::ShaderWalls) {
            std::vector<uint32_t> tokens;
            vxd3dx::ShaderDiagnostic diag;
            program = ShaderProgram{};
            if (!vxd3dx::AssembleShaderText(kShaderProgram, tokens, diag) ||
                !DecodeShader(tokens.data(), tokens.size(), program)) {
                error = "shader scene: line " + std::to_string(diag.line) + ": " + diag.message;
                return false;
            }
            state.pixelShaderBound = true;
            state.pixelProgram = &program;
        }
        state.streams[0] = {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(Vertex), 0,
                            uint32_t(sizeof(Vertex))};
        state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
        return true;
    }

    // The draws of frame `frame`: three walls drawn middle, near, far (each
    // sliding a little per frame), or the small-triangle layers.
    std::vector<Draw> Frame(int frame) const {
        std::vector<Draw> draws;
        if (workload == Workload::SmallTriangles) {
            for (int i = 0; i < layers_; ++i) {
                Draw d{Identity()};
                d.world._43 = 12.0f;
                d.world._41 = 0.01f * float(frame);
                draws.push_back(d);
            }
            return draws;
        }
        for (float z : {16.0f, 12.0f, 20.0f}) {
            Draw d{Identity()};
            d.world._43 = z;
            d.world._41 = 0.05f * float(frame);
            draws.push_back(d);
        }
        return draws;
    }

    uint32_t PrimitivesPerDraw() const { return uint32_t(indices.size() / 3); }

    // The indexed list call that draws one wall or layer.
    DrawCall FrameCall() const {
        DrawCall call;
        call.primitiveType = D3DPT_TRIANGLELIST;
        call.indexed = true;
        call.numVertices = uint32_t(vertices.size());
        call.primitiveCount = PrimitivesPerDraw();
        return call;
    }

    // The draws of frame `frame` through `call`, their counters added to
    // `total`; false when a draw fails.
    bool DrawFrame(Rasterizer& raster, int frame, const DrawCall& call, DrawStats& total) {
        for (const Draw& d : Frame(frame)) {
            state.world[0] = d.world;
            DrawStats stats;
            if (raster.Draw(state, call, &stats) != DrawResult::Ok) return false;
            total.primitivesIn += stats.primitivesIn;
            total.trianglesRasterized += stats.trianglesRasterized;
            total.samplesPassed += stats.samplesPassed;
            total.pixelsWritten += stats.pixelsWritten;
        }
        return true;
    }

    // Clears and draws one frame with `raster`, adding its counters to
    // `total`; false when a draw fails.
    bool Render(Rasterizer& raster, int frame, DrawStats& total) {
        raster.Clear(state, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
        return DrawFrame(raster, frame, FrameCall(), total);
    }

    int wallCells = 100;  // quads across and down each wall (tests use fewer)
    Workload workload = Workload::Walls;
    PipelineState state;
    std::vector<uint8_t> color, depth;
    Checker base, detail;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    ShaderProgram program;

private:
    // A grid of cellsX x cellsY quads over [x0, x0 + w] x [y0, y0 + h],
    // wavy in z (with matching normals) or flat facing the viewer.
    void BuildGrid(float x0, float y0, float w, float h, int cellsX, int cellsY, bool wavy, DWORD vertexColor) {
        for (int j = 0; j <= cellsY; ++j) {
            for (int i = 0; i <= cellsX; ++i) {
                const float x = x0 + w * float(i) / float(cellsX);
                const float y = y0 + h * float(j) / float(cellsY);
                float z = 0, dx = 0, dy = 0;
                if (wavy) {
                    z = 0.4f * std::sin(x * 0.8f) * std::cos(y * 0.6f);
                    dx = 0.32f * std::cos(x * 0.8f) * std::cos(y * 0.6f);
                    dy = -0.24f * std::sin(x * 0.8f) * std::sin(y * 0.6f);
                }
                const float len = std::sqrt(dx * dx + dy * dy + 1);
                vertices.push_back({x, y, z, dx / len, dy / len, -1 / len, vertexColor, x * 0.15f, y * 0.15f});
            }
        }
        for (int j = 0; j < cellsY; ++j) {
            for (int i = 0; i < cellsX; ++i) {
                const uint16_t a = uint16_t(j * (cellsX + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + cellsX + 1),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        }
    }
};

}  // namespace vxr::scenes
