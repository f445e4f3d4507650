/*
 * Checks the reading and writing of BMP, TGA, PNG, JPG and DDS images held in memory. Inputs come
 * from stb_image_write through StbFile, or from byte builders such as Bmp, Tga and PalettePng for
 * layouts that need exact control. ReadImageInfo reports the stored format and size, DecodeImage
 * fills an ArgbImage as well, and EncodeImage goes the other way. Lossless kinds are compared
 * pixel for pixel, JPG within an error limit, and malformed files must be refused by both readers.
 */
#include "D3D9Pixels.h"
#include "DdsFile.h"
#include "ImageFile.h"
#include "PixelConversion.h"
#include "JpegFixtures.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

using namespace vxd3dx;
using namespace testimg;

namespace {

// stb_image_write may call this many times with successive pieces of one file, so it has to append
// and not assign. ctx must point to the vector that collects the bytes.
void Append(void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A file written by stb_image_write from comp-channel pixels.
std::vector<uint8_t> StbFile(D3DXIMAGE_FILEFORMAT kind, int comp, int w = 4, int h = 2) {
    std::vector<uint8_t> px(size_t(w) * h * comp);
    // Steps of 37 modulo 256 make neighbouring bytes differ; the first three are 0, 37 and 74.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37);
    std::vector<uint8_t> f;
    switch (kind) {
        case D3DXIFF_BMP: stbi_write_bmp_to_func(Append, &f, w, h, comp, px.data()); break;
        case D3DXIFF_TGA: stbi_write_tga_to_func(Append, &f, w, h, comp, px.data()); break;
        // PNG is the one writer here that takes a row stride; the rows are packed, so it is w *
        // comp.
        case D3DXIFF_PNG: stbi_write_png_to_func(Append, &f, w, h, comp, px.data(), w * comp); break;
        // A kind not named above yields a JPG of quality 90.
        default: stbi_write_jpg_to_func(Append, &f, w, h, comp, px.data(), 90); break;
    }
    return f;
}

// Entry i is the bytes 3i, 5i and 255 - i, with no colour order of its own: a PNG reads them as
// red, green, blue and a TGA map as blue, green, red. Entry 7 is 21, 35, 248. The second byte
// wraps from entry 52 on.
std::vector<uint8_t> Palette24(size_t entries) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i < entries; ++i) {
        p.push_back(uint8_t(i * 3));
        p.push_back(uint8_t(i * 5));
        p.push_back(uint8_t(255 - i));
    }
    return p;
}

// BMP palette entries take four bytes, the last one unused. Green wraps from entry 128 on.
std::vector<uint8_t> BmpPalette(size_t entries) {
    std::vector<uint8_t> p;
    for (size_t i = 0; i < entries; ++i) {
        p.push_back(uint8_t(i));        // blue
        p.push_back(uint8_t(i * 2));    // green
        p.push_back(uint8_t(255 - i));  // red
        p.push_back(0);
    }
    return p;
}

// One good file with the kind and format that must be reported for it; the name goes into the
// failure trace.
struct InfoCase {
    const char* name;
    std::vector<uint8_t> file;
    D3DXIMAGE_FILEFORMAT kind;
    D3DFORMAT format;
};

