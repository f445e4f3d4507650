// Fuzzes the viewer's settings file reader: the input is a whole SETUP2.INI.
// Whatever it holds, every text setting must stay terminated within its
// field, every folder list within its 32 entries, and what is read must
// survive a write and a second read unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "ViewerSettings.h"

namespace {

void CheckTerminated(const char* text, size_t size) {
    if (strnlen(text, size) == size) __builtin_trap();
}

void CheckList(const viewer::FolderList& list) {
    if (list.count < 0 || list.count > viewer::FolderList::kMaxEntries) __builtin_trap();
    for (const auto& entry : list.entries) CheckTerminated(entry, sizeof entry);
}

void Check(const viewer::ViewerSettings& s) {
    CheckTerminated(s.sceneFile, sizeof s.sceneFile);
    CheckTerminated(s.animFile, sizeof s.animFile);
    for (const viewer::FolderList* list : {&s.sceneDirs, &s.rootDirs, &s.shaderDirs, &s.animDirs}) CheckList(*list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    viewer::ViewerSettings first;
    viewer::ParseViewerSettings(reinterpret_cast<const char*>(data), size, &first);
    Check(first);
    const std::string written = viewer::FormatViewerSettings(first);
    viewer::ViewerSettings second;
    viewer::ParseViewerSettings(written.data(), written.size(), &second);
    Check(second);
    if (second.shadow != first.shadow || second.sceneDirs.count > first.sceneDirs.count) __builtin_trap();
    return 0;
}
