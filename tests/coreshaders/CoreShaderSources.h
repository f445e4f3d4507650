// The core shader sources as the tests see them: the files of data/shaders,
// and what their description files declare, read by the keyword-file rules
// ("//" comments, KEY=VALUE lines, a heading's block closed by a line that
// ends in "}", "{" lines ignored). This reads only what the tests check; the
// engine's own parser is what builds shaders from the same text.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "D3D9.h"

namespace coreshaders {

inline std::string ShaderDir() {
    return VORNEX_SHADER_DIR;
}

inline std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every file of data/shaders, by name, sorted.
inline std::vector<std::string> FolderFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ShaderDir()))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Program sources: assembly (".VSH", ".PSH") or HLSL (".HLSL").
inline bool IsProgramFile(const std::string& n) {
    return EndsWith(n, ".VSH") || EndsWith(n, ".PSH") || EndsWith(n, ".HLSL");
}
inline bool IsHlsl(const std::string& n) {
    return EndsWith(n, ".HLSL");
}

// The sources the archive is packed from: descriptions and programs (the
// folder's README is not one).
inline std::vector<std::string> SourceFiles() {
    std::vector<std::string> names;
    for (const std::string& n : FolderFiles())
        if (EndsWith(n, ".GFX") || IsProgramFile(n)) names.push_back(n);
    return names;
}

inline std::vector<std::string> ProgramFiles() {
    std::vector<std::string> names;
    for (const std::string& n : SourceFiles())
        if (IsProgramFile(n)) names.push_back(n);
    return names;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string ReadSource(const std::string& name) {
    return ReadFile(ShaderDir() + "/" + name);
}

// ---- Twins ----
// Every program of the set has a twin in the other language, with the same
// entry points, registers and outputs: the twins of the shipped programs
// lie in tests/coreshaders/twins.
inline std::string TwinDir() {
    return VORNEX_TWIN_DIR;
}

// X.VSH or X.PSH <-> X.HLSL (program names start with VS or PS).
inline std::string TwinName(const std::string& file) {
    const std::string base = file.substr(0, file.rfind('.'));
    if (!IsHlsl(file)) return base + ".HLSL";
    return base + (base.compare(0, 2, "PS") == 0 ? ".PSH" : ".VSH");
}

inline std::vector<std::string> TwinFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(TwinDir()))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A description file with every program block turned to its twin: FILE
// names the twin and LANGUAGE its language; nothing else changes.
inline std::string TwinDescription(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t file = line.find("FILE=(");
        const size_t language = line.find("LANGUAGE=(");
        if (file != std::string::npos) {
            const size_t from = file + 6, to = line.find(')', from);
            const std::string name = line.substr(from, to - from);
            if (IsProgramFile(name)) line = line.substr(0, from) + TwinName(name) + line.substr(to);
        } else if (language != std::string::npos) {
            const size_t from = language + 10, to = line.find(')', from);
            const std::string word = line.substr(from, to - from);
            line = line.substr(0, from) + (word == "ASM" ? "HLSL" : "ASM") + line.substr(to);
        }
        out << line << "\n";
    }
    return out.str();
}

// One VERTEXSHADER or PIXELSHADER block.
struct ProgramBlock {
    std::string name, file, decl, gfx, language;
    bool pixel = false;
    bool altProfile = false;
    int level = -1;  // SHADERLEVEL of the enclosing block
    int stageEntries = 0, samplerEntries = 0;
};

// One pass 0 of a SHADERLEVEL block: a technique at that level.
struct Technique {
    std::string name, vs, ps, gfx;
    int level = -1;
    bool isPublic = true;
};

struct Descriptions {
    std::vector<Technique> techniques;
    std::vector<ProgramBlock> programs;
    std::vector<std::string> problems;  // lines the reader could not place
};

