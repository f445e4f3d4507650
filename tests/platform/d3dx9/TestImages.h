// Images and files the image-layer tests build on.
#pragma once

#include "ArgbImage.h"
#include "D3D9Formats.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testimg {

using vxd3dx::ArgbImage;
using vxd3dx::MakeArgb;

// Smooth colour ramps with an alpha ramp, plus a little deterministic noise
// so that no block is flat.
inline ArgbImage Gradient(uint32_t w, uint32_t h, bool alpha = true) {
    ArgbImage img(w, h);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245 + 12345;
            const uint32_t n = (seed >> 16) & 3;
            const uint32_t r = std::min(255u, x * 255 / (w > 1 ? w - 1 : 1) + n);
            const uint32_t g = std::min(255u, y * 255 / (h > 1 ? h - 1 : 1) + n);
            const uint32_t b = ((x + y) * 127 / (w + h) + 64) & 0xFF;
            const uint32_t a = alpha ? ((x * 7 + y * 3) * 255 / (7 * w + 3 * h)) & 0xFF : 255;
            img.At(x, y) = MakeArgb(a, r, g, b);
        }
    }
    return img;
}

// Every pixel a different pattern of bits, for exact round trips.
inline ArgbImage Scrambled(uint32_t w, uint32_t h, bool alpha = true) {
    ArgbImage img(w, h);
    uint32_t v = 0x9E3779B9u;
    for (uint32_t& p : img.pixels) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        p = alpha ? v : (v | 0xFF000000u);
    }
    return img;
}

// Root mean square difference of the colour channels (and alpha when asked).
inline double Rmse(const ArgbImage& a, const ArgbImage& b, bool withAlpha) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        for (int s = withAlpha ? 24 : 16; s >= 0; s -= 8) {
            const double d = double((a.pixels[i] >> s) & 0xFF) - double((b.pixels[i] >> s) & 0xFF);
            sum += d * d;
        }
    }
    return std::sqrt(sum / (double(a.pixels.size()) * (withAlpha ? 4 : 3)));
}

inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

inline uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Copies of a file with one field changed, or cut short.
inline std::vector<uint8_t> With32(std::vector<uint8_t> f, size_t at, uint32_t v) {
    Put32(f, at, v);
    return f;
}

inline std::vector<uint8_t> Cut(std::vector<uint8_t> f, size_t n) {
    f.resize(n);
    return f;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

// The engine's own DDS size rule: 128 + faces x the sum over levels of
// max(1, w >> 2) x max(1, h >> 2) blocks, or w x h x bytes per pixel.
inline uint64_t EngineDdsSize(D3DFORMAT f, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces) {
    const vxd3d9::FormatInfo& l = *vxd3d9::FindFormat(f);
    uint64_t face = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        face += l.blockBytes ? std::max<uint64_t>(1, lw >> 2) * std::max<uint64_t>(1, lh >> 2) * l.blockBytes
                             : lw * lh * (l.bitsPerPixel / 8);
    }
    return 128 + faces * face;
}

}  // namespace testimg
