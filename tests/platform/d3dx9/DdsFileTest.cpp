/*
 * Builds DDS files from synthetic pixel levels, checks their size, header words and parsed layout,
 * then feeds the parser altered copies that it has to refuse or accept. MakeDds supplies the
 * files: it writes one with WriteDds, parses it with ParseDds and compares the rows that DdsLevel
 * returns with the source rows. Tests of bad or unusual input overwrite 32-bit words at fixed byte
 * offsets or cut the buffer. The tests share no mutable state, so they can run in any order.
 */
#include "D3D9Formats.h"
#include "DdsFile.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace vxd3dx;
using testimg::Get32;
using testimg::Put32;

namespace {

// A file of the given shape with every data byte distinct by position.
std::vector<uint8_t> MakeDds(D3DFORMAT f, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces) {
    // Owns the bytes that rects point into, so it has to live until the comparison at the end is
    // done.
    std::vector<std::vector<uint8_t>> store;
    std::vector<ConstPixelRect> rects;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t i = 0; i < levels; ++i) {
            const uint32_t lw = vxd3d9::LevelSize(w, i), lh = vxd3d9::LevelSize(h, i);
            const size_t pitch = size_t(vxd3d9::RowPitch(f, lw)) + 3;  // padded rows must come out packed
            // For DXT formats RowCount counts rows of blocks: a DXT1 level 64 pixels high has 16
            // rows here, not 64.
            std::vector<uint8_t> bytes(pitch * vxd3d9::RowCount(f, lh));
            // The sum wraps at 256 and shifts with level and face, so a mix-up of two levels or
            // faces shows in the comparison. Byte 10 of level 2 on face 1 holds 70 + 62 + 101 =
            // 233.
            for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = uint8_t(b * 7 + i * 31 + face * 101);
            store.push_back(std::move(bytes));
            // The pointer stays valid while store grows, because growing moves the inner vectors
            // and a moved vector keeps its heap buffer.
            rects.push_back({store.back().data(), pitch, lw, lh, f, nullptr});
        }
    }
    std::vector<uint8_t> file;
    // EXPECT is needed here, since the ASSERT macros return void and this function returns a
    // vector. A failure is recorded and the code goes on.
    EXPECT_EQ(WriteDds(f, w, h, levels, faces, rects, file), Status::Ok);
    // Compare the packed data with the source rows.
    DdsLayout layout;
    EXPECT_EQ(ParseDds(file.data(), file.size(), layout), Status::Ok);
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t i = 0; i < levels; ++i) {
            // Rects list the levels of one face before the next face: with 3 levels, level 2 of
            // face 1 is index 1 * 3 + 2 = 5.
            const ConstPixelRect& src = rects[face * levels + i];
            const ConstPixelRect got = DdsLevel(file.data(), layout, face, i);
            // The compared length leaves out the 3 padding bytes, and source and file each step by
            // their own pitch.
            const size_t row = size_t(vxd3d9::RowPitch(f, src.width));
            for (uint32_t y = 0; y < vxd3d9::RowCount(f, src.height); ++y)
                EXPECT_EQ(0, std::memcmp(got.bits + y * got.pitch, src.bits + y * src.pitch, row));
        }
    }
    return file;
}

}  // namespace

