#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KAVConvert.h"
#include "KAVTestSupport.h"
#include "WinPath.h"

namespace {

class KAVWriterTest : public KAVTest {};

std::string Backspaces() {
    return std::string(14, '\b');
}

}  // namespace

TEST_F(KAVWriterTest, RoundTripsPlainAndCompressedMembers) {
    const std::string longName = std::string(231, 'N') + ".BIN";  // 235 characters, the most a name holds
    const std::vector<std::pair<std::string, std::string>> files = {
        {"EMPTY.TXT", ""},
        {"SMALL.BIN", "abc"},
        {"BIG.DAT", Compressible(700000, 1)},  // more than two copy chunks
        {longName, Compressible(1000, 2)},
    };
    for (uint32_t flags : {0u, uint32_t(KAVW_COMPRESS)}) {
        SCOPED_TRACE(flags);
        for (const auto& f : files) dir.WriteFile("in/" + f.first, f.second);
        const std::string archive = dir / "OUT.KAV";
        ASSERT_EQ(Write({{0, dir / "in"}}, archive, flags), 0) << LastError();
        EXPECT_EQ(writtenCount, files.size());
        EXPECT_EQ(leftEntries, 0);  // the directory list is emptied after a write
        EXPECT_TRUE(TemporariesGone());

        KAVFile reader;
        ASSERT_EQ(reader.Open(archive.c_str()), 0) << LastError();
        ASSERT_EQ(reader.mCount, files.size());
        uint32_t offset = 0, total = 0;
        for (uint32_t i = 0; i < reader.mCount; ++i) {
            const KAVEntry* e = reader.GetEntry(int32_t(i));
            EXPECT_EQ(e->mOffset, offset);
            EXPECT_EQ(e->IsCompressed(), flags != 0);
            if (!e->IsCompressed()) { EXPECT_EQ(e->mStoredSize, e->mSize); }
            EXPECT_EQ(e->mReserved, 0u);
            offset += e->mStoredSize;
            total += e->mStoredSize;
        }
        EXPECT_EQ(reader.mTotalDataSize, total);
        EXPECT_EQ(std::filesystem::file_size(archive), 28 + 256 * files.size() + total);
        for (const auto& f : files) EXPECT_EQ(Member(reader, f.first.c_str()), f.second) << f.first;
        // The directory follows the search order: by upper-cased name.
        EXPECT_STREQ(reader.GetEntry(0)->mName, "BIG.DAT");
        EXPECT_STREQ(reader.GetEntry(1)->mName, "EMPTY.TXT");
        EXPECT_STREQ(reader.GetEntry(2)->mName, longName.c_str());
        reader.Close();
        std::filesystem::remove_all(dir / "in");
    }
}

TEST_F(KAVWriterTest, RoundTripsManyMembers) {
    for (int i = 0; i < 300; ++i) dir.WriteFile("many/f" + std::to_string(1000 + i) + ".txt", Compressible(i * 37, i));
    const std::string archive = dir / "MANY.KAV";
    ASSERT_EQ(Write({{KAVEF_COMPRESSED, dir / "MANY\\*.TXT"}}, archive), 0) << LastError();
    KAVFile reader;
    ASSERT_EQ(reader.Open(archive.c_str()), 0);
    ASSERT_EQ(reader.mCount, 300u);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "F" + std::to_string(1000 + i) + ".TXT";
        EXPECT_STREQ(reader.GetEntry(i)->mName, name.c_str());
        EXPECT_EQ(Member(reader, name.c_str()), Compressible(i * 37, i));
    }
}

TEST_F(KAVWriterTest, TypesAndFlagsFollowNameRecordAndWriteFlags) {
    dir.WriteFile("t/ROCK.BMP", "b");
    dir.WriteFile("t/A.BMP.TXT", "b");
    dir.WriteFile("t/NOTES", "n");
    dir.WriteFile("t/M.VXR", "v");
    dir.WriteFile("t/S.SCN", "s");
    dir.WriteFile("t/I.TGA", "t");
    dir.WriteFile("t/P.PNG", "p");
    dir.WriteFile("t/J.JPG", "j");
    dir.WriteFile("t/D.DDS", "d");
    const uint32_t dxt3 = KAVEF_DXT3;
    struct Case {
        uint32_t recordAttributes;
        uint32_t writeFlags;
        const char* file;
        uint32_t entryFlags;
    } cases[] = {
        {0, 0, "ROCK.BMP", KAVTYPE_BMP},
        {0, 0, "A.BMP.TXT", KAVTYPE_BMP},  // the first type text anywhere in the name
        {0, 0, "NOTES", KAVTYPE_GENERIC},
        {0, 0, "S.SCN", KAVTYPE_SCN},
        {0, 0, "P.PNG", KAVTYPE_PNG},
        {0, 0, "J.JPG", KAVTYPE_JPG},
        {0, 0, "D.DDS", KAVTYPE_DDS},
        {KAVEF_DDS, 0, "M.VXR", uint32_t(KAVTYPE_VXR) | KAVEF_DDS},  // flagged, data and name kept
        {0, KAVW_CONVERTALL, "M.VXR", KAVTYPE_VXR},
        {0, KAVW_CONVERTALL, "D.DDS", uint32_t(KAVTYPE_DDS) | KAVEF_DDS},
        {KAVEF_COMPRESSED, 0, "I.TGA", uint32_t(KAVTYPE_TGA) | KAVEF_COMPRESSED},
        {0, KAVW_COMPRESS, "NOTES", uint32_t(KAVTYPE_GENERIC) | KAVEF_COMPRESSED},
        {dxt3, 0, "I.TGA", uint32_t(KAVTYPE_TGA) | dxt3},
        {dxt3, 0, "NOTES", KAVTYPE_GENERIC},  // DXT requests only for images
        {KAVEF_EXTRACTED, 0, "NOTES", KAVTYPE_GENERIC},
        {0, 0x100 | 0x01, "NOTES", KAVTYPE_GENERIC},  // unknown write flags are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string archive = dir / "T.KAV";
        ASSERT_EQ(Write({{c.recordAttributes, dir / ("t/" + std::string(c.file))}}, archive, c.writeFlags), 0);
        KAVFile reader;
        ASSERT_EQ(reader.Open(archive.c_str()), 0);
        ASSERT_EQ(reader.mCount, 1u);
        EXPECT_EQ(reader.GetEntry(0)->mFlags, c.entryFlags);
        EXPECT_EQ(Member(reader, c.file), dir.ReadFile("t/" + std::string(c.file)));
    }
}

