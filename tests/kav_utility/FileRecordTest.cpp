// A listed file's record filled from a loose file and from an archive
// member: the image values the engine measures, the map kind, the DDS and
// DXT settings they imply.
#include <cstring>

#include "DDSBuilder.h"
#include "FileRecord.h"
#include "ImageFileWriter.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "UtilityTestSupport.h"

namespace {

class FileRecordTest : public UtilityTest {
protected:
    void WriteFiles() {
        // The pixel vector holds one value per pixel: 16 * 8 = 128.
        dir.WriteFile("ROCK.BMP", imagefile::Bmp(16, 8, 24, std::vector<uint32_t>(128, 0xFF204060)));
        ddstest::Options dxt;
        dxt.format = ddstest::Fmt::DXT5;
        dxt.width = 32;
        dxt.height = 16;
        dxt.levels = 3;
        dir.WriteFile("LEAF.DDS", ddstest::Build(dxt));
        ddstest::Options cube;
        cube.width = cube.height = 8;
        cube.cube = true;
        dir.WriteFile("SKY.DDS", ddstest::Build(cube));
        dir.WriteFile("NOTES.TXT", std::string(100, 'n'));
    }
    struct Expected {
        const char* name;
        uint32_t type, width, height, bitDepth, levels, dxtChoice;
        bool mipMaps;
        uint32_t dds, mapKind;  // mapKind: members only
    };
    // Row order matters: the archive is written in this order and member i is compared with row i.
    // Only LEAF.DDS, with 3 levels, expects mipMaps true; the one-level files expect false.
    static const std::vector<Expected>& Cases() {
        static const std::vector<Expected> cases = {
            {"ROCK.BMP", KAVTYPE_BMP, 16, 8, 24, 1, 0, false, 0, KAVMAP_TEXTURE},
            {"LEAF.DDS", KAVTYPE_DDS, 32, 16, 1, 3, 5, true, 1, uint32_t(KAVMAP_TEXTURE) | KAVEF_DXT5},
            {"SKY.DDS", KAVTYPE_DDS, 8, 8, 32, 1, 0, false, 1, KAVMAP_CUBE},
            {"NOTES.TXT", KAVTYPE_GENERIC, 0, 0, 0, 1, 0, false, 0, 0},
        };
        return cases;
    }
    static void Check(const FileRecord& r, const Expected& c, bool member) {
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.width, c.width) << c.name;
        EXPECT_EQ(r.height, c.height) << c.name;
        EXPECT_EQ(r.bitDepth, c.bitDepth) << c.name;
        EXPECT_EQ(r.mipLevels, c.levels) << c.name;
        EXPECT_EQ(r.dxtChoice, c.dxtChoice) << c.name;
        EXPECT_EQ(r.mipMaps, c.mipMaps) << c.name;
        EXPECT_EQ(r.dds, c.dds) << c.name;
        // A loose file must leave mapKind at 0, so SKY.DDS expects KAVMAP_CUBE only as a member.
        EXPECT_EQ(r.mapKind, member ? c.mapKind : 0u) << c.name;
    }
};

TEST_F(FileRecordTest, LooseFilesAreMeasuredByTheEngine) {
    WriteFiles();
    for (const Expected& c : Cases()) {
        FileRecord r;
        r.InitFromFile(dir / c.name, c.name, 100);
        Check(r, c, false);
    }
}

TEST_F(FileRecordTest, MembersAreMeasuredThroughTheArchive) {
    WriteFiles();
    std::vector<KAVAddRecord> records(Cases().size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        // Copying at most size - 1 characters into the zeroed record keeps the path terminated.
        std::strncpy(records[i].path, (dir / Cases()[i].name).c_str(), sizeof records[i].path - 1);
    }
    KAVFile writer;
    ASSERT_EQ(writer.Write(records.data(), (dir / "ALL.KAV").c_str(), nullptr, int(records.size()), 0), VX_OK)
        << ErrorReporter::LastErrorText();
    KAVFile archive;
    ASSERT_EQ(archive.Open((dir / "ALL.KAV").c_str()), VX_OK);
    // Stops here on a wrong count, since the loop uses the member index to look up Cases.
    ASSERT_EQ(archive.mCount, uint32_t(Cases().size()));
    for (int i = 0; i < int(archive.mCount); ++i) {
        FileRecord r;
        r.InitFromArchive(archive, dir / "ALL.KAV", i);
        // A member out of order ends the test here, before its values are compared with another
        // file's row.
        ASSERT_EQ(r.name, Cases()[size_t(i)].name);
        Check(r, Cases()[size_t(i)], true);
    }
}

}  // namespace
