// The scene file (*.SCN): search paths, archives, scene-wide colours and fog,
// and the VIEW, INSTANCE, LIGHT, PROJECTOR and REFLECTIONMAPPER blocks, read
// line by line with the keyword reader; and CountSceneMeshFiles.
//
// The file is outside input. Names are cut to their fields; a number list
// shorter than its keyword keeps the keyword's defaults for the places it
// leaves out; a block in a place that does not take it is skipped whole
// (nested blocks counted), as is the block a VISGROUPS line rejects;
// includes nest at most kMaxIncludeDepth deep and blocks kMaxBlockDepth
// deep; a line too long for the reader fails the load unless what was read
// shows the rest is a comment. A failure leaves no half-built object behind.
//
// Index
//   1. Reading values
//   2. LoadSceneFile and the top level
//   3. VIEW blocks
//   4. LIGHT blocks
//   5. INSTANCE blocks
//   6. PROJECTOR and REFLECTIONMAPPER blocks
//   7. CountSceneMeshFiles
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "EngineState.h"
#include "FileState.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "KAVFile.h"
#include "KeywordFile.h"
#include "Light.h"
#include "MemFile.h"
#include "Mesh.h"
#include "Projector.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneState.h"
#include "ReflectionMapper.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

constexpr int32_t kMaxIncludeDepth = 16;
constexpr int32_t kMaxBlockDepth = 64;
constexpr int32_t kMaxPath = 255;
constexpr float kDegrees = View::kDegreesToRadians;

// The scene file being read, for messages (loads run one at a time).
const char* LoadingFile = nullptr;

using Word = char[KeywordFile::kLineSize];

// ===================== 1. Reading values =====================

// Whether text[0..length) is one whole number of the list's kind.
bool WholeNumber(const char* text, size_t length, bool integer) {
    if (length == 0 || length > 64) return false;
    char copy[65];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    char* end = nullptr;
    errno = 0;
    if (integer)
        (void)std::strtol(copy, &end, 10);
    else
        (void)std::strtod(copy, &end);
    return end == copy + length && errno != ERANGE;
}

// KEY=(a,b,...) into out[0..n): a place the line leaves out, or gives
// something that is not a number, keeps what out held (the keyword's
// default). False when the key is not on the line.
template <class T>
bool ReadList(KeywordFile& reader, const char* key, T* out, int n) {
    T values[4] = {};
    T* places[4] = {};
    for (int i = 0; i < n && i < 4; ++i) places[i] = &values[i];
    int32_t found;
    if constexpr (std::is_floating_point_v<T>)
        found = reader.ReadFloats(key, places[0], places[1], places[2], places[3]);
    else
        found = reader.ReadInts(key, places[0], places[1], places[2], places[3]);
    if (!found || !reader.mToken || !reader.mToken[0]) return found != 0;
    const char* p = reader.mToken + 1;  // the "(" or what stands in its place
    for (int i = 0; i < n && i < 4; ++i) {
        if (*p == 0 || *p == ')') break;
        const char* end = p;
        while (*end && *end != ',' && *end != ')') ++end;
        if (WholeNumber(p, size_t(end - p), !std::is_floating_point_v<T>)) out[i] = values[i];
        p = *end == ',' ? end + 1 : end;
    }
    return true;
}

bool ReadWord(KeywordFile& reader, const char* key, Word& out) {
    out[0] = 0;
    return reader.ReadStrings(key, out) > 0;
}

bool IsTrue(const char* word) {
    return std::strcmp(word, "TRUE") == 0;
}

// TRUE or FALSE sets the switch; any other word leaves it.
void ReadSwitch(KeywordFile& reader, const char* key, bool& value) {
    Word word;
    if (!ReadWord(reader, key, word)) return;
    if (IsTrue(word)) value = true;
    if (std::strcmp(word, "FALSE") == 0) value = false;
}

uint8_t ColourByte(int32_t value) {
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint32_t PackColour(const int32_t rgb[3]) {
    return (uint32_t(ColourByte(rgb[0])) << 16) | (uint32_t(ColourByte(rgb[1])) << 8) | ColourByte(rgb[2]);
}

constexpr const char* kBlockWords[] = {"VIEW", "INSTANCE", "LIGHT", "PROJECTOR", "REFLECTIONMAPPER"};

// Whether the line opens a block (names one of the block keywords).
bool OpensBlock(KeywordFile& reader) {
    for (const char* word : kBlockWords)
        if (reader.ReadStrings(word, nullptr) > 0) return true;
    return false;
}

// A line too long for the reader fails the load (the reader has reported
// it, naming the file and line): what it held cannot be known, and a lost
// closing line would put the lines after it into the block before it.
bool LineCut(const KeywordFile& reader) {
    return reader.mLineCut;
}

// Reads to the closing line of the block just opened, counting the blocks
// opened inside it, so that their closing lines do not end it early. False
// on a line too long to read.
bool SkipBlock(KeywordFile& reader) {
    int32_t depth = 1;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (LineCut(reader)) return false;
        if (status == KEYLINE_BLOCKEND && --depth == 0) return true;
        if (status == KEYLINE_DATA && OpensBlock(reader)) ++depth;
    }
    return true;
}

