// A small render target, depth buffer and state for drawing through the
// rasterizer from user memory, as the tests need it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Rasterizer.h"
#include "RasterState.h"

namespace vxr::test {

// Screen-space vertex, FVF XYZRHW | DIFFUSE | TEX1 (the engine's 0x144).
struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
inline constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// World-space vertex, FVF XYZ | NORMAL | DIFFUSE | TEX1.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color;
    float u, v;
};
inline constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline uint32_t BytesPer(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_D16:
        case D3DFMT_D15S1: return 2;
        default: return 4;
    }
}

class Scene {
public:
    explicit Scene(uint32_t w, uint32_t h, D3DFORMAT colorFormat = D3DFMT_A8R8G8B8,
                   D3DFORMAT depthFormat = D3DFMT_UNKNOWN)
        : width(w), height(h) {
        ResetToDefaults(state);
        color.assign(size_t(w) * h * BytesPer(colorFormat), 0);
        state.renderTarget = {color.data(), int64_t(w) * BytesPer(colorFormat), 0, w, h, 1, uint32_t(colorFormat)};
        if (depthFormat != D3DFMT_UNKNOWN) {
            depth.assign(size_t(w) * h * BytesPer(depthFormat), 0xFF);
            state.depthStencil = {depth.data(), int64_t(w) * BytesPer(depthFormat), 0, w, h, 1, uint32_t(depthFormat)};
            state.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
        }
        state.viewport = {0, 0, w, h, 0.0f, 1.0f};
        state.renderStates[D3DRS_LIGHTING] = FALSE;
        state.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    }

    // Binds `vertices` as stream 0 with the given FVF and draws.
    template <typename V>
    DrawResult Draw(D3DPRIMITIVETYPE type, uint32_t primitives, const std::vector<V>& vertices, DWORD fvf,
                    DrawStats* stats = nullptr) {
        Bind(vertices, fvf);
        DrawCall call;
        call.primitiveType = type;
        call.primitiveCount = primitives;
        return raster.Draw(state, call, stats);
    }

    template <typename V>
    DrawResult DrawIndexed(D3DPRIMITIVETYPE type, uint32_t primitives, const std::vector<V>& vertices,
                           const std::vector<uint16_t>& indices, DWORD fvf, int32_t baseVertex = 0) {
        Bind(vertices, fvf);
        state.indices = {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2, D3DFMT_INDEX16};
        DrawCall call;
        call.primitiveType = type;
        call.indexed = true;
        call.baseVertexIndex = baseVertex;
        call.numVertices = uint32_t(vertices.size());
        call.primitiveCount = primitives;
        return raster.Draw(state, call);
    }

    template <typename V>
    void Bind(const std::vector<V>& vertices, DWORD fvf) {
        state.fvf = fvf;
        state.declCount = 0;
        state.streams[0] = {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(V), 0,
                            uint32_t(sizeof(V))};
    }

    DrawResult Clear(DWORD flags, D3DCOLOR c, float z = 1.0f, DWORD s = 0) {
        return raster.Clear(state, 0, nullptr, flags, c, z, s);
    }

    // A8R8G8B8 and X8R8G8B8 targets.
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        uint32_t v;
        std::memcpy(&v, color.data() + (size_t(y) * width + x) * 4, 4);
        return v;
    }
    uint32_t Depth32(uint32_t x, uint32_t y) const {
        uint32_t v;
        std::memcpy(&v, depth.data() + (size_t(y) * width + x) * 4, 4);
        return v;
    }
    uint16_t Depth16(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, depth.data() + (size_t(y) * width + x) * 2, 2);
        return v;
    }

    uint32_t width, height;
    PipelineState state;
    Rasterizer raster;
    std::vector<uint8_t> color;
    std::vector<uint8_t> depth;
};

// A 32-bit depth surface inside a larger buffer whose every word, padding
// too, starts as random depth and stencil, so a draw that touches a word
// outside its rows shows in Words(). With `exact` the rows are copied into
// an allocation of their own instead, so the address sanitizer sees any
// access past them. Attach gives each draw the same start.
class PaddedDepth {
public:
    template <typename Rng>
    PaddedDepth(uint32_t pitchWords, uint32_t height, uint32_t offsetWords, bool exact, Rng& rng)
        : pitchWords_(pitchWords), height_(height), offsetWords_(offsetWords), exact_(exact),
          start_(size_t(pitchWords) * height + 32) {
        for (uint32_t& word : start_) word = uint32_t(rng());
    }

    // Points the scene's depth surface at a fresh copy of the start.
    void Attach(Scene& s) {
        buffer_.assign(start_.size() * 4 + 64, 0);
        aligned_ = buffer_.data() + ((64 - reinterpret_cast<uintptr_t>(buffer_.data()) % 64) % 64);
        std::memcpy(aligned_, start_.data(), start_.size() * 4);
        uint8_t* const first = aligned_ + 4 * size_t(offsetWords_);
        if (exact_) {
            own_.assign(first, first + size_t(pitchWords_) * height_ * 4);
            s.state.depthStencil.bits = own_.data();
        } else {
            s.state.depthStencil.bits = first;
        }
        s.state.depthStencil.pitch = int64_t(pitchWords_) * 4;
    }

