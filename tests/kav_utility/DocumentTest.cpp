// The archive document and its list without a screen: new, open, add, make
// (save and save-as), the modified state, delete, extract, drop, sorting,
// row texts, highlighting and the writer's progress display.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "DDSBuilder.h"
#include "EndedProcess.h"
#include "FileSizeLimit.h"
#include "ImageFileWriter.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "MemFile.h"
#include "UtilityTestSupport.h"

EngineSession* UtilityTest::engine_ = nullptr;

namespace {

std::vector<uint32_t> Flat(uint32_t w, uint32_t h, uint32_t argb) {
    return std::vector<uint32_t>(size_t(w) * h, argb);
}

class DocumentTest : public UtilityTest {
protected:
    // Three loose files: a 16 x 16 24-bit BMP, a 32-bit TGA and a text file.
    void MakeLooseFiles() {
        dir.WriteFile("src/ROCK.BMP", imagefile::Bmp(16, 16, 24, Flat(16, 16, 0xFF204060)));
        dir.WriteFile("src/leaf.tga", imagefile::Tga(8, 8, 32, Flat(8, 8, 0x80FF8040)));
        dir.WriteFile("src/notes.txt", std::string(3000, 'n'));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (int row = 0; row < doc.RowCount(); ++row) n.push_back(doc.Text(row, kColName));
        return n;
    }
    int ItemNamed(const std::string& name) const { return doc.FindItem(name); }
    std::vector<std::string> Members(const std::string& archive) {
        std::vector<std::string> n;
        KAVFile a;
        if (a.Open((dir / archive).c_str()) != 0) return {"<unreadable>"};
        for (uint32_t i = 0; i < a.mCount; ++i) n.push_back(a.GetEntry(int(i))->mName);
        return n;
    }
    // The bytes of every member, in directory order.
    std::vector<std::string> MemberBytes(const std::string& archive) {
        std::vector<std::string> bytes;
        KAVFile a;
        if (a.Open((dir / archive).c_str()) != 0) return {"<unreadable>"};
        for (uint32_t i = 0; i < a.mCount; ++i) {
            MemFile* f = a.ReadMemberAt(int32_t(i));
            bytes.push_back(f ? std::string(reinterpret_cast<const char*>(f->mData), f->mSize) : "<unreadable>");
            if (f) EngineObject::CloseMemFile(f);
        }
        return bytes;
    }
    // An archive as another tool may write it: these members, stored as
    // they are, names repeated at will.
    void RawArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members) {
        std::string file(KAV_HEADER_SIZE, '\0'), data;
        KAVHeader header;
        ScrambleTag(KAV_VERSION_TAG, header.tag);
        header.count = uint32_t(members.size());
        for (const auto& [name, bytes] : members) {
            KAVEntry e;
            std::strncpy(e.mName, name.c_str(), KAV_NAME_SIZE - 1);
            e.mFlags = name.find(".DDS") != std::string::npos ? KAVTYPE_DDS
                       : name.find(".BMP") != std::string::npos ? KAVTYPE_BMP
                                                                  : KAVTYPE_GENERIC;
            e.mOffset = uint32_t(data.size());
            e.mSize = e.mStoredSize = uint32_t(bytes.size());
            uint8_t rec[KAV_ENTRY_SIZE];
            EncodeKAVEntry(e, rec);
            file.append(reinterpret_cast<const char*>(rec), sizeof rec);
            data += bytes;
        }
        header.totalDataSize = uint32_t(data.size());
        EncodeKAVHeader(header, reinterpret_cast<uint8_t*>(file.data()));
        dir.WriteFile(archive, file + data);
    }
    // The temporary folders in the current folder: all of them, and those
    // named after this process.
    std::vector<std::string> TempFolders(const std::string& prefix = "~KAVTEMP_") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> OwnTempFolders() const {
        return TempFolders("~KAVTEMP_" + std::to_string(::getpid()) + "_");
    }
    uint32_t MemberFlags(const std::string& archive, const char* name) {
        KAVFile a;
        if (a.Open((dir / archive).c_str()) != 0 || a.FindMember(name) != 0) return 0xFFFFFFFF;
        return a.GetEntry(a.mLastFound)->mFlags;
    }
};

