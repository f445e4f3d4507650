// Particles: the description an application fills to have a scene make a
// particle system (Scene::CreateParticleSystem), and the creation call. The
// system itself is Records/ParticleSystem.h; the code is Particle.cpp.
//
// Soundness choices (tested in tests/scene/ParticleTest.cpp):
//  - a particle's scale is applied once per render, on a rotation rebuilt
//    from its own angles, so it does not compound from frame to frame;
//  - the distance sort puts the farthest particle first, so blended ones are
//    drawn back to front over what lies behind them;
//  - the distance sort keeps each particle's slot and vertex block at its
//    place in the active list, so a later deactivation removes the right one;
//  - a system whose indices would not fit 16 bits, or with no particle, is
//    refused ("Invalid number of particles for system"), of either kind;
//  - a VXR model must have exactly one strip; 88-byte vertices are taken
//    into the 64-byte form;
//  - without a directional light the light factor is 1; colour components
//    are held to 0..255;
//  - a device reset keeps the particles' activation: only the buffers go;
//  - a failed lock while building the buffers releases them, so the next
//    render tries again rather than drawing unwritten indices;
//  - names are cut to their 31 characters.
#pragma once

#include <cstdint>

#include "ParticleSystem.h"

class Scene;

enum ParticleDescFlags : uint32_t {
    PDF_PLANE = 0x1,
    PDF_VXR = 0x8,  // tested first
    PDF_FACECAMERA = 0x10,
    PDF_FACEYAW = 0x20,
    PDF_PREBUILT = 0x200,
    PDF_BLOCKS = 0x400,  // VXR kind: every particle owns a block of the pool
    PDF_SINGLESIDED = 0x800,
    PDF_COPIED = 0x1000,
};

// Material flags of a description.
enum ParticleMaterialFlags : uint32_t {
    PMF_NOLIGHTING = 0x4,  // the plane kind draws with "L0NOLIGHTING"
    PMF_BLEND = 0x20,      // blends source alpha over inverse source alpha
};

struct ParticleDesc {
    uint32_t flags = 0;  // ParticleDescFlags
    char name[32] = {};  // the system's, and the plane kind's material's
    int32_t particleCount = 0;
    float scale[4] = {1.0f, 1.0f, 1.0f, 100.0f};  // not read by the creation paths
    char vxrFile[256] = {};
    uint32_t materialFlags = 0;  // ParticleMaterialFlags, and given to the new material
    uint32_t textureFlags = 0;   // of the material's first stage
    uint32_t color = 0xFFFFFFFF;  // ARGB; alpha 0 is taken as 0xFF
    uint32_t unused = 0x10002;
    uint32_t colorKey = 0;
    int32_t alphaRefLevel = 3;  // 0..3
    char textureName[32] = {};
    char secondName[32] = {};
    uint32_t secondWord = 0;
};

// A VXR system when the description says so, else a plane; 0 or -1.
int32_t CreateParticleSystem(ParticleSystem* system, const ParticleDesc& desc, Scene* scene);