    // The rows (exact) or the whole buffer as the last draw left them.
    std::vector<uint8_t> Words() const {
        return exact_ ? own_ : std::vector<uint8_t>(aligned_, aligned_ + start_.size() * 4);
    }

private:
    uint32_t pitchWords_, height_, offsetWords_;
    bool exact_;
    std::vector<uint32_t> start_;
    std::vector<uint8_t> buffer_, own_;
    uint8_t* aligned_ = nullptr;
};

// A quad of two triangles (list) in screen space.
inline std::vector<TLVertex> ScreenQuad(float x0, float y0, float x1, float y1, DWORD c, float z = 0.5f, float u0 = 0,
                                        float v0 = 0, float u1 = 1, float v1 = 1) {
    return {{x0, y0, z, 1, c, u0, v0}, {x1, y0, z, 1, c, u1, v0}, {x0, y1, z, 1, c, u0, v1},
            {x1, y0, z, 1, c, u1, v0}, {x1, y1, z, 1, c, u1, v1}, {x0, y1, z, 1, c, u0, v1}};
}

// Screen-space vertex with both colours: XYZRHW | DIFFUSE | SPECULAR.
struct TwoColorVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
};
inline constexpr DWORD kTwoColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// A w x h screen quad from the origin with one diffuse and one specular colour.
inline std::vector<TwoColorVertex> TwoColorQuad(float w, float h, DWORD diffuse, DWORD specular) {
    return {{0, 0, 0.5f, 1, diffuse, specular}, {w, 0, 0.5f, 1, diffuse, specular}, {0, h, 0.5f, 1, diffuse, specular},
            {w, 0, 0.5f, 1, diffuse, specular}, {w, h, 0.5f, 1, diffuse, specular}, {0, h, 0.5f, 1, diffuse, specular}};
}

// Untransformed vertex with a colour: XYZ | DIFFUSE.
struct ColorVertex {
    float x, y, z;
    DWORD color;
};
inline constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Clip-space -1..1 as two triangles: with identity matrices it fills the viewport.
inline std::vector<ColorVertex> ClipSpaceQuad(DWORD c, float z = 0.5f) {
    return {{-1, 1, z, c}, {1, 1, z, c}, {-1, -1, z, c}, {1, 1, z, c}, {1, -1, z, c}, {-1, -1, z, c}};
}

inline int Channel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xFF);
}

// A plain 2-D texture in A8R8G8B8 (or another 32-bit format) with its levels.
struct TestTexture {
    TextureView view;
    std::vector<std::vector<uint8_t>> memory;

    static TestTexture Make(uint32_t w, uint32_t h, uint32_t levels, D3DFORMAT format = D3DFMT_A8R8G8B8,
                            TextureKind kind = TextureKind::Plain) {
        TestTexture t;
        t.view.kind = kind;
        t.view.format = format;
        t.view.levelCount = levels;
        const int faces = kind == TextureKind::Cube ? 6 : 1;
        for (int f = 0; f < faces; ++f) {
            for (uint32_t l = 0; l < levels; ++l) {
                const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
                t.memory.emplace_back(size_t(lw) * lh * 4, 0);
                t.view.levels[f][l] = {t.memory.back().data(), int64_t(lw) * 4, 0, lw, lh, 1, uint32_t(format)};
            }
        }
        return t;
    }
    void Set(uint32_t x, uint32_t y, uint32_t argb, uint32_t level = 0, int face = 0) {
        const SurfaceView& s = view.levels[face][level];
        std::memcpy(s.bits + int64_t(y) * s.pitch + int64_t(x) * 4, &argb, 4);
    }
    void Fill(uint32_t argb, uint32_t level = 0, int face = 0) {
        const SurfaceView& s = view.levels[face][level];
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x) Set(x, y, argb, level, face);
    }
};

// A 4x1 ramp of reds (40, 80, 120, 160) and one bump texel (du, dv) =
// (1, 0) with luminance 128/255, as V8U8 or X8L8V8U8: through the matrix
// 0.25 * I it moves u by one texel of the ramp's four.
struct BumpFixture {
    explicit BumpFixture(bool luminance) : ramp(TestTexture::Make(4, 1, 1)) {
        for (uint32_t x = 0; x < 4; ++x) ramp.Set(x, 0, 0xFF000000u | ((40 + 40 * x) << 16));
        map.format = luminance ? D3DFMT_X8L8V8U8 : D3DFMT_V8U8;
        map.levelCount = 1;
        map.levels[0][0] = {texel.data(), 4, 0, 1, 1, 1, map.format};
    }
    BumpFixture(const BumpFixture&) = delete;
    BumpFixture& operator=(const BumpFixture&) = delete;
    // The red pixel x shows: the next texel's, scaled by L * 1 + 0 when the
    // luminance form runs.
    static double ExpectedRed(uint32_t x, bool luminance) {
        return (40 + 40 * ((x + 1) % 4)) * (luminance ? 128.0 / 255.0 : 1.0);
    }

    TestTexture ramp;
    std::vector<uint8_t> texel = {0x7F, 0x00, 0x80, 0xFF};  // u 1, v 0, L 128/255
    TextureView map;
};

}  // namespace vxr::test
