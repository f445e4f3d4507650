/*
 * Each picture is a plain function from a position or direction to a 0xAARRGGBB value, and
 * PictureWriter samples such functions into D3DX textures in system memory and saves them. SaveDds
 * and SaveFlat share Fill, which computes the top level and derives the smaller ones; SaveCube
 * lets D3DX call the function itself. The surface pictures build on Noise and Grain, whose lattice
 * wraps so that opposite edges meet, and Argb packs the result. Nothing random is drawn: the same
 * arguments give the same texel. A failed step leaves its reason in mError and returns false.
 */
#include "DemoPictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "D3DXImage.h"

namespace demo {

namespace {

constexpr float kPi = 3.14159265358979f;

// Holds one COM reference for a scope, so that the early returns in the save functions release
// what was created. D3DX writes straight into p, which must therefore be null beforehand; a failed
// creation that leaves it null releases nothing. Do not copy one, as both copies would release the
// same reference.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

float Clamp01(float x) {
    return std::min(1.0f, std::max(0.0f, x));
}

float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}

// The slope is 0 at both ends, so noise cells join without visible creases. Expects t in 0..1;
// 0.25 gives 0.15625.
float Smooth(float t) {
    return t * t * (3 - 2 * t);
}

// The casts to unsigned make the products wrap instead of overflowing. The shifts fold high bits
// into the low ones, which are the bits callers mask out.
uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Two octaves over the tile, for surfaces that should not look flat.
float Grain(float u, float v, uint32_t seed) {
    // Each period equals its frequency, so u = 0 and u = 1 fall on the same lattice column and the
    // grain tiles. The weights sum to 1, which keeps the result in 0..1. The call also uses seed +
    // 1.
    return 0.65f * Noise(u * 8, v * 8, 8, seed) + 0.35f * Noise(u * 32, v * 32, 32, seed + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------
bool PictureWriter::Fail(const std::string& what, HRESULT hr) {
    // Returns false in every case, so callers can write "return Fail(...)" or "SUCCEEDED(hr) ||
    // Fail(...)". The code is printed in decimal.
    mError = what + " (HRESULT " + std::to_string(long(hr)) + ")";
    return false;
}

bool PictureWriter::Fill(IDirect3DTexture9* texture, int width, int height, const Picture& picture) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    // Samples at texel centres: a width of 4 gives u = 0.125, 0.375, 0.625 and 0.875, never 0 or
    // 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                picture((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
    Released<IDirect3DSurface9> top;
    HRESULT hr = texture->GetSurfaceLevel(0, &top.p);
    if (FAILED(hr)) return Fail("no top level", hr);
    const RECT all = {0, 0, width, height};
    // D3DX converts from A8R8G8B8 to the surface's own format here, which is where DXT compression
    // happens. The pitch is in bytes, four per texel.
    hr = D3DXLoadSurfaceFromMemory(top.p, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8, UINT(width) * 4, nullptr,
                                   &all, D3DX_FILTER_NONE, 0);
    if (FAILED(hr)) return Fail("picture not taken", hr);
    if (texture->GetLevelCount() > 1) {
        // Source level 0 is the one just loaded, so this must follow the load. Textures with one
        // level, as SaveFlat makes, skip it.
        hr = D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX);
        if (FAILED(hr)) return Fail("MIP levels not made", hr);
    }
    return true;
}

bool PictureWriter::SaveDds(const std::string& path, int width, int height, D3DFORMAT format, const Picture& picture) {
    Released<IDirect3DTexture9> texture;
    // A level count of 0 asks for the full chain down to 1 x 1.
    HRESULT hr = D3DXCreateTexture(mDevice, UINT(width), UINT(height), 0, 0, format, D3DPOOL_SYSTEMMEM, &texture.p);
    if (FAILED(hr)) return Fail(path + ": no texture", hr);
    if (!Fill(texture.p, width, height, picture)) return false;
    hr = D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture.p, nullptr);
    return SUCCEEDED(hr) || Fail(path + ": not saved", hr);
}

