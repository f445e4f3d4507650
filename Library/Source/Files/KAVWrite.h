// What callers of the archive writer pass in: the input records and the
// write flags.
#pragma once

#include <cstdint>

// One input of a write, or one member to extract.
struct KAVAddRecord {
    uint32_t attributes;  // KAVEntryFlags asked for
    char path[256];       // file, folder or wildcard pattern
};

// A caller's mark for a file it copied out of an older archive; the writer
// ignores it.
constexpr uint32_t KAVEF_EXTRACTED = 0x100;

enum KAVWriteFlags : uint32_t {
    KAVW_CONSOLE = 0x02,
    KAVW_COMPRESS = 0x10,
    KAVW_DXT = 0x20,
    KAVW_CONVERTALL = 0x40,
    KAVW_MIPCHAIN = 0x80,
};
