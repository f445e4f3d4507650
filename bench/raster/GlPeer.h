// The benchmark's peer: the same scenes drawn through Mesa's OSMesa
// (llvmpipe, fixed-function OpenGL; the shader scene as an
// ARB_fragment_program of the same instructions). Built only where OSMesa is
// installed; elsewhere PeerAvailable() is false.
#pragma once

#include <string>

#include "RasterScenes.h"

namespace vxr::scenes {

bool PeerAvailable();

// Draws `frames` frames of the scene's current workload (after one frame
// of warm-up) and gives the seconds they took, glFinish after each frame.
// False with a message when a context or program cannot be made.
bool RunPeer(Scene& scene, int frames, double& seconds, std::string& error);

}  // namespace vxr::scenes