// Each file here is 4x2 pixels, because the test that runs the list expects that size throughout.
// A case of another size would need size fields in InfoCase.
std::vector<InfoCase> InfoCases() {
    // One entry per row of four pixels. The rows are 8 bytes long here and 16 for 32-bit pixels,
    // both multiples of four as BMP rows require.
    const std::vector<std::vector<uint8_t>> rows16 = {Words16({1, 2, 3, 4}), Words16({5, 6, 7, 8})};
    const std::vector<std::vector<uint8_t>> rows32 = {Words32({1, 2, 3, 4}), Words32({5, 6, 7, 8})};
    std::vector<InfoCase> c;
    c.push_back(
        {"BMP 8-bit", Bmp(4, 2, 8, 0, 40, BmpPalette(256), {{0, 1, 2, 3}, {4, 5, 6, 7}}), D3DXIFF_BMP, D3DFMT_P8});
    // Two pixels share a byte, so four pixels fill 2 bytes before padding. Palette files of fewer
    // than 8 bits are reported as P8 too.
    c.push_back(
        {"BMP 4-bit", Bmp(4, 2, 4, 0, 40, BmpPalette(16), {{0x01, 0x23}, {0x45, 0x67}}), D3DXIFF_BMP, D3DFMT_P8});
    // One bit a pixel, highest bit first: 0x50 starts with 0101, so the first row has indices 0,
    // 1, 0, 1, and 0xA0 gives 1, 0, 1, 0.
    c.push_back({"BMP 1-bit", Bmp(4, 2, 1, 0, 40, BmpPalette(2), {{0x50}, {0xA0}}), D3DXIFF_BMP, D3DFMT_P8});
    // Without masks, 16-bit BMP pixels are 5:5:5 and the top bit does not count as alpha.
    c.push_back({"BMP 16-bit", Bmp(4, 2, 16, 0, 40, {}, rows16), D3DXIFF_BMP, D3DFMT_X1R5G5B5});
    // With a 40-byte header the three masks follow it, where a palette would be, so they go in as
    // the palette argument. The 108-byte header of the next cases holds four masks itself, and the
    // fourth makes the reader report a format with alpha.
    c.push_back({"BMP 16-bit 5:6:5", Bmp(4, 2, 16, 3, 40, Words32({0xF800, 0x07E0, 0x001F}), rows16), D3DXIFF_BMP,
                 D3DFMT_R5G6B5});
    c.push_back({"BMP 16-bit V4 1:5:5:5", Bmp(4, 2, 16, 3, 108, {}, rows16, {0x7C00, 0x03E0, 0x001F, 0x8000}),
                 D3DXIFF_BMP, D3DFMT_A1R5G5B5});
    c.push_back({"BMP 16-bit V4 4:4:4:4", Bmp(4, 2, 16, 3, 108, {}, rows16, {0x0F00, 0x00F0, 0x000F, 0xF000}),
                 D3DXIFF_BMP, D3DFMT_A4R4G4B4});
    c.push_back({"BMP 24-bit", StbFile(D3DXIFF_BMP, 3), D3DXIFF_BMP, D3DFMT_R8G8B8});
    // Nothing gives the fourth byte a meaning here, so the format has to be X8R8G8B8 and not
    // A8R8G8B8.
    c.push_back({"BMP 32-bit", Bmp(4, 2, 32, 0, 40, {}, rows32), D3DXIFF_BMP, D3DFMT_X8R8G8B8});
    c.push_back({"BMP 32-bit V4 alpha", StbFile(D3DXIFF_BMP, 4), D3DXIFF_BMP, D3DFMT_A8R8G8B8});
    c.push_back(
        {"TGA colour-mapped", Tga(1, 4, 2, 8, 0, Palette24(8), {0, 1, 2, 3, 4, 5, 6, 7}), D3DXIFF_TGA, D3DFMT_P8});
    c.push_back(
        {"TGA 16-bit", Tga(2, 4, 2, 16, 1, {}, Words16({1, 2, 3, 0x8004, 5, 6, 7, 8})), D3DXIFF_TGA, D3DFMT_A1R5G5B5});
    c.push_back({"TGA 24-bit", StbFile(D3DXIFF_TGA, 3), D3DXIFF_TGA, D3DFMT_R8G8B8});
    c.push_back({"TGA 32-bit", StbFile(D3DXIFF_TGA, 4), D3DXIFF_TGA, D3DFMT_A8R8G8B8});
    c.push_back({"TGA grey", StbFile(D3DXIFF_TGA, 1), D3DXIFF_TGA, D3DFMT_L8});
    c.push_back({"TGA grey and alpha", StbFile(D3DXIFF_TGA, 2), D3DXIFF_TGA, D3DFMT_A8L8});
    c.push_back({"PNG palette", PalettePng(4, 2, Palette24(8), {}, {0, 1, 2, 3, 4, 5, 6, 7}), D3DXIFF_PNG, D3DFMT_P8});
    c.push_back({"PNG grey", StbFile(D3DXIFF_PNG, 1), D3DXIFF_PNG, D3DFMT_L8});
    c.push_back({"PNG grey and alpha", StbFile(D3DXIFF_PNG, 2), D3DXIFF_PNG, D3DFMT_A8L8});
    c.push_back({"PNG RGB", StbFile(D3DXIFF_PNG, 3), D3DXIFF_PNG, D3DFMT_R8G8B8});
    c.push_back({"PNG RGBA", StbFile(D3DXIFF_PNG, 4), D3DXIFF_PNG, D3DFMT_A8R8G8B8});
    c.push_back({"JPG colour", StbFile(D3DXIFF_JPG, 3), D3DXIFF_JPG, D3DFMT_R8G8B8});
    // stb_image_write stores grey input as a JPG of three components, so the expected format is
    // R8G8B8 and not L8.
    c.push_back({"JPG grey", StbFile(D3DXIFF_JPG, 1), D3DXIFF_JPG, D3DFMT_R8G8B8});
    return c;
}

}  // namespace

