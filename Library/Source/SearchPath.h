// One folder the engine looks for files in; also the type of the root path
// and of the screenshot folder.
#pragma once

#include <cstdint>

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
