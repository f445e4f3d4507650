// The start both renderers' buffer creations share: the buffer to work on is
// a new one, or the caller's own with its device side let go first.
#pragma once

#include "ErrorReporter.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

inline void ReleaseDeviceSide(VantVertexBuffer* buffer) {
    buffer->ReleaseStreams(0);
}
inline void ReleaseDeviceSide(VantIndexBuffer* buffer) {
    buffer->ReleaseDevice();
}

// False, with the report, for a null out-pointer. made tells whether the
// buffer is new.
template <class Buffer>
bool TakeBuffer(Buffer** buffer, const char* invalidPointerMessage, bool* made) {
    if (!buffer) {
        ErrorReporter::ReportError(VX_FAIL, "%s", invalidPointerMessage);
        return false;
    }
    *made = !*buffer;
    if (*made)
        *buffer = new Buffer;
    else
        ReleaseDeviceSide(*buffer);
    return true;
}