// A block where the file's grammar has none: skipped whole, noted, and the
// load goes on. VX_FAIL when a line of it is too long to read.
int32_t SkipForeignBlock(KeywordFile& reader, const char* where) {
    if (!OpensBlock(reader)) return VX_OK;
    ErrorReporter::ReportError(VX_FAIL, "Block not allowed in %s on line %d skipped", where, reader.mLineNumber);
    return SkipBlock(reader) ? VX_OK : VX_FAIL;
}

// A PROJECTOR block's values; the defaults are the scene file's.
struct ProjectorFileValues {
    float position[3] = {};
    float direction[3] = {};
    float radius = 1.0f;
    float offset = 100000.0f;
    float lodOut = 10000.0f;
    uint32_t filter = 0x4000000;  // OMNILIGHT; SHADOW is 1024
    uint32_t sourceBlend = 2;     // D3DBLEND_ONE
    uint32_t destBlend = 1;       // D3DBLEND_ZERO
    std::string texture;
    int32_t frames = 1;
    bool active = true;
    bool moveable = false;
};

// A REFLECTIONMAPPER block's values so far.
struct MapperFileValues {
    uint32_t type = 8;  // CUBIC; SPHERICAL is 4
    int32_t textureSize = 128;
    float updateRate = 1.0f;
    float staticSwitch = 100.0f;
    std::string trackingInstance;
    std::vector<std::string> reflectors;
};

// A value that names something with a field of max characters.
bool FitsField(const char* value, size_t max, const char* what, int32_t line) {
    if (std::strlen(value) <= max) return true;
    ErrorReporter::ReportError(VX_FAIL, "%s %.40s... on line %d is longer than %d characters", what, value, line,
                               int(max));
    return false;
}

}  // namespace

// ===================== 2. LoadSceneFile and the top level =====================

void CloseSceneSearchLists() {
    EmptyList(SceneArchives);
    EmptyList(SceneSearchPaths);
}

int32_t Scene::LoadSceneFile(const char* fileName, uint32_t loadFlags) {
    if (mIncludeDepth >= kMaxIncludeDepth) {
        ReportError(VX_FAIL, "Too many nested include files in %s", fileName ? fileName : "");
        return VX_FAIL;
    }
    if (!(loadFlags & SCENEF_KEEPGLOBALSEARCH)) SetGlobalSearch(false);
    // Set, never assign: an included file (flags 0) must not clear what the
    // including load set.
    mFlags.SetFlags(loadFlags & (SCENEF_REFLECTPLANE | SCENEF_ANIMATETEXTURES | SCENEF_STATICCAST | SCENEF_DYNAMICCAST |
                                 SCENEF_STATICONDYNAMIC | SCENEF_DYNAMICONDYNAMIC | SCENEF_PROJECTDYNAMIC));
    mFlags.SetFlags(SCENEF_FILELOADED);
    // The outermost file hands its failure to the error callback itself; an
    // included one's reaches it through the file that includes it.
    if (!fileName || !fileName[0]) {
        SetGlobalSearch(true);
        ReportError(VX_FAIL, "Invalid scene file name %s", fileName ? fileName : "");
        if (mIncludeDepth == 0) DispatchLastError();
        return VX_FAIL;
    }
    MemFile* image = OpenMemFile(fileName);
    if (!image) {
        SetGlobalSearch(true);
        ReportError(VX_FAIL, "Error opening scene file name %s", fileName);
        if (mIncludeDepth == 0) DispatchLastError();
        return VX_FAIL;
    }
    ++mIncludeDepth;
    const char* including = LoadingFile;
    LoadingFile = fileName;
    const int32_t result = ParseSceneStatements(image);
    LoadingFile = including;
    --mIncludeDepth;
    CloseMemFile(image);
    if (result != VX_OK) {
        // Paths and archives of a failed load must not reach the next one.
        CloseSceneSearchLists();
        SetGlobalSearch(true);
        // Once, by the outermost file, not again by every including one,
        // nor when the step that failed has handed it over already.
        if (mIncludeDepth == 0 && !LastErrorDispatched()) DispatchLastError();
        return VX_FAIL;
    }
    LinkReflectionMappers();
    CloseSceneSearchLists();
    SetGlobalSearch(true);
    UploadResources(true, false);
    return VX_OK;
}

