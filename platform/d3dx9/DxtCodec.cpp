/*
 * Converts rectangles of 32-bit pixels to DXT blocks and back, one 4x4 block at a time through a
 * small RGBA array. Compression goes to squish or stb_dxt by the chosen encoder, while
 * decompression always uses squish. DXT2 and DXT4 hold colours multiplied by alpha, so that step
 * is done before compression and undone after decompression. Blocks that stick out over the right
 * or bottom edge are only partly covered, and the uncovered pixels are never read from or written
 * to the image.
 */
#include "DxtCodec.h"

#include <squish.h>
#include <stb/stb_dxt.h>

#include <algorithm>

namespace vxd3dx {

namespace {

// DXT4 and DXT5 share the last return. Each premultiplied format has the block layout of its plain
// partner, so squish need not know the difference.
int SquishKind(D3DFORMAT format) {
    if (format == D3DFMT_DXT1) return squish::kDxt1;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) return squish::kDxt3;
    return squish::kDxt5;
}

bool Premultiplied(D3DFORMAT format) {
    return format == D3DFMT_DXT2 || format == D3DFMT_DXT4;
}

int SquishFit(DxtEncoder encoder) {
    switch (encoder) {
        case DxtEncoder::SquishRangeFit: return squish::kColourRangeFit;
        case DxtEncoder::SquishIterativeClusterFit: return squish::kColourIterativeClusterFit;
        // The default covers SquishClusterFit.
        default: return squish::kColourClusterFit;
    }
}

// Explicit 4-bit alpha of a DXT2/DXT3 block, two pixels a byte, low nibble first.
void WriteExplicitAlpha(const uint8_t rgba[64], uint8_t out[8]) {
    for (int i = 0; i < 8; ++i) {
        // Scales 0..255 to 0..15 with rounding: alpha 128 gives (1920 + 127) / 255 = 8.
        uint32_t lo = (uint32_t(rgba[(2 * i) * 4 + 3]) * 15 + 127) / 255;
        uint32_t hi = (uint32_t(rgba[(2 * i + 1) * 4 + 3]) * 15 + 127) / 255;
        out[i] = uint8_t(lo | hi << 4);
    }
}

// The covered pixels form the top-left cw x ch corner of the block.
void CompressBlock(uint8_t rgba[64], uint32_t cw, uint32_t ch, D3DFORMAT format, uint8_t* out, DxtEncoder encoder) {
    int mask = 0;
    // Pixel i is in column i & 3, row i >> 2, and has bit i. A block with cw 2 and ch 4 gives
    // 0x3333.
    for (uint32_t i = 0; i < 16; ++i) mask |= ((i & 3) < cw && (i >> 2) < ch) << i;
    const bool stb = encoder == DxtEncoder::Stb || encoder == DxtEncoder::StbHighQuality;
    bool transparent = false;
    if (stb && format == D3DFMT_DXT1) {
        // Only covered pixels count. The others are still zero, alpha included, and would make
        // every edge block look transparent.
        for (int i = 0; i < 16; ++i) transparent |= (mask >> i & 1) && rgba[i * 4 + 3] < 128;
    }
    if (!stb || transparent) {
        // stb_dxt cannot make DXT1's transparent texels; squish can.
        squish::CompressMasked(rgba, mask, out,
                               SquishKind(format) | SquishFit(stb ? DxtEncoder::SquishClusterFit : encoder));
        return;
    }
    // stb_dxt takes whole blocks: repeat the edge of the covered corner.
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(mask >> i & 1)) {
            // Row and column are cut back to the covered corner: with cw 2, column 3 copies column
            // 1. The source is always a covered pixel, which this loop never overwrites, so
            // working in place is sound.
            uint32_t src = std::min(i >> 2, ch - 1) * 4 + std::min(i & 3, cw - 1);
            std::copy(rgba + src * 4, rgba + src * 4 + 4, rgba + i * 4);
        }
    }
    const int mode = encoder == DxtEncoder::StbHighQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL;
    if (format == D3DFMT_DXT1) {
        stb_compress_dxt_block(out, rgba, 0, mode);
    } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // A DXT3 block is 8 bytes of alpha followed by 8 bytes of colour, hence out + 8 for the
        // colour half.
        WriteExplicitAlpha(rgba, out);
        stb_compress_dxt_block(out + 8, rgba, 0, mode);
    } else {
        // The 1 asks stb_dxt for alpha too, so it writes all 16 bytes of the DXT5 block.
        stb_compress_dxt_block(out, rgba, 1, mode);
    }
}

}  // namespace

