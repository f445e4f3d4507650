// Compile speed of the HLSL compiler on the core shader set's HLSL: the
// programs it ships in HLSL and the HLSL twins of those it ships in
// assembly, each program with the profiles the engine asks for (vs_1_1,
// vs_2_0, ps_1_2 and the ALTPROFILE ps_1_1, ps_2_0), through
// D3DXCompileShader.
//   hlsl_bench [folders of *.HLSL] [rounds]
// A file's programs are its functions named like the core set's (VS11_...,
// VS20_..., PS11_..., PS20_...); the prefix gives the profile. Prints the
// time of one whole set (best and median of the rounds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "D3DXShader.h"

namespace {

struct Program {
    std::string file, text, entry, profile;
};

std::vector<Program> Load(const std::string& folder) {
    std::vector<Program> out;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".HLSL" || e.path().extension() == ".hlsl") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::regex entry(R"(\b((VS|PS)(11|20)_[A-Z0-9_]+)\s*\()");
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> seen;
        for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
            const std::string name = (*it)[1];
            // Definitions only: a name followed by its body at the start of a line's declaration.
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            const size_t at = size_t(it->position(0));
            const size_t lineStart = text.rfind('\n', at);
            const std::string before = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                                   at - (lineStart == std::string::npos ? 0 : lineStart + 1));
            if (before.find("return") != std::string::npos || before.find('=') != std::string::npos) continue;
            seen.push_back(name);
            const std::string kind = name.substr(0, 4);
            std::vector<std::string> profiles;
            if (kind == "VS11") profiles = {"vs_1_1"};
            if (kind == "VS20") profiles = {"vs_2_0"};
            if (kind == "PS11") profiles = {"ps_1_2", "ps_1_1"};
            if (kind == "PS20") profiles = {"ps_2_0"};
            for (const std::string& p : profiles) out.push_back({path.filename().string(), text, name, p});
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    int rounds = 50;
    for (int k = 1; k < argc; ++k) {
        if (std::filesystem::is_directory(argv[k])) folders.push_back(argv[k]);
        else rounds = std::max(1, std::atoi(argv[k]));
    }
    if (folders.empty()) folders = {VX_HLSL_SHIPPED_DIR, VX_HLSL_TWINS_DIR};
    std::vector<Program> programs;
    std::string folder;
    for (const std::string& f : folders) {
        const std::vector<Program> more = Load(f);
        programs.insert(programs.end(), more.begin(), more.end());
        folder += (folder.empty() ? "" : ", ") + f;
    }
    if (programs.empty()) {
        std::printf("no HLSL programs in %s\n", folder.c_str());
        return 1;
    }
    const D3DXMACRO altProfile[] = {{"ALTPROFILE", "1"}, {nullptr, nullptr}};
    size_t words = 0;
    for (const Program& p : programs) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const D3DXMACRO* macros = p.profile == "ps_1_1" ? altProfile : nullptr;
        const HRESULT hr = D3DXCompileShader(p.text.data(), UINT(p.text.size()), macros, nullptr, p.entry.c_str(),
                                             p.profile.c_str(), 0x400, &code, &errors, nullptr);
        if (FAILED(hr)) {
            std::printf("%s %s %s: %s\n", p.file.c_str(), p.entry.c_str(), p.profile.c_str(),
                        errors ? static_cast<const char*>(errors->GetBufferPointer()) : "failed");
            if (errors) errors->Release();
            return 1;
        }
        words += code->GetBufferSize() / 4;
        code->Release();
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (const Program& p : programs) {
            ID3DXBuffer* code = nullptr;
            const D3DXMACRO* macros = p.profile == "ps_1_1" ? altProfile : nullptr;
            D3DXCompileShader(p.text.data(), UINT(p.text.size()), macros, nullptr, p.entry.c_str(), p.profile.c_str(),
                              0x400, &code, nullptr, nullptr);
            if (code) code->Release();
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%zu programs (%zu token words) from %s\n", programs.size(), words, folder.c_str());
    std::printf("whole set: best %.2f ms, median %.2f ms over %d rounds\n", times.front(), times[times.size() / 2],
                rounds);
    return 0;
}
