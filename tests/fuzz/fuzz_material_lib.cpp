// Fuzzes the material library reader: the first byte picks the old or the
// current form, the rest is the embedded library. A refused library must
// leave the library as it was; an accepted one must write out and read back
// to the same count, and its animated stages step and look up their frames
// within their arrays whatever the stored sequences say.
#include <cstdint>
#include <cstring>
#include <vector>

#include "MaterialLib.h"
#include "Mesh.h"
#include "MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool oldForm = data[0] & 1;
    MemFile file;
    file.mData = MemFile::NewBuffer(size - 1);
    if (size > 1) std::memcpy(file.mData, data + 1, size - 1);
    file.mSize = uint32_t(size - 1);

    MaterialLib lib;
    Material* kept = nullptr;
    lib.CreateMaterial("KEPT", &kept, 0, 0, "kept.tga");
    if (lib.ReadBinary(&file, oldForm) != VX_OK) {
        if (lib.NumMaterials() != 1 || lib.GetMaterial(0) != kept || lib.NumAnimatedStages() != 0) __builtin_trap();
    } else {
        if (file.mPosition > file.mSize) __builtin_trap();
        std::vector<uint8_t> again;
        const uint32_t count = uint32_t(lib.NumMaterials());
        for (int i = 0; i < 4; ++i) again.push_back(uint8_t(count >> (8 * i)));
        for (int32_t i = 0; i < lib.NumMaterials(); ++i) {
            Material* m = lib.GetMaterial(i);
            MaterialLib::EncodeMaterial(m, again);
            lib.CheckDuplicate(m);
            MeshStrip strip;
            strip.mMaterial = m;
            for (int step = 0; step < 8; ++step) {
                for (int32_t k = 0; k < m->GetNumStages(); ++k) m->GetStage(k)->AdvanceFrameTimer(1.0f);
                m->AdvanceStripFrames(&strip);
                for (int32_t k = -1; k <= m->GetNumStages(); ++k) m->UpdateStageTexture(&strip, k);
            }
        }
        MemFile copy;
        copy.mData = MemFile::NewBuffer(again.size());
        std::memcpy(copy.mData, again.data(), again.size());
        copy.mSize = uint32_t(again.size());
        MaterialLib back;
        if (back.ReadBinary(&copy, false) != VX_OK || back.NumMaterials() != lib.NumMaterials()) __builtin_trap();
        back.Clear(true);
    }
    lib.Clear(true);
    return 0;
}