// Without a running engine no converter is installed: the image must not be
// stored under a DDS name as it is, and an existing archive stays.
TEST_F(KAVWriterTest, ImageFlaggedForConversionFailsWithoutAConverter) {
    dir.WriteFile("img/ROCK.WALL.BMP", "BM-bitmap-bytes");
    const std::string archive = dir / "IMG.KAV";
    dir.WriteFile("IMG.KAV", "old archive");
    EXPECT_EQ(Write({{KAVEF_DDS | KAVEF_DXT1, dir / "img/rock.wall.bmp"}}, archive, KAVW_DXT | KAVW_MIPCHAIN), -1);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Error opening temp file for ROCK.WALL.BMP");
    EXPECT_EQ(dir.ReadFile("IMG.KAV"), "old archive");
}

TEST_F(KAVWriterTest, ConsoleTextAndProgressSequence) {
    dir.WriteFile("c/b.bin", "");
    dir.WriteFile("c/a.txt", "hello");
    const std::string archive = dir / "c.kav";
    std::vector<KAVAddRecord> records = Records({{0, dir / "c"}});
    testing::internal::CaptureStdout();
    const int result = Write(records, archive, KAVW_CONSOLE);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0) << LastError();

    EXPECT_STREQ(records[0].path, (Upper(dir / "c") + "\\*.*").c_str());  // the caller's record comes back expanded

    const std::string expected =
        "\n"
        "Adding file A.TXT : File count = 1 Byte count = 5        \r"
        "Adding file B.BIN : File count = 2 Byte count = 5        \r"
        "\nWriting header to file " +
        archive +
        " \n"
        "Writing data to file " +
        archive + " ... " + "  0% complete." + Backspaces() + "100% complete." + Backspaces() + "\n";
    EXPECT_EQ(out, expected);
    const std::vector<ProgressCall> calls = {
        {0, 4, "", 0}, {1, 4, ".", 0}, {2, 4, "..", 0}, {3, 4, "A.TXT", 0}, {4, 4, "B.BIN", 0}, {4, 4, "", 100},
    };
    EXPECT_EQ(ProgressCalls(), calls);
}

TEST_F(KAVWriterTest, CopyProgressPerChunkAndTwiceAtAWholeChunk) {
    struct Case {
        size_t size;
        std::vector<int> percents;
    } cases[] = {
        {600000, {43, 87, 100}},
        {262144, {100, 100}},  // a whole chunk is followed by an empty one
        {0, {100}},            // nothing to copy is complete at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ProgressCalls().clear();
        dir.WriteFile("p/ONE.BIN", std::string(c.size, 'x'));
        ASSERT_EQ(Write({{0, dir / "p/one.bin"}}, dir / "P.KAV"), 0);
        std::vector<int> percents;
        for (const ProgressCall& call : ProgressCalls())
            if (call.text.empty() && call.done == 1) percents.push_back(call.percent);
        EXPECT_EQ(percents, c.percents);
    }
}

TEST_F(KAVWriterTest, ArchiveInputCountsItsMembersAndIsStoredWhole) {
    dir.WriteFile("a/X.TXT", "x");
    dir.WriteFile("a/Y.TXT", "y");
    ASSERT_EQ(Write({{0, dir / "a"}}, dir / "INNER.KAV"), 0);
    ProgressCalls().clear();
    ASSERT_EQ(Write({{0, dir / "inner.kav"}}, dir / "OUTER.KAV"), 0) << LastError();
    EXPECT_EQ(ProgressCalls().front(), (ProgressCall{0, 2, "", 0}));
    KAVFile reader;
    ASSERT_EQ(reader.Open((dir / "OUTER.KAV").c_str()), 0);
    ASSERT_EQ(reader.mCount, 1u);
    EXPECT_EQ(reader.GetEntry(0)->Type(), uint32_t(KAVTYPE_GENERIC));
    EXPECT_EQ(Member(reader, "INNER.KAV"), dir.ReadFile("INNER.KAV"));

    dir.WriteFile("BAD.KAV", "not an archive");
    EXPECT_EQ(Write({{0, dir / "bad.kav"}}, dir / "OUTER.KAV"), -1);
    EXPECT_EQ(LastError(), "Error opening KAV file " + Upper(dir / "bad.kav"));
}

