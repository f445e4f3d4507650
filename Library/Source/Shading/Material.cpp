// Index
//   Construction
//   Stages and levels
//   Names, colours, blend
//   Textures
//   Users and references
#include "Material.h"

#include <cctype>
#include <cstring>

#include "EngineState.h"
#include "PipeState.h"
#include "GraphicsTexture.h"
#include "MaterialLib.h"
#include "VideoFile.h"

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------
Material::Material() {
    // The defaults include MATF_NOTLOADED but not MATF_INLIBRARY, and LoadTextures does its work
    // only when both are set, so a material outside a library loads nothing.
    mFlags = MATF_DEFAULTS;
}

Material::~Material() {
    delete[] mStrips.strips;
    // Owners call FreeStages first; this only keeps the array from leaking.
    for (int32_t i = 0; i < mStageCount; ++i) g_MaterialLib.RemoveAnimatedStage(&mStages[i]);
    TextureStage::DestroyArray(mStages);
}

// ---------------------------------------------------------------------------
// Stages and levels
// ---------------------------------------------------------------------------
int32_t Material::SetNumStages(int32_t n) {
    // A negative count changes nothing and still reports success; only 0 clears the array.
    if (n < 0) return VX_OK;
    if (n == 0) {
        // The animated-stage list holds pointers into this array, so the entries must go before
        // the array is destroyed.
        for (int32_t i = 0; i < mStageCount; ++i) g_MaterialLib.RemoveAnimatedStage(&mStages[i]);
        TextureStage::DestroyArray(mStages);
        mStages = nullptr;
        mStageCount = 0;
        return VX_OK;
    }
    if (n > kMaxStages) {
        ReportError(VX_FAIL, "Too many textures stages specified for material %s", mName);
        return VX_FAIL;
    }
    // The array is not resized in place: a caller that wants another count has to pass 0 first,
    // which drops the present stages.
    if (mStages) {
        ReportError(VX_FAIL, "Number of textures stages already set for material %s", mName);
        return VX_FAIL;
    }
    mStages = TextureStage::CreateArray(n);
    mStageCount = n;
    return VX_OK;
}

// The range check that the loading and texture-changing code relies on: an index outside the
// array, or a material without stages, gives null.
TextureStage* Material::GetStage(int32_t i) const {
    return mStages && i >= 0 && i < mStageCount ? &mStages[i] : nullptr;
}

// Turns a level number from 1 to 3 into its entry at index 0 to 2. With mCurrentLevel at 2,
// kCurrentLevel gives mLevels[1]. Level 0 or a current level out of range gives null, which the
// callers must test.
MaterialLevel* Material::Level(int32_t level) {
    if (level == kCurrentLevel) level = mCurrentLevel;
    return level >= 1 && level <= 3 ? &mLevels[level - 1] : nullptr;
}

const MaterialLevel* Material::Level(int32_t level) const {
    return const_cast<Material*>(this)->Level(level);
}

int32_t Material::GetFirstStage(int32_t level) const {
    const MaterialLevel* l = Level(level);
    return l ? l->firstStage : 0;
}

// The index is stored without a check against the stage count; LoadTextures and SetStageTexture
// find a bad one later, when GetStage returns null.
void Material::SetFirstStage(int32_t level, int32_t index) {
    if (MaterialLevel* l = Level(level)) l->firstStage = index;
}

int32_t Material::GetNumLevelStages(int32_t level) const {
    const MaterialLevel* l = Level(level);
    return l ? l->numStages : 0;
}

void Material::SetNumLevelStages(int32_t level, int32_t count) {
    if (MaterialLevel* l = Level(level)) l->numStages = count;
}

void Material::SetShaderName(int32_t level, const char* name) {
    // Unlike the getter, this takes only 1 to 3: kCurrentLevel is ignored here, so a caller must
    // pass the real level number.
    if (level < 1 || level > 3 || !name) return;
    CopyString(mLevels[level - 1].shaderName, name, MaterialLevel::kNameSize - 1);
}

const char* Material::GetShaderName(int32_t level) const {
    const MaterialLevel* l = Level(level);
    return l ? l->shaderName : nullptr;
}

void Material::SetLevelProp(int32_t level, int32_t i, const ShaderProp& prop) {
    // Eight properties per level, index 0 to 7; anything outside is dropped silently, and
    // kCurrentLevel is not accepted.
    if (level >= 1 && level <= 3 && i >= 0 && i < 8) mLevels[level - 1].props[i] = prop;
}

