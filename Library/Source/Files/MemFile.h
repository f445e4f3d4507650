// A whole file held in memory.
#pragma once

#include <cstdint>

class MemFile {
public:
    MemFile() = default;
    ~MemFile();
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // A buffer for size bytes plus a zero after them (not counted in the
    // size), so text readers cannot run off the end. Null when it cannot be
    // had or when size does not fit a MemFile; release with delete[].
    static uint8_t* NewBuffer(uint64_t size);

    uint8_t* mData = nullptr;   // the file's bytes, owned
    uint8_t* mExtra = nullptr;  // a second owned buffer, freed with the file
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
};
