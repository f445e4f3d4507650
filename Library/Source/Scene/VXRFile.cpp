// VXR model files: reading one into an instance (ReadVXRMesh, the entry
// point, and Instance::ReadVXRFile over it) and writing a mesh as a binary
// file or as a pair of C header files (Mesh::WriteVXR).
//
// Safety: the reader checks the block size against the file before it
// allocates, decodes the block through the bounds-checked decoder and, on
// any failure, frees what it made and takes back the materials this load
// added to the global library, so the instance and the library are as they
// were. The writer builds each file in a temporary file beside its target
// and renames it into place only when every byte was written: a failed write
// never costs the old file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AsciiCase.h"
#include "FileOps.h"
#include "Instance.h"
#include "KAVFormat.h"
#include "Material.h"
#include "MaterialLib.h"
#include "MemFile.h"
#include "Mesh.h"
#include "VXRFile.h"
#include "VXRFormat.h"
#include "WinPath.h"

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------
namespace {

// Closes the memory file and frees the temporary library however the read
// ends.
struct ReadState {
    MemFile* file = nullptr;
    std::unique_ptr<MaterialLib> temporary;
    ~ReadState() {
        if (file) EngineObject::CloseMemFile(file);
        if (temporary) temporary->Clear(true);
    }
};

// Takes out of the global library the materials from index first on: those
// a failed load added.
void DropAddedMaterials(int32_t first) {
    while (g_MaterialLib.NumMaterials() > first) {
        Material* m = g_MaterialLib.GetMaterial(g_MaterialLib.NumMaterials() - 1);
        if (!m) break;
        m->FreeStages();
        g_MaterialLib.RemoveMaterial(m, true);
    }
}

int32_t Dispatched(const char* format, const char* a, const char* b = "", const char* c = "") {
    ErrorReporter::ReportError(VX_FAIL, format, a, b, c);
    ErrorReporter::DispatchLastError();
    return VX_FAIL;
}

}  // namespace

Mesh* ReadVXRMesh(const char* name, MaterialLib* lib, Instance* owner) {
    if (!name) name = "";
    MemFile* file = EngineObject::OpenMemFile(name, 0);
    if (!file) {
        ErrorReporter::ReportError(VX_FAIL, "Error loading mesh file %s to memory", name);
        return nullptr;
    }
    return ReadVXRMemFile(file, name, lib, owner);
}

Mesh* ReadVXRMemFile(MemFile* file, const char* name, MaterialLib* lib, Instance* owner) {
    if (!name) name = "";
    ReadState state;
    state.file = file;

    uint8_t word[4] = {};
    const bool sized = EngineObject::ReadMemFile(word, file, 4) == 4;
    const uint32_t blockSize =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    char stored[vxr::kTagSize] = {}, plain[vxr::kTagSize] = {};
    EngineObject::SeekMemFile(file, int32_t(vxr::kTagFileOffset), 0);
    EngineObject::ReadMemFile(stored, file, vxr::kTagSize);
    UnscrambleTag(stored, plain);
    EngineObject::SeekMemFile(file, 4, 0);

    bool old = false;
    if (std::memcmp(plain, vxr::kCurrentTag, vxr::kTagSize) != 0) {
        if (std::memcmp(plain, vxr::kOldTag, vxr::kTagSize) != 0) {
            char shown[2][vxr::kTagSize + 1] = {};
            std::memcpy(shown[0], stored, vxr::kTagSize);
            std::memcpy(shown[1], plain, vxr::kTagSize);
            Dispatched("Wrong VXR version (%.16s -- %.16s) for file %s", shown[0], shown[1], name);
            return nullptr;
        }
        old = true;
    }

    // The size is checked before anything is allocated for it.
    if (!sized || blockSize < vxr::kHeadSize || blockSize > file->mSize - 4) {
        Dispatched("Error reading mesh from VXR file %s", name);
        return nullptr;
    }
    std::vector<uint8_t> block(blockSize);
    if (EngineObject::ReadMemFile(block.data(), file, blockSize) != blockSize) {
        Dispatched("Error reading mesh from VXR file %s", name);
        return nullptr;
    }
    std::unique_ptr<Mesh> mesh(new Mesh);
    std::string why;
    if (!vxr::DecodeVXRBlock(block.data(), blockSize, *mesh, &why)) {
        Dispatched("Corrupt mesh in VXR file %s: %s", name, why.c_str());
        return nullptr;
    }
    block = {};

    const int32_t globalBefore = g_MaterialLib.NumMaterials();
    MaterialLib* bind = lib;
    if (!lib) {
        const uint32_t libraryAt = EngineObject::TellMemFile(file);
        state.temporary.reset(new MaterialLib);
        if (state.temporary->Read(nullptr, file, old) != VX_OK) {
            ErrorReporter::DispatchLastError();
            ErrorReporter::ReportError(VX_FAIL, "Error reading material lib from VXR file %s", name);
            return nullptr;
        }
        EngineObject::SeekMemFile(file, int32_t(libraryAt), 0);
        if (g_MaterialLib.Read(nullptr, file, old) != VX_OK) {
            ErrorReporter::DispatchLastError();
            ErrorReporter::ReportError(VX_FAIL, "Error reading material lib from VXR file %s", name);
            return nullptr;
        }
        bind = state.temporary.get();
    }
    EngineObject::CloseMemFile(state.file);
    state.file = nullptr;

    mesh->mInstance = owner;
    const int32_t fixed = mesh->PostLoad(bind, 0);

    // The mesh takes the file's name (without its last extension) when its
    // own differs from it, ignoring case.
    char base[512];
    EngineObject::CopyString(base, name, 511);
    if (char* dot = std::strrchr(base, '.')) *dot = '\0';
    if (!vxfs::EqualsNoCase(mesh->mName, base)) EngineObject::CopyString(mesh->mName, base, Mesh::kNameSize - 1);

    if (fixed != VX_OK) {
        mesh->Release();
        mesh.reset();
        DropAddedMaterials(globalBefore);
        return nullptr;
    }
    return mesh.release();
}