// Of two files (or folders) whose names differ only in case, the one a
// record names is the one stored; the record still comes back upper-cased,
// and both named at once would store one name twice.
TEST_F(KAVWriterTest, TheFileNamedIsStoredOfTwoThatDifferInCase) {
    dir.WriteFile("c/readme.txt", "lower");
    dir.WriteFile("c/README.TXT", "UPPER");
    dir.WriteFile("c/Art/wall.bmp", "in Art");
    dir.WriteFile("c/ART/wall.bmp", "in ART");
    const struct {
        std::string path;
        const char* member;
        const char* bytes;
    } cases[] = {
        {"c/readme.txt", "README.TXT", "lower"},     {"c/README.TXT", "README.TXT", "UPPER"},
        {"c/Art/wall.bmp", "WALL.BMP", "in Art"},    {"c/ART/wall.bmp", "WALL.BMP", "in ART"},
        {"c/Art", "WALL.BMP", "in Art"},             {"c/ART", "WALL.BMP", "in ART"},
        {"c/Art\\*.BMP", "WALL.BMP", "in Art"},      {"c/ART/*.*", "WALL.BMP", "in ART"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<KAVAddRecord> records = Records({{0, dir / c.path}});
        ASSERT_EQ(Write(records, dir / "CASE.KAV", 0), 0) << LastError();
        EXPECT_EQ(std::string(records[0].path).rfind(Upper(dir / c.path), 0), 0u) << records[0].path;
        KAVFile reader;
        ASSERT_EQ(reader.Open((dir / "CASE.KAV").c_str()), 0);
        ASSERT_EQ(reader.mCount, 1u);
        EXPECT_STREQ(reader.GetEntry(0)->mName, c.member);
        EXPECT_EQ(Member(reader, c.member), c.bytes);
    }
    EXPECT_EQ(Write({{0, dir / "c/readme.txt"}, {0, dir / "c/README.TXT"}}, dir / "CASE.KAV"), -1);
    EXPECT_EQ(LastError(), dir / "c/readme.txt and " + dir / "c/README.TXT would both be stored as README.TXT");

    // An archive named as input is counted from the one named.
    ASSERT_EQ(Write({{0, dir / "c/Art"}}, dir / "ONE.KAV"), 0);
    ASSERT_EQ(Write({{0, dir / "c/readme.txt"}, {0, dir / "c/Art"}}, dir / "TWO.KAV"), 0);
    std::filesystem::rename(dir / "ONE.KAV", dir / "c/pair.kav");
    std::filesystem::rename(dir / "TWO.KAV", dir / "c/PAIR.KAV");
    ProgressCalls().clear();
    ASSERT_EQ(Write({{0, dir / "c/pair.kav"}}, dir / "OUTER.KAV"), 0) << LastError();
    EXPECT_EQ(ProgressCalls().front(), (ProgressCall{0, 1, "", 0}));
    KAVFile outer;
    ASSERT_EQ(outer.Open((dir / "OUTER.KAV").c_str()), 0);
    EXPECT_EQ(Member(outer, "PAIR.KAV"), dir.ReadFile("c/pair.kav"));
}

TEST_F(KAVWriterTest, ListFileLinesBecomeTheRecords) {
    dir.WriteFile("l/ONE.TXT", "1");
    dir.WriteFile("l/TWO.TXT", "22");
    dir.WriteFile("l/THREE.TXT", "333");
    // Windows line ends, and more lines than the caller has records for.
    dir.WriteFile("list.txt", dir / "l/ONE.TXT\r\n" + dir / "l/two.txt\n" + dir / "l/THREE.TXT");
    std::vector<KAVAddRecord> records = Records({{0, ""}});
    ASSERT_EQ(Write(records, dir / "L.KAV", 0, (dir / "list.txt").c_str(), 1), 0) << LastError();
    EXPECT_STREQ(records[0].path, (dir / "l/ONE.TXT").c_str());  // taken as written
    KAVFile reader;
    ASSERT_EQ(reader.Open((dir / "L.KAV").c_str()), 0);
    ASSERT_EQ(reader.mCount, 3u);
    EXPECT_EQ(Member(reader, "THREE.TXT"), "333");

    EXPECT_EQ(Write(records, dir / "L.KAV", 0, (dir / "missing.txt").c_str(), 1), -1);
    EXPECT_EQ(LastError(), "Error opening KAV list file " + dir / "missing.txt");
}

TEST_F(KAVWriterTest, NothingMatchedWritesNothing) {
    dir.WriteFile("e/README", "r");
    dir.WriteFile("OLD.KAV", "old");
    ASSERT_EQ(Write({{0, dir / "e/*.BMP"}}, dir / "OLD.KAV"), 0);
    EXPECT_EQ(writtenCount, 0u);
    EXPECT_EQ(dir.ReadFile("OLD.KAV"), "old");
    EXPECT_TRUE(TemporariesGone());
}

// Each failure: -1, its message, the old archive as it was, no temporary
// file left in the archive's folder or the data folder.
TEST_F(KAVWriterTest, FailuresLeaveTheOldArchiveAlone) {
    // With "\\*.*" appended this path would not fit a record.
    const std::string longFolder = dir.Path() + "/" + std::string(251 - dir.Path().size(), 'D');
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::string message;
    } cases[] = {
        {"missing input",
         {{0, dir / "f/A.TXT"}, {0, dir / "f/NOPE.TXT"}},
         "Could not locate file " + Upper(dir / "f/NOPE.TXT")},
        {"missing folder", {{0, dir / "nowhere/*.*"}}, "Could not locate file " + Upper(dir / "nowhere/*.*")},
        {"subfolder in a folder input", {{0, dir / "f"}}, "Error opening temp file for SUB"},
        {"name too long", {{0, dir / "g/*.LONG"}}, "KAV member name too long " + std::string(230, 'L') + "X.LONG"},
        {"folder path too long", {{0, longFolder}}, "KAV input path too long " + Upper(longFolder)},
        // Readers would only ever find the first of them.
        {"one name twice",
         {{0, dir / "f/A.TXT"}, {0, dir / "h/a.txt"}},
         dir / "f/A.TXT and " + dir / "h/a.txt would both be stored as A.TXT"},
    };
    dir.WriteFile("f/A.TXT", "a");
    dir.WriteFile("f/SUB/B.TXT", "b");
    dir.WriteFile("h/a.txt", "another a");
    dir.WriteFile("g/" + std::string(230, 'L') + "X.LONG", "l");  // 236 characters, one too many
    dir.WriteFile(longFolder.substr(dir.Path().size() + 1) + "/A.TXT", "a");
    dir.WriteFile("out/OLD.KAV", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.inputs, dir / "out/old.kav"), -1);
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(dir.ReadFile("out/OLD.KAV"), "old");
        EXPECT_EQ(FolderNames("out"), std::vector<std::string>{"OLD.KAV"});
        EXPECT_TRUE(TemporariesGone());
    }
}

TEST_F(KAVWriterTest, InputThatVanishesBeforeItIsReadFailsTheWrite) {
    dir.WriteFile("v/A.TXT", "a");
    dir.WriteFile("v/B.TXT", "b");
    dir.WriteFile("OLD.KAV", "old");
    static std::string folder;
    folder = dir / "v";
    KAVFile writer;
    writer.SetProgressCallback([](int, int, const char* text, int) {
        if (std::string(text) == "B.TXT") std::filesystem::remove(folder + "/B.TXT");
        return 0;
    });
    std::vector<KAVAddRecord> records = Records({{0, folder}});
    EXPECT_EQ(writer.Write(records.data(), (dir / "OLD.KAV").c_str(), nullptr, 1, 0), -1);
    EXPECT_EQ(LastError(), "Error opening temp file for B.TXT");
    EXPECT_EQ(dir.ReadFile("OLD.KAV"), "old");
    EXPECT_TRUE(TemporariesGone());
}

TEST_F(KAVWriterTest, UnwritableTargetFails) {
    dir.WriteFile("in/A.TXT", "a");
    dir.WriteFile("IS_A_FOLDER/KEEP", "k");
    for (const std::string& target : {dir / "IS_A_FOLDER", dir / "no/such/folder/X.KAV", std::string()}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Write({{0, dir / "in"}}, target), -1);
        EXPECT_EQ(LastError(), "Error opening KAV output file " + target);
        EXPECT_TRUE(TemporariesGone());
    }
    EXPECT_EQ(dir.ReadFile("IS_A_FOLDER/KEEP"), "k");
}