int32_t Scene::ParseSceneStatements(MemFile* image) {
    StepLoadProgress(true);
    if (!image) return VX_FAIL;
    KeywordFile reader;
    reader.mData = reinterpret_cast<const char*>(image->mData);
    reader.mSize = int32_t(image->mSize > uint32_t(INT32_MAX) ? INT32_MAX : image->mSize);
    reader.mName = LoadingFile ? LoadingFile : "Scene file";
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (LineCut(reader)) return VX_FAIL;
        if (status != KEYLINE_DATA) continue;
        Word word;
        if (reader.ReadQuoted("INCLUDEFILE", word)) {
            if (!FitsField(word, kMaxPath, "Include file name", reader.mLineNumber)) return VX_FAIL;
            if (LoadSceneFile(word, 0) != VX_OK) return VX_FAIL;
        }
        if (reader.ReadQuoted("SEARCHPATH", word)) {
            // A missing folder is recorded; the files it would have held are
            // then reported missing where they are needed.
            if (FitsField(word, kMaxPath, "Search path", reader.mLineNumber)) AddSearchPath(word, true);
        }
        if (ReadWord(reader, "KAVFILE", word)) {
            KAVFile* archive = nullptr;
            if (!FitsField(word, kMaxPath, "Archive name", reader.mLineNumber) ||
                OpenKAVFile(&archive, word, true) != VX_OK)
                return VX_FAIL;
        }
        int32_t rgb[3];
        GetAmbientColorRGB(&rgb[0], &rgb[1], &rgb[2]);
        if (ReadList(reader, "AMBIENTCOLOR", rgb, 3)) SetAmbientColor(rgb[0], rgb[1], rgb[2]);
        if (ReadWord(reader, "FOGMODE", word)) {
            if (std::strcmp(word, "LINEAR") == 0) SetFogMode(FOG_LINEAR);
            if (std::strcmp(word, "EXP") == 0) SetFogMode(FOG_EXP);
            if (std::strcmp(word, "EXP2") == 0) SetFogMode(FOG_EXP2);
        }
        GetFogColorRGB(&rgb[0], &rgb[1], &rgb[2]);
        if (ReadList(reader, "FOGCOLOR", rgb, 3)) SetFogColor(rgb[0], rgb[1], rgb[2]);
        ReadList(reader, "FOGIN", &mFogIn, 1);
        ReadList(reader, "FOGOUT", &mFogOut, 1);
        ReadList(reader, "FOGDENSITY", &mFogDensity, 1);
        float plane[4] = {mReflectPlane[0], mReflectPlane[1], mReflectPlane[2], mReflectPlane[3]};
        if (ReadList(reader, "REFLECTPLANE", plane, 4)) SetReflectPlane(plane[0], plane[1], plane[2], plane[3]);
        if (ReadWord(reader, "VIEW", word)) {
            if (ParseViewBlock(reader, word, nullptr) != VX_OK) return VX_FAIL;
            continue;
        }
        if (ReadWord(reader, "INSTANCE", word)) {
            if (ParseInstanceBlock(reader, word, nullptr) != VX_OK) return VX_FAIL;
            continue;
        }
        if (ReadWord(reader, "LIGHT", word)) {
            if (ParseLightBlock(reader, word, nullptr) != VX_OK) return VX_FAIL;
            continue;
        }
        if (ReadWord(reader, "REFLECTIONMAPPER", word)) {
            if (ParseReflectionMapperBlock(reader, word) != VX_OK) return VX_FAIL;
            continue;
        }
        if (SkipForeignBlock(reader, "the top level") != VX_OK) return VX_FAIL;
    }
    return VX_OK;
}

namespace {

// Counts the blocks open in one load, so a file cannot nest them until the
// stack runs out.
class BlockDepth {
public:
    BlockDepth() { ++sDepth; }
    ~BlockDepth() { --sDepth; }
    BlockDepth(const BlockDepth&) = delete;
    BlockDepth& operator=(const BlockDepth&) = delete;
    bool TooDeep(const char* name) const {
        if (sDepth <= kMaxBlockDepth) return false;
        ErrorReporter::ReportError(VX_FAIL, "Blocks nested more than %d deep at %s", int(kMaxBlockDepth), name);
        return true;
    }

private:
    static inline int32_t sDepth = 0;
};

}  // namespace

// ===================== 3. VIEW blocks =====================

int32_t Scene::ParseViewBlock(KeywordFile& reader, const char* name, View* parent) {
    BlockDepth depth;
    if (depth.TooDeep(name)) return VX_FAIL;
    View* view = nullptr;
    CreateView(&view, name, 0);
    float pos[3] = {}, orient[3] = {}, dir[3] = {};
    float fov[2] = {90.0f, 75.0f};  // the view's own angles, in degrees
    int32_t colour[3] = {72, 72, 72};
    float clip[2] = {view->GetNearClip(), view->GetFarClip()};
    float size[2] = {}, centre[2] = {};
    bool clear = false;
    Word word;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND) break;
        if (LineCut(reader)) {
            DestroyView(view);
            return VX_FAIL;
        }
        if (status != KEYLINE_DATA) continue;
        if (ReadWord(reader, "VIEW", word)) {
            if (ParseViewBlock(reader, word, view) != VX_OK) {
                DestroyView(view);
                return VX_FAIL;
            }
            continue;
        }
        ReadList(reader, "POS", pos, 3);
        ReadList(reader, "FOV", fov, 2);
        ReadList(reader, "COLOR", colour, 3);
        ReadList(reader, "CLIPPLANES", clip, 2);
        ReadList(reader, "ORIENT", orient, 3);
        ReadList(reader, "DIR", dir, 3);  // read; no effect
        ReadList(reader, "SIZE", size, 2);
        ReadList(reader, "CENTER", centre, 2);
        if (ReadWord(reader, "CLEAR", word)) clear = IsTrue(word);
        if (SkipForeignBlock(reader, "a VIEW block") != VX_OK) {
            DestroyView(view);
            return VX_FAIL;
        }
        // BGMAP and SEPARATESURFACE are read and have no effect.
    }
    // Values of at most 1 are fractions of the display.
    const float display[2] = {CurrentPipe ? float(CurrentPipe->GetWidth()) : 0.0f,
                              CurrentPipe ? float(CurrentPipe->GetHeight()) : 0.0f};
    for (int i = 0; i < 2; ++i) {
        if (size[i] <= 1.0f) size[i] *= display[i];
        if (centre[i] <= 1.0f) centre[i] *= display[i];
    }
    view->SetViewportFlags(0);
    view->SetViewport(centre[0] - size[0] * 0.5f, centre[1] - size[1] * 0.5f, size[0], size[1], 0);
    view->SetFOV(fov[0] * kDegrees, fov[1] * kDegrees, 0);
    view->SetClipPlanes(clip[0], clip[1], 0);
    view->SetClearColorPacked(PackColour(colour));
    view->mFlags.Assign(VIEWF_PROJECTORS | VIEWF_SHADOWS | VIEWF_PARTICLES | (clear ? uint32_t(VIEWF_CLEAR) : 0u));
    view->SetPosOrient(pos[0], pos[1], pos[2], orient[0], orient[1], orient[2]);
    if (parent) parent->AddChildView(view);
    return VX_OK;
}

