// Hostile text through the shader compilers, as the engine reaches them from
// any shader description file: each input is compiled (or assembled) in a
// child process of its own, which reports how it ended; the parent prints the
// child's time and peak memory (getrusage maxrss of the child) against the
// goal, that any text up to 1 MB compiles or fails within 2 s and 256 MB.
//   hlsl_hostile_bench [name-part]   (only the inputs whose name has it)
// Exit status 1 when an input missed the goal or its child died.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "D3DXShader.h"

namespace {

// Builds every input text up front, then works through them one at a time. For each, the parent
// forks, the child compiles and turns the result into an exit status, and the parent combines that
// status with the child's time and resource usage to decide whether the goal was met. Nothing else
// passes back from child to parent, so the exit codes of Run and the checks in main have to change
// together. The include files must be on disk before the loop starts, and they stay there until it
// ends.
constexpr double kGoalSeconds = 2.0;
constexpr double kGoalMegabytes = 256.0;

struct Input {
    std::string name;
    // Any kind other than "asm" and "hlsl-file" is compiled from memory as HLSL, because Run tests
    // for those two and lets the rest fall through.
    std::string kind;  // "hlsl" (vs_2_0 from memory), "hlsl-file" (text is the file name), "asm"
    std::string text;
};

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) s += piece;
    return s;
}

// Up to a megabyte of piece.
std::string Megabyte(const std::string& head, const std::string& piece, const std::string& tail) {
    // The division rounds down, so the result never passes 1,048,576 bytes. For the "1 MB sum"
    // input, head and tail take 62 bytes, 262,128 copies of the 4-byte piece fit, and the text is
    // 1,048,574 bytes long. The piece must not be empty, and head plus tail must stay under 1 MB,
    // since the unsigned subtraction would wrap around.
    return head + Repeat(piece, ((1u << 20) - head.size() - tail.size()) / piece.size()) + tail;
}

// A macro doubled to 32 KB (from 32 bytes of base), expanded on 2,000 lines.
std::string ExpandingMacros(const std::string& base, const std::string& line) {
    // Each level names the one below twice, so M10 stands for 1,024 copies of M0. With 31
    // characters of base and a space between copies that is 32 * 1,024 - 1 = 32,767 characters.
    // The 2,000 uses then expand to about 65 MB from a source of only a few kilobytes.
    std::string s = "#define M0 " + base + "\n";
    for (int i = 1; i <= 10; ++i)
        s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    return s + Repeat(line, 2000);
}

std::vector<Input> Inputs(const std::string& folder) {
    const std::string head = "float4 main(float4 p : POSITION) : POSITION {\n    return ";
    // Sizes and loop counts are picked per input, for instance 990 * 100 = 99,000 array copies. In
    // the #if input the base ends in "+", so the 0 after M10 completes the expression. The
    // "hlsl-file" input carries only a path, so the size printed for it is the length of that
    // path.
    std::vector<Input> in = {
        {"sum of 20,000 terms", "hlsl", head + Repeat("p + ", 20000) + "p;\n}\n"},
        {"comma chain of 20,000", "hlsl", head + Repeat("p, ", 20000) + "p;\n}\n"},
        {"swizzle chain of 20,000", "hlsl", head + "p" + Repeat(".x", 20000) + ";\n}\n"},
        {"index chain of 20,000", "hlsl", head + "p" + Repeat("[0]", 20000) + ";\n}\n"},
        {"1 MB sum", "hlsl", Megabyte(head, "p + ", "p;\n}\n")},
        {"1 MB of parentheses", "hlsl", Megabyte(head, "(", "p;\n}\n")},
        {"1 MB of negations", "hlsl", Megabyte(head, "-", "p;\n}\n")},
        {"1 MB of statements", "hlsl",
         Megabyte("float4 main(float4 p : POSITION) : POSITION {\n", "    p = p * 1.5 + 0.25;\n", "    return p;\n}\n")},
        {"1 MB of uniforms", "hlsl", Megabyte("", "float4 u;", "") },
        {"1 MB of functions", "hlsl",
         Megabyte("", "float4 f(float4 x) { return x; }\n", head + "p;\n}\n")},
        {"1 MB initializer list", "hlsl",
         Megabyte("static const float t[] = {", "1,", "1};\n" + head + "p * t[0];\n}\n")},
        {"arrays declared in an unrolled loop", "hlsl",
         "float4 main(float4 p : POSITION) : POSITION {\n for (int i = 0; i < 250; i++) for (int j = 0; j < 100; "
         "j++) { float4x4 a[4096], b[4096], c[4096], d[4096]; }\n return p;\n}\n"},
        {"array copied 99,000 times", "hlsl",
         "float4 main(float4 p : POSITION) : POSITION {\n float4x4 a[4096], b[4096];\n for (int i = 0; i < 990; "
         "i++) for (int j = 0; j < 100; j++) b = a;\n return p;\n}\n"},
        {"uniform array passed in an unrolled loop", "hlsl",
         "float4x4 U[4096];\nvoid f(float4x4 a[4096]) {}\nfloat4 main(float4 p : POSITION) : POSITION {\n for (int "
         "i = 0; i < 1000; i++) f(U);\n return p;\n}\n"},
        {"nested loops of 1,000 passes", "hlsl",
         "float4 main(float4 p : POSITION) : POSITION {\n for (int i = 0; i < 1000; i++) for (int j = 0; j < 1000; "
         "j++) p = p * 0.5 + 1;\n return p;\n}\n"},
        {"arrays saved around 10,000 branches", "hlsl",
         "float4 main(float4 p : POSITION) : POSITION {\n float4 a[12], b[12], c[12], d[12], e[12], f[12];\n for (int "
         "i = 0; i < 1000; i++) for (int j = 0; j < 10; j++) if (p.x > i) p += 1;\n return p;\n}\n"},
        {"1 MB of macro definitions", "hlsl", Megabyte("", "#define NAME_OF_A_MACRO value + 1\n", head + "p;\n}\n")},
        {"macro of 32 KB on 2,000 lines", "hlsl", ExpandingMacros(std::string(31, 'x'), "M10\n")},
        {"macro of 32 KB in 2,000 #if lines", "hlsl", ExpandingMacros(Repeat("1 + ", 8), "#if M10 0\n#endif\n")},
        {"includes ten times each, 16 deep", "hlsl-file", folder + "/f0.fx"},
        {"assembler: macro of 32 KB on 2,000 lines", "asm", "vs_1_1\n" + ExpandingMacros(std::string(31, 'x'), "M10\n")},
        {"assembler: 1 MB of instructions", "asm", Megabyte("vs_2_0\n", "add r0, r0, c0\n", "")},
        {"assembler: 1 MB of comments", "asm", Megabyte("vs_2_0\n", "// a comment of some length\n", "")},
    };
    return in;
}

