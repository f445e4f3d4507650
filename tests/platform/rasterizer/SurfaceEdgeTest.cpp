// Small triangles at a surface's right and bottom edges: however the fast
// walker reads and writes a small triangle's words (packed sixteen lanes
// with AVX-512, eight otherwise), nothing outside the covered pixels may
// be touched, least of all past the surface's last row or past a row's
// last pixel (the padding up to the next row, or the end of the memory). Surfaces whose
// width is not a multiple of eight, rows padded apart, each surface ending
// where its memory does (the next page unreadable, where the system lets
// the test say so): the fast pictures, with and without AVX-512, against
// the general code's, padding included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "FastSampler.h"
#include "RasterTestKit.h"
#include "WalkerPictures.h"

namespace vxr::test {
namespace {

// `bytes` of memory that end where readable memory does: with a page the
// test may not read after them where the system has mmap, else a vector.
class EdgeMemory {
public:
    explicit EdgeMemory(size_t bytes) : bytes_(bytes) {
#if defined(__unix__)
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped_ = (bytes + page - 1) / page * page + page;
        void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            base_ = static_cast<uint8_t*>(m);
            mprotect(base_ + mapped_ - page, page, PROT_NONE);
            data_ = base_ + mapped_ - page - bytes;
            return;
        }
        mapped_ = 0;
#endif
        fallback_.resize(bytes);
        data_ = fallback_.data();
    }
    ~EdgeMemory() {
#if defined(__unix__)
        if (base_) munmap(base_, mapped_);
#endif
    }
    EdgeMemory(const EdgeMemory&) = delete;
    EdgeMemory& operator=(const EdgeMemory&) = delete;

