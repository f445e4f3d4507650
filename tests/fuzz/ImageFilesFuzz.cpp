// Image files in memory as D3DX reads them: the information, the decoded
// first image, every stored DDS level, and loads into memory surfaces both of
// the file's own size and format (the stored-copy path) and of another.
#include "D3DXImage.h"
#include "DdsFile.h"
#include "ImageCodecs.h"
#include "ImageFile.h"
#include "MemoryResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Decoding is bounded by the sides a file may claim, and a few run-length
// bytes may claim megapixels; the fuzzer skips pictures above 2^16 pixels so
// that every input stays quick and the time goes to the decoders' logic.
constexpr uint64_t kMaxPixels = uint64_t(1) << 16;

// Every picture reader on the same bytes, whatever their signature says; the
// header read must accept exactly what the decode accepts.
void EachReader(const uint8_t* data, size_t size) {
    using Reader = vxd3dx::Status (*)(const uint8_t*, size_t, vxd3dx::ImageHeader&, vxd3dx::ArgbImage*);
    for (Reader read : {vxd3dx::ReadBmp, vxd3dx::ReadTga, vxd3dx::ReadPng, vxd3dx::ReadJpg}) {
        vxd3dx::ImageHeader header;
        if (read(data, size, header, nullptr) != vxd3dx::Status::Ok) continue;
        if (uint64_t(header.width) * header.height > kMaxPixels) continue;
        vxd3dx::ArgbImage image;
        vxd3dx::ImageHeader decoded;
        if (read(data, size, decoded, &image) == vxd3dx::Status::Ok &&
            (decoded.width != header.width || decoded.height != header.height || decoded.format != header.format ||
             image.pixels.size() != size_t(header.width) * header.height))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EachReader(data, size);
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info))) return 0;
    if (uint64_t(info.Width) * info.Height * info.Depth > kMaxPixels) return 0;

    vxd3dx::ImageInfo decodedInfo;
    vxd3dx::ArgbImage image;
    vxd3dx::DecodeImage(data, size, decodedInfo, image);

    vxd3dx::DdsLayout dds;
    if (vxd3dx::ParseDds(data, size, dds) == vxd3dx::Status::Ok) {
        for (uint32_t face = 0; face < dds.faces; ++face) {
            for (uint32_t level = 0; level < dds.levels; ++level) {
                vxd3dx::ArgbImage pixels;
                vxd3dx::ReadPixels(vxd3dx::DdsLevel(data, dds, face, level), pixels);
            }
        }
    }

    testimg::MemSurface same(info.Width, info.Height, info.Format);
    D3DXLoadSurfaceFromFileInMemory(&same, nullptr, nullptr, data, UINT(size), nullptr, D3DX_FILTER_NONE, 0, nullptr);
    testimg::MemSurface other(7, 5, D3DFMT_A8R8G8B8);
    D3DXLoadSurfaceFromFileInMemory(&other, nullptr, nullptr, data, UINT(size), nullptr, D3DX_FILTER_TRIANGLE,
                                    0xFFFF00FF, nullptr);
    return 0;
}
