// Fuzzes the scene file parser: the input is a whole scene file, loaded into
// a new scene from a fixture folder that also holds a small file to include
// (so INCLUDEFILE lines, including one of the input itself, have something
// to reach), a one-triangle model "TRI.VXR" (so MESHFILE lines and their
// options load something) and an archive "EXTRA.KAV" holding it as "BOX.VXR",
// with the octree and every shadow switch asked
// for, then counted for load progress. Every scene is destroyed again;
// the sanitizers watch for what a bad file leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineObject.h"
#include "FileState.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "MeshFixtures.h"
#include "Scene.h"
#include "SceneState.h"

namespace {

std::string MakeFolder() {
    char pattern[] = "/tmp/vornex-fuzz-scene-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    const std::string folder = made;
    if (FILE* f = std::fopen((folder + "/inc.scn").c_str(), "wb")) {
        std::fputs("INSTANCE=(INC)\nLIGHT=(L)\nTYPE=OMNI\n}\n}\nVIEW=(V)\nSIZE=(8,8)\n}\n", f);
        std::fclose(f);
    }
    const std::vector<uint8_t> model = meshfix::VXRBytes(meshfix::MeshSpec{});
    if (FILE* f = std::fopen((folder + "/tri.vxr").c_str(), "wb")) {
        std::fwrite(model.data(), 1, model.size(), f);
        std::fclose(f);
    }
    // Names in the input are then found in the fixture folder.
    if (chdir(folder.c_str()) != 0) std::abort();
    // An archive "extra.kav" holding the same model as "BOX.VXR", written by
    // the engine's own writer (its temporary files stay in the folder), so
    // KAVFILE lines open something and a MESHFILE can come from it.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    if (mkdir("arch", 0755) != 0) std::abort();
    if (FILE* f = std::fopen("arch/box.vxr", "wb")) {
        std::fwrite(model.data(), 1, model.size(), f);
        std::fclose(f);
    }
    KAVAddRecord record{};
    std::strcpy(record.path, "arch/box.vxr");
    KAVFile writer;
    if (writer.Write(&record, "extra.kav", nullptr, 1, KAVW_COMPRESS) != VX_OK) std::abort();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = MakeFolder();
    FILE* f = std::fopen("fuzz.scn", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    EngineObject::CountSceneMeshFiles("FUZZ.SCN");
    Scene* scene = nullptr;
    if (EngineObject::CreateScene(&scene, "FUZZ.SCN", SCENEF_OCTREE | SCENEF_SHADOWS) == VX_OK) {
        if (!scene) __builtin_trap();
        EngineObject::DestroyScene(scene);
    } else if (scene) {
        __builtin_trap();  // a failed load hands nothing out
    }
    // Nothing of one load may reach the next.
    if (SceneList.Num() != 0 || SceneSearchPaths.Num() != 0 || SceneArchives.Num() != 0) __builtin_trap();
    return 0;
}
