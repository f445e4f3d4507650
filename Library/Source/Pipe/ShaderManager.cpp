/*
 * Keeps the vertex and pixel shaders in two lists, prepares the samplers of each pixel shader as
 * it is added, and answers lookups by name, description or index. A lookup runs in three steps: a
 * matcher is chosen, FindIn walks the list with it, and Answer writes the result or null through
 * the caller's pointer. The constant caches are one global, apart from the lists, and
 * InitShaderCaches resets them. ReleaseAll is the step that deletes shaders, so it has to run
 * before the manager is destroyed.
 */
#include "ShaderManager.h"

#include <cstring>

#include "ShaderSampler.h"

ShaderConstantCache TheShaderConstants;

namespace {

// The description up to its first ":" equals key (compared on the text as
// stored; nothing is cut).
bool DescriptionMatches(const char* description, const char* key) {
    // A null key matches nothing, which lets ByDesc pass its argument on unchecked. The
    // description itself must not be null. For "glow:two stages" the key "glow" matches; "glo"
    // fails on length, and a key containing ":" can never match.
    if (!key) return false;
    const char* colon = std::strchr(description, ':');
    const size_t n = colon ? size_t(colon - description) : std::strlen(description);
    return std::strlen(key) == n && std::strncmp(description, key, n) == 0;
}

template <class T, class Match>
T* FindIn(tsList<T>& list, Match match) {
    // Next takes no argument, so the position belongs to the list: match must not walk or change
    // the same list. The first match wins when several shaders share a name or description.
    for (T* shader = list.First(); shader; shader = list.Next())
        if (match(shader)) return shader;
    return nullptr;
}

template <class T>
T* ByName(tsList<T>& list, const char* name) {
    if (!name) return nullptr;
    return FindIn(list, [&](T* s) { return std::strcmp(s->GetName(), name) == 0; });
}
template <class T>
T* ByDesc(tsList<T>& list, const char* description) {
    return FindIn(list, [&](T* s) { return DescriptionMatches(s->GetDescription(), description); });
}
template <class T>
T* ByIndex(tsList<T>& list, int32_t index) {
    // Compares each shader's own GetIndex, not its place in the list. With three shaders only 0, 1
    // and 2 are searched for; other values give null without a walk.
    if (index < 0 || index >= list.Num()) return nullptr;
    return FindIn(list, [&](T* s) { return s->GetIndex() == index; });
}

template <class T, class Out, class Get>
void Answer(T* found, Out** out, Get get) {
    // A miss overwrites *out with null, so no stale pointer survives. The getter runs only on a
    // shader that was found.
    if (out) *out = found ? get(found) : nullptr;
}

int32_t SetSamplerCodes(PixelShader* shader, std::initializer_list<int32_t> codes,
                        void (ShaderSampler::*set)(int32_t)) {
    if (!shader) return 0;
    int32_t i = 0;
    for (int32_t code : codes) {
        // Codes past the last sampler are dropped, and samplers past the last code keep what they
        // had: three codes on a two-sampler shader set samplers 0 and 1.
        if (i >= shader->GetSamplerCount()) break;
        (shader->GetSampler(i)->*set)(code);
        ++i;
    }
    return shader->GetSamplerCount();
}

}  // namespace

ShaderManager::~ShaderManager() {
    mVertexShaders.Clear();
    mPixelShaders.Clear();
}

int32_t ShaderManager::InitShaderCaches(int32_t vertexCode, int32_t pixelCode, bool) {
    TheShaderConstants.vertexCode = vertexCode;
    TheShaderConstants.pixelCode = pixelCode;
    // Clears 96 of the 256 vertex registers, 1536 bytes; registers 96 to 255 keep their contents.
    // The pixel cache below is cleared whole.
    std::memset(TheShaderConstants.vertex, 0, sizeof(float) * 4 * 96);
    std::memset(TheShaderConstants.pixel, 0, sizeof TheShaderConstants.pixel);
    return 0;
}

