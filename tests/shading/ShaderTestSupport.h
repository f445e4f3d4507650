// Parsing shader description text with the current renderer and finding
// what it made; the engine on reference devices of each shader level.
#pragma once

#include <string>

#include "D3D9Profile.h"
#include "GraphicsPipe.h"
#include "KeywordFile.h"
#include "PipeState.h"
#include "ShaderManager.h"
#include "SurfaceTestSupport.h"

namespace shadertest {

// Parses text (a last line feed is added) with the current renderer.
inline int32_t Parse(std::string text) {
    text += "\n";
    KeywordFile file;
    file.mData = text.c_str();
    file.mSize = int32_t(text.size());
    file.mPos = 0;
    return CurrentPipe->LoadShaderFile(&file);
}
inline ShaderManager* Manager() {
    return CurrentPipe->GetShaderManager();
}
inline VertexShader* VS(const char* name) {
    VertexShader* s = nullptr;
    Manager()->FindVertexShaderByName(name, &s);
    return s;
}
inline PixelShader* PS(const char* name) {
    PixelShader* s = nullptr;
    Manager()->FindPixelShaderByName(name, &s);
    return s;
}

// A heading with its block, and a SHADERLEVEL block holding one pass 0.
inline std::string Block(const char* heading, const char* name, const std::string& lines) {
    return std::string(heading) + "=\"" + name + "\"\n{\n" + lines + "}\n";
}
inline std::string Level(int n, const std::string& pass) {
    return "SHADERLEVEL=(" + std::to_string(n) + ")\n{\nPASS=(0)\n{\n" + pass + "}\n}\n";
}

struct DeviceLevel {
    const char* name;
    DWORD vs, ps;
    int32_t combined;
};
inline void PrintTo(const DeviceLevel& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text
inline const DeviceLevel kLevels[] = {
    {"fixed", 0, 0, 0x101},
    {"sm1", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0x202},
    {"sm2sw", 0, D3DPS_VERSION(2, 0), 0x404},
    {"sm2", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 0x408},
    {"ps11only", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 0x202},
};

// The engine on a reference device of the level, with the scratch folder
// on the search path (program files written there are found by name).
class DeviceLevelTest : public SurfaceTest {
protected:
    void StartAt(const DeviceLevel& level) {
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], level.vs, level.ps);
        vxd3d9::SetActiveProfile(profile);
        Start(true, 0);
        ASSERT_NE(CurrentPipe, nullptr);
        int32_t combined = 0;
        CurrentPipe->GetShaderLevelCodes(nullptr, nullptr, &combined);
        ASSERT_EQ(combined, level.combined) << level.name;
        ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK) << LastText();
    }
    void TearDown() override {
        EngineObject::RemoveSearchPath(mDir.Path().c_str(), false);
        SurfaceTest::TearDown();
        vxd3d9::ResetActiveProfile();
    }
    void Write(const char* name, const std::string& text) { mDir.WriteFile(name, text); }
};

}  // namespace shadertest
