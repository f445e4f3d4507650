// Readers of the picture files textures come from: BMP and TGA (our own),
// PNG (libpng) and JPG (libjpeg-turbo). The D3DX image layer and the texture
// plug-in's bitmap manager both read through here, so a file reads the same
// everywhere.
//
// Safety: every reader takes the whole file in memory and checks each size,
// count and offset against it; a file whose stored pixels run out is refused
// before anything of the claimed size is allocated. A reader never leaves a
// pixel it did not decode undefined, so two reads of one file agree, and the
// header read (ReadImageHeader) accepts exactly the files the decode reads
// (it walks the same checks, it only stops short of the pixels).
//
// The format reported is the device format that holds the file's pixels as
// stored (see ImageFile.h for the table); transparency present in the file
// (PNG tRNS, BMP alpha masks, TGA alpha bits) always gives an alpha format.
#pragma once

#include "ArgbImage.h"
#include "D3D9Types.h"
#include "D3DXImageValues.h"

#include <cstddef>
#include <cstdint>

namespace vxd3dx {

struct ImageHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
};

// Which of the four kinds the first bytes say the file is; false for none.
bool SniffPictureFile(const uint8_t* data, size_t size, D3DXIMAGE_FILEFORMAT& kind);

// Header only: InvalidData for a file that is not a readable BMP, TGA, PNG or
// JPG, or whose sides exceed kMaxImageSide.
Status ReadPictureHeader(const uint8_t* data, size_t size, ImageHeader& header);

// Decodes the whole picture into A8R8G8B8 (alpha 255 where the file has none).
// Nothing is written to the outputs on failure.
Status DecodePicture(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage& out);

// One reader per kind; `out` null reads the header only.
Status ReadBmp(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out);
Status ReadTga(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out);
Status ReadPng(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out);
Status ReadJpg(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out);

}  // namespace vxd3dx
