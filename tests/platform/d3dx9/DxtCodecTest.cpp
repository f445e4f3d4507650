/*
 * Compresses small test images to DXT, decompresses them and bounds the error against the source.
 * Encode and Decode wrap CompressDxt and DecompressDxt for whole images, and SquishDecode reads
 * the same blocks through libsquish as a second opinion. The tests look at colour and alpha error,
 * transparent pixels in DXT1, premultiplied formats, partial blocks and flat colour. Error limits
 * leave room for a lossy format, but the two decoders have to agree exactly.
 */
#include "D3D9Formats.h"
#include "DxtCodec.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <squish.h>

using namespace vxd3dx;

namespace {

// A new encoder has to be added here to be covered by the loops below.
const DxtEncoder kEncoders[] = {DxtEncoder::SquishRangeFit, DxtEncoder::SquishClusterFit,
                                DxtEncoder::SquishIterativeClusterFit, DxtEncoder::Stb, DxtEncoder::StbHighQuality};

const D3DFORMAT kDxtFormats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// Holds packed blocks, with pitch as the bytes in one row of blocks. Format and image size are not
// kept, so Decode must be given the same ones as Encode.
struct Encoded {
    std::vector<uint8_t> blocks;
    size_t pitch;
};

Encoded Encode(const ArgbImage& img, D3DFORMAT f, DxtEncoder e) {
    Encoded out;
    out.pitch = size_t(vxd3d9::RowPitch(f, img.width));
    // A 6x6 DXT1 image takes 2x2 blocks of 8 bytes: pitch 16, two rows, 32 bytes.
    out.blocks.assign(out.pitch * vxd3d9::RowCount(f, img.height), 0);
    CompressDxt(img, 0, 0, img.width, img.height, f, out.blocks.data(), out.pitch, e);
    return out;
}

ArgbImage Decode(const Encoded& enc, D3DFORMAT f, uint32_t w, uint32_t h) {
    ArgbImage out(w, h);
    DecompressDxt(enc.blocks.data(), enc.pitch, f, w, h, out);
    return out;
}

// libsquish's own image decoder, as RGBA bytes turned into A8R8G8B8.
ArgbImage SquishDecode(const Encoded& enc, D3DFORMAT f, uint32_t w, uint32_t h) {
    // libsquish has no kinds for DXT2 and DXT4. Their blocks are laid out like DXT3 and DXT5, so
    // it can decode them, but it returns the colour as stored, still premultiplied.
    const int kind = f == D3DFMT_DXT1                         ? squish::kDxt1
                     : (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) ? squish::kDxt3
                                                              : squish::kDxt5;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // This call takes no pitch, so it relies on Encode packing the block rows tightly.
    squish::DecompressImage(rgba.data(), int(w), int(h), enc.blocks.data(), kind);
    ArgbImage out(w, h);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = MakeArgb(rgba[i * 4 + 3], rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]);
    return out;
}

}  // namespace

// Our decoder agrees with libsquish's on everything every encoder writes, and
// the colour error stays within what DXT can do on a smooth image.
TEST(DxtCodec, EveryEncoderAgreesWithSquishDecoderWithinError) {
    const ArgbImage src = testimg::Gradient(256, 128, false);
    for (DxtEncoder e : kEncoders) {
        // DXT2 and DXT4 are left out because our decoder gives back straight colour, which would
        // not match libsquish's output.
        for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
            SCOPED_TRACE(std::string(DxtEncoderName(e)) + " " + std::to_string(f));
            const Encoded enc = Encode(src, f, e);
            const ArgbImage ours = Decode(enc, f, src.width, src.height);
            EXPECT_EQ(ours.pixels, SquishDecode(enc, f, src.width, src.height).pixels);
            EXPECT_LT(testimg::Rmse(ours, src, false), 3.0);
        }
    }
}

TEST(DxtCodec, AlphaErrorByFormat) {
    const ArgbImage src = testimg::Gradient(64, 64, true);
    // DXT3 keeps 4 bits of alpha, in steps of 17, so evenly spread alpha has a root mean square
    // error of about 17 / sqrt(12) = 4.9. DXT5 interpolates between two 8-bit end values in each
    // block and gets a tighter limit.
    struct Case {
        D3DFORMAT f;
        double maxAlphaRmse;
    } cases[] = {{D3DFMT_DXT3, 5.0}, {D3DFMT_DXT5, 2.0}};
    for (DxtEncoder e : kEncoders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(DxtEncoderName(e)) + " " + std::to_string(c.f));
            const ArgbImage out = Decode(Encode(src, c.f, e), c.f, 64, 64);
            double sum = 0;
            for (size_t i = 0; i < src.pixels.size(); ++i) {
                // Converting before subtracting keeps the difference signed; an unsigned
                // subtraction would wrap.
                const double d = double(Alpha(src.pixels[i])) - double(Alpha(out.pixels[i]));
                sum += d * d;
            }
            EXPECT_LT(std::sqrt(sum / double(src.pixels.size())), c.maxAlphaRmse);
        }
    }
}

