// How the mesh strips that name a material are shaded: four colours, a blend
// pair, a specular power, up to 16 texture stages and, for each of the three
// shader levels, the stages it uses, its shader's name, eight shader
// properties and a render-flag word. Besides its description a material
// carries this frame's queue of strips (StripList) and the lighting constants
// computed from the scene's main light (MaterialLightBlock).
//
// Ownership: the material owns its stage array and its strip-pointer array;
// the stages share their textures by name and reference count. The owner
// calls FreeStages (which also releases textures) before deleting; a
// material deleted without it still frees its stage array.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "GraphicsMath.h"
#include "ShaderProps.h"
#include "TextureStage.h"

class MeshStrip;
class ReflectionMapper;
struct ShadingHooks;

enum MaterialFlags : uint32_t {
    MATF_INLIBRARY = 0x1,
    MATF_NOTLOADED = 0x2,  // the textures are not loaded
    MATF_BLENDED = 0x20,
    MATF_UNIQUE = 0x200,  // the name carries the unique suffix
    MATF_GLOBALSHADOW = 0x4000,
    MATF_DEFAULTS = 0x48900002,  // construction: 0x2 and the four terms bits
};

// MaterialColorComponent codes.
enum MaterialColorComponent : int32_t {
    MATCOLOR_AMBIENT = 1,
    MATCOLOR_DIFFUSE = 2,
    MATCOLOR_SPECULAR = 3,
    MATCOLOR_EMISSIVE = 4,
};

struct MaterialLevel {
    static constexpr int kNameSize = 64;
    int32_t firstStage = 0;
    int32_t numStages = 0;
    char shaderName[kNameSize] = {};
    ShaderProp props[8];
    uint32_t renderFlags = 0;
};

struct MaterialLightBlock {
    float v[4][4] = {};
};

struct StripList {
    uint8_t queued = 0;
    uint8_t registered = 0;
    int32_t mMaxTS = 0;
    int32_t mNumTS = 0;
    MeshStrip** strips = nullptr;  // mMaxTS + 1 entries; null when mMaxTS is 0
};

class Material : public EngineObject, public FlagWord {
public:
    static constexpr int kNameSize = 64;
    static constexpr int32_t kMaxStages = 16;
    static constexpr int32_t kCurrentLevel = 99;  // in the level accessors

    Material();
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // ---- Stages and levels ----
    int32_t SetNumStages(int32_t n);
    int32_t GetNumStages() const { return mStageCount; }
    TextureStage* GetStage(int32_t i) const;
    // level 1, 2, 3, or 99 for the current one.
    int32_t GetFirstStage(int32_t level) const;
    void SetFirstStage(int32_t level, int32_t index);
    int32_t GetNumLevelStages(int32_t level) const;
    void SetNumLevelStages(int32_t level, int32_t count);
    void SetStageBegin(int32_t i) { mStageBegin = i; }
    void SetStageEnd(int32_t i) { mStageEnd = i; }
    int32_t GetStageBegin() const { return mStageBegin; }
    int32_t GetStageEnd() const { return mStageEnd; }
    void SetShaderName(int32_t level, const char* name);
    // level 1, 2, 3, or 99 for the current one; null for any other.
    const char* GetShaderName(int32_t level) const;
    void SetLevelProp(int32_t level, int32_t i, const ShaderProp& prop);
    const ShaderProp* GetLevelProp(int32_t level, int32_t i) const;
    ShaderProp* GetLevelProp(int32_t level, int32_t i);
    void SetCurrentLevel(int32_t level) { mCurrentLevel = level; }
    int32_t GetCurrentLevel() const { return mCurrentLevel; }
    // level 0 means the current one; setting a level sets it and those above.
    uint32_t GetRenderFlags(int32_t level) const;
    void SetRenderFlags(uint32_t flags, int32_t level);
    void SetReflectionMapper(ReflectionMapper* mapper);
    ReflectionMapper* GetReflectionMapper() const { return mReflectionMapper; }
    // The mapper goes away: the stage shows its own texture again.
    void ClearReflectionMapper() { mReflectionMapper = nullptr; }
    // The mapper the library names for the material (its 32-byte extra
    // block, read as text; empty when none).
    void GetReflectionMapperName(char out[33]) const {
        for (int i = 0; i < 32; ++i) out[i] = char(mExtra[i]);
        out[32] = 0;
    }

    // ---- Names ----
    // Upper-cased, at most 63 characters.
    void SetName(const char* name);
    // As given, at most 63 characters.
    void CopyName(const char* name);
    const char* GetName() const { return mName; }
    // Four characters and a terminator.
    void SetUniqueSuffix(const char* suffix);
    const char* GetUniqueSuffix() const { return mUniqueSuffix; }

    // ---- Colours, blend and power ----
    void SetColor(int32_t component, uint32_t rgb);
    void SetColorRGB(int32_t component, int32_t r, int32_t g, int32_t b);
    void SetAlpha(int32_t component, int32_t alpha);
    // The four floats as they are (the library reader's form).
    void SetColorFloats(int32_t component, const float rgba[4]);
    void GetColor(int32_t component, float out[3]) const;
    void GetColorComponents(int32_t component, float* red, float* green, float* blue) const;
    void GetAlpha(int32_t component, float* out) const;
    void SetAlphaFloat(int32_t component, float alpha);
    int32_t GetAlphaByte(int32_t component, int32_t* out) const;
    void GetColorARGB(int32_t component, uint32_t* out) const;
    void SetBlend(uint32_t src, uint32_t dest);
    void GetBlend(uint32_t* src, uint32_t* dest) const;
    uint32_t GetBlendPair() const { return mDestBlend << 16 | mSrcBlend; }
    void SetPower(float power) { mPower = power; }
    void GetPower(float* out) const {
        if (out) *out = mPower;
    }
    float Power() const { return mPower; }
    void SetUserValue(uint32_t value, int32_t index);
    void GetUserValue(uint32_t* out, int32_t index) const;
    const uint8_t* GetExtra() const { return mExtra; }
    void SetExtra(const uint8_t extra[32]);

