// Runs a decoded vertex program (vs_1_1, vs_2_0) on one vertex. The program
// was checked when it was created (ShaderCode.h), so operands are known to
// be in range; only run-time values are guarded here: a relative constant
// address outside the file reads zero, a loop's count and start are clamped
// to 0..255 and its step to -128..127, and a vertex runs at most
// kMaxExecuted instructions.
#pragma once

#include <cstdint>

#include "RasterMath.h"
#include "RasterState.h"
#include "ShaderCode.h"

namespace vxr {

struct VertexProgramOutput {
    Vec4 position;    // oPos
    Vec4 color[2];    // oD0, oD1
    Vec4 texture[8];  // oT0..oT7
    float fog;        // oFog.x
    float pointSize;  // oPts.x
    bool wrotePointSize;
    bool wroteFog;
};

class VertexProgramRunner {
public:
    static constexpr uint32_t kMaxExecuted = 65535;
    static constexpr uint32_t kInputs = 16;

    // Constants as the device holds them, overridden by the program's own
    // def, defi and defb values.
    void Prepare(const ShaderProgram& program, const PipelineState& state);
    void Run(const Vec4* inputs, VertexProgramOutput& out) const;

private:
    const ShaderProgram* program_ = nullptr;
    Vec4 constF_[256];
    int32_t constI_[16][4];
    bool constB_[16];
};

}  // namespace vxr
