// One run of the demo generator: makes the demo folder the viewer opens,
// every file through the engine's own writers (Mesh::WriteVXR with the
// material libraries, the KAV archive writer, the D3DX image layer, the
// viewer's settings writer) and the video writer.
//
// Layout of the folder (the viewer's working folder):
//   CORESHADERS.KAV   the core shader archive, copied
//   SETUP2.INI        the viewer's settings: scene folder SCENES, scene
//                     DEMO.SCN, shader and root folder ".", animation
//                     folder ANIMS with VANE.ANM offered, windowed
//   WALKCAM.TXT       walk-camera parameters
//   SCENES/DEMO.SCN   the scene from loose files (SEARCHPATH SCENES\DEMO)
//   SCENES/DEMOKAV.SCN the same scene from SCENES/DEMO.KAV
//   SCENES/DEMO/      meshes, textures and the video
//   ANIMS/VANE.ANM    the tower's weather vane turning (the tower mesh
//                     carries the channel "VANE" it binds to)
// Both scene files come from the source folder's DEMO.SCN.IN, whose
// "$(DESCRIPTION)" and "$(SOURCE)" (the SEARCHPATH or KAVFILE line) the
// generator fills in; WALKCAM.TXT is copied.
//
// Safety: every output is written whole or the run fails with the reason;
// the generator exits non-zero then, and the build stops.
#pragma once

#include <filesystem>
#include <string>

namespace demo {

class DemoBuilder {
public:
    DemoBuilder(std::filesystem::path output, std::filesystem::path sources, std::filesystem::path coreShaders);

    // The whole folder; false with the reason in Error().
    bool Build();
    const std::string& Error() const { return mError; }

    // Names the scene, tests and tools share.
    static constexpr const char* kSceneFolder = "SCENES";
    static constexpr const char* kDataFolder = "DEMO";
    static constexpr const char* kSceneTemplate = "DEMO.SCN.IN";
    static constexpr const char* kLooseScene = "DEMO.SCN";
    static constexpr const char* kArchiveScene = "DEMOKAV.SCN";
    static constexpr const char* kArchive = "DEMO.KAV";
    static constexpr const char* kWalkParams = "WALKCAM.TXT";
    static constexpr const char* kAnimFolder = "ANIMS";
    static constexpr const char* kAnimFile = "VANE.ANM";
    static constexpr const char* kVaneChannel = "VANE";

    // The village is laid out in metres and built this many times larger:
    // the viewer walks at up to 75 units a second, and at this size a few
    // seconds of walking take the camera from the start across the village
    // rather than out of it. The sky keeps its own size.
    static constexpr float kVillageScale = 8.0f;
    // The flat green about the origin (after scaling), where the village
    // stands; hills beyond.
    static constexpr float kFlatRadius = 30.0f * kVillageScale;

private:
    bool Fail(const std::string& why);
    bool CopySources();
    bool WriteSettings();
    bool WriteTextures();
    bool WriteMeshes();
    bool WriteAnimations();
    bool WriteVideo();
    bool WriteArchive();

    std::filesystem::path mOutput, mSources, mCoreShaders, mData;
    std::string mError;
};

}  // namespace demo
