#include "ImageFile.h"

#include "D3D9Formats.h"
#include "DdsFile.h"
#include "JpegTables.h"
#include "PngChunks.h"
#include "PixelConversion.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vxd3dx {

namespace {

uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// The stored format of a BMP file, or Unknown when the header is short.
D3DFORMAT BmpFormat(const uint8_t* d, size_t size) {
    if (size < 18) return D3DFMT_UNKNOWN;
    const uint32_t headerSize = Le32(d + 14);
    const bool core = headerSize == 12;
    if (size < (core ? 26u : 54u)) return D3DFMT_UNKNOWN;
    const uint32_t bits = Le16(d + (core ? 24 : 28));
    if (bits == 1 || bits == 4 || bits == 8) return D3DFMT_P8;
    if (bits == 24) return D3DFMT_R8G8B8;
    const uint32_t compression = core ? 0 : Le32(d + 30);
    uint32_t r = 0, g = 0, a = 0;
    // Masks follow a 40-byte header and sit at the same place inside V4/V5
    // headers; only V4/V5 headers carry an alpha mask the reader honours.
    if (compression == 3 && size >= 66) {
        r = Le32(d + 54);
        g = Le32(d + 58);
        if (headerSize >= 108 && size >= 70) a = Le32(d + 66);
    }
    if (bits == 32) return a ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (bits == 16) {
        if (g == 0x07E0) return D3DFMT_R5G6B5;
        if (r == 0x0F00 && a) return D3DFMT_A4R4G4B4;
        return a ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    }
    return D3DFMT_UNKNOWN;
}

bool LooksLikeTga(const uint8_t* d, size_t size) {
    if (size < 18 || d[1] > 1) return false;
    const uint32_t type = d[2], depth = d[16];
    if (Le16(d + 12) == 0 || Le16(d + 14) == 0) return false;
    switch (type) {
        case 1:
        case 9: return d[1] == 1 && depth == 8;
        case 2:
        case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
        case 3:
        case 11: return depth == 8 || depth == 16;
        default: return false;
    }
}

D3DFORMAT TgaFormat(const uint8_t* d) {
    const uint32_t type = d[2], depth = d[16];
    if (type == 1 || type == 9) return D3DFMT_P8;
    if (type == 3 || type == 11) return depth == 8 ? D3DFMT_L8 : D3DFMT_A8L8;
    switch (depth) {
        case 24: return D3DFMT_R8G8B8;
        case 32: return D3DFMT_A8R8G8B8;
        default: return D3DFMT_X1R5G5B5;
    }
}

D3DFORMAT PngFormat(const uint8_t* d, size_t size) {
    if (size < 33 || std::memcmp(d + 12, "IHDR", 4) != 0) return D3DFMT_UNKNOWN;
    switch (d[25]) {
        case 0: return D3DFMT_L8;
        case 2: return D3DFMT_R8G8B8;
        case 3: return D3DFMT_P8;
        case 4: return D3DFMT_A8L8;
        case 6: return D3DFMT_A8R8G8B8;
        default: return D3DFMT_UNKNOWN;
    }
}

Status ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo& info) {
    DdsLayout l;
    if (ParseDds(data, size, l) != Status::Ok) return Status::InvalidData;
    info.width = l.width;
    info.height = l.height;
    info.depth = l.depth;
    info.mipLevels = l.levels;
    info.format = l.format;
    info.resourceType = l.volume ? kResourceVolumeTexture : l.faces == 6 ? kResourceCubeTexture : kResourceTexture;
    info.fileFormat = D3DXIFF_DDS;
    return Status::Ok;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Status ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& info) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 4 || size > size_t(INT_MAX)) return Status::InvalidData;
    if (std::memcmp(data, "DDS ", 4) == 0) return ReadDdsInfo(data, size, info);

    ImageInfo r;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        r.fileFormat = D3DXIFF_PNG;
        if (!PngChunksFit(data, size)) return Status::InvalidData;
        r.format = PngFormat(data, size);
    } else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        if (!JpegHuffmanTablesFit(data, size)) return Status::InvalidData;
        r.fileFormat = D3DXIFF_JPG;
        r.format = D3DFMT_R8G8B8;
    } else if (data[0] == 'B' && data[1] == 'M') {
        r.fileFormat = D3DXIFF_BMP;
        r.format = BmpFormat(data, size);
    } else if (LooksLikeTga(data, size)) {
        r.fileFormat = D3DXIFF_TGA;
        r.format = TgaFormat(data);
    } else {
        return Status::InvalidData;
    }
    int w = 0, h = 0, comp = 0;
    if (r.format == D3DFMT_UNKNOWN || !stbi_info_from_memory(data, int(size), &w, &h, &comp) || w < 1 || h < 1 ||
        uint32_t(w) > kMaxImageSide || uint32_t(h) > kMaxImageSide)
        return Status::InvalidData;
    r.width = uint32_t(w);
    r.height = uint32_t(h);
    info = r;
    return Status::Ok;
}

Status DecodeImage(const uint8_t* data, size_t size, ImageInfo& info, ArgbImage& out) {
    ImageInfo i;
    if (ReadImageInfo(data, size, i) != Status::Ok) return Status::InvalidData;
    if (i.fileFormat == D3DXIFF_DDS) {
        DdsLayout l;
        ParseDds(data, size, l);
        if (ReadPixels(DdsLevel(data, l, 0, 0), out) != Status::Ok) return Status::InvalidData;
        info = i;
        return Status::Ok;
    }
    int w = 0, h = 0, comp = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, int(size), &w, &h, &comp, 4),
                                                     stbi_image_free);
    if (!pixels || uint32_t(w) != i.width || uint32_t(h) != i.height) return Status::InvalidData;
    const bool opaque = !vxd3d9::FormatHasAlpha(i.format) && i.format != D3DFMT_P8;
    ArgbImage img(i.width, i.height);
    const stbi_uc* p = pixels.get();
    for (uint32_t& px : img.pixels) {
        px = MakeArgb(opaque ? 255 : p[3], p[0], p[1], p[2]);
        p += 4;
    }
    out = std::move(img);
    info = i;
    return Status::Ok;
}

Status EncodeImage(const ArgbImage& image, bool alpha, D3DXIMAGE_FILEFORMAT kind, std::vector<uint8_t>& out) {
    if (kind == D3DXIFF_JPG) alpha = false;
    if (!image.width || !image.height || image.width > kMaxImageSide || image.height > kMaxImageSide)
        return Status::InvalidCall;
    const int comp = alpha ? 4 : 3;
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * comp);
    for (uint32_t p : image.pixels) {
        bytes.push_back(uint8_t(Red(p)));
        bytes.push_back(uint8_t(Green(p)));
        bytes.push_back(uint8_t(Blue(p)));
        if (alpha) bytes.push_back(uint8_t(Alpha(p)));
    }
    std::vector<uint8_t> file;
    const int w = int(image.width), h = int(image.height);
    int ok = 0;
    switch (kind) {
        case D3DXIFF_BMP: ok = stbi_write_bmp_to_func(AppendBytes, &file, w, h, comp, bytes.data()); break;
        case D3DXIFF_PNG: ok = stbi_write_png_to_func(AppendBytes, &file, w, h, comp, bytes.data(), w * comp); break;
        case D3DXIFF_JPG: ok = stbi_write_jpg_to_func(AppendBytes, &file, w, h, comp, bytes.data(), 90); break;
        default: return Status::InvalidCall;
    }
    if (!ok) return Status::OutOfMemory;
    out.swap(file);
    return Status::Ok;
}

}  // namespace vxd3dx