// ===================== 4. LIGHT blocks =====================

int32_t Scene::ParseLightBlock(KeywordFile& reader, const char* name, Instance* parent) {
    BlockDepth depth;
    if (depth.TooDeep(name)) return VX_FAIL;
    uint32_t type = 0;
    float pos[3] = {}, dir[3] = {};
    int32_t colour[3] = {};
    float range[2] = {0.0f, 100.0f};
    float hotspot = 0.0f, intensity = 1.0f;
    bool hotspotGiven = false, active = true, castShadow = false, moveable = false;
    float planes[6][4] = {};
    bool planeGiven[6] = {};
    Word word;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND) break;
        if (LineCut(reader)) return VX_FAIL;
        if (status != KEYLINE_DATA) continue;
        if (ReadWord(reader, "TYPE", word)) {
            if (std::strcmp(word, "DIRECTIONAL") == 0) type = LIGHT_DIRECTIONAL;
            if (std::strcmp(word, "OMNI") == 0) type = LIGHT_OMNI;
            if (std::strcmp(word, "VOLUME") == 0) type = LIGHT_VOLUME;
            if (std::strcmp(word, "SPOT") == 0) type = LIGHT_SPOT;
        }
        ReadList(reader, "POS", pos, 3);
        ReadList(reader, "DIR", dir, 3);
        ReadList(reader, "COLOR", colour, 3);
        ReadList(reader, "RANGE", range, 2);
        hotspotGiven = ReadList(reader, "HOTSPOT", &hotspot, 1) || hotspotGiven;
        ReadList(reader, "INTENSITY", &intensity, 1);
        ReadSwitch(reader, "ACTIVE", active);
        ReadSwitch(reader, "CASTSHADOW", castShadow);
        ReadSwitch(reader, "MOVEABLE", moveable);
        for (int i = 0; i < 6; ++i) {
            const char key[] = {'P', 'L', 'A', 'N', 'E', char('0' + i), 0};
            planeGiven[i] = ReadList(reader, key, planes[i], 4) || planeGiven[i];
        }
        if (SkipForeignBlock(reader, "a LIGHT block") != VX_OK) return VX_FAIL;
    }
    Light* light = nullptr;
    if (CreateLight(&light, name, type, 0) != VX_OK) return VX_FAIL;
    switch (type) {
        case LIGHT_DIRECTIONAL:
            light->SetDirection(dir[0], dir[1], dir[2]);
            light->SetCastShadow(true);
            break;
        case LIGHT_OMNI:
            light->SetPosition(pos[0], pos[1], pos[2]);
            light->SetRange(range[1]);
            break;
        case LIGHT_VOLUME:
            light->SetPosition(pos[0], pos[1], pos[2]);
            light->SetCastShadow(castShadow);
            for (int i = 0; i < 6; ++i)
                if (planeGiven[i]) light->SetPlane(i, planes[i][0], planes[i][1], planes[i][2], planes[i][3]);
            break;
        case LIGHT_SPOT:
            light->SetPosition(pos[0], pos[1], pos[2]);
            light->SetDirection(dir[0], dir[1], dir[2]);
            light->SetRange(range[1]);
            if (hotspotGiven) light->SetCone(hotspot * kDegrees);
            break;
    }
    light->SetColorPacked(LIGHT_DIFFUSE, PackColour(colour));
    for (int32_t component = LIGHT_AMBIENT; component <= LIGHT_SPECULAR; ++component)
        light->SetIntensity(component, intensity);
    if (moveable) light->SetFlags(LIGHTF_MOVEABLE);
    light->SetActive(active);
    if (parent) {
        light->SetParentInstance(parent);
        light->UpdateWorld(nullptr, true);
    }
    return VX_OK;
}

