/*
 * Pins down the bytes of the archive format: the header, the directory entries and the version
 * tags. Values are encoded into raw buffers, checked at fixed offsets and decoded again, so a
 * change made alike to encoder and decoder is still caught. Archives already on disk depend on
 * these offsets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KAVFormat.h"

TEST(KAVFormat, HeaderEncodesLittleEndianFieldByField) {
    KAVHeader h;
    for (int i = 0; i < 16; ++i) h.tag[i] = uint8_t(i);
    // Four different bytes make the order visible: 0x04 lands at offset 16 and 0x01 at 19.
    h.flags = 0x01020304;
    h.count = 5;
    h.totalDataSize = 0xA0B0C0D0;
    uint8_t raw[KAV_HEADER_SIZE];
    EncodeKAVHeader(h, raw);
    EXPECT_EQ(raw[15], 15);
    EXPECT_EQ(raw[16], 0x04);
    EXPECT_EQ(raw[19], 0x01);
    EXPECT_EQ(raw[20], 5);
    EXPECT_EQ(raw[24], 0xD0);
    EXPECT_EQ(raw[27], 0xA0);

    KAVHeader back;
    DecodeKAVHeader(raw, back);
    EXPECT_EQ(0, std::memcmp(back.tag, h.tag, 16));
    EXPECT_EQ(back.flags, h.flags);
    EXPECT_EQ(back.count, h.count);
    EXPECT_EQ(back.totalDataSize, h.totalDataSize);
}

TEST(KAVFormat, EntryRoundTripsAtItsOffsets) {
    KAVEntry e;
    // Flags and member type share the entry's first 32-bit word, so Type() and IsCompressed() each
    // have to pick out their own bits.
    e.mFlags = uint32_t(KAVEF_COMPRESSED) | uint32_t(KAVTYPE_DDS);
    std::strcpy(e.mName, "STONE.DDS");
    e.mOffset = 100;
    e.mSize = 200;
    e.mStoredSize = 150;
    uint8_t raw[KAV_ENTRY_SIZE];
    // The filler exposes bytes the encoder fails to write, such as the rest of the name field and
    // the reserved word at 252.
    std::memset(raw, 0xEE, sizeof raw);
    EncodeKAVEntry(e, raw);
    EXPECT_EQ(ReadLE32(raw), 0x17u);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 4), "STONE.DDS");
    // The name field spans offsets 4 to 239, so this is its last byte.
    EXPECT_EQ(raw[4 + 235], 0) << "bytes after the name are zero";
    EXPECT_EQ(ReadLE32(raw + 240), 100u);
    EXPECT_EQ(ReadLE32(raw + 244), 200u);
    EXPECT_EQ(ReadLE32(raw + 248), 150u);
    EXPECT_EQ(ReadLE32(raw + 252), 0u);

    KAVEntry back;
    EXPECT_TRUE(DecodeKAVEntry(raw, back));
    EXPECT_STREQ(back.mName, "STONE.DDS");
    EXPECT_EQ(back.Type(), uint32_t(KAVTYPE_DDS));
    EXPECT_TRUE(back.IsCompressed());
    EXPECT_EQ(back.mStoredSize, 150u);
}

TEST(KAVFormat, UnterminatedNameIsRefusedAndCut) {
    uint8_t raw[KAV_ENTRY_SIZE] = {};
    std::memset(raw + 4, 'A', KAV_NAME_SIZE);
    KAVEntry e;
    EXPECT_FALSE(DecodeKAVEntry(raw, e));
    // Decoding reports failure but still leaves a terminated string: 235 characters, with the last
    // of the 236 bytes given to the zero.
    EXPECT_EQ(std::strlen(e.mName), KAV_NAME_SIZE - 1);
}

TEST(KAVFormat, TagScramblingIsInvertibleAndChangesEveryByte) {
    uint8_t stored[16], plain[16];
    ScrambleTag(KAV_VERSION_TAG, stored);
    // A byte left unchanged would let part of an unscrambled tag pass for a stored one.
    for (int i = 0; i < 16; ++i) EXPECT_NE(stored[i], uint8_t(KAV_VERSION_TAG[i])) << i;
    UnscrambleTag(stored, plain);
    EXPECT_EQ(0, std::memcmp(plain, "VORNEX_KAV_2.00", 16));
}

TEST(KAVFormat, VersionTags) {
    // Sixteen bytes take the tag with its terminator and leave no room to spare.
    char tag[16];
    GetKAVTag(tag);
    EXPECT_EQ(0, std::memcmp(tag, "VORNEX_KAV_2.00", 16));
    GetVXRTag(tag);
    EXPECT_EQ(0, std::memcmp(tag, "VORNEX_VXR_2.20", 16));
}

TEST(KAVFormat, ImageTypes) {
    for (uint32_t t : {KAVTYPE_GENERIC, KAVTYPE_VXR, KAVTYPE_SCN}) EXPECT_FALSE(IsImageMemberType(t)) << t;
    for (uint32_t t : {KAVTYPE_BMP, KAVTYPE_TGA, KAVTYPE_PNG, KAVTYPE_JPG, KAVTYPE_DDS})
        EXPECT_TRUE(IsImageMemberType(t)) << t;
}
