/*
 * Checks vxfs::ReplacingFile, which gathers new contents in a temporary file beside the target and
 * puts it in place only on Commit, along with the folder, removal and data-folder helpers. A run
 * goes from Open through Write or CopyAt to Commit, or to Abandon or destruction, which leave the
 * old file as it was. The tests look at the folder from outside, through the target's contents and
 * the number of entries, so a forgotten temporary shows up as one entry too many. FileSizeLimit
 * plays the full disk while it is in scope.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EndedProcess.h"
#include "FileOps.h"
#include "FileSizeLimit.h"
#include "TempFolder.h"

namespace {

// Counts whatever is in the folder, temporaries included; the iterator itself skips "." and "..".
// A lone target gives 1, and 2 while a write is open.
size_t CountEntries(const std::string& folder) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

TEST(ReplacingFile, CommitReplacesInOneStepAndKeepsPermissions) {
    TempFolder dir;
    dir.WriteFile("out.bin", "old");
    // With the common umask 022 a new file would get 0644, so 0640 afterwards shows that the old
    // file's mode was carried over.
    chmod((dir / "out.bin").c_str(), 0640);
    vxfs::ReplacingFile file;
    ASSERT_TRUE(file.Open((dir / "OUT.BIN").c_str()));  // the existing file, found in any case
    ASSERT_TRUE(file.Write("new data", 8));
    EXPECT_EQ(dir.ReadFile("out.bin"), "old");  // untouched until the commit
    EXPECT_EQ(CountEntries(dir.Path()), 2u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(dir.ReadFile("out.bin"), "new data");
    EXPECT_EQ(CountEntries(dir.Path()), 1u);
    struct stat st;
    ASSERT_EQ(stat((dir / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Past a few MiB the data is sent on to the disk as it is written; the file
// still holds every byte in order, and a full disk still fails the write.
TEST(ReplacingFile, LargeWritesArriveWholeAndInOrder) {
    TempFolder dir;
    std::string data;
    // 144 blocks of 64 KiB make 9 MiB, each block one letter from a run of 50, so a lost or
    // swapped block changes the contents.
    for (int block = 0; block < 144; ++block) data += std::string(65536, char('A' + block % 50));
    vxfs::ReplacingFile file;
    ASSERT_TRUE(file.Open((dir / "big.bin").c_str()));
    // 300000 is no multiple of the block size, so writes straddle block borders. The last of the
    // 32 pieces is shorter, 137184 bytes, hence the min.
    for (size_t at = 0; at < data.size(); at += 300000)
        ASSERT_TRUE(file.Write(data.data() + at, std::min<size_t>(300000, data.size() - at)));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(dir.ReadFile("big.bin") == data);

    ASSERT_TRUE(file.Open((dir / "big.bin").c_str()));
    {
        // 6 MiB is less than the 9 MiB to be written. As writes are buffered, the failure may show
        // in a Write or only in Commit, so either is accepted. The size is a whole number of MiB,
        // so no piece runs past the end.
        FileSizeLimit limit(6 << 20);
        bool wrote = true;
        for (size_t at = 0; wrote && at < data.size(); at += 1 << 20) wrote = file.Write(data.data() + at, 1 << 20);
        const bool committed = wrote && file.Commit();
        EXPECT_FALSE(committed);
        file.Abandon();
    }
    EXPECT_TRUE(dir.ReadFile("big.bin") == data);
    EXPECT_EQ(CountEntries(dir.Path()), 1u);
}

// Ranges of another file land at their offsets, in any order, whether the
// kernel copies them or plain reads and writes do (a memory file lies on
// another file system); what Write buffered lands first. A source that ends
// early fails as a read, a full disk as a write.
TEST(ReplacingFile, CopiesRangesOfAnotherFileIntoPlace) {
    using Result = vxfs::ReplacingFile::CopyResult;
    TempFolder dir;
    std::string data;
    for (size_t i = 0; i < 3 * 65536 + 123; ++i) data += char('a' + i * 7 % 26);
    dir.WriteFile("src.bin", data);
    const int onDisk = open((dir / "src.bin").c_str(), O_RDONLY | O_CLOEXEC);
    const int inMemory = memfd_create("src", MFD_CLOEXEC);
    ASSERT_GE(onDisk, 0);
    ASSERT_GE(inMemory, 0);
    // This leaves the descriptor's own position at the end of the data, so the copies below work
    // only if CopyAt goes by the offset it is given.
    ASSERT_EQ(write(inMemory, data.data(), data.size()), ssize_t(data.size()));
    const uint64_t half = data.size() / 2;
    for (const int fd : {onDisk, inMemory}) {
        SCOPED_TRACE(fd == onDisk ? "on disk" : "in memory");
        vxfs::ReplacingFile file;
        ASSERT_TRUE(file.Open((dir / "out.bin").c_str()));
        // The second half goes first. With 196731 bytes, half is 98365, so 98366 bytes land at
        // 98375 and leave a gap. The Write fills bytes 0 to 9, as CopyAt does not move its
        // position, and the last copy fills the rest.
        EXPECT_EQ(file.CopyAt(fd, half, 10 + half, data.size() - half), Result::Copied);
        ASSERT_TRUE(file.Write("0123456789", 10));
        EXPECT_EQ(file.CopyAt(fd, 0, 10, half), Result::Copied);
        ASSERT_TRUE(file.Commit());
        EXPECT_TRUE(dir.ReadFile("out.bin") == "0123456789" + data);

        ASSERT_TRUE(file.Open((dir / "out.bin").c_str()));
        // Only 5 of the 10 bytes asked for exist.
        EXPECT_EQ(file.CopyAt(fd, data.size() - 5, 0, 10), Result::ReadFailed);
        {
            FileSizeLimit limit(4096);
            // The source has all 8192 bytes, so only the 4096-byte limit can stop this copy.
            EXPECT_EQ(file.CopyAt(fd, 0, 0, 8192), Result::WriteFailed);
        }
        file.Abandon();
        EXPECT_TRUE(dir.ReadFile("out.bin") == "0123456789" + data);
    }
    close(onDisk);
    close(inMemory);
}

TEST(ReplacingFile, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    TempFolder dir;
    dir.WriteFile("keep.bin", "old");
    {
        vxfs::ReplacingFile file;
        ASSERT_TRUE(file.Open((dir / "keep.bin").c_str()));
        ASSERT_TRUE(file.Write("partial", 7));
    }  // destroyed without a commit
    EXPECT_EQ(dir.ReadFile("keep.bin"), "old");
    EXPECT_EQ(CountEntries(dir.Path()), 1u);
}

// Temporary files of writers that have ended go, and only they: of one
// target (RemoveLeftovers) or of any target in a folder (RemoveLeftoversIn);
// a live writer's, names only like theirs and folders stay.
TEST(ReplacingFile, LeftoversOfEndedWritersAreRemoved) {
    // The number of a process that has ended, so files marked with it count as left over; this
    // process's own number marks a live writer.
    const pid_t child = EndedProcess();
    ASSERT_GT(child, 0);
    const std::string ended = std::to_string(child), live = std::to_string(getpid());
    struct File {
        // A temporary is named after its target, then ".~", the writer's process number, "_" and a
        // counter, as in a.kav.~<pid>_12. Names that break this form at one point must stay, such
        // as a letter after the number, a missing counter or a minus sign.
        std::string name;
        bool stays;
    };
    const struct {
        const char* how;
        // The target is given as A.KAV while the files are a.kav, so the match ignores case.
        std::function<void(const TempFolder&)> remove;
        std::vector<File> files;
    } cases[] = {
        {"of one target",
         [](const TempFolder& dir) { vxfs::ReplacingFile::RemoveLeftovers((dir / "A.KAV").c_str()); },
         {
             {"a.kav", true},
             {"a.kav.~" + ended + "_0", false},
             {"a.kav.~" + ended + "_12", false},
             {"a.kav.~" + live + "_3", true},
             {"b.kav.~" + ended + "_0", true},
             {"a.kav.~" + ended + "x_0", true},
             {"a.kav.~" + ended + "_", true},
             {"a.kav.~_0", true},
             {"a.kav.~-" + ended + "_0", true},
         }},
        {"in a folder",
         [](const TempFolder& dir) { vxfs::ReplacingFile::RemoveLeftoversIn(dir.Path().c_str()); },
         {
             {"ROCK.BMP", true},
             {"ROCK.BMP.~" + ended + "_0", false},
             {"notes.txt.~" + ended + "_12", false},
             {"a.b.~c.~" + ended + "_7", false},
             {"ROCK.BMP.~" + live + "_3", true},
             {".~" + ended + "_0", true},
             {"ROCK.BMP.~" + ended + "_", true},
             {"ROCK.BMP.~" + ended + "_1x", true},
             {"ROCK.BMP.~" + ended + "x_1", true},
             {"ROCK.BMP.~" + ended + "_1.~x", true},
             {"ROCK.BMP~" + ended + "_1", true},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempFolder dir;
        for (const File& f : c.files) dir.WriteFile(f.name, "x");
        dir.MakeFolder("a.kav.~" + ended + "_99");  // not a file: stays
        c.remove(dir);
        for (const File& f : c.files) EXPECT_EQ(dir.Exists(f.name), f.stays) << f.name;
        EXPECT_TRUE(dir.Exists("a.kav.~" + ended + "_99"));
    }
}

// A failed step keeps the system's reason.
TEST(ReplacingFile, FailuresTellTheSystemsReason) {
    TempFolder dir;
    dir.MakeFolder("taken");
    const struct {
        std::string target;
        int error;
    } opens[] = {{dir / "missing/a.bin", ENOENT}, {dir / "taken", EISDIR}};
    for (const auto& o : opens) {
        vxfs::ReplacingFile file;
        EXPECT_FALSE(file.Open(o.target.c_str())) << o.target;
        EXPECT_EQ(file.Error(), o.error) << o.target;
    }
    vxfs::ReplacingFile file;
    ASSERT_TRUE(file.Open((dir / "big.bin").c_str()));
    // A successful Open leaves no error, so the code checked below comes from the write or the
    // commit.
    EXPECT_EQ(file.Error(), 0);
    {
        FileSizeLimit limit(4096);
        const std::string big(64 * 1024, 'x');
        // Commit runs only if Write succeeded; buffering decides which of the two meets the limit,
        // and the reason must be kept either way.
        EXPECT_FALSE(file.Write(big.data(), big.size()) && file.Commit());
    }
    EXPECT_EQ(file.Error(), EFBIG);
}

TEST(ReplacingFile, FullDiskFailsTheCommitAndKeepsTheOldFile) {
    TempFolder dir;
    dir.WriteFile("a.bin", "old");
    vxfs::ReplacingFile file;
    ASSERT_TRUE(file.Open((dir / "a.bin").c_str()));
    {
        FileSizeLimit limit(4096);
        const std::string big(64 * 1024, 'x');
        const bool wrote = file.Write(big.data(), big.size());
        // Called even when Write failed: a commit after a failed write must fail too, or it would
        // put a cut-off file in place of the old one. Nothing calls Abandon, so the failed commit
        // has to clear its temporary away itself.
        const bool committed = file.Commit();
        EXPECT_FALSE(wrote && committed);
        EXPECT_FALSE(committed);
    }
    EXPECT_EQ(dir.ReadFile("a.bin"), "old");
    EXPECT_EQ(CountEntries(dir.Path()), 1u);
}

TEST(ReplacingFile, RefusesFoldersAndMissingFolders) {
    TempFolder dir;
    dir.WriteFile("sub/x", "");
    vxfs::ReplacingFile file;
    EXPECT_FALSE(file.Open((dir / "sub").c_str()));
    EXPECT_FALSE(file.Open((dir / "missing/out.bin").c_str()));
    // With no file open after two refused Opens, Commit fails. The same object can still be opened
    // afterwards.
    EXPECT_FALSE(file.Commit());
    ASSERT_TRUE(file.Open((dir / "new.bin").c_str()));
    ASSERT_TRUE(file.Commit());  // an empty file is a file
    EXPECT_EQ(dir.ReadFile("new.bin"), "");
}

TEST(FileOps, FoldersFilesAndTheDataFolder) {
    TempFolder dir;
    dir.WriteFile("File", "1");
    EXPECT_EQ(vxfs::CreateFolder((dir / "New").c_str()), vxfs::FolderResult::Created);
    EXPECT_EQ(vxfs::CreateFolder((dir / "NEW").c_str()), vxfs::FolderResult::Exists);
    // A file already has this name in another case, which is a failure and not Exists. The next
    // call fails because missing parent folders are not made.
    EXPECT_EQ(vxfs::CreateFolder((dir / "FILE").c_str()), vxfs::FolderResult::Failed);
    EXPECT_EQ(vxfs::CreateFolder((dir / "no/such").c_str()), vxfs::FolderResult::Failed);

    EXPECT_FALSE(vxfs::RemoveFile((dir / "new").c_str()));  // folders stay
    EXPECT_TRUE(vxfs::RemoveFile((dir / "file").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "File"));
    // Removing a file that is not there counts as success, so callers need not check first.
    EXPECT_TRUE(vxfs::RemoveFile((dir / "file").c_str()));  // already gone

    dir.WriteFile("x", "1");
    EXPECT_TRUE(vxfs::SameFile((dir / "X").c_str(), (dir / "x").c_str()));
    EXPECT_FALSE(vxfs::SameFile((dir / "x").c_str(), (dir / "New").c_str()));

    const char* saved = getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string savedValue = saved ? saved : "";
    // Neither data nor home exists yet and the value ends in a slash: AppDataFolder has to make
    // both folders and return the path without the slash.
    setenv("XDG_DATA_HOME", (dir / "data/home/").c_str(), 1);
    std::string appData;
    ASSERT_TRUE(vxfs::AppDataFolder(appData));
    EXPECT_EQ(appData, dir / "data/home");
    EXPECT_TRUE(std::filesystem::is_directory(appData));
    // A variable that was not set is removed again, not left as an empty string.
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
