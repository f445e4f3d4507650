/*
 * Checks the engine's string helpers for splitting extensions off file names and for bounded
 * copying. Several of them edit the caller's buffer in place, so the names are writable arrays,
 * not literals.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineObject.h"

TEST(FileNames, GetFileExtension) {
    char ext[16];
    char none[] = "texture";
    EXPECT_FALSE(EngineObject::GetFileExtension(none, ext, true));
    EXPECT_STREQ(ext, ".BMP");
    EXPECT_STREQ(none, "texture");

    char dds[] = "stone.dds";
    // The last argument asks for the extension to be cut off the name itself; the extension comes
    // back in upper case with its dot.
    EXPECT_TRUE(EngineObject::GetFileExtension(dds, ext, true));
    EXPECT_STREQ(ext, ".DDS");
    EXPECT_STREQ(dds, "stone");

    char kept[] = "a.b.tga";
    EXPECT_TRUE(EngineObject::GetFileExtension(kept, ext, false));
    EXPECT_STREQ(ext, ".TGA");
    EXPECT_STREQ(kept, "a.b.tga");

    // The backward search crosses folders.
    char folder[] = "DATA.V2\\STONE";
    EXPECT_TRUE(EngineObject::GetFileExtension(folder, ext, false));
    EXPECT_STREQ(ext, ".V2\\STONE");

    char longExt[] = "x.averyveryverylongextension";
    char small[6];
    // The room is taken from the array: 6 bytes hold five characters and the terminator.
    EXPECT_TRUE(EngineObject::GetFileExtension(longExt, small, false));
    EXPECT_STREQ(small, ".AVER") << "cut to the room given";

    EXPECT_FALSE(EngineObject::GetFileExtension(dds, nullptr, 8, false));
    // A null name counts as one without extension, so the default .BMP is still filled in.
    EXPECT_FALSE(EngineObject::GetFileExtension(nullptr, ext, false));
    EXPECT_STREQ(ext, ".BMP");
}

TEST(FileNames, DotHelpers) {
    EXPECT_TRUE(EngineObject::HasFileExtension("dir.x\\file"));
    EXPECT_FALSE(EngineObject::HasFileExtension("file"));
    EXPECT_FALSE(EngineObject::HasFileExtension(nullptr));

    char a[] = "name.part.ext";
    EngineObject::CutAtFirstDot(a);
    EXPECT_STREQ(a, "name");
    char b[] = "name.part.ext";
    EngineObject::StripFileExtension(b);
    EXPECT_STREQ(b, "name.part");
    char c[] = "plain";
    EngineObject::StripFileExtension(c);
    EngineObject::CutAtFirstDot(c);
    EXPECT_STREQ(c, "plain");
}

TEST(FileNames, CopyString) {
    char out[8];
    // The limit counts characters without the terminator, so 7 needs the full 8 bytes of out.
    EngineObject::CopyString(out, "abcdefghij", 7);
    EXPECT_STREQ(out, "abcdefg");
    EngineObject::CopyString(out, "abc", 7);
    EXPECT_STREQ(out, "abc");
    EngineObject::CopyString(out, nullptr, 7);
    EXPECT_STREQ(out, "");
    EngineObject::CopyString(out, "abc", 0);
    EXPECT_STREQ(out, "");
}
