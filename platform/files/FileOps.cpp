#include "FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "WinPath.h"

namespace vxfs {

namespace {

bool IsFolderPath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every missing folder along an absolute or relative path.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (!part.empty() && !IsFolderPath(part) && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    return IsFolderPath(path);
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The digits at p up to `end` as a process number, or 0; *after is then
// the character past `end`.
pid_t ProcessNumber(const char* p, char end, const char** after) {
    long long pid = 0;
    const char* start = p;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && pid <= INT32_MAX; ++p) pid = pid * 10 + (*p - '0');
    if (p == start || pid <= 0 || pid > INT32_MAX || *p != end) return 0;
    *after = p + 1;
    return pid_t(pid);
}

// The process of a temporary file's name (<prefix><pid>_<n>...), or 0.
pid_t WriterOf(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* rest = nullptr;
    const pid_t pid = ProcessNumber(name + prefix.size(), '_', &rest);
    return pid && std::isdigit(static_cast<unsigned char>(*rest)) ? pid : 0;
}

bool HasEnded(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The process of a replacing file's temporary name, <target>.~<pid>_<n>
// exactly, or 0.
pid_t ReplacerOf(const char* name) {
    const char* mark = nullptr;
    for (const char* p = std::strstr(name, ".~"); p; p = std::strstr(p + 1, ".~")) mark = p;
    if (!mark || mark == name) return 0;
    const char* rest = nullptr;
    const pid_t pid = ProcessNumber(mark + 2, '_', &rest);
    if (!pid || !*rest) return 0;
    for (; *rest; ++rest)
        if (!std::isdigit(static_cast<unsigned char>(*rest))) return 0;
    return pid;
}

// Calls remove(path, status) for each entry of folder whose name `writerOf`
// gives a process that has ended; the folder is read whole first.
template <typename WriterOfName, typename Remove>
void ForEachOfEnded(const char* folder, WriterOfName writerOf, Remove remove) {
    std::string resolved;
    if (!Resolve(folder, resolved)) return;
    DIR* d = ::opendir(resolved.c_str());
    if (!d) return;
    std::vector<std::string> ended;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = writerOf(e->d_name);
        if (pid && HasEnded(pid)) ended.push_back((resolved == "/" ? "" : resolved) + "/" + e->d_name);
    }
    ::closedir(d);
    for (const std::string& path : ended) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) remove(path, st);
    }
}

