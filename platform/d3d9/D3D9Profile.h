// The adapters our software device reports: identity, desktop, display
// modes, capabilities, the formats each use accepts and the texture-memory
// budget. Factories read the active profile when they are created.
#pragma once

#include <cstdint>
#include <vector>

#include "D3D9Types.h"

namespace vxd3d9 {

struct FormatPair {
    D3DFORMAT adapterFormat;
    D3DFORMAT backBufferFormat;
};

struct AdapterProfile {
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktop;
    std::vector<D3DDISPLAYMODE> modes;           // every display format's modes
    std::vector<FormatPair> fullscreenPairs;     // CheckDeviceType(..., windowed FALSE)
    std::vector<D3DFORMAT> renderTargetFormats;  // back buffers, render-target surfaces
    // Textures and cube textures made with D3DUSAGE_RENDERTARGET: drivers
    // often draw into fewer texture formats than they show.
    std::vector<D3DFORMAT> renderTargetTextureFormats;
    std::vector<D3DFORMAT> textureFormats;  // plain textures and surfaces
    std::vector<D3DFORMAT> cubeTextureFormats;
    std::vector<D3DFORMAT> volumeTextureFormats;
    std::vector<D3DFORMAT> depthFormats;                // all match every render-target format
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;  // NONE is always supported
    DWORD multiSampleQualityLevels;                     // for the types above other than NONE
    D3DCAPS9 caps;
    uint64_t textureMemoryBytes;  // the default-pool budget
};

struct Profile {
    std::vector<AdapterProfile> adapters;
};

// One plausible desktop adapter: 1920x1080 X8R8G8B8 desktop, the usual 16-
// and 32-bit modes, shader model 2 and a 256 MiB texture budget.
Profile DefaultProfile();
AdapterProfile DefaultAdapterProfile();

// The profile later factories report (tests replace it; ResetProfile goes
// back to the default).
const Profile& ActiveProfile();
void SetActiveProfile(const Profile& profile);
void ResetActiveProfile();

}  // namespace vxd3d9