// The data goes straight into the archive's temporary file, or, when it comes
// through a list file, into the spool first.
TEST_F(KAVWriterTest, FullDiskFailsAndKeepsTheOldArchive) {
    const std::string data = Compressible(100000, 7);
    dir.WriteFile("d/A.BIN", data);
    dir.WriteFile("d/list.txt", dir / "d/A.BIN");
    dir.WriteFile("out/OLD.KAV", "old");
    const std::string list = dir / "d/list.txt";
    struct Case {
        rlim_t limit;
        const char* list;
        std::string message;  // then, for the spool, the number of the write and ".TMP"
    } cases[] = {
        {100000 + 100, nullptr, "Error writing KAV output file " + dir / "out/OLD.KAV"},
        {5000, nullptr, "Error writing KAV output file " + dir / "out/OLD.KAV"},
        // The spool fits, the archive (header and directory on top) does not.
        {100000 + 100, list.c_str(), "Error writing KAV output file " + dir / "out/OLD.KAV"},
        {5000, list.c_str(),
         "Error writing KAV temp file " + dir / "appdata\\Temp\\~KAVTEMP_" + std::to_string(::getpid()) + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.list ? " through a list" : ""));
        int result;
        {
            FileSizeLimit limit(c.limit);
            std::vector<KAVAddRecord> records = Records({{0, dir / "d/A.BIN"}});
            result = Write(records, dir / "out/OLD.KAV", 0, c.list, 1);
        }
        EXPECT_EQ(result, -1);
        const std::string error = LastError();
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        const std::string rest = error.substr(std::min(error.size(), c.message.size()));
        if (c.message.back() == '_') {
            EXPECT_TRUE(rest.size() > 4 && rest.find_first_not_of("0123456789") == rest.size() - 4 &&
                        rest.substr(rest.size() - 4) == ".TMP")
                << error;
        } else {
            EXPECT_EQ(rest, "");
        }
        EXPECT_EQ(dir.ReadFile("out/OLD.KAV"), "old");
        EXPECT_EQ(FolderNames("out"), std::vector<std::string>{"OLD.KAV"});
        EXPECT_TRUE(TemporariesGone());
    }
    ASSERT_EQ(Write({{0, dir / "d/A.BIN"}}, dir / "out/OLD.KAV"), 0);  // and with room it succeeds
    KAVFile reader;
    ASSERT_EQ(reader.Open((dir / "out/OLD.KAV").c_str()), 0);
    EXPECT_EQ(Member(reader, "A.BIN"), data);
}

TEST_F(KAVWriterTest, CompressedMembersAreZlibStreams) {
    const std::string data = Compressible(5000, 3);
    dir.WriteFile("z/A.TXT", data);
    ASSERT_EQ(Write({{0, dir / "z/A.TXT"}}, dir / "Z.KAV", KAVW_COMPRESS), 0);
    const std::string raw = dir.ReadFile("Z.KAV");
    const uint32_t stored = uint32_t(uint8_t(raw[28 + 248])) | uint32_t(uint8_t(raw[28 + 249])) << 8;
    ASSERT_EQ(raw.size(), 28u + 256u + stored);
    std::string out(data.size(), '\0');
    uLongf outLen = uLongf(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                         reinterpret_cast<const Bytef*>(raw.data() + 28 + 256), stored),
              Z_OK);
    EXPECT_EQ(out, data);
}

// ---- Members prepared on several threads ----

namespace {

// A stand-in converter, safe on any thread: the image behind a header, or
// nothing for a source whose name holds "BAD"; one whose name holds "SLOW"
// takes a while.
ImageConversion TaggedCopy(const char* source, uint32_t, uint32_t, std::vector<uint8_t>& output) {
    if (std::strstr(source, "BAD")) {
        ErrorReporter::ReportError(VX_FAIL, "Could not read the image for %s", source);
        return ImageConversion::Failed;
    }
    if (std::strstr(source, "SLOW")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FILE* in = vxfs::Open(source, "rb");
    if (!in) return ImageConversion::Failed;
    std::string bytes = "DDS OF ";
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, got);
    std::fclose(in);
    output.assign(bytes.begin(), bytes.end());
    return ImageConversion::Converted;
}

class WithThreadsAndConverter : public KAVWriterTest {
protected:
    void SetUp() override {
        KAVWriterTest::SetUp();
        previous_ = SetImageConverter(TaggedCopy);
    }
    void TearDown() override {
        SetImageConverter(previous_);
        SetArchiveWriterThreads(0);
        KAVWriterTest::TearDown();
    }

private:
    ImageConverter previous_ = nullptr;
};

// An archive's members as raw entries and stored bytes.
struct RawMember {
    KAVEntry entry;
    std::string stored;
};
std::vector<RawMember> RawMembers(const std::string& archive) {
    std::vector<RawMember> members;
    KAVFile reader;
    if (reader.Open(archive.c_str()) != 0) return members;
    std::ifstream in(archive, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (uint32_t i = 0; i < reader.mCount; ++i) {
        const KAVEntry& e = *reader.GetEntry(int32_t(i));
        members.push_back({e, raw.substr(reader.mDataBase + e.mOffset, e.mStoredSize)});
    }
    return members;
}

}  // namespace

// Stored, compressed and converted members, more of them than are ever out
// at once: the archive's bytes and the progress are the same on 1, 2 and 8
// threads and from one run to the next; every member reads back as its
// source, and compressed ones are zlib streams plain zlib reads.
TEST_F(WithThreadsAndConverter, ArchiveBytesAndProgressDoNotDependOnTheThreadCount) {
    std::map<std::string, std::string> expected;  // member name -> bytes
    for (int i = 0; i < 40; ++i) {
        const std::string plain = "plain/P" + std::to_string(100 + i) + ".DAT";
        const std::string packed = "packed/C" + std::to_string(100 + i) + ".TXT";
        dir.WriteFile(plain, Compressible(size_t(i) * 997, uint32_t(i)));
        dir.WriteFile(packed, Compressible(i == 7 ? 0 : size_t(i) * i * 311 + 1, uint32_t(i + 100)));
        expected[Upper(plain.substr(6))] = dir.ReadFile(plain);
        expected[Upper(packed.substr(7))] = dir.ReadFile(packed);
    }
    dir.WriteFile("packed/BIG.TXT", Compressible(3 << 20, 9));  // some chunks of copy progress
    expected["BIG.TXT"] = dir.ReadFile("packed/BIG.TXT");
    for (int i = 0; i < 20; ++i) {
        const std::string image = "images/I" + std::to_string(100 + i) + (i % 2 ? ".BMP" : ".PNG");
        dir.WriteFile(image, Compressible(size_t(i) * 5000 + 10, uint32_t(i + 200)));
        expected["I" + std::to_string(100 + i) + ".DDS"] = "DDS OF " + dir.ReadFile(image);
    }
    const std::vector<Input> inputs = {{0, dir / "plain"},
                                       {KAVEF_COMPRESSED, dir / "packed"},
                                       {KAVEF_DDS | KAVEF_COMPRESSED, dir / "images"}};

    std::string reference;
    std::vector<ProgressCall> referenceProgress;
    for (int threads : {1, 2, 8, 8}) {
        SCOPED_TRACE(threads);
        SetArchiveWriterThreads(threads);
        ProgressCalls().clear();
        const std::string archive = dir / "MIXED.KAV";
        ASSERT_EQ(Write(inputs, archive), 0) << LastError();
        const std::string bytes = dir.ReadFile("MIXED.KAV");
        if (reference.empty()) {
            reference = bytes;
            referenceProgress = ProgressCalls();
        }
        EXPECT_TRUE(bytes == reference);
        EXPECT_EQ(ProgressCalls(), referenceProgress);
        EXPECT_TRUE(TemporariesGone());
    }

    KAVFile reader;
    ASSERT_EQ(reader.Open((dir / "MIXED.KAV").c_str()), 0);
    ASSERT_EQ(reader.mCount, expected.size());
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(Member(reader, name.c_str()) == bytes) << name;
    int compressed = 0;
    for (const RawMember& m : RawMembers(dir / "MIXED.KAV")) {
        if (!m.entry.IsCompressed()) continue;
        ++compressed;
        std::string out(m.entry.mSize, '\0');
        uLongf outLen = uLongf(out.size());
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                             reinterpret_cast<const Bytef*>(m.stored.data()), uLong(m.stored.size())),
                  Z_OK)
            << m.entry.mName;
        EXPECT_TRUE(out == expected[m.entry.mName]) << m.entry.mName;
    }
    EXPECT_EQ(compressed, 61);
}