// Sizes worked out by hand: 128 bytes of header plus the packed levels. DXT1 at 256x256 with 9
// levels gives 128 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43832; the 2x2 and 1x1
// levels still take a whole 8-byte block.
TEST(DdsFile, WorkedSizes) {
    struct Case {
        D3DFORMAT f;
        uint32_t w, h, levels, faces;
        uint64_t bytes;
    } cases[] = {
        {D3DFMT_DXT1, 256, 256, 9, 1, 43832},
        {D3DFMT_DXT1, 256, 256, 1, 1, 32896},
        {D3DFMT_DXT5, 256, 256, 9, 1, 87536},
        {D3DFMT_A8R8G8B8, 64, 64, 1, 1, 16512},
        {D3DFMT_R8G8B8, 100, 60, 1, 1, 18128},
        {D3DFMT_DXT2, 256, 256, 9, 1, 128 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = MakeDds(c.f, c.w, c.h, c.levels, c.faces);
        EXPECT_EQ(file.size(), c.bytes);
    }
}

// Full and partial chains, cube maps, every storable format: the file size is
// the engine's formula (every size here is a power of two).
TEST(DdsFile, SizesFollowTheEngineFormula) {
    const D3DFORMAT formats[] = {D3DFMT_DXT1,   D3DFMT_DXT3,   D3DFMT_DXT5,     D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                 D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                                 D3DFMT_L8,     D3DFMT_A8L8,   D3DFMT_A8,       D3DFMT_DXT2,     D3DFMT_DXT4};
    // Columns are width, height, levels and faces. A full chain runs until the longer side is 1,
    // so 128x16 is full at 8 levels, while 16x128 with 2 levels is a partial chain.
    const uint32_t shapes[][4] = {
        {64, 64, 7, 1}, {64, 64, 3, 1}, {128, 16, 8, 1}, {16, 128, 2, 1}, {1, 1, 1, 1},
        {32, 32, 6, 6}, {32, 32, 2, 6}, {8, 8, 1, 6},    {4, 2, 3, 1},
    };
    for (D3DFORMAT f : formats) {
        for (const auto& s : shapes) {
            SCOPED_TRACE(std::to_string(f) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]) + " levels " +
                         std::to_string(s[2]) + " faces " + std::to_string(s[3]));
            const std::vector<uint8_t> file = MakeDds(f, s[0], s[1], s[2], s[3]);
            EXPECT_EQ(file.size(), testimg::EngineDdsSize(f, s[0], s[1], s[2], s[3]));
            DdsLayout l;
            // ASSERT ends the test here, since the layout fields mean nothing after a failed
            // parse.
            ASSERT_EQ(ParseDds(file.data(), file.size(), l), Status::Ok);
            EXPECT_EQ(l.format, f);
            EXPECT_EQ(l.levels, s[2]);
            EXPECT_EQ(l.faces, s[3]);
        }
    }
}

// Checks the header word by word for 64x64 images. The pitch word is the bytes of one row for
// plain formats (64 * 3 = 192 for R8G8B8) and the bytes of the whole first level for DXT (16 * 16
// blocks of 8 = 2048 for DXT1). In the table, 7 levels add 0x20000 to flags and 0x400008 to caps,
// and six faces add 8 to caps and fill caps2.
TEST(DdsFile, HeaderFieldsAsWritten) {
    struct Case {
        D3DFORMAT f;
        uint32_t levels, faces;
        uint32_t flags, pitch, pfFlags, fourcc, bits, r, g, b, a, caps, caps2;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 1, 1, 0x100F, 256, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1000, 0},
        {D3DFMT_X8R8G8B8, 7, 1, 0x2100F, 256, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x401008, 0},
        {D3DFMT_R8G8B8, 1, 1, 0x100F, 192, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x1000, 0},
        {D3DFMT_R5G6B5, 1, 1, 0x100F, 128, 0x40, 0, 16, 0xF800, 0x07E0, 0x1F, 0, 0x1000, 0},
        {D3DFMT_X1R5G5B5, 1, 1, 0x100F, 128, 0x40, 0, 16, 0x7C00, 0x03E0, 0x1F, 0, 0x1000, 0},
        {D3DFMT_A1R5G5B5, 1, 1, 0x100F, 128, 0x41, 0, 16, 0x7C00, 0x03E0, 0x1F, 0x8000, 0x1000, 0},
        {D3DFMT_A4R4G4B4, 1, 1, 0x100F, 128, 0x41, 0, 16, 0x0F00, 0x00F0, 0x0F, 0xF000, 0x1000, 0},
        {D3DFMT_DXT1, 7, 1, 0xA1007, 2048, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0, 0x401008, 0},
        {D3DFMT_DXT5, 1, 6, 0x81007, 4096, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0, 0x1008, 0xFE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const std::vector<uint8_t> h = MakeDds(c.f, 64, 64, c.levels, c.faces);
        EXPECT_EQ(Get32(h, 0), 0x20534444u);
        EXPECT_EQ(Get32(h, 4), 124u);
        EXPECT_EQ(Get32(h, 8), c.flags);
        EXPECT_EQ(Get32(h, 12), 64u);
        EXPECT_EQ(Get32(h, 16), 64u);
        EXPECT_EQ(Get32(h, 20), c.pitch);
        EXPECT_EQ(Get32(h, 24), 0u);
        EXPECT_EQ(Get32(h, 28), c.levels);
        // The eleven words from here to the pixel format must be written as zero, as must the
        // three after caps2.
        for (size_t o = 32; o < 76; o += 4) EXPECT_EQ(Get32(h, o), 0u) << o;
        EXPECT_EQ(Get32(h, 76), 32u);
        EXPECT_EQ(Get32(h, 80), c.pfFlags);
        EXPECT_EQ(Get32(h, 84), c.fourcc);
        EXPECT_EQ(Get32(h, 88), c.bits);
        EXPECT_EQ(Get32(h, 92), c.r);
        EXPECT_EQ(Get32(h, 96), c.g);
        EXPECT_EQ(Get32(h, 100), c.b);
        EXPECT_EQ(Get32(h, 104), c.a);
        EXPECT_EQ(Get32(h, 108), c.caps);
        EXPECT_EQ(Get32(h, 112), c.caps2);
        for (size_t o = 116; o < 128; o += 4) EXPECT_EQ(Get32(h, o), 0u) << o;
    }
}