TEST_F(DocumentTest, AddMakeReopenAndModifiedState) {
    MakeLooseFiles();
    EXPECT_FALSE(doc.CanSave());
    ui.filesToAdd = {dir / "src/ROCK.BMP", dir / "src/leaf.tga", dir / "src/notes.txt"};
    doc.AddFiles();
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Names(), (std::vector<std::string>{"ROCK.BMP", "leaf.tga", "notes.txt"}));
    EXPECT_EQ(doc.Text(0, kColLocation), dir / "src/");
    EXPECT_EQ(doc.Text(0, kColType), "16x16  24-bit  BMP Image");
    EXPECT_EQ(doc.Text(1, kColType), "8x8  32-bit  TGA Image");
    EXPECT_EQ(doc.Text(2, kColType), "txt File");
    EXPECT_EQ(doc.Text(2, kColSize), "2 KB");

    // Adding a file of a listed name (any folder, any case) replaces it.
    dir.WriteFile("other/rock.bmp", imagefile::Bmp(32, 32, 24, Flat(32, 32, 0xFF000000)));
    doc.AddLooseFiles({dir / "other/rock.bmp"}, true);
    ASSERT_EQ(doc.RowCount(), 3);
    EXPECT_EQ(doc.Text(0, kColType), "32x32  24-bit  BMP Image");
    EXPECT_EQ(doc.Text(0, kColLocation), dir / "other/");

    ASSERT_TRUE(doc.CanSave());
    ASSERT_TRUE(doc.OnSaveDocument(dir / "A.KAV")) << ui.LastMessage();
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.Path(), dir / "A.KAV");
    EXPECT_TRUE(doc.IsArchive());
    EXPECT_EQ(Members("A.KAV"), (std::vector<std::string>{"ROCK.BMP", "LEAF.TGA", "NOTES.TXT"}));
    EXPECT_EQ(MemberFlags("A.KAV", "NOTES.TXT"), uint32_t(KAVTYPE_GENERIC) | KAVEF_COMPRESSED);
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(ui.status.back(), "3 Files");
    EXPECT_FALSE(ui.waitBoxOpen);
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});
    // The rows are now the archive's members.
    EXPECT_EQ(doc.Text(2, kColLocation), dir / "A.KAV");
    EXPECT_EQ(doc.Text(2, kColStored), "1 KB");  // 3000 equal bytes pack small
    EXPECT_EQ(doc.Text(0, kColType), "32x32  24-bit  BMP Image");

    // New empties the list and the path; open shows the archive again.
    doc.OnNewDocument();
    EXPECT_EQ(doc.RowCount(), 0);
    EXPECT_EQ(doc.Path(), "");
    EXPECT_FALSE(doc.IsArchive());
    ASSERT_TRUE(doc.OnOpenDocument(dir / "A.KAV"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"ROCK.BMP", "LEAF.TGA", "NOTES.TXT"}));
    EXPECT_FALSE(doc.IsModified());
}

// Beside each chosen file lies another whose path differs only in case:
// the chosen one is measured, listed and stored.
TEST_F(DocumentTest, TheChosenFileIsListedAndStoredOfTwoThatDifferInCase) {
    dir.WriteFile("c/readme.txt", std::string(3000, 'r'));
    dir.WriteFile("c/README.TXT", std::string(9000, 'R'));
    dir.WriteFile("c/Art/wall.bmp", imagefile::Bmp(16, 16, 24, Flat(16, 16, 0xFF204060)));
    dir.WriteFile("c/ART/wall.bmp", imagefile::Bmp(64, 32, 24, Flat(64, 32, 0xFF000000)));
    ui.filesToAdd = {dir / "c/readme.txt", dir / "c/Art/wall.bmp"};
    doc.AddFiles();
    ASSERT_EQ(Names(), (std::vector<std::string>{"readme.txt", "wall.bmp"}));
    EXPECT_EQ(doc.Text(0, kColSize), "2 KB");
    EXPECT_EQ(doc.Text(1, kColType), "16x16  24-bit  BMP Image");
    EXPECT_EQ(doc.Text(1, kColSize), "1 KB");
    options.useCompression = false;
    ASSERT_TRUE(doc.OnSaveDocument(dir / "CASE.KAV")) << ui.LastMessage();
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(Members("CASE.KAV"), (std::vector<std::string>{"README.TXT", "WALL.BMP"}));
    EXPECT_EQ(MemberBytes("CASE.KAV"),
              (std::vector<std::string>{dir.ReadFile("c/readme.txt"), dir.ReadFile("c/Art/wall.bmp")}));
    EXPECT_EQ(doc.Text(1, kColType), "16x16  24-bit  BMP Image");

    // The other one, added, takes the listed one's place and is measured as
    // itself.
    doc.AddLooseFiles({dir / "c/ART/wall.bmp"}, true);
    ASSERT_EQ(Names(), (std::vector<std::string>{"README.TXT", "wall.bmp"}));
    EXPECT_EQ(doc.Text(1, kColType), "64x32  24-bit  BMP Image");
}