bool PictureWriter::SaveFlat(const std::string& path, D3DXIMAGE_FILEFORMAT kind, int width, int height,
                             const Picture& picture) {
    Released<IDirect3DTexture9> texture;
    HRESULT hr =
        D3DXCreateTexture(mDevice, UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture.p);
    if (FAILED(hr)) return Fail(path + ": no texture", hr);
    if (!Fill(texture.p, width, height, picture)) return false;
    hr = D3DXSaveTextureToFileA(path.c_str(), kind, texture.p, nullptr);
    return SUCCEEDED(hr) || Fail(path + ": not saved", hr);
}

bool PictureWriter::SaveCube(const std::string& path, int size, const Panorama& panorama) {
    Released<IDirect3DCubeTexture9> cube;
    HRESULT hr = D3DXCreateCubeTexture(mDevice, UINT(size), 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cube.p);
    if (FAILED(hr)) return Fail(path + ": no cube texture", hr);
    // D3DX takes a plain function pointer, so the lambda captures nothing and gets the panorama
    // through data. D3DX calls it for the texels of every level, so no filter pass follows.
    const auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR3* d, const D3DXVECTOR3*, void* data) {
        const uint32_t c = (*static_cast<const Panorama*>(data))(d->x, d->y, d->z);
        out->x = float((c >> 16) & 0xFF) / 255.0f;
        out->y = float((c >> 8) & 0xFF) / 255.0f;
        out->z = float(c & 0xFF) / 255.0f;
        out->w = float(c >> 24) / 255.0f;
    };
    hr = D3DXFillCubeTexture(cube.p, fill, const_cast<Panorama*>(&panorama));
    if (FAILED(hr)) return Fail(path + ": cube not filled", hr);
    hr = D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, cube.p, nullptr);
    return SUCCEEDED(hr) || Fail(path + ": not saved", hr);
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------
uint32_t Argb(float a, float r, float g, float b) {
    // Clamping first lets the formulas overshoot without spilling into a neighbouring channel.
    // Rounding is to nearest: 0.5 becomes 128.
    const auto byte = [](float c) { return uint32_t(std::lround(Clamp01(c) * 255.0f)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

float Noise(float x, float y, int period, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = Smooth(x - fx), ty = Smooth(y - fy);
    const auto at = [&](int i, int j) {
        // The remainder of a negative number is negative in C++, hence the second step: with
        // period 8, -1 becomes 7 and 8 becomes 0. The period must be above 0.
        i = ((i % period) + period) % period;
        j = ((j % period) + period) % period;
        return float(Hash(i, j, seed) & 0xFFFF) / 65535.0f;
    };
    const int i = int(fx), j = int(fy);
    return Mix(Mix(at(i, j), at(i + 1, j), tx), Mix(at(i, j + 1), at(i + 1, j + 1), tx), ty);
}

uint32_t Grass(float u, float v) {
    const float g = Grain(u, v, 11);
    const float blade = Noise(u * 64, v * 64, 64, 12);
    return Argb(1, 0.18f + 0.12f * g, 0.38f + 0.22f * g + 0.08f * blade, 0.10f + 0.06f * blade);
}

uint32_t Plaster(float u, float v) {
    const float g = Grain(u, v, 21);
    return Argb(1, 0.86f + 0.08f * g, 0.80f + 0.08f * g, 0.66f + 0.06f * g);
}

uint32_t RoofTiles(float u, float v) {
    const int rows = 8;
    const float row = v * rows, ry = row - std::floor(row);
    // Odd rows move by half a tile. The row count is even, so the alternation continues across the
    // repeat in v.
    const float shift = (int(row) & 1) ? 0.5f : 0.0f;
    const float cx = u * rows + shift, tx = cx - std::floor(cx);
    // Darkens the outer sixth at each side of a tile and the first quarter of its row; elsewhere
    // edge exceeds 1 and is clamped. At tx = 0.05 and ry = 0.5 it is 0.3.
    const float edge = std::min(std::min(tx, 1 - tx) * 6, ry * 4);
    const float shade = 0.55f + 0.45f * Clamp01(edge) * (0.8f + 0.2f * Grain(u, v, 31));
    return Argb(1, 0.62f * shade, 0.22f * shade, 0.14f * shade);
}

namespace {

// Height of the stone wall: 1 on a block, falling into the mortar joints.
float StoneHeight(float u, float v) {
    const int rows = 6;
    const float row = v * rows, ry = row - std::floor(row);
    const float shift = (int(row) & 1) ? 0.5f : 0.0f;
    const float cx = u * 3 + shift, tx = cx - std::floor(cx);
    // The ramp from joint to block takes 1/24 of a block's width at each side and 1/8 of a row's
    // height above and below.
    const float joint = std::min(std::min(tx, 1 - tx) * 3 * 8, std::min(ry, 1 - ry) * 8);
    return Clamp01(joint) * (0.9f + 0.1f * Noise(u * 16, v * 16, 16, 41));
}

}  // namespace

uint32_t StoneBlocks(float u, float v) {
    // Shares StoneHeight with StoneNormals, so the painted joints and the bumps coincide; change
    // the layout only there.
    const float h = StoneHeight(u, v), g = Grain(u, v, 42);
    const float c = 0.35f + 0.35f * h + 0.15f * g;
    return Argb(1, c * 1.02f, c, c * 0.94f);
}

uint32_t StoneNormals(float u, float v) {
    const float e = 1.0f / 256;
    // Central differences, scaled down by 64 to temper the slope. Where a row's ramp climbs by 48
    // per unit of v, dy is 0.75, the length 1.25, and green and blue become 0.2 and 0.9. Level
    // stone gives 0.5, 0.5, 1.
    const float dx = (StoneHeight(u + e, v) - StoneHeight(u - e, v)) / (2 * e) / 64;
    const float dy = (StoneHeight(u, v + e) - StoneHeight(u, v - e)) / (2 * e) / 64;
    float n[3] = {-dx, -dy, 1};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return Argb(1, 0.5f + 0.5f * n[0] / l, 0.5f + 0.5f * n[1] / l, 0.5f + 0.5f * n[2] / l);
}

uint32_t Water(int frame, int frames, float u, float v) {
    // The phase makes one full turn over frames, so the frame after the last would equal frame 0
    // and the animation loops. The whole-numbered wave counts below make each frame tile as well.
    const float t = 2 * kPi * float(frame) / float(frames);
    const float w = 0.5f + 0.25f * std::sin(2 * kPi * 3 * u + t) + 0.25f * std::sin(2 * kPi * 2 * (u + v) - t);
    return Argb(0.7f, 0.10f + 0.15f * w, 0.30f + 0.20f * w, 0.45f + 0.25f * w);
}

uint32_t SkyFrame(int frame, float u, float v) {
    // Zenith and horizon colours per frame; clouds darken the cloudy ones.
    static const float kZenith[kSkyFrames][3] = {{0.20f, 0.40f, 0.85f}, {0.45f, 0.50f, 0.58f}, {0.20f, 0.40f, 0.85f},
                                                 {0.25f, 0.20f, 0.50f}, {0.35f, 0.30f, 0.40f}, {0.01f, 0.02f, 0.08f},
                                                 {0.35f, 0.45f, 0.75f}};
    static const float kHorizon[kSkyFrames][3] = {{0.70f, 0.82f, 0.95f}, {0.70f, 0.72f, 0.75f}, {0.70f, 0.82f, 0.95f},
                                                  {0.98f, 0.55f, 0.25f}, {0.70f, 0.50f, 0.40f}, {0.05f, 0.07f, 0.15f},
                                                  {0.98f, 0.70f, 0.65f}};
    const float t = Smooth(Clamp01(v));
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = Mix(kZenith[frame][i], kHorizon[frame][i], t);
    // Stars: about 3 in 256 cells of a 256 x 128 grid turn near white, and none from v = 0.8 down
    // to the horizon.
    if (frame == 5 && (Hash(int(u * 256), int(v * 128), 5) & 0xFF) < 3 && v < 0.8f) c[0] = c[1] = c[2] = 0.9f;
    if (frame == 1 || frame == 4) {
        const float cloud = Grain(u, v * 0.5f, 7);
        // Pulls each channel at most halfway to grey 0.6, so channels below 0.6 get lighter: 0.45
        // under full cloud becomes 0.525.
        for (float& x : c) x = Mix(x, 0.6f, 0.5f * cloud);
    }
    return Argb(1, c[0], c[1], c[2]);
}

uint32_t DomeLayer(int dome, float u, float v) {
    static const float kTint[5][3] = {
        {1.0f, 1.0f, 1.0f}, {1.0f, 0.65f, 0.40f}, {0.35f, 0.38f, 0.50f}, {1.0f, 0.80f, 0.80f}, {0.55f, 0.57f, 0.60f}};
    static const float kCover[5] = {0.55f, 0.50f, 0.65f, 0.55f, 0.25f};
    const float cloud = Grain(u, v, 60 + uint32_t(dome));
    // Fewer clouds towards the rim, none at it.
    const float thin = 0.5f * Clamp01((v - 2.0f / 3.0f) * 3);
    // The factor 40 makes the edge 0.025 of cloud value wide: for dome 0 above the thinning zone,
    // 0.55 gives alpha 0, 0.5625 gives 0.5 and 0.575 gives 1. The tint stays the same where alpha
    // is 0, so texture filtering brings no foreign colour into the edges.
    const float alpha = Clamp01((cloud - kCover[dome] - thin) * 40);
    return Argb(alpha, kTint[dome][0], kTint[dome][1], kTint[dome][2]);
}

uint32_t SunDisc(float u, float v) {
    // d is 0 at the centre and 1 at the middle of each side. Alpha stays full up to d = 0.6, is
    // 0.5 at 0.8, and is clamped to 0 in the corners.
    const float d = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2;
    return Argb(Clamp01((1 - d) * 2.5f), 1.0f, 0.95f, 0.75f);
}

uint32_t Environment(float x, float y, float z) {
    if (y >= 0) {
        const float t = Clamp01(y);
        return Argb(1, Mix(0.75f, 0.25f, t), Mix(0.85f, 0.45f, t), Mix(0.95f, 0.90f, t));
    }
    // floor rather than truncation keeps the checks equally wide across 0, and & 1 yields 0 or 1
    // for negative sums too.
    const float stripe = 0.85f + 0.15f * float((int(std::floor(x * 4)) + int(std::floor(z * 4))) & 1);
    return Argb(1, 0.35f * stripe, 0.45f * stripe, 0.22f * stripe);
}

uint32_t VideoPicture(int frame, int frames, int x, int y, int w, int h) {
    // Colour bars that scroll, and a bar along the bottom that fills with the
    // frame count.
    if (y >= h - h / 8) return x * frames < (frame + 1) * w ? 0xFFFFFFFFu : 0xFF202020u;
    static const uint32_t kBars[] = {0xFFC0C0C0u, 0xFFC0C000u, 0xFF00C0C0u, 0xFF00C000u,
                                     0xFFC000C0u, 0xFFC00000u, 0xFF0000C0u, 0xFF101010u};
    // Over all frames the shift adds up to one width, so the bars scroll left and loop. With w =
    // 320, frame 1 of 4 and x = 300, 380 wraps to 60, which is bar 1.
    const int bar = ((x + frame * w / frames) % w) * 8 / w;
    return kBars[bar];
}

}  // namespace demo