const char* DxtEncoderName(DxtEncoder encoder) {
    switch (encoder) {
        case DxtEncoder::SquishRangeFit: return "squish range fit";
        case DxtEncoder::SquishClusterFit: return "squish cluster fit";
        case DxtEncoder::SquishIterativeClusterFit: return "squish iterative cluster fit";
        case DxtEncoder::Stb: return "stb_dxt";
        case DxtEncoder::StbHighQuality: return "stb_dxt high quality";
    }
    return "?";
}

// x0 and y0 place the rectangle in src, while dst starts at the rectangle's first block. pitch is
// the bytes from one row of blocks to the next, not of one row of pixels.
void CompressDxt(const ArgbImage& src, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, D3DFORMAT format,
                 uint8_t* dst, size_t pitch, DxtEncoder encoder) {
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    const bool premultiply = Premultiplied(format);
    for (uint32_t by = 0; by < height; by += 4) {
        uint8_t* out = dst + size_t(by / 4) * pitch;
        for (uint32_t bx = 0; bx < width; bx += 4, out += blockBytes) {
            uint8_t rgba[64] = {};
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx + (i & 3), y = by + (i >> 2);
                // Skipped pixels stay zero here; CompressBlock masks them out or fills them from
                // the edge.
                if (x >= width || y >= height) continue;
                uint32_t p = src.At(x0 + x, y0 + y);
                uint32_t a = Alpha(p), r = Red(p), g = Green(p), b = Blue(p);
                if (premultiply) {
                    // Rounded to nearest: 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
                rgba[i * 4 + 0] = uint8_t(r);
                rgba[i * 4 + 1] = uint8_t(g);
                rgba[i * 4 + 2] = uint8_t(b);
                rgba[i * 4 + 3] = uint8_t(a);
            }
            // In a rectangle 6 wide, the second block starts at bx 4 and covers 2 columns.
            CompressBlock(rgba, std::min(4u, width - bx), std::min(4u, height - by), format, out, encoder);
        }
    }
}

void DecompressDxt(const uint8_t* src, size_t pitch, D3DFORMAT format, uint32_t width, uint32_t height, ArgbImage& dst,
                   uint32_t x0, uint32_t y0) {
    const uint32_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    const int kind = SquishKind(format);
    const bool premultiplied = Premultiplied(format);
    for (uint32_t by = 0; by < height; by += 4) {
        const uint8_t* in = src + size_t(by / 4) * pitch;
        for (uint32_t bx = 0; bx < width; bx += 4, in += blockBytes) {
            uint8_t rgba[64];
            // A whole block is always decoded; the test below drops the pixels outside width x
            // height, so dst needs room only for the rectangle itself.
            squish::Decompress(rgba, in, kind);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx + (i & 3), y = by + (i >> 2);
                if (x >= width || y >= height) continue;
                uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
                if (premultiplied) {
                    // Alpha 0 gives black and avoids a division by zero. The cut to 255 is needed
                    // because lossy compression can leave a colour above its alpha. Precision is
                    // lost on the way: 200 at alpha 128 was stored as 100 and comes back as (25500
                    // + 64) / 128 = 199.
                    auto undo = [a](uint32_t c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
                    r = undo(r);
                    g = undo(g);
                    b = undo(b);
                }
                dst.At(x0 + x, y0 + y) = MakeArgb(a, r, g, b);
            }
        }
    }
}

}  // namespace vxd3dx