    uint8_t* data() {
        return data_;
    }
    std::vector<uint8_t> Copy() const {
        return {data_, data_ + bytes_};
    }

private:
    size_t bytes_;
    uint8_t* data_ = nullptr;
    uint8_t* base_ = nullptr;
    size_t mapped_ = 0;
    std::vector<uint8_t> fallback_;
};

struct SurfaceCase {
    const char* name;
    uint32_t width, height;
    uint32_t colorPad, depthPad;  // words past each row's last pixel
};
constexpr SurfaceCase kSurfaces[] = {
    {"13 x 11", 13, 11, 0, 0}, {"21 x 9, rows padded", 21, 9, 3, 5},         {"8 x 8", 8, 8, 0, 0},
    {"5 x 3", 5, 3, 0, 2},     {"30 x 17, depth rows padded", 30, 17, 0, 9},
};

constexpr uint8_t kPadding = 0xA5;

// Triangles `size` pixels across from just inside the surface to past its
// right and bottom edges (and a few over its left and top ones), a third
// of a pixel apart and by turns nearer and farther, so that each lands
// partly on the pixels of those before.
std::vector<TLVertex> EdgeTriangles(const SurfaceCase& s) {
    const DWORD colors[3] = {0xFFFF4020, 0xFF20FF40, 0xFF4020FF};
    std::vector<TLVertex> v;
    int k = 0;
    for (double size : {1.0, 2.5, 4.0, 7.3, 9.0})
        for (double oy = -2.0; oy < s.height + 1.0; oy += 0.85)
            for (double ox = -2.0; ox < s.width + 1.0; ox += 1.15, ++k) {
                // Mostly near the right or bottom edge: only there is
                // a row's or the surface's end inside a triangle's block.
                if (ox < s.width - 10.0 && oy < s.height - 10.0 && k % 3) continue;
                const double x = ox + (k % 3) / 3.0, y = oy + (k % 2) / 3.0;
                const float z = 0.5f + 0.1f * float((k * 3) % 5 - 2);
                const double xs[3] = {x, x + size, x + (k % 4) * 0.4}, ys[3] = {y, y + 0.5 * (k % 3), y + size};
                for (int c = 0; c < 3; ++c)
                    v.push_back({float(xs[c]), float(ys[c]), z + 0.01f * float(c), 1.0f, colors[(c + k) % 3],
                                 float(xs[c]) * 0.37f, float(ys[c]) * 0.29f});
            }
    return v;
}

walk::Picture Draw(const SurfaceCase& sc, const walk::SixteenLaneState& dc, const std::vector<TLVertex>& v,
                   bool fastPaths) {
    Scene s(sc.width, sc.height, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
    const int64_t colorPitch = int64_t(sc.width + sc.colorPad) * 4, depthPitch = int64_t(sc.width + sc.depthPad) * 4;
    // The last row ends where the memory does: its padding is not there.
    const size_t colorBytes = size_t(colorPitch) * (sc.height - 1) + sc.width * 4;
    const size_t depthBytes = size_t(depthPitch) * (sc.height - 1) + sc.width * 4;
    EdgeMemory color(colorBytes), depth(depthBytes);
    std::memset(color.data(), kPadding, colorBytes);
    std::memset(depth.data(), kPadding, depthBytes);
    s.state.renderTarget.bits = color.data();
    s.state.renderTarget.pitch = colorPitch;
    s.state.depthStencil.bits = depth.data();
    s.state.depthStencil.pitch = depthPitch;
    TestTexture tex = walk::WalkerTexture();
    s.state.textures[0] = &tex.view;
    s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
    s.state.renderStates[D3DRS_ZENABLE] = dc.zEnable;
    s.state.renderStates[D3DRS_ZWRITEENABLE] = dc.zWrite;
    s.state.renderStates[D3DRS_ZFUNC] = dc.zFunc;
    s.raster.SetFastPaths(fastPaths);
    s.raster.SetThreadCount(1);
    walk::Picture p;
    // Clears the surface's pixels only: the padding stays as set.
    EXPECT_EQ(s.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.6f), DrawResult::Ok);
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v, kTLFvf, &p.stats), DrawResult::Ok);
    p.tookPath = s.raster.UsedFastPath();
    p.sixteenLanes = s.raster.UsedSixteenLanes();
    p.color = color.Copy();
    p.depth = depth.Copy();
    // Whatever drew it, the padding past each row's pixels is untouched.
    for (uint32_t y = 0; y + 1 < sc.height; ++y) {
        for (uint32_t i = sc.width * 4; i < uint32_t(colorPitch); ++i)
            EXPECT_EQ(p.color[size_t(y * colorPitch + i)], kPadding) << "colour row " << y << " byte " << i;
        for (uint32_t i = sc.width * 4; i < uint32_t(depthPitch); ++i)
            EXPECT_EQ(p.depth[size_t(y * depthPitch + i)], kPadding) << "depth row " << y << " byte " << i;
    }
    return p;
}

void ExpectSame(const walk::Picture& fast, const walk::Picture& reference, const std::string& where) {
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < fast.color.size(); ++i)
        if (fast.color[i] != reference.color[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << where << ": first at byte " << first;
    EXPECT_TRUE(fast.depth == reference.depth) << where;
    EXPECT_EQ(fast.stats.pixelsWritten, reference.stats.pixelsWritten) << where;
    EXPECT_EQ(fast.stats.samplesPassed, reference.stats.samplesPassed) << where;
}

TEST(SurfaceEdges, SmallTrianglesAtTheEdgesDrawTheGeneralCodesPixels) {
    for (const SurfaceCase& sc : kSurfaces) {
        const std::vector<TLVertex> v = EdgeTriangles(sc);
        for (const walk::SixteenLaneState& dc : walk::kSixteenLaneStates) {
            const std::string what = std::string(sc.name) + ", " + dc.name;
            const walk::Picture reference = Draw(sc, dc, v, false);
            ASSERT_FALSE(reference.tookPath) << what;
            const walk::Picture fast = Draw(sc, dc, v, true);
            EXPECT_TRUE(fast.tookPath) << what;
            ExpectSame(fast, reference, what);
#if defined(VX_FAST_SAMPLER)
            if (FastAvx512()) {
                EXPECT_TRUE(fast.sixteenLanes) << what;
                FastAvx512() = false;
                const walk::Picture eight = Draw(sc, dc, v, true);
                FastAvx512() = true;
                ExpectSame(eight, reference, what + ", without AVX-512");
            }
#endif
        }
    }
}

}  // namespace
}  // namespace vxr::test
