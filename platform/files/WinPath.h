// The engine names files the Windows way: any case, backslashes, "C:"-less
// absolute or relative paths. These functions find the real file behind such
// a name, one path component at a time, preferring an exact-case match.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>

namespace vxfs {

// Turns backslashes into slashes; nothing else changes.
std::string ToSlashes(const char* name);

// Finds the existing file or folder the name stands for. Returns false when
// some component cannot be found; out is left empty then.
bool Resolve(const char* name, std::string& out);

// Like Resolve, but the last component may be missing (a file about to be
// created): its folder is resolved and the last name kept as written.
bool ResolveForCreate(const char* name, std::string& out);

// While one lives on a thread, the folders that the thread's lookups find
// only by a search without regard to case are remembered (each still checked
// to exist when used), so many files named in one mis-cased folder search it
// once. For work that takes its inputs as they stand when it starts: a
// folder of a different case made meanwhile is not looked for.
class FolderMemo {
public:
    FolderMemo();
    ~FolderMemo();
    FolderMemo(const FolderMemo&) = delete;
    FolderMemo& operator=(const FolderMemo&) = delete;

    // The name found in place of the last one of the path searched, or null.
    const std::string* Find(const std::string& searched) const;
    void Remember(const std::string& searched, const std::string& found);

private:
    FolderMemo* mOuter;
    std::unordered_map<std::string, std::string> mFound;
};

bool Exists(const char* name);
bool IsDirectory(const char* name);
bool IsRegularFile(const char* name);

// fopen through the resolver. Only regular files open: folders are refused,
// as the Windows call does, and so are pipes and devices.
// Modes that create ("w", "a") resolve the folder and create the file.
FILE* Open(const char* name, const char* mode);

}  // namespace vxfs