// ===================== 5. INSTANCE blocks =====================

namespace {

// The options of a MESHFILE line that the view tests, the height probes and
// the shadows read, applied to the mesh the line just loaded. 0, or -1 when
// a shadow cannot be made.
int32_t ApplyMeshOptions(Scene& scene, KeywordFile& reader, Instance* instance) {
    Mesh* mesh = instance->GetMesh(instance->NumMeshes() - 1);
    if (!mesh) return VX_OK;
    // A value that is not a number leaves the mesh's own.
    if (float lod = mesh->mLodNear; ReadList(reader, "LODIN", &lod, 1)) mesh->SetLodIn(lod);
    if (float lod = mesh->GetLodFar(); ReadList(reader, "LODOUT", &lod, 1)) mesh->SetLodOut(lod);
    // A value that is not a whole number leaves the strips' own bias.
    int32_t bias = INT32_MIN;
    if (ReadList(reader, "ZBIAS", &bias, 1) && bias != INT32_MIN) mesh->SetStripValue(float(bias));
    Word word;
    // VISIBLE and RENDER say the same: TRUE shows the mesh, any other word
    // hides it.
    for (const char* key : {"VISIBLE", "RENDER"}) {
        if (!ReadWord(reader, key, word)) continue;
        if (IsTrue(word))
            mesh->ClearFlags(MESHF_HIDDEN);
        else
            mesh->SetFlags(MESHF_HIDDEN);
    }
    if (ReadWord(reader, "DEFORMABLE", word)) {
        // The strips carry the mark as loading would have given it.
        const bool on = IsTrue(word);
        if (on)
            mesh->SetFlags(MESHF_DYNAMIC);
        else
            mesh->ClearFlags(MESHF_DYNAMIC);
        for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) {
            if (on)
                mesh->GetStrip(i)->SetFlags(MSF_DEFORMABLE);
            else
                mesh->GetStrip(i)->ClearFlags(MSF_DEFORMABLE);
        }
    }
    if (ReadWord(reader, "HATTARGET", word)) {
        const bool on = IsTrue(word);
        if (on)
            mesh->SetFlags(MESHF_HATTARGET);
        else
            mesh->ClearFlags(MESHF_HATTARGET);
        instance->SetHatTarget(on);
    }
    if (ReadWord(reader, "COLLTARGET", word)) {
        const bool on = IsTrue(word);
        instance->SetCollisionTargetMesh(mesh, on);
        if (on)
            instance->SetFlags(INSTF_COLLTARGET);
        else
            instance->ClearFlags(INSTF_COLLTARGET);
    }
    if (ReadWord(reader, "SPHERETARGET", word)) {
        if (IsTrue(word)) {
            mesh->SetFlags(MESHF_SPHERETARGET);
            instance->SetFlags(INSTF_SPHERETARGET);
        } else {
            mesh->ClearFlags(MESHF_SPHERETARGET);
            instance->ClearFlags(INSTF_SPHERETARGET);
        }
    }
    // The sort array was chosen when the mesh loaded; only the flag follows.
    if (ReadWord(reader, "ZBUFFER", word)) {
        if (IsTrue(word))
            mesh->ClearFlags(MESHF_NODEPTH);
        else
            mesh->SetFlags(MESHF_NODEPTH);
    }
    // SHADOWCASTER and SHADOWOBJECT (a caster that is not drawn itself):
    // mode, kind, n, m and a texture name.
    bool drop = false;
    Word mode, kind, n, m, texture;
    for (const char* key : {"SHADOWCASTER", "SHADOWOBJECT"}) {
        mode[0] = kind[0] = n[0] = m[0] = texture[0] = 0;
        if (reader.ReadStrings(key, mode, kind, n, m, texture) <= 0) continue;
        const bool dynamic = std::strcmp(mode, "DYNAMIC") == 0;
        if (!IsTrue(mode) && !dynamic && std::strcmp(mode, "STATIC") != 0) continue;
        const bool object = std::strcmp(key, "SHADOWOBJECT") == 0;
        const uint32_t bits = (std::strcmp(kind, "TEXTURE") == 0 ? uint32_t(SHADC_TEXTURED) : 0u) |
                              (dynamic ? uint32_t(SHADC_DYNAMIC) : 0u);
        const bool moveable = instance->IsMoveable();
        const bool casts = (TestFlags(scene.Flags(), SCENEF_STATICCAST) && !moveable) ||
                           (TestFlags(scene.Flags(), SCENEF_DYNAMICCAST) && moveable);
        // A child caster draws into its casting ancestor's map.
        if (casts && instance->SetShadowCaster(mesh, instance->GetParent(), std::atoi(n), std::atoi(m), bits) != VX_OK)
            return VX_FAIL;
        if (object && !casts) {
            // A shadow object that casts nothing has no use, unless it
            // stops collisions: then it stays, unseen.
            if (TestFlags(mesh->Flags(), MESHF_COLLTARGET))
                mesh->SetFlags(MESHF_HIDDEN);
            else
                drop = true;
            continue;
        }
        if (object) mesh->SetFlags(MESHF_SHADOWOBJECT);
        if (texture[0] && mesh->GetShadowObject() && mesh->GetShadowObject()->CreateTextureStage(texture) != VX_OK)
            return VX_FAIL;
    }
    mode[0] = kind[0] = 0;
    if (reader.ReadStrings("SHADOWRECEIVER", mode, kind) > 0 && TestFlags(scene.Flags(), SCENEF_SHADOWS) &&
        IsTrue(mode)) {
        drop = false;
        if (std::strcmp(kind, "TEXTURE") == 0) mesh->SetFlags(0x800000);
        if (instance->IsMoveable())
            scene.AddDynamicShadowReceiver(instance, mesh);
        else
            scene.AddStaticShadowReceiver(instance, mesh);
    }
    // Drawn once more mirrored in the scene's reflect plane.
    if (ReadWord(reader, "REFLECT", word)) {
        const bool on = IsTrue(word);
        if (on) {
            mesh->SetFlags(MESHF_REFLECT);
            instance->SetFlags(INSTF_REFLECTS);
        } else {
            mesh->ClearFlags(MESHF_REFLECT);
            instance->ClearFlags(INSTF_REFLECTS);
        }
        for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) {
            if (on)
                mesh->GetStrip(i)->SetFlags(MSF_MIRRORED);
            else
                mesh->GetStrip(i)->ClearFlags(MSF_MIRRORED);
        }
    }
    if (drop) {
        mesh->Release();
        instance->RemoveMesh(mesh);
    }
    return VX_OK;
}

}  // namespace

