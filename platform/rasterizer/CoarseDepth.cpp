// The coarse depth test (CoarseDepth.h): blocks read from the depth buffer
// on first use in a draw, and a triangle's depth bound against them.
//
//   Draws ........................ Begin
//   Blocks ....................... FloatKey, Key, Read (AVX2 for 32-bit words)
//   Triangles .................... Visible
#include "CoarseDepth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "FastSampler.h"  // FastAvx2, VX_AVX2

namespace vxr {

// ---- Draws -------------------------------------------------------------------------------------------

void CoarseDepth::Begin(const SurfaceView& depth, const DepthFormat& format, uint32_t func) {
    // Hidden when: LESS, the least key >= farKey; LESSEQUAL, > farKey;
    // GREATER, the greatest key <= nearKey; GREATEREQUAL, < nearKey;
    // EQUAL, either of the strict ones.
    nearSlack_ = farSlack_ = kNever;
    switch (func) {
        case D3DCMP_LESS: nearSlack_ = 0; break;
        case D3DCMP_LESSEQUAL: nearSlack_ = 1; break;
        case D3DCMP_GREATER: farSlack_ = 0; break;
        case D3DCMP_GREATEREQUAL: farSlack_ = 1; break;
        case D3DCMP_EQUAL: nearSlack_ = farSlack_ = 1; break;
        default: break;
    }
    on_ = (nearSlack_ != kNever || farSlack_ != kNever) && depth.bits && depth.width && depth.height &&
          (format.floatDepth || format.depthBits > 0);
    if (!on_) return;
    depth_ = depth;
    format_ = format;
    maxValue_ = format.depthBits >= 32 ? 0xFFFFFFFFu : ((1u << format.depthBits) - 1);
    kind_ = format.floatDepth ? KeyKind::Float : format.depthBits > 24 ? KeyKind::FixedWide : KeyKind::Fixed;
    const bool testNear = nearSlack_ != kNever, testFar = farSlack_ != kNever;
    auto pick = [&]<KeyKind kKind>() {
        if (testNear && testFar) {
            visible_ = &CoarseDepth::VisibleOf<kKind, true, true>;
            hidden_ = &CoarseDepth::HiddenOf<kKind, true, true>;
        } else if (testNear) {
            visible_ = &CoarseDepth::VisibleOf<kKind, true, false>;
            hidden_ = &CoarseDepth::HiddenOf<kKind, true, false>;
        } else {
            visible_ = &CoarseDepth::VisibleOf<kKind, false, true>;
            hidden_ = &CoarseDepth::HiddenOf<kKind, false, true>;
        }
    };
    switch (kind_) {
        case KeyKind::Fixed: pick.operator()<KeyKind::Fixed>(); break;
        case KeyKind::FixedWide: pick.operator()<KeyKind::FixedWide>(); break;
        case KeyKind::Float: pick.operator()<KeyKind::Float>(); break;
    }
#if defined(VX_FAST_AVX2)
    wordBlocks_ = kind_ != KeyKind::Float && format.bytesPerPixel == 4 && FastAvx2();
#endif
    fullX_ = int(depth.width / kBlock);
    fullY_ = int(depth.height / kBlock);
    const int bx = int((depth.width + kBlock - 1) / kBlock), by = int((depth.height + kBlock - 1) / kBlock);
    if (bx != blocksX_ || by != blocksY_) {
        blocksX_ = bx;
        blocksY_ = by;
        // Blocks kept from another size hold older draws' stamps and are
        // read again like any stale block; the array only grows, so draws
        // into targets of different sizes in turn do not clear it each time.
        if (blocks_.size() < size_t(bx) * by) blocks_.resize(size_t(bx) * by, Block{0, 0, 0});
    }
    // Stamps tell this draw's blocks from older ones; on wrapping round
    // every stamp is cleared so none can pass for this draw's.
    if (++draw_ == kReading) {
        for (Block& b : blocks_) b.stamp = 0;
        draw_ = 1;
    }
}

// ---- Blocks ------------------------------------------------------------------------------------------

namespace {

// Floats in the order of their values as unsigned integers; both zeros
// compare equal, so both take +0's key. NaN has none (it is never stored
// by the depth test, and a pixel fails any compare against it).
inline uint32_t FloatKey(float v) {
    if (v == 0.0f) v = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

#if defined(VX_FAST_AVX2)
// The least and greatest of (word >> shift) & mask over 8 x 8 32-bit words.
VX_AVX2 void WordRange8x8(const uint8_t* at, int64_t pitch, uint32_t shift, uint32_t mask, uint32_t& least,
                          uint32_t& greatest) {
    const __m128i count = _mm_cvtsi32_si128(int(shift));
    const __m256i m = _mm256_set1_epi32(int32_t(mask));
    __m256i lo = _mm256_set1_epi32(-1), hi = _mm256_setzero_si256();
    for (int r = 0; r < 8; ++r) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + r * pitch));
        const __m256i v = _mm256_and_si256(_mm256_srl_epi32(w, count), m);
        lo = _mm256_min_epu32(lo, v);
        hi = _mm256_max_epu32(hi, v);
    }
    __m128i l = _mm_min_epu32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
    __m128i h = _mm_max_epu32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, 0x4E));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0x4E));
    l = _mm_min_epu32(l, _mm_shuffle_epi32(l, 0xB1));
    h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0xB1));
    least = uint32_t(_mm_cvtsi128_si32(l));
    greatest = uint32_t(_mm_cvtsi128_si32(h));
}
#endif

}  // namespace

