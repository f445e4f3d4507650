// Image files in memory: what they hold, their first image as A8R8G8B8, and
// writing BMP, TGA, PNG and JPG files. BMP, TGA, PNG and JPG are read by the
// picture readers (codecs/ImageCodecs.h) and written by stb_image_write; DDS
// files are ours (DdsFile.h).
//
// The format an image file reports is the device format that holds its pixels
// as stored (D3DFMT numbers):
//
//   file                                      | format
//   ------------------------------------------+----------------------------
//   BMP of 1, 4 or 8 bits a pixel             | P8
//   BMP of 16 bits, 5:6:5 masks               | R5G6B5
//   BMP of 16 bits, 4:4:4 masks with alpha    | A4R4G4B4
//   BMP of 16 bits with an alpha mask         | A1R5G5B5
//   BMP of 16 bits, any other                 | X1R5G5B5
//   BMP of 24 bits                            | R8G8B8
//   BMP of 32 bits with an alpha mask (V4/V5) | A8R8G8B8
//   BMP of 32 bits, any other                 | X8R8G8B8
//   TGA colour-mapped                         | P8
//   TGA of 16 bits with an alpha bit          | A1R5G5B5
//   TGA of 15 or 16 bits, any other           | X1R5G5B5
//   TGA of 24 bits                            | R8G8B8
//   TGA of 32 bits with alpha bits            | A8R8G8B8
//   TGA of 32 bits without                    | X8R8G8B8
//   TGA grey of 8 / 16 bits                   | L8 / A8L8
//   PNG palette                               | P8
//   PNG grey / grey with alpha or tRNS        | L8 / A8L8
//   PNG RGB / RGBA or RGB with tRNS           | R8G8B8 / A8R8G8B8
//     (8 or 16 bits a channel)                |
//   JPG (colour or grey)                      | R8G8B8
//   DDS                                       | its own (DdsFile.h)
//
// Decoded pixels of a format without alpha are opaque; palette formats keep
// the alpha of their palette.
#pragma once

#include "ArgbImage.h"
#include "D3DXImageValues.h"
#include "D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxd3dx {

// Resource kinds an image file can hold (D3DRESOURCETYPE numbers).
inline constexpr uint32_t kResourceTexture = 3;
inline constexpr uint32_t kResourceVolumeTexture = 4;
inline constexpr uint32_t kResourceCubeTexture = 5;

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t resourceType = kResourceTexture;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
};

// Reads the headers only. InvalidData for anything that is not a readable
// BMP, TGA, PNG, JPG or DDS file, or whose sides exceed kMaxImageSide.
Status ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& info);

// Decodes the first image (level 0, face 0, slice 0 of a DDS file).
Status DecodeImage(const uint8_t* data, size_t size, ImageInfo& info, ArgbImage& out);

// Writes a BMP, TGA (run-length encoded), PNG or JPG file (JPG at quality
// 90, without alpha); with alpha false the alpha channel is left out. Other
// kinds: InvalidCall.
Status EncodeImage(const ArgbImage& image, bool alpha, D3DXIMAGE_FILEFORMAT kind, std::vector<uint8_t>& out);

}  // namespace vxd3dx
