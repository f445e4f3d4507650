// Colour keying and size changes of A8R8G8B8 images.
//
// Filters (the low byte of a D3DX filter word; the mirror, dither and sRGB
// bits are accepted and have no effect):
//   D3DX_FILTER_NONE      no scaling: the source is placed at the top left,
//                         cut to the destination, and uncovered pixels are
//                         transparent black;
//   D3DX_FILTER_POINT     nearest source pixel;
//   D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX
//                         box filter: each destination pixel is the
//                         area-weighted mean of the source pixels it covers
//                         (a 2x2 mean when halving, as for MIP levels).
#pragma once

#include "ArgbImage.h"
#include "D3DXImageValues.h"

namespace vxd3dx {

// Whether the word names one of the five filters (D3DX_DEFAULT is not one;
// callers replace it by their default first).
bool IsValidFilter(uint32_t filter);

// Every pixel equal to key becomes transparent black. Key 0 keys nothing.
void ApplyColorKey(ArgbImage& image, uint32_t key);

// The w x h pixels at (x, y); the rectangle must lie inside the image.
ArgbImage Crop(const ArgbImage& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Halving a side and keeping the other (or halving both) takes a faster way
// to the box filter's pixels than BoxFilter's.
ArgbImage Resample(const ArgbImage& src, uint32_t width, uint32_t height, uint32_t filter);

// The box filter in its general form, for any sizes (Resample's reference).
ArgbImage BoxFilter(const ArgbImage& src, uint32_t width, uint32_t height);

// The next MIP level: half the size (at least 1), box filtered.
ArgbImage NextMipLevel(const ArgbImage& src);

}  // namespace vxd3dx