template <CoarseDepth::KeyKind kKind>
inline uint32_t CoarseDepth::Key(double z) const {
    // To float without moving past the bound: Visible's margin includes
    // 2^-24, more than conversion rounds by where saturation leaves the
    // value as it is.
    const float f = Saturate(float(z));
    if constexpr (kKind == KeyKind::Fixed) return std::min(uint32_t(f * float(maxValue_) + 0.5f), maxValue_);
    if constexpr (kKind == KeyKind::FixedWide) return uint32_t(double(f) * double(maxValue_) + 0.5);
    return FloatKey(f);
}

void CoarseDepth::Read(int bx, int by, Block& b) const {
    const int x0 = bx * kBlock, y0 = by * kBlock;
#if defined(VX_FAST_AVX2)
    if (wordBlocks_ && bx < fullX_ && by < fullY_) {
        WordRange8x8(depth_.bits + int64_t(y0) * depth_.pitch + int64_t(x0) * 4, depth_.pitch, format_.depthShift,
                     maxValue_, b.nearKey, b.farKey);
        return;
    }
#endif
    const int x1 = std::min(x0 + kBlock, int(depth_.width)), y1 = std::min(y0 + kBlock, int(depth_.height));
    const uint32_t bytes = format_.bytesPerPixel;
    const uint8_t* first = depth_.bits + int64_t(y0) * depth_.pitch + int64_t(x0) * bytes;
    uint32_t least = 0xFFFFFFFFu, greatest = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = first + int64_t(y - y0) * depth_.pitch;
        for (int x = x0; x < x1; ++x, p += bytes) {
            uint32_t key;
            if (kind_ == KeyKind::Float) {
                float v;
                std::memcpy(&v, p, 4);
                if (std::isnan(v)) continue;
                key = FloatKey(v);
            } else {
                uint32_t word = 0;
                std::memcpy(&word, p, bytes);
                key = (word >> format_.depthShift) & maxValue_;
            }
            least = std::min(least, key);
            greatest = std::max(greatest, key);
        }
    }
    // A block of NaN alone keeps least > greatest: hidden from every compare.
    b.nearKey = least;
    b.farKey = greatest;
}

// ---- Triangles ---------------------------------------------------------------------------------------

namespace {

// A depth plane (refX, refY, value, d/dx, d/dy) over a rectangle of pixels.
struct PlaneSpan {
    double a, dx, dy, refX, refY;
    double sxLo, sxHi, syLo, syHi;  // the x and y terms at the rectangle's sides
    double margin;

    PlaneSpan(const float* plane, int x0, int y0, int x1, int y1)
        : a(plane[2]), dx(plane[3]), dy(plane[4]), refX(plane[0]), refY(plane[1]) {
        const double sx0 = dx * (x0 - refX), sx1 = dx * (x1 - refX), sy0 = dy * (y0 - refY), sy1 = dy * (y1 - refY);
        sxLo = std::min(sx0, sx1);
        sxHi = std::max(sx0, sx1);
        syLo = std::min(sy0, sy1);
        syHi = std::max(sy0, sy1);
        // Each of the walkers' float operations rounds by at most 2^-24 of
        // its result, so their value is within about 4 * 2^-24 of the
        // plane's times |c0| + |c1 fx| + |c2 fy|: 2^-20 of it is ample. The
        // 2^-24 beside it covers Key's conversion to float and results
        // flushed to zero.
        margin = 0x1p-20 * (std::fabs(a) + std::max(sxHi, -sxLo) + std::max(syHi, -syLo)) + 0x1p-24;
    }
    // Not finite, or too large for a float bound: nothing can be told.
    bool Unbounded() const { return !(margin < 1e20); }
    double Least() const { return a + sxLo + syLo - margin; }
    double Greatest() const { return a + sxHi + syHi + margin; }
};

}  // namespace

template <CoarseDepth::KeyKind kKind, bool kNear, bool kFar>
bool CoarseDepth::HiddenOf(const float* plane, int x0, int y0, int x1, int y1) {
    const int bx0 = x0 >> kBlockShift, bx1 = x1 >> kBlockShift, by0 = y0 >> kBlockShift, by1 = y1 >> kBlockShift;
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > kHiddenBlocks) return false;
    const PlaneSpan s(plane, x0, y0, x1, y1);
    if (s.Unbounded()) return false;
    const uint64_t nearKey = kNear ? Key<kKind>(s.Least()) : 0;
    const uint64_t farKey = kFar ? Key<kKind>(s.Greatest()) : 0;
    for (int by = by0; by <= by1; ++by) {
        Block* row = blocks_.data() + size_t(by) * blocksX_;
        for (int bx = bx0; bx <= bx1; ++bx) {
            Block& b = row[bx];
            // The first thread to claim a block reads it; the keys are
            // published with its stamp.
            std::atomic_ref<uint32_t> stamp(b.stamp);
            uint32_t seen = stamp.load(std::memory_order_acquire);
            if (seen != draw_) {
                if (seen == kReading || !stamp.compare_exchange_strong(seen, kReading, std::memory_order_acquire))
                    return false;
                Read(bx, by, b);
                stamp.store(draw_, std::memory_order_release);
            }
            if (!((kNear && nearKey >= b.farKey + nearSlack_) || (kFar && b.nearKey >= farKey + farSlack_)))
                return false;
        }
    }
    return true;
}