// Make on an archive whose items all come from itself, with conversion
// settings: members are copied out before the archive is replaced, the BMP
// becomes a DXT5 DDS with its MIP chain, and with compression off nothing is
// stored compressed any more.
TEST_F(DocumentTest, RebuildingAnArchiveFromItselfWithConversions) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "B.KAV"));
    FileRecord& rock = doc.Item(ItemNamed("ROCK.BMP"));
    FilePropLogic props(rock);
    props.Init();
    props.OnDds(true);
    props.OnDxt(5);
    props.OnMipMaps(true);
    options.useCompression = false;
    ASSERT_TRUE(doc.OnSaveDocument(dir / "B.KAV")) << ui.LastMessage();
    EXPECT_EQ(Members("B.KAV"), (std::vector<std::string>{"ROCK.DDS", "NOTES.TXT"}));
    EXPECT_EQ(MemberFlags("B.KAV", "ROCK.DDS"), uint32_t(KAVTYPE_BMP) | KAVEF_DDS | KAVEF_DXT5);
    EXPECT_EQ(MemberFlags("B.KAV", "NOTES.TXT"), uint32_t(KAVTYPE_GENERIC));
    // 16 x 16 DXT5 with five levels: 128 + 16 x (16 + 4 + 1 + 1 + 1).
    const int rockRow = ItemNamed("ROCK.DDS");
    ASSERT_GE(rockRow, 0);
    EXPECT_EQ(doc.Items()[size_t(rockRow)].size, 128u + 16 * 23);
    EXPECT_EQ(doc.Items()[size_t(rockRow)].pixelFormat, PFC_DXT5);
    EXPECT_EQ(doc.Items()[size_t(rockRow)].mipLevels, 5u);
}

// A failed make keeps the archive on disk, the list and its unsaved state,
// and shows the writer's reason; so does a member that cannot be copied out.
TEST_F(DocumentTest, FailedMakeKeepsEverything) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "C.KAV"));
    const std::string before = dir.ReadFile("C.KAV");

    doc.AddLooseFiles({dir / "src/leaf.tga"}, true);
    doc.SetModifiedFlag();
    std::remove((dir / "src/leaf.tga").c_str());
    EXPECT_FALSE(doc.OnSaveDocument(dir / "C.KAV"));
    EXPECT_NE(ui.LastMessage().find("LEAF.TGA"), std::string::npos) << ui.LastMessage();
    EXPECT_EQ(dir.ReadFile("C.KAV"), before);
    EXPECT_EQ(doc.RowCount(), 3);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.Path(), dir / "C.KAV");
    EXPECT_FALSE(ui.waitBoxOpen);
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});

    // Save-as of the same list elsewhere while its archive is gone.
    doc.OnNewDocument();
    ASSERT_TRUE(doc.OnOpenDocument(dir / "C.KAV"));
    std::rename((dir / "C.KAV").c_str(), (dir / "MOVED.KAV").c_str());
    EXPECT_FALSE(doc.OnSaveDocument(dir / "D.KAV"));
    EXPECT_FALSE(dir.Exists("D.KAV"));
    EXPECT_EQ(doc.RowCount(), 2);
}

// Make reads members straight from their archives and needs no temporary
// folder: a file in the way of one stops nothing. A delete's folder is named
// after its process, and what processes that have ended left under such
// names is removed by the next delete in that folder; the folders of live
// processes, links of such a name and anything else stay.
TEST_F(DocumentTest, TemporaryFoldersBelongToTheirProcess) {
    MakeLooseFiles();
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = "~KAVTEMP_" + std::to_string(ended) + "_0";
    const std::string deadLink = "~KAVTEMP_" + std::to_string(ended) + "_1";
    const std::string live = "~KAVTEMP_" + std::to_string(::getppid()) + "_0";
    dir.WriteFile(dead + "/0/ROCK.BMP", std::string("left"));
    dir.WriteFile(live + "/0/ROCK.BMP", std::string("in use"));
    dir.WriteFile("elsewhere/KEEP.TXT", std::string("keep"));
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / deadLink);
    dir.WriteFile("~KAVTEMP", std::string("not a folder"));

    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "E.KAV")) << ui.LastMessage();
    ASSERT_TRUE(doc.OnSaveDocument(dir / "E.KAV")) << ui.LastMessage();  // its members from itself
    EXPECT_EQ(MemberBytes("E.KAV"), (std::vector<std::string>{dir.ReadFile("src/ROCK.BMP"), std::string(3000, 'n')}));

    doc.Cut({0});
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(Members("E.KAV"), (std::vector<std::string>{"NOTES.TXT"}));
    EXPECT_FALSE(dir.Exists(dead));
    EXPECT_EQ(dir.ReadFile(live + "/0/ROCK.BMP"), "in use");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / deadLink));
    EXPECT_EQ(dir.ReadFile("elsewhere/KEEP.TXT"), "keep");
    EXPECT_EQ(dir.ReadFile("~KAVTEMP"), "not a folder");
    EXPECT_EQ(OwnTempFolders(), std::vector<std::string>{});
}

