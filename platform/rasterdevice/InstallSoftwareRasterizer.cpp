// Compiled into every program that links vx_raster_device: before main runs,
// devices created from then on draw with the software rasterizer. Internal
// linkage, so a program that gets this file twice installs it twice, harmlessly.
#include "DeviceRasterizer.h"

namespace {

const bool installed = [] {
    vxd3d9::SetDefaultRasterizer(vxr::SoftwareRasterizer());
    return true;
}();

}  // namespace
