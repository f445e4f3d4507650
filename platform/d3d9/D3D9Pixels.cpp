#include "D3D9Pixels.h"

#include <cstring>

#include "D3D9Formats.h"

namespace vxd3d9 {

namespace {

int ShiftOf(DWORD mask)
{
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Expands the masked field of raw to 8 bits by bit replication.
DWORD Expand(DWORD raw, DWORD mask)
{
    if (!mask)
        return 0;
    int shift = ShiftOf(mask);
    DWORD m = mask >> shift;
    DWORD v = (raw >> shift) & m;
    int bits = 0;
    while (m) {
        m >>= 1;
        ++bits;
    }
    if (bits >= 8)
        return v >> (bits - 8);
    DWORD out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return out >> (filled - 8);
}

// Packs an 8-bit value into the masked field, rounding to nearest.
DWORD Pack(DWORD value8, DWORD mask)
{
    if (!mask)
        return 0;
    int shift = ShiftOf(mask);
    DWORD m = mask >> shift;
    DWORD v = (value8 * m + 127) / 255;
    return (v << shift) & mask;
}

DWORD LoadRaw(const BYTE* src, UINT bytes)
{
    DWORD raw = 0;
    for (UINT i = 0; i < bytes; ++i)
        raw |= DWORD(src[i]) << (8 * i);
    return raw;
}

void StoreRaw(BYTE* dst, DWORD raw, UINT bytes)
{
    for (UINT i = 0; i < bytes; ++i)
        dst[i] = BYTE(raw >> (8 * i));
}

BYTE NearestPaletteIndex(D3DCOLOR colour, const PALETTEENTRY* palette)
{
    if (!palette)
        return 0;
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int best = 0;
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

} // namespace

bool CanConvertPixels(D3DFORMAT format)
{
    const FormatInfo* info = FindFormat(format);
    if (!info || info->bitsPerPixel > 32)
        return false;
    switch (info->kind) {
    case FormatKind::Colour:
    case FormatKind::Alpha:
    case FormatKind::Luminance:
    case FormatKind::Palette:
        return true;
    default:
        return false;
    }
}

D3DCOLOR ReadPixel(D3DFORMAT format, const BYTE* src, const PALETTEENTRY* palette)
{
    const FormatInfo* info = FindFormat(format);
    if (!info || !CanConvertPixels(format))
        return 0;
    DWORD raw = LoadRaw(src, info->bitsPerPixel / 8);
    DWORD a = info->alphaMask ? Expand(raw, info->alphaMask) : 0xFF;
    switch (info->kind) {
    case FormatKind::Alpha:
        return D3DCOLOR_ARGB(a, 0, 0, 0);
    case FormatKind::Luminance: {
        DWORD l = Expand(raw, info->redMask);
        return D3DCOLOR_ARGB(a, l, l, l);
    }
    case FormatKind::Palette: {
        DWORD index = raw & info->redMask;
        if (!palette)
            return D3DCOLOR_ARGB(a, 0, 0, 0);
        const PALETTEENTRY& e = palette[index];
        // A P8 surface takes its alpha from the palette's flags byte.
        if (!info->alphaMask)
            a = e.peFlags;
        return D3DCOLOR_ARGB(a, e.peRed, e.peGreen, e.peBlue);
    }
    default:
        return D3DCOLOR_ARGB(a, Expand(raw, info->redMask), Expand(raw, info->greenMask),
                             Expand(raw, info->blueMask));
    }
}

void WritePixel(D3DFORMAT format, D3DCOLOR colour, BYTE* dst, const PALETTEENTRY* palette)
{
    const FormatInfo* info = FindFormat(format);
    if (!info || !CanConvertPixels(format))
        return;
    DWORD a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    DWORD raw = 0;
    switch (info->kind) {
    case FormatKind::Alpha:
        raw = Pack(a, info->alphaMask);
        break;
    case FormatKind::Luminance: {
        DWORD l = (299 * r + 587 * g + 114 * b + 500) / 1000;
        raw = Pack(l, info->redMask) | Pack(a, info->alphaMask);
        break;
    }
    case FormatKind::Palette:
        raw = NearestPaletteIndex(colour, palette) | Pack(a, info->alphaMask);
        break;
    default:
        raw = Pack(a, info->alphaMask) | Pack(r, info->redMask) | Pack(g, info->greenMask) | Pack(b, info->blueMask);
        break;
    }
    StoreRaw(dst, raw, info->bitsPerPixel / 8);
}

} // namespace vxd3d9
