// BMP and TGA files built field by field: header kinds, row orders, pixel
// offsets, palettes, bit-field masks, run-length data, TGA origins and colour
// maps; and files cut short or claiming more than they hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageCodecs.h"

namespace vxd3dx {
namespace {

// The two bytes are stored low byte first and overwrite what is there, so f must already reach at
// + 2. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF), Put16(f, at + 2, v >> 16);
}

// The outcome of reading one file twice, so that a test can compare the header-only read with the
// full decode.
struct Read {
    Status info;
    Status decode;
    ImageHeader header;
    ArgbImage image;
};
// The header-only read fills a local header that is dropped; r.header is the one DecodePicture
// filled. Checks on r.header.format therefore speak for the decode, while r.info carries nothing
// but the status of the header read.
Read ReadBoth(const std::vector<uint8_t>& f) {
    Read r;
    ImageHeader h;
    r.info = ReadPictureHeader(f.data(), f.size(), h);
    r.decode = DecodePicture(f.data(), f.size(), r.header, r.image);
    return r;
}

// ---------------------------------------------------------------------------
// BMP

struct BmpSpec {
    // 12 selects the short layout in BuildBmp, with 16-bit sides and three-byte palette entries.
    // Compression and colour count are written from 40 bytes up, so below that those two fields of
    // the spec have no effect.
    uint32_t headerSize = 40;
    int32_t width = 5;
    // A negative height is stored as its two's complement and means that the top row comes first.
    int32_t height = 3;
    uint32_t bits = 8;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // after a 40-byte header, or inside a larger one
    uint32_t paletteEntries = 0;
    // Written to the header as given and not derived from paletteEntries, so a spec can announce a
    // palette longer than the one it stores.
    uint32_t colorsUsed = 0;
    uint32_t gap = 0;  // bytes between the palette and the pixels
    std::vector<uint8_t> pixels;
};

// The factors keep the channels within a byte for the entries used here and tell neighbouring
// entries apart. Entry 5 is red 207, green 155, blue 15.
uint32_t PaletteColour(uint32_t i) {
    return MakeArgb(255, i * 40 + 7, 200 - i * 9, i * 3);
}

// Lays the file out as a 14-byte file header, the info header, masks, palette, gap and pixels. The
// part before the pixels is allocated zeroed at its final size, then filled by offset. A 40-byte
// header with six entries puts the palette at 54 and the pixels at 78, or at 88 with a gap of 10.
std::vector<uint8_t> BuildBmp(const BmpSpec& s) {
    const bool core = s.headerSize == 12;
    const size_t entry = core ? 3 : 4;
    // After a 40-byte header the masks are extra bytes that push the palette back. A larger header
    // already spans offset 54, where they are written: 52 bytes run from 14 to 65, which holds
    // exactly three masks.
    const size_t maskBytes = s.headerSize == 40 ? s.masks.size() * 4 : 0;
    const size_t paletteAt = 14 + s.headerSize + maskBytes;
    const size_t offset = paletteAt + s.paletteEntries * entry + s.gap;
    std::vector<uint8_t> f(offset, 0);
    f[0] = 'B', f[1] = 'M';
    // The pixel offset counts from the start of the file and includes the gap, so a reader that
    // assumes pixels right behind the palette lands in the wrong place.
    Put32(f, 10, uint32_t(offset));
    Put32(f, 14, s.headerSize);
    if (core) {
        Put16(f, 18, uint32_t(s.width)), Put16(f, 20, uint32_t(s.height)), Put16(f, 22, 1), Put16(f, 24, s.bits);
    } else {
        Put32(f, 18, uint32_t(s.width)), Put32(f, 22, uint32_t(s.height)), Put16(f, 26, 1), Put16(f, 28, s.bits);
        // The comma puts both writes under the condition. A 16-byte header ends at offset 30,
        // where the palette begins, so these fields have no room in it.
        if (s.headerSize >= 40) Put32(f, 30, s.compression), Put32(f, 46, s.colorsUsed);
        for (size_t i = 0; i < s.masks.size(); ++i) Put32(f, 54 + i * 4, s.masks[i]);
    }
    for (uint32_t i = 0; i < s.paletteEntries; ++i) {
        const uint32_t c = PaletteColour(i);
        // Entries are stored blue, green, red. In four-byte entries the last byte stays zero, yet
        // the tests expect alpha 255, so that byte must not be read as alpha.
        f[paletteAt + i * entry] = uint8_t(Blue(c)), f[paletteAt + i * entry + 1] = uint8_t(Green(c));
        f[paletteAt + i * entry + 2] = uint8_t(Red(c));
    }
    f.insert(f.end(), s.pixels.begin(), s.pixels.end());
    // The total size can be filled in once the pixels have been appended, not before.
    Put32(f, 2, uint32_t(f.size()));
    return f;
}

// Rows of 8-bit indices (i + 2y) % n, padded to four bytes, bottom row first
// unless top-down.
std::vector<uint8_t> IndexRows(uint32_t w, uint32_t h, uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t row = 0; row < h; ++row) {
        // The first stored row is the bottom one, y = h - 1. For 5 x 3 with n = 6 it holds 4, 5,
        // 0, 1, 2.
        for (uint32_t x = 0; x < w; ++x) out.push_back(uint8_t((x + 2 * (h - 1 - row)) % n));
        // Since whole rows precede this one, rounding the total length up to four pads just the
        // current row: 5 bytes become 8, then 13 become 16.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// The stored picture is the same for each header, so a difference must come from how the header's
// fields or the palette entry size are read. A width of 5 makes the reader skip three padding
// bytes per row.
TEST(BmpReader, EveryHeaderKindReadsTheSamePalettePicture) {
    const uint32_t w = 5, h = 3, n = 6;
    for (uint32_t headerSize : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        for (uint32_t gap : {0u, 10u}) {
            SCOPED_TRACE(testing::Message() << headerSize << "-byte header, gap " << gap);
            BmpSpec s;
            s.headerSize = headerSize;
            s.paletteEntries = n;
            // Without a count (the OS/2 kinds), the palette is as long as
            // fits before the pixels: the gap's zeros are read as entries.
            s.colorsUsed = headerSize >= 40 ? n : 0;
            s.gap = gap;
            s.pixels = IndexRows(w, h, n);
            const Read r = ReadBoth(BuildBmp(s));
            ASSERT_EQ(r.info, Status::Ok);
            ASSERT_EQ(r.decode, Status::Ok);
            EXPECT_EQ(r.header.format, D3DFMT_P8);
            // Rows were stored bottom first, so matching (x + 2y) % n with y counted from the top
            // also proves that the reader turned them over.
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(r.image.At(x, y), PaletteColour((x + 2 * y) % n));
        }
    }
}

TEST(BmpReader, TopDownRowsReadFromTheTop) {
    BmpSpec s;
    s.height = -3;
    s.paletteEntries = 6;
    auto rows = IndexRows(5, 3, 6);  // bottom-up order: reverse the rows
    std::vector<uint8_t> flipped;
    flipped.reserve(rows.size());
    // A row takes 8 bytes here, five indices and three of padding, and moves as a whole so that
    // the padding stays at its end.
    for (int row = 2; row >= 0; --row)
        flipped.insert(flipped.end(), rows.begin() + row * 8, rows.begin() + row * 8 + 8);
    s.pixels = flipped;
    const Read r = ReadBoth(BuildBmp(s));
    ASSERT_EQ(r.decode, Status::Ok);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(r.image.At(x, y), PaletteColour((x + 2 * y) % 6));
}

// Small palettes: the pixel (x, 0) holds index x; indices past the palette's
// two entries read as opaque black.
TEST(BmpReader, PackedIndicesAndIndicesPastThePalette) {
    for (uint32_t bits : {1u, 2u, 4u}) {
        SCOPED_TRACE(bits);
        // The width equals the number of values an index can take, so each value occurs once. With
        // one bit there are two pixels and no index lies past the palette; with two and four bits
        // there are 2 and 14 such indices.
        const uint32_t w = 1u << bits;
        BmpSpec s;
        s.width = int32_t(w), s.height = 1, s.bits = bits, s.paletteEntries = 2, s.colorsUsed = 2;
        // Rows are padded to 32 bits: two 1-bit pixels take 4 bytes, sixteen 4-bit pixels take 8.
        std::vector<uint8_t> row((w * bits + 31) / 32 * 4, 0);
        // The leftmost pixel sits in the highest bits of its byte. With two bits the indices 0, 1,
        // 2, 3 are shifted by 6, 4, 2, 0 and give the byte 0x1B.
        for (uint32_t x = 0; x < w; ++x) row[x * bits / 8] |= uint8_t(x << (8 - bits - (x * bits) % 8));
        s.pixels = row;
        const Read r = ReadBoth(BuildBmp(s));
        ASSERT_EQ(r.decode, Status::Ok);
        for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(r.image.At(x, 0), x < 2 ? PaletteColour(x) : 0xFF000000u) << x;
    }
}

// Bit-field masks of any contiguous width: channel = v * 255 / (2^bits - 1),
// rounded; an absent alpha mask reads as opaque.
TEST(BmpReader, BitFieldMasksOfAnyWidth) {
    struct Case {
        const char* name;
        uint32_t headerSize, compression, bits;
        std::vector<uint32_t> masks;  // red, green, blue[, alpha]
        uint32_t pixel;
        D3DFORMAT format;
    };
    // The expected format names the pixel size and whether alpha exists, not the exact masks:
    // 3:5:7 with an alpha bit is reported as A1R5G5B5, and 10:10:10:2 as A8R8G8B8. The colours are
    // still scaled by the real masks.
    const Case cases[] = {
        {"16-bit 3:5:7 with alpha bit", 56, 3, 16, {0x7000, 0x0F80, 0x007F, 0x8000}, 0xB5A3, D3DFMT_A1R5G5B5},
        {"16-bit 5:6:5", 40, 3, 16, {0xF800, 0x07E0, 0x001F}, 0x1234, D3DFMT_R5G6B5},
        {"16-bit 4:4:4:4", 124, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x9ABC, D3DFMT_A4R4G4B4},
        {"32-bit 10:10:10:2", 108, 3, 32, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}, 0x8ABCDEF1, D3DFMT_A8R8G8B8},
        {"32-bit 11:11:10", 52, 3, 32, {0xFFE00000, 0x001FFC00, 0x3FF}, 0x12345678, D3DFMT_X8R8G8B8},
        {"32-bit alpha after a 40-byte header",
         40,
         6,
         32,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         0x80402010,
         D3DFMT_A8R8G8B8},
    };
    // Computes the expected channel apart from the reader. For pixel 0xB5A3 and mask 0x7000 the
    // value is 3 of 7, so (3 * 255 + 3) / 7 = 109.
    auto scale = [](uint32_t pixel, uint32_t mask, uint32_t absent) -> uint32_t {
        // A zero mask has to leave here, because the loop below looks for a set bit and would not
        // find one.
        if (!mask) return absent;
        uint32_t shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // The shifted mask doubles as the channel's largest value, which holds only for contiguous
        // bits. Adding half of it before the division rounds to nearest.
        const uint64_t max = mask >> shift;
        return uint32_t((((pixel & mask) >> shift) * 255 + max / 2) / max);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.headerSize = c.headerSize, s.compression = c.compression, s.bits = c.bits, s.masks = c.masks;
        s.width = 1, s.height = 1;
        // Four bytes are written for either depth. For a 16-bit pixel the upper two are zero and
        // serve as the row's padding.
        s.pixels = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), uint8_t(c.pixel >> 16), uint8_t(c.pixel >> 24)};
        const Read r = ReadBoth(BuildBmp(s));
        ASSERT_EQ(r.decode, Status::Ok);
        EXPECT_EQ(r.header.format, c.format);
        const uint32_t pixel = c.bits == 16 ? c.pixel & 0xFFFF : c.pixel;
        // Three masks mean that there is no alpha mask, and scale then returns 255 for the alpha
        // channel.
        const uint32_t alphaMask = c.masks.size() > 3 ? c.masks[3] : 0;
        EXPECT_EQ(r.image.At(0, 0), MakeArgb(scale(pixel, alphaMask, 255), scale(pixel, c.masks[0], 0),
                                             scale(pixel, c.masks[1], 0), scale(pixel, c.masks[2], 0)));
    }
}

