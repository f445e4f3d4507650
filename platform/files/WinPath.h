// The engine names files the Windows way: any case, backslashes, "C:"-less
// absolute or relative paths. These functions find the real file behind such
// a name, one path component at a time, preferring an exact-case match.
#pragma once

#include <cstdio>
#include <string>

namespace vxfs {

// Turns backslashes into slashes; nothing else changes.
std::string ToSlashes(const char* name);

// Finds the existing file or folder the name stands for. Returns false when
// some component cannot be found; out is left empty then.
bool Resolve(const char* name, std::string& out);

// Like Resolve, but the last component may be missing (a file about to be
// created): its folder is resolved and the last name kept as written.
bool ResolveForCreate(const char* name, std::string& out);

bool Exists(const char* name);
bool IsDirectory(const char* name);
bool IsRegularFile(const char* name);

// fopen through the resolver. Only regular files open: folders are refused,
// as the Windows call does, and so are pipes and devices.
// Modes that create ("w", "a") resolve the folder and create the file.
FILE* Open(const char* name, const char* mode);

}  // namespace vxfs
