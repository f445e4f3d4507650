// One texture layer of a material (or of a projector or shadow object): the
// texture's file name, how it loads, what kind of map it is and how it
// blends, its animation (numbered frames or a video), and the stage presets
// derived from its type and blend.
//
// Load turns the name into textures by the engine's naming convention:
// procedural names, the DDS form of a name before the named file, numbered
// frame files for animated stages, copies of their own for unique stages,
// and sharing of a texture already loaded under the same name. The stage
// holds one reference on the first texture of its array; the array itself
// belongs to the engine's texture list.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Matrix.h"
#include "StageBlendState.h"
#include "StageCodes.h"

class GraphicsTexture;
class VideoFile;

class TextureStage : public EngineObject, public FlagWord {
public:
    static constexpr int kNameSize = 64;
    // A frame count beyond this is refused by Load: no stage animates so
    // many files, and each frame is a texture object made before any file
    // is looked for.
    static constexpr int32_t kMaxFrames = 1000;

    TextureStage() = default;
    // Frees the frame order and the video; textures are released by
    // ReleaseTextures, not here.
    ~TextureStage();
    TextureStage(const TextureStage&) = delete;
    TextureStage& operator=(const TextureStage&) = delete;

    // Stages are made as arrays (a material's) and destroyed as arrays.
    static TextureStage* CreateArray(int32_t count);
    static void DestroyArray(TextureStage* stages);

    // ---- Description ----
    // Copies at most 63 characters when name is given; sets the flag bits.
    int32_t SetName(const char* name, uint32_t flags);
    void SetTextureName(const char* name);
    // After Load the name is cut (and "00" added for frames); the file name
    // keeps the name as given, so that a stage unloaded loads again.
    const char* GetName() const { return mName; }
    const char* GetFileName() const { return mFileName; }
    void SetType(int32_t code) { mStageType = code; }
    int32_t GetType() const { return mStageType; }
    void SetStageBlend(int32_t code) { mStageBlend = code; }
    int32_t GetStageBlend() const { return mStageBlend; }
    void SetFrameCount(int32_t n) { mFrameCount = n; }
    int32_t GetFrameCount() const { return mFrameCount; }
    // factor x 255 as a grey ARGB, the byte held within 0..255.
    void SetBlendFactor(float factor);
    void SetBlendFactorColor(uint32_t argb);
    float GetBlendFactor() const { return mBlendFactor; }
    uint32_t GetBlendFactorColor() const { return mBlendFactorColor; }
    // 191, 127, 63 or 1 for levels 0..3; other levels change nothing.
    void SetAlphaRefLevel(int32_t level);
    void SetAlphaRef(uint32_t value) { mAlphaRef = value; }
    uint32_t GetAlphaRef() const { return mAlphaRef; }
    void SetColorKey(uint32_t argb) { mChromaKey = argb; }
    uint32_t GetColorKey() const { return mChromaKey; }
    void SetValues(uint32_t a, uint32_t b) {
        mValueA = a;
        mValueB = b;
    }
    uint32_t GetValueA() const { return mValueA; }
    uint32_t GetValueB() const { return mValueB; }
    void SetLodBias(float bias) { mLodBias = bias; }
    float GetLodBias() const { return mLodBias; }
    // mode TEXF_AUTOMIP, TEXF_EXPLICITMIP, or anything else for one level.
    void SetMipLevels(uint32_t mode, int32_t count);
    int32_t GetMipLevels() const { return mMipLevels; }
    int32_t GetMipFilterMode() const { return mMipFilterMode; }

    // ---- Animation ----
    void SetFrameOrder(const uint32_t* numbers, int32_t count);
    // Either output may be null.
    void GetFrameOrder(uint32_t* numbers, int32_t* count) const;
    void SetAnimMode(uint32_t word) { mAnimWord = word; }
    uint32_t GetAnimMode() const { return mAnimWord; }
    // frames per second; 0 or less stops the frame timer (interval 0).
    void SetAnimRate(float framesPerSecond);
    void SetFrameInterval(float seconds) { mFrameInterval = seconds; }
    float GetFrameInterval() const { return mFrameInterval; }
    void SetFrameTime(float seconds) { mFrameTime = seconds; }
    float GetFrameTime() const { return mFrameTime; }
    // Frame animation (TextureAnimation.cpp).
    // One frame of the stage's timer: due (TEXF_FRAMEDUE) for the one frame
    // after the timer has reached the interval.
    void AdvanceFrameTimer(float timeStep);
    // The next sequence position of a strip at position p, by the animation
    // method, when a frame is due; hideOwner is set when a TRANSIENT stage
    // runs past its end.
    int32_t NextFramePosition(int32_t p, bool* hideOwner) const;
    // The frame texture of a strip's sequence position; positions and
    // frame numbers outside the stage's arrays give frame 0.
    GraphicsTexture* FrameTexture(int32_t position) const;

