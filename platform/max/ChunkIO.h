// Chunked save and load. A chunk is a 16-bit id and a 32-bit length that
// counts its own 6-byte header, both little-endian, followed by its data or by
// nested chunks. ChunkSaver and ChunkLoader keep a whole stream in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "MaxTypes.h"

class MAXAPI ISave {
public:
    virtual ~ISave();
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
};

class MAXAPI ILoad {
public:
    virtual ~ILoad();
    // IO_OK with the next chunk open; IO_END when the enclosing chunk (or the
    // stream) has no more; IO_ERROR when the next header is damaged.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    // Bytes of data in the open chunk (header excluded).
    virtual ULONG CurChunkLength() = 0;
    // Reads at most what is left of the open chunk; IO_ERROR when fewer bytes
    // than asked for were there (*nread tells how many were copied).
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    virtual IOResult CloseChunk() = 0;
};

class MAXAPI ChunkSaver : public ISave {
public:
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};

class MAXAPI ChunkLoader : public ILoad {
public:
    // Reads data the caller keeps alive.
    ChunkLoader(const uint8_t* data, size_t size);
    // Reads its own copy.
    explicit ChunkLoader(std::vector<uint8_t> bytes);
    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONG CurChunkLength() override;
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    IOResult CloseChunk() override;

private:
    struct Open {
        USHORT id;
        size_t dataStart;
        size_t end;
    };
    size_t Limit() const { return open_.empty() ? size_ : open_.back().end; }
    std::vector<uint8_t> owned_;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::vector<Open> open_;
};

// Little-endian field coding for chunk data.
inline void PutU32LE(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32LE(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}