const ShaderProp* Material::GetLevelProp(int32_t level, int32_t i) const {
    return level >= 1 && level <= 3 && i >= 0 && i < 8 ? &mLevels[level - 1].props[i] : nullptr;
}

ShaderProp* Material::GetLevelProp(int32_t level, int32_t i) {
    return level >= 1 && level <= 3 && i >= 0 && i < 8 ? &mLevels[level - 1].props[i] : nullptr;
}

uint32_t Material::GetRenderFlags(int32_t level) const {
    // Here the current level is asked for with 0, not with kCurrentLevel; 99 falls through the
    // range test and reads 0.
    if (level == 0) level = mCurrentLevel;
    return level >= 1 && level <= 3 ? mLevels[level - 1].renderFlags : 0;
}

void Material::SetRenderFlags(uint32_t flags, int32_t level) {
    if (level == 0) level = mCurrentLevel;
    if (level < 1 || level > 3) return;
    // Setting level 2 writes levels 2 and 3 and leaves level 1 alone, so different flags per level
    // have to be set from the lowest level upward.
    for (int32_t l = level; l <= 3; ++l) mLevels[l - 1].renderFlags = flags;
}

void Material::SetReflectionMapper(ReflectionMapper* mapper) {
    // Null does not detach a mapper; ClearReflectionMapper does that.
    if (!mapper) return;
    mReflectionMapper = mapper;
    for (int32_t i = 0; i < mStageCount; ++i) {
        // Only the first cube-map stage found is switched to the live type; the mapper is kept
        // even when no such stage exists.
        if (mStages[i].GetType() == STAGE_CUBEMAP) {
            mStages[i].SetType(STAGE_LIVECUBE);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Names, colours, blend
// ---------------------------------------------------------------------------
void Material::SetName(const char* name) {
    CopyName(name);
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
    // be. A null name leaves the old one in place, upper-cased.
    for (char* c = mName; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
}

void Material::CopyName(const char* name) {
    if (name) CopyString(mName, name, kNameSize - 1);
}

void Material::SetUniqueSuffix(const char* suffix) {
    // Null clears the suffix, whereas CopyName ignores a null name.
    CopyString(mUniqueSuffix, suffix ? suffix : "", 4);
}

// The single place that maps a component code to its four floats, in the order red, green, blue,
// alpha. An unknown code gives null, and the setters and getters then do nothing.
float* Material::Color(int32_t component) {
    switch (component) {
        case MATCOLOR_AMBIENT: return mAmbient;
        case MATCOLOR_DIFFUSE: return mDiffuse;
        case MATCOLOR_SPECULAR: return mSpecular;
        case MATCOLOR_EMISSIVE: return mEmissive;
        default: return nullptr;
    }
}

const float* Material::Color(int32_t component) const {
    return const_cast<Material*>(this)->Color(component);
}

// Takes 0xRRGGBB and leaves alpha as it was. For example 0xFF8000 becomes 1.0, about 0.502 and
// 0.0.
void Material::SetColor(int32_t component, uint32_t rgb) {
    if (float* c = Color(component)) {
        c[0] = float((rgb >> 16) & 0xFF) / 255.0f;
        c[1] = float((rgb >> 8) & 0xFF) / 255.0f;
        c[2] = float(rgb & 0xFF) / 255.0f;
    }
}

void Material::SetColorRGB(int32_t component, int32_t r, int32_t g, int32_t b) {
    // The channels are added without masking, so each must lie within 0 to 255; a green of 256
    // would add 1 to red.
    SetColor(component, (uint32_t(r) << 16) + (uint32_t(g) << 8) + uint32_t(b));
}

void Material::SetAlpha(int32_t component, int32_t alpha) {
    if (float* c = Color(component)) c[3] = float(alpha) / 255.0f;
}

void Material::SetAlphaFloat(int32_t component, float alpha) {
    if (float* c = Color(component)) c[3] = alpha;
}

void Material::SetColorFloats(int32_t component, const float rgba[4]) {
    // Copies alpha as well, unlike SetColor, and needs four readable floats.
    if (float* c = Color(component)) std::memcpy(c, rgba, sizeof(float) * 4);
}

void Material::GetColor(int32_t component, float out[3]) const {
    if (const float* c = Color(component); c && out) std::memcpy(out, c, sizeof(float) * 3);
}

void Material::GetColorComponents(int32_t component, float* red, float* green, float* blue) const {
    const float* c = Color(component);
    if (!c) return;
    if (red) *red = c[0];
    if (green) *green = c[1];
    if (blue) *blue = c[2];
}

void Material::GetAlpha(int32_t component, float* out) const {
    if (const float* c = Color(component); c && out) *out = c[3];
}

// Float to integer by x 255, truncated toward zero; values outside the range
// the conversion can hold read 0.
static uint32_t ToByteValue(float v) {
    // The range test comes before the cast because converting a float that does not fit an int32_t
    // is undefined; NaN fails both comparisons and reads 0. As examples, 1.0 gives 255 and 0.5
    // gives 127, from 127.5.
    const float scaled = v * 255.0f;
    return scaled > -2147483648.0f && scaled < 2147483648.0f ? uint32_t(int32_t(scaled)) : 0u;
}

int32_t Material::GetAlphaByte(int32_t component, int32_t* out) const {
    const float* c = Color(component);
    // An unknown component returns 0 and leaves out untouched, so the return value alone cannot
    // tell it from a zero alpha.
    if (!c) return 0;
    const int32_t v = int32_t(ToByteValue(c[3]));
    if (out) *out = v;
    return v;
}

void Material::GetColorARGB(int32_t component, uint32_t* out) const {
    const float* c = Color(component);
    // Packs as 0xAARRGGBB: alpha 1.0 with red 1.0, green 0.5 and blue 0.0 gives 0xFFFF7F00.
    if (!c || !out) return;
    // Not clamped: a channel above 1.0 spills into the next byte, as the
    // packed form always has.
    *out = (ToByteValue(c[3]) << 24) + (ToByteValue(c[0]) << 16) + (ToByteValue(c[1]) << 8) + ToByteValue(c[2]);
}

void Material::SetBlend(uint32_t src, uint32_t dest) {
    mSrcBlend = src;
    mDestBlend = dest;
    // The pair 2 and 1 is the one a new material starts with; any other marks the material
    // blended. Going back to that pair does not clear the flag.
    if (src != 2 || dest != 1) SetFlags(MATF_BLENDED);
}

void Material::GetBlend(uint32_t* src, uint32_t* dest) const {
    if (src) *src = mSrcBlend;
    if (dest) *dest = mDestBlend;
}

void Material::SetUserValue(uint32_t value, int32_t index) {
    if (index == 0 || index == 1) mUserValue[index] = value;
}

void Material::GetUserValue(uint32_t* out, int32_t index) const {
    if (out && (index == 0 || index == 1)) *out = mUserValue[index];
}

void Material::SetExtra(const uint8_t extra[32]) {
    // Copies exactly 32 bytes, so the source must be that long and not null.
    std::memcpy(mExtra, extra, sizeof mExtra);
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------
int32_t Material::LoadTextures() {
    // Both bits must be set. A material already loaded, or not in a library, counts as success
    // without any work, so the library can walk over its materials repeatedly.
    if ((mFlags & (MATF_INLIBRARY | MATF_NOTLOADED)) != (MATF_INLIBRARY | MATF_NOTLOADED)) return VX_OK;
    const int32_t first = GetFirstStage(kCurrentLevel);
    const int32_t count = GetNumLevelStages(kCurrentLevel);
    // Recorded for UnloadTextures: with no stages the loop below does not run, MATF_NOTLOADED
    // stays set, and the flag alone would look like a material never loaded.
    mLoadedWithoutStages = count <= 0;
    for (int32_t i = first; i < first + count; ++i) {
        // The range comes from a file: a stage outside the array is an error,
        // never a read past it.
        TextureStage* stage = GetStage(i);
        if (!stage) {
            ReportError(VX_FAIL, "Error loading texture %s for material %s", "", mName);
            DispatchLastError();
            return VX_FAIL;
        }
        if (stage->Load(mName, mUniqueSuffix, mPower, true) != VX_OK) return VX_FAIL;
        ClearFlags(MATF_NOTLOADED);
    }
    return VX_OK;
}

// Each call on a loaded material gives up one reference, and the textures go only when the count
// reaches 0. With two references the first call returns VX_NOTFOUND and the second unloads.
int32_t Material::UnloadTextures() {
    if (mFlags & MATF_NOTLOADED) {
        // Loading leaves the flag set when the level uses no stages; such a
        // material still has its users, and their references must go too,
        // or the library would never let go of it. One never loaded, or
        // without references left, is already unloaded.
        if (!mLoadedWithoutStages || GetRefCount() < 1 || Release() > 0) return VX_NOTFOUND;
        mLoadedWithoutStages = false;
        SetFlags(MATF_INLIBRARY);
        return VX_OK;
    }
    if (Release() > 0) return VX_NOTFOUND;
    for (int32_t i = 0; i < mStageCount; ++i) mStages[i].ReleaseTextures(true);
    // Both flags are set so that a later LoadTextures passes its test and can load the textures
    // again.
    SetFlags(MATF_INLIBRARY | MATF_NOTLOADED);
    return VX_OK;
}

int32_t Material::SetStageTexture(int32_t n, const char* newName) {
    // n counts from the first stage of the current level: with that level starting at stage 3, n
    // of 1 changes stage 4.
    TextureStage* stage = GetStage(GetFirstStage(kCurrentLevel) + n);
    if (!stage || !newName) {
        ReportError(VX_FAIL, "Error loading texture %s for material %s", newName ? newName : "", mName);
        return VX_FAIL;
    }
    char oldName[TextureStage::kNameSize];
    // Copied before the name is replaced, so that a failed load can put both the name and the old
    // textures back.
    CopyString(oldName, stage->GetName(), TextureStage::kNameSize - 1);
    // The old array is let go only once the new one is in.
    GraphicsTexture* old = stage->TakeTextures();
    stage->SetTextureName(newName);
    if (stage->Load(mName, mUniqueSuffix, mPower, false) != VX_OK) {
        stage->SetTextureName(oldName);
        stage->PutTextures(old);
        return VX_FAIL;
    }
    if (old) ReleaseTexture(old);
    return VX_OK;
}

// Gives back what the stages hold, then the arrays. Pointers and counts are reset, so a second
// call or the destructor finds nothing left to free. mMaxTS is kept, and QueueStrip refuses strips
// until a user change makes a new array.
void Material::FreeStages() {
    delete[] mStrips.strips;
    mStrips.strips = nullptr;
    mStrips.mNumTS = 0;
    for (int32_t i = 0; i < mStageCount; ++i) {
        mStages[i].DeleteVideo();
        // Must precede DestroyArray, or the library's animated list would point into freed memory.
        g_MaterialLib.RemoveAnimatedStage(&mStages[i]);
        mStages[i].ReleaseTextures(false);
    }
    TextureStage::DestroyArray(mStages);
    mStages = nullptr;
    mStageCount = 0;
}

// ---------------------------------------------------------------------------
// Users and references
// ---------------------------------------------------------------------------
int32_t Material::Release() {
    // The count does not go below 0, and a material without references also returns 0, just like
    // one that has dropped its last.
    if (mRefCount < 1) return 0;
    return --mRefCount;
}

void Material::NewStripArray() {
    delete[] mStrips.strips;
    // Sized from mMaxTS and zeroed: three users get four pointers, of which QueueStrip fills at
    // most three. Strips already queued are forgotten, so users should not change between queueing
    // and drawing.
    mStrips.strips = mStrips.mMaxTS > 0 ? new MeshStrip*[size_t(mStrips.mMaxTS) + 1]() : nullptr;
    mStrips.mNumTS = 0;
}

void Material::AddUser() {
    // A user brings both a reference and one place in the queue.
    AddRef();
    ++mStrips.mMaxTS;
    NewStripArray();
}

void Material::RemoveUser() {
    // Gives back only the queue place; the reference taken by AddUser is dropped separately,
    // through Release or UnloadTextures.
    if (mStrips.mMaxTS > 0) --mStrips.mMaxTS;
    NewStripArray();
}

bool Material::QueueStrip(MeshStrip* strip) {
    // Covers a missing array, a negative count set through SetNumTS and a full queue, so the write
    // below stays within mMaxTS entries.
    if (!mStrips.strips || mStrips.mNumTS < 0 || mStrips.mNumTS >= mStrips.mMaxTS) {
        ReportError(VX_FAIL, "%s", "list->mNumTS < (list->mMaxTS)");
        return false;
    }
    mStrips.strips[mStrips.mNumTS++] = strip;
    return true;
}
