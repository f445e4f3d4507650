/*
 * Loads the plug-in library once, and serves the tests with maps created through its class
 * descriptor. Each map lives in a MapHolder, which keeps it referenced and logs its messages.
 * Saved data passes through ChunkSaver and ChunkLoader: the helpers split a stream into id and
 * data pairs, rebuild one from such pairs, or wrap a map, its block and its generator in container
 * chunks. The image helpers write small files whose pixels can be computed again, so that a
 * sampled colour can be checked exactly. PluginLibrary must have loaded before a map is made,
 * because its descriptor is null until then.
 */
#include "TestHost.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>

#include "WinApi.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Looks up one exported function and stores it with the type of the target pointer. On failure fn
// is null and error names the symbol; the false result stops the chain of calls in the constructor
// at the first missing name.
template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn) error = std::string("missing entry point ") + name;
    return fn != nullptr;
}

// Container ids of the host's own scene format; SaveScene and LoadScene have to agree on them.
constexpr USHORT kSceneMap = 0x2000;
constexpr USHORT kSceneBlock = 0x2001;
constexpr USHORT kSceneUVGen = 0x2002;

}  // namespace

// The static is built on the first call, so the library is opened then and later calls share the
// result, including a failed one.
PluginLibrary& PluginLibrary::Get() {
    static PluginLibrary library;
    return library;
}

// Every failure returns early with error_ set. handle_ is assigned last, so Loaded() is true just
// when all the checks have passed.
PluginLibrary::PluginLibrary() {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the plug-in's symbols out of the lookups of other libraries.
    void* handle = dlopen(VX_TEXTURE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error_ = dlerror();
        return;
    }
    if (!Bind(handle, "DllMain", DllMain, error_) || !Bind(handle, "LibDescription", LibDescription, error_) ||
        !Bind(handle, "LibNumberClasses", LibNumberClasses, error_) ||
        !Bind(handle, "LibClassDesc", LibClassDesc, error_) || !Bind(handle, "LibVersion", LibVersion, error_))
        return;
    instance_ = ModuleHandleOf(reinterpret_cast<const void*>(DllMain));
    // The attach call comes before any other entry point, as a Windows loader would do it.
    DllMain(instance_, DLL_PROCESS_ATTACH, nullptr);
    if (LibVersion() != kHostVersion) {
        error_ = "plug-in built for another host version";
        return;
    }
    if (LibNumberClasses() < 1 || !LibClassDesc(0)) {
        error_ = "plug-in offers no class";
        return;
    }
    desc_ = dynamic_cast<ClassDesc2*>(LibClassDesc(0));
    if (!desc_) {
        error_ = "class descriptor is not a ClassDesc2";
        return;
    }
    handle_ = handle;
}

// map_ is not set here directly: taking the reference calls back into SetReference, which stores
// it.
MapHolder::MapHolder(Texmap* map) {
    ReplaceReference(0, map);
}

MapHolder::~MapHolder() {
    DeleteAllRefsFromMe();
}

// The cast is unchecked, so index 0 may only receive a Texmap or null. Other indexes are ignored,
// in line with NumRefs.
void MapHolder::SetReference(int i, RefTargetHandle target) {
    if (i == 0) map_ = static_cast<Texmap*>(target);
}

// Messages are kept in order of arrival with repeats, so tests can count them as well as look for
// one.
RefResult MapHolder::NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage message) {
    messages_.push_back(message);
    return REF_SUCCEED;
}

std::unique_ptr<MapHolder> NewMap(BOOL loading) {
    auto* map = static_cast<Texmap*>(PluginLibrary::Get().Desc()->Create(loading));
    return std::make_unique<MapHolder>(map);
}

// dlg_ may be null when the map offers no dialog; Map(), Control and the destructor all check for
// that.
OpenRollup::OpenRollup(Texmap* map, TestMtlParams* imp)
    : dlg_(static_cast<IAutoMParamDlg*>(map->CreateParamDlg(nullptr, imp))) {
    // The host shows the rollup once the map has set it up.
    if (Map()) Map()->Invalidate();
}

