/*
 * Moves rectangles of pixels between their stored formats and A8R8G8B8 images. ReadPixels and
 * WritePixels check the format, bits and palette first, then hand DXT data to the block codec as a
 * whole and convert other formats pixel by pixel through the device's functions. CopyStoredRows
 * converts nothing and only changes the pitch.
 */
#include "PixelConversion.h"

#include "D3D9Formats.h"
#include "D3D9Pixels.h"

#include <cstring>
#include <unordered_map>

namespace vxd3dx {

namespace {

bool NeedsPalette(D3DFORMAT format) {
    const vxd3d9::FormatInfo* info = vxd3d9::FindFormat(format);
    return info && info->kind == vxd3d9::FormatKind::Palette;
}

// Assembles the value from bytes stored blue, green, red, alpha, so neither the alignment of p nor
// the host's byte order matters.
uint32_t LoadArgb(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool IsImageFormat(D3DFORMAT format) {
    return vxd3d9::CanConvertPixels(format) || vxd3d9::IsCompressedFormat(format);
}

Status ReadPixels(const ConstPixelRect& src, ArgbImage& out) {
    if (!IsImageFormat(src.format) || !src.bits || (NeedsPalette(src.format) && !src.palette))
        return Status::InvalidCall;
    // Replaced only once the checks have passed, so an InvalidCall leaves the caller's image
    // unchanged.
    out = ArgbImage(src.width, src.height);
    if (vxd3d9::IsCompressedFormat(src.format)) {
        DecompressDxt(src.bits, src.pitch, src.format, src.width, src.height, out);
        return Status::Ok;
    }
    const uint32_t bytes = vxd3d9::BytesPerPixel(src.format);
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* row = src.bits + size_t(y) * src.pitch;
        uint32_t* o = &out.pixels[size_t(y) * src.width];
        // This format already matches the working form, so its pixels are loaded directly instead
        // of going through ReadPixel one at a time.
        if (src.format == D3DFMT_A8R8G8B8) {
            for (uint32_t x = 0; x < src.width; ++x) o[x] = LoadArgb(row + size_t(x) * 4);
            continue;
        }
        for (uint32_t x = 0; x < src.width; ++x)
            o[x] = vxd3d9::ReadPixel(src.format, row + size_t(x) * bytes, src.palette);
    }
    return Status::Ok;
}

Status WritePixels(const ArgbImage& src, uint32_t x0, uint32_t y0, const PixelRect& dst, DxtEncoder encoder) {
    if (!IsImageFormat(dst.format) || !dst.bits || (NeedsPalette(dst.format) && !dst.palette))
        return Status::InvalidCall;
    // The sums are taken in 64 bits: with x0 = 0xFFFFFFFF and a width of 2, a 32-bit sum would
    // wrap to 1 and pass.
    if (uint64_t(x0) + dst.width > src.width || uint64_t(y0) + dst.height > src.height) return Status::InvalidCall;
    if (vxd3d9::IsCompressedFormat(dst.format)) {
        CompressDxt(src, x0, y0, dst.width, dst.height, dst.format, dst.bits, dst.pitch, encoder);
        return Status::Ok;
    }
    const uint32_t bytes = vxd3d9::BytesPerPixel(dst.format);
    const bool palette = NeedsPalette(dst.format);
    // Images repeat colours: each distinct colour is searched for in the
    // palette once.
    std::unordered_map<uint32_t, uint32_t> nearest;
    for (uint32_t y = 0; y < dst.height; ++y) {
        uint8_t* row = dst.bits + size_t(y) * dst.pitch;
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t argb = src.At(x0 + x, y0 + y);
            uint8_t* out = row + size_t(x) * bytes;
            if (!palette) {
                vxd3d9::WritePixel(dst.format, argb, out, dst.palette);
                continue;
            }
            // The key is the full ARGB value, so colours that differ only in alpha get separate
            // entries.
            auto it = nearest.find(argb);
            if (it == nearest.end()) {
                uint8_t raw[4] = {};
                vxd3d9::WritePixel(dst.format, argb, raw, dst.palette);
                // Keeps the stored pixel with its first byte lowest; two bytes are enough for an
                // index with or without alpha. The loop below unpacks it in the same order, so
                // 0x8005 in a two-byte format is written as 0x05, then 0x80.
                it = nearest.emplace(argb, uint32_t(raw[0]) | uint32_t(raw[1]) << 8).first;
            }
            for (uint32_t b = 0; b < bytes; ++b) out[b] = uint8_t(it->second >> (8 * b));
        }
    }
    return Status::Ok;
}

// Copies only the bytes the pixels or blocks occupy, so padding between destination rows is left
// untouched. Nothing is checked here: both pitches must cover a row, and the two areas must not
// overlap because of memcpy.
void CopyStoredRows(const ConstPixelRect& src, uint8_t* dst, size_t dstPitch) {
    const size_t row = vxd3d9::RowPitch(src.format, src.width);
    for (uint32_t y = 0; y < vxd3d9::RowCount(src.format, src.height); ++y)
        std::memcpy(dst + y * dstPitch, src.bits + y * src.pitch, row);
}

}  // namespace vxd3dx