template <CoarseDepth::KeyKind kKind, bool kNear, bool kFar>
int CoarseDepth::VisibleOf(const float* plane, int x0, int y0, int x1, int y1, Rect* out, int room) {
    const PlaneSpan s(plane, x0, y0, x1, y1);
    if (s.Unbounded()) {
        // Every pixel is walked.
        out[0] = {x0, y0, x1, y1};
        return 1;
    }
    const double refX = s.refX, refY = s.refY, a = s.a, dx = s.dx, dy = s.dy, margin = s.margin;
    // Coordinates are never negative: shifts divide.
    const int bx0 = x0 >> kBlockShift, bx1 = x1 >> kBlockShift, by0 = y0 >> kBlockShift, by1 = y1 >> kBlockShift;
    const uint64_t nearSlack = nearSlack_, farSlack = farSlack_;
    auto hidden = [&](uint64_t nearKey, uint64_t farKey, const Block& b) {
        return (kNear && nearKey >= b.farKey + nearSlack) || (kFar && b.nearKey >= farKey + farSlack);
    };
    // Blocks set-up has not read (it reads none during the tiles).
    auto read = [&](int bx, int by, Block& b) {
        if (b.stamp == draw_) return;
        Read(bx, by, b);
        b.stamp = draw_;
    };
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) <= 4) {
        // A few blocks (most triangles): one bound for the rectangle, and
        // the blocks it may pass in bounded by one rectangle.
        const uint64_t nearKey = kNear ? Key<kKind>(s.Least()) : 0;
        const uint64_t farKey = kFar ? Key<kKind>(s.Greatest()) : 0;
        int vx0 = bx1 + 1, vx1 = -1, vy0 = by1 + 1, vy1 = -1;
        for (int by = by0; by <= by1; ++by) {
            Block* row = blocks_.data() + size_t(by) * blocksX_;
            for (int bx = bx0; bx <= bx1; ++bx) {
                Block& b = row[bx];
                read(bx, by, b);
                if (hidden(nearKey, farKey, b)) continue;
                vx0 = std::min(vx0, bx);
                vx1 = std::max(vx1, bx);
                vy0 = std::min(vy0, by);
                vy1 = by;
            }
        }
        if (vy1 < 0) return 0;
        out[0] = {std::max(x0, vx0 * kBlock), std::max(y0, vy0 * kBlock), std::min(x1, vx1 * kBlock + kBlock - 1),
                  std::min(y1, vy1 * kBlock + kBlock - 1)};
        return 1;
    }
    // Larger: a bound for each block, and each row of blocks its columns.
    int n = 0;
    for (int by = by0; by <= by1; ++by) {
        const int ya = std::max(y0, by * kBlock), yb = std::min(y1, by * kBlock + kBlock - 1);
        const double ta = dy * (ya - refY), tb = dy * (yb - refY);
        const double rowNear = a + std::min(ta, tb) - margin, rowFar = a + std::max(ta, tb) + margin;
        Block* row = blocks_.data() + size_t(by) * blocksX_;
        int lo = bx1 + 1, hi = bx0 - 1;
        for (int bx = bx0; bx <= bx1; ++bx) {
            Block& b = row[bx];
            read(bx, by, b);
            const int xa = std::max(x0, bx * kBlock), xb = std::min(x1, bx * kBlock + kBlock - 1);
            const double sa = dx * (xa - refX), sb = dx * (xb - refX);
            const uint64_t nearKey = kNear ? Key<kKind>(rowNear + std::min(sa, sb)) : 0;
            const uint64_t farKey = kFar ? Key<kKind>(rowFar + std::max(sa, sb)) : 0;
            if (hidden(nearKey, farKey, b)) continue;
            lo = std::min(lo, bx);
            hi = bx;
        }
        if (lo > hi) continue;
        const int xa = std::max(x0, lo * kBlock), xb = std::min(x1, hi * kBlock + kBlock - 1);
        Rect& last = out[n > 0 ? n - 1 : 0];
        if (n > 0 && last.x0 == xa && last.x1 == xb && last.y1 == ya - 1) {
            last.y1 = yb;
        } else if (n == room) {
            // No room: the last one grows to take this row in.
            last = {std::min(last.x0, xa), last.y0, std::max(last.x1, xb), yb};
        } else {
            out[n++] = {xa, ya, xb, yb};
        }
    }
    return n;
}

}  // namespace vxr