OpenRollup::~OpenRollup() {
    if (dlg_) dlg_->DeleteThis();
}

// An unknown id, or a rollup without a map, yields one shared control with id -1, so the returned
// reference is always valid.
ControlState& OpenRollup::Control(int id) {
    static ControlState missing{-1, kStatic, "", false, false, false};
    ControlState* c = Map() ? Map()->Window().Find(id) : nullptr;
    return c ? *c : missing;
}

TexHandle* TestTexHandleMaker::CreateHandle(BITMAPINFO* bminf) {
    // Takes over the image and frees it on every path, which is why the pixels and sizes are
    // copied out first.
    std::unique_ptr<BITMAPINFO> image(bminf);
    if (!image) return nullptr;
    lastImage = image->bits;
    lastWidth = image->bmiHeader.biWidth;
    lastHeight = image->bmiHeader.biHeight;
    // The counter rises before use, so the first handle is 1 and 0 can mean no handle. Each handle
    // keeps a pointer to this maker's deletions and adds to it when deleted.
    return new TestTexHandle(++made, &deletions);
}

std::vector<uint8_t> SaveMapChunks(Texmap* map) {
    ChunkSaver saver;
    map->Save(&saver);
    return saver.Bytes();
}

std::vector<std::pair<USHORT, std::vector<uint8_t>>> ChunkList(const std::vector<uint8_t>& stream) {
    std::vector<std::pair<USHORT, std::vector<uint8_t>>> list;
    ChunkLoader loader(stream);
    // Any result but IO_OK ends the list, so a broken tail leaves just the chunks before it.
    // Nested chunks are not opened; their bytes stay in the data of the outer one.
    while (loader.OpenChunk() == IO_OK) {
        std::vector<uint8_t> data(loader.CurChunkLength());
        ULONG got = 0;
        loader.Read(data.data(), static_cast<ULONG>(data.size()), &got);
        list.emplace_back(loader.CurChunkID(), std::move(data));
        loader.CloseChunk();
    }
    return list;
}

std::map<USHORT, std::vector<uint8_t>> ChunksById(const std::vector<uint8_t>& stream) {
    std::map<USHORT, std::vector<uint8_t>> chunks;
    for (auto& [id, data] : ChunkList(stream)) chunks[id] = data;
    return chunks;
}

std::vector<uint8_t> BuildChunks(const std::vector<std::pair<USHORT, std::vector<uint8_t>>>& chunks) {
    ChunkSaver saver;
    for (const auto& [id, data] : chunks) {
        saver.BeginChunk(id);
        ULONG written = 0;
        saver.Write(data.data(), static_cast<ULONG>(data.size()), &written);
        saver.EndChunk();
    }
    return saver.Bytes();
}

uint32_t ChunkU32(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id) {
    auto it = chunks.find(id);
    // 0xDEADBEEF reports a chunk that is absent or not four bytes long. ChunkF32 passes the same
    // bits on, which read as about -6.3e18.
    return it != chunks.end() && it->second.size() == 4 ? GetU32LE(it->second.data()) : 0xDEADBEEF;
}

