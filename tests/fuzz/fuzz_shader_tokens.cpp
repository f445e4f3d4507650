// Fuzzes the shader token decoder the device runs on every program it is
// handed: the input is a token stream (little-endian words). Whatever it
// accepts must be a program the interpreters can run without checks of their
// own: operands within their files, flow targets inside the code.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzWords.h"
#include "ShaderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint32_t> words = LittleEndianWords(data, size);
    vxr::ShaderProgram program;
    if (!vxr::DecodeShader(words.data(), words.size(), program)) return 0;
    if (program.tokenCount > words.size()) __builtin_trap();
    for (const vxr::ShaderInstruction& in : program.code) {
        if (in.target >= program.code.size() && in.target != 0) __builtin_trap();
        if (in.sourceCount > 4) __builtin_trap();
        if (in.hasDest && (in.dst.mask == 0 || in.dst.mask > 0xF)) __builtin_trap();
        for (uint32_t i = 0; i < in.sourceCount; ++i)
            if (!in.src[i].relative && in.src[i].index >= 256) __builtin_trap();
    }
    return 0;
}