// The include chain: 16 files of a few lines, each including the next ten times.
void WriteIncludes(const std::string& folder) {
    std::filesystem::create_directories(folder);
    // Expanded in full, f0 would pull in f15 10^15 times, since fifteen levels each multiply by
    // ten. Only f15 holds code.
    for (int n = 0; n < 16; ++n) {
        std::ofstream out(folder + "/f" + std::to_string(n) + ".fx", std::ios::binary);
        if (n < 15)
            for (int k = 0; k < 10; ++k) out << "#include \"f" << n + 1 << ".fx\"\n";
        else
            out << "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    }
}

// In the child: 0 compiled, 1 refused with a message, 2 refused without one.
int Run(const Input& in) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr;
    if (in.kind == "asm")
        hr = D3DXAssembleShader(in.text.data(), UINT(in.text.size()), nullptr, nullptr, 0, &code, &errors);
    else if (in.kind == "hlsl-file")
        hr = D3DXCompileShaderFromFileA(in.text.c_str(), nullptr, nullptr, "main", "vs_2_0", 0, &code, &errors,
                                        nullptr);
    else
        hr = D3DXCompileShader(in.text.data(), UINT(in.text.size()), nullptr, nullptr, "main", "vs_2_0", 0, &code,
                               &errors, nullptr);
    // Success is tested first, so a compile that succeeds and also returns messages still counts
    // as 0.
    int status = SUCCEEDED(hr) ? 0 : errors ? 1 : 2;
    if (errors) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        // The precision cuts the message at 150 characters, which keeps a huge error text from
        // flooding the report.
        std::fprintf(stderr, "        %.150s\n", text);
        errors->Release();
    }
    if (code) code->Release();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // The process id in the name keeps runs at the same time from sharing, or deleting, each
    // other's include files.
    const std::string folder = std::filesystem::temp_directory_path().string() + "/hlsl_hostile_bench." +
                               std::to_string(getpid());
    WriteIncludes(folder);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("goal: every input ends within %.0f s and %.0f MB (load average %.1f)\n", kGoalSeconds,
                kGoalMegabytes, load[0]);
    bool allMet = true;
    for (const Input& in : Inputs(folder)) {
        if (!only.empty() && in.name.find(only) == std::string::npos) continue;
        // Empties the buffer before the fork, so the child holds no copy of pending output and the
        // earlier results appear ahead of its message on stderr.
        std::fflush(stdout);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        // _exit ends the child here without running exit handlers or flushing inherited stdio
        // buffers, and keeps it out of the rest of the loop and the folder removal.
        if (child == 0) _exit(Run(in));
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this one child, where RUSAGE_CHILDREN would give the largest
        // of all children so far. The wait has no time limit; the goal is checked only once the
        // child has ended.
        wait4(child, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Linux gives ru_maxrss in kilobytes.
        const double megabytes = double(usage.ru_maxrss) / 1024.0;
        // The exit code means something only after a normal exit, so WIFEXITED comes first.
        const char* how = !WIFEXITED(status)       ? "CRASHED"
                          : WEXITSTATUS(status) == 0 ? "compiled"
                          : WEXITSTATUS(status) == 1 ? "refused"
                                                     : "refused without a message";
        // A refusal with a message meets the goal as well as a successful compile does; status 2
        // or death by a signal misses it however quick it was.
        const bool met = WIFEXITED(status) && WEXITSTATUS(status) <= 1 && seconds <= kGoalSeconds &&
                         megabytes <= kGoalMegabytes;
        allMet = allMet && met;
        std::printf("%-44s %7zu bytes  %-9s %7.3f s %8.1f MB  %s\n", in.name.c_str(), in.text.size(), how, seconds,
                    megabytes, met ? "ok" : "MISSED");
    }
    std::filesystem::remove_all(folder);
    // A name filter that matches no input leaves allMet true, so the exit status is 0.
    return allMet ? 0 : 1;
}
