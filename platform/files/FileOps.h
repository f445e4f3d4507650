// File and folder operations beside the search: creating folders, removing
// files, the per-user data folder, and replacing a file without ever leaving
// it half written.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace vxfs {

enum class FolderResult { Created, Exists, Failed };

// Creates one folder (its parent must exist). Exists when a folder of that
// name (any case) is already there; Failed otherwise.
FolderResult CreateFolder(const char* name);

// Removes a file; true when it is gone afterwards (also when it never was).
// Folders are not removed.
bool RemoveFile(const char* name);

// The per-user application-data folder ($XDG_DATA_HOME, else
// $HOME/.local/share), created when missing. False when there is none.
bool AppDataFolder(std::string& out);

// Whether the two names stand for the same existing file.
bool SameFile(const char* a, const char* b);

// Size of an open stream's file, or -1.
int64_t StreamSize(FILE* stream);

// Temporary files are named <prefix><pid>_<n>..., after the process writing
// them. Removes the files of folder so named whose process has ended: what
// writes killed on their way left behind, which nothing else would remove.
// Files of a live process (or one that cannot be told) stay.
void RemoveFilesOfEndedWriters(const char* folder, const std::string& prefix);
// The same for folders so named, removed with everything in them (links
// inside are removed, never followed; a link of such a name is left).
void RemoveFoldersOfEndedWriters(const char* folder, const std::string& prefix);

// Closes fd on a thread of its own. The last close of a removed file frees
// its cached pages, which for a file of tens of MiB takes milliseconds its
// owner need not wait for.
void CloseInBackground(int fd);

// Writes a new version of a file in a temporary file beside it and puts it in
// place only when every byte reached the disk: until Commit succeeds the old
// file is untouched, and a failed or abandoned write leaves nothing behind.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the temporary file; false when the target's folder cannot be
    // found or written, or the target is a folder.
    bool Open(const char* target);
    FILE* Stream() const { return file_; }
    // fwrite that reports a short write. Every few MiB the data written so
    // far is sent on its way to the disk and, off the caller's thread, made
    // to reach it, so that the commit's sync waits for the last of it only.
    bool Write(const void* data, size_t size);
    // Moves where Write writes next; a place past the end leaves the bytes
    // before it to be written later (they read as zeros meanwhile).
    bool Seek(uint64_t offset);
    enum class CopyResult { Copied, ReadFailed, WriteFailed };
    // Copies size bytes of the file open as fd, from its offset `from`, to
    // offset `to` of this file, in the kernel where the two allow it. Neither
    // file's position moves. A source that ends early is ReadFailed. What
    // Write buffered is written first.
    CopyResult CopyAt(int fd, uint64_t from, uint64_t to, uint64_t size);
    // Flushes, syncs and closes the temporary file, then renames it over the
    // target. On failure the temporary file is removed and the target kept.
    // The old version's storage is freed after the call returns.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Abandon();

    const std::string& TempPath() const { return temp_; }
    // The system's error number of the first step that failed (0 when none
    // has, or the failure was no system call's), for messages that say why.
    int Error() const { return error_; }
    // Removes the temporary files of target (<target>.~<pid>_<n>) left by
    // writers that have ended.
    static void RemoveLeftovers(const char* target);
    // Removes every such temporary file in folder whose writer has ended,
    // whatever its target.
    static void RemoveLeftoversIn(const char* folder);

private:
    bool SendIfDue();
    // Waits for the data sync under way; false when one has failed.
    bool FinishSync();
    // Keeps errno as the reason, unless an earlier step's is kept; false.
    bool Failed(int error);

    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
    uint64_t unsent_ = 0;  // bytes written since the data was last sent on
    std::thread sync_;     // the data sync under way, if any
    std::atomic<bool> syncing_{false};
    std::atomic<bool> syncFailed_{false};
    std::atomic<int> syncError_{0};
    int error_ = 0;
};

}  // namespace vxfs
