// Folder searches with the Windows calls' habits: "*" and "?" match without
// regard to case, "*.*" also matches names without a dot, "." and ".." come
// first and the rest in one fixed order (by upper-cased name), so that what a
// program builds from a search does not depend on the file system's order.
#pragma once

#include <string>

#include "WinTypes.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// pattern: a folder part (any case, either separator) and a last component
// that may hold "*" and "?". Without wildcards the one named entry is found.
// INVALID_HANDLE_VALUE when nothing matches or the folder cannot be found.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

namespace vxfs {

// The name rule of the search: case-insensitive "*" and "?", and a pattern
// ending in ".*" also matching the same name without any dot part.
bool MatchWildcard(const char* pattern, const char* name);

}  // namespace vxfs
