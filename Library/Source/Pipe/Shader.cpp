/*
 * Implements the technique object: its texts, its ordered passes, its property table and its
 * bookkeeping per render bucket. Passes are borrowed pointers, while the long description and the
 * material lists are owned and freed by Clear, which the destructor calls. Draw code asks
 * GetPassRange which passes apply and then fetches the shaders of each pass. Bucket accessors
 * check their index, so a bad bucket reads as null or 0 and writes nothing.
 */
#include "Shader.h"

#include <cstring>

#include "ErrorReporter.h"
#include "PixelShader.h"
#include "Scene.h"
#include "VertexShader.h"

// A room of zero or less gives capacity 0 and no array, and Append then refuses everything. The
// entries start as null.
MaterialList::MaterialList(int32_t room) : capacity(room > 0 ? room : 0) {
    if (capacity) materials = new Material*[capacity]();
}

MaterialList::~MaterialList() {
    // Only the array goes; the materials belong to others.
    delete[] materials;
}

bool MaterialList::Append(Material* material) {
    if (count >= capacity) return false;
    materials[count++] = material;
    return true;
}

Shader::Shader() = default;

Shader::~Shader() {
    Clear();
}

// Null texts leave the present ones alone, but the level is set on every call.
int32_t Shader::SetInfo(const char* name, int32_t level, const char* description, const char* longDescription) {
    if (name) CopyString(mName, name, kNameSize - 1);
    if (description) CopyString(mDescription, description, kNameSize - 1);
    mLevel = level;
    if (longDescription) {
        delete[] mLongDescription;
        const size_t n = std::strlen(longDescription);
        // One character more than strlen, so that the memcpy brings the terminator along.
        mLongDescription = new char[n + 1];
        std::memcpy(mLongDescription, longDescription, n + 1);
    }
    return VX_OK;
}

int32_t Shader::Clear() {
    mName[0] = mDescription[0] = '\0';
    mLevel = 0;
    delete[] mLongDescription;
    mLongDescription = nullptr;
    mVertexPasses.Clear();
    mPixelPasses.Clear();
    for (MaterialList*& list : mMaterialLists) {
        delete list;
        list = nullptr;
    }
    return VX_OK;
}

int32_t Shader::AppendPass(int32_t, VertexShader* vertexShader, PixelShader* pixelShader) {
    if (vertexShader) mVertexPasses.Add(vertexShader, false);
    if (pixelShader) mPixelPasses.Add(pixelShader, false);
    ++mPassCount;
    return VX_OK;
}

VertexShader* Shader::GetVertexShader(int32_t variant, int32_t pass) const {
    if (pass < 0 || pass >= kMaxPasses) return nullptr;
    VertexShader* shader = mVertexPasses.GetAtOrNull(pass);
    if (!shader) return nullptr;
    if (variant == 0) return shader;
    if (variant != 1 && variant != 2) return nullptr;
    VertexShader* alternative = shader->GetVariant(variant);
    // A pass without the wanted variant falls back to its base shader, so the caller cannot tell
    // from the result that the variant is missing.
    return alternative ? alternative : shader;
}

PixelShader* Shader::GetPixelShader(int32_t pass) const {
    if (pass < 0 || pass >= kMaxPasses) return nullptr;
    return mPixelPasses.GetAtOrNull(pass);
}

void Shader::GetPassRange(const Scene* scene, int32_t, int32_t* firstPass, int32_t* passCount) const {
    // With active omni lights and 3 passes the result is count 3 and first pass 2; without lights,
    // or without a scene, it is count 1 and first pass 0.
    const int32_t count = scene && scene->GetNumActiveOmniLights() > 0 ? mPassCount : 1;
    if (passCount) *passCount = count;
    if (firstPass) *firstPass = count > 0 ? count - 1 : 0;
}

void Shader::SetDowngradeName(const char* name) {
    CopyString(mDowngradeName, name, kNameSize - 1);
}

void Shader::SetUpgradeName(const char* name) {
    CopyString(mUpgradeName, name, kNameSize - 1);
}

int32_t Shader::SetProp(int32_t i, uint32_t type, intptr_t value) {
    if (i < 0 || i >= kMaxEntries) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid shader prop index");
        return VX_FAIL;
    }
    ShaderProp& entry = mOwnProps[i];
    // The type is stored before the value and even when it is none of the four, in which case no
    // value is written.
    entry.SetType(type);
    switch (type) {
        case SHADERPROP_INT: entry.SetIntValue(int32_t(value)); break;
        // The value arrives as a whole number, so 5 becomes 5.0f and fractions cannot be passed
        // this way.
        case SHADERPROP_FLOAT: entry.SetFloatValue(float(int32_t(value))); break;
        case SHADERPROP_COLOR:
            // For a colour the value is a pointer to its bytes; a null one sets the type only.
            if (value) entry.SetColorValue(reinterpret_cast<const uint8_t*>(value));
            break;
        case SHADERPROP_RAW: entry.SetValue(uint32_t(value)); break;
        default: break;
    }
    return VX_OK;
}

int32_t Shader::GetProp(int32_t i, void* out) const {
    if (i < 0 || i >= kMaxEntries) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid shader prop index");
        return VX_FAIL;
    }
    if (!out) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid shader prop pointer");
        return VX_FAIL;
    }
    const ShaderProp& entry = mOwnProps[i];
    const uint32_t type = entry.GetType();
    if (type >= SHADERPROP_INT && type <= SHADERPROP_RAW) {
        const uint32_t raw = entry.GetValue();
        // Copies the 32 raw bits whatever the type, so out needs room for 4 bytes. An entry of
        // another type leaves out untouched and still returns VX_OK.
        std::memcpy(out, &raw, 4);
    }
    return VX_OK;
}

int32_t Shader::GetRegisteredCount(int32_t bucket) const {
    return ValidBucket(bucket) ? mRegistered[bucket] : 0;
}
MaterialList* Shader::GetBucketMaterials(int32_t bucket) const {
    return ValidBucket(bucket) ? mMaterialLists[bucket] : nullptr;
}
BucketEntry* Shader::GetBucketEntry(int32_t bucket) const {
    return ValidBucket(bucket) ? mBucketEntries[bucket] : nullptr;
}
void Shader::SetBucketEntry(int32_t bucket, BucketEntry* entry) {
    if (ValidBucket(bucket)) mBucketEntries[bucket] = entry;
}
void Shader::SetBucketValue(int32_t value, int32_t bucket) {
    if (ValidBucket(bucket)) mBucketValues[bucket] = value;
}
int32_t Shader::GetBucketValue(int32_t bucket) const {
    return ValidBucket(bucket) ? mBucketValues[bucket] : 0;
}
void Shader::SetBucketMark(int32_t bucket, uint8_t value) {
    if (ValidBucket(bucket)) mBucketMarks[bucket] = value;
}
uint8_t Shader::GetBucketMark(int32_t bucket) const {
    return ValidBucket(bucket) ? mBucketMarks[bucket] : 0;
}

// Does not check the bucket, so callers must pass 0 to 4 and have mRegistered up to date.
// Materials already queued are dropped with the old list, and a count of 0 leaves null.
void Shader::RemakeMaterialList(int32_t bucket) {
    delete mMaterialLists[bucket];
    mMaterialLists[bucket] = mRegistered[bucket] > 0 ? new MaterialList(mRegistered[bucket]) : nullptr;
}