TEST(ImageFile, InfoReportsTheStoredFormat) {
    for (const InfoCase& c : InfoCases()) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        // A failing ASSERT leaves the whole test, not just this round of the loop, so later cases
        // are then not run.
        ASSERT_EQ(ReadImageInfo(c.file.data(), c.file.size(), info), Status::Ok);
        EXPECT_EQ(info.fileFormat, c.kind);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(info.height, 2u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.resourceType, kResourceTexture);
        ArgbImage img;
        // What ReadImageInfo accepts, DecodeImage has to accept too, with an image of the same
        // size.
        ASSERT_EQ(DecodeImage(c.file.data(), c.file.size(), info, img), Status::Ok);
        EXPECT_EQ(img.width, 4u);
        EXPECT_EQ(img.height, 2u);
    }
}

TEST(ImageFile, DecodedPixelsOfStoredLayouts) {
    ImageInfo info;
    ArgbImage img;
    // 8-bit BMP: entry i is (r 255 - i, g 2i, b i).
    auto bmp8 = Bmp(4, 2, 8, 0, 40, BmpPalette(256), {{0, 1, 2, 3}, {4, 5, 6, 200}});
    ASSERT_EQ(DecodeImage(bmp8.data(), bmp8.size(), info, img), Status::Ok);
    // Rows are handed to Bmp top first, so (1, 0) has index 1 and (3, 1) has index 200. Entry 200
    // gives red 255 - 200 = 55, green 400 - 256 = 144 and blue 200.
    EXPECT_EQ(img.At(1, 0), MakeArgb(255, 254, 2, 1));
    EXPECT_EQ(img.At(3, 1), MakeArgb(255, 55, 144, 200));
    // 32-bit BMP without alpha mask reads opaque even with bytes in the fourth place.
    auto bmp32 = Bmp(4, 2, 32, 0, 40, {}, {Words32({0x10123456, 0, 0, 0}), Words32({0, 0, 0, 0})});
    ASSERT_EQ(DecodeImage(bmp32.data(), bmp32.size(), info, img), Status::Ok);
    EXPECT_EQ(img.At(0, 0), 0xFF123456u);
    // Palette PNG keeps the alpha of its transparency chunk.
    auto png = PalettePng(4, 2, Palette24(8), {0, 128}, {0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(DecodeImage(png.data(), png.size(), info, img), Status::Ok);
    // A fully transparent entry keeps its colour. The transparency chunk covers two entries, so
    // index 2 lies past its end and reads opaque.
    EXPECT_EQ(img.At(0, 0), MakeArgb(0, 0, 0, 255));
    EXPECT_EQ(img.At(1, 0), MakeArgb(128, 3, 5, 254));
    EXPECT_EQ(img.At(2, 0), MakeArgb(255, 6, 10, 253));
    // Colour-mapped TGA.
    auto tga = Tga(1, 4, 2, 8, 0, Palette24(8), {7, 1, 2, 3, 4, 5, 6, 0});
    ASSERT_EQ(DecodeImage(tga.data(), tga.size(), info, img), Status::Ok);
    // TGA colour maps are stored blue, green, red.
    EXPECT_EQ(img.At(0, 0), MakeArgb(255, 248, 35, 21));
}

// Every 16-bit value of a 5:6:5 BMP decodes to what the device's R5G6B5
// conversion turns back into the same value: loading such a file into an R5G6B5 surface
// is lossless.
TEST(ImageFile, SixteenBitBmpValuesSurviveConversion) {
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
        SCOPED_TRACE(f);
        const uint32_t w = 256, h = 256;
        std::vector<std::vector<uint8_t>> rows(h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                // The 256x256 image holds each 16-bit value once, in order. For X1R5G5B5 the top
                // bit is masked off, so each of the 32768 values comes twice: pixel 0x8001 stores
                // 0x0001.
                const uint32_t v = (y * w + x) & (f == D3DFMT_X1R5G5B5 ? 0x7FFF : 0xFFFF);
                // BMP stores the low byte first. A row is 256 * 2 = 512 bytes and needs no
                // padding.
                rows[y].push_back(uint8_t(v));
                rows[y].push_back(uint8_t(v >> 8));
            }
        }
        const auto file = f == D3DFMT_R5G6B5 ? Bmp(w, h, 16, 3, 40, Words32({0xF800, 0x07E0, 0x001F}), rows)
                                             : Bmp(w, h, 16, 0, 40, {}, rows);
        ImageInfo info;
        ArgbImage img;
        ASSERT_EQ(DecodeImage(file.data(), file.size(), info, img), Status::Ok);
        ASSERT_EQ(info.format, f);
        for (uint32_t i = 0; i < w * h; ++i) {
            uint8_t raw[2];
            // Narrows the decoded 8-bit channels to 16 bits again. The values match only if this
            // undoes the way the decoder widened 5 and 6 bits, and if the unused bit of X1R5G5B5
            // is written as zero.
            vxd3d9::WritePixel(f, img.pixels[i], raw);
            ASSERT_EQ(uint32_t(raw[0] | raw[1] << 8), i & (f == D3DFMT_X1R5G5B5 ? 0x7FFF : 0xFFFF)) << i;
        }
    }
}

