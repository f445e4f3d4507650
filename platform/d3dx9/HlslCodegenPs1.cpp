// ps_1_1 to ps_1_3 code generation.
#include "HlslCodegen.h"

namespace vxd3dx::hlsl {

void GeneratePs1x(LoweredProgram& program, std::string&, CodeStats&) {
    Throw(program.entryPos, std::string("HLSL for ") + ProfileName(program.graph.profile()) + " is not compiled here");
}

}  // namespace vxd3dx::hlsl
