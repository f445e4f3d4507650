// Internal: pixel copies between surfaces once a call has been validated.
#pragma once

#include "D3D9Resources.h"

namespace vxd3d9 {

// Copies a rectangle between surfaces of one format (block rows for
// compressed formats); rectangles must already fit both surfaces.
void CopySurfaceRect(const Surface& src, const RECT& srcRect, Surface& dst, POINT dstPoint);
// Scales and converts between uncompressed formats, point or bilinear.
void StretchSurfaceRect(const Surface& src, const RECT& srcRect, Surface& dst, const RECT& dstRect, bool linear,
                        const PALETTEENTRY* palette);
void FillSurfaceRect(Surface& surface, const RECT& rect, D3DCOLOR colour);
// The same into surface memory already taken for writing (bits, pitch),
// so that bands of one rectangle can be filled at once.
void FillRect(BYTE* bits, UINT pitch, D3DFORMAT format, const RECT& rect, D3DCOLOR colour);

}  // namespace vxd3d9