// Members are read and compressed into buffers kept from one member to the
// next: larger members than any buffer kept and smaller ones in turn,
// stored and compressed, each read back as its source, on 1 and 8 threads
// alike.
TEST_F(WithThreadsAndConverter, MembersOfAnySizeInTurnReadBack) {
    const struct {
        size_t size;
        uint32_t attributes;
    } members[] = {
        {300000, KAVEF_COMPRESSED}, {17 << 20, KAVEF_COMPRESSED}, {1000, 0},       {17 << 20, 0},
        {0, KAVEF_COMPRESSED},      {600000, KAVEF_COMPRESSED},   {5, 0},          {2 << 20, KAVEF_COMPRESSED},
        {700000, 0},                {10, KAVEF_COMPRESSED},
    };
    std::vector<Input> inputs;
    for (size_t i = 0; i < std::size(members); ++i) {
        const std::string name = "sizes/M" + std::to_string(10 + i) + ".DAT";
        dir.WriteFile(name, Compressible(members[i].size, uint32_t(i)));
        inputs.push_back({members[i].attributes, dir / name});
    }
    std::string reference;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        SetArchiveWriterThreads(threads);
        ASSERT_EQ(Write(inputs, dir / "SIZES.KAV"), 0) << LastError();
        KAVFile reader;
        ASSERT_EQ(reader.Open((dir / "SIZES.KAV").c_str()), 0);
        ASSERT_EQ(reader.mCount, std::size(members));
        for (size_t i = 0; i < std::size(members); ++i) {
            const std::string name = "M" + std::to_string(10 + i) + ".DAT";
            EXPECT_STREQ(reader.GetEntry(int32_t(i))->mName, name.c_str());
            EXPECT_EQ(reader.GetEntry(int32_t(i))->IsCompressed(), members[i].attributes != 0) << name;
            EXPECT_TRUE(Member(reader, name.c_str()) == Compressible(members[i].size, uint32_t(i))) << name;
        }
        reader.Close();
        const std::string bytes = dir.ReadFile("SIZES.KAV");
        if (reference.empty()) reference = bytes;
        EXPECT_TRUE(bytes == reference);
        EXPECT_TRUE(TemporariesGone());
    }
}

// A member that fails while later ones are being prepared on other threads
// stops the write with its own message, as when members were stored one by
// one: not a later member's, nor a later input's; the old archive stays
// byte for byte and nothing temporary is left.
TEST_F(WithThreadsAndConverter, MemberFailingOnAWorkerStopsTheWrite) {
    for (int i = 0; i < 30; ++i) {
        const bool bad = i == 12 || i == 20;
        dir.WriteFile("w/F" + std::to_string(100 + i) + (bad ? "BAD" : "") + ".BMP", Compressible(20000, uint32_t(i)));
    }
    dir.WriteFile("ok/A.TXT", "a");
    dir.WriteFile("out/OLD.KAV", Compressible(1000, 1));
    const std::string old = dir.ReadFile("out/OLD.KAV");
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::string message;
    } cases[] = {
        {"the first failing member",
         {{KAVEF_DDS | KAVEF_COMPRESSED, dir / "w"}},
         "Error opening temp file for F112BAD.BMP"},
        {"before a missing input",
         {{KAVEF_DDS, dir / "w"}, {0, dir / "nowhere.txt"}},
         "Error opening temp file for F112BAD.BMP"},
        {"a missing input after good members",
         {{0, dir / "w"}, {0, dir / "nowhere.txt"}},
         "Could not locate file " + Upper(dir / "nowhere.txt")},
        {"one name twice after good members",
         {{KAVEF_DDS, dir / "w/F1*.BMP"}, {0, dir / "ok/A.TXT"}, {0, dir / "ok/A.TXT"}},
         "Error opening temp file for F112BAD.BMP"},
    };
    for (int threads : {1, 8}) {
        SetArchiveWriterThreads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            ProgressCalls().clear();
            EXPECT_EQ(Write(c.inputs, dir / "out/OLD.KAV"), -1);
            EXPECT_EQ(LastError(), c.message);
            EXPECT_TRUE(dir.ReadFile("out/OLD.KAV") == old);
            EXPECT_EQ(FolderNames("out"), std::vector<std::string>{"OLD.KAV"});
            EXPECT_TRUE(TemporariesGone());
            // Progress named the members in archive order up to the failure.
            std::vector<std::string> named;
            for (const ProgressCall& call : ProgressCalls())
                if (call.text.size() > 2) named.push_back(call.text);
            for (size_t i = 0; i < named.size() && i < 30; ++i)
                EXPECT_EQ(named[i].substr(0, 4), "F" + std::to_string(100 + i));
        }
    }
}