void RemoveIfFile(const std::string& path, const struct stat& st) {
    if (S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

std::string TempName(const std::string& name) {
    return name + ".~";
}

}  // namespace

FolderResult CreateFolder(const char* name) {
    std::string path;
    if (!ResolveForCreate(name, path)) return FolderResult::Failed;
    if (IsFolderPath(path)) return FolderResult::Exists;
    if (::mkdir(path.c_str(), 0777) == 0) return FolderResult::Created;
    return errno == EEXIST && IsFolderPath(path) ? FolderResult::Exists : FolderResult::Failed;
}

bool RemoveFile(const char* name) {
    std::string path;
    if (!Resolve(name, path)) return true;
    if (IsFolderPath(path)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool AppDataFolder(std::string& out) {
    out.clear();
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        out = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return false;
        out = std::string(home) + "/.local/share";
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!MakeFolders(out)) {
        out.clear();
        return false;
    }
    return true;
}

void RemoveFilesOfEndedWriters(const char* folder, const std::string& prefix) {
    if (prefix.empty()) return;
    ForEachOfEnded(folder, [&](const char* name) { return WriterOf(name, prefix); }, RemoveIfFile);
}

void RemoveFoldersOfEndedWriters(const char* folder, const std::string& prefix) {
    if (prefix.empty()) return;
    ForEachOfEnded(folder, [&](const char* name) { return WriterOf(name, prefix); },
                   [](const std::string& path, const struct stat& st) {
                       std::error_code ec;
                       if (S_ISDIR(st.st_mode)) std::filesystem::remove_all(path, ec);
                   });
}

bool SameFile(const char* a, const char* b) {
    std::string pa, pb;
    struct stat sa, sb;
    return Resolve(a, pa) && Resolve(b, pb) && ::stat(pa.c_str(), &sa) == 0 && ::stat(pb.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CloseInBackground(int fd) {
    if (fd < 0) return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

int64_t StreamSize(FILE* stream) {
    struct stat st;
    if (!stream || ::fstat(::fileno(stream), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

ReplacingFile::~ReplacingFile() {
    Abandon();
}

bool ReplacingFile::Failed(int error) {
    if (!error_) error_ = error;
    return false;
}

bool ReplacingFile::Open(const char* target) {
    Abandon();
    error_ = 0;
    std::string resolved;
    if (!ResolveForCreate(target, resolved)) return Failed(ENOENT);
    if (IsFolderPath(resolved)) return Failed(EISDIR);
    std::string folder, name;
    SplitPath(resolved, folder, name);
    if (name.empty() || !IsFolderPath(folder)) return Failed(ENOENT);

    struct stat old;
    const bool replacing = ::stat(resolved.c_str(), &old) == 0;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = (folder == "/" ? "" : folder) + "/" + TempName(name) + std::to_string(::getpid()) + "_" +
                           std::to_string(counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Failed(errno);
        }
        // The new version keeps the permissions of the file it replaces.
        if (replacing) (void)::fchmod(fd, old.st_mode & 07777);
        file_ = ::fdopen(fd, "w+b");
        unsent_ = 0;
        if (!file_) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return Failed(error);
        }
        target_ = resolved;
        temp_ = temp;
        return true;
    }
    return Failed(EEXIST);
}

bool ReplacingFile::Write(const void* data, size_t size) {
    if (!file_) return Failed(EBADF);
    if (size && std::fwrite(data, 1, size, file_) != size) return Failed(errno);
    unsent_ += size;
    return SendIfDue();
}

bool ReplacingFile::Seek(uint64_t offset) {
    return file_ && offset <= uint64_t(INT64_MAX) && ::fseeko(file_, off_t(offset), SEEK_SET) == 0;
}

ReplacingFile::CopyResult ReplacingFile::CopyAt(int fd, uint64_t from, uint64_t to, uint64_t size) {
    if (!file_) {
        Failed(EBADF);
        return CopyResult::WriteFailed;
    }
    if (std::fflush(file_) != 0) {
        Failed(errno);
        return CopyResult::WriteFailed;
    }
    const int out = ::fileno(file_);
    off_t in = off_t(from), at = off_t(to);
    uint64_t left = size;
    // The kernel copies between page caches without a round trip through
    // ours; where it cannot (other file systems, or a failure whose side it
    // does not tell) plain reads and writes finish the copy.
    while (left) {
        const ssize_t n = ::copy_file_range(fd, &in, out, &at, size_t(left), 0);
        if (n <= 0) break;
        left -= uint64_t(n);
    }
    std::vector<uint8_t> buffer(left ? std::min<uint64_t>(left, uint64_t(1) << 18) : 0);
    while (left) {
        const ssize_t got = ::pread(fd, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())), in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            Failed(got < 0 ? errno : EIO);
            return CopyResult::ReadFailed;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out, buffer.data() + done, size_t(got - done), at);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                Failed(put < 0 ? errno : ENOSPC);
                return CopyResult::WriteFailed;
            }
            done += put;
            at += put;
        }
        in += got;
        left -= uint64_t(got);
    }
    unsent_ += size;
    return SendIfDue() ? CopyResult::Copied : CopyResult::WriteFailed;
}

bool ReplacingFile::SendIfDue() {
    constexpr uint64_t kSendStep = uint64_t(4) << 20;
    if (unsent_ >= kSendStep) {
        if (std::fflush(file_) != 0) return Failed(errno);
        unsent_ = 0;
        // Written-out pages may still sit in the disk's cache, and a sync
        // waits for the cache to empty as well: the more there is, the longer
        // the commit's sync would take on its own. A data sync on a thread of
        // its own keeps both short while the caller goes on writing; while one
        // runs, the write-out of the newer pages is only started.
        if (syncing_.load()) {
            (void)::sync_file_range(::fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
            return true;
        }
        if (sync_.joinable()) sync_.join();
        const int fd = ::fileno(file_);
        syncing_.store(true);
        try {
            sync_ = std::thread([this, fd] {
                // An error a sync reports is not reported again to the next
                // one on the same file: the commit must learn of it here.
                if (::fdatasync(fd) != 0) {
                    syncError_.store(errno);
                    syncFailed_.store(true);
                }
                syncing_.store(false);
            });
        } catch (const std::system_error&) {
            syncing_.store(false);
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    return true;
}

bool ReplacingFile::FinishSync() {
    if (sync_.joinable()) sync_.join();
    if (!syncFailed_.exchange(false)) return true;
    return Failed(syncError_.exchange(0));
}

bool ReplacingFile::Commit() {
    if (!file_) return Failed(EBADF);
    bool ok = FinishSync();
    // Each step in turn, the first failure's reason kept.
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) ok = Failed(errno ? errno : EIO);
    if (ok && ::fsync(::fileno(file_)) != 0) ok = Failed(errno);
    if (std::fclose(file_) != 0) ok = Failed(errno);
    file_ = nullptr;
    // The rename drops the old version's last name; held open, it is freed
    // at the close instead, off this thread.
    const int old = ok ? ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = Failed(errno);
    CloseInBackground(old);
    if (!ok) {
        Abandon();
        return false;
    }
    // Make the rename itself durable; the data is already safe if this fails.
    std::string folder, name;
    SplitPath(target_, folder, name);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    temp_.clear();
    target_.clear();
    return true;
}

void ReplacingFile::RemoveLeftovers(const char* target) {
    std::string resolved, folder, name;
    if (!ResolveForCreate(target, resolved)) return;
    SplitPath(resolved, folder, name);
    if (!name.empty()) RemoveFilesOfEndedWriters(folder.c_str(), TempName(name));
}

void ReplacingFile::RemoveLeftoversIn(const char* folder) {
    ForEachOfEnded(folder, ReplacerOf, RemoveIfFile);
}

void ReplacingFile::Abandon() {
    FinishSync();
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}

}  // namespace vxfs
