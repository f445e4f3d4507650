// Compresses a set of 1024x1024 images with full MIP chains to DXT1 and DXT5
// with every encoder the image layer can use, and prints megapixels per second
// and the error against the uncompressed levels.
//
//   dxt_bench [side [image count]]
//
// Build it in Release for meaningful speeds (the Debug build carries the
// sanitizers).

#include "D3D9Formats.h"
#include "DxtCodec.h"
#include "ImageResample.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vxd3dx;

namespace {

// Smooth value noise in 0..1, summed over octaves.
struct Noise {
    uint32_t seed;
    // Hashes a lattice point and the seed to a value in 0..1, taken from the low 16 bits of the
    // mix. The same point gives the same value again, so neighbouring cells agree on the corners
    // they share. The arithmetic is unsigned so that overflow wraps, which signed overflow could
    // not be relied on to do.
    float Lattice(int x, int y) const {
        uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    }
    // Blends the four lattice values around the point. The fade 3t^2 - 2t^3 has zero slope at both
    // ends, so no creases show along cell borders: a fraction of 0.25 becomes 0.15625.
    float Smooth(float x, float y) const {
        const int xi = int(std::floor(x)), yi = int(std::floor(y));
        float fx = x - float(xi), fy = y - float(yi);
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        const float a = Lattice(xi, yi), b = Lattice(xi + 1, yi), c = Lattice(xi, yi + 1), d = Lattice(xi + 1, yi + 1);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }
    // Each octave doubles the frequency and halves the weight. Dividing by the summed weights
    // (0.9375 for four octaves) keeps the result in 0..1; octaves must be at least 1, or this is 0
    // / 0.
    float Fbm(float x, float y, int octaves) const {
        float sum = 0, amp = 0.5f, total = 0;
        for (int i = 0; i < octaves; ++i) {
            sum += Smooth(x, y) * amp;
            total += amp;
            x *= 2;
            y *= 2;
            amp *= 0.5f;
        }
        return sum / total;
    }
};

// Clamps before scaling, so colour formulas that leave 0..1 saturate instead of spilling into the
// next channel. Halves round up: 0.5 gives 127.5 and so 128.
uint32_t Byte(float v) {
    return uint32_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f));
}

struct TestImage {
    const char* name;
    ArgbImage image;
};

// Four kinds of texture content: smooth skies, noisy natural surfaces, hard
// edges (signs, interfaces), and a colour texture with a cut-out alpha mask.
std::vector<TestImage> MakeImages(uint32_t n) {
    std::vector<TestImage> out;
    // The noise images work in u and v from 0 to just under 1, so their features grow with n; the
    // edges image uses pixel coordinates, and its pattern keeps its size in pixels.
    const float s = 1.0f / float(n);
    ArgbImage sky(n, n), rock(n, n), edges(n, n), foliage(n, n);
    const Noise a{1}, b{2}, c{3};
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const float u = float(x) * s, v = float(y) * s;
            const float cloud = a.Fbm(u * 4, v * 4, 4);
            sky.At(x, y) =
                MakeArgb(255, Byte(0.3f + 0.5f * cloud * v), Byte(0.5f + 0.4f * cloud), Byte(0.9f - 0.2f * v));

            const float r = a.Fbm(u * 16, v * 16, 7), g = b.Fbm(u * 32, v * 32, 6);
            rock.At(x, y) =
                MakeArgb(255, Byte(0.25f + 0.6f * r), Byte(0.2f + 0.5f * r * g + 0.1f * g), Byte(0.15f + 0.4f * g));

            const uint32_t cell = ((x / 64) + (y / 64)) & 1;
            // Offset from the centre of a 128-pixel tile. The cast to int comes before the
            // subtraction because an unsigned difference would wrap left of or above the centre.
            const float dx = float(int(x % 128) - 64), dy = float(int(y % 128) - 64);
            const bool ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 40.0f) < 6.0f;
            // A slanted band 9 pixels wide in every 63 along a row, moving 3 pixels left with each
            // row down. It is tested after the ring and so covers it.
            const bool stripe = ((x + 3 * y) / 9) % 7 == 0;
            uint32_t col = cell ? 0xFFE8E0D0u : 0xFF203050u;
            if (ring) col = 0xFFD02020u;
            if (stripe) col = 0xFF10C040u;
            edges.At(x, y) = col;

            const float leaf = c.Fbm(u * 24, v * 24, 5), hue = b.Fbm(u * 8, v * 8, 3);
            // A steep ramp: alpha is 0 up to a leaf value of 0.45 and 1 from about 0.617, with a
            // narrow soft edge between.
            const float alpha = std::fmin(1.0f, std::fmax(0.0f, (leaf - 0.45f) * 6.0f));
            foliage.At(x, y) =
                MakeArgb(Byte(alpha), Byte(0.2f + 0.5f * hue), Byte(0.4f + 0.5f * leaf), Byte(0.1f + 0.2f * hue));
        }
    }
    // The order here is the column order of the table, and decides which images a smaller image
    // count keeps.
    out.push_back({"sky", std::move(sky)});
    out.push_back({"rock", std::move(rock)});
    out.push_back({"edges", std::move(edges)});
    out.push_back({"foliage", std::move(foliage)});
    return out;
}

