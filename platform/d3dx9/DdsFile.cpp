/*
 * Reads and writes DDS files, turning header fields into a DdsLayout and back. ParseDds accepts a
 * header only if every level it promises lies within the data; DdsLevel relies on that and checks
 * nothing itself. Reader and writer both take positions from DdsLayout::Offset, so they agree on
 * where a level lies. On any error both ParseDds and WriteDds leave their output argument
 * unchanged.
 */
#include "DdsFile.h"

#include "D3D9Formats.h"

namespace vxd3dx {

namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "

// Header flags.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000;
constexpr uint32_t kMipMapCount = 0x20000, kLinearSize = 0x80000;
// Pixel-format flags.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;
// Caps.
constexpr uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
// kAllFaces is six bits, one for each face of the cube.
constexpr uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;

using vxd3d9::FormatKind;

// Formats described by masks, in the order a header is matched against them.
constexpr D3DFORMAT kMaskFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,      D3DFMT_R5G6B5,      D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4,    D3DFMT_R3G3B2,      D3DFMT_A8R3G3B2,
    D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_A8,
    D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,        D3DFMT_L16,
};

// Built from single bytes, so neither the alignment of p nor the machine's byte order matters.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// pf is the pixel-format block, at byte 76 of the file, so pf + 4 is the header's byte 80 and pf +
// 8 its FourCC at byte 84.
D3DFORMAT FormatFromPixelFormat(const uint8_t* pf) {
    const uint32_t flags = Get32(pf + 4);
    if (flags & kFourCC) {
        // The Direct3D values of the DXT formats are their FourCC codes, so a cast is enough. Any
        // other code is refused.
        const D3DFORMAT fourcc = D3DFORMAT(Get32(pf + 8));
        return vxd3d9::IsCompressedFormat(fourcc) ? fourcc : D3DFMT_UNKNOWN;
    }
    FormatKind kind;
    if (flags & kLuminance)
        kind = FormatKind::Luminance;
    else if (flags & kRgb)
        kind = FormatKind::Colour;
    else if (flags & kAlphaOnly)
        kind = FormatKind::Alpha;
    else
        return D3DFMT_UNKNOWN;
    const uint32_t bits = Get32(pf + 12);
    const uint32_t r = Get32(pf + 16), g = Get32(pf + 20), b = Get32(pf + 24);
    // The alpha mask counts only when a flag announces it. A file without the flag but with a
    // value left in that field still matches a format without alpha.
    const uint32_t a = (flags & (kAlphaPixels | kAlphaOnly)) ? Get32(pf + 28) : 0;
    for (D3DFORMAT f : kMaskFormats) {
        // FindFormat's result is used unchecked, so every entry of kMaskFormats must be known to
        // it. Bits, kind and all four masks must be equal; there is no nearest match.
        const vxd3d9::FormatInfo& l = *vxd3d9::FindFormat(f);
        if (l.kind == kind && l.bitsPerPixel == bits && l.redMask == r && l.greenMask == g && l.blueMask == b &&
            l.alphaMask == a)
            return f;
    }
    return D3DFMT_UNKNOWN;
}

}  // namespace

bool IsDdsMaskFormat(D3DFORMAT format) {
    for (D3DFORMAT f : kMaskFormats) {
        if (f == format) return true;
    }
    return false;
}

uint64_t DdsLayout::LevelBytes(uint32_t level) const {
    using namespace vxd3d9;
    // The depth shrinks with the level like the other sides. The product is taken in 64 bits
    // because a large volume can exceed 32.
    return uint64_t(SurfaceBytes(format, LevelSize(width, level), LevelSize(height, level))) * LevelSize(depth, level);
}

// The faces of a cube map are the same size, so this sum is also the distance from one face to the
// next.
uint64_t DdsLayout::FaceBytes() const {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < levels; ++i) sum += LevelBytes(i);
    return sum;
}

// The file holds all levels of face 0, then all of face 1, and so on. In a 4x4 DXT1 cube map with
// 3 levels, each level is one 8-byte block and a face is 24 bytes, so face 1, level 2 starts at
// 128 + 24 + 16 = 168.
uint64_t DdsLayout::Offset(uint32_t face, uint32_t level) const {
    uint64_t offset = kDdsHeaderBytes + face * FaceBytes();
    for (uint32_t i = 0; i < level; ++i) offset += LevelBytes(i);
    return offset;
}