// Run-length data, rows from the bottom; P(i) is palette entry i and pixels
// the data never reaches keep entry 0.
TEST(BmpReader, RunLengthDataWithDeltasAndEndMarkers) {
    struct Case {
        const char* name;
        uint32_t bits, compression, headerSize;
        std::vector<uint8_t> data;
        std::vector<int> expected;  // 4 x 2, top row first: palette index, or -1 for P(0)
    };
    // In the second case 0, 3 starts a literal of 5, 4, 3 with one padding byte, 0, 0 ends the
    // line, 0, 2, 2, 0 moves two pixels right, and 1, 2 writes one pixel of index 2. The top row
    // is thus untouched but for x = 2. In the RLE4 case, 4, 0x12 alternates the nibbles into 1, 2,
    // 1, 2.
    const Case cases[] = {
        {"RLE8 runs and lines", 8, 1, 40, {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}, {2, 2, 3, 3, 1, 1, 1, 1}},
        {"RLE8 literal, line end, delta",
         8,
         1,
         40,
         {0, 3, 5, 4, 3, 0, 0, 0, 0, 2, 2, 0, 1, 2, 0, 1},
         {-1, -1, 2, -1, 5, 4, 3, -1}},
        {"RLE8 ends early", 8, 1, 40, {2, 3, 0, 1}, {-1, -1, -1, -1, 3, 3, -1, -1}},
        {"RLE4 alternating nibbles", 4, 2, 40, {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}, {3, 4, 5, -1, 1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 4, s.height = 2, s.bits = c.bits, s.compression = c.compression, s.headerSize = c.headerSize;
        s.paletteEntries = 6, s.colorsUsed = 6, s.pixels = c.data;
        const Read r = ReadBoth(BuildBmp(s));
        ASSERT_EQ(r.info, Status::Ok);
        ASSERT_EQ(r.decode, Status::Ok);
        // The expected list has the top row first, so i / 4 is y counted from the top although the
        // data starts with the bottom row.
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(r.image.At(i % 4, i / 4), PaletteColour(c.expected[i] < 0 ? 0 : uint32_t(c.expected[i]))) << i;
    }
}

TEST(BmpReader, Rle24OfOs2Headers) {
    BmpSpec s;
    // Compression 4 means 24-bit run lengths under the 64-byte OS/2 header; in Windows headers the
    // same number stands for embedded JPEG. The header size therefore has to be considered along
    // with the compression.
    s.headerSize = 64, s.width = 5, s.height = 1, s.bits = 24, s.compression = 4;
    // A run of 2, a literal of 3 (nine bytes padded to ten), the end.
    s.pixels = {2, 10, 20, 30, 0, 3, 40, 50, 60, 41, 51, 61, 42, 52, 62, 0, 0, 1};
    const Read r = ReadBoth(BuildBmp(s));
    ASSERT_EQ(r.decode, Status::Ok);
    EXPECT_EQ(r.header.format, D3DFMT_R8G8B8);
    // Colours are stored blue first, so the run's bytes 10, 20, 30 are red 30, green 20, blue 10.
    EXPECT_EQ(r.image.At(0, 0), MakeArgb(255, 30, 20, 10));
    EXPECT_EQ(r.image.At(1, 0), MakeArgb(255, 30, 20, 10));
    EXPECT_EQ(r.image.At(3, 0), MakeArgb(255, 61, 51, 41));
    EXPECT_EQ(r.image.At(4, 0), MakeArgb(255, 62, 52, 42));
    // Pixel 2 is the first of the literal and shows that the run moved the position on by exactly
    // two.
    EXPECT_EQ(r.image.At(2, 0), MakeArgb(255, 60, 50, 40));
}

// Damage the header read must see as well as the decode.
TEST(BmpReader, DamagedFilesAreRefusedByHeaderAndDecode) {
    BmpSpec plain;
    plain.paletteEntries = 6, plain.pixels = IndexRows(5, 3, 6);
    const auto good = BuildBmp(plain);
    // The size field is rewritten to match the shortened file, so the missing pixels are the
    // damage and not a size that disagrees. Cutting 4 bytes removes the last row's three padding
    // bytes and one real index.
    auto cut = [&](size_t n) {
        auto f = std::vector<uint8_t>(good.begin(), good.end() - n);
        Put32(f, 2, uint32_t(f.size()));
        return f;
    };
    // The spec is taken by value, so one case's change does not reach the next one.
    auto with = [](BmpSpec s, auto change) {
        change(s);
        return BuildBmp(s);
    };
    auto rle = plain;
    rle.compression = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"pixels cut into the last row", cut(4)},
        {"pixels cut short by a row", cut(8)},
        {"run past the row's end", with(rle,
                                        [](BmpSpec& s) {
                                            // Six pixels are one more than the row of five holds.
                                            // The end marker is present, so the overrun is the
                                            // sole damage.
                                            s.pixels = {6, 1, 0, 1};
                                        })},
        {"run past the last row", with(rle, [](BmpSpec& s) { s.pixels = {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}; })},
        {"run-length data without an end", with(rle, [](BmpSpec& s) { s.pixels = {5, 1, 0, 0, 5, 1}; })},
        {"literal cut short", with(rle,
                                   [](BmpSpec& s) {
                                       // The literal announces five indices, but two bytes follow.
                                       s.pixels = {0, 5, 1, 2};
                                   })},
        {"run-length rows top-down", with(rle,
                                          [](BmpSpec& s) {
                                              // Run-length data is defined for bottom-up rows
                                              // alone. The data is a bare end marker, which leaves
                                              // the negative height as the reason to refuse.
                                              s.height = -3, s.pixels = {0, 1};
                                          })},
        {"2048 x 2048 from 4 bytes of runs", with(rle,
                                                  [](BmpSpec& s) {
                                                      // The four bytes are a single delta of 255 right and
                                                      // 255 up. They write no pixel, while the header asks
                                                      // for over four million.
                                                      s.width = 2048, s.height = 2048, s.pixels = {0, 2, 255, 255};
                                                  })},
        {"palette count past the file", with(plain, [](BmpSpec& s) { s.colorsUsed = 100000; })},
        {"mask of scattered bits",
         with(plain,
              [](BmpSpec& s) {
                  // The red mask 0xF0F0 has a hole in it. The 64 bytes cover the 60 that 5 x 3
                  // pixels of 32 bits need, so missing data cannot be the cause of the refusal.
                  s.bits = 32, s.compression = 3, s.masks = {0xF0F0, 0xF0000, 0xF00000}, s.pixels.assign(64, 0);
              })},
        {"mask wider than the pixel",
         with(plain,
              [](BmpSpec& s) {
                  // The red mask lies wholly above bit 15 of a 16-bit pixel. Three rows padded to
                  // 12 bytes need 36, so 64 bytes are enough.
                  s.bits = 16, s.compression = 3, s.masks = {0xF0000, 0xF0, 0xF}, s.pixels.assign(64, 0);
              })},
        {"sides beyond the limit", with(plain, [](BmpSpec& s) { s.width = 20000; })},
        {"zero width", with(plain, [](BmpSpec& s) { s.width = 0; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadBoth(c.file);
        EXPECT_EQ(r.info, Status::InvalidData);
        EXPECT_EQ(r.decode, Status::InvalidData);
    }
}

// ---------------------------------------------------------------------------
// TGA

struct TgaSpec {
    // 1 is colour-mapped, 2 true colour and 3 grey; 10 is true colour in run-length packets.
    uint32_t type = 2;
    uint32_t width = 3;
    uint32_t height = 2;
    uint32_t bits = 24;
    // The low four bits count the alpha bits of a pixel, bits 4 and 5 give the origin, and bits 6
    // and 7 the row interleaving.
    uint32_t descriptor = 0;
    std::vector<uint8_t> id;
    bool mapped = false;
    uint32_t mapFirst = 0;
    uint32_t mapBits = 24;
    std::vector<uint8_t> map;  // stored entries
    std::vector<uint8_t> pixels;
};

// Writes the 18-byte header, then ID, map and pixels with no gaps. The file has no pointer to its
// pixels, so a reader must add up the ID and map lengths to find them.
std::vector<uint8_t> BuildTga(const TgaSpec& s) {
    std::vector<uint8_t> f(18, 0);
    f[0] = uint8_t(s.id.size());
    f[1] = s.mapped ? 1 : 0;
    f[2] = uint8_t(s.type);
    // A 15-bit entry occupies two bytes, whereas 15 / 8 would give one and double the entry count.
    // Four map bytes are two entries.
    const uint32_t mapBytes = s.mapBits == 15 ? 2 : s.mapBits / 8;
    Put16(f, 3, s.mapFirst), Put16(f, 5, s.mapped ? uint32_t(s.map.size() / mapBytes) : 0);
    f[7] = uint8_t(s.mapped ? s.mapBits : 0);
    Put16(f, 12, s.width), Put16(f, 14, s.height);
    f[16] = uint8_t(s.bits), f[17] = uint8_t(s.descriptor);
    f.reserve(f.size() + s.id.size() + s.map.size() + s.pixels.size());
    f.insert(f.end(), s.id.begin(), s.id.end());
    f.insert(f.end(), s.map.begin(), s.map.end());
    f.insert(f.end(), s.pixels.begin(), s.pixels.end());
    return f;
}

// Stored pixel k (in file order) of a 3 x 2 24-bit image is (k, 10k, 100+k).
uint32_t StoredColour(uint32_t k) {
    return MakeArgb(255, 100 + k, 10 * k, k);
}
// Six pixels make 18 bytes. TGA rows carry no padding, so the second row starts at byte 9.
std::vector<uint8_t> StoredPixels() {
    std::vector<uint8_t> p;
    for (uint32_t k = 0; k < 6; ++k) p.insert(p.end(), {uint8_t(k), uint8_t(10 * k), uint8_t(100 + k)});
    return p;
}

TEST(TgaReader, EachOriginPlacesTheFirstStoredPixel) {
    // Descriptor bit 4: stored right to left; bit 5: stored top row first.
    for (uint32_t descriptor : {0x00u, 0x10u, 0x20u, 0x30u}) {
        for (uint32_t type : {2u, 10u}) {
            SCOPED_TRACE(testing::Message() << "descriptor " << descriptor << " type " << type);
            TgaSpec s;
            s.type = type, s.descriptor = descriptor;
            s.pixels = StoredPixels();
            if (type == 10) {  // one raw packet per row
                // The packets are built in s.pixels itself, so the raw bytes are copied out first.
                auto raw = s.pixels;
                // A packet byte with its top bit clear announces raw pixels, one more than its
                // value: 2 stands for three pixels, or nine bytes.
                s.pixels = {2};
                s.pixels.insert(s.pixels.end(), raw.begin(), raw.begin() + 9);
                s.pixels.push_back(2);
                s.pixels.insert(s.pixels.end(), raw.begin() + 9, raw.end());
            }
            const Read r = ReadBoth(BuildTga(s));
            ASSERT_EQ(r.decode, Status::Ok);
            for (uint32_t k = 0; k < 6; ++k) {
                const uint32_t sx = k % 3, sy = k / 3;
                // Maps the place in the file to the place on screen. Pixel 0 goes to (0, 1) for
                // descriptor 0, bottom left, and to (2, 0) for 0x30, top right.
                const uint32_t x = descriptor & 0x10 ? 2 - sx : sx, y = descriptor & 0x20 ? sy : 1 - sy;
                EXPECT_EQ(r.image.At(x, y), StoredColour(k)) << k;
            }
        }
    }
}

// Colour-mapped images: index i shows map entry i - first; indices outside
// the map read as opaque black. The image ID before the map is skipped.
TEST(TgaReader, ColourMapsStartAtTheirFirstIndex) {
    struct Case {
        const char* name;
        uint32_t mapBits;
        uint32_t descriptor;
        std::vector<uint8_t> map;  // two entries
        uint32_t entry[2];
    };
    // Wide entries are stored blue, green, red and then alpha. In the 16-bit case the bytes 0x1F,
    // 0xFC form 0xFC1F, whose top bit makes the entry opaque, while 0x03E0 has that bit clear and
    // reads as alpha 0.
    const Case cases[] = {
        {"24-bit map", 24, 0, {1, 2, 3, 4, 5, 6}, {MakeArgb(255, 3, 2, 1), MakeArgb(255, 6, 5, 4)}},
        {"32-bit map", 32, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {MakeArgb(4, 3, 2, 1), MakeArgb(8, 7, 6, 5)}},
        // 0x7C1F: red 31, green 0, blue 31; 0x03E0: green 31. Five bits
        // widen by replication: 31 -> 255.
        {"15-bit map", 15, 0, {0x1F, 0x7C, 0xE0, 0x03}, {MakeArgb(255, 255, 0, 255), MakeArgb(255, 0, 255, 0)}},
        {"16-bit map with alpha bit",
         16,
         1,
         {0x1F, 0xFC, 0xE0, 0x03},
         {MakeArgb(255, 255, 0, 255), MakeArgb(0, 0, 255, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaSpec s;
        s.type = 1, s.bits = 8, s.width = 4, s.height = 1, s.descriptor = c.descriptor;
        // Three ID bytes shift the map. A reader that did not skip them would take 'i', 'd', '!'
        // for the first colour.
        s.id = {'i', 'd', '!'};
        s.mapped = true, s.mapFirst = 5, s.mapBits = c.mapBits, s.map = c.map;
        // With the first index at 5 and two entries, 5 and 6 hit the map, 4 falls just below it
        // and 7 just past it.
        s.pixels = {5, 6, 4, 7};
        const Read r = ReadBoth(BuildTga(s));
        ASSERT_EQ(r.decode, Status::Ok);
        EXPECT_EQ(r.header.format, D3DFMT_P8);
        EXPECT_EQ(r.image.At(0, 0), c.entry[0]);
        EXPECT_EQ(r.image.At(1, 0), c.entry[1]);
        EXPECT_EQ(r.image.At(2, 0), 0xFF000000u);
        EXPECT_EQ(r.image.At(3, 0), 0xFF000000u);
    }
}

TEST(TgaReader, TrueColourWithAnUnusedMapAndAlpha) {
    TgaSpec s;
    // True colour makes no use of the map, but its six bytes still lie ahead of the pixels and
    // must be stepped over.
    s.mapped = true, s.mapBits = 24, s.map = {9, 9, 9, 8, 8, 8};
    s.pixels = StoredPixels();
    Read r = ReadBoth(BuildTga(s));
    ASSERT_EQ(r.decode, Status::Ok);
    EXPECT_EQ(r.header.format, D3DFMT_R8G8B8);
    // Descriptor 0 puts the first stored pixel at the bottom left. With the map taken for pixels,
    // this one would read 9, 9, 9.
    EXPECT_EQ(r.image.At(0, 1), StoredColour(0));

    TgaSpec a;
    a.bits = 32, a.descriptor = 8, a.width = 1, a.height = 1, a.pixels = {1, 2, 3, 4};
    r = ReadBoth(BuildTga(a));
    ASSERT_EQ(r.decode, Status::Ok);
    EXPECT_EQ(r.header.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(r.image.At(0, 0), MakeArgb(4, 3, 2, 1));
    a.descriptor = 0;  // no alpha bits: the fourth byte is not alpha
    r = ReadBoth(BuildTga(a));
    EXPECT_EQ(r.header.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(r.image.At(0, 0), MakeArgb(255, 3, 2, 1));
}

TEST(TgaReader, DamagedFilesAreRefusedByHeaderAndDecode) {
    TgaSpec raw;
    raw.pixels = StoredPixels();
    auto with = [](TgaSpec s, auto change) {
        change(s);
        return BuildTga(s);
    };
    // The 74-byte run-length file claiming 12792 x 246 pixels.
    std::vector<uint8_t> claims = with(raw, [](TgaSpec& s) {
        // Fourteen packets of 0xFF repeat a colour 128 times each, 1792 pixels in total, against
        // more than three million in the header.
        s.type = 10, s.width = 12792, s.height = 246;
        s.pixels.clear();
        for (int i = 0; i < 14; ++i) s.pixels.insert(s.pixels.end(), {0xFF, 1, 2, 3});
    });
    ASSERT_EQ(claims.size(), 74u);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"raw pixels cut short", with(raw, [](TgaSpec& s) { s.pixels.pop_back(); })},
        {"run-length packets cut short", with(raw,
                                              [](TgaSpec& s) {
                                                  // 0x85 is a run of six, the right number for 3 x 2,
                                                  // but its colour has two of the three bytes.
                                                  s.type = 10, s.pixels = {0x85, 1, 2};
                                              })},
        {"packet past the last pixel", with(raw,
                                            [](TgaSpec& s) {
                                                // 0x86 is a run of seven with a complete colour, one
                                                // pixel more than the image has.
                                                s.type = 10, s.pixels = {0x86, 1, 2, 3};
                                            })},
        {"run-length file claiming 3 megapixels", claims},
        {"colour-mapped pixels missing",
         with(raw,
              [](TgaSpec& s) {
                  // The map is whole, with one 24-bit entry, so the absent indices are the damage.
                  s.type = 1, s.bits = 8, s.mapped = true, s.map = {1, 2, 3}, s.pixels.clear();
              })},
        {"colour-mapped without a map", with(raw, [](TgaSpec& s) { s.type = 1, s.bits = 8, s.pixels.resize(6); })},
        {"interleaved rows", with(raw, [](TgaSpec& s) { s.descriptor = 0x40; })},
        {"grey of 24 bits", with(raw, [](TgaSpec& s) { s.type = 3; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadBoth(c.file);
        // Both reads must refuse the file, so that a caller who asked just for the header is not
        // promised a picture that the decode then rejects.
        EXPECT_EQ(r.info, Status::InvalidData);
        EXPECT_EQ(r.decode, Status::InvalidData);
    }
}

}  // namespace
}  // namespace vxd3dx