// Takes the image by value, so forcing alpha leaves the caller's copy intact for the DXT5 pass.
// Alpha is set before the smaller levels are made, so they derive from opaque pixels.
std::vector<ArgbImage> MipChain(ArgbImage top, bool opaque) {
    if (opaque) {
        for (uint32_t& p : top.pixels) p |= 0xFF000000u;
    }
    std::vector<ArgbImage> levels;
    levels.push_back(std::move(top));
    while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(NextMipLevel(levels.back()));
    return levels;
}

// Holds sums, not averages, so that results of several chains can be added before dividing.
struct Result {
    double seconds = 0;
    uint64_t pixels = 0;
    double squaredError = 0;
    uint64_t samples = 0;
};

// Adds one chain's figures to r. Only CompressDxt runs between the clock readings; allocation,
// decompression and the error sum stay outside the speed.
void Run(const std::vector<ArgbImage>& chain, D3DFORMAT format, DxtEncoder encoder, Result& r) {
    const bool alpha = format != D3DFMT_DXT1;
    for (const ArgbImage& level : chain) {
        const size_t pitch = size_t(vxd3d9::RowPitch(format, level.width));
        std::vector<uint8_t> blocks(pitch * vxd3d9::RowCount(format, level.height));
        const auto t0 = std::chrono::steady_clock::now();
        CompressDxt(level, 0, 0, level.width, level.height, format, blocks.data(), pitch, encoder);
        r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.pixels += level.pixels.size();
        ArgbImage back(level.width, level.height);
        DecompressDxt(blocks.data(), pitch, format, level.width, level.height, back);
        for (size_t i = 0; i < level.pixels.size(); ++i) {
            // Starts at alpha (shift 24) or at red (16), so a pixel adds four samples or three.
            for (int shift = alpha ? 24 : 16; shift >= 0; shift -= 8) {
                const double d = double((level.pixels[i] >> shift) & 0xFF) - double((back.pixels[i] >> shift) & 0xFF);
                r.squaredError += d * d;
                ++r.samples;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t side = argc > 1 ? uint32_t(std::atoi(argv[1])) : 1024;
    std::vector<TestImage> images = MakeImages(side ? side : 1024);
    // The min keeps a count above the number of images from appending empty ones.
    if (argc > 2) images.resize(std::min<size_t>(images.size(), size_t(std::atoi(argv[2]))));
#ifndef NDEBUG
    std::printf("(debug build: speeds are not representative)\n");
#endif
    const DxtEncoder encoders[] = {DxtEncoder::SquishRangeFit, DxtEncoder::SquishClusterFit,
                                   DxtEncoder::SquishIterativeClusterFit, DxtEncoder::Stb, DxtEncoder::StbHighQuality};
    std::printf("%u x %u images with full MIP chains; DXT1 on opaque colour, DXT5 with alpha\n", side, side);
    std::printf("RMSE over R, G, B (DXT1) or R, G, B, A (DXT5), 0..255 per channel\n\n");
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        std::printf("%s\n%-32s %10s", format == D3DFMT_DXT1 ? "DXT1" : "DXT5", "encoder", "MP/s");
        for (const TestImage& img : images) std::printf(" %9s", img.name);
        std::printf(" %9s\n", "all");
        std::vector<std::vector<ArgbImage>> chains;
        // Built once per format and outside the timing, so every encoder compresses identical
        // pixels.
        for (const TestImage& img : images) chains.push_back(MipChain(img.image, format == D3DFMT_DXT1));
        for (DxtEncoder e : encoders) {
            Result total;
            std::vector<double> perImage;
            for (const auto& chain : chains) {
                Result r;
                Run(chain, format, e, r);
                perImage.push_back(std::sqrt(r.squaredError / double(r.samples)));
                total.seconds += r.seconds;
                total.pixels += r.pixels;
                // The "all" column pools the squared errors instead of averaging the per-image
                // figures: RMSEs of 3 and 4 over equal sample counts give sqrt(12.5), about 3.54.
                total.squaredError += r.squaredError;
                total.samples += r.samples;
            }
            char name[64];
            std::snprintf(name, sizeof name, "%s%s", DxtEncoderName(e), e == kDefaultDxtEncoder ? " (default)" : "");
            std::printf("%-32s %10.2f", name, double(total.pixels) / total.seconds / 1e6);
            for (double v : perImage) std::printf(" %9.3f", v);
            std::printf(" %9.3f\n", std::sqrt(total.squaredError / double(total.samples)));
            // Shows each row as soon as its encoder is done, even when the output is buffered.
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
