/*
 * Converts pixels between Direct3D 9's memory formats and Vec4 floats. GetTexelFetch and
 * GetTargetFormat turn a format code into function pointers, so per-pixel code needs no format
 * lookup. Formats made of bit fields in up to 32 bits mostly share one path: the format table's
 * masks become a Layout, cached per format by LayoutOf and interpreted by DecodeLayout and
 * EncodeLayout. The common 32-bit ARGB pair and the signed, float, 64-bit and DXT formats have
 * code of their own. GetNarrowChannels and GetDepthFormat hand out bit positions instead, for
 * callers that pack and unpack themselves.
 */
#include "PixelFormats.h"

#include <cstring>

#include "D3D9Formats.h"

namespace vxr {

namespace {

// Channel layout of a packed format: shift and width of red, green, blue,
// alpha inside a little-endian word, from the shared format table's masks.
// Width 0 means the channel is absent.
struct Layout {
    uint32_t format = 0;
    uint32_t bytes = 0;
    uint8_t rShift = 0, rBits = 0, gShift = 0, gBits = 0, bShift = 0, bBits = 0, aShift = 0, aBits = 0;
    bool luminance = false;  // red holds luminance, replicated into green and blue
};

// Relies on the mask being one unbroken run of bits: the lowest set bit gives the shift and the
// number of set bits the width. R5G6B5's green mask 0x07E0 becomes shift 5, width 6. A zero mask
// returns early because __builtin_ctz is undefined for zero.
void MaskToChannel(uint32_t mask, uint8_t& shift, uint8_t& bits) {
    shift = bits = 0;
    if (!mask) return;
    shift = uint8_t(__builtin_ctz(mask));
    bits = uint8_t(__builtin_popcount(mask));
}

// Packed formats only: colour, alpha and luminance kinds, and the 16-bit
// two-channel G16R16 the table lists with its masks.
bool MakeLayout(uint32_t format, Layout& l) {
    const vxd3d9::FormatInfo* info = vxd3d9::FindFormat(D3DFORMAT(format));
    // Turns away block-compressed formats, pixels wider than 32 bits and pixels that don't fill
    // whole bytes: the masks are 32 bits wide, and LoadLE and StoreLE move whole bytes.
    if (!info || info->blockBytes || info->bitsPerPixel > 32 || info->bitsPerPixel % 8) return false;
    using K = vxd3d9::FormatKind;
    if (info->kind != K::Colour && info->kind != K::Alpha && info->kind != K::Luminance && format != D3DFMT_G16R16)
        return false;
    l.format = format;
    l.bytes = info->bitsPerPixel / 8;
    MaskToChannel(info->redMask, l.rShift, l.rBits);
    MaskToChannel(info->greenMask, l.gShift, l.gBits);
    MaskToChannel(info->blueMask, l.bShift, l.bBits);
    MaskToChannel(info->alphaMask, l.aShift, l.aBits);
    l.luminance = info->kind == K::Luminance;
    return true;
}

// Builds the layout on the first call for a format and shares it afterwards; C++ makes the
// initialisation of a local static thread-safe. MakeLayout's result is dropped, so Format must be
// one it accepts, or the layout keeps its defaults of no bytes and no channels.
template <uint32_t Format>
const Layout& LayoutOf() {
    static const Layout layout = [] {
        Layout l;
        MakeLayout(Format, l);
        return l;
    }();
    return layout;
}

// Assembles the word byte by byte, so it works at any alignment and for the three bytes of R8G8B8,
// where a 4-byte load would run into the next pixel.
inline uint64_t LoadLE(const uint8_t* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

inline void StoreLE(uint8_t* p, uint64_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Divides by the channel's largest value, so all bits set reads as exactly 1; a 5-bit 16 gives 16
// / 31, about 0.516. `bits` must not be 0, which would divide zero by zero, so DecodeLayout checks
// the width first.
inline float Channel(uint64_t v, uint32_t shift, uint32_t bits) {
    const uint64_t maxValue = (uint64_t(1) << bits) - 1;
    return float((v >> shift) & maxValue) / float(maxValue);
}

// Missing colour channels read as 1 and missing alpha as 1, as Direct3D 9
// samples them; A8 alone reads its colour as 0.
Vec4 DecodeLayout(const Layout& l, const uint8_t* p) {
    const uint64_t v = LoadLE(p, l.bytes);
    Vec4 c{1, 1, 1, 1};
    if (l.format == D3DFMT_A8) c = {0, 0, 0, 1};
    if (l.rBits) c.x = Channel(v, l.rShift, l.rBits);
    if (l.luminance) {
        c.y = c.z = c.x;
    } else {
        if (l.gBits) c.y = Channel(v, l.gShift, l.gBits);
        if (l.bBits) c.z = Channel(v, l.bShift, l.bBits);
    }
    if (l.aBits) c.w = Channel(v, l.aShift, l.aBits);
    return c;
}

// The reverse of DecodeLayout: `put` quantises each channel that exists, shifts it into place and
// marks its bits as used. Bits left unmarked within the pixel's bytes become ones; in X1R5G5B5 the
// colours cover 0x7FFF, so bit 15 is set.
uint64_t EncodeLayout(const Layout& l, Vec4 c) {
    uint64_t v = 0;
    // Unused bits (the X of X8R8G8B8) are written as ones.
    uint64_t used = 0;
    auto put = [&](float value, uint32_t shift, uint32_t bits) {
        if (!bits) return;
        const uint64_t maxValue = (uint64_t(1) << bits) - 1;
        v |= uint64_t(ToUnorm(value, uint32_t(maxValue))) << shift;
        used |= maxValue << shift;
    };
    put(l.luminance ? (0.299f * c.x + 0.587f * c.y + 0.114f * c.z) : c.x, l.rShift, l.rBits);
    if (!l.luminance) {
        put(c.y, l.gShift, l.gBits);
        put(c.z, l.bShift, l.bBits);
    }
    put(c.w, l.aShift, l.aBits);
    const uint64_t all = l.bytes >= 8 ? ~uint64_t(0) : ((uint64_t(1) << (8 * l.bytes)) - 1);
    return v | (all & ~used);
}

// Slice, row and texel offsets are added in bytes and in 64 bits, so that a large volume cannot
// wrap a 32-bit product.
template <uint32_t Format>
Vec4 FetchLayout(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const Layout& layout = LayoutOf<Format>();
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * layout.bytes;
    return DecodeLayout(layout, p);
}

Vec4 FetchA16B16G16R16(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 8;
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = float(p[2 * i] | (p[2 * i + 1] << 8)) / 65535.0f;
    return {v[0], v[1], v[2], v[3]};
}

Vec4 FetchA8R8G8B8(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t v;
    std::memcpy(&v, s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 4, 4);
    return UnpackColor(v);
}

Vec4 FetchX8R8G8B8(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t v;
    std::memcpy(&v, s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 4, 4);
    return UnpackColor(v | 0xFF000000u);
}

// Signed bump formats read as -1..1 per channel.
inline float Snorm8(uint8_t b) {
    // Dividing by 127 makes 127 read as exactly 1. -128 would come to about -1.008, so the next
    // line clamps it, and -128 and -127 read the same.
    float f = float(int8_t(b)) / 127.0f;
    return f < -1.0f ? -1.0f : f;
}

Vec4 FetchV8U8(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 2;
    return {Snorm8(p[0]), Snorm8(p[1]), 1, 1};
}

Vec4 FetchQ8W8V8U8(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 4;
    return {Snorm8(p[0]), Snorm8(p[1]), Snorm8(p[2]), Snorm8(p[3])};
}

// Luminance is unsigned and lands in z, where Shade's luminance bump operation looks for it, as in
// FetchL6V5U5. The X byte is ignored.
Vec4 FetchX8L8V8U8(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 4;
    return {Snorm8(p[0]), Snorm8(p[1]), float(p[2]) / 255.0f, 1};
}

Vec4 FetchL6V5U5(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * 2;
    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    auto snorm5 = [](uint32_t bits) {
        // Sign-extends five bits by hand: with bit 4 set the value is 32 too high, so 31 becomes
        // -1 and 17 becomes -15. The spare code -16 is pinned to -1, like -15.
        const int32_t signedBits = (bits & 16) ? int32_t(bits) - 32 : int32_t(bits);
        return signedBits == -16 ? -1.0f : float(signedBits) / 15.0f;
    };
    return {snorm5(v & 31), snorm5((v >> 5) & 31), float(v >> 10) / 63.0f, 1};
}

// Channels the format lacks stay at 1, so R16F yields (r, 1, 1, 1). Values are not clamped:
// numbers outside 0..1, infinities and NaNs reach the caller.
template <uint32_t Channels, bool Half>
Vec4 FetchFloat(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    constexpr uint32_t size = Half ? 2 : 4;
    const uint8_t* p = s.bits + int64_t(z) * s.slicePitch + int64_t(y) * s.pitch + int64_t(x) * size * Channels;
    float v[4] = {1, 1, 1, 1};
    for (uint32_t i = 0; i < Channels; ++i) {
        if constexpr (Half) {
            uint16_t h;
            std::memcpy(&h, p + i * 2, 2);
            v[i] = HalfToFloat(h);
        } else {
            std::memcpy(&v[i], p + i * 4, 4);
        }
    }
    return {v[0], v[1], v[2], v[3]};
}

// Widens each field to eight bits by repeating its top bits below it, which maps 0 to 0 and the
// largest value to 255. A 5-bit 16 becomes (16 << 3) | (16 >> 2) = 132. The top byte stays 0 for
// the caller to fill with alpha.
inline uint32_t Expand565(uint16_t c) {
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
}

// Weighs the 8-bit channels one at a time and truncates the division: 255 and 0 with weights 2 and
// 1 over 3 give 170. wa + wb must not exceed div, or a channel could spill into the next.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * wa + cb * wb) / div) << shift;
    }
    return out;
}

// The colour half of a DXT block; alpha 0xFF except DXT1's transparent entry.
void DecodeColorBlock(const uint8_t* b, bool allowTransparent, uint32_t out[16]) {
    const uint16_t c0 = uint16_t(b[0] | (b[1] << 8));
    const uint16_t c1 = uint16_t(b[2] | (b[3] << 8));
    const uint32_t e0 = Expand565(c0), e1 = Expand565(c1);
    uint32_t palette[4];
    palette[0] = e0 | 0xFF000000u;
    palette[1] = e1 | 0xFF000000u;
    // In DXT1 the order of the endpoints, compared as raw 16-bit values, selects the mode: c0 > c1
    // gives four opaque colours, otherwise there are three and a transparent black. The other DXT
    // formats pass allowTransparent as false, as their alpha has its own half of the block.
    if (c0 > c1 || !allowTransparent) {
        palette[2] = Mix(e0, e1, 2, 1, 3) | 0xFF000000u;
        palette[3] = Mix(e0, e1, 1, 2, 3) | 0xFF000000u;
    } else {
        palette[2] = Mix(e0, e1, 1, 1, 2) | 0xFF000000u;
        palette[3] = 0;
    }
    const uint32_t indices = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

// Expands two endpoints and sixteen 3-bit indices. With a0 > a1 six more entries are spread evenly
// between them; otherwise four are, and the last two are fixed at 0 and 255. For a0 = 240 and a1 =
// 30, entry 2 is (6 * 240 + 30) / 7 = 210.
void DecodeInterpolatedAlpha(const uint8_t* b, uint8_t alpha[16]) {
    const uint32_t a0 = b[0], a1 = b[1];
    uint32_t table[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i < 5; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // The 48 index bits are gathered into one word because an index can straddle bytes, as texel
    // 5's does at bits 15 to 17.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) alpha[i] = uint8_t(table[(bits >> (3 * i)) & 7]);
}

template <uint32_t Format>
Vec4 FetchDxt(const SurfaceView& s, uint32_t x, uint32_t y, uint32_t z) {
    constexpr uint32_t blockBytes = Format == D3DFMT_DXT1 ? 8 : 16;
    // A block covers 4x4 texels, so the pitch counts bytes per row of blocks. Texel (5, 2) lies in
    // block column 1 and is entry 2 * 4 + 1 = 9 of that block.
    const uint8_t* block =
        s.bits + int64_t(z) * s.slicePitch + int64_t(y >> 2) * s.pitch + int64_t(x >> 2) * blockBytes;
    const uint32_t texel = (y & 3) * 4 + (x & 3);
    // Decoding the whole block per texel costs more than it saves to cache;
    // the colour index of one texel is all that is needed.
    uint32_t colors[16];
    DecodeColorBlock(Format == D3DFMT_DXT1 ? block : block + 8, Format == D3DFMT_DXT1, colors);
    uint32_t argb = colors[texel];
    if constexpr (Format == D3DFMT_DXT2 || Format == D3DFMT_DXT3) {
        // Explicit alpha packs two texels per byte, the even one in the low nibble. Multiplying by
        // 17 repeats the nibble in both halves, so 15 becomes 255 and 8 becomes 136.
        const uint32_t nibble = (block[texel / 2] >> ((texel & 1) * 4)) & 0xF;
        argb = (argb & 0x00FFFFFFu) | ((nibble * 17) << 24);
    } else if constexpr (Format == D3DFMT_DXT4 || Format == D3DFMT_DXT5) {
        uint8_t alpha[16];
        DecodeInterpolatedAlpha(block, alpha);
        argb = (argb & 0x00FFFFFFu) | (uint32_t(alpha[texel]) << 24);
    }
    return UnpackColor(argb);
}

template <uint32_t Format>
Vec4 ReadLayout(const uint8_t* p) {
    return DecodeLayout(LayoutOf<Format>(), p);
}

template <uint32_t Format>
void WriteLayout(uint8_t* p, Vec4 c) {
    const Layout& layout = LayoutOf<Format>();
    StoreLE(p, EncodeLayout(layout, c), layout.bytes);
}

Vec4 ReadA8R8G8B8(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return UnpackColor(v);
}
Vec4 ReadX8R8G8B8(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return UnpackColor(v | 0xFF000000u);
}
void WriteA8R8G8B8(uint8_t* p, Vec4 c) {
    uint32_t v = PackColor(c);
    std::memcpy(p, &v, 4);
}
void WriteX8R8G8B8(uint8_t* p, Vec4 c) {
    uint32_t v = PackColor(c) | 0xFF000000u;
    std::memcpy(p, &v, 4);
}

}  // namespace

// Moves the exponent from bias 15 to bias 127 and the ten mantissa bits to the top of the float's
// 23. 0x3C00 has exponent 15, which becomes 127: 1.0. A float holds any half exactly, so nothing
// is rounded.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal: normalise
            // A subnormal half is mantissa * 2^-24, which a float stores as a normal number.
            // Shifting until bit 10 is set finds the leading one, and e ends at the shift count
            // less one: 0x200 shifts once, e is 0, and exponent field 112 means 2^-15. Zero must
            // be handled before this, or the loop would never end.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Whole-block counterpart of FetchDxt, built on the same decoders. A format other than DXT1, DXT2
// or DXT3 is taken as DXT4 or DXT5. The block must hold 8 bytes for DXT1 and 16 for the rest.
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t out[16]) {
    if (format == D3DFMT_DXT1) {
        DecodeColorBlock(block, true, out);
        return;
    }
    DecodeColorBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            out[i] = (out[i] & 0x00FFFFFFu) | ((nibble * 17) << 24);
        }
    } else {
        uint8_t alpha[16];
        DecodeInterpolatedAlpha(block, alpha);
        for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFFu) | (uint32_t(alpha[i]) << 24);
    }
}

