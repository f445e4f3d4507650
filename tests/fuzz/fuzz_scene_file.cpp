// Fuzzes the scene file parser: the input is a whole scene file, loaded into
// a new scene from a fixture folder that also holds a small file to include
// (so INCLUDEFILE lines, including one of the input itself, have something
// to reach) and a one-triangle model "TRI.VXR" (so MESHFILE lines and their
// options load something), with the octree and every shadow switch asked
// for, then counted for load progress. Every scene is destroyed again;
// the sanitizers watch for what a bad file leaves behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineObject.h"
#include "FileState.h"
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