int32_t Scene::ParseInstanceBlock(KeywordFile& reader, const char* name, Instance* parent) {
    BlockDepth depth;
    if (depth.TooDeep(name)) return VX_FAIL;
    Instance* instance = new Instance;
    instance->mScene = this;
    instance->mParent = parent;
    // Named at once (MESHFILE names it the same), so an instance without
    // meshes can be found too.
    instance->Init(name, 0);
    auto fail = [&]() {
        // Neither listed nor attached yet: nothing else will free it.
        instance->Destroy();
        delete instance;
        return VX_FAIL;
    };
    float pos[3] = {}, orient[3] = {};
    // The view planes the instance's meshes are tested against: the count
    // each mesh file gave, unless a PLANES line says otherwise.
    int32_t planes = -1;
    Word word;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND) break;
        if (LineCut(reader)) return fail();
        if (status != KEYLINE_DATA) continue;
        uint32_t groups = 0;
        if (ReadList(reader, "VISGROUPS", reinterpret_cast<int32_t*>(&groups), 1)) {
            if ((groups & LoadVisGroups) != groups) {
                if (!SkipBlock(reader)) return fail();
                // Whatever the block built so far goes with it.
                instance->Destroy();
                delete instance;
                return VX_OK;
            }
            instance->mVisGroups = groups;
        }
        if (ReadWord(reader, "INSTANCE", word)) {
            if (ParseInstanceBlock(reader, word, instance) != VX_OK) return fail();
            continue;
        }
        if (ReadWord(reader, "LIGHT", word)) {
            if (ParseLightBlock(reader, word, instance) != VX_OK) return fail();
            continue;
        }
        if (ReadWord(reader, "PROJECTOR", word)) {
            if (ParseProjectorBlock(reader, word, instance) != VX_OK) return fail();
            continue;
        }
        if (ReadWord(reader, "MESHFILE", word)) {
            if (!FitsField(word, kMaxPath, "Mesh file name", reader.mLineNumber) ||
                instance->LoadMeshFile(name, word, nullptr, 0) != VX_OK ||
                ApplyMeshOptions(*this, reader, instance) != VX_OK)
                return fail();
            continue;
        }
        if (ReadList(reader, "POS", pos, 3))
            instance->SetPosOrient(pos[0], pos[1], pos[2], orient[0], orient[1], orient[2]);
        if (ReadList(reader, "ORIENT", orient, 3))
            instance->SetPosOrient(pos[0], pos[1], pos[2], orient[0], orient[1], orient[2]);
        if (ReadWord(reader, "MOVEABLE", word)) {
            if (IsTrue(word))
                instance->SetFlags(INSTF_MOVEABLE);
            else
                instance->ClearFlags(INSTF_MOVEABLE);
        }
        if (ReadWord(reader, "STAMP", word)) {
            if (IsTrue(word))
                instance->SetFlags(INSTF_STAMP | INSTF_MOVEABLE);
            else
                instance->ClearFlags(INSTF_STAMP);
        }
        if (ReadWord(reader, "BILLBOARD", word)) {
            if (IsTrue(word))
                instance->SetFlags(INSTF_BILLBOARD | INSTF_MOVEABLE);
            else
                instance->ClearFlags(INSTF_BILLBOARD);
        }
        if (ReadWord(reader, "RENDER", word)) {
            if (IsTrue(word))
                instance->ClearFlags(INSTF_NORENDER);
            else
                instance->SetFlags(INSTF_NORENDER);
        }
        float plane[4] = {instance->mReflectPlane[0], instance->mReflectPlane[1], instance->mReflectPlane[2],
                          instance->mReflectPlane[3]};
        if (ReadList(reader, "REFLECTPLANE", plane, 4))
            instance->SetReflectPlane(plane[0], plane[1], plane[2], plane[3]);
        // A value that is not a whole number changes nothing.
        int32_t value = INT32_MIN;
        if (ReadList(reader, "PLANES", &value, 1) && value != INT32_MIN)
            planes = std::clamp(value, 0, int32_t(Mesh::kMaxPlanes));
        value = 0;
        if (ReadList(reader, "SPECIAL1", &value, 1)) instance->SetSpecial(uint32_t(value), INSTF_SPECIAL1);
        value = 0;
        if (ReadList(reader, "SPECIAL2", &value, 1)) instance->SetSpecial(uint32_t(value), INSTF_SPECIAL2);
        // Names that are not registered are reported and the file goes on.
        if (ReadWord(reader, "ACTOR", word)) SetInstanceActor(instance, word);
        Word response;
        response[0] = 0;
        if (reader.ReadStrings("RESPONSE", word, response) > 0) BindActorResponse(instance, word, response);
        if (SkipForeignBlock(reader, "an INSTANCE block") != VX_OK) return fail();
    }
    if (planes >= 0)
        for (int32_t i = 0; i < instance->NumMeshes(); ++i) instance->GetMesh(i)->mPlaneCount = planes;
    if (parent) {
        instance->mParent = nullptr;  // AttachChild makes it the child
        parent->AttachChild(instance);
    } else {
        AddInstance(instance);
        if (instance->mChildren.Num() > 0) instance->SetFlags(INSTF_GROUPSPHERE);
    }
    return VX_OK;
}

