#include "ImageResample.h"

#include <algorithm>

namespace vxd3dx {

namespace {

// Source pixels under each destination pixel along one axis, with integer
// weights: destination pixel i spans [i * s, (i + 1) * s) and source pixel j
// spans [j * d, (j + 1) * d) in units of 1 / (s * d); the weight is the
// overlap, and the weights of one destination pixel add up to s.
struct Taps {
    std::vector<uint32_t> first;   // per destination pixel, index into index/weight
    std::vector<uint32_t> index;   // source pixel
    std::vector<uint32_t> weight;  // overlap
};

Taps BoxTaps(uint32_t s, uint32_t d) {
    Taps t;
    t.first.reserve(d + 1);
    for (uint64_t i = 0; i < d; ++i) {
        t.first.push_back(uint32_t(t.index.size()));
        const uint64_t lo = i * s, hi = (i + 1) * s;
        for (uint64_t j = lo / d; j < s && j * d < hi; ++j) {
            const uint64_t overlap = std::min(hi, (j + 1) * d) - std::max(lo, j * d);
            if (overlap) {
                t.index.push_back(uint32_t(j));
                t.weight.push_back(uint32_t(overlap));
            }
        }
    }
    t.first.push_back(uint32_t(t.index.size()));
    return t;
}

ArgbImage BoxResample(const ArgbImage& src, uint32_t w, uint32_t h) {
    const Taps tx = BoxTaps(src.width, w), ty = BoxTaps(src.height, h);
    // Horizontal sums, unnormalised, four channels a pixel.
    std::vector<uint64_t> rows(size_t(src.height) * w * 4);
    for (uint32_t y = 0; y < src.height; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t* acc = &rows[(size_t(y) * w + x) * 4];
            for (uint32_t k = tx.first[x]; k < tx.first[x + 1]; ++k) {
                const uint32_t p = src.At(tx.index[k], y), wt = tx.weight[k];
                acc[0] += uint64_t(Alpha(p)) * wt;
                acc[1] += uint64_t(Red(p)) * wt;
                acc[2] += uint64_t(Green(p)) * wt;
                acc[3] += uint64_t(Blue(p)) * wt;
            }
        }
    }
    const uint64_t den = uint64_t(src.width) * src.height;
    ArgbImage out(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t c[4] = {};
            for (uint32_t k = ty.first[y]; k < ty.first[y + 1]; ++k) {
                const uint64_t* acc = &rows[(size_t(ty.index[k]) * w + x) * 4];
                for (int i = 0; i < 4; ++i) c[i] += acc[i] * ty.weight[k];
            }
            for (uint64_t& v : c) v = (v + den / 2) / den;
            out.At(x, y) = MakeArgb(uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2]), uint32_t(c[3]));
        }
    }
    return out;
}

// Halving a side or keeping it, as MIP levels of even sides do: each pixel
// is the mean of a 2x2, 2x1 or 1x2 block rounded half up, which is what the
// box filter's weights come to there. The four channels are added in 16-bit
// lanes of one 64-bit word: B, R, G, A from the low end.
constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

inline uint64_t Spread(uint32_t argb) {
    const uint64_t p = argb;
    return (p | p << 24) & kLaneMask;
}

inline uint32_t Gather(uint64_t lanes) {
    return uint32_t(lanes | lanes >> 24);
}

template <uint32_t kSx, uint32_t kSy>
void HalveInto(const ArgbImage& src, ArgbImage& out) {
    constexpr uint32_t kShift = (kSx - 1) + (kSy - 1);
    constexpr uint64_t kHalf = kShift ? (uint64_t(1) << (kShift - 1)) * 0x0001000100010001ull : 0;
    const size_t below = src.width;
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t* row = &src.pixels[size_t(y) * kSy * src.width];
        uint32_t* dst = &out.pixels[size_t(y) * out.width];
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t* p = row + size_t(x) * kSx;
            uint64_t sum = Spread(p[0]);
            if constexpr (kSx == 2) sum += Spread(p[1]);
            if constexpr (kSy == 2) sum += Spread(p[below]);
            if constexpr (kSx == 2 && kSy == 2) sum += Spread(p[below + 1]);
            dst[x] = Gather((sum + kHalf) >> kShift & kLaneMask);
        }
    }
}

// Whether each side is halved or kept, not both kept.
bool IsHalving(const ArgbImage& src, uint32_t w, uint32_t h) {
    const bool x2 = src.width == 2 * w, y2 = src.height == 2 * h;
    return (x2 || src.width == w) && (y2 || src.height == h) && (x2 || y2);
}

ArgbImage Halve(const ArgbImage& src, uint32_t w, uint32_t h) {
    ArgbImage out(w, h);
    if (src.width == 2 * w && src.height == 2 * h)
        HalveInto<2, 2>(src, out);
    else if (src.width == 2 * w)
        HalveInto<2, 1>(src, out);
    else
        HalveInto<1, 2>(src, out);
    return out;
}

}  // namespace

ArgbImage BoxFilter(const ArgbImage& src, uint32_t width, uint32_t height) {
    return BoxResample(src, width, height);
}

bool IsValidFilter(uint32_t filter) {
    const uint32_t kind = filter & 0xFF;
    return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX;
}

void ApplyColorKey(ArgbImage& image, uint32_t key) {
    if (!key) return;
    // Every pixel stored, keyed or not: the loop vectorises.
    for (uint32_t& p : image.pixels) p = p == key ? 0 : p;
}

ArgbImage Crop(const ArgbImage& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (x == 0 && y == 0 && w == src.width && h == src.height) return src;
    ArgbImage out(w, h);
    for (uint32_t row = 0; row < h; ++row)
        std::copy_n(&src.pixels[size_t(y + row) * src.width + x], w, &out.pixels[size_t(row) * w]);
    return out;
}

ArgbImage Resample(const ArgbImage& src, uint32_t width, uint32_t height, uint32_t filter) {
    if (src.width == width && src.height == height) return src;
    ArgbImage out(width, height);
    if (!src.width || !src.height || !width || !height) return out;
    switch (filter & 0xFF) {
        case D3DX_FILTER_NONE:
            for (uint32_t y = 0; y < std::min(height, src.height); ++y) {
                for (uint32_t x = 0; x < std::min(width, src.width); ++x) out.At(x, y) = src.At(x, y);
            }
            return out;
        case D3DX_FILTER_POINT:
            for (uint32_t y = 0; y < height; ++y) {
                const uint32_t sy = uint32_t((uint64_t(y) * 2 + 1) * src.height / (uint64_t(height) * 2));
                for (uint32_t x = 0; x < width; ++x)
                    out.At(x, y) = src.At(uint32_t((uint64_t(x) * 2 + 1) * src.width / (uint64_t(width) * 2)), sy);
            }
            return out;
        default: return IsHalving(src, width, height) ? Halve(src, width, height) : BoxResample(src, width, height);
    }
}

ArgbImage NextMipLevel(const ArgbImage& src) {
    return Resample(src, std::max(1u, src.width / 2), std::max(1u, src.height / 2), D3DX_FILTER_BOX);
}

}  // namespace vxd3dx
