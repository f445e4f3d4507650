// Fuzzes the viewer's run-script reader: the input is a whole script. It must
// either refuse with a message or give actions whose keys are scan codes.
#include <cstdint>
#include <string>

#include "ViewerScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    viewer::ViewerScript script;
    std::string error;
    if (!script.Parse(reinterpret_cast<const char*>(data), size, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    for (const viewer::ScriptAction& a : script.actions) {
        const bool key = a.kind == viewer::ScriptAction::kKeyDown || a.kind == viewer::ScriptAction::kKeyUp;
        if (a.frame < 0 || (key && (a.a < 1 || a.a > 255))) __builtin_trap();
    }
    return 0;
}