// Bad arguments to the writer give InvalidCall, whereas bad files given to the parser give
// InvalidData.
TEST(DdsFile, WriterRefusesWhatItCannotStore) {
    std::vector<uint8_t> px(64 * 64 * 4), out;
    // A pitch of 64 suits 64 one-byte pixels, so it is the format that gets refused.
    const std::vector<ConstPixelRect> one = {{px.data(), 64, 64, 64, D3DFMT_P8, nullptr}};
    EXPECT_EQ(WriteDds(D3DFMT_P8, 64, 64, 1, 1, one, out), Status::InvalidCall);
    const std::vector<ConstPixelRect> argb = {{px.data(), 256, 64, 64, D3DFMT_A8R8G8B8, nullptr}};
    EXPECT_EQ(WriteDds(D3DFMT_A8R8G8B8, 64, 64, 2, 1, argb, out), Status::InvalidCall);  // level missing
    EXPECT_EQ(WriteDds(D3DFMT_A8R8G8B8, 64, 64, 1, 2, argb, out), Status::InvalidCall);  // faces
    EXPECT_EQ(WriteDds(D3DFMT_A8R8G8B8, 64, 64, 8, 1, argb, out), Status::InvalidCall);  // beyond the chain
    EXPECT_EQ(WriteDds(D3DFMT_X8R8G8B8, 64, 64, 1, 1, argb, out), Status::InvalidCall);  // level of another format
    // A packed row needs 64 * 4 = 256 bytes, so a pitch of 100 would make the rows overlap.
    const std::vector<ConstPixelRect> shortPitch = {{px.data(), 100, 64, 64, D3DFMT_A8R8G8B8, nullptr}};
    EXPECT_EQ(WriteDds(D3DFMT_A8R8G8B8, 64, 64, 1, 1, shortPitch, out), Status::InvalidCall);
    // The six calls above share out, and none of them may leave part of a file in it.
    EXPECT_TRUE(out.empty());
}

