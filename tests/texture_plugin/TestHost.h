// A small host for the Texture plug-in: loads the library, checks its version,
// creates texture maps through its class descriptor, saves and reloads them,
// and provides the viewport, editor and shading objects the maps talk to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "ParamMap2.h"
#include "TempFolder.h"
#include "Texmap.h"

// The version word this host accepts: release 6000, interface 13.
inline constexpr ULONG kHostVersion = 0x17700D00;

class PluginLibrary {
public:
    // The plug-in of this build, loaded once per process.
    static PluginLibrary& Get();

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Handle() const { return handle_; }
    HINSTANCE Instance() const { return instance_; }
    ClassDesc2* Desc() const { return desc_; }

    BOOL (*DllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;
    const char* (*LibDescription)() = nullptr;
    int (*LibNumberClasses)() = nullptr;
    ClassDesc* (*LibClassDesc)(int) = nullptr;
    ULONG (*LibVersion)() = nullptr;

private:
    PluginLibrary();
    void* handle_ = nullptr;
    HINSTANCE instance_ = nullptr;
    ClassDesc2* desc_ = nullptr;
    std::string error_;
};

// Holds a texture map by reference, as a material would, and records the
// messages the map sends its dependents. The map goes with its last holder.
class MapHolder : public ReferenceMaker {
public:
    explicit MapHolder(Texmap* map);
    ~MapHolder() override;

    Texmap* Map() const { return map_; }
    Texmap* operator->() const { return map_; }
    IParamBlock2* Block() const { return map_->GetParamBlock(0); }
    ISubMap* SubMap() const { return dynamic_cast<ISubMap*>(map_); }
    const std::vector<RefMessage>& Messages() const { return messages_; }
    void ClearMessages() { messages_.clear(); }

    SClass_ID SuperClassID() override { return 0; }
    void DeleteThis() override { delete this; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? map_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override;
    RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage message) override;

private:
    Texmap* map_ = nullptr;
    std::vector<RefMessage> messages_;
};

// A map made by the class descriptor, in a holder of its own.
std::unique_ptr<MapHolder> NewMap(BOOL loading = FALSE);

// The material editor's side.
class TestMtlParams : public IMtlParams {
public:
    void MtlChanged() override { ++changes; }
    int changes = 0;
};

// An open parameter dialog of a map; closes it when it goes.
class OpenRollup {
public:
    OpenRollup(Texmap* map, TestMtlParams* imp);
    ~OpenRollup();
    IAutoMParamDlg* Dlg() const { return dlg_; }
    IParamMap2* Map() const { return dlg_ ? dlg_->GetMap(0) : nullptr; }
    ControlState& Control(int id);

private:
    IAutoMParamDlg* dlg_;
};

class TestTexHandle : public TexHandle {
public:
    TestTexHandle(DWORD_PTR id, int* deletions) : id_(id), deletions_(deletions) {}
    DWORD_PTR GetHandle() override { return id_; }
    void DeleteThis() override {
        ++*deletions_;
        delete this;
    }

private:
    DWORD_PTR id_;
    int* deletions_;
};

// Keeps the images it is given and numbers its handles from 1.
class TestTexHandleMaker : public TexHandleMaker {
public:
    TexHandle* CreateHandle(BITMAPINFO* bminf) override;
    int Size() override { return size; }
    int size = 4;
    int made = 0;
    int deletions = 0;
    std::vector<DWORD> lastImage;
    LONG lastWidth = 0;
    LONG lastHeight = 0;
};

// ---- Saved data ----

// The map's own chunks, as Save writes them.
std::vector<uint8_t> SaveMapChunks(Texmap* map);
// Top-level chunks of a stream, by id (later duplicates win), and in order.
std::map<USHORT, std::vector<uint8_t>> ChunksById(const std::vector<uint8_t>& stream);
std::vector<std::pair<USHORT, std::vector<uint8_t>>> ChunkList(const std::vector<uint8_t>& stream);
std::vector<uint8_t> BuildChunks(const std::vector<std::pair<USHORT, std::vector<uint8_t>>>& chunks);
uint32_t ChunkU32(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id);
float ChunkF32(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id);
std::string ChunkText(const std::map<USHORT, std::vector<uint8_t>>& chunks, USHORT id);

// A scene as this host writes one for a map: its chunks, its block and its
// coordinates generator, each in a container chunk.
std::vector<uint8_t> SaveScene(Texmap* map);
IOResult LoadScene(const std::vector<uint8_t>& scene, Texmap* map);

// ---- Test images ----

// Image files in a temporary folder of their own.
class ImageDir {
public:
    // RGBA pixels, row by row from the top.
    std::string WritePng(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba);
    // A DDS file with the cube-map bit set or not.
    std::string WriteDds(const std::string& name, bool cube);
    std::string PathOf(const std::string& name) const { return folder_.At(name); }

private:
    TempFolder folder_;
};

// The colour of pixel (x, y) of the test pattern.
std::vector<uint8_t> PatternPixel(int x, int y);
std::vector<uint8_t> PatternImage(int w, int h);
AColor PatternColor(int x, int y);

// Chooses a bitmap file through the block's bitmap parameter, as the user would.
BOOL PickBitmap(IParamBlock2* pb, const std::string& file);

// Evaluates the map's colour at (u, v) with a fresh shade context.
AColor EvalAt(Texmap* map, float u, float v, BOOL doMaps = TRUE);