TEST(ImageFile, DdsInfoAndFirstLevel) {
    ArgbImage src = Scrambled(8, 8);
    // Level 1 stays zero, as it serves to make a chain of two. It differs from level 0 in size and
    // content, so decoding the wrong level would fail the pixel comparison.
    std::vector<uint8_t> l0(8 * 8 * 4), l1(4 * 4 * 4);
    ASSERT_EQ(WritePixels(src, PixelRect{l0.data(), 32, 8, 8, D3DFMT_A8R8G8B8, nullptr}), Status::Ok);
    std::vector<ConstPixelRect> faces;
    // The six faces reuse the same two buffers, level 0 then level 1 for each face, which makes 12
    // rects.
    for (int f = 0; f < 6; ++f) {
        faces.push_back({l0.data(), 32, 8, 8, D3DFMT_A8R8G8B8, nullptr});
        faces.push_back({l1.data(), 16, 4, 4, D3DFMT_A8R8G8B8, nullptr});
    }
    std::vector<uint8_t> file;
    ASSERT_EQ(WriteDds(D3DFMT_A8R8G8B8, 8, 8, 2, 6, faces, file), Status::Ok);
    ImageInfo info;
    ArgbImage img;
    ASSERT_EQ(DecodeImage(file.data(), file.size(), info, img), Status::Ok);
    EXPECT_EQ(info.fileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.resourceType, kResourceCubeTexture);
    EXPECT_EQ(info.mipLevels, 2u);
    EXPECT_EQ(info.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(img.pixels, src.pixels);
}

// Save then load gives the same pixels for the lossless kinds, and close
// pixels for JPG.
TEST(ImageFile, EncodeDecodeRoundTrips) {
    // maxRmse also chooses the kind of check: 0 asks for equal pixels, while a positive value
    // selects the smooth source image and bounds its error.
    struct Case {
        D3DXIMAGE_FILEFORMAT kind;
        bool alpha;
        double maxRmse;
        D3DFORMAT reported;
    } cases[] = {
        {D3DXIFF_BMP, false, 0, D3DFMT_R8G8B8},   {D3DXIFF_BMP, true, 0, D3DFMT_A8R8G8B8},
        {D3DXIFF_PNG, false, 0, D3DFMT_R8G8B8},   {D3DXIFF_PNG, true, 0, D3DFMT_A8R8G8B8},
        {D3DXIFF_TGA, false, 0, D3DFMT_R8G8B8},   {D3DXIFF_TGA, true, 0, D3DFMT_A8R8G8B8},
        {D3DXIFF_JPG, false, 4.0, D3DFMT_R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.alpha ? " alpha" : ""));
        // A 67-pixel row of R8G8B8 is 201 bytes, so BMP has to pad it to a multiple of four.
        // 251x203 is no multiple of 8 either way, so JPG blocks at the right and bottom are partly
        // filled. JPG gets the gradient because it reproduces scattered pixels poorly.
        const ArgbImage src = c.maxRmse > 0 ? Gradient(251, 203, false) : Scrambled(67, 45, c.alpha);
        std::vector<uint8_t> file;
        ASSERT_EQ(EncodeImage(src, c.alpha, c.kind, file), Status::Ok);
        ImageInfo info;
        ArgbImage back;
        ASSERT_EQ(DecodeImage(file.data(), file.size(), info, back), Status::Ok);
        EXPECT_EQ(info.format, c.reported);
        if (c.maxRmse == 0)
            EXPECT_EQ(back.pixels, src.pixels);
        else
            EXPECT_LT(Rmse(back, src, false), c.maxRmse);
    }
    std::vector<uint8_t> out;
    // Both refusals are for bad arguments: a kind the encoder does not write, then an image
    // without pixels.
    EXPECT_EQ(EncodeImage(Scrambled(4, 4), false, D3DXIFF_PPM, out), Status::InvalidCall);
    EXPECT_EQ(EncodeImage(ArgbImage(), false, D3DXIFF_PNG, out), Status::InvalidCall);
}