namespace detail {

inline std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The first name of a "(A,B)" value, upper-cased; a quoted value as it is.
inline std::string FirstValue(const std::string& value) {
    if (!value.empty() && value[0] == '"') {
        const size_t end = value.find('"', 1);
        return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    std::string v = value;
    if (!v.empty() && v[0] == '(') v.erase(0, 1);
    v = v.substr(0, v.find_first_of(",)"));
    return Upper(v);
}

}  // namespace detail

inline Descriptions ReadDescriptions() {
    Descriptions d;
    for (const std::string& gfx : SourceFiles()) {
        if (!EndsWith(gfx, ".GFX")) continue;
        std::istringstream text(ReadSource(gfx));
        std::vector<std::string> open;  // the headings whose blocks are open
        std::string shaderName, passVs, passPs;
        int level = -1, pass = -1;
        bool isPublic = true;
        ProgramBlock program;
        std::string line;
        int number = 0;
        while (std::getline(text, line)) {
            ++number;
            const size_t comment = line.find("//");
            if (comment != std::string::npos) line.erase(comment);
            line = detail::Trim(line);
            if (line.empty() || line == "{") continue;
            if (line.back() == '}') {
                if (open.empty()) {
                    d.problems.push_back(gfx + ":" + std::to_string(number) + " unmatched }");
                    continue;
                }
                const std::string closing = open.back();
                open.pop_back();
                if (closing == "VERTEXSHADER" || closing == "PIXELSHADER") {
                    d.programs.push_back(program);
                } else if (closing == "PASS" && pass == 0) {
                    d.techniques.push_back({shaderName, passVs, passPs, gfx, level, isPublic});
                } else if (closing == "SHADERNAME") {
                    isPublic = true;
                }
                continue;
            }
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                d.problems.push_back(gfx + ":" + std::to_string(number) + " no key: " + line);
                continue;
            }
            const std::string key = Upper(line.substr(0, eq));
            const std::string value = detail::FirstValue(line.substr(eq + 1));
            if (key == "SHADERNAME") {
                shaderName = value;
                open.push_back(key);
            } else if (key == "SHADERPUBLIC") {
                isPublic = value == "TRUE";
            } else if (key == "SHADERLEVEL") {
                level = std::atoi(value.c_str());
                open.push_back(key);
            } else if (key == "PASS") {
                pass = std::atoi(value.c_str());
                passVs.clear();
                passPs.clear();
                open.push_back(key);
            } else if (key == "VERTEXSHADER" || key == "PIXELSHADER") {
                program = ProgramBlock{};
                program.name = value;
                program.pixel = key == "PIXELSHADER";
                program.level = level;
                program.gfx = gfx;
                (program.pixel ? passPs : passVs) = value;
                open.push_back(key);
            } else if (key == "FILE") {
                program.file = value;
            } else if (key == "VERTEXDECL") {
                program.decl = value;
            } else if (key == "LANGUAGE") {
                program.language = value;
            } else if (key == "ALTPROFILE") {
                program.altProfile = value == "TRUE";
            } else if (key == "STAGESTATE") {
                ++program.stageEntries;
            } else if (key == "SAMPLERSTATE") {
                ++program.samplerEntries;
            }
        }
        if (!open.empty()) d.problems.push_back(gfx + ": block " + open.back() + " not closed");
    }
    return d;
}

// The profile a block's program is compiled for: its SHADERLEVEL's (an
// assembly program names its own version; level-0 pixel shaders have none).
inline const char* Profile(const ProgramBlock& b) {
    if (b.pixel) return b.level == 2 ? "ps_2_0" : b.level == 1 ? "ps_1_2" : "NULL";
    return b.level == 2 ? "vs_2_0" : "vs_1_1";
}

// The shader level codes the engine tells apart, as device profiles; the
// software-vertex cases are made the way the engine makes them.
struct LevelCode {
    const char* name;
    DWORD vs, ps;
    int vertexCode, pixelCode;
    DWORD behaviour;
    int Combined() const { return vertexCode | pixelCode; }
};

inline void PrintTo(const LevelCode& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

inline const LevelCode kLevelCodes[] = {
    {"0x101", 0, 0, 1, 0x100, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {"0x202, ps_1_1 card", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 2, 0x200, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {"0x202, ps_1_3 card", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 3), 2, 0x200, D3DCREATE_HARDWARE_VERTEXPROCESSING},
    {"0x404", 0, D3DPS_VERSION(2, 0), 4, 0x400, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    {"0x408", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 8, 0x400, D3DCREATE_HARDWARE_VERTEXPROCESSING},
};

// Whether a SHADERLEVEL block's vertex or pixel shaders are built on a
// device with these codes (the skip rules of the description files).
inline bool Runs(int shaderLevel, bool pixel, const LevelCode& c) {
    switch (shaderLevel) {
        case 0: return true;
        case 1: return pixel ? c.pixelCode != 0x100 : c.vertexCode != 1;
        case 2: return pixel ? c.pixelCode == 0x400 : c.vertexCode == 4 || c.vertexCode == 8;
        default: return false;
    }
}

}  // namespace coreshaders