Status ParseDds(const uint8_t* data, size_t size, DdsLayout& out) {
    // The size test comes before the first read; after it, all fixed header offsets below are
    // within the data.
    if (!data || size < kDdsHeaderBytes || Get32(data) != kMagic || Get32(data + 4) != 124 || Get32(data + 76) != 32)
        return Status::InvalidData;
    DdsLayout l;
    l.height = Get32(data + 12);
    l.width = Get32(data + 16);
    const uint32_t caps2 = Get32(data + 112);
    l.volume = (caps2 & kVolume) != 0;
    const bool cube = (caps2 & kCubeMap) != 0;
    // The depth field is read only for a volume; elsewhere it may hold anything.
    l.depth = l.volume ? Get32(data + 24) : 1;
    l.levels = Get32(data + 28) ? Get32(data + 28) : 1;
    l.format = FormatFromPixelFormat(data + 76);
    auto sideOk = [](uint32_t s) { return s >= 1 && s <= kMaxImageSide; };
    if (!sideOk(l.width) || !sideOk(l.height) || !sideOk(l.depth) || l.format == D3DFMT_UNKNOWN)
        return Status::InvalidData;
    // Needs the sides checked above. It also bounds the loops over levels, which would otherwise
    // run for as long as the file says.
    if (l.levels > vxd3d9::FullChainLevels(l.width, l.height, l.depth)) return Status::InvalidData;
    if (cube) {
        // The layout has no way to mark an absent face, so a cube map with fewer than six is
        // refused.
        if (l.volume || (caps2 & kAllFaces) != kAllFaces || l.width != l.height) return Status::InvalidData;
        l.faces = 6;
    }
    if (l.volume && vxd3d9::IsCompressedFormat(l.format)) return Status::InvalidData;
    // Comes last because the sum relies on a known format, bounded sides and a bounded level
    // count.
    if (l.FileBytes() > size) return Status::InvalidData;
    out = l;
    return Status::Ok;
}

// The rect points into data and owns nothing, so data must outlive it. layout must come from a
// successful ParseDds on the same data.
ConstPixelRect DdsLevel(const uint8_t* data, const DdsLayout& layout, uint32_t face, uint32_t level) {
    ConstPixelRect r;
    r.bits = data + layout.Offset(face, level);
    r.width = vxd3d9::LevelSize(layout.width, level);
    r.height = vxd3d9::LevelSize(layout.height, level);
    r.pitch = vxd3d9::RowPitch(layout.format, r.width);
    r.format = layout.format;
    return r;
}

Status WriteDds(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t levelCount, uint32_t faces,
                const std::vector<ConstPixelRect>& levels, std::vector<uint8_t>& out) {
    using namespace vxd3d9;
    const bool block = IsCompressedFormat(format);
    // The format test also guards the FindFormat call below, whose result is used without a check.
    if ((!block && !IsDdsMaskFormat(format)) || (faces != 1 && faces != 6) || !width || !height ||
        width > kMaxImageSide || height > kMaxImageSide || !levelCount || levelCount > FullChainLevels(width, height) ||
        levels.size() != size_t(faces) * levelCount || (faces == 6 && width != height))
        return Status::InvalidCall;
    const FormatInfo& pl = *FindFormat(format);
    DdsLayout layout;
    layout.width = width;
    layout.height = height;
    layout.levels = levelCount;
    layout.faces = faces;
    layout.format = format;

    // Zero-filled, so only the fields that are not 0 need to be written.
    std::vector<uint8_t> file(size_t(layout.FileBytes()), 0);
    uint8_t* h = file.data();
    Put32(h, kMagic);
    Put32(h + 4, 124);
    Put32(h + 8, kCaps | kHeight | kWidth | kPixelFormat | (block ? kLinearSize : kPitch) |
                     (levelCount > 1 ? kMipMapCount : 0));
    Put32(h + 12, height);
    Put32(h + 16, width);
    // For DXT this is the whole top level: 256x256 in DXT1 is 64 x 64 blocks of 8 bytes, 32768.
    Put32(h + 20, uint32_t(block ? layout.LevelBytes(0) : RowPitch(format, width)));
    Put32(h + 28, levelCount);
    Put32(h + 76, 32);
    if (block) {
        Put32(h + 80, kFourCC);
        Put32(h + 84, format);
    } else {
        // These flags mirror the tests in FormatFromPixelFormat; a format written with other flags
        // would not be recognised when read back.
        uint32_t flags;
        if (pl.kind == FormatKind::Luminance)
            flags = kLuminance | (pl.alphaMask ? kAlphaPixels : 0);
        else if (pl.kind == FormatKind::Alpha)
            flags = kAlphaOnly;
        else
            flags = kRgb | (pl.alphaMask ? kAlphaPixels : 0);
        Put32(h + 80, flags);
        Put32(h + 88, pl.bitsPerPixel);
        Put32(h + 92, pl.redMask);
        Put32(h + 96, pl.greenMask);
        Put32(h + 100, pl.blueMask);
        Put32(h + 104, pl.alphaMask);
    }
    Put32(h + 108, kTexture | (levelCount > 1 ? kComplex | kMipMap : 0) | (faces == 6 ? kComplex : 0));
    Put32(h + 112, faces == 6 ? kCubeMap | kAllFaces : 0);

    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t i = 0; i < levelCount; ++i) {
            // With 3 levels, face 2, level 1 is entry 2 * 3 + 1 = 7.
            const ConstPixelRect& src = levels[size_t(f) * levelCount + i];
            const uint32_t w = LevelSize(width, i), lh = LevelSize(height, i);
            const size_t row = RowPitch(format, w);
            // The source pitch may be larger than a row, as with a locked surface; the rows in the
            // file are packed.
            if (src.format != format || src.width != w || src.height != lh || !src.bits || src.pitch < row)
                return Status::InvalidCall;
            CopyStoredRows(src, h + layout.Offset(f, i), row);
        }
    }
    // Only a complete file reaches out; a bad rect above returns while the data is still local.
    out.swap(file);
    return Status::Ok;
}

}  // namespace vxd3dx
