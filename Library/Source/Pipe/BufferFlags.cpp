/*
 * Translates the engine's buffer flags into Direct3D usage bits and turns element ranges into
 * checked byte ranges for locking.
 */
#include "BufferFlags.h"

#include "D3D9.h"
#include "ErrorReporter.h"

uint32_t BufferUsage(uint32_t flags) {
    uint32_t usage = 0;
    if (flags & BUFF_SOFTWARE) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    if (flags & BUFF_WRITEONLY) usage |= D3DUSAGE_WRITEONLY;
    usage |= (flags & BUFF_DYNAMIC) ? D3DUSAGE_DYNAMIC : D3DUSAGE_WRITEONLY;
    return usage;
}

bool BufferLockRange(const char* what, int32_t capacity, int32_t stride, int32_t start, int32_t count, uint32_t* offset,
                     uint32_t* length) {
    // Worked in 64 bits so that start + count cannot overflow. With capacity 100, stride 32, start
    // 40 and count 0, end is 100, the offset 1280 and the length 1920.
    const int64_t end = int64_t(start) + (count ? count : int64_t(capacity) - start);
    if (start < 0 || count < 0 || start >= capacity || end > capacity) {
        ErrorReporter::ReportError(VX_FAIL, "%s lock of %d elements at %d outside its %d elements", what, count, start,
                                   capacity);
        return false;
    }
    *offset = uint32_t(int64_t(start) * stride);
    *length = uint32_t((end - start) * stride);
    return true;
}
