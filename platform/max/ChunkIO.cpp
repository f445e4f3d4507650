/*
 * Writes and reads nested chunks, both sides keeping a stack of the chunks now open. The saver
 * learns a chunk's length only at EndChunk, so calls must pair up, innermost first. The loader
 * never opens or reads past the end of the innermost open chunk.
 */
#include "ChunkIO.h"

#include <cstring>

namespace {
constexpr size_t kHeaderSize = 6;
}

ISave::~ISave() = default;
ILoad::~ILoad() = default;

void ChunkSaver::BeginChunk(USHORT id) {
    open_.push_back(bytes_.size());
    bytes_.push_back(static_cast<uint8_t>(id));
    bytes_.push_back(static_cast<uint8_t>(id >> 8));
    // Holds the place of the length until EndChunk fills it in.
    bytes_.resize(bytes_.size() + 4);
}

void ChunkSaver::EndChunk() {
    if (open_.empty()) return;
    size_t start = open_.back();
    open_.pop_back();
    // Four data bytes give a length of 6 + 4 = 10.
    PutU32LE(&bytes_[start + 2], static_cast<uint32_t>(bytes_.size() - start));
}

IOResult ChunkSaver::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    const auto* p = static_cast<const uint8_t*>(buf);
    bytes_.insert(bytes_.end(), p, p + nbytes);
    if (nwrit) *nwrit = nbytes;
    return IO_OK;
}

ChunkLoader::ChunkLoader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

ChunkLoader::ChunkLoader(std::vector<uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

IOResult ChunkLoader::OpenChunk() {
    size_t limit = Limit();
    if (pos_ >= limit) return IO_END;
    if (limit - pos_ < kHeaderSize) return IO_ERROR;
    USHORT id = static_cast<USHORT>(data_[pos_] | data_[pos_ + 1] << 8);
    uint32_t length = GetU32LE(data_ + pos_ + 2);
    // A length below 6 would end the chunk inside its own header. Comparing with limit - pos_
    // avoids an overflowing sum.
    if (length < kHeaderSize || length > limit - pos_) return IO_ERROR;
    open_.push_back({id, pos_ + kHeaderSize, pos_ + length});
    pos_ += kHeaderSize;
    return IO_OK;
}

USHORT ChunkLoader::CurChunkID() {
    return open_.empty() ? 0 : open_.back().id;
}

ULONG ChunkLoader::CurChunkLength() {
    return open_.empty() ? 0 : static_cast<ULONG>(open_.back().end - open_.back().dataStart);
}

IOResult ChunkLoader::Read(void* buf, ULONG nbytes, ULONG* nread) {
    // Outside a chunk nothing can be read, even if the stream has bytes left.
    size_t avail = open_.empty() ? 0 : Limit() - pos_;
    size_t n = nbytes < avail ? nbytes : avail;
    if (n) std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    if (nread) *nread = static_cast<ULONG>(n);
    return n == nbytes ? IO_OK : IO_ERROR;
}

IOResult ChunkLoader::CloseChunk() {
    if (open_.empty()) return IO_ERROR;
    // Jumps to the end whatever was read, so callers can skip chunks they don't know.
    pos_ = open_.back().end;
    open_.pop_back();
    return IO_OK;
}
