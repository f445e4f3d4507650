/*
 * Keeps a whole file in memory and reads it like a stream: seeks clamp mPosition to the range 0 to
 * mSize, and reads copy from there and advance it. Both buffers belong to the MemFile and are
 * released with delete[], by the destructor or by CloseMemFile.
 */
#include "MemFile.h"

#include <cstring>
#include <new>

#include "EngineObject.h"

MemFile::~MemFile() {
    delete[] mData;
    delete[] mExtra;
}

uint8_t* MemFile::NewBuffer(uint64_t size) {
    // The limit leaves room for the extra zero and keeps the size within 32 bits.
    if (size >= UINT32_MAX) return nullptr;
    uint8_t* p = new (std::nothrow) uint8_t[size + 1];
    if (p) p[size] = 0;
    return p;
}

void EngineObject::CloseMemFile(MemFile* file) {
    if (!file) return;
    delete[] file->mData;
    delete[] file->mExtra;
    file->mData = nullptr;
    file->mExtra = nullptr;
    file->mSize = 0;
    file->mPosition = 0;
    delete file;
}

void EngineObject::SeekMemFile(MemFile* file, int32_t offset, int32_t whence) {
    if (!file) return;
    int64_t pos;
    // From the end the offset counts backwards: 10 in a 100-byte file gives position 90.
    if (whence == 0)
        pos = offset;
    else if (whence == 2)
        pos = int64_t(file->mSize) - offset;
    else
        pos = int64_t(file->mPosition) + offset;
    if (pos < 0) pos = 0;
    if (pos > int64_t(file->mSize)) pos = file->mSize;
    file->mPosition = uint32_t(pos);
}

uint32_t EngineObject::TellMemFile(const MemFile* file) {
    return file ? file->mPosition : 0;
}

uint32_t EngineObject::ReadMemFile(void* destination, MemFile* file, uint32_t count) {
    if (!file || !destination || file->mPosition >= file->mSize) return 0;
    uint32_t left = file->mSize - file->mPosition;
    if (count > left) count = left;
    std::memcpy(destination, file->mData + file->mPosition, count);
    file->mPosition += count;
    return count;
}