    // ---- Textures ----
    int32_t LoadTextures();
    int32_t UnloadTextures();
    int32_t SetStageTexture(int32_t n, const char* newName);
    void FreeStages();
    // The texture to bind for stage (counted from the current level's first
    // stage) when drawing strip (may be null): an animated stage's frame, a
    // video stage's next frame, a live reflection stage's map; null when
    // there is no such stage (TextureAnimation.cpp).
    GraphicsTexture* UpdateStageTexture(MeshStrip* strip, int32_t stage);
    // Moves the strip's sequence position on for each due animated stage of
    // the current level; true when a TRANSIENT stage ran past its end and
    // the strip's instance is to be hidden.
    bool AdvanceStripFrames(MeshStrip* strip);

    // ---- Users and references ----
    int32_t AddRef() { return ++mRefCount; }
    int32_t Release();
    int32_t GetRefCount() const { return mRefCount; }
    void AddUser();
    void RemoveUser();
    bool IsQueued() const { return mStrips.queued != 0; }
    void SetQueued(bool on) { mStrips.queued = on; }
    bool IsRegistered() const { return mStrips.registered != 0; }
    void SetRegistered(bool on) { mStrips.registered = on; }
    void SetNumTS(int32_t n) { mStrips.mNumTS = n; }
    // Appends a strip to this frame's queue; false (and nothing written)
    // when the queue is full.
    bool QueueStrip(MeshStrip* strip);
    const StripList& GetStripList() const { return mStrips; }

    // ---- Lighting ----
    template <class SceneT, class LightT>
    void ComputeLighting(SceneT* scene, LightT* light);
    template <class LightT>
    const MaterialLightBlock* SetLightDirection(LightT* light, bool transform, const float* matrix);
    const MaterialLightBlock& GetLightBlock() const { return mLightBlock; }

private:
    // The library file's reader and writer work on the fields directly.
    friend class MaterialLib;

    MaterialLevel* Level(int32_t level);
    const MaterialLevel* Level(int32_t level) const;
    float* Color(int32_t component);
    const float* Color(int32_t component) const;
    void NewStripArray();

    char mName[kNameSize] = {};
    char mUniqueSuffix[5] = {};
    float mDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mEmissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    MaterialLightBlock mLightBlock;
    StripList mStrips;
    int32_t mRefCount = 0;
    uint32_t mUserValue[2] = {0, 0};
    uint32_t mSrcBlend = 2;
    uint32_t mDestBlend = 1;
    float mPower = 1.0f;
    int32_t mCurrentLevel = 1;
    int32_t mStageCount = 0;
    TextureStage* mStages = nullptr;
    MaterialLevel mLevels[3];
    int32_t mStageBegin = 0;
    int32_t mStageEnd = 0;
    uint8_t mExtra[32] = {};
    ReflectionMapper* mReflectionMapper = nullptr;
    // Loaded with nothing to load (its level uses no stages): the
    // not-loaded flag stays, yet its users' references are to be dropped.
    bool mLoadedWithoutStages = false;
};

template <class SceneT, class LightT>
void Material::ComputeLighting(SceneT* scene, LightT* light) {
    float out[4] = {};
    GraphicsMath::AmbientColor<SceneT, LightT, Material>(scene, light, this, out);
    for (int i = 0; i < 3; ++i) mLightBlock.v[0][i] = out[i];
    mLightBlock.v[0][3] = mDiffuse[3];
    GraphicsMath::DiffuseColor<LightT, Material>(light, this, out);
    for (int i = 0; i < 3; ++i) mLightBlock.v[1][i] = out[i];
    mLightBlock.v[1][3] = 0.0f;
    GraphicsMath::SpecularColor<LightT, Material>(light, this, out);
    for (int i = 0; i < 3; ++i) mLightBlock.v[3][i] = out[i];
    mLightBlock.v[3][3] = mPower;
}

template <class LightT>
const MaterialLightBlock* Material::SetLightDirection(LightT* light, bool transform, const float* matrix) {
    if (!light) return &mLightBlock;
    const float* d = light->GetDirection();
    float negated[3] = {-d[0], -d[1], -d[2]};
    if (transform && matrix) {
        float out[3];
        GraphicsMath::TransformPoint(negated, out, matrix);
        for (int i = 0; i < 3; ++i) negated[i] = out[i];
    }
    for (int i = 0; i < 3; ++i) mLightBlock.v[2][i] = negated[i];
    return &mLightBlock;
}

// What the renderer sets before it draws a material's strips: the render
// flags of its current level, its blend pair and the alpha reference of the
// level's first stage (0 for a level without stages).
void GetMaterialRenderState(const Material* material, uint32_t* flags, uint32_t* blendPair, uint32_t* alphaRef);

// What the renderer layer needs of this one; the engine core installs it.
ShadingHooks ShadingLayerHooks();