// ===================== 6. PROJECTOR and REFLECTIONMAPPER blocks =====================

namespace {

// The Direct3D 9 blend values the file's words name; 0 for another word.
uint32_t BlendValue(const char* word) {
    static constexpr const char* kNames[] = {"ZERO",        "ONE",      "SRCCOLOR",    "INVSRCCOLOR", "SRCALPHA",
                                             "INVSRCALPHA", "DSTALPHA", "INVDSTALPHA", "DSTCOLOR",    "INVDSTCOLOR"};
    for (uint32_t i = 0; i < 10; ++i)
        if (std::strcmp(word, kNames[i]) == 0) return i + 1;
    return 0;
}

}  // namespace

int32_t Scene::ParseProjectorBlock(KeywordFile& reader, const char* name, Instance* parent) {
    BlockDepth depth;
    if (depth.TooDeep(name)) return VX_FAIL;
    ProjectorFileValues p;
    bool dyn = false, animated = false;
    Word word, second;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND) break;
        if (LineCut(reader)) return VX_FAIL;
        if (status != KEYLINE_DATA) continue;
        ReadList(reader, "POS", p.position, 3);
        ReadList(reader, "DIR", p.direction, 3);
        ReadList(reader, "RADIUS", &p.radius, 1);
        ReadList(reader, "OFFSET", &p.offset, 1);
        ReadList(reader, "LODOUT", &p.lodOut, 1);
        if (ReadWord(reader, "FILTER", word)) p.filter = std::strcmp(word, "SHADOW") == 0 ? 1024 : 0x4000000;
        second[0] = 0;
        if (reader.ReadStrings("BLEND", word, second) > 0) {
            if (uint32_t v = BlendValue(word)) p.sourceBlend = v;
            if (uint32_t v = BlendValue(second)) p.destBlend = v;
        }
        if (ReadWord(reader, "TEXMAP", word)) p.texture = word;
        ReadList(reader, "FRAMES", &p.frames, 1);
        if (ReadWord(reader, "ANIMTYPE", word)) {
            static constexpr const char* kTypes[] = {"CYCLE",  "ONESHOT", "PENDULUM", "TRANSIENT",
                                                     "RANDOM", "MANUAL",  "VIDEO"};
            for (const char* t : kTypes) animated = animated || std::strcmp(word, t) == 0;
        }
        if (ReadWord(reader, "DYN", word) && IsTrue(word)) dyn = true;
        ReadSwitch(reader, "ACTIVE", p.active);
        ReadSwitch(reader, "MOVEABLE", p.moveable);
        if (SkipForeignBlock(reader, "a PROJECTOR block") != VX_OK) return VX_FAIL;
    }
    // A texture projector; DYN, a blend pair other than (ONE, ZERO) and
    // ANIMTYPE add their bits.
    const uint32_t creationFlags = 0x1000000 | (dyn ? 0x800000u : 0u) |
                                   (p.sourceBlend != 2 || p.destBlend != 1 ? 0x2000000u : 0u) |
                                   (animated ? 0x8000000u : 0u);
    if (!parent) return VX_OK;  // only an instance carries a projector
    Projector* projector = nullptr;
    if (CreateTextureProjector(name, p.position, p.direction, p.radius, p.offset, p.texture.c_str(), p.frames,
                               &projector, creationFlags) != VX_OK)
        return VX_FAIL;
    projector->SetSourceBlend(p.sourceBlend);
    projector->SetDestBlend(p.destBlend);
    projector->SetLodDistance(p.lodOut);
    if (p.active)
        projector->Activate();
    else
        projector->Deactivate();
    if (p.moveable) projector->SetFlags(PROJF_MOVEABLE);
    projector->SetFilterType(p.filter);
    projector->SetInstance(parent);
    return VX_OK;
}

