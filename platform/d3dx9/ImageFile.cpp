/*
 * Reads and writes whole image files held in memory. The first four bytes split reading into two
 * paths: DDS data is parsed into a layout whose first level goes through ReadPixels, and anything
 * else goes to the picture readers, whose header is then turned into an ImageInfo. Writing goes
 * the other way, flattening A8R8G8B8 pixels into tightly packed bytes that an stb_image_write
 * encoder turns into a file through a callback.
 */
#include "ImageFile.h"

#include "D3D9Formats.h"
#include "DdsFile.h"
#include "ImageCodecs.h"
#include "PixelConversion.h"

#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vxd3dx {

namespace {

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

// Depth, mipLevels and resourceType keep ImageInfo's defaults, so a picture is reported as a
// single-level 2D texture of depth 1.
ImageInfo FromHeader(const ImageHeader& h) {
    ImageInfo i;
    i.width = h.width;
    i.height = h.height;
    i.format = h.format;
    i.fileFormat = h.fileFormat;
    return i;
}

// stb_image_write may deliver a file in several pieces, so each call appends to the vector passed
// as context.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Status ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& info) {
    // Four bytes are the least the signature comparison below reads.
    if (!data || size < 4) return Status::InvalidData;
    if (std::memcmp(data, "DDS ", 4) == 0) return ReadDdsInfo(data, size, info);
    ImageHeader h;
    if (ReadPictureHeader(data, size, h) != Status::Ok) return Status::InvalidData;
    info = FromHeader(h);
    return Status::Ok;
}

Status DecodeImage(const uint8_t* data, size_t size, ImageInfo& info, ArgbImage& out) {
    if (!data || size < 4) return Status::InvalidData;
    if (std::memcmp(data, "DDS ", 4) == 0) {
        // Parsed into a local so that info stays as it was when the pixels cannot be read. That
        // can happen even after a good header, since ReadPixels refuses formats it does not
        // convert and palette formats that come without a palette.
        ImageInfo i;
        DdsLayout l;
        if (ReadDdsInfo(data, size, i) != Status::Ok || ParseDds(data, size, l) != Status::Ok ||
            ReadPixels(DdsLevel(data, l, 0, 0), out) != Status::Ok)
            return Status::InvalidData;
        info = i;
        return Status::Ok;
    }
    ImageHeader h;
    const Status s = DecodePicture(data, size, h, out);
    if (s != Status::Ok) return s;
    info = FromHeader(h);
    return Status::Ok;
}

Status EncodeImage(const ArgbImage& image, bool alpha, D3DXIMAGE_FILEFORMAT kind, std::vector<uint8_t>& out) {
    // Has to precede the choice of comp, which sets both the packing and the channel count given
    // to the encoder.
    if (kind == D3DXIFF_JPG) alpha = false;
    // The upper bound also keeps the int arithmetic below in range: the widest PNG stride is 16384
    // * 4 = 65536 bytes.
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
    // The encoder fills a separate vector, and out is swapped in only on success, so a failed call
    // leaves the caller's bytes alone.
    std::vector<uint8_t> file;
    const int w = int(image.width), h = int(image.height);
    int ok = 0;
    switch (kind) {
        case D3DXIFF_BMP: ok = stbi_write_bmp_to_func(AppendBytes, &file, w, h, comp, bytes.data()); break;
        case D3DXIFF_PNG: ok = stbi_write_png_to_func(AppendBytes, &file, w, h, comp, bytes.data(), w * comp); break;
        case D3DXIFF_JPG: ok = stbi_write_jpg_to_func(AppendBytes, &file, w, h, comp, bytes.data(), 90); break;
        case D3DXIFF_TGA: ok = stbi_write_tga_to_func(AppendBytes, &file, w, h, comp, bytes.data()); break;
        default: return Status::InvalidCall;
    }
    if (!ok) return Status::OutOfMemory;
    out.swap(file);
    return Status::Ok;
}

}  // namespace vxd3dx
