// Image information through the running engine: archive members measured by
// the renderer the engine core hands to the archive reader, and loose files
// measured along the search paths.
#include <string>
#include <vector>

#include "DDSBuilder.h"
#include "FileState.h"
#include "KAVFile.h"
#include "SurfaceTestSupport.h"

namespace {

// Each test calls Start itself, because one of them needs the time before the engine runs. Images
// are first written into mDir and then either packed into an archive or measured as loose files.
class ImageInfoTest : public SurfaceTest {
protected:
    void WriteImages() {
        mDir.WriteFile("PIC.BMP", Bmp24(16, 8));
        ddstest::Options dxt;
        dxt.format = ddstest::Fmt::DXT5;
        dxt.width = 32;
        dxt.height = 16;
        // Three levels of a 32 x 16 image: 32 x 16, 16 x 8 and 8 x 4.
        dxt.levels = 3;
        mDir.WriteFile("DXT.DDS", ddstest::Build(dxt));
        ddstest::Options cube;
        cube.width = cube.height = 8;
        // Neither format nor levels are set for the cube, so the builder's defaults apply. The
        // table further down expects them to read as PFC_A8R8G8B8 with one level.
        cube.cube = true;
        mDir.WriteFile("SKY.DDS", ddstest::Build(cube));
        mDir.WriteFile("ROOM.SCN", "INSTANCE=(A)\n");
    }
    // The members written into an archive, opened as a global one.
    KAVFile* Archive(const char* name, const std::vector<std::string>& members) {
        // The members are files already in mDir, so they must be written before this call. If
        // opening fails, kav stays null and the caller has to check it. The returned archive
        // remains in GlobalArchives and is closed by TearDown.
        WriteArchive(name, members);
        KAVFile* kav = nullptr;
        EXPECT_EQ(EngineObject::OpenKAVFile(&kav, (mDir / name).c_str(), false), VX_OK) << LastText();
        return kav;
    }
    // Stopping the engine doesn't close global archives, so they are closed here, ahead of the
    // base class's cleanup. The loop takes the first one each time and ends because closing
    // removes it from the list.
    void TearDown() override {
        while (KAVFile* kav = GlobalArchives.First()) EngineObject::CloseKAVFile(kav, false);
        SurfaceTest::TearDown();
    }
};

TEST_F(ImageInfoTest, ArchiveMembersAreMeasuredByTheRenderer) {
    Start();
    WriteImages();
    KAVFile* kav = Archive("IMAGES.KAV", {"PIC.BMP", "DXT.DDS", "SKY.DDS", "ROOM.SCN"});
    ASSERT_NE(kav, nullptr);
    // The rows follow the order in which the members were archived, because the loop by index
    // below uses the same table.
    const struct {
        const char* member;
        int32_t width, height, format, levels;
        uint32_t flags;
    } cases[] = {
        {"PIC.BMP", 16, 8, PFC_R8G8B8, 1, KAVMAP_TEXTURE},
        {"DXT.DDS", 32, 16, PFC_DXT5, 3, uint32_t(KAVMAP_TEXTURE) | KAVEF_DXT5},
        {"SKY.DDS", 8, 8, PFC_A8R8G8B8, 1, KAVMAP_CUBE},
    };
    for (const auto& c : cases) {
        uint32_t flags = 0;
        int32_t w = 0, h = 0, format = 0, levels = 0;
        ASSERT_EQ(kav->GetMemberImageInfo(c.member, &flags, &w, &h, &format, &levels), VX_OK) << c.member << LastText();
        EXPECT_EQ(w, c.width) << c.member;
        EXPECT_EQ(h, c.height) << c.member;
        EXPECT_EQ(format, c.format) << c.member;
        EXPECT_EQ(levels, c.levels) << c.member;
        EXPECT_EQ(flags, c.flags) << c.member;
    }
    // By place in the directory, the same.
    for (int32_t i = 0; i < 3; ++i) {
        // Only the flags and the width are asked for; passing null for the others also shows that
        // the lookup by index has optional outputs.
        uint32_t flags = 0;
        int32_t w = 0;
        ASSERT_EQ(kav->GetMemberImageInfoAt(i, &flags, &w, nullptr, nullptr, nullptr), VX_OK) << i;
        EXPECT_EQ(w, cases[i].width) << i;
        EXPECT_EQ(flags, cases[i].flags) << i;
    }
    // The archive has four members at 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(kav->GetMemberImageInfoAt(4, nullptr, nullptr, nullptr, nullptr, nullptr), VX_FAIL);
    // Each output is optional.
    EXPECT_EQ(kav->GetMemberImageInfo("DXT.DDS", nullptr, nullptr, nullptr, nullptr, nullptr), VX_OK);
    // A scene member is no image: its outputs stay as they were.
    uint32_t flags = 77;
    int32_t w = 1;
    // Being no image is not an error: the call succeeds and writes nothing. The preset 77 and 1
    // show that the outputs weren't touched.
    EXPECT_EQ(kav->GetMemberImageInfo("ROOM.SCN", &flags, &w, nullptr, nullptr, nullptr), VX_OK);
    EXPECT_EQ(flags, 77u);
    EXPECT_EQ(w, 1);
}

TEST_F(ImageInfoTest, AMemberTheRendererCannotReadIsNotMeasured) {
    Start();
    // The text begins with the two letters of a bitmap's signature, but no valid header follows,
    // so the renderer has to refuse it.
    mDir.WriteFile("BROKEN.BMP", "BM not really");
    KAVFile* kav = Archive("BROKEN.KAV", {"BROKEN.BMP"});
    ASSERT_NE(kav, nullptr);
    uint32_t flags = 77;
    int32_t w = 5;
    // Unlike a scene member, an image that can't be read is a failure. The outputs still keep
    // their preset values.
    EXPECT_EQ(kav->GetMemberImageInfo("BROKEN.BMP", &flags, &w, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting stats for file BROKEN.BMP");
    EXPECT_EQ(flags, 77u);
    EXPECT_EQ(w, 5);
}

TEST_F(ImageInfoTest, WithoutARunningEngineImageMembersCannotBeMeasured) {
    WriteImages();
    WriteArchive("IMAGES.KAV", {"PIC.BMP"});
    KAVFile kav;
    // Opened directly as a local object, so it works without an engine and isn't one of the global
    // archives that TearDown closes.
    ASSERT_EQ(kav.Open((mDir / "IMAGES.KAV").c_str()), VX_OK);
    int32_t w = 5;
    EXPECT_EQ(kav.GetMemberImageInfo("PIC.BMP", nullptr, &w, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting stats for file PIC.BMP");
    EXPECT_EQ(w, 5);
    // The engine measures while it runs, and stops when it stops.
    Start();
    // The archive was opened before the engine started and isn't opened again. The renderer's part
    // is therefore looked up when a member is measured, not when the archive is opened.
    EXPECT_EQ(kav.GetMemberImageInfo("PIC.BMP", nullptr, &w, nullptr, nullptr, nullptr), VX_OK) << LastText();
    EXPECT_EQ(w, 16);
    Stop();
    // After Stop the same archive must fail again instead of calling into a renderer that is gone.
    EXPECT_EQ(kav.GetMemberImageInfo("PIC.BMP", nullptr, &w, nullptr, nullptr, nullptr), VX_FAIL);
}

TEST_F(ImageInfoTest, LooseImagesAreMeasuredAlongTheSearchPaths) {
    Start();
    WriteImages();
    int32_t w = 0, h = 0, levels = 0;
    PixelFormatCode format = 0;
    // A full path is read as it stands; no search path has been added yet.
    EXPECT_EQ(EngineObject::GetImageFileStats((mDir / "DXT.DDS").c_str(), &w, &h, &format, &levels), VX_OK);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(format, PFC_DXT5);
    EXPECT_EQ(levels, 3);
    // By its bare name, through a search path.
    ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK);
    EXPECT_EQ(EngineObject::GetImageFileStats("PIC.BMP", &w, &h, &format, &levels), VX_OK);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(format, PFC_R8G8B8);
    // Search paths are global, so the folder is taken off again before the test ends.
    EXPECT_EQ(EngineObject::RemoveSearchPath(mDir.Path().c_str(), false), VX_OK);
    // A file nowhere to be read leaves the outputs alone.
    w = 5;
    EXPECT_EQ(EngineObject::GetImageFileStats("NOWHERE.BMP", &w, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting stats for surface NOWHERE.BMP");
    EXPECT_EQ(w, 5);
}

}  // namespace
