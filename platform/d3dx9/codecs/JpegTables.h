// A walk over a JPEG file's segments that finds Huffman tables no decoder can
// hold. stb_image 2.27 (the system's) writes a table's symbols into 256 places
// without checking their count, so such a file must never reach it; libjpeg
// refuses the table itself, but only when it meets it, which after the last
// scan is past the header. The JPG reader's header read walks the file with
// this, so it refuses what the decode would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

// False when any table of a DHT segment, before or between the scans, counts
// more than 256 symbols. The walk follows the decoder: segments by their
// lengths, stray bytes between them skipped, and every marker inside the
// entropy-coded data of a scan considered.
bool JpegHuffmanTablesFit(const uint8_t* data, size_t size);

}  // namespace vxd3dx
