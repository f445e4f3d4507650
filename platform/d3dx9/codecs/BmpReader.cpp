// BMP files: every header kind in use (OS/2 12, 16 and 64 bytes; Windows 40,
// 52, 56, 108 and 124), bottom-up and top-down rows, palettes of 1/2/4/8-bit
// pixels, 16/24/32-bit pixels under any contiguous bit-field masks (alpha
// included), and run-length data (RLE4, RLE8, OS/2 RLE24) with deltas and end
// markers. The pixel-offset field says where the pixels start; whatever lies
// between the palette and that offset is skipped.
//
// Index:
//   Layout     - the header walk: every field checked against the file
//   Pixels     - rows of uncompressed pixels
//   Run-length - the RLE walk (also run, without output, by the header read)
#include "CodecSupport.h"
#include "ImageCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vxd3dx {

using codec::Channel;
using codec::Le16;
using codec::Le32;

namespace {

// ---------------------------------------------------------------------------
// Layout

enum class Coding { Plain, Fields, Rle8, Rle4, Rle24 };

// Densities past this (25 400 dots an inch) only come from a damaged header.
constexpr int64_t kMaxPixelsPerMetre = 1000000;
// A run-length pair yields at most 255 pixels from two bytes; deltas and an
// early end can skip more, but no real file skips this much.
constexpr uint64_t kRlePixelsPerByte = 1024;

struct BmpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    Coding coding = Coding::Plain;
    Channel channels[4];  // red, green, blue, alpha
    uint32_t palette[256] = {};
    uint32_t paletteEntries = 0;
    size_t pixelStart = 0;
    size_t pixelBytes = 0;  // bytes of pixel data the reader may use
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

bool IsOs2Header(uint32_t headerSize) {
    return headerSize == 12 || headerSize == 16 || headerSize == 64;
}

D3DFORMAT FormatOf(const BmpLayout& l) {
    if (l.bits <= 8) return D3DFMT_P8;
    if (l.bits == 24) return D3DFMT_R8G8B8;
    const bool alpha = l.channels[3].max != 0;
    if (l.bits == 32) return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    const uint32_t r = l.channels[0].mask, g = l.channels[1].mask, b = l.channels[2].mask, a = l.channels[3].mask;
    if (r == 0xF800 && g == 0x07E0 && b == 0x001F && !a) return D3DFMT_R5G6B5;
    if (r == 0x0F00 && g == 0x00F0 && b == 0x000F && a == 0xF000) return D3DFMT_A4R4G4B4;
    return alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
}

Status ReadLayout(const uint8_t* d, size_t size, BmpLayout& l) {
    if (size < 18 || d[0] != 'B' || d[1] != 'M') return Status::InvalidData;
    // A file-size field larger than the file says the file was cut short.
    if (Le32(d + 2) > size) return Status::InvalidData;
    const uint32_t offset = Le32(d + 10);
    const uint32_t hs = Le32(d + 14);
    static constexpr uint32_t kHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), hs) == std::end(kHeaderSizes) || size < 14 + hs)
        return Status::InvalidData;
    const bool os2 = IsOs2Header(hs);

    int64_t width, height;
    uint32_t planes, compression = 0, imageSize = 0, colorsUsed = 0;
    if (hs == 12) {
        width = Le16(d + 18);
        height = Le16(d + 20);
        planes = Le16(d + 22);
        l.bits = Le16(d + 24);
    } else {
        width = int32_t(Le32(d + 18));
        height = int32_t(Le32(d + 22));
        planes = Le16(d + 26);
        l.bits = Le16(d + 28);
        if (hs >= 40) {
            compression = Le32(d + 30);
            imageSize = Le32(d + 34);
            const int64_t xDensity = int32_t(Le32(d + 38)), yDensity = int32_t(Le32(d + 42));
            if (std::abs(xDensity) > kMaxPixelsPerMetre || std::abs(yDensity) > kMaxPixelsPerMetre)
                return Status::InvalidData;
            colorsUsed = Le32(d + 46);
        }
    }
    if (planes != 1 || width <= 0 || height == 0) return Status::InvalidData;
    l.topDown = height < 0;
    height = std::abs(height);
    if (width > kMaxImageSide || height > kMaxImageSide) return Status::InvalidData;
    l.width = uint32_t(width);
    l.height = uint32_t(height);

    // Compression codes mean different things to the two header families.
    switch (compression) {
        case 0: l.coding = Coding::Plain; break;
        case 1: l.coding = Coding::Rle8; break;
        case 2: l.coding = Coding::Rle4; break;
        case 3:
            if (os2) return Status::InvalidData;  // OS/2's 1-D Huffman
            l.coding = Coding::Fields;
            break;
        case 4:
            if (!os2) return Status::InvalidData;  // Windows' embedded JPG
            l.coding = Coding::Rle24;
            break;
        case 6:
            if (os2) return Status::InvalidData;
            l.coding = Coding::Fields;
            break;
        default: return Status::InvalidData;  // embedded PNG and the rest
    }
    const uint32_t b = l.bits;
    bool bitsFit = false;
    switch (l.coding) {
        case Coding::Plain: bitsFit = b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32; break;
        case Coding::Fields: bitsFit = b == 16 || b == 32; break;
        case Coding::Rle8: bitsFit = b == 8; break;
        case Coding::Rle4: bitsFit = b == 4; break;
        case Coding::Rle24: bitsFit = b == 24; break;
    }
    const bool rle = l.coding == Coding::Rle8 || l.coding == Coding::Rle4 || l.coding == Coding::Rle24;
    if (!bitsFit || (rle && l.topDown)) return Status::InvalidData;

    // Bit-field masks: inside headers of 52 bytes and more (alpha from 56 on),
    // after a 40-byte header (three, or four with the alpha code 6).
    uint32_t masks[4] = {};
    size_t afterHeader = 0;
    if (l.coding == Coding::Fields) {
        const uint32_t inHeader = hs >= 56 ? 4 : hs >= 52 ? 3 : 0;
        const uint32_t wanted = (compression == 6 || inHeader == 4) ? 4 : 3;
        afterHeader = wanted > inHeader ? size_t(wanted - inHeader) * 4 : 0;
        if (size < 54 + size_t(wanted) * 4) return Status::InvalidData;
        for (uint32_t i = 0; i < wanted; ++i) masks[i] = Le32(d + 54 + i * 4);
    } else if (b == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (b == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    const uint64_t pixelMask = b >= 32 ? 0xFFFFFFFFull : (uint64_t(1) << b) - 1;
    for (int i = 0; i < 4; ++i)
        if ((masks[i] & ~pixelMask) || !l.channels[i].Set(masks[i])) return Status::InvalidData;

    // The palette: three-byte entries after an OS/2 1.x header, four after
    // the others. Without a count, as many as the pixels address or as fit
    // before the pixel data, whichever is fewer.
    const size_t paletteStart = 14 + size_t(hs) + afterHeader;
    if (offset < paletteStart || offset > size) return Status::InvalidData;
    const size_t entrySize = hs == 12 ? 3 : 4;
    const size_t room = (offset - paletteStart) / entrySize;
    if (colorsUsed > room) return Status::InvalidData;
    if (b <= 8) {
        const uint32_t addressable = 1u << b;
        l.paletteEntries = uint32_t(std::min<size_t>(colorsUsed ? colorsUsed : addressable, room));
        l.paletteEntries = std::min(l.paletteEntries, addressable);
        if (l.paletteEntries == 0) return Status::InvalidData;
        // Indices past the palette give opaque black.
        std::fill(std::begin(l.palette), std::end(l.palette), MakeArgb(255, 0, 0, 0));
        for (uint32_t i = 0; i < l.paletteEntries; ++i) {
            const uint8_t* e = d + paletteStart + i * entrySize;
            l.palette[i] = MakeArgb(255, e[2], e[1], e[0]);
        }
    }

    l.pixelStart = offset;
    l.pixelBytes = size - offset;
    if (imageSize > l.pixelBytes) return Status::InvalidData;
    if (rle) {
        if (imageSize) l.pixelBytes = imageSize;
        if (!codec::FileJustifies(uint64_t(l.width) * l.height, l.pixelBytes, kRlePixelsPerByte))
            return Status::InvalidData;
    } else {
        // Every row but the last needs its padding; the last only its pixels.
        const uint64_t stride = (uint64_t(l.width) * b + 31) / 32 * 4;
        const uint64_t needed = stride * (l.height - 1) + (uint64_t(l.width) * b + 7) / 8;
        if (needed > l.pixelBytes) return Status::InvalidData;
    }
    l.format = FormatOf(l);
    return Status::Ok;
}

// ---------------------------------------------------------------------------
// Pixels

uint32_t FieldsPixel(const BmpLayout& l, uint32_t v) {
    const Channel* c = l.channels;
    return MakeArgb(c[3].Scale(v, 255), c[0].Scale(v, 0), c[1].Scale(v, 0), c[2].Scale(v, 0));
}

void ReadPlain(const uint8_t* data, const BmpLayout& l, ArgbImage& out) {
    const uint32_t b = l.bits;
    const size_t stride = (size_t(l.width) * b + 31) / 32 * 4;
    for (uint32_t row = 0; row < l.height; ++row) {
        const uint8_t* s = data + l.pixelStart + size_t(row) * stride;
        uint32_t* dst = &out.At(0, l.topDown ? row : l.height - 1 - row);
        if (b <= 8) {
            const uint32_t perByte = 8 / b, mask = (1u << b) - 1;
            for (uint32_t x = 0; x < l.width; ++x) {
                const uint32_t shift = 8 - b * (x % perByte + 1);
                dst[x] = l.palette[(s[x / perByte] >> shift) & mask];
            }
        } else if (b == 24) {
            for (uint32_t x = 0; x < l.width; ++x, s += 3) dst[x] = MakeArgb(255, s[2], s[1], s[0]);
        } else if (b == 16) {
            for (uint32_t x = 0; x < l.width; ++x, s += 2) dst[x] = FieldsPixel(l, Le16(s));
        } else {
            for (uint32_t x = 0; x < l.width; ++x, s += 4) dst[x] = FieldsPixel(l, Le32(s));
        }
    }
}

// ---------------------------------------------------------------------------
// Run-length

// Walks the run-length data; with `out` null it only proves the data sound.
// Rows count from the bottom. Runs may not cross the row's end or the last
// row; data that stops before the end marker or the last row is refused.
Status WalkRle(const uint8_t* data, const BmpLayout& l, ArgbImage* out) {
    const uint8_t* p = data + l.pixelStart;
    const size_t n = l.pixelBytes;
    const bool rgb = l.coding == Coding::Rle24;
    const uint32_t w = l.width, h = l.height;
    size_t i = 0;
    uint32_t x = 0, y = 0;
    auto put = [&](uint32_t px) {
        if (out) out->At(x, h - 1 - y) = px;
        ++x;
    };
    auto index = [&](const uint8_t* s, uint32_t k) {
        return l.coding == Coding::Rle4 ? l.palette[(k & 1) ? (s[k / 2] & 15) : (s[k / 2] >> 4)] : l.palette[s[k]];
    };
    for (;;) {
        if (i >= n) return y >= h ? Status::Ok : Status::InvalidData;
        const uint32_t count = p[i++];
        if (count) {
            const size_t valueBytes = rgb ? 3 : 1;
            if (n - i < valueBytes || y >= h || count > w - x) return Status::InvalidData;
            const uint8_t* v = p + i;
            i += valueBytes;
            if (rgb) {
                const uint32_t px = MakeArgb(255, v[2], v[1], v[0]);
                for (uint32_t k = 0; k < count; ++k) put(px);
            } else if (l.coding == Coding::Rle4) {
                const uint32_t pair[2] = {l.palette[v[0] >> 4], l.palette[v[0] & 15]};
                for (uint32_t k = 0; k < count; ++k) put(pair[k & 1]);
            } else {
                for (uint32_t k = 0; k < count; ++k) put(l.palette[v[0]]);
            }
            continue;
        }
        if (i >= n) return Status::InvalidData;
        const uint32_t code = p[i++];
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of bitmap: the rest keeps its fill
            return Status::Ok;
        } else if (code == 2) {  // delta
            if (n - i < 2) return Status::InvalidData;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (x > w || y > h || (y == h && x > 0)) return Status::InvalidData;
        } else {  // a literal run of `code` pixels, padded to a 16-bit boundary
            size_t bytes = l.coding == Coding::Rle4 ? (code + 1) / 2 : rgb ? code * 3 : code;
            bytes += bytes & 1;
            if (n - i < bytes || y >= h || code > w - x) return Status::InvalidData;
            const uint8_t* s = p + i;
            for (uint32_t k = 0; k < code; ++k)
                put(rgb ? MakeArgb(255, s[k * 3 + 2], s[k * 3 + 1], s[k * 3]) : index(s, k));
            i += bytes;
        }
    }
}

}  // namespace

Status ReadBmp(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    if (!data) return Status::InvalidData;
    BmpLayout l;
    if (ReadLayout(data, size, l) != Status::Ok) return Status::InvalidData;
    const bool rle = l.coding == Coding::Rle8 || l.coding == Coding::Rle4 || l.coding == Coding::Rle24;
    // The header read walks the runs too, so it fails exactly where the load
    // would; the walk allocates nothing.
    if (rle && WalkRle(data, l, nullptr) != Status::Ok) return Status::InvalidData;
    if (out) {
        // Pixels a run-length file skips (deltas, early end) show palette
        // entry 0, the file's background.
        ArgbImage img(l.width, l.height, rle && l.bits <= 8 ? l.palette[0] : MakeArgb(255, 0, 0, 0));
        if (rle)
            WalkRle(data, l, &img);
        else
            ReadPlain(data, l, img);
        *out = std::move(img);
    }
    header.width = l.width;
    header.height = l.height;
    header.format = l.format;
    header.fileFormat = D3DXIFF_BMP;
    return Status::Ok;
}

}  // namespace vxd3dx