int32_t Scene::ParseReflectionMapperBlock(KeywordFile& reader, const char* name) {
    BlockDepth depth;
    if (depth.TooDeep(name)) return VX_FAIL;
    // Values before the first TYPE line wait for it; a second TYPE line
    // starts a second mapper of the same name with the values so far.
    MapperFileValues v;
    ReflectionMapper* mapper = nullptr;
    Word word;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND) break;
        if (LineCut(reader)) return VX_FAIL;
        if (status != KEYLINE_DATA) continue;
        if (ReadWord(reader, "TYPE", word)) {
            if (std::strcmp(word, "SPHERICAL") == 0) v.type = RMAP_SPHERICAL;
            if (std::strcmp(word, "CUBIC") == 0) v.type = RMAP_CUBIC;
            const MapperFileValues& sofar = v;
            if (CreateReflectionMapper(name, int32_t(sofar.type), 0, nullptr, &mapper) != VX_OK) {
                ReportError(VX_FAIL, "Error creating reflection mapper %s", name);
                return VX_FAIL;
            }
            // Values read before the first TYPE line apply to it.
            mapper->SetTextureSize(sofar.textureSize);
            mapper->SetUpdateInterval(sofar.updateRate);
            mapper->SetActivationDistance(sofar.staticSwitch);
            if (!sofar.trackingInstance.empty())
                mapper->SetTrackingInstance(FindInstance(sofar.trackingInstance.c_str(), nullptr));
            for (const std::string& reflector : sofar.reflectors) mapper->AddReflectorByName(reflector.c_str(), this);
            continue;
        }
        if (ReadList(reader, "TEXTURESIZE", &v.textureSize, 1)) {
            // The size of the mapper's target: no texture is larger.
            if (v.textureSize < 1 || v.textureSize > GraphicsTexture::kMaxSide) {
                ReportError(VX_FAIL, "Error creating reflection mapper %s", name);
                return VX_FAIL;
            }
            if (mapper) mapper->SetTextureSize(v.textureSize);
        }
        if (ReadList(reader, "UPDATERATE", &v.updateRate, 1) && mapper) mapper->SetUpdateInterval(v.updateRate);
        if (ReadList(reader, "STATICSWITCH", &v.staticSwitch, 1) && mapper)
            mapper->SetActivationDistance(v.staticSwitch);
        if (ReadWord(reader, "TRACKINGINS", word)) {
            v.trackingInstance = word;
            // An instance not found leaves the mapper without one.
            if (mapper) mapper->SetTrackingInstance(FindInstance(word, nullptr));
        }
        if (ReadWord(reader, "REFLECTOR", word)) {
            v.reflectors.push_back(word);
            // Not found is recorded and the file goes on.
            if (mapper) mapper->AddReflectorByName(word, this);
        }
        if (SkipForeignBlock(reader, "a REFLECTIONMAPPER block") != VX_OK) return VX_FAIL;
    }
    return VX_OK;
}

// ===================== 7. CountSceneMeshFiles =====================

namespace {

// MESHFILE lines of one INSTANCE block, nested ones included; blocks of
// other kinds inside it are counted through, so their closing lines do not
// end it early.
int32_t CountInstanceMeshFiles(KeywordFile& reader, int32_t depth) {
    int32_t count = 0;
    int32_t open = 1;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;) {
        if (status == KEYLINE_BLOCKEND && --open == 0) break;
        if (status != KEYLINE_DATA) continue;
        if (reader.ReadStrings("MESHFILE", nullptr) > 0) ++count;
        if (reader.ReadStrings("INSTANCE", nullptr) > 0 && depth < kMaxBlockDepth)
            count += CountInstanceMeshFiles(reader, depth + 1);
        else if (OpensBlock(reader))
            ++open;
    }
    return count;
}

}  // namespace

int32_t EngineObject::CountSceneMeshFiles(const char* fileName) {
    if (!fileName || !fileName[0]) {
        ReportError(VX_FAIL, "Invalid scene file name %s", fileName ? fileName : "");
        return VX_FAIL;
    }
    MemFile* image = OpenMemFile(fileName);
    if (!image) {
        ReportError(VX_FAIL, "Error opening scene file name %s", fileName);
        return VX_FAIL;
    }
    KeywordFile reader;
    reader.mData = reinterpret_cast<const char*>(image->mData);
    reader.mSize = int32_t(image->mSize > uint32_t(INT32_MAX) ? INT32_MAX : image->mSize);
    int32_t count = 0;
    for (int32_t status; (status = reader.ReadLine()) != KEYLINE_END;)
        if (status == KEYLINE_DATA && reader.ReadStrings("INSTANCE", nullptr) > 0)
            count += CountInstanceMeshFiles(reader, 1);
    CloseMemFile(image);
    return count;
}
