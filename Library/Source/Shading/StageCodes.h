// The texture-stage code tables shared by material libraries, shader
// description files, scene files and the Texture plug-in's saved data. The
// stage's flag word is the TextureFlags table (GraphicsTexture.h).
#pragma once

#include <cstdint>

#include "GraphicsTexture.h"

// What a stage's texture is.
enum StageTypeCode : int32_t {
    STAGE_DIFFUSEMAP = 1,
    STAGE_SPECULARMAP = 2,
    STAGE_OPACITYMAP = 3,
    STAGE_PLAIN = 4,
    STAGE_BUMPMAP = 5,
    STAGE_GLOSSMAP = 6,
    STAGE_DISPLACEMENTMAP = 7,
    STAGE_VIDEOMAP = 8,
    STAGE_SPECULARPOWERMAP = 9,  // procedural "SPECPOWER%.1f"
    STAGE_SPHEREMAP = 10,
    STAGE_CUBEMAP = 11,
    STAGE_LIVESPHERE = 12,
    STAGE_LIVECUBE = 13,
    STAGE_NORMALIZER = 14,  // procedural "CUBENORMALIZER"
    STAGE_COMPUTATIONAL = 15,
    STAGE_NOTEXTURE = 99,
};

// How a stage combines with what lies below.
enum StageBlendCode : int32_t {
    BLEND_DEFAULT = 0,
    BLEND_REPLACE = 1,
    BLEND_ADD = 2,
    BLEND_MULTIPLY = 3,
    BLEND_SHADER = 4,
    BLEND_LERP = 5,
    BLEND_DIFFUSE = 6,
    BLEND_BLEND = 7,
    BLEND_SELECTALPHA = 8,
    BLEND_MULTIPLYADD = 9,
};

// The low four bits of a stage's animation word.
enum AnimMethodCode : uint32_t {
    ANIM_CYCLE = 1,
    ANIM_ONESHOT = 2,
    ANIM_PENDULUM = 3,
    ANIM_TRANSIENT = 4,
    ANIM_RANDOM = 5,
    ANIM_MANUAL = 6,
    ANIM_VIDEO = 7,
};
inline constexpr uint32_t ANIM_METHODMASK = 0xF;
