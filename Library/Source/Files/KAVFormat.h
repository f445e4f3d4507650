// The KAV archive layout, shared by the archive reader and writer, and the
// version-tag scrambling that KAV archives and VXR model files both use.
// Records are encoded and decoded field by field, little-endian, so the
// in-memory structs never have to match the file byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t KAV_TAG_SIZE = 16;
constexpr size_t KAV_HEADER_SIZE = 28;
constexpr size_t KAV_ENTRY_SIZE = 256;
constexpr size_t KAV_NAME_SIZE = 236;  // 235 characters and a terminator

enum KAVEntryFlags : uint32_t {
    KAVEF_TYPEMASK = 0x0F,
    KAVEF_COMPRESSED = 0x10,
    KAVEF_DDS = 0x20,
    KAVEF_DXT1 = 0x200,
    KAVEF_DXT2 = 0x400,
    KAVEF_DXT3 = 0x800,
    KAVEF_DXT4 = 0x1000,
    KAVEF_DXT5 = 0x2000,
    KAVEF_DXTMASK = 0x3E00,
};

enum KAVMemberType : uint32_t {
    KAVTYPE_GENERIC = 0,
    KAVTYPE_VXR = 1,
    KAVTYPE_BMP = 2,
    KAVTYPE_SCN = 3,
    KAVTYPE_TGA = 4,
    KAVTYPE_PNG = 5,
    KAVTYPE_JPG = 6,
    KAVTYPE_DDS = 7,
};

// Generic, VXR and scene members are not images.
bool IsImageMemberType(uint32_t type);

// The 28-byte archive header. The tag is kept in its stored (scrambled) form.
struct KAVHeader {
    uint8_t tag[KAV_TAG_SIZE] = {};
    uint32_t flags = 0;
    uint32_t count = 0;
    uint32_t totalDataSize = 0;  // sum of the members' stored sizes
};

// One 256-byte directory record. Plain data: an array of these is the
// directory of an open archive, and the writer keeps a list of them.
struct KAVEntry {
    uint32_t mFlags = 0;             // KAVEntryFlags; member type in the low four bits
    char mName[KAV_NAME_SIZE] = {};  // bare file name, upper-cased, terminated
    uint32_t mOffset = 0;            // from the start of the data area
    uint32_t mSize = 0;              // uncompressed size
    uint32_t mStoredSize = 0;        // bytes in the archive
    uint32_t mReserved = 0;

    uint32_t Type() const { return mFlags & KAVEF_TYPEMASK; }
    bool IsCompressed() const { return (mFlags & KAVEF_COMPRESSED) != 0; }
};

uint32_t ReadLE32(const uint8_t* p);
void WriteLE32(uint8_t* p, uint32_t value);

void EncodeKAVHeader(const KAVHeader& header, uint8_t out[KAV_HEADER_SIZE]);
void DecodeKAVHeader(const uint8_t in[KAV_HEADER_SIZE], KAVHeader& header);

void EncodeKAVEntry(const KAVEntry& entry, uint8_t out[KAV_ENTRY_SIZE]);
// False when the name field holds no terminator; the entry is still filled,
// with its name cut to 235 characters.
bool DecodeKAVEntry(const uint8_t in[KAV_ENTRY_SIZE], KAVEntry& entry);

// Version tags: 16 bytes, stored with a per-position key byte added.
uint8_t TagKeyByte(int position);
void ScrambleTag(const void* plain, void* stored);
void UnscrambleTag(const void* stored, void* plain);

// The current plain tags, each 15 characters and a terminator.
extern const char KAV_VERSION_TAG[KAV_TAG_SIZE];
extern const char VXR_VERSION_TAG[KAV_TAG_SIZE];
void GetKAVTag(char out[KAV_TAG_SIZE]);
void GetVXRTag(char out[KAV_TAG_SIZE]);
