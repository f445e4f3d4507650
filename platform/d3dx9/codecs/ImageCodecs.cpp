/*
 * Picks a reader by a file's leading bytes and runs it, for the header alone or for the pixels as
 * well. ReadPictureHeader and DecodePicture both go through Read, which sniffs the kind and then
 * dispatches; a null image pointer selects the header-only pass. Results are gathered in locals
 * and handed over only on success.
 */
#include "ImageCodecs.h"

#include "CodecSupport.h"

#include <cstring>

namespace vxd3dx {

namespace {

// TGA has no signature: a header whose type, map and depth fields make
// sense is taken for one (the reader checks the rest).
bool LooksLikeTga(const uint8_t* d, size_t size) {
    // The fixed TGA header is 18 bytes, so every field read below is in range. The limit on byte 1
    // also turns away the PNG, JPG and BMP signatures, whose second bytes are 0x50, 0xD8 and 0x4D.
    if (size < 18 || d[1] > 1) return false;
    const uint32_t type = d[2], depth = d[16];
    if (codec::Le16(d + 12) == 0 || codec::Le16(d + 14) == 0) return false;
    switch (type) {
        case 1:
        // Types 9 to 11 are the run-length forms of 1 to 3. Only the colour-mapped pair must have
        // a map.
        case 9: return d[1] == 1 && depth == 8;
        case 2:
        case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
        case 3:
        case 11: return depth == 8 || depth == 16;
        default: return false;
    }
}

Status Read(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    D3DXIMAGE_FILEFORMAT kind;
    if (!SniffPictureFile(data, size, kind)) return Status::InvalidData;
    ImageHeader h;
    Status s = Status::InvalidData;
    switch (kind) {
        case D3DXIFF_BMP: s = ReadBmp(data, size, h, out); break;
        case D3DXIFF_TGA: s = ReadTga(data, size, h, out); break;
        case D3DXIFF_PNG: s = ReadPng(data, size, h, out); break;
        case D3DXIFF_JPG: s = ReadJpg(data, size, h, out); break;
        default: break;
    }
    if (s == Status::Ok) header = h;
    return s;
}

}  // namespace

bool SniffPictureFile(const uint8_t* data, size_t size, D3DXIMAGE_FILEFORMAT& kind) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 4) return false;
    // Four bytes cover the shorter signatures; this one needs its own size check.
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
        kind = D3DXIFF_PNG;
    else if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        kind = D3DXIFF_JPG;
    else if (data[0] == 'B' && data[1] == 'M')
        kind = D3DXIFF_BMP;
    else if (LooksLikeTga(data, size))
        kind = D3DXIFF_TGA;
    else
        return false;
    return true;
}

Status ReadPictureHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    return Read(data, size, header, nullptr);
}

Status DecodePicture(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage& out) {
    ArgbImage img;
    ImageHeader h;
    const Status s = Read(data, size, h, &img);
    if (s != Status::Ok) return s;
    header = h;
    out = std::move(img);
    return Status::Ok;
}

}  // namespace vxd3dx