// Two windows started in one folder, each in a process of its own, make or
// delete from archives of their own at once, again and again: neither meets
// the other's temporary files, and both archives come out right.
TEST_F(DocumentTest, TwoProcessesInOneFolderAtOnce) {
    std::vector<std::string> bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(std::string(size_t(i) * 211 + 1, char('a' + i % 26)));
    for (const char* archive : {"A.KAV", "B.KAV"}) {
        std::vector<std::string> paths;
        for (int i = 0; i < 40; ++i) {
            const std::string name = std::string("src/") + archive[0] + std::to_string(100 + i) + ".BIN";
            dir.WriteFile(name, bytes[size_t(i)]);
            paths.push_back(dir / name);
        }
        KAVDocument maker{ui, options};
        maker.AddLooseFiles(paths, true);
        ASSERT_TRUE(maker.OnSaveDocument(dir / archive)) << ui.LastMessage();
    }
    const struct {
        const char* operation;
        int times;
        size_t firstKept;  // members the deletes took from the front
    } cases[] = {{"save", 8, 0}, {"cut", 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        std::vector<pid_t> windows;
        for (const char* archive : {"A.KAV", "B.KAV"}) {
            std::string program = KAV_DOCUMENT_PROCESS, operation = c.operation, path = dir / archive,
                        times = std::to_string(c.times);
            char* argv[] = {program.data(), operation.data(), path.data(), times.data(), nullptr};
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
            windows.push_back(pid);
        }
        for (pid_t pid : windows) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        for (const char* archive : {"A.KAV", "B.KAV"}) {
            SCOPED_TRACE(archive);
            EXPECT_TRUE(MemberBytes(archive) == std::vector<std::string>(bytes.begin() + long(c.firstKept), bytes.end()));
        }
        EXPECT_EQ(TempFolders(), std::vector<std::string>{});
    }
}

// A make killed at any point, its members being read from the archive it
// replaces, leaves that archive as it was (a make that ends writes the same
// bytes again); the next make clears away what the killed ones left.
TEST_F(DocumentTest, KilledMakeLeavesTheArchiveItReads) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "src/K" + std::to_string(100 + i) + ".TXT";
        std::string text;
        for (int line = 0; text.size() < 40000; ++line) text += std::to_string(line * (i + 7)) + " vertex normal\n";
        dir.WriteFile(name, text);
        paths.push_back(dir / name);
    }
    doc.AddLooseFiles(paths, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "K.KAV")) << ui.LastMessage();
    const std::string before = dir.ReadFile("K.KAV");

    auto start = [&] {
        std::string program = KAV_DOCUMENT_PROCESS, operation = "save", path = dir / "K.KAV", times = "1";
        char* argv[] = {program.data(), operation.data(), path.data(), times.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        return pid;
    };
    // How long one whole make takes here spaces the kills over it.
    const auto begun = std::chrono::steady_clock::now();
    const pid_t first = start();
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const auto whole = std::chrono::steady_clock::now() - begun;
    EXPECT_TRUE(dir.ReadFile("K.KAV") == before);
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * round / kRounds);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(dir.ReadFile("K.KAV") == before) << "round " << round;
    }
    ASSERT_TRUE(doc.OnOpenDocument(dir / "K.KAV"));
    ASSERT_TRUE(doc.OnSaveDocument(dir / "K.KAV")) << ui.LastMessage();
    EXPECT_TRUE(dir.ReadFile("K.KAV") == before);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        if (e.path().filename().string().rfind("K.KAV.~", 0) == 0) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Two listed images that would both become ROCK.DDS: the make is refused
// with both sources named, before anything is written or even asked.
TEST_F(DocumentTest, TwoItemsStoredUnderOneNameAreRefused) {
    dir.WriteFile("src/ROCK.BMP", imagefile::Bmp(16, 16, 24, Flat(16, 16, 0xFF204060)));
    dir.WriteFile("src/ROCK.TGA", imagefile::Tga(8, 8, 32, Flat(8, 8, 0x80FF8040)));
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/ROCK.TGA"}, true);
    doc.SetModifiedFlag();
    for (int item : {0, 1}) {
        FilePropLogic props(doc.Item(item));
        props.Init();
        props.OnDds(true);
    }
    dir.WriteFile("R.KAV", std::string("old"));
    EXPECT_FALSE(doc.OnSaveDocument(dir / "R.KAV"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.LastMessage(),
              dir / "src/ROCK.BMP and " + dir / "src/ROCK.TGA would both be stored as ROCK.DDS");
    EXPECT_EQ(ui.waitBoxShown, 0);
    EXPECT_EQ(dir.ReadFile("R.KAV"), "old");
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});
    EXPECT_EQ(doc.RowCount(), 2);
    EXPECT_TRUE(doc.IsModified());

    // Converting one of them only: two names, and the make goes through.
    doc.Item(1).dds = 0;
    ASSERT_TRUE(doc.OnSaveDocument(dir / "R.KAV")) << ui.LastMessage();
    EXPECT_EQ(Members("R.KAV"), (std::vector<std::string>{"ROCK.DDS", "ROCK.TGA"}));
}

