// The host's chunk stream: nesting, reading within a chunk, and damaged headers.
#include <gtest/gtest.h>

#include "ChunkIO.h"

namespace {

TEST(ChunkIO, NestedChunksReadBackWithTheirLengths) {
    ChunkSaver saver;
    ULONG n = 0;
    saver.BeginChunk(0x1234);
    saver.BeginChunk(0x0001);
    saver.Write("abc", 3, &n);
    saver.EndChunk();
    saver.BeginChunk(0x0002);
    saver.EndChunk();
    saver.EndChunk();
    saver.BeginChunk(0xFFFF);
    saver.Write("z", 1, &n);
    saver.EndChunk();
    EXPECT_EQ(saver.Bytes().size(), 6u + 9 + 6 + 7u);

    ChunkLoader loader(saver.Bytes());
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    EXPECT_EQ(loader.CurChunkID(), 0x1234);
    EXPECT_EQ(loader.CurChunkLength(), 15u);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    EXPECT_EQ(loader.CurChunkID(), 0x0001);
    char buf[8] = {};
    EXPECT_EQ(loader.Read(buf, 2, &n), IO_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(loader.Read(buf + 2, 5, &n), IO_ERROR);  // only one byte left in the chunk
    EXPECT_EQ(n, 1u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(loader.CloseChunk(), IO_OK);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    EXPECT_EQ(loader.CurChunkLength(), 0u);
    EXPECT_EQ(loader.CloseChunk(), IO_OK);
    EXPECT_EQ(loader.OpenChunk(), IO_END);
    EXPECT_EQ(loader.CloseChunk(), IO_OK);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    EXPECT_EQ(loader.CurChunkID(), 0xFFFF);
    EXPECT_EQ(loader.CloseChunk(), IO_OK);  // unread data is skipped
    EXPECT_EQ(loader.OpenChunk(), IO_END);
    EXPECT_EQ(loader.CloseChunk(), IO_ERROR);  // nothing open
}

TEST(ChunkIO, DamagedHeadersAreErrors) {
    const std::vector<std::vector<uint8_t>> streams = {
        {1, 0, 6},           // header cut short
        {1, 0, 5, 0, 0, 0},  // length below the header
        {1, 0, 7, 0, 0, 0},  // length past the end
        {1, 0, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& s : streams) {
        ChunkLoader loader(s);
        EXPECT_EQ(loader.OpenChunk(), IO_ERROR);
        char c;
        ULONG n = 9;
        EXPECT_EQ(loader.Read(&c, 1, &n), IO_ERROR);
        EXPECT_EQ(n, 0u);
    }
    // A nested chunk may not reach past its parent.
    std::vector<uint8_t> nested = {1, 0, 12, 0, 0, 0, 2, 0, 7, 0, 0, 0, 0};
    ChunkLoader loader(nested);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    EXPECT_EQ(loader.OpenChunk(), IO_ERROR);
    ChunkLoader none(nullptr, 10);
    EXPECT_EQ(none.OpenChunk(), IO_END);
}

}  // namespace
