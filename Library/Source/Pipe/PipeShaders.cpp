// The renderer's shader set: the built-in shaders, the shader description
// files of the search paths and of the core shader archive, techniques and
// their passes, and lookup by name or legacy code.
#include <cstring>

#include "AsciiCase.h"
#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KeywordFile.h"
#include "LegacyShaderNames.h"
#include "MemFile.h"
#include "SearchPath.h"
#include "Shader.h"
#include "WinFind.h"

namespace {

struct BuiltInShader {
    const char* name;
    // What FindShader compares with its level argument. It runs one above the number in the name
    // (L1USEVERTEXONLY has 2), while the screen space shader has 0 and so is found only by a
    // search that accepts any level.
    int32_t level;
    const char* description;
    const char* vertexShader;
    const char* pixelShader;
    const char* longDescription;
    bool isPublic;
    const char* failure;
};

// The vertex and pixel shader names in a row must belong to shaders that InitShaders has
// registered before it walks this table; otherwise SetShaderPass refuses the row and InitShaders
// fails with the row's failure text.
const BuiltInShader kBuiltIns[] = {
    {"L0SCREENT0", 0, "Screen space", "fvf_screenT0", "default", "Screen space shader", false,
     "Error creating screen space shader"},
    {"L0NOLIGHTING", 1, "Default", "default", "default", "Level 0 multitexture - one texture.", true,
     "Error creating level 0 default shader"},
    {"L1USEVERTEXONLY", 2, "Default", "default", "none", "Default to Level 0.", true,
     "Error creating level 1 default shader"},
    {"L2USEVERTEXPIXEL", 3, "Default", "default", "none", "Default to Level 1.", true,
     "Error creating level 2 default shader"},
};

// Parses one file's text with the renderer's parser; the file is closed.
int32_t ParseShaderText(GraphicsPipe* pipe, MemFile* file) {
    // The keyword file borrows the bytes of the open file instead of copying them, so the file may
    // be closed only after LoadShaderFile has returned.
    KeywordFile keys;
    keys.mData = reinterpret_cast<const char*>(file->mData);
    keys.mSize = int32_t(file->mSize);
    keys.mPos = 0;
    const int32_t result = pipe->LoadShaderFile(&keys);
    EngineObject::CloseMemFile(file);
    if (result != VX_OK) ErrorReporter::DispatchLastError();
    return result;
}

// Reads the loose ".GFX" files of every global search path.
int32_t LoadFolderShaderFiles(GraphicsPipe* pipe) {
    for (int32_t i = 0; i < EngineObject::NumSearchPaths(false); ++i) {
        SearchPath* path = EngineObject::GetSearchPath(i, false);
        if (!path) continue;
        char pattern[SearchPath::kMaxPath + 8];
        snprintf(pattern, sizeof pattern, "%s\\%s", path->Path(), "*.GFX");
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA(pattern, &found);
        // A path without a matching file, or one that does not exist, is no error; the next path
        // is tried.
        if (search == INVALID_HANDLE_VALUE) continue;
        // Carries a failure out of the inner loop instead of returning there, so that FindClose
        // runs on success and failure alike.
        int32_t result = VX_OK;
        do {
            // A folder that happens to match is no file to read.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The search yields the bare file name without its folder, so finding the file again
            // is left to OpenMemFile.
            MemFile* file = EngineObject::OpenMemFile(found.cFileName);
            if (!file) {
                ErrorReporter::ReportError(VX_FAIL, "Error opening shader file %s", found.cFileName);
                result = VX_FAIL;
                break;
            }
            if (ParseShaderText(pipe, file) != VX_OK) {
                result = VX_FAIL;
                break;
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
        if (result != VX_OK) return result;
    }
    return VX_OK;
}

// Reads every member of the open archive whose name contains ".GFX".
int32_t LoadArchiveShaderFiles(GraphicsPipe* pipe, KAVFile* archive) {
    for (uint32_t i = 0; i < archive->mCount; ++i) {
        KAVEntry* entry = archive->GetEntry(int32_t(i));
        // The test is case-sensitive and not tied to the end of the name: "A.GFX" and "A.GFX.BAK"
        // are read, "a.gfx" is skipped.
        if (!entry || !std::strstr(entry->mName, ".GFX")) continue;
        MemFile* file = EngineObject::OpenMemFile(entry->mName);
        if (!file) {
            ErrorReporter::ReportError(VX_FAIL, "Error opening shader file %s", entry->mName);
            return VX_FAIL;
        }
        if (ParseShaderText(pipe, file) != VX_OK) return VX_FAIL;
    }
    return VX_OK;
}

// The render buckets start empty with each shader set: the entries named
// shaders of the set before.
void ForgetBuckets(GraphicsPipe* pipe) {
    for (int32_t b = 0; b < GraphicsPipe::kNumBuckets; ++b) pipe->ResizeBucket(b, 0);
}

}  // namespace

// Builds the set from the bottom up: caches, then vertex and pixel shaders, then the built-in
// shaders that name them, and last the description files. Later steps look up what earlier ones
// registered, so the order matters. Shaders added before a failure stay in their lists until
// ReleaseShaders.
int32_t GraphicsPipe::InitShaders() {
    if (mShaderManager.InitShaderCaches(mVertexShaderCode, mPixelShaderCode, mBuiltInShadersOnly) != VX_OK)
        return VX_FAIL;
    ForgetBuckets(this);

    // The built-in vertex and pixel shaders: fixed-function, no programs.
    auto* screen = new VertexShader;
    auto* level0 = new VertexShader;
    if (screen->Create("Screen space", "fvf_screenT0", nullptr, nullptr, 0x144) != VX_OK ||
        level0->Create("Level 0 default", "default", nullptr, nullptr, 0x4D2) != VX_OK) {
        // Neither shader has been handed to the manager yet, so both are still this method's to
        // delete. If the first Create fails, the second is not tried.
        delete screen;
        delete level0;
        return VX_FAIL;
    }
    screen->SetConstantFlags(VSC_NONE, nullptr);
    level0->SetConstantFlags(VSC_VIEWPROJ | VSC_WORLD, nullptr);
    mShaderManager.AddVertexShader(screen);
    mShaderManager.AddVertexShader(level0);
    auto* pixelDefault = new PixelShader;
    auto* pixelNone = new PixelShader;
    pixelDefault->Create("Level 0 default", "default", nullptr);
    pixelNone->Create("Level 1/2 default", "none", nullptr);
    pixelDefault->SetConstantFlags(PSC_LIGHTING, 0, 0, nullptr);
    pixelNone->SetConstantFlags(PSC_NONE, 0, 0, nullptr);
    mShaderManager.AddPixelShader(pixelDefault, 1);
    mShaderManager.SetSamplerStageTypes(pixelDefault, {1});   // DIFFUSEMAP
    mShaderManager.SetSamplerStageBlends(pixelDefault, {3});  // MULTIPLY
    // "none" has no samplers.
    mShaderManager.AddPixelShader(pixelNone, 0);

    for (const BuiltInShader& b : kBuiltIns) {
        if (!CreateShader(b.name, b.level, b.description, b.vertexShader, b.pixelShader, b.longDescription,
                          b.isPublic)) {
            ReportError(VX_FAIL, "%s", b.failure);
            ErrorReporter::DispatchLastError();
            return VX_FAIL;
        }
    }
    if (mBuiltInShadersOnly) return VX_OK;

    // The shader folder joins the search paths while the files are read. A
    // failure leaves neither it nor the archive behind.
    const bool folderAdded = AddSearchPath(mShaderFolder, false) == VX_OK;
    auto forgetFolder = [&] {
        // Removes the folder only if this call added it, so a failed AddSearchPath does not lead
        // to taking out an entry that was there before.
        if (folderAdded) RemoveSearchPath(mShaderFolder, false);
    };
    if (LoadFolderShaderFiles(this) != VX_OK) {
        forgetFolder();
        return VX_FAIL;
    }
    KAVFile* archive = nullptr;
    if (OpenKAVFile(&archive, mCoreShaderArchive, false) != VX_OK || !archive) {
        forgetFolder();
        ReportError(VX_FAIL, "Error opening core shaders KAV file %s", mCoreShaderArchive);
        ErrorReporter::DispatchLastError();
        return VX_FAIL;
    }
    // The result is held back until the archive is closed and the folder is removed, because both
    // must happen whether or not the files parsed.
    const int32_t result = LoadArchiveShaderFiles(this, archive);
    CloseKAVFile(archive, false);
    forgetFolder();
    return result;
}

int32_t GraphicsPipe::ReleaseShaders() {
    mShaderManager.ReleaseAll();
    // Removing the head before the delete makes First return the next shader, which ends the loop
    // once the list is empty.
    while (Shader* shader = mShaders.First()) {
        shader->Clear();
        mShaders.Remove(shader, false);
        delete shader;
    }
    ForgetBuckets(this);
    return VX_OK;
}

Shader* GraphicsPipe::CreateShader(const char* name, int32_t level, const char* description, const char* vertexShader,
                                   const char* pixelShader, const char* longDescription, bool isPublic) {
    auto* shader = new Shader;
    shader->SetInfo(name, level, description, longDescription);
    // The shader joins mShaders only after its first pass is set, so one that fails here is never
    // seen by GetShader or FindShader and can simply be deleted.
    if (SetShaderPass(shader, 0, vertexShader, pixelShader) != VX_OK) {
        shader->Clear();
        delete shader;
        return nullptr;
    }
    // The count is read before the shader is added, so indices start at 0: the four built-ins get
    // 0 to 3 and the first shader made after them gets 4.
    shader->SetIndex(mShaders.Num());
    shader->SetPublic(isPublic);
    mShaders.Add(shader, false);
    return shader;
}

// Both lookups come before AppendPass, so an unknown name leaves the shader unchanged. Success is
// judged by the pointer, which starts as null, and not by the lookup's return value. Only negative
// pass numbers are refused here; an upper limit is up to AppendPass.
int32_t GraphicsPipe::SetShaderPass(Shader* shader, int32_t pass, const char* vertexShader, const char* pixelShader) {
    if (pass < 0 || !shader) {
        ReportError(VX_FAIL, "Invalid shader pass");
        return VX_FAIL;
    }
    VertexShader* vs = nullptr;
    mShaderManager.FindVertexShaderByName(vertexShader, &vs);
    if (!vs) {
        ReportError(VX_FAIL, "Invalid vertex shader");
        return VX_FAIL;
    }
    PixelShader* ps = nullptr;
    mShaderManager.FindPixelShaderByName(pixelShader, &ps);
    if (!ps) {
        ReportError(VX_FAIL, "Invalid pixel shader");
        return VX_FAIL;
    }
    return shader->AppendPass(pass, vs, ps);
}

int32_t GraphicsPipe::GetShaderCount() {
    return mShaders.Num();
}

Shader* GraphicsPipe::GetShader(int32_t index) {
    return mShaders.GetAtOrNull(index);
}

// Level 0 accepts a shader of any level. The walk moves the position kept in mShaders, so a call
// from inside another First and Next walk of that list would disturb it.
Shader* GraphicsPipe::FindShader(const char* name, int32_t level) {
    if (!name) return nullptr;
    // Works on a copy, since the mapper rewrites its argument in place and needs a buffer of
    // kLegacyNameSize. "p130" becomes "P130", then "L1BUMPT0", which is compared with the shader
    // names. Names longer than 63 characters are cut.
    char key[kLegacyNameSize];
    CopyString(key, name, kLegacyNameSize - 1);
    for (char* c = key; *c; ++c) *c = vxfs::ToUpperAscii(*c);
    MapLegacyShaderName(key);
    for (Shader* shader = mShaders.First(); shader; shader = mShaders.Next())
        if ((level == 0 || shader->GetLevel() == level) && vxfs::EqualsNoCase(shader->GetName(), key)) return shader;
    return nullptr;
}
