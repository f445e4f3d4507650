#include "PixelConversion.h"

#include <bit>
#include <unordered_map>

namespace vxd3dx {

namespace {

uint32_t Widen(uint32_t raw, uint32_t mask)
{
    if (!mask)
        return 0;
    const uint32_t shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    return (((raw & mask) >> shift) * 255 + max / 2) / max;
}

uint32_t Narrow(uint32_t value8, uint32_t mask)
{
    if (!mask)
        return 0;
    const uint32_t shift = std::countr_zero(mask);
    const uint32_t max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift;
}

uint32_t Grey(uint32_t argb) { return (Red(argb) * 77 + Green(argb) * 150 + Blue(argb) * 29 + 128) >> 8; }

uint32_t Distance(uint32_t a, uint32_t b, bool withAlpha)
{
    auto d = [](uint32_t x, uint32_t y) { return (int(x) - int(y)) * (int(x) - int(y)); };
    uint32_t s = d(Red(a), Red(b)) + d(Green(a), Green(b)) + d(Blue(a), Blue(b));
    return withAlpha ? s + d(Alpha(a), Alpha(b)) : s;
}

uint32_t NearestEntry(const uint32_t* palette, uint32_t argb, bool withAlpha)
{
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (uint32_t i = 0; i < 256 && bestDistance; ++i) {
        uint32_t dist = Distance(palette[i], argb, withAlpha);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = i;
        }
    }
    return best;
}

uint32_t LoadRaw(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void StoreRaw(uint8_t* p, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint32_t DecodePixel(const PixelLayout& l, uint32_t raw, const uint32_t* palette)
{
    const uint32_t a = l.aMask ? Widen(raw, l.aMask) : 255;
    switch (l.kind) {
    case PixelKind::Luminance: {
        const uint32_t g = Widen(raw, l.rMask);
        return MakeArgb(a, g, g, g);
    }
    case PixelKind::Palette: {
        const uint32_t entry = palette[raw & 0xFF];
        return l.aMask ? (entry & 0xFFFFFF) | a << 24 : entry;
    }
    default:
        return MakeArgb(a, Widen(raw, l.rMask), Widen(raw, l.gMask), Widen(raw, l.bMask));
    }
}

uint32_t EncodePixel(const PixelLayout& l, uint32_t argb, const uint32_t* palette)
{
    const uint32_t a = Narrow(Alpha(argb), l.aMask);
    switch (l.kind) {
    case PixelKind::Luminance:
        return a | Narrow(Grey(argb), l.rMask);
    case PixelKind::Palette:
        return a | NearestEntry(palette, argb, l.aMask == 0);
    default:
        return a | Narrow(Red(argb), l.rMask) | Narrow(Green(argb), l.gMask) | Narrow(Blue(argb), l.bMask);
    }
}

Status ReadPixels(const ConstPixelRect& src, ArgbImage& out)
{
    const PixelLayout* l = FindLayout(src.format);
    if (!l || !src.bits || (l->kind == PixelKind::Palette && !src.palette))
        return Status::InvalidCall;
    out = ArgbImage(src.width, src.height);
    if (l->kind == PixelKind::Block) {
        DecompressDxt(src.bits, src.pitch, src.format, src.width, src.height, out);
        return Status::Ok;
    }
    const uint32_t bytes = l->bitsPerPixel / 8;
    for (uint32_t y = 0; y < src.height; ++y) {
        const uint8_t* row = src.bits + size_t(y) * src.pitch;
        uint32_t* o = &out.pixels[size_t(y) * src.width];
        if (src.format == fmt::A8R8G8B8) {
            for (uint32_t x = 0; x < src.width; ++x)
                o[x] = LoadRaw(row + size_t(x) * 4, 4);
            continue;
        }
        for (uint32_t x = 0; x < src.width; ++x)
            o[x] = DecodePixel(*l, LoadRaw(row + size_t(x) * bytes, bytes), src.palette);
    }
    return Status::Ok;
}

Status WritePixels(const ArgbImage& src, uint32_t x0, uint32_t y0, const PixelRect& dst, DxtEncoder encoder)
{
    const PixelLayout* l = FindLayout(dst.format);
    if (!l || !dst.bits || (l->kind == PixelKind::Palette && !dst.palette))
        return Status::InvalidCall;
    if (uint64_t(x0) + dst.width > src.width || uint64_t(y0) + dst.height > src.height)
        return Status::InvalidCall;
    if (l->kind == PixelKind::Block) {
        CompressDxt(src, x0, y0, dst.width, dst.height, dst.format, dst.bits, dst.pitch, encoder);
        return Status::Ok;
    }
    const uint32_t bytes = l->bitsPerPixel / 8;
    // Images repeat colours: each distinct colour is searched for once.
    std::unordered_map<uint32_t, uint32_t> nearest;
    for (uint32_t y = 0; y < dst.height; ++y) {
        uint8_t* row = dst.bits + size_t(y) * dst.pitch;
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t argb = src.At(x0 + x, y0 + y);
            uint32_t raw;
            if (l->kind == PixelKind::Palette) {
                auto it = nearest.find(argb);
                if (it == nearest.end())
                    it = nearest.emplace(argb, EncodePixel(*l, argb, dst.palette)).first;
                raw = it->second;
            } else {
                raw = EncodePixel(*l, argb, dst.palette);
            }
            StoreRaw(row + size_t(x) * bytes, bytes, raw);
        }
    }
    return Status::Ok;
}

}  // namespace vxd3dx
