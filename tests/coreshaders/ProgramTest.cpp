// Every program of the core set builds: an assembly program for the version
// it declares and within the instruction slots of that version, an HLSL
// program for the profile of every block that names it; each reads only
// inputs its declaration provides and creates on devices of each shader
// level that runs it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "CoreShaderSources.h"
#include "D3D9Profile.h"
#include "TestDevice.h"
#include "d3dx9.h"

using namespace coreshaders;

namespace {

struct Assembled {
    HRESULT result = E_FAIL;
    std::vector<DWORD> tokens;
    std::string errors;
};

// An assembly text, or with a profile an HLSL text compiled for the entry
// point, the macro ALTPROFILE=1 defined on request.
Assembled Assemble(const std::string& text, const char* entry = nullptr, const char* profile = nullptr,
                   bool altProfile = false) {
    Assembled a;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const D3DXMACRO macros[] = {{"ALTPROFILE", "1"}, {nullptr, nullptr}};
    a.result = profile ? D3DXCompileShader(text.data(), UINT(text.size()), altProfile ? macros : nullptr, nullptr,
                                           entry, profile, 0x400, &code, &errors, nullptr)
                       : D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
    if (code) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        a.tokens.assign(p, p + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors) {
        a.errors.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        errors->Release();
    }
    return a;
}

// The statements of a program: no comments, blanks or empty lines.
std::vector<std::string> Statements(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* mark : {"//", ";"}) {
            const size_t p = line.find(mark);
            if (p != std::string::npos) line.erase(p);
        }
        line = detail::Trim(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

struct Version {
    const char* name;
    DWORD token;
    int arithmeticSlots, textureSlots;  // textureSlots -1: one shared count
};

// The versions the core set may use, with the instruction slots each offers
// (vertex: one count; pixel 1.x: 8 arithmetic and 4 texture; 2.0: 64 and 32).
const Version kVersions[] = {
    {"vs_1_1", 0xFFFE0101, 128, -1}, {"vs_2_0", 0xFFFE0200, 256, -1}, {"ps_1_1", 0xFFFF0101, 8, 4},
    {"ps_1_2", 0xFFFF0102, 8, 4},    {"ps_1_3", 0xFFFF0103, 8, 4},    {"ps_2_0", 0xFFFF0200, 64, 32},
};

const Version* FindVersion(const std::string& name) {
    for (const Version& v : kVersions)
        if (name == v.name) return &v;
    return nullptr;
}

// Slots an instruction takes (Direct3D 9's documented costs of the macro
// instructions; the rest take one). dcl and def take none, and neither does
// the second half of a pixel 1.x co-issued pair.
int Slots(const std::string& statement) {
    static const std::map<std::string, int> kCosts = {{"dcl", 0},  {"def", 0},  {"defi", 0}, {"defb", 0},   {"lit", 3},
                                                      {"exp", 10}, {"log", 10}, {"frc", 3},  {"m4x4", 4},   {"m4x3", 3},
                                                      {"m3x4", 4}, {"m3x3", 3}, {"m3x2", 2}, {"nrm", 3},    {"pow", 3},
                                                      {"lrp", 2},  {"crs", 2},  {"loop", 3}, {"endloop", 2}};
    if (statement[0] == '+') return 0;
    std::string op = statement.substr(0, statement.find_first_of(" _"));
    const auto it = kCosts.find(op);
    return it == kCosts.end() ? 1 : it->second;
}

bool IsTextureOp(const std::string& statement) {
    const std::string op = statement.substr(0, statement.find(' '));
    return op == "tex" || op == "texld" || op == "texldp" || op == "texldb" || op == "texkill" || op == "texcoord";
}

// The program a block names, built as the engine builds it.
Assembled Build(const ProgramBlock& b, bool altProfile = false) {
    const std::string text = ReadSource(b.file);
    if (!IsHlsl(b.file)) return Assemble(text);
    return Assemble(text, b.name.c_str(), altProfile ? "ps_1_1" : Profile(b), altProfile);
}

TEST(CoreShaderPrograms, AssembleForTheirVersionWithinItsSlots) {
    const std::vector<std::string> files = ProgramFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        if (IsHlsl(file)) continue;
        const std::string text = ReadSource(file);
        const std::vector<std::string> statements = Statements(text);
        ASSERT_FALSE(statements.empty());
        const Version* version = FindVersion(statements[0]);
        ASSERT_NE(version, nullptr) << "first statement " << statements[0];
        const bool vertex = EndsWith(file, ".VSH");
        EXPECT_EQ(vertex, (version->token >> 16) == 0xFFFE) << "the extension names the program kind";

        const Assembled a = Assemble(text);
        ASSERT_EQ(a.result, D3D_OK) << a.errors;
        ASSERT_GE(a.tokens.size(), 2u);
        EXPECT_EQ(a.tokens.front(), version->token);
        EXPECT_EQ(a.tokens.back(), 0x0000FFFFu);

        int arithmetic = 0, texture = 0;
        for (size_t i = 1; i < statements.size(); ++i) {
            const int slots = Slots(statements[i]);
            if (version->textureSlots >= 0 && IsTextureOp(statements[i]))
                texture += slots;
            else
                arithmetic += slots;
        }
        EXPECT_LE(arithmetic, version->arithmeticSlots);
        if (version->textureSlots >= 0) { EXPECT_LE(texture, version->textureSlots); }
    }
}

// An HLSL program compiles for the profile of each block that names it,
// with the block's name as its entry point, into that profile's version.
TEST(CoreShaderPrograms, HlslProgramsCompileForEachBlockThatNamesThem) {
    for (const ProgramBlock& b : ReadDescriptions().programs) {
        if (!IsHlsl(b.file)) continue;
        SCOPED_TRACE(b.gfx + " " + b.name + " " + b.file);
        const Assembled a = Build(b);
        ASSERT_EQ(a.result, D3D_OK) << a.errors;
        const Version* version = FindVersion(Profile(b));
        ASSERT_NE(version, nullptr);
        ASSERT_GE(a.tokens.size(), 2u);
        EXPECT_EQ(a.tokens.front(), version->token);
        EXPECT_EQ(a.tokens.back(), 0x0000FFFFu);
    }
}

// The usage and index of each input a vertex program declares ("normal0"),
// read from its tokens: after the version, comments and constant
// definitions, each dcl is its instruction token, a usage token and the
// register.
std::vector<std::string> DeclaredInputs(const std::vector<DWORD>& tokens) {
    static const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                          "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                          "color",    "fog",         "depth",        "sample"};
    std::vector<std::string> inputs;
    size_t i = 1;
    while (i < tokens.size()) {
        const DWORD op = tokens[i] & 0xFFFF;
        if (op == 0xFFFE) {  // comment: its length in words above the opcode
            i += 1 + ((tokens[i] >> 16) & 0x7FFF);
            continue;
        }
        // def and defi (register and four values), defb (register and one)
        // may come before the declarations.
        if (op == 0x51 || op == 0x30 || op == 0x2F) {
            i += op == 0x2F ? 3 : 6;
            continue;
        }
        if (op != 0x1F || i + 2 >= tokens.size()) break;
        const DWORD usage = tokens[i + 1] & 0x1F, index = (tokens[i + 1] >> 16) & 0xF;
        if (usage < std::size(kUsages)) inputs.push_back(kUsages[usage] + std::to_string(index));
        i += 3;
    }
    return inputs;
}

// The inputs each of the twelve shade declarations provides (usage and
// index), as the vertex programs see them through dcl.
const std::map<std::string, std::set<std::string>>& DeclarationInputs() {
    static const std::map<std::string, std::set<std::string>> kInputs = [] {
        const std::set<std::string> g = {"position0", "normal0", "color0", "color1"};
        auto with = [](std::set<std::string> s, std::initializer_list<std::string> more) {
            s.insert(more.begin(), more.end());
            return s;
        };
        auto texcoords = [](int n) {
            std::set<std::string> s;
            for (int i = 0; i < n; ++i) s.insert("texcoord" + std::to_string(i));
            return s;
        };
        auto join = [](std::set<std::string> a, const std::set<std::string>& b) {
            a.insert(b.begin(), b.end());
            return a;
        };
        const std::set<std::string> mesh = join(g, texcoords(4));
        return std::map<std::string, std::set<std::string>>{
            {"NSHADEDECL", mesh},
            {"GSHADEDECL", mesh},
            {"PSHADEDECL", mesh},
            {"PSHADEEXDECL", join(g, texcoords(8))},
            {"PSHADEBUMPDECL", with(mesh, {"tangent0", "binormal0"})},
            {"PSHADEBUMPEXDECL", with(join(g, texcoords(8)), {"tangent0", "binormal0"})},
            {"ASHADEDECL", with(mesh, {"blendweight0", "blendindices0"})},
            {"ASHADEEXDECL", with(join(g, texcoords(8)), {"blendweight0", "blendindices0"})},
            {"SSHADEDECL", g},
            {"SSHADETEXDECL", with(g, {"texcoord0"})},
            {"SSHADEPROJDECL", {"position0", "texcoord0"}},
            {"SSHADEPROJTEXDECL", {"position0", "texcoord0"}},
        };
    }();
    return kInputs;
}

TEST(CoreShaderPrograms, VertexProgramsReadOnlyWhatTheirDeclarationHolds) {
    const Descriptions d = ReadDescriptions();
    const std::regex dcl(R"(^dcl_([a-z]+?)(\d*)\s+v\d+)", std::regex::icase);
    int checked = 0;
    for (const ProgramBlock& b : d.programs) {
        if (b.pixel || b.file.empty()) continue;
        SCOPED_TRACE(b.gfx + " " + b.name);
        const auto decl = DeclarationInputs().find(b.decl);
        ASSERT_NE(decl, DeclarationInputs().end()) << "VERTEXDECL " << b.decl << " is not a shade declaration";
        ++checked;
        if (IsHlsl(b.file)) {
            const Assembled a = Build(b);
            ASSERT_EQ(a.result, D3D_OK) << a.errors;
            const std::vector<std::string> inputs = DeclaredInputs(a.tokens);
            EXPECT_FALSE(inputs.empty());
            for (const std::string& input : inputs) EXPECT_TRUE(decl->second.count(input)) << input << " is not in " << b.decl;
            continue;
        }
        for (const std::string& s : Statements(ReadSource(b.file))) {
            std::smatch m;
            if (!std::regex_search(s, m, dcl)) continue;
            const std::string input = [&] {
                std::string u = m[1].str();
                for (char& c : u) c = char(std::tolower(static_cast<unsigned char>(c)));
                return u + (m[2].length() ? m[2].str() : "0");
            }();
            EXPECT_TRUE(decl->second.count(input)) << input << " is not in " << b.decl;
        }
    }
    EXPECT_GT(checked, 0);
}

class CoreShaderDevices : public vxtest::DeviceTest {};

TEST_F(CoreShaderDevices, EveryProgramCreatesOnEachLevelThatRunsIt) {
    const Descriptions d = ReadDescriptions();
    for (const LevelCode& c : kLevelCodes) {
        SCOPED_TRACE(c.name);
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], c.vs, c.ps);
        vxd3d9::SetActiveProfile(profile);
        IDirect3D9* factory = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(factory, nullptr);
        D3DPRESENT_PARAMETERS pp = Windowed();
        ASSERT_EQ(factory->CreateDevice(0, D3DDEVTYPE_HAL, window, c.behaviour, &pp, &device), D3D_OK);
        factory->Release();
        int created = 0;
        for (const ProgramBlock& b : d.programs) {
            if (b.file.empty() || !Runs(b.level, b.pixel, c)) continue;
            SCOPED_TRACE(b.gfx + " " + b.name + " " + b.file);
            const Assembled a = Build(b);
            ASSERT_EQ(a.result, D3D_OK) << a.errors;
            HRESULT hr;
            if (b.pixel) {
                IDirect3DPixelShader9* ps = nullptr;
                hr = device->CreatePixelShader(a.tokens.data(), &ps);
                // A refused program is built again as the engine does.
                if (FAILED(hr) && b.altProfile) {
                    const Assembled again = Build(b, true);
                    ASSERT_EQ(again.result, D3D_OK) << again.errors;
                    hr = device->CreatePixelShader(again.tokens.data(), &ps);
                }
                if (ps) ps->Release();
            } else {
                IDirect3DVertexShader9* vs = nullptr;
                hr = device->CreateVertexShader(a.tokens.data(), &vs);
                if (vs) vs->Release();
            }
            EXPECT_EQ(hr, D3D_OK);
            ++created;
        }
        EXPECT_GT(created, 0);
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
    vxd3d9::ResetActiveProfile();
}

}  // namespace
