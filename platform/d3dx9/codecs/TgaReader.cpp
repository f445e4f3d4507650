// TGA files: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11)
// images, raw or run-length, from any of the four origins. Colour maps of
// 15, 16, 24 or 32 bits start at their first-index field; a map carried by a
// true-colour or grey image is skipped. The image ID is skipped.
#include "CodecSupport.h"
#include "ImageCodecs.h"

#include <algorithm>
#include <vector>

namespace vxd3dx {

using codec::Le16;
using codec::Widen5;

namespace {

struct TgaLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    uint32_t bytesPerPixel = 0;
    bool rle = false;
    bool rightToLeft = false;
    bool topDown = false;
    bool alpha = false;  // the file's alpha bits are to be honoured
    uint32_t mapFirst = 0;
    uint32_t mapLength = 0;
    uint32_t mapBytes = 0;
    size_t mapStart = 0;
    size_t pixelStart = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

uint32_t BytesFor(uint32_t bits) {
    return bits == 15 ? 2 : bits / 8;
}

// A 15/16-bit pixel (or map entry): x RRRRR GGGGG BBBBB, little-endian,
// the top bit alpha when the image says it has an alpha bit.
uint32_t From16(const uint8_t* s, bool alpha) {
    const uint32_t v = Le16(s);
    const uint32_t a = alpha ? ((v & 0x8000) ? 255 : 0) : 255;
    return MakeArgb(a, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
}

// A stored colour of `bytes` bytes (BGR order, alpha last).
uint32_t FromStored(const uint8_t* s, uint32_t bytes, bool alpha) {
    switch (bytes) {
        case 2: return From16(s, alpha);
        case 3: return MakeArgb(255, s[2], s[1], s[0]);
        default: return MakeArgb(alpha ? s[3] : 255, s[2], s[1], s[0]);
    }
}

Status ReadLayout(const uint8_t* d, size_t size, TgaLayout& l) {
    if (!d || size < 18) return Status::InvalidData;
    const uint32_t idLength = d[0], mapType = d[1], type = d[2];
    const uint32_t bits = d[16], descriptor = d[17];
    l.type = type & 7;
    l.rle = (type & 8) != 0;
    if (type != l.type && type != (l.type | 8)) return Status::InvalidData;
    if (mapType > 1 || (descriptor & 0xC0)) return Status::InvalidData;  // interleaving died with the 1980s
    l.mapFirst = Le16(d + 3);
    l.mapLength = mapType ? Le16(d + 5) : 0;
    const uint32_t mapBits = d[7];
    l.width = Le16(d + 12);
    l.height = Le16(d + 14);
    if (!l.width || !l.height || l.width > kMaxImageSide || l.height > kMaxImageSide) return Status::InvalidData;
    l.rightToLeft = (descriptor & 0x10) != 0;
    l.topDown = (descriptor & 0x20) != 0;
    const uint32_t alphaBits = descriptor & 0x0F;

    switch (l.type) {
        case 1:
            if (!mapType || bits != 8 || !l.mapLength) return Status::InvalidData;
            l.format = D3DFMT_P8;
            l.alpha = mapBits == 32 || (mapBits == 16 && alphaBits);
            break;
        case 2:
            if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return Status::InvalidData;
            l.alpha = bits == 32 ? alphaBits != 0 : bits == 16 && alphaBits != 0;
            l.format = bits == 24   ? D3DFMT_R8G8B8
                       : bits == 32 ? (l.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
                                    : (l.alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5);
            break;
        case 3:
            if (bits != 8 && bits != 16) return Status::InvalidData;
            l.alpha = bits == 16;
            l.format = bits == 8 ? D3DFMT_L8 : D3DFMT_A8L8;
            break;
        default: return Status::InvalidData;
    }
    if (mapType && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return Status::InvalidData;
    l.bytesPerPixel = BytesFor(bits);
    l.mapBytes = BytesFor(mapBits);
    l.mapStart = 18 + idLength;
    l.pixelStart = l.mapStart + size_t(l.mapLength) * l.mapBytes;
    if (l.pixelStart > size) return Status::InvalidData;
    if (!l.rle && uint64_t(l.width) * l.height * l.bytesPerPixel > size - l.pixelStart) return Status::InvalidData;
    return Status::Ok;
}

// Calls `emit(count, stored, repeat)` for each packet of a run-length
// stream, in order; the stored bytes are checked to be present and the packets
// to cover exactly the image. With raw data, one packet holds it all.
template <typename Emit>
Status WalkPackets(const uint8_t* d, size_t size, const TgaLayout& l, Emit emit) {
    const uint64_t total = uint64_t(l.width) * l.height;
    const uint32_t bpp = l.bytesPerPixel;
    if (!l.rle) {
        emit(total, d + l.pixelStart, false);
        return Status::Ok;
    }
    size_t i = l.pixelStart;
    uint64_t done = 0;
    while (done < total) {
        if (i >= size) return Status::InvalidData;
        const uint32_t head = d[i++];
        const uint32_t count = (head & 0x7F) + 1;
        const bool repeat = (head & 0x80) != 0;
        const size_t bytes = size_t(repeat ? 1 : count) * bpp;
        if (size - i < bytes || count > total - done) return Status::InvalidData;
        emit(uint64_t(count), d + i, repeat);
        i += bytes;
        done += count;
    }
    return Status::Ok;
}

}  // namespace

Status ReadTga(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    TgaLayout l;
    if (ReadLayout(data, size, l) != Status::Ok) return Status::InvalidData;
    // The packets are walked once without output, so a stream that runs out
    // is refused before the image is allocated (and by the header read too).
    if (WalkPackets(data, size, l, [](uint64_t, const uint8_t*, bool) {}) != Status::Ok) return Status::InvalidData;
    if (out) {
        // The colour map by index; indices outside it give opaque black.
        std::vector<uint32_t> map;
        if (l.type == 1) {
            map.assign(256, MakeArgb(255, 0, 0, 0));
            for (uint32_t k = 0; k < l.mapLength; ++k) {
                const uint32_t index = l.mapFirst + k;
                if (index < 256)
                    map[index] = FromStored(data + l.mapStart + size_t(k) * l.mapBytes, l.mapBytes, l.alpha);
            }
        }
        auto decode = [&](const uint8_t* s) {
            switch (l.type) {
                case 1: return map[s[0]];
                case 3: return MakeArgb(l.alpha ? s[1] : 255, s[0], s[0], s[0]);
                default: return FromStored(s, l.bytesPerPixel, l.alpha);
            }
        };
        ArgbImage img(l.width, l.height);
        const uint32_t w = l.width, h = l.height;
        // Pixels arrive in stored order: a cursor walks the rows.
        auto rowAt = [&](uint32_t sy) { return &img.At(0, l.topDown ? sy : h - 1 - sy); };
        uint32_t sx = 0, sy = 0;
        uint32_t* row = rowAt(0);
        auto put = [&](uint32_t px) {
            row[l.rightToLeft ? w - 1 - sx : sx] = px;
            if (++sx == w) {
                sx = 0;
                if (++sy < h) row = rowAt(sy);
            }
        };
        if (!l.rle && l.type == 2 && l.bytesPerPixel >= 3 && !l.rightToLeft) {
            // Plain true colour, the common case: whole rows at a time.
            const size_t stride = size_t(w) * l.bytesPerPixel;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* s = data + l.pixelStart + y * stride;
                uint32_t* d = rowAt(y);
                if (l.bytesPerPixel == 3) {
                    for (uint32_t x = 0; x < w; ++x, s += 3) d[x] = MakeArgb(255, s[2], s[1], s[0]);
                } else {
                    const uint32_t opaque = l.alpha ? 0 : 0xFF000000u;
                    for (uint32_t x = 0; x < w; ++x, s += 4)
                        d[x] = (uint32_t(s[3]) << 24 | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0]) | opaque;
                }
            }
            *out = std::move(img);
        } else {
            WalkPackets(data, size, l, [&](uint64_t count, const uint8_t* s, bool repeat) {
                if (repeat) {
                    const uint32_t px = decode(s);
                    for (uint64_t k = 0; k < count; ++k) put(px);
                } else {
                    for (uint64_t k = 0; k < count; ++k, s += l.bytesPerPixel) put(decode(s));
                }
            });
            *out = std::move(img);
        }
    }
    header.width = l.width;
    header.height = l.height;
    header.format = l.format;
    header.fileFormat = D3DXIFF_TGA;
    return Status::Ok;
}

}  // namespace vxd3dx