// Each malformed file is refused with InvalidData and nothing read outside it.
TEST(DdsFile, MalformedFilesAreRefused) {
    // This file is 128 + 2744 = 2872 bytes long and the cube below 128 + 6 * 1024 = 6272, which
    // the cases that cut data rely on.
    const std::vector<uint8_t> good = MakeDds(D3DFMT_DXT1, 64, 64, 7, 1);
    const std::vector<uint8_t> cube = MakeDds(D3DFMT_A8R8G8B8, 16, 16, 1, 6);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Both helpers return altered copies, so good and cube stay intact and two changes can be
    // nested.
    const auto with = testimg::With32;
    const auto cut = testimg::Cut;
    // Several cases sit just past a limit: width 16385, 8 levels where 64x64 has 7, or a volume of
    // depth 7 that needs 7 * 1024 = 7168 bytes when 6144 follow the header. Values of 0xFFFFFFFF
    // catch size arithmetic that wraps round to something small.
    const Case cases[] = {
        {"empty", {}},
        {"header only half there", cut(good, 100)},
        {"127 bytes", cut(good, 127)},
        {"bad magic", with(good, 0, 0x20534443)},
        {"header size 123", with(good, 4, 123)},
        {"pixel format size 0", with(good, 76, 0)},
        {"width 0", with(good, 16, 0)},
        {"height 0", with(good, 12, 0)},
        {"width above 16384", with(good, 16, 16385)},
        {"height 0xFFFFFFFF", with(good, 12, 0xFFFFFFFF)},
        {"levels beyond the chain", with(good, 28, 8)},
        {"levels 0xFFFFFFFF", with(good, 28, 0xFFFFFFFF)},
        {"one byte short", cut(good, good.size() - 1)},
        {"data missing", cut(good, 128)},
        {"large size, small file", with(with(good, 16, 16384), 12, 16384)},
        {"DX10 extension", with(good, 84, 0x30315844)},
        {"unknown FourCC", with(good, 84, 0x31495441)},
        {"no pixel-format kind", with(good, 80, 0)},
        {"palette indexed", with(good, 80, 0x20)},
        {"RGB masks of no format", with(cube, 92, 0x00F00F)},
        {"RGB with 12 bits", with(cube, 88, 12)},
        {"cube missing a face", with(cube, 112, 0x200 | 0x7C00)},
        {"cube not square", with(cube, 16, 8)},
        {"cube and volume", with(cube, 112, 0x200 | 0xFC00 | 0x200000)},
        {"cube one face short", cut(cube, cube.size() - 16 * 16 * 4)},
        {"volume of depth 0", with(with(cube, 112, 0x200000), 24, 0)},
        {"volume deeper than the data", with(with(cube, 112, 0x200000), 24, 7)},
        {"volume of DXT", with(with(good, 112, 0x200000), 24, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so that a read past the end is caught.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[c.file.size() + (c.file.empty() ? 1 : 0)]);
        // In the empty case the buffer has one byte, but the size passed below is still 0.
        std::copy(c.file.begin(), c.file.end(), copy.get());
        DdsLayout l;
        EXPECT_EQ(ParseDds(copy.get(), c.file.size(), l), Status::InvalidData);
    }
    // A null pointer with size 0 must be refused as well.
    DdsLayout l;
    EXPECT_EQ(ParseDds(nullptr, 0, l), Status::InvalidData);
}

TEST(DdsFile, ReaderAcceptsWhatOthersWrite) {
    std::vector<uint8_t> f = MakeDds(D3DFMT_DXT1, 64, 64, 1, 1);
    DdsLayout l;
    // Level count 0 means one level; bytes after the data are allowed.
    Put32(f, 28, 0);
    // The file is now one byte longer than its header describes; a parser that demanded the exact
    // size would refuse it.
    f.push_back(0);
    ASSERT_EQ(ParseDds(f.data(), f.size(), l), Status::Ok);
    EXPECT_EQ(l.levels, 1u);
    // A volume: six 16x16 slices of A8R8G8B8 hold exactly as many bytes as the cube.
    std::vector<uint8_t> v = MakeDds(D3DFMT_A8R8G8B8, 16, 16, 1, 6);
    // This replaces the cube and face bits and does not add to them, as a file marked both cube
    // and volume is refused.
    Put32(v, 112, 0x200000);
    Put32(v, 24, 6);
    ASSERT_EQ(ParseDds(v.data(), v.size(), l), Status::Ok);
    EXPECT_TRUE(l.volume);
    EXPECT_EQ(l.depth, 6u);
    // A volume counts as one face; its slices are counted by depth.
    EXPECT_EQ(l.faces, 1u);
}
