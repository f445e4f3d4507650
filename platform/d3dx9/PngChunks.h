// A walk over a PNG file's chunks that finds a length field claiming more
// bytes than the file holds. stb_image 2.27 (the system's) grows its buffer
// for the image data to a chunk's claimed length before reading it, so a
// 110-byte file can make it allocate gigabytes; such a file must never reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

// False when a chunk before the end chunk claims more data than follows its
// header in the file. True for anything that is not a PNG file (the decoder
// refuses those itself).
bool PngChunksFit(const uint8_t* data, size_t size);

}  // namespace vxd3dx