void ShaderManager::ReleaseAll() {
    // First is asked again on each turn because the previous shader is gone by then. Remove must
    // come before delete, or the list would still hold a pointer to freed memory, and it is also
    // what lets the loop end.
    while (VertexShader* shader = mVertexShaders.First()) {
        shader->Release();
        mVertexShaders.Remove(shader, false);
        delete shader;
    }
    while (PixelShader* shader = mPixelShaders.First()) {
        shader->Release();
        mPixelShaders.Remove(shader, false);
        delete shader;
    }
}

bool ShaderManager::AddVertexShader(VertexShader* shader) {
    return shader && mVertexShaders.Add(shader, false);
}

bool ShaderManager::AddPixelShader(PixelShader* shader, int32_t samplerCount) {
    if (!shader) return false;
    mPixelShaders.Add(shader, false);
    // A shader without samplers (the built-in "none", a program that reads
    // no texture) already has what it asks for: refusing the count would
    // leave a failure recorded at every engine start.
    if (samplerCount != 0) shader->SetSamplerCount(samplerCount);
    // Over the samplers the shader really has: a refused count leaves none.
    for (int32_t i = 0; i < shader->GetSamplerCount(); ++i)
        shader->GetSampler(i)->Init(uint32_t(i), 0, 0, 0, 0, 0.0f, 0, false);
    return true;
}

int32_t ShaderManager::SetSamplerStageTypes(PixelShader* shader, std::initializer_list<int32_t> codes) {
    // The member pointer picks which code is written; the loop and its limits are shared with
    // SetSamplerStageBlends.
    return SetSamplerCodes(shader, codes, &ShaderSampler::SetStageType);
}

int32_t ShaderManager::SetSamplerStageBlends(PixelShader* shader, std::initializer_list<int32_t> codes) {
    return SetSamplerCodes(shader, codes, &ShaderSampler::SetStageBlend);
}

// ---- Lookups ----
namespace {
auto VertexDevice = [](VertexShader* s) { return s->GetDeviceShader(); };
auto PixelDevice = [](PixelShader* s) { return s->GetDeviceShader(); };
auto Self = [](auto* s) { return s; };
}  // namespace

void ShaderManager::FindVertexShaderByName(const char* name, VertexShader** out) {
    Answer(ByName(mVertexShaders, name), out, Self);
}
void ShaderManager::FindVertexShaderByDesc(const char* description, VertexShader** out) {
    Answer(ByDesc(mVertexShaders, description), out, Self);
}
void ShaderManager::FindVertexShaderByIndex(int32_t index, VertexShader** out) {
    Answer(ByIndex(mVertexShaders, index), out, Self);
}
void ShaderManager::GetDeviceVertexShaderByName(const char* name, IDirect3DVertexShader9** out) {
    // Null in *out has two meanings here: no shader matched, or the one that did returned a null
    // device shader. FindVertexShaderByName tells them apart.
    Answer(ByName(mVertexShaders, name), out, VertexDevice);
}
void ShaderManager::GetDeviceVertexShaderByDesc(const char* description, IDirect3DVertexShader9** out) {
    Answer(ByDesc(mVertexShaders, description), out, VertexDevice);
}
void ShaderManager::GetDeviceVertexShaderByIndex(int32_t index, IDirect3DVertexShader9** out) {
    Answer(ByIndex(mVertexShaders, index), out, VertexDevice);
}
void ShaderManager::FindPixelShaderByName(const char* name, PixelShader** out) {
    Answer(ByName(mPixelShaders, name), out, Self);
}
void ShaderManager::FindPixelShaderByDesc(const char* description, PixelShader** out) {
    Answer(ByDesc(mPixelShaders, description), out, Self);
}
void ShaderManager::FindPixelShaderByIndex(int32_t index, PixelShader** out) {
    Answer(ByIndex(mPixelShaders, index), out, Self);
}
void ShaderManager::GetDevicePixelShaderByName(const char* name, IDirect3DPixelShader9** out) {
    Answer(ByName(mPixelShaders, name), out, PixelDevice);
}
void ShaderManager::GetDevicePixelShaderByDesc(const char* description, IDirect3DPixelShader9** out) {
    Answer(ByDesc(mPixelShaders, description), out, PixelDevice);
}
void ShaderManager::GetDevicePixelShaderByIndex(int32_t index, IDirect3DPixelShader9** out) {
    Answer(ByIndex(mPixelShaders, index), out, PixelDevice);
}