TexelFetch GetTexelFetch(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8: return FetchA8R8G8B8;
        case D3DFMT_X8R8G8B8: return FetchX8R8G8B8;
        case D3DFMT_R8G8B8: return FetchLayout<D3DFMT_R8G8B8>;
        case D3DFMT_R5G6B5: return FetchLayout<D3DFMT_R5G6B5>;
        case D3DFMT_X1R5G5B5: return FetchLayout<D3DFMT_X1R5G5B5>;
        case D3DFMT_A1R5G5B5: return FetchLayout<D3DFMT_A1R5G5B5>;
        case D3DFMT_A4R4G4B4: return FetchLayout<D3DFMT_A4R4G4B4>;
        case D3DFMT_X4R4G4B4: return FetchLayout<D3DFMT_X4R4G4B4>;
        case D3DFMT_R3G3B2: return FetchLayout<D3DFMT_R3G3B2>;
        case D3DFMT_A8R3G3B2: return FetchLayout<D3DFMT_A8R3G3B2>;
        case D3DFMT_A8: return FetchLayout<D3DFMT_A8>;
        case D3DFMT_A2B10G10R10: return FetchLayout<D3DFMT_A2B10G10R10>;
        case D3DFMT_A2R10G10B10: return FetchLayout<D3DFMT_A2R10G10B10>;
        case D3DFMT_A8B8G8R8: return FetchLayout<D3DFMT_A8B8G8R8>;
        case D3DFMT_X8B8G8R8: return FetchLayout<D3DFMT_X8B8G8R8>;
        case D3DFMT_G16R16: return FetchLayout<D3DFMT_G16R16>;
        case D3DFMT_A16B16G16R16: return FetchA16B16G16R16;
        case D3DFMT_L8: return FetchLayout<D3DFMT_L8>;
        case D3DFMT_A8L8: return FetchLayout<D3DFMT_A8L8>;
        case D3DFMT_A4L4: return FetchLayout<D3DFMT_A4L4>;
        case D3DFMT_L16: return FetchLayout<D3DFMT_L16>;
        case D3DFMT_V8U8: return FetchV8U8;
        case D3DFMT_Q8W8V8U8: return FetchQ8W8V8U8;
        case D3DFMT_X8L8V8U8: return FetchX8L8V8U8;
        case D3DFMT_L6V5U5: return FetchL6V5U5;
        case D3DFMT_R16F: return FetchFloat<1, true>;
        case D3DFMT_G16R16F: return FetchFloat<2, true>;
        case D3DFMT_A16B16G16R16F: return FetchFloat<4, true>;
        case D3DFMT_R32F: return FetchFloat<1, false>;
        case D3DFMT_G32R32F: return FetchFloat<2, false>;
        case D3DFMT_A32B32G32R32F: return FetchFloat<4, false>;
        case D3DFMT_DXT1: return FetchDxt<D3DFMT_DXT1>;
        case D3DFMT_DXT2: return FetchDxt<D3DFMT_DXT2>;
        case D3DFMT_DXT3: return FetchDxt<D3DFMT_DXT3>;
        case D3DFMT_DXT4: return FetchDxt<D3DFMT_DXT4>;
        case D3DFMT_DXT5: return FetchDxt<D3DFMT_DXT5>;
        default: return nullptr;
    }
}

