// viewer: the Vornex 2.0 viewer. Reads and writes "SETUP2.INI" in the
// current folder; needs "CORESHADERS.KAV" there. With VORNEX_VIEWER_SCRIPT
// naming a script file (ViewerScript.h) the run is scripted and ends by
// printing the count of live device objects.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "D3D9TestHooks.h"
#include "KeywordLines.h"
#include "ViewerScript.h"
#include "ViewerStartup.h"

namespace {

bool HasDisplay() {
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "viewer: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it under Xvfb:  xvfb-run -a %s\n",
                     argv[0]);
        return 255;
    }
    QApplication qt(argc, argv);
    qt.setApplicationName("viewer");
    qt.setQuitOnLastWindowClosed(false);

    viewer::ViewerScript script;
    const char* scriptFile = std::getenv("VORNEX_VIEWER_SCRIPT");
    if (scriptFile) {
        std::string text, error;
        if (!viewer::ReadWholeFile(scriptFile, text)) {
            std::fprintf(stderr, "viewer: cannot read the script %s\n", scriptFile);
            return 255;
        }
        if (!script.Parse(text.data(), text.size(), &error)) {
            std::fprintf(stderr, "viewer: script %s: %s\n", scriptFile, error.c_str());
            return 255;
        }
        script.Install();
    }
    // The program's instance handle: any value the window layer can carry.
    static char module;
    const int result = viewer::ViewerMain(reinterpret_cast<HINSTANCE>(&module));
    if (scriptFile) std::printf("live device objects: %d\n", vxd3d9::LiveObjectCount());
    return result;
}
