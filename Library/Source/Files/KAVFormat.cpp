/*
 * Converts KAV header and directory records between structs and fixed-size little-endian byte
 * buffers, and scrambles version tags. The record functions place each field at a fixed offset
 * through ReadLE32 and WriteLE32, so an encoder and its decoder must change together. Header tags
 * are copied as they stand; scrambling is a separate step for the caller.
 */
#include "KAVFormat.h"

#include <cstring>

const char KAV_VERSION_TAG[KAV_TAG_SIZE] = "VORNEX_KAV_2.00";
const char VXR_VERSION_TAG[KAV_TAG_SIZE] = "VORNEX_VXR_2.20";

bool IsImageMemberType(uint32_t type) {
    // Exclusion test: an unlisted value such as 9 also counts as an image.
    return type != KAVTYPE_GENERIC && type != KAVTYPE_VXR && type != KAVTYPE_SCN;
}

uint32_t ReadLE32(const uint8_t* p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
    // Bytes 2C 01 00 00 give 300.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

void EncodeKAVHeader(const KAVHeader& header, uint8_t out[KAV_HEADER_SIZE]) {
    std::memcpy(out, header.tag, KAV_TAG_SIZE);
    WriteLE32(out + 16, header.flags);
    WriteLE32(out + 20, header.count);
    WriteLE32(out + 24, header.totalDataSize);
}

void DecodeKAVHeader(const uint8_t in[KAV_HEADER_SIZE], KAVHeader& header) {
    std::memcpy(header.tag, in, KAV_TAG_SIZE);
    header.flags = ReadLE32(in + 16);
    header.count = ReadLE32(in + 20);
    header.totalDataSize = ReadLE32(in + 24);
}

void EncodeKAVEntry(const KAVEntry& entry, uint8_t out[KAV_ENTRY_SIZE]) {
    WriteLE32(out, entry.mFlags);
    // Bytes after the terminator are written as zeros, whatever the struct holds.
    size_t len = strnlen(entry.mName, KAV_NAME_SIZE - 1);
    std::memset(out + 4, 0, KAV_NAME_SIZE);
    std::memcpy(out + 4, entry.mName, len);
    // The name fills bytes 4 to 239, hence 240 here.
    WriteLE32(out + 240, entry.mOffset);
    WriteLE32(out + 244, entry.mSize);
    WriteLE32(out + 248, entry.mStoredSize);
    WriteLE32(out + 252, entry.mReserved);
}

bool DecodeKAVEntry(const uint8_t in[KAV_ENTRY_SIZE], KAVEntry& entry) {
    entry.mFlags = ReadLE32(in);
    std::memcpy(entry.mName, in + 4, KAV_NAME_SIZE);
    // Must run before the last byte is forced to zero, or every name would seem terminated.
    const bool terminated = std::memchr(entry.mName, 0, KAV_NAME_SIZE) != nullptr;
    entry.mName[KAV_NAME_SIZE - 1] = '\0';
    entry.mOffset = ReadLE32(in + 240);
    entry.mSize = ReadLE32(in + 244);
    entry.mStoredSize = ReadLE32(in + 248);
    entry.mReserved = ReadLE32(in + 252);
    return terminated;
}

uint8_t TagKeyByte(int position) {
    // Every key byte is non-zero, so a tag stored in plain text never passes.
    return uint8_t(0xA5 + 29 * (position & 15));
}

void ScrambleTag(const void* plain, void* stored) {
    const uint8_t* src = static_cast<const uint8_t*>(plain);
    uint8_t* dst = static_cast<uint8_t*>(stored);
    for (int i = 0; i < int(KAV_TAG_SIZE); ++i) dst[i] = uint8_t(src[i] + TagKeyByte(i));
}

void UnscrambleTag(const void* stored, void* plain) {
    const uint8_t* src = static_cast<const uint8_t*>(stored);
    uint8_t* dst = static_cast<uint8_t*>(plain);
    // Subtraction modulo 256 exactly undoes ScrambleTag: 'V' (0x56) is stored as 0xFB at position
    // 0, and 0xFB - 0xA5 is 0x56 again.
    for (int i = 0; i < int(KAV_TAG_SIZE); ++i) dst[i] = uint8_t(src[i] - TagKeyByte(i));
}

void GetKAVTag(char out[KAV_TAG_SIZE]) {
    // A null buffer is ignored; otherwise all 16 bytes are written, terminator included.
    if (out) std::memcpy(out, KAV_VERSION_TAG, KAV_TAG_SIZE);
}

void GetVXRTag(char out[KAV_TAG_SIZE]) {
    if (out) std::memcpy(out, VXR_VERSION_TAG, KAV_TAG_SIZE);
}
