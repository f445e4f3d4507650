// The Direct3D 9 renderer's slots whose work needs modules the engine does
// not have yet: projectors and shadows. Each
// says so through the error reporter and, where it returns a result, fails,
// so that no caller mistakes a request that did nothing for one that was
// done. A module that arrives replaces its slots here with working bodies.
#include "DX9Pipe.h"

namespace {

void NotYet(const char* what) {
    ErrorReporter::ReportError(VX_FAIL, "DX9Pipe: %s is not available yet", what);
}

}  // namespace

// ---- Projectors and shadows ----
void DX9Pipe::DrawShadows(Scene*, View*) {
    NotYet("shadow drawing");
}
void DX9Pipe::DrawProjectors(tsList<Projector>*, View*, Scene*) {
    NotYet("projected textures");
}
void DX9Pipe::DrawShadowCaster(Projector*, Mesh*, Shader*, uint8_t) {
    NotYet("shadow drawing");
}
