// The flag bits the engine's vertex and index buffers share, and the two
// rules both kinds follow: which Direct3D usage the bits ask for, and which
// element ranges a lock may cover.
#pragma once

#include <cstdint>

enum BufferFlags : uint32_t {
    BUFF_READBACK = 0x1,  // locks are read-only
    BUFF_WRITEONLY = 0x2,
    BUFF_DYNAMIC = 0x4,
    BUFF_DISCARD = 0x8,    // a lock of a dynamic buffer discards its contents
    BUFF_SOFTWARE = 0x40,  // software vertex processing
    BUFF_LOCKED = 0x80,
    BUFF_RELEASED = 0x20000,  // the device side has been released
    BUFF_POOLED = 0x40000,    // the buffer belongs to a buffer pool
    // The bits a caller's creation flags may give.
    BUFF_CREATION = BUFF_READBACK | BUFF_WRITEONLY | BUFF_DYNAMIC | BUFF_DISCARD | BUFF_POOLED,
};

// Direct3D usage for a buffer with these flags: a dynamic buffer may be read
// back, any other is write-only.
uint32_t BufferUsage(uint32_t flags);

// Byte offset and length of a lock of count elements from start in a buffer
// of capacity elements of stride bytes; a count of 0 runs to the end. False,
// with an error reported, when the range does not lie inside the buffer, so
// that no lock ever hands out memory past its end.
bool BufferLockRange(const char* what, int32_t capacity, int32_t stride, int32_t start, int32_t count, uint32_t* offset,
                     uint32_t* length);
