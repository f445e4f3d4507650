// One folder the engine looks for files in; also the type of the root path
// and of the screenshot folder.
#pragma once

#include <cstdint>
#include <functional>

#include "FlagWord.h"

enum SearchPathFlags : uint32_t {
    SPF_SCENE = 0x4000,  // the entry belongs to the scene search-path list
};

class SearchPath {
public:
    static constexpr int kMaxPath = 255;

    SearchPath() = default;

    const char* Path() const { return mPath; }
    uint32_t Flags() const { return mFlags.Flags(); }

    FlagWord mFlags;
    char mPath[kMaxPath + 1] = {};  // upper-cased, no trailing backslash
};

// Calls tryOpen with "path\name" for each global search path (while the
// global search switch is on), then for each scene search path, until it
// returns true. A joined name longer than 767 characters is skipped.
bool SearchAlongPaths(const char* name, const std::function<bool(const char* candidate)>& tryOpen);
