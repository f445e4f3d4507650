// Fuzzes the VXR model reader: the input is a whole VXR file, read from
// memory with its embedded material library. A refused file must leave the
// global material library empty; an accepted mesh must release cleanly and
// its block must decode, encode and decode again to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MaterialLib.h"
#include "MemFile.h"
#include "Mesh.h"
#include "VXRFile.h"
#include "VXRFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* file = new MemFile;
    file->mData = MemFile::NewBuffer(size);
    if (size) std::memcpy(file->mData, data, size);
    file->mSize = uint32_t(size);
    Mesh* mesh = ReadVXRMemFile(file, "FUZZ.VXR", nullptr, nullptr);
    if (!mesh) {
        if (g_MaterialLib.NumMaterials() != 0) __builtin_trap();
    } else {
        mesh->Release();
        delete mesh;
    }
    g_MaterialLib.Clear(true);

    // The block alone through the codec.
    if (size >= 4) {
        Mesh decoded;
        std::string why;
        if (vxr::DecodeVXRBlock(data + 4, uint32_t(size - 4), decoded, &why)) {
            std::vector<uint8_t> once, twice;
            if (!vxr::EncodeVXRBlock(decoded, once, &why)) __builtin_trap();
            Mesh again;
            if (!vxr::DecodeVXRBlock(once.data(), uint32_t(once.size()), again, &why)) __builtin_trap();
            if (!vxr::EncodeVXRBlock(again, twice, &why) || once != twice) __builtin_trap();
        }
    }
    return 0;
}
