// Helpers the rasterizer tests share: pixel programs assembled from text,
// and edits to the benchmark's scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PixelProgram.h"
#include "RasterScenes.h"
#include "ShaderAssembler.h"

namespace vxr::test {

// Assembles and decodes; the program stays valid as long as the holder.
struct Program {
    ShaderProgram decoded;
    explicit Program(const std::string& text) {
        std::vector<uint32_t> tokens;
        vxd3dx::ShaderDiagnostic diag;
        EXPECT_TRUE(vxd3dx::AssembleShaderText(text, tokens, diag)) << "line " << diag.line << ": " << diag.message;
        std::string why;
        EXPECT_TRUE(DecodeShader(tokens.data(), tokens.size(), decoded, &why)) << why;
    }
};

// The base texture as A8R8G8B8 with alpha varying across each row.
inline void TextureWithAlpha(scenes::Scene& s) {
    s.base.view.format = D3DFMT_A8R8G8B8;
    for (uint32_t l = 0; l < s.base.view.levelCount; ++l) {
        SurfaceView& v = s.base.view.levels[0][l];
        v.format = D3DFMT_A8R8G8B8;
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x) v.bits[int64_t(y) * v.pitch + x * 4 + 3] = uint8_t(x * 37 + y * 11);
    }
}

}  // namespace vxr::test