float ChunkF32(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id) {
    uint32_t bits = ChunkU32(chunks, id);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string ChunkText(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id) {
    auto it = chunks.find(id);
    if (it == chunks.end()) return "<missing>";
    std::string text(it->second.begin(), it->second.end());
    // Going through c_str() ends the text at the first zero and drops the padding; a field without
    // a zero is returned whole.
    return text.c_str();
}

std::vector<uint8_t> SaveScene(Texmap* map) {
    ChunkSaver saver;
    saver.BeginChunk(kSceneMap);
    map->Save(&saver);
    saver.EndChunk();
    saver.BeginChunk(kSceneBlock);
    map->GetParamBlock(0)->Save(&saver);
    saver.EndChunk();
    saver.BeginChunk(kSceneUVGen);
    map->GetTheUVGen()->Save(&saver);
    saver.EndChunk();
    return saver.Bytes();
}

IOResult LoadScene(const std::vector<uint8_t>& scene, Texmap* map) {
    ChunkLoader loader(scene);
    for (;;) {
        IOResult res = loader.OpenChunk();
        // The end of the stream between two containers is the one successful way out.
        if (res == IO_END) return IO_OK;
        if (res != IO_OK) return res;
        switch (loader.CurChunkID()) {
            case kSceneMap: res = map->Load(&loader); break;
            case kSceneBlock: res = map->GetParamBlock(0)->Load(&loader); break;
            case kSceneUVGen: res = map->GetTheUVGen()->Load(&loader); break;
            default: break;
        }
        // The container is closed before the result is checked, so the loader leaves it on failure
        // too. An unknown container keeps the IO_OK from OpenChunk and is stepped over.
        loader.CloseChunk();
        if (res != IO_OK) return res;
    }
}

std::string ImageDir::WritePng(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba) {
    std::string path = PathOf(name);
    // The last argument is the row stride in bytes. rgba must hold w * h * 4 bytes, 64 for a 4 by
    // 4 image, as the writer gets no length.
    stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4);
    return path;
}

std::string ImageDir::WriteDds(const std::string& name, bool cube) {
    // 128 bytes of signature and header, then 16 bytes for each 2 by 2 face at four bytes a pixel.
    // A cube file is 128 + 96 = 224 bytes, a plain one 144, and all pixels stay zero.
    uint8_t file[128 + 6 * 16] = {};
    std::memcpy(file, "DDS ", 4);
    PutU32LE(file + 4, 124);                       // header size
    PutU32LE(file + 8, 0x1 | 0x2 | 0x4 | 0x1000);  // caps, height, width, pixel format
    PutU32LE(file + 12, 2);                        // height
    PutU32LE(file + 16, 2);                        // width
    PutU32LE(file + 76, 32);                       // pixel format size
    PutU32LE(file + 80, 0x41);                     // RGB with alpha
    PutU32LE(file + 88, 32);
    // The masks for red, green, blue and alpha; blue is the lowest byte of each pixel.
    PutU32LE(file + 92, 0x00FF0000);
    PutU32LE(file + 96, 0x0000FF00);
    PutU32LE(file + 100, 0x000000FF);
    PutU32LE(file + 104, 0xFF000000);
    PutU32LE(file + 108, 0x1000 | (cube ? 0x8 : 0));  // caps: texture, complex
    PutU32LE(file + 112, cube ? 0x200 | 0xFC00 : 0);  // cube map with all faces
    std::string path = PathOf(name);
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), cube ? sizeof file : 128 + 16);
    return path;
}

std::vector<uint8_t> PatternPixel(int x, int y) {
    // Red depends on x alone and green on y alone, so a wrong column or row shows in the colour.
    // Pixel (1, 3) is 50, 155, 40, 226. Values fit a byte up to x = 6 and y = 5; beyond that they
    // wrap.
    return {uint8_t(40 * x + 10), uint8_t(50 * y + 5), uint8_t(7 * x + 11 * y), uint8_t(255 - 20 * x - 3 * y)};
}

std::vector<uint8_t> PatternImage(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = PatternPixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    return rgba;
}

AColor PatternColor(int x, int y) {
    auto p = PatternPixel(x, y);
    return AColor(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}

AColor EvalAt(Texmap* map, float u, float v, BOOL doMaps) {
    ShadeContext sc;
    sc.doMaps = doMaps;
    sc.SetUVW(Point3(u, v, 0));
    return map->EvalColor(sc);
}

BOOL PickBitmap(IParamBlock2* pb, const std::string& file) {
    BitmapInfo bi;
    bi.SetName(file.c_str());
    // The bitmap object lives just for this call, so the block must not rely on its address
    // afterwards.
    PBBitmap pick(bi);
    return pb->SetValue(0, 0, &pick);
}