// Keyed pixels (transparent black) must survive DXT1, whatever encoder.
TEST(DxtCodec, Dxt1KeepsTransparentPixels) {
    ArgbImage src = testimg::Gradient(16, 16, false);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // The diagonals key 5 or 6 pixels of each 4x4 block, so each block has to hold both
            // opaque and transparent pixels.
            if ((x + y) % 3 == 0) src.At(x, y) = 0;
        }
    }
    for (DxtEncoder e : kEncoders) {
        SCOPED_TRACE(DxtEncoderName(e));
        const ArgbImage out = Decode(Encode(src, D3DFMT_DXT1, e), D3DFMT_DXT1, 16, 16);
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            if (src.pixels[i] == 0)
                EXPECT_EQ(out.pixels[i], 0u) << i;
            else
                EXPECT_EQ(Alpha(out.pixels[i]), 255u) << i;
        }
    }
}

TEST(DxtCodec, PremultipliedFormatsGiveBackStraightColour) {
    ArgbImage src(8, 8, MakeArgb(200, 100, 150, 50));
    // This pixel disturbs the first block alone. The colour checks read (5, 5), which lies in a
    // block of one flat colour.
    src.At(0, 0) = MakeArgb(0, 255, 255, 255);
    for (D3DFORMAT f : {D3DFMT_DXT2, D3DFMT_DXT4}) {
        SCOPED_TRACE(f);
        const Encoded enc = Encode(src, f, kDefaultDxtEncoder);
        const ArgbImage out = Decode(enc, f, 8, 8);
        const uint32_t p = out.At(5, 5);
        EXPECT_NEAR(int(Red(p)), 100, 4);
        EXPECT_NEAR(int(Green(p)), 150, 4);
        EXPECT_NEAR(int(Blue(p)), 50, 4);
        EXPECT_EQ(out.At(0, 0) & 0xFFFFFF, 0u);  // no alpha, no colour
        // The stored colour is premultiplied: libsquish sees about 100 x 200 / 255.
        const ArgbImage raw = SquishDecode(enc, f, 8, 8);
        EXPECT_NEAR(int(Red(raw.At(5, 5))), 78, 4);
    }
}

// Levels smaller than a block, and sizes that end inside a block: the covered
// pixels alone decide the block (two colours fit one block exactly, up to the
// rounding of 5:6:5).
TEST(DxtCodec, PartialBlocks) {
    for (uint32_t side : {1u, 2u, 3u, 6u}) {
        ArgbImage src(side, side);
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) src.At(x, y) = (x + y) % 2 ? 0xFF2040A0 : 0xFFC08020;
        }
        for (D3DFORMAT f : kDxtFormats) {
            for (DxtEncoder e : kEncoders) {
                SCOPED_TRACE(std::to_string(side) + " " + DxtEncoderName(e));
                const Encoded enc = Encode(src, f, e);
                // Block counts round up: side 6 gives (6 + 3) / 4 = 2 each way, so 4 blocks, which
                // is 32 bytes in DXT1 and 64 in the other formats.
                EXPECT_EQ(enc.blocks.size(), ((side + 3) / 4) * ((side + 3) / 4) * (f == D3DFMT_DXT1 ? 8u : 16u));
                const ArgbImage out = Decode(enc, f, side, side);
                EXPECT_LT(testimg::Rmse(out, src, false), 4.0);
            }
        }
    }
}

// A flat colour comes back within the rounding of 5:6:5.
TEST(DxtCodec, FlatColourIsNearlyExact) {
    // The channels are 51, 102 and 153. Rounded to 5:6:5 they become 6, 25 and 19, which widen to
    // 49, 101 and 156. Errors of 2, 1 and 3 have a root mean square of about 2.2, just under the
    // limit of 2.5.
    const ArgbImage src(8, 8, 0xFF336699);
    for (DxtEncoder e : kEncoders) {
        SCOPED_TRACE(DxtEncoderName(e));
        const ArgbImage out = Decode(Encode(src, D3DFMT_DXT1, e), D3DFMT_DXT1, 8, 8);
        EXPECT_LT(testimg::Rmse(out, src, false), 2.5);
    }
}