// Formats without stored alpha read it as 1, so blend factors on destination alpha see 1 there.
// `out` is left untouched on false.
bool GetTargetFormat(uint32_t format, TargetFormat& out) {
    switch (format) {
        case D3DFMT_A8R8G8B8: out = {ReadA8R8G8B8, WriteA8R8G8B8, 4, true}; return true;
        case D3DFMT_X8R8G8B8: out = {ReadX8R8G8B8, WriteX8R8G8B8, 4, false}; return true;
        case D3DFMT_R5G6B5: out = {ReadLayout<D3DFMT_R5G6B5>, WriteLayout<D3DFMT_R5G6B5>, 2, false}; return true;
        case D3DFMT_X1R5G5B5: out = {ReadLayout<D3DFMT_X1R5G5B5>, WriteLayout<D3DFMT_X1R5G5B5>, 2, false}; return true;
        case D3DFMT_A1R5G5B5: out = {ReadLayout<D3DFMT_A1R5G5B5>, WriteLayout<D3DFMT_A1R5G5B5>, 2, true}; return true;
        case D3DFMT_A4R4G4B4: out = {ReadLayout<D3DFMT_A4R4G4B4>, WriteLayout<D3DFMT_A4R4G4B4>, 2, true}; return true;
        case D3DFMT_X4R4G4B4: out = {ReadLayout<D3DFMT_X4R4G4B4>, WriteLayout<D3DFMT_X4R4G4B4>, 2, false}; return true;
        case D3DFMT_R8G8B8: out = {ReadLayout<D3DFMT_R8G8B8>, WriteLayout<D3DFMT_R8G8B8>, 3, false}; return true;
        case D3DFMT_A8B8G8R8: out = {ReadLayout<D3DFMT_A8B8G8R8>, WriteLayout<D3DFMT_A8B8G8R8>, 4, true}; return true;
        case D3DFMT_X8B8G8R8: out = {ReadLayout<D3DFMT_X8B8G8R8>, WriteLayout<D3DFMT_X8B8G8R8>, 4, false}; return true;
        case D3DFMT_A2R10G10B10:
            out = {ReadLayout<D3DFMT_A2R10G10B10>, WriteLayout<D3DFMT_A2R10G10B10>, 4, true};
            return true;
        case D3DFMT_A2B10G10R10:
            out = {ReadLayout<D3DFMT_A2B10G10R10>, WriteLayout<D3DFMT_A2B10G10R10>, 4, true};
            return true;
        case D3DFMT_A8: out = {ReadLayout<D3DFMT_A8>, WriteLayout<D3DFMT_A8>, 1, true}; return true;
        default: return false;
    }
}