// An archive made elsewhere with a name twice: every operation addresses a
// member by its place, so each keeps its own figures and bytes through
// open, extract, make and delete.
TEST_F(DocumentTest, MembersOfOneNameKeepTheirOwnBytes) {
    const std::string first = [] {
        ddstest::Options o;
        o.format = ddstest::Fmt::DXT1;
        return std::string(reinterpret_cast<const char*>(ddstest::Build(o).data()), ddstest::Build(o).size());
    }();
    const std::string second = [] {
        ddstest::Options o;
        o.width = o.height = 16;
        return std::string(reinterpret_cast<const char*>(ddstest::Build(o).data()), ddstest::Build(o).size());
    }();
    RawArchive("X.KAV", {{"ROCK.DDS", first}, {"NOTES.TXT", std::string(2000, 'n')}, {"ROCK.DDS", second}});
    const std::string archive = dir.ReadFile("X.KAV");
    ASSERT_TRUE(doc.OnOpenDocument(dir / "X.KAV"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"ROCK.DDS", "NOTES.TXT", "ROCK.DDS"}));
    EXPECT_EQ(doc.Text(0, kColType), "8x8  DDS Fastload Image");
    EXPECT_EQ(doc.Text(2, kColType), "16x16  DDS Fastload Image");
    EXPECT_EQ(doc.Items()[2].size, second.size());

    dir.MakeFolder("out");
    ui.folder = dir / "out";
    doc.Extract({2});
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(dir.ReadFile("out/ROCK.DDS"), second);
    // Both at once would land on one file: nothing is extracted.
    std::filesystem::remove(dir / "out/ROCK.DDS");
    doc.Extract({0, 2});
    const std::string both = "ROCK.DDS (member 1 of " + dir / "X.KAV" + ") and ROCK.DDS (member 3 of " +
                             dir / "X.KAV" + ")";
    EXPECT_EQ(ui.LastMessage(), both + " would both be extracted to ROCK.DDS");
    EXPECT_FALSE(dir.Exists("out/ROCK.DDS"));
    // The refusal is a warning wherever it comes up.
    const auto icon = [&] { return ui.messages.back().style & 0xF0u; };
    EXPECT_EQ(icon(), unsigned(kMbIconWarning));

    // Written back as it is, the archive would hold the name twice again.
    EXPECT_FALSE(doc.OnSaveDocument(dir / "X.KAV"));
    EXPECT_EQ(ui.LastMessage(), both + " would both be stored as ROCK.DDS");
    EXPECT_EQ(icon(), unsigned(kMbIconWarning));
    EXPECT_EQ(dir.ReadFile("X.KAV"), archive);
    // So would deleting another member; the archive and the list stay.
    doc.Cut({1});
    EXPECT_EQ(ui.LastMessage(), both + " would both be stored as ROCK.DDS");
    EXPECT_EQ(icon(), unsigned(kMbIconWarning));
    EXPECT_EQ(dir.ReadFile("X.KAV"), archive);
    EXPECT_EQ(doc.RowCount(), 3);

    // Deleting the first ROCK.DDS keeps the second's bytes, and the list
    // follows the members to their new places.
    doc.Cut({0});
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(Members("X.KAV"), (std::vector<std::string>{"NOTES.TXT", "ROCK.DDS"}));
    EXPECT_EQ(MemberBytes("X.KAV"), (std::vector<std::string>{std::string(2000, 'n'), second}));
    ASSERT_EQ(Names(), (std::vector<std::string>{"NOTES.TXT", "ROCK.DDS"}));
    doc.Extract({1});
    EXPECT_EQ(dir.ReadFile("out/ROCK.DDS"), second);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "X.KAV")) << ui.LastMessage();
    EXPECT_EQ(MemberBytes("X.KAV"), (std::vector<std::string>{std::string(2000, 'n'), second}));
}

// Two members of one name copied out for one make (one of them converted
// to DDS) each go through a copy of their own.
TEST_F(DocumentTest, MembersOfOneNameAreCopiedOutApart) {
    const std::vector<uint8_t> big = imagefile::Bmp(16, 16, 24, Flat(16, 16, 0xFF204060));
    const std::vector<uint8_t> small = imagefile::Bmp(8, 8, 24, Flat(8, 8, 0xFF00FF00));
    RawArchive("Y.KAV", {{"ROCK.BMP", std::string(big.begin(), big.end())},
                         {"ROCK.BMP", std::string(small.begin(), small.end())}});
    ASSERT_TRUE(doc.OnOpenDocument(dir / "Y.KAV"));
    FilePropLogic props(doc.Item(1));
    props.Init();
    props.OnDds(true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "Y.KAV")) << ui.LastMessage();
    EXPECT_EQ(Members("Y.KAV"), (std::vector<std::string>{"ROCK.BMP", "ROCK.DDS"}));
    EXPECT_EQ(MemberBytes("Y.KAV")[0], std::string(big.begin(), big.end()));
    EXPECT_EQ(doc.Text(1, kColType), "8x8  DDS Fastload Image");
}