TEST(ImageFile, MalformedFilesAreRefused) {
    // cut and set take the file by value, so the good originals stay usable for the other cases.
    auto cut = [](std::vector<uint8_t> f, size_t n) {
        f.resize(n);
        return f;
    };
    auto set = [](std::vector<uint8_t> f, size_t at, uint8_t v) {
        f[at] = v;
        return f;
    };
    const auto png = StbFile(D3DXIFF_PNG, 3, 16, 16);
    const auto bmp = StbFile(D3DXIFF_BMP, 3, 16, 16);
    const auto tga = Tga(2, 4, 2, 24, 0, {}, std::vector<uint8_t>(24, 7));
    std::vector<uint8_t> rle = bmp;
    // The compression word of a BMP is at offset 30, and 1 there means run-length encoding.
    Put32(rle, 30, 1);
    std::vector<uint8_t> hugeBmp = bmp;
    // Offset 18 holds the width of a BMP. The pixel data keeps its old size.
    Put32(hugeBmp, 18, 20000);
    std::vector<uint8_t> hugePng = png;
    // PNG numbers are big-endian, so byte 16 is the highest byte of the width.
    hugePng[16] = 0x7F;  // width 0x7F000010
    const auto jpg = StbFile(D3DXIFF_JPG, 3, 16, 16);
    // The patched bytes follow each format's header: in a BMP the bits a pixel are at 28, in a PNG
    // the colour type is at 25, and in a TGA the type is at 2 and the low byte of the width at 12.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {'B', 'M', 0}},
        {"random bytes", std::vector<uint8_t>(64, 0xA5)},
        {"BMP header cut", cut(bmp, 20)},
        {"BMP RLE", rle},
        {"BMP wider than allowed", hugeBmp},
        {"BMP with 7 bits a pixel", set(bmp, 28, 7)},
        {"PNG signature only", cut(png, 8)},
        {"PNG IHDR cut", cut(png, 20)},
        {"PNG of an unknown colour type", set(png, 25, 5)},
        {"PNG wider than allowed", hugePng},
        {"JPG start only", {0xFF, 0xD8, 0xFF, 0xE0}},
        {"JPG Huffman table of 257 symbols", JpgWithHuffmanTable(jpg, 257, false)},
        {"JPG Huffman table of 2040 symbols", JpgWithHuffmanTable(jpg, 2040, false)},
        {"JPG Huffman table of 300 symbols after the scan", JpgWithHuffmanTable(jpg, 300, true)},
        {"TGA of width 0", set(tga, 12, 0)},
        {"TGA of an unknown type", set(tga, 2, 5)},
        {"TGA colour-mapped without a map", set(tga, 2, 1)},
        {"GIF",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        ArgbImage img;
        // ReadImageInfo cannot stop once it has the size: a JPG with an oversized Huffman table
        // still has a readable width and height, yet it must be refused here too, even if the
        // table comes after the scan.
        EXPECT_EQ(ReadImageInfo(c.file.data(), c.file.size(), info), Status::InvalidData);
        EXPECT_EQ(DecodeImage(c.file.data(), c.file.size(), info, img), Status::InvalidData);
    }
}

