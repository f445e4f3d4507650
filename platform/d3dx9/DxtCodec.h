// DXT1 to DXT5 blocks: compression over libsquish (or stb_dxt), decoding over
// libsquish. DXT2 and DXT4 hold colour premultiplied by alpha and are stored
// as DXT3 and DXT5 blocks of the premultiplied colour.
#pragma once

#include "ArgbImage.h"
#include "D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

enum class DxtEncoder {
    SquishRangeFit,
    SquishClusterFit,
    SquishIterativeClusterFit,
    Stb,             // stb_dxt; DXT1 blocks with transparent pixels go to squish
    StbHighQuality,  // stb_dxt with its two refinement passes
};

// The encoder the image functions use. bench/dxt on four 1024x1024 images
// with MIP chains: stb_dxt's high-quality mode matches squish's iterative
// cluster fit in error (RMSE 4.43 against 4.41 for DXT1, 3.89 against 3.89
// for DXT5) at about 45 megapixels a second against 0.6 to 1, and beats
// squish's fast range fit (6.3 and 5.5) at twice its speed.
constexpr DxtEncoder kDefaultDxtEncoder = DxtEncoder::StbHighQuality;

const char* DxtEncoderName(DxtEncoder encoder);

// Compresses the width x height pixels of src starting at (x0, y0) into the
// blocks at dst, block rows pitch bytes apart. Blocks at the right and bottom
// edges that the image only partly covers are fitted to the covered pixels.
void CompressDxt(const ArgbImage& src, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, D3DFORMAT format,
                 uint8_t* dst, size_t pitch, DxtEncoder encoder = kDefaultDxtEncoder);

// Decodes width x height pixels from the blocks at src (block rows pitch
// bytes apart) into dst at (x0, y0); dst must be large enough.
void DecompressDxt(const uint8_t* src, size_t pitch, D3DFORMAT format, uint32_t width, uint32_t height, ArgbImage& dst,
                   uint32_t x0 = 0, uint32_t y0 = 0);

}  // namespace vxd3dx
