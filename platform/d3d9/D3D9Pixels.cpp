/*
 * Converts single pixels between packed formats and 32-bit ARGB, and edits depth and stencil words
 * in place. On the colour side a pixel's bytes are gathered into one DWORD, and each channel then
 * passes through its mask from the format table by Expand when reading or Pack when writing. The
 * depth side asks LayoutOf for bit counts and derives its shifts and masks from them. Nothing is
 * remembered between calls: pixel memory and palettes belong to the caller, and formats that don't
 * fit a function read as zero or leave the destination untouched.
 */
#include "D3D9Pixels.h"

#include <cstdint>
#include <cstring>

#include "D3D9Formats.h"

namespace vxd3d9 {

namespace {

// Counts the zero bits below the mask's lowest set bit, so 0x07E0 gives 5. The test for a zero
// mask ends the loop, which would otherwise never find a set bit.
int ShiftOf(DWORD mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Expands the masked field of raw to 8 bits by bit replication.
DWORD Expand(DWORD raw, DWORD mask) {
    if (!mask) return 0;
    int shift = ShiftOf(mask);
    DWORD m = mask >> shift;
    DWORD v = (raw >> shift) & m;
    // Measures the field's width by using up m, so v must be taken from it first.
    int bits = 0;
    while (m) {
        m >>= 1;
        ++bits;
    }
    if (bits >= 8) return v >> (bits - 8);
    DWORD out = 0;
    int filled = 0;
    // Repeats the field until at least 8 bits are filled, then drops the surplus low bits. The
    // 5-bit value 10011 becomes 1001110011 after two rounds, and shifting out 2 bits leaves
    // 10011100. This way 0 stays 0 and a full field reaches 255.
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return out >> (filled - 8);
}

// Packs an 8-bit value into the masked field, rounding to nearest.
DWORD Pack(DWORD value8, DWORD mask) {
    if (!mask) return 0;
    int shift = ShiftOf(mask);
    DWORD m = mask >> shift;
    // Adding 127 before dividing by 255 rounds to nearest: 128 into a 5-bit field gives 4095 / 255
    // = 16, and 255 gives the full 31.
    DWORD v = (value8 * m + 127) / 255;
    return (v << shift) & mask;
}

// Assembles the pixel with its lowest byte first, so bytes 34 12 (hex) give 0x1234. Going byte by
// byte puts no alignment demand on src and reads nothing past the pixel. bytes must not exceed 4,
// the width of raw.
DWORD LoadRaw(const BYTE* src, UINT bytes) {
    DWORD raw = 0;
    for (UINT i = 0; i < bytes; ++i) raw |= DWORD(src[i]) << (8 * i);
    return raw;
}

void StoreRaw(BYTE* dst, DWORD raw, UINT bytes) {
    for (UINT i = 0; i < bytes; ++i) dst[i] = BYTE(raw >> (8 * i));
}

BYTE NearestPaletteIndex(D3DCOLOR colour, const PALETTEENTRY* palette) {
    if (!palette) return 0;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int best = 0;
    // A negative distance means no candidate yet, so entry 0 is always taken first. The strict
    // comparison below keeps the lowest index on a tie. Alpha plays no part, and the palette must
    // hold 256 entries.
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        long dr = palette[i].peRed - r, dg = palette[i].peGreen - g, db = palette[i].peBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return BYTE(best);
}

}  // namespace

bool CanConvertPixels(D3DFORMAT format) {
    const FormatInfo* info = FindFormat(format);
    // Pixels travel through a single DWORD, hence the 32-bit limit.
    if (!info || info->bitsPerPixel > 32) return false;
    switch (info->kind) {
        case FormatKind::Colour:
        case FormatKind::Alpha:
        case FormatKind::Luminance:
        case FormatKind::Palette: return true;
        default: return false;
    }
}

D3DCOLOR ReadPixel(D3DFORMAT format, const BYTE* src, const PALETTEENTRY* palette) {
    const FormatInfo* info = FindFormat(format);
    if (!info || !CanConvertPixels(format)) return 0;
    DWORD raw = LoadRaw(src, info->bitsPerPixel / 8);
    DWORD a = info->alphaMask ? Expand(raw, info->alphaMask) : 0xFF;
    switch (info->kind) {
        case FormatKind::Alpha: return D3DCOLOR_ARGB(a, 0, 0, 0);
        case FormatKind::Luminance: {
            DWORD l = Expand(raw, info->redMask);
            return D3DCOLOR_ARGB(a, l, l, l);
        }
        case FormatKind::Palette: {
            // The red mask doubles as the index field. It is applied without a shift, so the index
            // has to occupy the lowest bits of the pixel.
            DWORD index = raw & info->redMask;
            if (!palette) return D3DCOLOR_ARGB(a, 0, 0, 0);
            const PALETTEENTRY& e = palette[index];
            // A P8 surface takes its alpha from the palette's flags byte.
            if (!info->alphaMask) a = e.peFlags;
            return D3DCOLOR_ARGB(a, e.peRed, e.peGreen, e.peBlue);
        }
        default:
            return D3DCOLOR_ARGB(a, Expand(raw, info->redMask), Expand(raw, info->greenMask),
                                 Expand(raw, info->blueMask));
    }
}

void WritePixel(D3DFORMAT format, D3DCOLOR colour, BYTE* dst, const PALETTEENTRY* palette) {
    const FormatInfo* info = FindFormat(format);
    if (!info || !CanConvertPixels(format)) return;
    DWORD a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    DWORD raw = 0;
    switch (info->kind) {
        case FormatKind::Alpha: raw = Pack(a, info->alphaMask); break;
        case FormatKind::Luminance: {
            // The weights add up to 1000 and the 500 rounds, so white stays 255 and pure red gives
            // 76745 / 1000 = 76.
            DWORD l = (299 * r + 587 * g + 114 * b + 500) / 1000;
            raw = Pack(l, info->redMask) | Pack(a, info->alphaMask);
            break;
        }
        case FormatKind::Palette: raw = NearestPaletteIndex(colour, palette) | Pack(a, info->alphaMask); break;
        default:
            // Pack returns 0 for a channel the format lacks, and bits that no mask covers are
            // stored as zero.
            raw =
                Pack(a, info->alphaMask) | Pack(r, info->redMask) | Pack(g, info->greenMask) | Pack(b, info->blueMask);
            break;
    }
    StoreRaw(dst, raw, info->bitsPerPixel / 8);
}

}  // namespace vxd3d9

namespace vxd3d9 {

namespace {

// Depth bits, stencil bits and the word size of a depth format.
struct DepthLayout {
    UINT depthBits;
    UINT stencilBits;
    UINT bytes;
    bool floating;
};

// Fills layout only for depth formats. On false it is left uninitialised, so callers must return
// before using it.
bool LayoutOf(D3DFORMAT format, DepthLayout& layout) {
    const FormatInfo* info = FindFormat(format);
    if (!info || info->kind != FormatKind::Depth) return false;
    layout.depthBits = info->depthBits;
    layout.stencilBits = info->stencilBits;
    layout.bytes = info->bitsPerPixel / 8;
    layout.floating = format == D3DFMT_D32F_LOCKABLE || format == D3DFMT_D24FS8;
    return true;
}

}  // namespace

void WriteDepthStencil(D3DFORMAT format, BYTE* dst, float depth, bool writeDepth, DWORD stencil, bool writeStencil) {
    DepthLayout l;
    if (!LayoutOf(format, l)) return;
    // This format holds a plain float and no stencil, so it skips the integer packing and ignores
    // the stencil arguments.
    if (format == D3DFMT_D32F_LOCKABLE) {
        if (writeDepth) {
            float d = depth < 0.0f ? 0.0f : depth > 1.0f ? 1.0f : depth;
            std::memcpy(dst, &d, 4);
        }
        return;
    }
    // The old word is loaded first so that whichever part isn't being written survives the store.
    DWORD word = LoadRaw(dst, l.bytes);
    UINT depthShift = l.bytes * 8 - l.depthBits;
    if (writeDepth) {
        double d = depth < 0.0f ? 0.0 : depth > 1.0f ? 1.0 : double(depth);
        // The 64-bit shift keeps a 32-bit depth field defined. Doubles hold its full range, which
        // a float could not: 1.0 scales to 4294967295.5 and truncates to 0xFFFFFFFF. With 16 bits,
        // 0.5 becomes 32768.
        uint64_t maxValue = (uint64_t(1) << l.depthBits) - 1;
        DWORD value = DWORD(d * double(maxValue) + 0.5);
        DWORD mask = DWORD(maxValue << depthShift);
        word = (word & ~mask) | ((value << depthShift) & mask);
    }
    if (writeStencil && l.stencilBits) {
        DWORD mask = (DWORD(1) << l.stencilBits) - 1;
        word = (word & ~mask) | (stencil & mask);
    }
    StoreRaw(dst, word, l.bytes);
}

void FillDepthStencil(D3DFORMAT format, BYTE* dst, UINT count, float depth, bool writeDepth, DWORD stencil,
                      bool writeStencil) {
    DepthLayout l;
    // The two probe words below are 4 bytes long, so a wider format must not get past here.
    if (!LayoutOf(format, l) || l.bytes > 4) return;
    // Every word has the same bits replaced by the same values: which ones
    // shows in an all-zero and an all-one word written once each.
    BYTE zeros[4] = {}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    WriteDepthStencil(format, zeros, depth, writeDepth, stencil, writeStencil);
    WriteDepthStencil(format, ones, depth, writeDepth, stencil, writeStencil);
    // Bits that differ between the two results were left alone and go into keep. Writing only
    // depth 1.0 to D24S8 gives FFFFFF00 and FFFFFFFF, so set is FFFFFF00 and keep is FF. When keep
    // is 0 the loop stores set without reading the destination.
    const DWORD set = LoadRaw(zeros, l.bytes), keep = set ^ LoadRaw(ones, l.bytes);
    for (UINT i = 0; i < count; ++i, dst += l.bytes)
        StoreRaw(dst, keep ? (LoadRaw(dst, l.bytes) & keep) | set : set, l.bytes);
}

float ReadDepth(D3DFORMAT format, const BYTE* src) {
    DepthLayout l;
    if (!LayoutOf(format, l)) return 0.0f;
    if (format == D3DFMT_D32F_LOCKABLE) {
        float d;
        std::memcpy(&d, src, 4);
        return d;
    }
    DWORD word = LoadRaw(src, l.bytes);
    uint64_t maxValue = (uint64_t(1) << l.depthBits) - 1;
    // Undoes the scaling in WriteDepthStencil. The round trip is only as exact as the field: 0.5
    // in 16 bits returns as 32768 / 65535, slightly above 0.5.
    return float(double(word >> (l.bytes * 8 - l.depthBits)) / double(maxValue));
}

DWORD ReadStencil(D3DFORMAT format, const BYTE* src) {
    DepthLayout l;
    if (!LayoutOf(format, l) || !l.stencilBits) return 0;
    return LoadRaw(src, l.bytes) & ((DWORD(1) << l.stencilBits) - 1);
}

}  // namespace vxd3d9
