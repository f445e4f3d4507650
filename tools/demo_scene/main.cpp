// demo_scene: makes the demo folder the viewer opens on a fresh machine.
//
//   demo_scene <output folder> <source folder> <core shader archive>
//
// The source folder holds the hand-written files (scene texts, walk-camera
// parameters); everything else is made here through the engine's writers.
// The engine runs on the software device, in a hidden window, for the image
// layer. Exit code 1, with the reason printed, when anything cannot be made.
#include <cstdio>
#include <cstdlib>

#include "DemoBuilder.h"
#include "EngineSession.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_scene <output folder> <source folder> <core shader archive>\n");
        return 2;
    }
    // The hidden window needs no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EngineSession engine;
    if (!engine.Start()) {
        std::fprintf(stderr, "demo_scene: %s\n", engine.Error().c_str());
        return 1;
    }
    demo::DemoBuilder builder(argv[1], argv[2], argv[3]);
    const bool ok = builder.Build();
    engine.Stop();
    if (!ok) {
        std::fprintf(stderr, "demo_scene: %s\n", builder.Error().c_str());
        return 1;
    }
    return 0;
}
