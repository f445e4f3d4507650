/*
 * Builds small DDS files in memory with chosen options and checks what the layout code makes of
 * them. ReadDDSLayout comes first and takes the sizes and level count from the header;
 * SetDDSFormat then settles the pixel format, and only after that do the tests ask for FileBytes
 * and LevelOffset. Damaged headers are made by overwriting a field or cutting the buffer, and must
 * already fail in ReadDDSLayout.
 */
#include <gtest/gtest.h>

#include "DDSBuilder.h"
#include "DDSLayout.h"
#include "PixelFormatSizes.h"

using ddstest::Build;
using ddstest::Fmt;
using ddstest::Options;

TEST(DDSLayout, DXT2ChainSizeMatchesTheStoredFile) {
    Options o;
    o.format = Fmt::DXT2;
    o.width = o.height = 256;
    o.levels = 9;
    const std::vector<uint8_t> file = Build(o);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(file.data(), file.size(), &layout));
    ASSERT_TRUE(SetDDSFormat(&layout, PFC_DXT2, 0, false));
    // The 128 header bytes come first, then 64 x 64 blocks of 16 bytes for the top level. The 2 x
    // 2 and 1 x 1 levels still take a whole block, hence three 16s at the end.
    const uint64_t expected = 128 + 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 16 + 16;
    EXPECT_EQ(layout.FileBytes(), expected);
    EXPECT_EQ(file.size(), expected);
}

TEST(DDSLayout, CubeFaceOffsetsSkipWholeChains) {
    Options o;
    o.format = Fmt::A8R8G8B8;
    o.width = o.height = 8;
    o.levels = 3;
    o.cube = true;
    const std::vector<uint8_t> file = Build(o);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(file.data(), file.size(), &layout));
    ASSERT_TRUE(SetDDSFormat(&layout, PFC_A8R8G8B8, 4, true));
    EXPECT_EQ(layout.FileBytes(), file.size());
    // One face is 256 + 64 + 16 = 336 bytes, so level 1 of face 3 starts at 128 + 1008 + 256 =
    // 1392.
    const uint64_t chain = 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4;
    EXPECT_EQ(layout.LevelOffset(3, 1), 128 + 3 * chain + 8 * 8 * 4);
    EXPECT_EQ(file[layout.LevelOffset(3, 1)], ddstest::PatternByte(3, 1, 0));
}

TEST(DDSLayout, ZeroLevelCountMeansOne) {
    Options o;
    o.levels = 0;
    const std::vector<uint8_t> file = Build(o);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(file.data(), file.size(), &layout));
    EXPECT_EQ(layout.levels, 1u);
}

TEST(DDSLayout, HeaderBitCountGivesUncompressedRows) {
    Options o;
    o.format = Fmt::R8G8B8;
    o.width = 5;
    o.height = 3;
    const std::vector<uint8_t> file = Build(o);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(file.data(), file.size(), &layout));
    ASSERT_TRUE(SetDDSFormat(&layout, PFC_R8G8B8, 0, false));
    EXPECT_EQ(layout.pixelBytes, 3u);
    // Rows are packed without padding: 5 pixels of 3 bytes make 15, not 16.
    EXPECT_EQ(layout.FileBytes(), 128u + 5 * 3 * 3);
}

TEST(DDSLayout, NoSizeKnownIsRefused) {
    Options o;
    std::vector<uint8_t> file = Build(o);
    // Offset 88 holds the header's bit count. With it zeroed, no format code and no pixel size
    // passed in, nothing gives a row size, yet the header itself still reads.
    ddstest::Put32(file, 88, 0);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(file.data(), file.size(), &layout));
    EXPECT_FALSE(SetDDSFormat(&layout, PFC_NONE, 0, false));
}

struct BadHeader {
    const char* name;
    size_t at;  // field to overwrite (or the new size when truncating)
    uint32_t value;
    bool truncate;
};

// GoogleTest finds this by its name and argument type, and prints it in place of the raw bytes of
// the struct.
void PrintTo(const BadHeader& b, std::ostream* os) {
    *os << b.name;
}

class DDSLayoutRefuses : public ::testing::TestWithParam<BadHeader> {};

TEST_P(DDSLayoutRefuses, DamagedHeader) {
    Options o;
    o.width = o.height = 16;
    o.levels = 5;
    std::vector<uint8_t> file = Build(o);
    const BadHeader& bad = GetParam();
    if (bad.truncate)
        file.resize(bad.at);
    else
        ddstest::Put32(file, bad.at, bad.value);
    DDSLayout layout;
    EXPECT_FALSE(ReadDDSLayout(file.data(), file.size(), &layout)) << bad.name;
}

// The values sit just past the limits: 127 is one byte short of the header, 16385 one above the
// largest side accepted, and 6 one more than the 16, 8, 4, 2, 1 chain of a 16-pixel side.
INSTANTIATE_TEST_SUITE_P(Table, DDSLayoutRefuses,
                         ::testing::Values(BadHeader{"empty", 0, 0, true}, BadHeader{"header cut", 127, 0, true},
                                           BadHeader{"magic", 0, 0x20534443, false},
                                           BadHeader{"zero width", 16, 0, false},
                                           BadHeader{"zero height", 12, 0, false},
                                           BadHeader{"huge width", 16, 16385, false},
                                           BadHeader{"huge height", 12, 0xFFFFFFFF, false},
                                           BadHeader{"levels beyond the chain", 28, 6, false},
                                           BadHeader{"absurd levels", 28, 0xFFFFFFFF, false}),
                         [](const ::testing::TestParamInfo<BadHeader>& info) {
                             std::string n = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name.
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

TEST(DDSLayout, LargestSidesStayWithin64BitSums) {
    Options o;
    o.width = o.height = 16384;
    o.levels = 15;
    std::vector<uint8_t> header = Build(Options{});  // a small file with a big header
    ddstest::Put32(header, 12, 16384);
    ddstest::Put32(header, 16, 16384);
    ddstest::Put32(header, 28, 15);
    // At 128 bits a pixel the top level alone is 16384 x 16384 x 16 = 2^32 bytes, which a 32-bit
    // sum would wrap to 0.
    ddstest::Put32(header, 88, 128);
    DDSLayout layout;
    ASSERT_TRUE(ReadDDSLayout(header.data(), header.size(), &layout));
    ASSERT_TRUE(SetDDSFormat(&layout, PFC_NONE, 0, true));
    EXPECT_GT(layout.FileBytes(), uint64_t(1) << 32);
    EXPECT_NE(layout.FileBytes(), header.size());
}