bool GetNarrowChannels(uint32_t format, NarrowChannels& out) {
    Layout l;
    TargetFormat target;
    if (!GetTargetFormat(format, target) || !MakeLayout(format, l) || l.bytes != 2 || l.luminance) return false;
    out = NarrowChannels{};
    const uint8_t shifts[4] = {l.bShift, l.gShift, l.rShift, l.aShift}, bits[4] = {l.bBits, l.gBits, l.rBits, l.aBits};
    uint32_t used = 0;
    for (int c = 0; c < 4; ++c) {
        out.shift[c] = shifts[c];
        out.bits[c] = bits[c];
        used |= ((1u << bits[c]) - 1) << shifts[c];
    }
    // In X4R4G4B4 the colours use 0x0FFF, which leaves 0xF000 here. An absent channel has width 0
    // and adds nothing to `used`.
    out.ones = 0xFFFFu & ~used;
    return true;
}

bool GetDepthFormat(uint32_t format, DepthFormat& out) {
    const vxd3d9::FormatInfo* info = vxd3d9::FindFormat(D3DFORMAT(format));
    if (!info || info->kind != vxd3d9::FormatKind::Depth) return false;
    out = DepthFormat{};
    out.bytesPerPixel = info->bitsPerPixel / 8;
    out.stencilBits = info->stencilBits;
    out.stencilShift = 0;  // stencil sits in the low bits, depth above it
    if (format == D3DFMT_D32F_LOCKABLE) {
        out.floatDepth = true;
        return true;
    }
    // D24FS8's float depth is kept as 24-bit fixed point: same order, same
    // precision near 1.
    out.depthBits = info->depthBits;
    // Depth takes the top bits of the element: D24S8 gives 32 - 24 = 8, D15S1 gives 16 - 15 = 1,
    // and D16 gives 0.
    out.depthShift = info->bitsPerPixel - info->depthBits;
    return true;
}

}  // namespace vxr
