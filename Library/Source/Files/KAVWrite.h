// What callers of the archive writer pass in: the input records and the
// write flags.
#pragma once

#include <cstdint>
#include <string>

// One input of a write, or one member to extract.
struct KAVAddRecord {
    uint32_t attributes;  // KAVEntryFlags asked for
    char path[256];       // file, folder or wildcard pattern
};

// A member of an existing archive as the input of a write, taken by its
// place in that archive's directory: the writer reads its stored bytes
// straight out of the archive, so nothing is copied out beforehand. The
// archive may be the one being written: it is read whole before the new one
// takes its name.
struct KAVMemberSource {
    std::string archive;  // the archive's path; empty: the record is found as a file
    int32_t index = -1;   // the member's place in the directory
};

// How messages name a member: two members may share a name, never a place.
std::string KAVMemberText(const std::string& name, int32_t index, const std::string& archive);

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

// The name a found file is stored under: upper-cased, and for an image that
// is converted its part before the first "." followed by ".DDS".
std::string StoredMemberName(const char* foundName, uint32_t attributes, uint32_t writeFlags);

// Threads that read, convert and compress members while an archive is
// written; 0 (the default) means one per processor the process may run on.
// The archive's bytes do not depend on it.
void SetArchiveWriterThreads(int threads);
// The count the next write uses.
int ArchiveWriterThreads();

// An archive holds one member of a name (readers find only the first): a
// write that would store a second one fails with this text, given both
// sources and the name.
inline constexpr const char* kTwoMembersOfOneName = "%s and %s would both be stored as %s";
