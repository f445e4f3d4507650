// The engine's texture-stage settings as a texture map keeps them, with the
// engine's stored code values (the engine reads these numbers from the saved
// scene; no code is shared with it).
#pragma once

#include <cstdint>

namespace StageTypeCode {
enum : int32_t {
    Color = 1,
    Specular = 2,
    Alpha = 3,
    Plain = 4,
    Bump = 5,
    Gloss = 6,
    Displacement = 7,
    Video = 8,
    SpecularPower = 9,
    SphericalReflection = 10,
    CubicReflection = 11,
    LiveSphericalReflection = 12,
    LiveCubicReflection = 13,
    Normalizer = 14,
    Math = 15,
    NoTexture = 99,
};
}

namespace StageBlendCode {
enum : int32_t {
    Default = 0,
    Replace = 1,
    Add = 2,
    Multiply = 3,
    Shader = 4,
    Lerp = 5,
    Diffuse = 6,
    Blend = 7,
    SelectTexture = 8,
    MulAdd = 9,
};
}

// This plug-in's numbering: Manual is 5 and Random 6, the other way round
// from the engine's table; the other values are the engine's.
namespace AnimMethodCode {
enum : int32_t {
    None = 0,
    Cycle = 1,
    OneShot = 2,
    Pendulum = 3,
    Transient = 4,
    Manual = 5,
    Random = 6,
    File = 7,
};
}

namespace TextureFlags {
enum : uint32_t {
    NoDetailReduction = 0x1,
    RenderTarget = 0x2,
    ExplicitMipLevels = 0x4,
    AutoMipMaps = 0x8,
    Trilinear = 0x10,
    Anisotropic = 0x20,
    ChromaKey = 0x80,
    Unique = 0x100,
    LiveMapper = 0x4000,
    NoCompression = 0x8000,
    NoGlobalShadow = 0x200000,
};
}

struct TavikStageFields {
    uint32_t textureFlags = TextureFlags::AutoMipMaps;
    uint8_t spareBytes[32] = {};
    char fileName[128] = {};
    int32_t mipLevel = 0;
    int32_t chromaBlend = 3;
    uint32_t chromaColor = 0;  // 0x00BBGGRR
    int32_t stageType = StageTypeCode::Color;
    int32_t stageBlend = StageBlendCode::Multiply;
    int32_t animMethod = AnimMethodCode::None;
    float blendPercent = 100.0f;
    char animName[32] = {};
    int32_t frameCount = 1;
    float frameRate = 1.0f;
    char sequence[256] = {};
    uint32_t spare1 = 0;
    float mipBias = 0.0f;
    uint32_t spare2 = 0;
    uint32_t spare3 = 0;
    float anisoLevel = 0.0f;
};

// Copies at most N - 1 characters (null counts as empty), zero-fills the
// rest; the field always ends with its terminator.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    size_t i = 0;
    if (text)
        for (; i + 1 < N && text[i]; ++i) field[i] = text[i];
    for (; i < N; ++i) field[i] = '\0';
}
