/*
 * Extracts members from KAV archives and checks the files written, the result code and the last
 * error text. The fixture packs three source files into X.KAV and opens it; Extract turns a list
 * of paths into records for ExtractFiles, while WriteRawArchive builds directories with names of
 * the test's choosing. Together the tests require that output stays inside the target folder, that
 * a failed extraction leaves no partial file, and that an existing file is replaced only by a
 * complete one.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "EndedProcess.h"
#include "KAVFormat.h"
#include "KAVTestSupport.h"

namespace {

class KAVExtractTest : public KAVTest {
protected:
    void SetUp() override {
        KAVTest::SetUp();
        dir.WriteFile("src/ROCK.DDS", "dds-bytes");
        dir.WriteFile("src/EMPTY.BIN", "");
        dir.WriteFile("src/PACKED.TXT", Compressible(50000, 5));
        // Gives the paths with SUB a folder to land in, and makes SUB the one entry in dest before
        // a test extracts anything.
        dir.WriteFile("dest/SUB/.keep", "");
        std::vector<KAVAddRecord> records = Records(
            {{0, dir / "src/ROCK.DDS"}, {0, dir / "src/EMPTY.BIN"}, {KAVEF_COMPRESSED, dir / "src/PACKED.TXT"}});
        ASSERT_EQ(Write(records, archivePath(), 0), 0) << LastError();
        ASSERT_EQ(archive.Open(archivePath().c_str()), 0);
    }
    std::string archivePath() const { return dir / "X.KAV"; }

    int Extract(const std::vector<std::string>& paths, const char* folder) {
        std::vector<Input> inputs;
        for (const std::string& p : paths) inputs.push_back({0, p});
        std::vector<KAVAddRecord> records = Records(inputs, 1);  // ends at the empty path
        return archive.ExtractFiles(records.data(), folder, 0);
    }

    // An archive whose directory holds the given names, written byte by byte
    // as a hostile tool might; member i holds the one byte 'A' + i.
    void WriteRawArchive(const std::string& path, const std::vector<std::string>& names) {
        // The layout is header, then one entry per name, then the data. The header's bytes are
        // reserved as zeros here and filled in once its fields are set.
        std::string bytes(KAV_HEADER_SIZE, '\0');
        KAVHeader header;
        ScrambleTag(KAV_VERSION_TAG, header.tag);
        header.count = uint32_t(names.size());
        header.totalDataSize = uint32_t(names.size());
        EncodeKAVHeader(header, reinterpret_cast<uint8_t*>(bytes.data()));
        for (size_t i = 0; i < names.size(); ++i) {
            KAVEntry e;
            std::strncpy(e.mName, names[i].c_str(), KAV_NAME_SIZE - 1);
            // Offsets count from the start of the data, not of the file, so with one-byte members
            // the offset equals the index.
            e.mOffset = uint32_t(i);
            e.mSize = e.mStoredSize = 1;
            uint8_t rec[KAV_ENTRY_SIZE];
            EncodeKAVEntry(e, rec);
            bytes.append(reinterpret_cast<const char*>(rec), sizeof(rec));
        }
        for (size_t i = 0; i < names.size(); ++i) bytes += char('A' + i);
        dir.WriteFile(path, bytes);
    }

    KAVFile archive;
};

}  // namespace

TEST_F(KAVExtractTest, CopiesMembersOutExpandingCompressedOnes) {
    // Lookup ignores case and the folder part: "SUB\\PACKED.TXT" finds the member PACKED.TXT, and
    // the folder only decides where the copy goes.
    ASSERT_EQ(Extract({"rock.dds", "EMPTY.BIN", "SUB\\PACKED.TXT"}, (dir / "dest").c_str()), 0) << LastError();
    EXPECT_EQ(dir.ReadFile("dest/rock.dds"), "dds-bytes");  // named as the record spells it
    EXPECT_TRUE(std::filesystem::exists(dir / "dest/EMPTY.BIN"));
    EXPECT_EQ(dir.ReadFile("dest/EMPTY.BIN"), "");
    EXPECT_EQ(dir.ReadFile("dest/SUB/PACKED.TXT"), Compressible(50000, 5));
    EXPECT_EQ(Extract({}, (dir / "dest").c_str()), 0);
    // Having no records at all, like an empty list, is a success.
    EXPECT_EQ(archive.ExtractFiles(nullptr, nullptr, 0), 0);
}

TEST_F(KAVExtractTest, WithoutFolderWritesRelativeToTheCurrentFolder) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir / "dest");
    const int result = Extract({"SUB\\ROCK.DDS"}, nullptr);
    // Goes back before the ASSERT, which would leave the test at once on failure and strand later
    // tests in this folder.
    std::filesystem::current_path(old);
    ASSERT_EQ(result, 0) << LastError();
    EXPECT_EQ(dir.ReadFile("dest/SUB/ROCK.DDS"), "dds-bytes");
}

TEST_F(KAVExtractTest, MissingMemberFailsTheExtraction) {
    // Records are handled in order and the first failure ends the run: ROCK.DDS is already out,
    // EMPTY.BIN is never reached.
    EXPECT_EQ(Extract({"ROCK.DDS", "NOPE.TXT", "EMPTY.BIN"}, (dir / "dest").c_str()), -1);
    EXPECT_EQ(LastError(), "Could not locate NOPE.TXT in KAV file " + Upper(archivePath()));
    EXPECT_TRUE(std::filesystem::exists(dir / "dest/ROCK.DDS"));  // earlier files stay
    EXPECT_FALSE(std::filesystem::exists(dir / "dest/EMPTY.BIN"));
}

TEST_F(KAVExtractTest, NeverWritesOutsideTheChosenFolder) {
    const std::string dest = dir / "dest";
    const std::vector<std::string> hostile = {
        "../ROCK.DDS", "..\\ROCK.DDS", "SUB/../../ROCK.DDS", "SUB\\..\\..\\ROCK.DDS",
        "..",          "/ROCK.DDS",    "\\ROCK.DDS",         "C:ROCK.DDS",
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        // Name the member the way each path is looked up, so that only the
        // output path decides.
        WriteRawArchive("H.KAV", {name, "ROCK.DDS"});
        KAVFile h;
        ASSERT_EQ(h.Open((dir / "H.KAV").c_str()), 0);
        std::vector<KAVAddRecord> records = Records({{0, name}}, 1);
        EXPECT_EQ(h.ExtractFiles(records.data(), dest.c_str(), 0), -1);
        EXPECT_EQ(LastError(), "Error opening file " + dest + "\\" + name);
    }
    // This is where "../ROCK.DDS" and "SUB/../../ROCK.DDS" would land, one level above dest.
    EXPECT_FALSE(std::filesystem::exists(dir / "ROCK.DDS"));
    EXPECT_FALSE(std::filesystem::exists("/ROCK.DDS"));
    // Only SUB remains, so the refused names left no partial file in dest either, nor one called
    // "C:ROCK.DDS".
    EXPECT_EQ(FolderNames("dest"), std::vector<std::string>{"SUB"});
}

// By its place in the directory a member is found even when its name is
// not the first of its kind.
TEST_F(KAVExtractTest, MembersByTheirPlace) {
    WriteRawArchive("TWICE.KAV", {"ROCK.DDS", "rock.dds", "..", "NOTES"});
    KAVFile twice;
    ASSERT_EQ(twice.Open((dir / "TWICE.KAV").c_str()), 0);
    for (int32_t i = 0; i < 4; ++i) {
        MemFile* f = twice.ReadMemberAt(i);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->mData), f->mSize), std::string(1, char('A' + i)));
        // The caller owns the MemFile that ReadMemberAt returns and has to close it.
        EngineObject::CloseMemFile(f);
    }
    // Valid places are 0 to 3; these are the nearest on either side.
    for (int32_t outside : {-1, 4}) {
        EXPECT_EQ(twice.ReadMemberAt(outside), nullptr);
        EXPECT_EQ(LastError(), "Could not locate member " + std::to_string(outside) + " in KAV file " +
                                   Upper(dir / "TWICE.KAV"));
        EXPECT_EQ(twice.ExtractMemberAt(outside, (dir / "dest").c_str()), -1);
    }
    ASSERT_EQ(twice.ExtractMemberAt(1, (dir / "dest").c_str()), 0) << LastError();
    // "B" is the content of place 1; place 0, whose name differs only in case, holds "A".
    EXPECT_EQ(dir.ReadFile("dest/rock.dds"), "B");
    // Place 2 is named "..". It could be read into memory above, but it is refused as an output
    // name.
    EXPECT_EQ(twice.ExtractMemberAt(2, (dir / "dest").c_str()), -1);
    EXPECT_EQ(LastError(), "Error opening file " + dir / "dest" + "\\..");
}

TEST_F(KAVExtractTest, DamagedMembersFail) {
    const std::string raw = dir.ReadFile("X.KAV");
    struct Case {
        const char* what;
        std::string bytes;
        const char* member;
        std::string message;
    } cases[] = {
        {"data cut short", raw.substr(0, raw.size() - 10), "PACKED.TXT", "Error reading file PACKED.TXT from KAV file"},
        {"stream damaged",
         [&] {
             std::string b = raw;
             // PACKED.TXT is the last member; spoil the middle of its stream.
             b[b.size() - 40] ^= 0x55;
             b[b.size() - 41] ^= 0x55;
             return b;
         }(),
         "PACKED.TXT", "Error decompressing file PACKED.TXT from KAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.WriteFile("D.KAV", c.bytes);
        KAVFile damaged;
        // Opening still succeeds because the header and directory are intact; the damage shows
        // only when the member's data is read or expanded.
        ASSERT_EQ(damaged.Open((dir / "D.KAV").c_str()), 0);
        std::vector<KAVAddRecord> records = Records({{0, c.member}}, 1);
        EXPECT_EQ(damaged.ExtractFiles(records.data(), (dir / "dest").c_str(), 0), -1);
        EXPECT_EQ(LastError(), c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / ("dest/" + std::string(c.member))));
    }
}

TEST_F(KAVExtractTest, OutputThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    // A target folder that does not exist is reported, not created.
    EXPECT_EQ(Extract({"ROCK.DDS"}, (dir / "missing").c_str()), -1);
    EXPECT_EQ(LastError(), "Error opening file " + dir / "missing" + "\\ROCK.DDS: " + std::strerror(ENOENT));

    dir.WriteFile("dest/PACKED.TXT", "old");
    int result;
    {
        // The limit lies below the expanded size of PACKED.TXT, so writing fails partway. The
        // inner block ends the limit before the checks run.
        FileSizeLimit limit(1000);
        result = Extract({"PACKED.TXT"}, (dir / "dest").c_str());
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(LastError(), "Error writing file " + dir / "dest" + "\\PACKED.TXT: " + std::strerror(EFBIG));
    EXPECT_EQ(dir.ReadFile("dest/PACKED.TXT"), "old");
    // The unfinished output is gone too, not just kept away from the old file.
    EXPECT_EQ(FolderNames("dest"), (std::vector<std::string>{"PACKED.TXT", "SUB"}));
}

// What extractions killed on their way left in the target folder (the
// half-written files beside their names) goes at the next extraction
// there; a live process's and other files stay.
TEST_F(KAVExtractTest, NextExtractionClearsWhatKilledOnesLeft) {
    const pid_t child = EndedProcess();
    ASSERT_GT(child, 0);
    const std::string ended = std::to_string(child), live = std::to_string(getpid());
    // Leftovers are named by member, process id and number. The first two belong to an ended
    // process and must go; the third carries this test's own, live id, and KEEP lacks the
    // "_number" ending, so both stay.
    for (const std::string& name : {"ROCK.DDS.~" + ended + "_0", "OTHER.TXT.~" + ended + "_4",
                                    "ROCK.DDS.~" + live + "_9", "KEEP.~" + ended})
        dir.WriteFile("dest/" + name, "partial");
    // Extracting an unrelated member is enough: the clearing goes by the process id in the name,
    // not by the member being written.
    ASSERT_EQ(Extract({"EMPTY.BIN"}, (dir / "dest").c_str()), 0) << LastError();
    EXPECT_EQ(FolderNames("dest"),
              (std::vector<std::string>{"EMPTY.BIN", "KEEP.~" + ended, "ROCK.DDS.~" + live + "_9", "SUB"}));
}