int32_t Instance::ReadVXRFile(const char* name, MaterialLib* lib) {
    Mesh* mesh = ReadVXRMesh(name, lib, this);
    if (!mesh) return VX_FAIL;
    // Every mesh read sets the instance's pose: the last one wins.
    float x, y, z, pitch, yaw, roll;
    mesh->mTransform.GetPosition(&x, &y, &z);
    mesh->mTransform.GetOrientation(&pitch, &yaw, &roll);
    SetPosOrient(x, y, z, pitch, yaw, roll);
    mMeshes.Add(mesh, true);
    return VX_OK;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
namespace {

// The byte list of the header form: "0x%.2X, " for every byte, a line feed
// whenever a column counter growing by 6 a byte reaches 80 (14 a line).
void AppendByteList(std::string& out, const uint8_t* bytes, size_t count) {
    int column = 0;
    char item[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, "0x%.2X, ", bytes[i]);
        out += item;
        column += 6;
        if (column >= 80) {
            out += "\n";
            column = 0;
        }
    }
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
    vxfs::ReplacingFile file;
    return file.Open(path.c_str()) && file.Write(data, size) && file.Commit();
}

constexpr size_t kMaterialDumpSize = 1112;

}  // namespace

// The header form's material dump is the first 1112 bytes of the first
// material's library record (the 972-byte head, then its stages), zero
// padded: the engine's own serialisation in place of an in-memory image,
// which nothing reads back.
int32_t Mesh::WriteVXR(const char* folder, const char* name, int32_t size, MaterialLib* lib, bool asHeader) {
    if (!folder) folder = "";
    if (!name) name = "";
    std::vector<uint8_t> block;
    std::string why;
    if (!vxr::EncodeVXRBlock(*this, block, &why) || (size > 0 && size_t(size) != block.size())) {
        ReportError(VX_FAIL, "Error writing VXR file %s.", name);
        return VX_FAIL;
    }

    if (!asHeader) {
        if (!lib) {
            ReportError(VX_FAIL, "Invalid material lib for VXR file %s.", name);
            return VX_FAIL;
        }
        const std::string path = std::string(folder) + "\\" + name + ".vxr";
        vxfs::ReplacingFile file;
        if (!file.Open(path.c_str())) {
            ReportError(VX_FAIL, "Error opening VXR file %s.", name);
            return VX_FAIL;
        }
        uint8_t count[4];
        WriteLE32(count, uint32_t(block.size()));
        if (!file.Write(count, 4)) {
            ReportError(VX_FAIL, "Error writing VXR file byte count %s.", name);
            return VX_FAIL;
        }
        if (!file.Write(block.data(), block.size())) {
            ReportError(VX_FAIL, "Error writing VXR file %s.", name);
            return VX_FAIL;
        }
        std::vector<uint8_t> library;
        uint8_t materials[4];
        WriteLE32(materials, uint32_t(lib->NumMaterials()));
        library.assign(materials, materials + 4);
        for (int32_t i = 0; i < lib->NumMaterials(); ++i) MaterialLib::EncodeMaterial(lib->GetMaterial(i), library);
        if (!file.Write(library.data(), library.size()) || !file.Commit()) {
            ReportError(VX_FAIL, "Error writing mat lib to VXR file %s.", name);
            return VX_FAIL;
        }
        return VX_OK;
    }

    if (!lib || lib->NumMaterials() < 1) {
        ReportError(VX_FAIL, "Invalid material lib for VXR include file %s.", name);
        return VX_FAIL;
    }
    std::vector<uint8_t> record;
    MaterialLib::EncodeMaterial(lib->GetMaterial(0), record);
    record.resize(kMaterialDumpSize, 0);
    std::string text = "static unsigned char PrimMat[1112]=\n{ \n";
    AppendByteList(text, record.data(), record.size());
    text += "\n};\n \n";
    if (!WriteWhole(std::string(folder) + "\\mat.h", text.data(), text.size())) {
        ReportError(VX_FAIL, "Error opening VXR include file %s.", name);
        return VX_FAIL;
    }

    std::string upper = name;
    for (char& c : upper) c = vxfs::ToUpperAscii(c);
    char line[600];
    text = "\n";
    std::snprintf(line, sizeof line, "#define %s_SIZE %d\n", upper.c_str(), int(block.size()));
    text += line;
    text += "\n";
    std::snprintf(line, sizeof line, "static unsigned char %sMesh[%d]=\n", name, int(block.size()));
    text += line;
    text += "{ \n";
    AppendByteList(text, block.data(), block.size());
    text += "\n}; \n";
    if (!WriteWhole(std::string(folder) + "\\" + name + ".h", text.data(), text.size())) {
        ReportError(VX_FAIL, "Error opening VXR file %s.", name);
        return VX_FAIL;
    }
    return VX_OK;
}
