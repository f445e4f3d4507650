// Decode throughput of the picture readers (libpng, libjpeg-turbo, our BMP
// and TGA readers) beside stb_image on the same files in the same run: a
// 1024x1024 picture written as PNG, JPG, BMP and TGA (raw and run-length) by
// stb_image_write, each decoded repeatedly by both.
//
//   image_bench [--fresh-pages] [side [repeats]]
//
// Build it in Release for meaningful speeds (the Debug build carries the
// sanitizers). Both readers allocate a fresh picture per decode; the heap is
// told to keep freed memory, so the figures are decoding, not the kernel
// handing out the same pages again (costly on a virtual machine). Pass
// "--fresh-pages" to measure with the heap's defaults instead.
#include "ImageCodecs.h"
#include "JpegTables.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace vxd3dx;

namespace {

using Clock = std::chrono::steady_clock;

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Smooth shapes with some grain: neither flat (too easy to compress) nor
// noise (too hard), like a texture.
std::vector<uint8_t> MakeRgba(int side) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    uint32_t grain = 12345;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const float fx = float(x) / float(side), fy = float(y) / float(side);
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            const int g = int(grain >> 28);
            p[0] = uint8_t(std::lround(127 + 120 * std::sin(fx * 9 + fy * 3)) + g);
            p[1] = uint8_t(std::lround(127 + 120 * std::cos(fy * 7 - fx * 2)) + g);
            p[2] = uint8_t(std::lround(255 * fx * fy) ^ (g & 3));
            p[3] = 255;
        }
    }
    return rgba;
}

struct Entry {
    const char* name;
    std::vector<uint8_t> file;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--fresh-pages") == 0) {
        --argc, ++argv;
    } else {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    const int side = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 10;
    if (side < 16 || side > 8192 || repeats < 1) {
        std::fprintf(stderr, "usage: image_bench [--fresh-pages] [side 16..8192 [repeats]]\n");
        return 2;
    }
    const auto rgba = MakeRgba(side);
    std::vector<Entry> files = {{"PNG", {}},     {"JPG 4:4:4 q90", {}},  {"BMP", {}},
                                {"TGA raw", {}}, {"TGA run-length", {}}, {"JPG 4:2:0 q75", {}}};
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(side) * side * 3);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    stbi_write_png_to_func(Append, &files[0].file, side, side, 3, rgb.data(), side * 3);
    stbi_write_jpg_to_func(Append, &files[1].file, side, side, 3, rgb.data(), 90);
    stbi_write_bmp_to_func(Append, &files[2].file, side, side, 3, rgb.data());
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(Append, &files[3].file, side, side, 3, rgb.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(Append, &files[4].file, side, side, 3, rgb.data());
    // Below quality 90 stb's writer halves the colour planes both ways, as
    // most cameras and paint programs do.
    stbi_write_jpg_to_func(Append, &files[5].file, side, side, 3, rgb.data(), 75);

    const double mpix = double(side) * side * repeats / 1e6;
    std::printf("%dx%d, %d decodes each\n", side, side, repeats);
    std::printf("%-16s %10s %14s %14s %8s\n", "file", "bytes", "ours Mpix/s", "stb Mpix/s", "ratio");
    for (const Entry& e : files) {
        // Alternating the two readers shares the machine's load between them.
        double ours = 0, theirs = 0;
        for (int r = 0; r < repeats; ++r) {
            auto start = Clock::now();
            ImageHeader header;
            ArgbImage img;
            if (DecodePicture(e.file.data(), e.file.size(), header, img) != Status::Ok) {
                std::fprintf(stderr, "%s: our reader refused the file\n", e.name);
                return 1;
            }
            ours += std::chrono::duration<double>(Clock::now() - start).count();
            start = Clock::now();
            // stb overruns its tables on a JPG with an oversized Huffman
            // table: the walk guards it here as it did in the image layer.
            if (!JpegHuffmanTablesFit(e.file.data(), e.file.size())) return 1;
            int w = 0, h = 0, n = 0;
            stbi_uc* p = stbi_load_from_memory(e.file.data(), int(e.file.size()), &w, &h, &n, 4);
            if (!p) {
                std::fprintf(stderr, "%s: stb refused the file\n", e.name);
                return 1;
            }
            stbi_image_free(p);
            theirs += std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::printf("%-16s %10zu %14.1f %14.1f %7.2fx\n", e.name, e.file.size(), mpix / ours, mpix / theirs,
                    theirs / ours);
    }
    return 0;
}
