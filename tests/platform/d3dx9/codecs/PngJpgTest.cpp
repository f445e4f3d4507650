// PNG and JPG files written at test time by libpng and libjpeg-turbo (grey,
// palette, 16-bit, tRNS, interlaced; baseline, progressive, CMYK), read back
// and compared with the values the stored samples give; and damaged files.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageCodecs.h"

namespace vxd3dx {
namespace {

// ---------------------------------------------------------------------------
// PNG

struct PngKind {
    // One kind of PNG to write. WritePng and ExpectedPng both work from it, and format is what the
    // reader should report for the file.
    const char* name;
    int colorType;
    int depth;
    bool interlaced;
    bool trns;
    D3DFORMAT format;
};

// Grey and palette images fall to the default, since a palette index is a single sample.
int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// The stored sample of channel c at (x, y), below 2^depth.
uint32_t Sample(uint32_t x, uint32_t y, int c, int depth) {
    // The value depends on position and channel alone, so the writer and the expectation compute
    // it separately and no pixel data has to be kept. Unsigned overflow wraps, which is well
    // defined; the shift drops the lowest bits, and the mask bounds the result to the depth.
    const uint32_t v = x * 2654435761u ^ (y * 40503u + uint32_t(c) * 977u);
    return (v >> 7) & ((1u << depth) - 1);
}

constexpr uint32_t kPaletteSize = 16;
constexpr uint32_t kTransparentEntries = 3;  // fits the smallest palette
uint32_t PaletteIndex(uint32_t x, uint32_t y, int depth) {
    // The sample is drawn at eight bits whatever the depth, then reduced to the number of entries
    // written: 4 for a depth of 2, and 16 for 4 or 8. An index therefore always names a stored
    // entry.
    return Sample(x, y, 0, 8) % std::min(kPaletteSize, 1u << depth);
}
png_color PaletteEntry(uint32_t i) {
    return {png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * 5 + 3)};
}
uint8_t PaletteAlpha(uint32_t i) {
    // The three alphas written are 0, 50 and 100, so the palette cases cover partial transparency
    // as well as full.
    return uint8_t(i * 50);
}
// The grey / RGB colour tRNS marks transparent: the sample of pixel (1, 0).
png_color_16 TransparentColour(int depth) {
    png_color_16 c{};
    // Grey has just channel 0, so gray and red share a sample, and libpng uses the field that
    // suits the colour type. Taking the colour from a real pixel ensures that at least one pixel
    // of the image matches it.
    c.gray = png_uint_16(Sample(1, 0, 0, depth));
    c.red = png_uint_16(Sample(1, 0, 0, depth));
    c.green = png_uint_16(Sample(1, 0, 1, depth));
    c.blue = png_uint_16(Sample(1, 0, 2, depth));
    return c;
}

// The write callback given to libpng. The io pointer is the output vector of WritePng, which grows
// with each call and must outlive the write struct.
void Append(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// How the file is laid out, beside what it holds: one row filter for every
// row (or libpng's choice), image data cut into chunks of at most idatBytes
// (or libpng's), and ancillary chunks before the image data.
struct PngLayout {
    // A negative value leaves the choice of filter to libpng.
    int filter = -1;  // PNG_FILTER_VALUE_NONE ... PNG_FILTER_VALUE_PAETH
    size_t idatBytes = 0;
    bool ancillary = false;
    const char* privateChunk = nullptr;  // an ancillary chunk no reader knows
};

// Settings are first gathered in png and info, then png_write_info emits the chunks that precede
// the image data, and after it the row transforms are set and the rows written. Sample supplies
// the pixels, or PaletteIndex for palette images.
std::vector<uint8_t> WritePng(const PngKind& s, uint32_t w, uint32_t h, const PngLayout& layout = {}) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, nullptr);
    // libpng takes a set of flag bits here, one per filter and in the order of the filter values,
    // so shifting the first flag by the value selects exactly that filter. Paeth, value 4, turns
    // 0x08 into 0x80.
    if (layout.filter >= 0) png_set_filter(png, 0, PNG_FILTER_NONE << layout.filter);
    // libpng sends out an IDAT chunk whenever its compression buffer fills, so the buffer size is
    // what limits the chunk size.
    if (layout.idatBytes) png_set_compression_buffer_size(png, layout.idatBytes);
    if (layout.ancillary) {
        png_set_gAMA(png, info, 0.45455);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Software");
        text.text = const_cast<char*>("test");
        png_set_text(png, info, &text, 1);
    }
    if (layout.privateChunk) {
        png_unknown_chunk chunk{};
        // Five bytes are the four letters and the closing zero. The case of the first letter
        // matters: a small one marks the chunk as ancillary, which lets a reader that does not
        // know it pass on.
        std::memcpy(chunk.name, layout.privateChunk, 5);
        chunk.data = reinterpret_cast<png_byte*>(const_cast<char*>("data"));
        chunk.size = 4;
        // Places the chunk after IHDR and ahead of the image data, so a reader meets it before it
        // has seen a pixel.
        chunk.location = PNG_HAVE_IHDR;
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
        png_set_unknown_chunks(png, info, &chunk, 1);
    }
    png_set_IHDR(png, info, w, h, s.depth, s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[kPaletteSize];
    uint8_t alphas[kTransparentEntries];
    for (uint32_t i = 0; i < kPaletteSize; ++i) palette[i] = PaletteEntry(i);
    for (uint32_t i = 0; i < kTransparentEntries; ++i) alphas[i] = PaletteAlpha(i);
    png_color_16 key = TransparentColour(s.depth);
    if (s.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, int(std::min(kPaletteSize, 1u << s.depth)));
    // For a palette, tRNS is a list of alphas for the first entries, and the rest stay opaque. For
    // grey and RGB it is a single colour that becomes transparent.
    if (s.trns) {
        if (s.colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alphas, kTransparentEntries, nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    png_set_packing(png);  // one sample a byte in, packed to the depth out
    // PNG stores 16-bit samples high byte first, while the loop below writes the low byte first,
    // so libpng has to swap them.
    if (s.depth == 16) png_set_swap(png);
    const int channels = ChannelsOf(s.colorType);
    const int bytes = s.depth == 16 ? 2 : 1;
    // The size_t cast makes the product run in size_t from the start. The buffer spends a full
    // byte on samples of less than eight bits too, as png_set_packing expects.
    std::vector<uint8_t> pixels(size_t(w) * h * channels * bytes);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint32_t v =
                    s.colorType == PNG_COLOR_TYPE_PALETTE ? PaletteIndex(x, y, s.depth) : Sample(x, y, c, s.depth);
                uint8_t* p = &pixels[((size_t(y) * w + x) * channels + c) * bytes];
                p[0] = uint8_t(v);
                if (bytes == 2) p[1] = uint8_t(v >> 8);
            }
    std::vector<png_bytep> rows(h);
    // The rows point into pixels, which must stay in place until the write is over. The whole
    // image is handed over at once because interlacing goes through it in several passes.
    for (uint32_t y = 0; y < h; ++y) rows[y] = &pixels[size_t(y) * w * channels * bytes];
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A sample of `depth` bits as eight: v * 255 / (2^depth - 1), rounded.
uint32_t To8(uint32_t v, int depth) {
    const uint32_t max = (1u << depth) - 1;
    // Adding half the maximum rounds to nearest, which differs from keeping the high byte: the
    // 16-bit sample 200 gives (51000 + 32767) / 65535 = 1, where its high byte is 0. The largest
    // 16-bit product still fits in 32 bits.
    return (v * 255 + max / 2) / max;
}

// Works out a pixel from the kind and position alone, without the file, so it is independent of
// libpng and of the reader.
uint32_t ExpectedPng(const PngKind& s, uint32_t x, uint32_t y) {
    const int d = s.depth;
    auto at = [&](int c) { return Sample(x, y, c, d); };
    const png_color_16 key = TransparentColour(d);
    switch (s.colorType) {
        case PNG_COLOR_TYPE_PALETTE: {
            const uint32_t i = PaletteIndex(x, y, d);
            const png_color e = PaletteEntry(i);
            // Entries past the last stored alpha are opaque, as PNG defines for a tRNS chunk
            // shorter than the palette.
            const uint32_t a = s.trns && i < kTransparentEntries ? PaletteAlpha(i) : 255;
            return MakeArgb(a, e.red, e.green, e.blue);
        }
        case PNG_COLOR_TYPE_GRAY: {
            const uint32_t g = To8(at(0), d);
            // The key is compared at full depth, before the reduction to eight bits. Two 16-bit
            // greys can round to the same byte although only one of them is the transparent one.
            return MakeArgb(s.trns && at(0) == key.gray ? 0 : 255, g, g, g);
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            const uint32_t g = To8(at(0), d);
            return MakeArgb(To8(at(1), d), g, g, g);
        }
        case PNG_COLOR_TYPE_RGB: {
            // The three channels must match together; a pixel that shares just one or two of them
            // with the key remains opaque.
            const bool clear = s.trns && at(0) == key.red && at(1) == key.green && at(2) == key.blue;
            return MakeArgb(clear ? 0 : 255, To8(at(0), d), To8(at(1), d), To8(at(2), d));
        }
        default: return MakeArgb(To8(at(3), d), To8(at(0), d), To8(at(1), d), To8(at(2), d));
    }
}

// A tRNS colour turns grey into A8L8 and RGB into A8R8G8B8, whereas a palette remains P8 because
// its alpha lives in the entries. Depths of 16 bits report the eight-bit formats. The damage test
// picks entry 9, plain RGB, by position, so new kinds belong after it.
constexpr PngKind kPngs[] = {
    {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false, D3DFMT_L8},
    {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false, D3DFMT_L8},
    {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, false, D3DFMT_L8},
    {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false, D3DFMT_L8},
    {"grey with tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true, D3DFMT_A8L8},
    {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, D3DFMT_A8L8},
    {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, D3DFMT_A8L8},
    {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, false, D3DFMT_P8},
    {"palette 8-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true, D3DFMT_P8},
    {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, D3DFMT_R8G8B8},
    {"RGB with tRNS", PNG_COLOR_TYPE_RGB, 8, false, true, D3DFMT_A8R8G8B8},
    {"RGB 16-bit with tRNS", PNG_COLOR_TYPE_RGB, 16, false, true, D3DFMT_A8R8G8B8},
    {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, D3DFMT_A8R8G8B8},
    {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, D3DFMT_A8R8G8B8},
    {"RGB interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, D3DFMT_R8G8B8},
    {"palette interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true, D3DFMT_P8},
};

TEST(PngReader, EveryKindDecodesToItsStoredSamples) {
    const uint32_t w = 13, h = 11;  // odd sides: partial bytes, every interlace pass
    for (const PngKind& s : kPngs) {
        SCOPED_TRACE(s.name);
        const auto file = WritePng(s, w, h);
        // info comes from the header-only read and header from the decode; both are held to the
        // same format.
        ImageHeader info, header;
        ArgbImage img;
        ASSERT_EQ(ReadPictureHeader(file.data(), file.size(), info), Status::Ok);
        ASSERT_EQ(DecodePicture(file.data(), file.size(), header, img), Status::Ok);
        EXPECT_EQ(info.format, s.format);
        EXPECT_EQ(header.format, s.format);
        EXPECT_EQ(header.fileFormat, D3DXIFF_PNG);
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(img.At(x, y), ExpectedPng(s, x, y)) << x << "," << y;
    }
}

// 8-bit RGB and RGBA without interlacing, the files most tools write, under
// every row filter, image data in one chunk or many, with ancillary chunks
// and with one no reader knows: every pixel as stored.
TEST(PngReader, PlainRgbAndRgbaUnderEveryFilterAndLayout) {
    // A width of 37 leaves a remainder when pixels are handled in groups of 4, 8 or 16, so the end
    // of a row is exercised along with its middle.
    const uint32_t w = 37, h = 9;
    const PngKind kinds[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, D3DFMT_R8G8B8},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, D3DFMT_A8R8G8B8},
    };
    struct Layout {
        const char* name;
        PngLayout layout;
    } layouts[] = {
        {"none", {PNG_FILTER_VALUE_NONE}},
        {"sub", {PNG_FILTER_VALUE_SUB}},
        {"up", {PNG_FILTER_VALUE_UP}},
        {"average", {PNG_FILTER_VALUE_AVG}},
        {"Paeth", {PNG_FILTER_VALUE_PAETH}},
        {"libpng's choice in 64-byte chunks with gAMA and tEXt", {-1, 64, true}},
        {"Paeth with a private chunk", {PNG_FILTER_VALUE_PAETH, 0, false, "vxTs"}},
    };
    for (const PngKind& s : kinds)
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(s.name) + ", " + l.name);
            // The stored samples are the same under each layout, so a mismatch points to the
            // filter or the chunk handling.
            const auto file = WritePng(s, w, h, l.layout);
            ImageHeader header;
            ArgbImage img;
            ASSERT_EQ(DecodePicture(file.data(), file.size(), header, img), Status::Ok);
            EXPECT_EQ(header.format, s.format);
            ASSERT_EQ(img.width, w);
            ASSERT_EQ(img.height, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(img.At(x, y), ExpectedPng(s, x, y)) << x << "," << y;
        }
}

// Plain pictures read one after another on a thread, smaller and larger
// than the one before and one larger than the room a thread keeps, on two
// threads at once: every pixel as stored each time.
TEST(PngReader, PicturesInTurnOnTwoThreadsDecodeAsStored) {
    const PngKind rgb{"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, D3DFMT_R8G8B8};
    const PngKind rgba{"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, D3DFMT_A8R8G8B8};
    const struct {
        const PngKind* kind;
        uint32_t w, h;
    } turns[] = {{&rgba, 37, 9}, {&rgba, 1450, 1450}, {&rgb, 300, 200}, {&rgba, 37, 9}, {&rgb, 301, 201}};
    std::vector<std::vector<uint8_t>> files;
    // Paeth predicts a byte from its left, upper and upper-left neighbours, so one stale or wrong
    // byte spreads into the pixels after it and cannot pass unnoticed.
    for (const auto& t : turns) files.push_back(WritePng(*t.kind, t.w, t.h, {PNG_FILTER_VALUE_PAETH}));
    // Runs on both threads. It reads files and turns, which nobody changes meanwhile, and writes
    // to the caller's own vector. Wrong pixels are counted rather than asserted, which leaves the
    // checks to the main thread.
    auto readAll = [&](std::vector<size_t>& wrong) {
        for (size_t i = 0; i < files.size(); ++i) {
            ImageHeader header;
            ArgbImage img;
            // Starts at 1 so that a refused file or wrong sides count as a failure; it drops to 0
            // once there are pixels to compare.
            size_t bad = 1;
            if (DecodePicture(files[i].data(), files[i].size(), header, img) == Status::Ok &&
                img.width == turns[i].w && img.height == turns[i].h) {
                bad = 0;
                for (uint32_t y = 0; y < img.height; ++y)
                    for (uint32_t x = 0; x < img.width; ++x) bad += img.At(x, y) != ExpectedPng(*turns[i].kind, x, y);
            }
            wrong.push_back(bad);
        }
    };
    std::vector<size_t> first, second;
    std::thread other([&] { readAll(second); });
    readAll(first);
    // second may be read only after the join, which ends the other thread's writes to it.
    other.join();
    // One zero per file. Comparing whole vectors also catches a thread that read too few files.
    const std::vector<size_t> none(files.size(), 0);
    EXPECT_EQ(first, none);
    EXPECT_EQ(second, none);
}

// Offset of the first chunk of a kind (its length field), or 0.
size_t ChunkAt(const std::vector<uint8_t>& f, const char* type) {
    // The walk starts behind the 8-byte signature. Twelve bytes are the smallest chunk, so the
    // condition keeps the length and type fields read below inside the file.
    for (size_t at = 8; at + 12 <= f.size();) {
        const size_t len = size_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
        if (std::memcmp(&f[at + 4], type, 4) == 0) return at;
        // A chunk is a length, a type, its data and a CRC. The length counts the data alone, which
        // leaves twelve bytes to add.
        at += 12 + len;
    }
    // Zero cannot be mistaken for a chunk, as the first possible offset is 8.
    return 0;
}

TEST(PngReader, DamagedFilesAreRefused) {
    const auto good = WritePng(kPngs[9], 40, 30);
    const size_t ihdr = ChunkAt(good, "IHDR"), idat = ChunkAt(good, "IDAT");
    ASSERT_TRUE(ihdr && idat);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool headerRefused;  // damage the header read can see
    };
    auto flip = [&](size_t at) {
        // Works on a copy, so good stays whole for the cases that follow. A single flipped bit is
        // enough to break a CRC.
        auto f = good;
        f[at] ^= 0x40;
        return f;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // An IDAT whose length field claims 1.8 GB, in a 110-byte file.
    auto claims = cut(idat + 8);
    const uint32_t huge = 0x6B49D200;
    // PNG numbers are stored high byte first: 0x6B, 0x49, 0xD2, 0x00.
    for (int i = 0; i < 4; ++i) claims[idat + i] = uint8_t(huge >> (24 - 8 * i));
    // Filler follows the length and type, so the file goes on for a while but ends far short of
    // the announced data.
    claims.resize(110, 0x55);
    // 16384 x 16384 claimed by a file of a few hundred bytes.
    auto giant = good;
    // The IHDR data begins 8 bytes into the chunk with width and then height, four bytes each. The
    // bytes 0, 0, 0x40, 0 are 0x4000, or 16384.
    for (size_t at : {ihdr + 8, ihdr + 12}) giant[at] = 0, giant[at + 1] = 0, giant[at + 2] = 0x40, giant[at + 3] = 0;
    // Behind the 8 bytes of length and type, IHDR holds 13 bytes of data, so ihdr + 8 + 13 is the
    // first byte of its CRC. The IDAT CRC is found the same way from the low two bytes of its
    // length. IEND has no data and takes the last 12 bytes.
    const Case cases[] = {
        {"IHDR CRC wrong", flip(ihdr + 8 + 13), true},
        {"IDAT CRC wrong", flip(idat + 8 + (size_t(good[idat + 2]) << 8 | good[idat + 3])), false},
        {"IDAT data damaged", flip(idat + 8 + 5), false},
        {"cut inside IDAT", cut(idat + 20), false},
        {"cut before IEND", cut(good.size() - 12), false},
        {"IDAT length of 1.8 GB", claims, false},
        {"sides no file this size can fill", giant, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHeader h;
        ArgbImage img;
        EXPECT_EQ(DecodePicture(c.file.data(), c.file.size(), h, img), Status::InvalidData);
        // The header read is checked just where the damage lies in what it looks at; for the other
        // cases the test says nothing about its result.
        if (c.headerRefused) { EXPECT_EQ(ReadPictureHeader(c.file.data(), c.file.size(), h), Status::InvalidData); }
    }
}

// ---------------------------------------------------------------------------
// JPG

struct JpgKind {
    // One kind of JPG to write, used by WriteJpg for the file and by ExpectedJpg for the colours
    // it should give.
    const char* name;
    J_COLOR_SPACE space;
    int components;
    bool progressive;
    bool adobe;  // CMYK only: Adobe marker, inks stored inverted
};

// Flat 16x16 tiles (whole 8x8 blocks) decode to their colour within a few
// steps of YCbCr rounding.
constexpr int kJpgTolerance = 3;
constexpr uint32_t kTile = 16;
uint8_t TileSample(uint32_t x, uint32_t y, int c) {
    const uint32_t t = (x / kTile) * 3 + (y / kTile) * 5;
    // The result lies between 10 and 245, which leaves room for rounding errors on both sides
    // before a channel is clipped. The second tile of the top row has t = 3 and gives 171 for
    // channel 0 and 20 for channel 1.
    return uint8_t((t * 47 + uint32_t(c) * 85 + 20) % 236 + 10);
}

// Compresses the tile pattern in memory. The same samples go in whether or not the Adobe marker is
// set, so the two CMYK files differ in how their numbers are to be understood, not in the numbers.
std::vector<uint8_t> WriteJpg(const JpgKind& s, uint32_t w, uint32_t h) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows, so mem and size hold their
    // final values only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.space;
    // The defaults depend on the input colour space set above and overwrite quality, sampling and
    // marker settings, so those must follow this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // The defaults turn the marker on for CMYK, so the plain kind has to switch it off explicitly.
    if (s.space == JCS_CMYK) cinfo.write_Adobe_marker = s.adobe;
    // No chroma subsampling: the decoder's smoothing upsampler would blend
    // neighbouring tiles' colours.
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (s.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(w) * s.components);
    // jpeg_write_scanlines advances next_scanline, which serves both as the loop counter and as
    // the y of the row being filled.
    while (cinfo.next_scanline < h) {
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < s.components; ++c) row[x * s.components + c] = TileSample(x, cinfo.next_scanline, c);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory destination's buffer. It came from
    // malloc, hence free, and out has its own copy by then.
    std::free(mem);
    return out;
}

uint32_t ExpectedJpg(const JpgKind& s, uint32_t x, uint32_t y) {
    auto at = [&](int c) { return uint32_t(TileSample(x, y, c)); };
    if (s.components == 1) return MakeArgb(255, at(0), at(0), at(0));
    if (s.components == 3) return MakeArgb(255, at(0), at(1), at(2));
    // CMYK: colour = (255 - ink) * (255 - black) / 255, with Adobe's files
    // holding 255 - ink already.
    auto clear = [&](int c) { return s.adobe ? at(c) : 255 - at(c); };
    const uint32_t k = clear(3);
    return MakeArgb(255, clear(0) * k / 255, clear(1) * k / 255, clear(2) * k / 255);
}

// Alpha is compared like the colours, so a result that is not opaque fails as well.
int WorstChannel(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16, 24})
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

// The damage test takes entries 1 and 3, baseline and progressive colour, by position, so the
// order of the first four matters.
constexpr JpgKind kJpgs[] = {
    {"grey", JCS_GRAYSCALE, 1, false, false},
    {"colour", JCS_RGB, 3, false, false},
    {"grey progressive", JCS_GRAYSCALE, 1, true, false},
    {"colour progressive", JCS_RGB, 3, true, false},
    {"CMYK, Adobe", JCS_CMYK, 4, false, true},
    {"CMYK, plain", JCS_CMYK, 4, false, false},
    {"CMYK progressive", JCS_CMYK, 4, true, true},
};

TEST(JpgReader, EveryKindDecodesToItsColours) {
    // Three by two whole tiles, so no block is partly filled and no tile edge falls inside a
    // block.
    const uint32_t w = 48, h = 32;
    for (const JpgKind& s : kJpgs) {
        SCOPED_TRACE(s.name);
        const auto file = WriteJpg(s, w, h);
        ImageHeader info, header;
        ArgbImage img, again;
        ASSERT_EQ(ReadPictureHeader(file.data(), file.size(), info), Status::Ok);
        ASSERT_EQ(DecodePicture(file.data(), file.size(), header, img), Status::Ok);
        // The second decode of the same bytes must give identical pixels, which would expose state
        // left over from the first.
        ASSERT_EQ(DecodePicture(file.data(), file.size(), header, again), Status::Ok);
        EXPECT_TRUE(img.pixels == again.pixels);
        // Grey and CMYK files are reported as R8G8B8 too, so the format does not reveal how the
        // file stores its colours.
        EXPECT_EQ(info.format, D3DFMT_R8G8B8);
        EXPECT_EQ(header.fileFormat, D3DXIFF_JPG);
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        // The CMYK product adds one more rounding step (+1).
        const int tolerance = kJpgTolerance + (s.components == 4 ? 1 : 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_LE(WorstChannel(img.At(x, y), ExpectedJpg(s, x, y)), tolerance) << x << "," << y;
    }
}

TEST(JpgReader, DamagedFilesAreRefused) {
    // Progressive data comes in several scans, so a file cut short can still hold a coarse version
    // of the entire picture; it must be refused like a baseline one.
    for (const JpgKind& s : {kJpgs[1], kJpgs[3]}) {
        SCOPED_TRACE(s.name);
        const auto good = WriteJpg(s, 64, 64);
        struct Case {
            const char* name;
            std::vector<uint8_t> file;
        };
        auto giant = good;
        // The frame header's sides (SOF0 or SOF2): 16384 x 16384.
        for (size_t i = 2; i + 9 < giant.size(); ++i) {
            if (giant[i] == 0xFF && (giant[i + 1] == 0xC0 || giant[i + 1] == 0xC2)) {
                // Behind the two marker bytes come a two-byte length and one byte of precision, so
                // the height starts at i + 5 and the width at i + 7, high byte first: 0x40, 0 is
                // 16384.
                giant[i + 5] = 0x40, giant[i + 6] = 0, giant[i + 7] = 0x40, giant[i + 8] = 0;
                break;
            }
        }
        // The second case loses the end marker and a further eighth of the file, so compressed
        // data is missing as well. The last keeps its data whole and changes only the sides.
        const Case cases[] = {
            {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
            {"cut before the end marker", std::vector<uint8_t>(good.begin(), good.end() - 2 - good.size() / 8)},
            {"sides no file this size can fill", giant},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ImageHeader h;
            ArgbImage img;
            EXPECT_EQ(DecodePicture(c.file.data(), c.file.size(), h, img), Status::InvalidData);
        }
    }
}

}  // namespace
}  // namespace vxd3dx