    // ---- Sampling ----
    void SetAddressU(int32_t mode) { mAddress[0] = mode; }
    void SetAddressV(int32_t mode) { mAddress[1] = mode; }
    void SetAddressW(int32_t mode) { mAddress[2] = mode; }
    int32_t GetAddressU() const { return mAddress[0]; }
    int32_t GetAddressV() const { return mAddress[1]; }
    int32_t GetAddressW() const { return mAddress[2]; }
    void SetMapFlag(bool on) { mMapFlag = on; }
    bool GetMapFlag() const { return mMapFlag; }
    void SetBlendStageMark(bool on) { mBlendStageMark = on; }
    bool GetBlendStageMark() const { return mBlendStageMark; }
    Matrix* GetTextureMatrix() { return &mTextureMatrix; }
    StageBlendState GetBlendState() const { return mBlendState; }
    StageBlendState* BlendState() { return &mBlendState; }
    // Derives the colour and alpha presets from the type and the blend.
    void ApplyBlendPresets();

    // ---- Textures ----
    // 0, or -1 with the error recorded (and dispatched when report).
    int32_t Load(const char* materialName, const char* uniqueSuffix, float specularPower, bool report);
    void ReleaseTextures(bool keepFrameOrder);
    // The texture to draw for a frame: a video stage's next frame, else that
    // frame of the array; null when there is none.
    GraphicsTexture* UpdateVideoFrame(int32_t frame);
    GraphicsTexture* GetTextures() const { return mTextures; }
    VideoFile* GetVideo() const { return mVideo; }
    // Hands the stage's texture array (and its reference) to the caller, or
    // back; for swapping a stage's texture.
    GraphicsTexture* TakeTextures() {
        GraphicsTexture* t = mTextures;
        mTextures = nullptr;
        return t;
    }
    void PutTextures(GraphicsTexture* textures) { mTextures = textures; }
    // Deletes the stage's own video.
    void DeleteVideo();

private:
    int32_t LoadProcedural(const char* name, int32_t width, int32_t height, uint32_t surfaceFlags, float power,
                           const char* materialName, bool report);
    int32_t LoadFailed(const char* materialName, bool report);

    int32_t mFrameCount = 1;
    int32_t mMipLevels = 1;
    char mName[kNameSize] = {};
    char mFileName[kNameSize] = {};
    uint32_t* mFrameOrder = nullptr;
    int32_t mSeqCount = 0;
    uint32_t mAnimWord = 0;
    float mFrameInterval = 0.0f;
    float mFrameTime = 0.0f;
    int32_t mStageType = STAGE_DIFFUSEMAP;
    int32_t mStageBlend = BLEND_REPLACE;
    float mBlendFactor = 100.0f;
    uint32_t mBlendFactorColor = 0xFFFFFFFFu;
    uint32_t mValueA = 0;
    uint32_t mValueB = 0;
    uint32_t mChromaKey = 0;
    uint32_t mAlphaRef = 0;
    bool mMapFlag = true;
    bool mBlendStageMark = false;
    float mLodBias = 0.0f;
    int32_t mMipFilterMode = 0;
    int32_t mAddress[3] = {0, 0, 0};
    Matrix mTextureMatrix;
    GraphicsTexture* mTextures = nullptr;
    VideoFile* mVideo = nullptr;
    StageBlendState mBlendState;
};

// Texel i (0..1023) of the specular-power ramp: the low 8 bits of the integer
// part of pow(i / 1024, power) x 256, 0 where that is not finite.
uint8_t SpecularPowerTexel(int32_t i, float power);
