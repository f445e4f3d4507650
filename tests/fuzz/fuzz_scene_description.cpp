// Fuzzes the setup dialog's reading of a scene file's description: the input
// is the top of a scene file. The description must stay terminated within
// its field whatever the lines hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SceneFileList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (!file) return 0;
    char out[256];
    std::memset(out, 'x', sizeof out);
    viewer::ReadSceneDescription(file, "NAME.SCN", out, sizeof out);
    std::fclose(file);
    if (strnlen(out, sizeof out) == sizeof out) __builtin_trap();
    return 0;
}