// On several threads the file size limit is met while the last members are
// prepared: here while the slow images are converted, after the large first
// member filled four chunks. Straight into the archive, that member's data
// crosses the limit. Through a list file the data is gathered in the spool,
// whose chunks go into the archive while the last members are prepared: the
// spool fits but not the archive, whose fourth chunk crosses the limit. Met
// during that early copy, the failure is met again and reported by the copy
// after the last member, as it always was. Either way the old archive stays.
TEST_F(WithThreadsAndConverter, FullDiskMetWhileTheLastMembersArePreparedKeepsTheOldArchive) {
    constexpr size_t kChunk = 262144;
    dir.WriteFile("d/A.BIN", std::string(4 * kChunk, 'a'));
    for (int i = 0; i < 10; ++i) dir.WriteFile("slow/SLOW" + std::to_string(100 + i) + ".BMP", "z");
    dir.WriteFile("list.txt", dir / "d/A.BIN\n" + dir / "slow/*.BMP\n");
    const std::string list = dir / "list.txt";
    // With a list file, each line takes the attributes of the record it is
    // read into.
    const std::vector<Input> inputs = {{0, dir / "d/A.BIN"}, {KAVEF_DDS, dir / "slow"}};
    SetArchiveWriterThreads(8);
    for (const char* listFile : {static_cast<const char*>(nullptr), list.c_str()}) {
        SCOPED_TRACE(listFile ? "through a list" : "straight");
        dir.WriteFile("out/OLD.KAV", "old");
        int result;
        {
            FileSizeLimit limit(4 * kChunk + 10 * std::strlen("DDS OF z") + 100);
            std::vector<KAVAddRecord> records = Records(inputs);
            result = Write(records, dir / "out/OLD.KAV", 0, listFile);
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(LastError(), "Error writing KAV output file " + dir / "out/OLD.KAV");
        EXPECT_EQ(dir.ReadFile("out/OLD.KAV"), "old");
        EXPECT_EQ(FolderNames("out"), std::vector<std::string>{"OLD.KAV"});
        EXPECT_TRUE(TemporariesGone());

        std::vector<KAVAddRecord> records = Records(inputs);
        ASSERT_EQ(Write(records, dir / "out/OLD.KAV", 0, listFile), 0) << LastError();
        KAVFile reader;
        ASSERT_EQ(reader.Open((dir / "out/OLD.KAV").c_str()), 0);
        EXPECT_EQ(reader.mCount, 11u);
        EXPECT_TRUE(Member(reader, "A.BIN") == std::string(4 * kChunk, 'a'));
        EXPECT_EQ(Member(reader, "SLOW109.DDS"), "DDS OF z");
    }
}

// The data goes where the counting pass left room for the directory; files
// that come or go between the counting and the adding pass change the
// directory's size, and the data is copied to where it then belongs (on
// several threads while the last members are prepared). The archive is the
// one a write of the files as the adding pass found them makes.
TEST_F(WithThreadsAndConverter, InputsThatChangeBetweenThePassesMoveTheData) {
    constexpr size_t kChunk = 262144;
    static std::string folder;
    folder = dir / "m";
    static bool adding;
    for (const bool add : {true, false}) {
        adding = add;
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::string(add ? "a file added" : "a file removed") + ", threads " +
                         std::to_string(threads));
            std::filesystem::remove_all(folder);
            dir.WriteFile("m/A.BIN", std::string(3 * kChunk + 5, 'a'));
            dir.WriteFile("m/B.TXT", Compressible(70000, 2));
            for (int i = 0; i < 5; ++i) dir.WriteFile("m/SLOW" + std::to_string(100 + i) + ".BMP", "z");
            SetArchiveWriterThreads(threads);
            KAVFile writer;
            // Called once the folder is counted, before anything is added.
            writer.SetProgressCallback([](int done, int, const char*, int) {
                if (done == 0 && adding)
                    std::ofstream(folder + "/C.TXT") << "came late";
                else if (done == 0)
                    std::filesystem::remove(folder + "/B.TXT");
                return 0;
            });
            std::vector<KAVAddRecord> records = Records({{KAVEF_DDS, folder}});
            ASSERT_EQ(writer.Write(records.data(), (dir / "MOVED.KAV").c_str(), nullptr, 1, 0), 0) << LastError();
            EXPECT_EQ(writer.mCount, add ? 8u : 6u);
            EXPECT_EQ(FolderNames(""), (std::vector<std::string>{"MOVED.KAV", "appdata", "m"}));
            EXPECT_TRUE(TemporariesGone());

            ASSERT_EQ(Write({{KAVEF_DDS, folder}}, dir / "AGAIN.KAV"), 0) << LastError();
            EXPECT_TRUE(dir.ReadFile("MOVED.KAV") == dir.ReadFile("AGAIN.KAV"));
            std::filesystem::remove(dir / "AGAIN.KAV");
            KAVFile reader;
            ASSERT_EQ(reader.Open((dir / "MOVED.KAV").c_str()), 0);
            EXPECT_TRUE(Member(reader, "A.BIN") == std::string(3 * kChunk + 5, 'a'));
            EXPECT_EQ(Member(reader, "SLOW104.DDS"), "DDS OF z");
            if (add) {
                EXPECT_EQ(Member(reader, "C.TXT"), "came late");
            }
        }
    }
}

// The writer's own count of threads is the processors the process may run
// on (its affinity mask, as taskset narrows it), read at each write; a count
// given wins. Narrowed on a thread of its own, so other tests keep the
// whole machine.
TEST(ArchiveWriterThreadsTest, FollowTheAffinityMaskUnlessGiven) {
    std::thread([] {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(ArchiveWriterThreads(), CPU_COUNT(&all));
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(ArchiveWriterThreads(), 1);
        SetArchiveWriterThreads(5);
        EXPECT_EQ(ArchiveWriterThreads(), 5);
        SetArchiveWriterThreads(0);
        EXPECT_EQ(ArchiveWriterThreads(), 1);
    }).join();
}

// ---- Writers in processes of their own ----