TEST_F(DocumentTest, DeletingMembersAndLooseFiles) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/leaf.tga", dir / "src/notes.txt"}, true);
    // Loose files: only the list shortens.
    doc.Cut({1});
    EXPECT_EQ(Names(), (std::vector<std::string>{"ROCK.BMP", "notes.txt"}));
    EXPECT_TRUE(dir.Exists("src/leaf.tga"));
    EXPECT_EQ(doc.Path(), "");

    ASSERT_TRUE(doc.OnSaveDocument(dir / "F.KAV"));
    // Cancelling the confirmation changes nothing.
    ui.answers = {kIdCancel};
    doc.Cut({0});
    EXPECT_EQ(doc.RowCount(), 2);

    doc.Cut({ItemNamed("ROCK.BMP")});
    EXPECT_EQ(ui.messages[ui.messages.size() - 2].text,
              "Selected files will be permanently deleted from KAV file. Are you sure?");
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(Names(), (std::vector<std::string>{"NOTES.TXT"}));
    EXPECT_EQ(Members("F.KAV"), (std::vector<std::string>{"NOTES.TXT"}));
    EXPECT_EQ(doc.Path(), "");  // the next make asks for a name
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});

    // Deleting every member leaves the archive as it is on disk.
    const std::string before = dir.ReadFile("F.KAV");
    doc.Cut({0});
    EXPECT_EQ(doc.RowCount(), 0);
    EXPECT_EQ(dir.ReadFile("F.KAV"), before);
}

TEST_F(DocumentTest, ExtractWritesTheSelectedMembers) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "G.KAV"));
    doc.AddLooseFiles({dir / "src/leaf.tga"}, true);  // a loose file among them
    dir.MakeFolder("out");
    ui.folder = dir / "out";
    doc.Extract({0, 1, 2});
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    EXPECT_EQ(ui.status.back(), "Operation complete");
    EXPECT_EQ(dir.ReadFile("out/NOTES.TXT"), std::string(3000, 'n'));
    EXPECT_EQ(dir.ReadFile("out/ROCK.BMP"), dir.ReadFile("src/ROCK.BMP"));
    EXPECT_FALSE(dir.Exists("out/leaf.tga"));

    // A folder that cannot be written is reported, not called complete.
    ui.folder = dir / "missing";
    doc.Extract({0});
    EXPECT_NE(ui.LastMessage(), "Operation Complete.");

    // Cancelled folder choice: nothing happens.
    const size_t shown = ui.messages.size();
    ui.folder.clear();
    doc.Extract({0});
    EXPECT_EQ(ui.messages.size(), shown);
}

// No operation that fails says "Operation Complete.": each failure is
// reported as what it is, and the status pane does not call it complete.
TEST_F(DocumentTest, NoFailedOperationReportsCompletion) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/ROCK.BMP", dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "N.KAV")) << ui.LastMessage();
    const auto TempName = [](int n) { return "~KAVTEMP_" + std::to_string(::getpid()) + "_" + std::to_string(n); };
    const struct {
        const char* what;
        std::function<void()> prepare, run, undo;
        const char* shown;  // a text the failure shows
    } cases[] = {
        {"cut with every temporary folder name taken",
         [&] {
             for (int n = 0; n < 100; ++n) dir.MakeFolder(TempName(n));
         },
         [&] { doc.Cut({0}); },
         [&] {
             for (int n = 0; n < 100; ++n) std::filesystem::remove(dir / TempName(n));
         },
         "Temporary extract directory already exists."},
        {"extract into a missing folder", [&] { ui.folder = dir / "missing"; }, [&] { doc.Extract({0, 1}); }, [] {},
         "No such file or directory"},
        {"extract from an archive that is gone",
         [&] {
             dir.MakeFolder("out");
             ui.folder = dir / "out";
             std::filesystem::rename(dir / "N.KAV", dir / "GONE.KAV");
         },
         [&] { doc.Extract({1}); }, [&] { std::filesystem::rename(dir / "GONE.KAV", dir / "N.KAV"); },
         "Error opening KAV file"},
        {"save of a file that is gone",
         [&] {
             doc.AddLooseFiles({dir / "src/leaf.tga"}, true);
             std::filesystem::rename(dir / "src/leaf.tga", dir / "leaf.tga");
         },
         [&] { doc.OnSaveDocument(dir / "N.KAV"); }, [&] { std::filesystem::rename(dir / "leaf.tga", dir / "src/leaf.tga"); },
         "LEAF.TGA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const size_t shown = ui.messages.size(), reported = ui.status.size();
        c.run();
        c.undo();
        ASSERT_GT(ui.messages.size(), shown);
        EXPECT_NE(ui.LastMessage().find(c.shown), std::string::npos) << ui.LastMessage();
        for (size_t m = shown; m < ui.messages.size(); ++m) EXPECT_NE(ui.messages[m].text, "Operation Complete.");
        for (size_t t = reported; t < ui.status.size(); ++t) EXPECT_NE(ui.status[t], "Operation complete");
        EXPECT_FALSE(ui.waitBoxOpen);
    }
    EXPECT_EQ(Members("N.KAV"), (std::vector<std::string>{"ROCK.BMP", "NOTES.TXT"}));
}

