// What the D3DX image functions share beyond surface access.
#pragma once

#include "D3DXImage.h"
#include "ImageFile.h"
#include "SurfaceAccess.h"

namespace vxd3dx {

D3DXIMAGE_INFO ToD3DXInfo(const ImageInfo& info);

}  // namespace vxd3dx