namespace {

// Starts kav_write_process with these arguments, its output discarded.
pid_t StartWriter(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = KAV_WRITE_PROCESS;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of a writer, or -1 when it did not exit by itself.
int WaitForWriter(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Two writers converting and compressing into one folder at once: each has
// temporary files of its own, so both archives come out whole and right.
TEST_F(KAVWriterTest, TwoProcessesWriteIntoOneFolderAtOnce) {
    for (const char* w : {"a", "b"})
        for (int i = 0; i < 60; ++i)
            dir.WriteFile(std::string("in") + w + "/IMG" + std::to_string(i) + ".BMP",
                          std::string(w) + std::to_string(i) + Compressible(3000 + i, i));
    dir.MakeFolder("out");
    const std::string flags = std::to_string(KAVW_CONVERTALL | KAVW_COMPRESS);
    const pid_t a = StartWriter({dir / "out/A.KAV", dir / "ina", flags, "convert"});
    const pid_t b = StartWriter({dir / "out/B.KAV", dir / "inb", flags, "convert"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(WaitForWriter(a), 0);
    EXPECT_EQ(WaitForWriter(b), 0);
    for (const char* w : {"a", "b"}) {
        SCOPED_TRACE(w);
        KAVFile reader;
        ASSERT_EQ(reader.Open((dir / ("out/" + Upper(w) + ".KAV")).c_str()), 0) << LastError();
        ASSERT_EQ(reader.mCount, 60u);
        for (int i = 0; i < 60; ++i) {
            const std::string source = std::string("in") + w + "/IMG" + std::to_string(i) + ".BMP";
            const std::string expected = "CONVERTED " + dir / ("in" + std::string(w)) + "\\IMG" +
                                         std::to_string(i) + ".BMP\n" + dir.ReadFile(source);
            EXPECT_TRUE(Member(reader, ("IMG" + std::to_string(i) + ".DDS").c_str()) == expected) << source;
        }
    }
    EXPECT_EQ(FolderNames("out"), (std::vector<std::string>{"A.KAV", "B.KAV"}));
    EXPECT_EQ(FolderNames("appdata/Temp"), std::vector<std::string>{});
}

// A write killed at any moment leaves the old archive or the whole new one;
// what killed writers leave behind is removed by the next write to the same
// archive (and the next write's spool folder), never what a live one uses.
TEST_F(KAVWriterTest, KilledWritesLeaveOldOrNewAndTheNextWriteClearsUp) {
    for (int i = 0; i < 24; ++i) dir.WriteFile("in/F" + std::to_string(i) + ".TXT", Compressible(250000, i));
    dir.WriteFile("old/OLD.TXT", "the old archive");
    dir.MakeFolder("out");
    const std::string target = dir / "out/K.KAV";
    ASSERT_EQ(Write({{0, dir / "old"}}, target), 0);
    const std::string oldBytes = dir.ReadFile("out/K.KAV");
    const std::string flags = std::to_string(KAVW_COMPRESS);

    // One whole write first: the new archive, and how long a write takes.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitForWriter(StartWriter({target, dir / "in", flags})), 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    const std::string newBytes = dir.ReadFile("out/K.KAV");
    ASSERT_NE(newBytes, oldBytes);

    std::vector<pid_t> killed;
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        dir.WriteFile("out/K.KAV", oldBytes);
        const pid_t pid = StartWriter({target, dir / "in", flags});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * round / kRounds);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        killed.push_back(pid);
        const std::string now = dir.ReadFile("out/K.KAV");
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "round " << round << ": " << now.size() << " bytes";
    }

    // Leftovers of writers that have ended, beside those of this live one.
    const std::string dead = std::to_string(killed.front()), alive = std::to_string(::getpid());
    dir.WriteFile("out/K.KAV.~" + dead + "_7", "left by a killed write");
    dir.WriteFile("out/K.KAV.~" + alive + "_99999", "in use");
    dir.WriteFile("appdata/Temp/~KAVTEMP_" + dead + "_3.TMP", "spool");
    dir.WriteFile("appdata/Temp/~KAVTEMP_" + dead + "_3_0.DDS", "conversion");
    dir.WriteFile("appdata/Temp/~KAVTEMP_" + alive + "_99999.TMP", "in use");
    ASSERT_EQ(Write({{0, dir / "old"}}, target), 0);
    EXPECT_EQ(dir.ReadFile("out/K.KAV"), oldBytes);
    EXPECT_EQ(FolderNames("out"), (std::vector<std::string>{"K.KAV", "K.KAV.~" + alive + "_99999"}));
    EXPECT_EQ(FolderNames("appdata/Temp"), std::vector<std::string>{"~KAVTEMP_" + alive + "_99999.TMP"});
}

// ---- Members read straight from archives ----

namespace {

// An archive as another tool may write it: every member packed by zlib
// itself, whose streams differ from the writer's own.
void ZlibArchive(TempFolder& dir, const std::string& archive,
                 const std::vector<std::pair<std::string, std::string>>& members) {
    std::string directory, data;
    KAVHeader header;
    ScrambleTag(KAV_VERSION_TAG, header.tag);
    header.count = uint32_t(members.size());
    for (const auto& [name, bytes] : members) {
        std::vector<Bytef> packed(compressBound(uLong(bytes.size())));
        uLongf len = uLongf(packed.size());
        compress(packed.data(), &len, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()));
        KAVEntry e;
        std::strncpy(e.mName, name.c_str(), KAV_NAME_SIZE - 1);
        e.mFlags = KAVEF_COMPRESSED;
        e.mOffset = uint32_t(data.size());
        e.mSize = uint32_t(bytes.size());
        e.mStoredSize = uint32_t(len);
        uint8_t rec[KAV_ENTRY_SIZE];
        EncodeKAVEntry(e, rec);
        directory.append(reinterpret_cast<const char*>(rec), sizeof rec);
        data.append(reinterpret_cast<const char*>(packed.data()), len);
    }
    header.totalDataSize = uint32_t(data.size());
    std::string head(KAV_HEADER_SIZE, '\0');
    EncodeKAVHeader(header, reinterpret_cast<uint8_t*>(head.data()));
    dir.WriteFile(archive, head + directory + data);
}

// One input of a rebuild: a member of an archive, or a file.
struct Kept {
    std::string archive;  // relative to the scratch folder; empty: a file
    int32_t index;
    std::string file;  // relative
    uint32_t attributes;
};

}  // namespace

// Members taken from archives by their place (stored or packed there, by
// this writer or by zlib; stored, packed or converted as the new write
// asks), mixed with loose files: the archive comes out byte for byte as the
// one written from copies of the members, with the same progress, on 1 and
// 8 threads, also when it replaces the very archive its members come from;
// no scratch file stays.
TEST_F(WithThreadsAndConverter, MembersReadFromArchivesMatchAWriteFromCopies) {
    for (int i = 0; i < 12; ++i) {
        dir.WriteFile("src/plain/P" + std::to_string(i) + ".DAT", Compressible(size_t(i) * 1499 + 3, uint32_t(i)));
        dir.WriteFile("src/packed/C" + std::to_string(i) + ".TXT", Compressible(size_t(i) * i * 277, uint32_t(i + 50)));
        dir.WriteFile("src/images/I" + std::to_string(i) + (i % 2 ? ".BMP" : ".TGA"),
                      Compressible(size_t(i) * 900 + 40, uint32_t(i + 90)));
    }
    ASSERT_EQ(Write({{0, dir / "src/plain"}, {KAVEF_COMPRESSED, dir / "src/packed"}, {0, dir / "src/images"}},
                    dir / "SRC.KAV"),
              0)
        << LastError();
    ZlibArchive(dir, "ZLIB.KAV", {{"Z0.TXT", Compressible(50000, 7)}, {"Z1.PNG", Compressible(3000, 8)}, {"Z2.BIN", ""}});
    dir.WriteFile("loose/LOOSE.TXT", Compressible(20000, 3));
    dir.WriteFile("loose/LOOSE.JPG", Compressible(7000, 4));

    // Every member of both archives, in an order of their own, loose files
    // between them; images converted where the case asks.
    auto inputs = [](bool convert) {
        std::vector<Kept> kept;
        const uint32_t image = convert ? uint32_t(KAVEF_DDS) : 0u;
        for (int32_t i = 35; i >= 0; --i) kept.push_back(Kept{"SRC.KAV", i, "", i >= 24 ? image : 0u});
        kept.insert(kept.begin() + 5, Kept{"", 0, "loose/LOOSE.TXT", 0});
        kept.insert(kept.begin() + 9, Kept{"", 0, "loose/LOOSE.JPG", image});
        for (int32_t i = 0; i < 3; ++i) kept.push_back(Kept{"ZLIB.KAV", i, "", i == 1 ? image : 0u});
        return kept;
    };
    const struct {
        const char* what;
        uint32_t flags;
        bool convert;
    } cases[] = {
        {"all stored", 0, false},
        {"all packed", KAVW_COMPRESS, false},
        {"packed, images converted", KAVW_COMPRESS | KAVW_DXT | KAVW_MIPCHAIN, true},
        {"stored, images converted", 0, true},
    };
    const std::string source = dir.ReadFile("SRC.KAV");
    for (const auto& c : cases) {
        const std::vector<Kept> kept = inputs(c.convert);
        // The way of copies: each member extracted into a folder of its own.
        std::vector<Input> copies;
        for (size_t k = 0; k < kept.size(); ++k) {
            if (kept[k].archive.empty()) {
                copies.push_back({kept[k].attributes, dir / kept[k].file});
                continue;
            }
            KAVFile archive;
            ASSERT_EQ(archive.Open((dir / kept[k].archive).c_str()), 0);
            const std::string folder = "copies/" + std::to_string(k);
            dir.MakeFolder(folder);
            ASSERT_EQ(archive.ExtractMemberAt(kept[k].index, (dir / folder).c_str()), 0) << LastError();
            copies.push_back({kept[k].attributes, dir / folder + "/" + archive.GetEntry(kept[k].index)->mName});
        }
        SetArchiveWriterThreads(1);
        ProgressCalls().clear();
        ASSERT_EQ(Write(copies, dir / "COPIES.KAV", c.flags), 0) << LastError();
        const std::string expected = dir.ReadFile("COPIES.KAV");
        const std::vector<ProgressCall> expectedProgress = ProgressCalls();
        std::filesystem::remove_all(dir / "copies");

        for (int threads : {1, 8}) {
            for (const bool itself : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads" +
                             (itself ? ", replacing its source" : ""));
                SetArchiveWriterThreads(threads);
                const std::string target = itself ? "SELF.KAV" : "NEW.KAV";
                dir.WriteFile("SELF.KAV", source);
                std::vector<KAVAddRecord> records;
                std::vector<KAVMemberSource> sources;
                for (const Kept& k : kept) {
                    KAVAddRecord r{};
                    r.attributes = k.attributes;
                    if (k.archive.empty()) {
                        std::strncpy(r.path, (dir / k.file).c_str(), sizeof r.path - 1);
                        sources.push_back({});
                    } else {
                        const std::string archive = itself && k.archive == "SRC.KAV" ? "SELF.KAV" : k.archive;
                        KAVFile reader;
                        ASSERT_EQ(reader.Open((dir / archive).c_str()), 0);
                        std::strncpy(r.path, reader.GetEntry(k.index)->mName, sizeof r.path - 1);
                        sources.push_back({dir / archive, k.index});
                    }
                    records.push_back(r);
                }
                ProgressCalls().clear();
                KAVFile writer;
                writer.SetProgressCallback(RecordProgress);
                ASSERT_EQ(writer.WriteMembers(records.data(), sources.data(), (dir / target).c_str(),
                                              int(records.size()), c.flags),
                          0)
                    << LastError();
                EXPECT_TRUE(dir.ReadFile(target) == expected);
                EXPECT_EQ(ProgressCalls(), expectedProgress);
                EXPECT_TRUE(TemporariesGone());
            }
        }
    }
}

// A member that is no longer at its place, lies past its archive's end or
// does not expand, or an archive that is gone, fails the write with the
// reader's message; the archive being replaced stays as it was.
TEST_F(WithThreadsAndConverter, ArchiveMembersThatCannotBeReadFailTheWrite) {
    dir.WriteFile("in/A.TXT", Compressible(30000, 1));
    dir.WriteFile("in/B.TXT", Compressible(30000, 2));
    ASSERT_EQ(Write({{0, dir / "in"}}, dir / "STORED.KAV"), 0);
    ASSERT_EQ(Write({{0, dir / "in"}}, dir / "PACKED.KAV", KAVW_COMPRESS), 0);
    const std::string stored = dir.ReadFile("STORED.KAV"), packed = dir.ReadFile("PACKED.KAV");
    dir.WriteFile("SHORT.KAV", stored.substr(0, stored.size() - 10));
    dir.WriteFile("SHORTPACKED.KAV", packed.substr(0, packed.size() - 10));
    std::string garbled = packed;
    for (size_t i = garbled.size() - 2000; i < garbled.size() - 1000; ++i) garbled[i] = char(i * 131);
    dir.WriteFile("GARBLED.KAV", garbled);

    const struct {
        const char* archive;
        int32_t index;
        const char* name;
        std::string message;
    } cases[] = {
        {"STORED.KAV", 1, "A.TXT", "Could not locate A.TXT in KAV file " + dir / "STORED.KAV"},
        {"STORED.KAV", 2, "B.TXT", "Could not locate B.TXT in KAV file " + dir / "STORED.KAV"},
        {"STORED.KAV", -1, "B.TXT", "Could not locate B.TXT in KAV file " + dir / "STORED.KAV"},
        {"SHORT.KAV", 1, "B.TXT", "Error reading file B.TXT from KAV file " + Upper(dir / "SHORT.KAV")},
        {"SHORTPACKED.KAV", 1, "B.TXT",
         "Error reading compressed file B.TXT from KAV file " + Upper(dir / "SHORTPACKED.KAV")},
        {"GARBLED.KAV", 1, "B.TXT", "Error decompressing file B.TXT from KAV file " + Upper(dir / "GARBLED.KAV")},
        {"GONE.KAV", 0, "A.TXT", "Error opening KAV file " + dir / "GONE.KAV"},
    };
    dir.WriteFile("out/OLD.KAV", "old");
    for (int threads : {1, 8}) {
        SetArchiveWriterThreads(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.index) + ", " + std::to_string(threads) +
                         " threads");
            // A good member first, so that on threads the failing one is
            // met while another is out.
            std::vector<KAVAddRecord> records(2);
            std::strcpy(records[0].path, "A.TXT");
            std::strcpy(records[1].path, c.name);
            const std::vector<KAVMemberSource> sources = {{dir / "STORED.KAV", 0}, {dir / c.archive, c.index}};
            KAVFile writer;
            EXPECT_EQ(writer.WriteMembers(records.data(), sources.data(), (dir / "out/OLD.KAV").c_str(), 2, 0), -1);
            EXPECT_EQ(LastError(), c.message);
            EXPECT_EQ(dir.ReadFile("out/OLD.KAV"), "old");
            EXPECT_EQ(FolderNames("out"), std::vector<std::string>{"OLD.KAV"});
            EXPECT_TRUE(TemporariesGone());
        }
    }
}