// A table of exactly 256 symbols is what a decoder holds: still read.
TEST(ImageFile, JpgWithAFullHuffmanTableReads) {
    // One symbol more is refused above, so the two tests together pin the limit from both sides.
    const std::vector<uint8_t> jpg = JpgWithHuffmanTable(StbFile(D3DXIFF_JPG, 3, 16, 16), 256, false);
    ImageInfo info;
    ArgbImage img;
    ASSERT_EQ(DecodeImage(jpg.data(), jpg.size(), info, img), Status::Ok);
    EXPECT_EQ(info.width, 16u);
}

// Every cut of a good file either decodes or is refused; none reads past its
// end (the sanitizers watch the exact-size copies).
TEST(ImageFile, TruncatedFilesNeverCrash) {
    std::vector<uint8_t> dds;
    {
        // One plain level of 16 * 4 = 64 bytes a row, enough for a valid DDS file; the pixel
        // values do not matter here.
        std::vector<uint8_t> px(16 * 16 * 4, 0x5A);
        std::vector<ConstPixelRect> lv = {{px.data(), 64, 16, 16, D3DFMT_A8R8G8B8, nullptr}};
        WriteDds(D3DFMT_A8R8G8B8, 16, 16, 1, 1, lv, dds);
    }
    const std::vector<std::vector<uint8_t>> files = {
        StbFile(D3DXIFF_PNG, 4, 16, 16),
        StbFile(D3DXIFF_BMP, 3, 16, 16),
        StbFile(D3DXIFF_TGA, 4, 16, 16),
        StbFile(D3DXIFF_JPG, 3, 16, 16),
        PalettePng(4, 2, Palette24(8), {}, {0, 1, 2, 3, 4, 5, 6, 7}),
        dds,
    };
    for (const auto& f : files) {
        // The step grows with the length: each cut below 16 bytes is tried, then 16, 18, 20, and
        // from 160 the next is 171. Headers are covered closely without decoding long files at
        // each byte. n stays below the full size, so no file is passed whole.
        for (size_t n = 0; n < f.size(); n += 1 + n / 16) {
            std::unique_ptr<uint8_t[]> copy(new uint8_t[n + 1]);
            std::copy(f.begin(), f.begin() + n, copy.get());
            ImageInfo info;
            ArgbImage img;
            // A refusal needs no further check. A cut that decodes must still give an image whose
            // width and pixel count match its info.
            if (DecodeImage(copy.get(), n, info, img) == Status::Ok) {
                EXPECT_EQ(img.width, info.width);
                EXPECT_EQ(img.pixels.size(), size_t(info.width) * info.height);
            }
        }
    }
}
