// DDS files: reading with every header field checked against the data, and
// writing in the one layout the engine's own DDS reader expects.
//
// Layout written (all fields u32 little-endian):
//   0   "DDS "                 4   124
//   8   flags: CAPS | HEIGHT | WIDTH | PIXELFORMAT (0x1007), plus PITCH (0x8)
//       uncompressed or LINEARSIZE (0x80000) for DXT, plus MIPMAPCOUNT
//       (0x20000) when there are several levels
//   12  height   16 width   20 pitch of a row, or the bytes of level 0 (DXT)
//   24  0        28 level count
//   76  32       80 pixel-format flags   84 FourCC (DXT) or 0
//   88  bits per pixel (0 for DXT)       92..104 R, G, B, A masks
//   108 caps: TEXTURE 0x1000, plus COMPLEX 0x8 | MIPMAP 0x400000 for several
//       levels, COMPLEX for a cube map
//   112 caps2: 0, or 0x200 | 0xFC00 for a cube map with all six faces
//   128 for each face (+X, -X, +Y, -Y, +Z, -Z), every level from the largest
//       down, rows packed: w x bytes per pixel, or rows of 4x4 blocks.
// Everything else is 0. There is no DX10 header and nothing after the data.
#pragma once

#include "ArgbImage.h"
#include "PixelConversion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxd3dx {

inline constexpr uint32_t kDdsHeaderBytes = 128;

struct DdsLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;   // slices of a volume texture, else 1
    uint32_t levels = 1;  // the header's count, 0 read as 1
    uint32_t faces = 1;   // 6 for a cube map
    bool volume = false;
    D3DFORMAT format = D3DFMT_UNKNOWN;

    uint64_t LevelBytes(uint32_t level) const;
    uint64_t FaceBytes() const;
    // Byte offset in the file of one level of one face.
    uint64_t Offset(uint32_t face, uint32_t level) const;
    uint64_t FileBytes() const { return kDdsHeaderBytes + faces * FaceBytes(); }
};

// Reads and checks the header: size and magic, header and pixel-format sizes,
// width, height and depth from 1 to kMaxImageSide, a level count no larger
// than the whole chain, a cube map with all six square faces, a pixel format
// this layer knows (DXT1 to DXT5 by FourCC; RGB, luminance or alpha masks),
// and data for every face and level within the file. Extra bytes after the
// data are allowed. Anything else is InvalidData.
Status ParseDds(const uint8_t* data, size_t size, DdsLayout& out);

// The uncompressed formats a DDS file can describe by its masks.
bool IsDdsMaskFormat(D3DFORMAT format);

// Pixels of one level of one face of a parsed file (slice 0 of a volume).
ConstPixelRect DdsLevel(const uint8_t* data, const DdsLayout& layout, uint32_t face, uint32_t level);

// Writes a file in the layout above. levels holds faces x level count rects,
// face by face, each level's size that of the chain. Formats: DXT1 to DXT5
// and those of DdsFormats below; others (palettes) are InvalidCall: convert
// them first.
Status WriteDds(D3DFORMAT format, uint32_t width, uint32_t height, uint32_t levelCount, uint32_t faces,
                const std::vector<ConstPixelRect>& levels, std::vector<uint8_t>& out);

}  // namespace vxd3dx
