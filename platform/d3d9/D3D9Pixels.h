// Reading and writing single pixels of uncompressed formats as 32-bit ARGB,
// for fills, format-converting copies and presenting.
#pragma once

#include "D3D9Types.h"

namespace vxd3d9 {

// True when the format can go through ReadPixel / WritePixel: the packed
// colour, alpha, luminance and palette formats of the table.
bool CanConvertPixels(D3DFORMAT format);

// The pixel at src as A8R8G8B8. Formats without alpha read as opaque; P8 and
// A8P8 go through the palette (opaque black without one).
D3DCOLOR ReadPixel(D3DFORMAT format, const BYTE* src, const PALETTEENTRY* palette = nullptr);
// Writes colour to dst in the format. Luminance is the rounded average of the
// three channels weighted 0.299, 0.587, 0.114; P8 takes the nearest palette
// entry (index 0 without a palette).
void WritePixel(D3DFORMAT format, D3DCOLOR colour, BYTE* dst, const PALETTEENTRY* palette = nullptr);

}  // namespace vxd3d9

namespace vxd3d9 {

// Depth and stencil values as depth-stencil formats store them: depth in
// the high bits of the word, stencil in the low bits (D24S8: depth << 8 |
// stencil). Depth is clamped to 0..1.
void WriteDepthStencil(D3DFORMAT format, BYTE* dst, float depth, bool writeDepth, DWORD stencil, bool writeStencil);
// The same for count words in a row (a clear): the format is looked up once.
void FillDepthStencil(D3DFORMAT format, BYTE* dst, UINT count, float depth, bool writeDepth, DWORD stencil,
                      bool writeStencil);
float ReadDepth(D3DFORMAT format, const BYTE* src);
DWORD ReadStencil(D3DFORMAT format, const BYTE* src);

}  // namespace vxd3d9