// Every member that could not be extracted is named with the system's
// reason; past ten the rest are named without one.
TEST_F(DocumentTest, ExtractNamesEveryFailedMemberAndWhy) {
    std::vector<std::string> names;
    for (int i = 0; i < 19; ++i) {
        names.push_back("F" + std::to_string(10 + i) + ".TXT");
        dir.WriteFile("in/" + names.back(), std::string(size_t(100 + 1000 * (i % 2)), char('a' + i)));
    }
    doc.AddLooseFiles({dir / "in"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "M.KAV")) << ui.LastMessage();
    std::vector<int> all;
    for (int i = 0; i < 19; ++i) all.push_back(i);
    const std::string isFolder = std::strerror(EISDIR), tooLarge = std::strerror(EFBIG);
    const struct {
        const char* what;
        std::vector<int> blocked;  // members whose place in the folder is a folder
        size_t limit;               // largest file the process may write, 0: any
        std::vector<std::string> lines;
    } cases[] = {
        {"three in the way",
         {2, 7, 11},
         0,
         {"3 of 19 files could not be extracted:", "F12.TXT: Error opening file %s\\F12.TXT: " + isFolder,
          "F17.TXT: Error opening file %s\\F17.TXT: " + isFolder,
          "F21.TXT: Error opening file %s\\F21.TXT: " + isFolder}},
        {"a disk that takes the small ones only",
         {},
         1000,
         {"9 of 19 files could not be extracted:", "F11.TXT: Error writing file %s\\F11.TXT: " + tooLarge,
          "F13.TXT: Error writing file %s\\F13.TXT: " + tooLarge,
          "F15.TXT: Error writing file %s\\F15.TXT: " + tooLarge,
          "F17.TXT: Error writing file %s\\F17.TXT: " + tooLarge,
          "F19.TXT: Error writing file %s\\F19.TXT: " + tooLarge,
          "F21.TXT: Error writing file %s\\F21.TXT: " + tooLarge,
          "F23.TXT: Error writing file %s\\F23.TXT: " + tooLarge,
          "F25.TXT: Error writing file %s\\F25.TXT: " + tooLarge,
          "F27.TXT: Error writing file %s\\F27.TXT: " + tooLarge}},
        {"more than ten",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         0,
         {"14 of 19 files could not be extracted:"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir / ("out" + std::to_string(round++));
        std::filesystem::create_directory(out);
        for (int b : c.blocked) std::filesystem::create_directory(out + "/" + names[size_t(b)]);
        ui.folder = out;
        {
            std::unique_ptr<FileSizeLimit> limit(c.limit ? new FileSizeLimit(c.limit) : nullptr);
            doc.Extract(all);
        }
        EXPECT_EQ(ui.messages.back().style & 0xF0u, unsigned(kMbIconError));
        std::vector<std::string> lines;
        std::stringstream text(ui.LastMessage());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        if (c.blocked.size() > 10) {
            // Ten with their reasons, then the rest by name.
            ASSERT_EQ(lines.size(), 12u) << ui.LastMessage();
            EXPECT_EQ(lines[0], c.lines[0]);
            for (size_t b = 0; b < 10; ++b) EXPECT_EQ(lines[b + 1].rfind(names[b] + ": ", 0), 0u) << lines[b + 1];
            EXPECT_EQ(lines[11], "and 4 more: F20.TXT, F21.TXT, F22.TXT, F23.TXT");
        } else {
            std::vector<std::string> expected;
            for (std::string l : c.lines) {
                if (const size_t at = l.find("%s"); at != std::string::npos) l.replace(at, 2, out);
                expected.push_back(l);
            }
            EXPECT_EQ(lines, expected);
        }
        EXPECT_EQ(ui.status.back(), "19 Files");
    }
}

// What an extract killed on its way left in the chosen folder (a
// half-written file beside its name) goes at the next extract there; a live
// process's stays.
TEST_F(DocumentTest, ExtractClearsWhatKilledExtractsLeft) {
    MakeLooseFiles();
    doc.AddLooseFiles({dir / "src/notes.txt"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "K.KAV"));
    const pid_t child = EndedProcess();
    ASSERT_GT(child, 0);
    const std::string ended = std::to_string(child), live = std::to_string(getpid());
    dir.WriteFile("out/ROCK.BMP.~" + ended + "_0", "partial");
    dir.WriteFile("out/NOTES.TXT.~" + live + "_3", "being written");
    ui.folder = dir / "out";
    doc.Extract({0});
    EXPECT_EQ(ui.LastMessage(), "Operation Complete.");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "out")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NOTES.TXT", "NOTES.TXT.~" + live + "_3"}));
}

TEST_F(DocumentTest, DroppedFilesAndFolders) {
    MakeLooseFiles();
    dir.WriteFile("x/ONE.KAV", std::string());
    dir.WriteFile("x/two.kav", std::string());
    EXPECT_EQ(doc.DropFiles({dir / "x/ONE.KAV", dir / "src/ROCK.BMP", dir / "x/two.kav"}), dir / "x/two.kav");
    EXPECT_EQ(doc.RowCount(), 0);

    doc.AddLooseFiles({dir / "src/ROCK.BMP"}, true);
    ASSERT_TRUE(doc.OnSaveDocument(dir / "H.KAV"));
    EXPECT_EQ(doc.DropFiles({dir / "src"}), "");  // a folder adds the files in it
    EXPECT_EQ(Names(), (std::vector<std::string>{"ROCK.BMP", "leaf.tga", "notes.txt"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.IsArchive());
    EXPECT_FALSE(doc.Items()[0].member);  // replaced by the loose ROCK.BMP
}

TEST_F(DocumentTest, SortingByEachColumn) {
    dir.WriteFile("s/B.TXT", std::string(5000, 'b'));
    dir.WriteFile("s/A.TXT", std::string(1000, 'a'));
    dir.WriteFile("s/C.BMP", imagefile::Bmp(4, 4, 24, Flat(4, 4, 0xFF102030)));
    doc.AddLooseFiles({dir / "s/B.TXT", dir / "s/A.TXT", dir / "s/C.BMP"}, true);
    const struct {
        int column;
        std::vector<std::string> names;
    } clicks[] = {
        {kColName, {"C.BMP", "B.TXT", "A.TXT"}},  // first click: Z to A
        {kColName, {"A.TXT", "B.TXT", "C.BMP"}},
        {kColSize, {"A.TXT", "C.BMP", "B.TXT"}},  // first click: small to large (1, 1, 4 KB; stable)
        {kColSize, {"B.TXT", "A.TXT", "C.BMP"}},
        {kColType, {"B.TXT", "A.TXT", "C.BMP"}},  // rank 0 before BMP's 2
        {kColLocation, {"B.TXT", "A.TXT", "C.BMP"}},
        {kColType, {"C.BMP", "B.TXT", "A.TXT"}},  // Type's own direction, reversed once
    };
    for (const auto& c : clicks) {
        doc.SortByColumn(c.column);
        EXPECT_EQ(Names(), c.names) << "column " << c.column;
    }
}

TEST(RowTextTest, Table) {
    const struct {
        const char* name;
        uint32_t w, h, depth, size, stored;
        uint32_t dds;
        const char* type;
        const char* sizeText;
        const char* compression;
        bool highlighted;
    } cases[] = {
        {"ROCK.BMP", 256, 256, 24, 196662, 1000, 0, "256x256  24-bit  BMP Image", "192 KB", "99%", false},
        {"ONE.PNG", 1, 1, 32, 500, 500, 0, "1x1  32-bit  PNG Image", "1 KB", "0%", true},
        {"ODD.TGA", 100, 100, 24, 30000, 30000, 0, "100x100  24-bit  TGA Image", "29 KB", "0%", true},
        {"PAL.BMP", 64, 64, 8, 5000, 5000, 0, "64x64  8-bit  BMP Image", "4 KB", "0%", true},
        {"X.BMP", 64, 64, 0, 5000, 5000, 0, "64x64  0-bit  BMP Image", "4 KB", "0%", true},
        {"T.DDS", 64, 64, 1, 2048, 1024, 1, "64x64  DDS Fastload Image", "2 KB", "50%", false},
        {"EMPTY.BIN", 0, 0, 0, 0, 0, 0, "BIN File", "1 KB", "0%", false},
        {"AB", 0, 0, 0, 10, 10, 0, "AB File", "1 KB", "0%", false},
        {"M.VXR", 0, 0, 0, 10, 10, 0, "Vornex MultiTristrip", "1 KB", "0%", false},
        {"S.SCN", 0, 0, 0, 10, 10, 0, "Vornex Scene File", "1 KB", "0%", false},
    };
    for (const auto& c : cases) {
        FileRecord r;
        r.path = r.name = c.name;
        r.width = c.w;
        r.height = c.h;
        r.bitDepth = c.depth;
        r.size = c.size;
        r.storedSize = c.stored;
        r.dds = c.dds;
        EXPECT_EQ(RowText(r, kColType), c.type) << c.name;
        EXPECT_EQ(RowText(r, kColSize), c.sizeText) << c.name;
        EXPECT_EQ(RowText(r, kColCompression), c.compression) << c.name;
        EXPECT_EQ(IsTextureError(r), c.highlighted) << c.name;
    }
}

// The frame's display of the writer's progress.
TEST(ProgressTest, Table) {
    ScriptedUi ui;
    SetProgressWindow(&ui);
    const struct {
        int done, total;
        const char* text;
        int percent;
        const char* status;
        int bar;
    } cases[] = {
        {3, 4, "ROCK.BMP", 0, "Adding: ROCK.BMP", 75},
        {0, 0, "", 0, "Writing: 0%", 0},
        {4, 4, "", 40, "Writing: 40%", 40},
        {4, 4, "", 100, "Operation completed", 0},
        {4, 4, "", 250, "Writing: 250%", 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteProgressCallback(c.done, c.total, c.text, c.percent), 0);
        EXPECT_EQ(ui.status.back(), c.status);
        EXPECT_EQ(ui.progress.back(), c.bar);
    }
    SetProgressWindow(nullptr);
}

}  // namespace
