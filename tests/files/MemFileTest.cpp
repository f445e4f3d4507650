/*
 * Checks which copy of a file wins when it is opened by name, and how reads and seeks behave once
 * it is open. Most tests lay out a temporary folder tree, register search paths and archives from
 * it, and compare the text read back, because each copy of a probe file names the place it lies
 * in. Paths, archives, the global switch and the last error are engine-wide state, so a test sets
 * them up before it opens anything. The last test needs no folders: it fills a MemFile by hand and
 * moves through its ten bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "EngineObject.h"
#include "EngineState.h"
#include "EngineStateSupport.h"
#include "KAVFile.h"
#include "MemFile.h"
#include "WinPath.h"

namespace {

std::string Read(const char* name) {
    MemFile* f = EngineObject::OpenMemFile(name, 0);
    if (!f) return "<none>";
    std::string s(reinterpret_cast<char*>(f->mData), f->mSize);
    EngineObject::CloseMemFile(f);
    return s;
}

// A current folder, two global and one scene search path, and a global and
// a scene archive, each able to hold its own copy of a probe file.
class SearchOrder : public EngineStateTest {
protected:
    TempFolder dir;

    // The folders must exist before AddPaths runs, since a missing folder is refused as a search
    // path. "arch" is not registered as one, so its contents count only through an opened archive.
    void SetUp() override {
        EngineStateTest::SetUp();
        for (const char* f : {"cur", "g1", "g2", "s1", "arch"}) dir.MakeFolder(f);
    }
    // The order of the calls matters: g1 is added before g2 and is therefore searched first.
    void AddPaths() {
        ASSERT_EQ(EngineObject::AddSearchPath(dir.At("g1").c_str(), false), VX_OK);
        ASSERT_EQ(EngineObject::AddSearchPath(dir.At("g2").c_str(), false), VX_OK);
        ASSERT_EQ(EngineObject::AddSearchPath(dir.At("s1").c_str(), true), VX_OK);
    }
    void Archive(const std::string& file, bool scene, const std::vector<KAVTestMember>& members) {
        dir.WriteFile("arch/" + file, BuildKAV(members).bytes);
        ASSERT_EQ(EngineObject::OpenKAVFile(nullptr, dir.At("arch/" + file).c_str(), scene), VX_OK) << LastText();
    }
};

}  // namespace

TEST_F(SearchOrder, EachPlaceIsSearchedInTurn) {
    // Being a local, this guard goes back to the old folder before the fixture's temporary folder
    // is removed.
    CurrentFolder cd(dir.At("cur"));
    AddPaths();
    Archive("g.kav", false, {{"PROBE.TXT", "global archive"}, {"GA.TXT", "global archive"}});
    Archive("s.kav", true, {{"PROBE.TXT", "scene archive"}, {"GA.TXT", "scene archive"}, {"SA.TXT", "scene archive"}});
    dir.WriteFile("cur/probe.txt", "current folder");
    dir.WriteFile("g1/probe.txt", "g1");
    dir.WriteFile("g1/g1only.txt", "g1");
    dir.WriteFile("g2/probe.txt", "g2");
    dir.WriteFile("g2/g2only.txt", "g2");
    dir.WriteFile("g2/gs.txt", "g2");
    dir.WriteFile("s1/gs.txt", "s1");
    dir.WriteFile("s1/sp.txt", "s1");
    // This copy lies beside the archives; its text would come back if their folder were searched
    // ahead of the scene paths.
    dir.WriteFile("arch/sp.txt", "never");

    EXPECT_EQ(Read("probe.txt"), "current folder");
    EXPECT_EQ(Read("G2ONLY.TXT"), "g2");
    EXPECT_EQ(Read("gs.txt"), "g2") << "global paths before scene paths";
    EXPECT_EQ(Read("sp.txt"), "s1") << "scene paths before archives";
    EXPECT_EQ(Read("ga.txt"), "global archive") << "global archives before scene archives";
    EXPECT_EQ(Read("sa.txt"), "scene archive");

    // The emptied file still hides the filled copies in g1, g2 and both archives: the search stops
    // at the first file that exists, whatever its size.
    dir.WriteFile("cur/probe.txt", "");
    MemFile* empty = EngineObject::OpenMemFile("PROBE.TXT", 0);
    ASSERT_NE(empty, nullptr) << "a zero-length file is still a file";
    EXPECT_EQ(empty->mSize, 0u);
    EngineObject::CloseMemFile(empty);
}

TEST_F(SearchOrder, FirstGlobalPathWins) {
    AddPaths();
    dir.WriteFile("g1/probe.txt", "g1");
    dir.WriteFile("g2/probe.txt", "g2");
    EXPECT_EQ(Read("probe.txt"), "g1");
}

TEST_F(SearchOrder, GlobalSwitchOffSkipsGlobalPathsAndArchives) {
    AddPaths();
    Archive("g.kav", false, {{"GA.TXT", "global archive"}});
    Archive("s.kav", true, {{"SA.TXT", "scene archive"}});
    dir.WriteFile("g1/g1only.txt", "g1");
    dir.WriteFile("s1/sp.txt", "s1");
    EngineObject::SetGlobalSearch(false);
    EXPECT_EQ(Read("g1only.txt"), "<none>");
    EXPECT_EQ(LastText(), "Could not locate file G1ONLY.TXT");
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
    EXPECT_EQ(Read("ga.txt"), "<none>");
    EXPECT_EQ(Read("sp.txt"), "s1");
    EXPECT_EQ(Read("sa.txt"), "scene archive");
    // The switch only hides the global places. Paths and archives registered earlier are found
    // again without being added a second time.
    EngineObject::SetGlobalSearch(true);
    EXPECT_EQ(Read("g1only.txt"), "g1");
    EXPECT_EQ(Read("ga.txt"), "global archive");
}

// A loose file needs its folder in the name, so plain "loose.txt" misses cur/Sub. An archive
// member is matched by its last name part, so any folder in front of it is ignored.
TEST_F(SearchOrder, FolderPartIsKeptForLooseFilesAndDroppedInArchives) {
    CurrentFolder cd(dir.At("cur"));
    dir.MakeFolder("cur/Sub");
    dir.WriteFile("cur/Sub/Loose.Txt", "loose");
    Archive("g.kav", false, {{"PACKED.TXT", "packed"}});
    EXPECT_EQ(Read("sub\\loose.txt"), "loose") << "mixed case and backslashes resolve";
    EXPECT_EQ(Read("SUB/LOOSE.TXT"), "loose");
    EXPECT_EQ(Read("loose.txt"), "<none>");
    EXPECT_EQ(Read("any\\folder\\packed.txt"), "packed");
}

TEST_F(SearchOrder, FoldersAreNotFiles) {
    CurrentFolder cd(dir.Path());
    EXPECT_EQ(Read("cur"), "<none>");
    EXPECT_EQ(LastText(), "Could not locate file CUR");
    // On Linux a plain fopen for reading succeeds on a folder and only the later read fails, so
    // the refusal has to come from the open itself.
    EXPECT_EQ(vxfs::Open("CUR", "rb"), nullptr);
    EXPECT_EQ(vxfs::Open(dir.Path().c_str(), "rb"), nullptr);
}

TEST_F(SearchOrder, PipesAreNotFilesEither) {
    // The owner may read and write the pipe, so a refusal comes from its kind and not from its
    // access rights.
    ASSERT_EQ(::mkfifo(dir.At("pipe").c_str(), 0600), 0);
    CurrentFolder cd(dir.Path());
    // Opening a pipe for reading would wait for a writer; it must be refused.
    EXPECT_EQ(vxfs::Open("PIPE", "rb"), nullptr);
    EXPECT_EQ(Read("pipe"), "<none>");
}

TEST_F(SearchOrder, NothingFoundReportsTheUpperCasedName) {
    EXPECT_EQ(EngineObject::OpenMemFile("nowhere\\lost.bin", 0), nullptr);
    EXPECT_EQ(LastText(), "Could not locate file NOWHERE\\LOST.BIN");
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
    // Clearing the NOWHERE error first lets the VX_OK below show that the empty and null names
    // left no error of their own.
    ErrorReporter::ClearLastError();
    EXPECT_EQ(EngineObject::OpenMemFile("", 0), nullptr);
    EXPECT_EQ(EngineObject::OpenMemFile(nullptr, 0), nullptr);
    EXPECT_EQ(LastCode(), VX_OK) << "an empty name reports nothing";
}

TEST_F(SearchOrder, DamagedArchiveMemberReportsItsOwnError) {
    KAVTestArchive kav = BuildKAV({{"BAD.BIN", std::string(100, 'x'), true}});
    // The only member's packed data starts here. 0xFF cannot begin a zlib stream, whose first byte
    // has 8 in its low four bits. The directory stays intact, so the archive opens and the error
    // appears only when the member is read, as VX_FAIL and not VX_NOTFOUND.
    kav.bytes[kav.DataBase()] = 0xFF;
    dir.WriteFile("arch/bad.kav", kav.bytes);
    ASSERT_EQ(EngineObject::OpenKAVFile(nullptr, dir.At("arch/bad.kav").c_str(), false), VX_OK);
    EXPECT_EQ(Read("bad.bin"), "<none>");
    EXPECT_EQ(LastCode(), VX_FAIL);
    EXPECT_NE(LastText().find("Error decompressing file BAD.BIN"), std::string::npos) << LastText();
}

TEST_F(SearchOrder, OverlongNamesAreNotCutToAnotherFile) {
    std::string name(800, 'a');
    EXPECT_EQ(EngineObject::OpenMemFile(name.c_str(), 0), nullptr);
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
    // A search path that would make the joined name too long is skipped.
    AddPaths();
    std::string longName(760, 'b');
    EXPECT_EQ(EngineObject::OpenMemFile(longName.c_str(), 0), nullptr);
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
}

TEST(MemFileAccess, ReadAndSeekStayInsideTheFile) {
    MemFile* f = new MemFile;
    f->mData = MemFile::NewBuffer(10);
    std::memcpy(f->mData, "0123456789", 10);
    f->mSize = 10;
    char buf[32] = {};

    EXPECT_EQ(EngineObject::ReadMemFile(buf, f, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(EngineObject::TellMemFile(f), 4u);
    // From position 4 of 10 only 6 of the 20 bytes asked for are left. The position is then 10, so
    // the next read returns 0.
    EXPECT_EQ(EngineObject::ReadMemFile(buf, f, 20), 6u) << "a read is cut at the end of the file";
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(EngineObject::ReadMemFile(buf, f, 1), 0u);

    // Whence 0 counts from the start, 1 from the current position, and 2 backwards from the end,
    // unlike fseek: offset 2 gives 10 - 2 = 8, and offset -3 gives 13, which is held at 10.
    // Results below zero become 0. The unknown whence 7 must end at 0, which rules out counting
    // from the end or staying at 2.
    struct Case {
        uint32_t start;
        int32_t offset;
        int32_t whence;
        uint32_t expected;
    } cases[] = {
        {0, 3, 0, 3},   {0, 2, 2, 8},   {5, 2, 1, 7},  {5, -2, 1, 3}, {0, -5, 0, 0},
        {0, 50, 0, 10}, {0, -3, 2, 10}, {0, 20, 2, 0}, {8, 9, 1, 10}, {2, -9, 7, 0},
    };
    for (const Case& c : cases) {
        // Setting the position directly keeps each row independent of where the previous seek
        // ended.
        f->mPosition = c.start;
        EngineObject::SeekMemFile(f, c.offset, c.whence);
        EXPECT_EQ(EngineObject::TellMemFile(f), c.expected)
            << "start " << c.start << " offset " << c.offset << " whence " << c.whence;
    }
    EngineObject::SeekMemFile(f, 2, 2);
    EXPECT_EQ(EngineObject::ReadMemFile(buf, f, 5), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");

    // A null file is accepted by all four calls: reading and telling give 0, seeking and closing
    // do nothing visible.
    EXPECT_EQ(EngineObject::ReadMemFile(buf, nullptr, 5), 0u);
    EngineObject::SeekMemFile(nullptr, 1, 0);
    EXPECT_EQ(EngineObject::TellMemFile(nullptr), 0u);
    EngineObject::CloseMemFile(f);
    EngineObject::CloseMemFile(nullptr);
}
