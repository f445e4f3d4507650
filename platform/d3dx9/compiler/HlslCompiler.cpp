// The HLSL compiler's driver: the stages in order, positions turned into
// file, line and column for messages.
#include "HlslCompiler.h"

#include <algorithm>
#include <new>
#include <optional>

#include "HlslCodegen.h"
#include "HlslLower.h"
#include "HlslParser.h"
#include "ShaderAssembler.h"
#include "ShaderCode.h"

namespace vxd3dx {
namespace {

// Turns HLSL source into a checked token stream for one named profile. The text is preprocessed
// and parsed once, then lowered and turned into assembly up to three times with different choices
// of which loops to keep. The assembly is assembled and decoded again before success is reported.
// The stages share the result, which is cleared at the start. Parse, lowering and code generation
// errors are thrown with an offset, which is mapped back through the preprocessor's line table to
// a file, line and column.
bool ProfileOf(const std::string& name, hlsl::Profile& p) {
    static const struct {
        const char* name;
        hlsl::Profile profile;
    } kProfiles[] = {{"vs_1_1", hlsl::Profile::VS11}, {"vs_2_0", hlsl::Profile::VS20}, {"ps_1_1", hlsl::Profile::PS11},
                     {"ps_1_2", hlsl::Profile::PS12}, {"ps_1_3", hlsl::Profile::PS13}, {"ps_2_0", hlsl::Profile::PS20}};
    for (const auto& k : kProfiles)
        if (name == k.name) {
            p = k.profile;
            return true;
        }
    return false;
}

std::string Located(const std::string& file, int line, int column, const std::string& message) {
    std::string out = file;
    if (line > 0) out += "(" + std::to_string(line) + "," + std::to_string(std::max(column, 1)) + ")";
    return out + ": error: " + message;
}

}  // namespace

bool CompileHlsl(const HlslRequest& request, HlslResult& result) {
    result = HlslResult{};
    hlsl::Profile profile;
    if (!ProfileOf(request.profile, profile)) {
        result.error = Located(request.sourceName, 0, 0,
                               "invalid profile \"" + request.profile +
                                   "\" (vs_1_1, vs_2_0, ps_1_1, ps_1_2, ps_1_3 or ps_2_0)");
        return false;
    }
    if (request.entry.empty()) {
        result.error = Located(request.sourceName, 0, 0, "no entry point given");
        return false;
    }
    ShaderPreprocessOptions options;
    // A semicolon ends a statement in HLSL, so it must not start a comment here.
    options.semicolonComments = false;
    options.keepPragmas = true;
    options.functionMacros = true;
    options.include = request.include;
    PreprocessedShader text;
    ShaderDiagnostic diag;
    if (!PreprocessShader(request.source, request.macros, options, text, diag)) {
        // The diagnostic has a line but no column, hence 1; an empty file name stands for the main
        // source.
        result.error = Located(diag.file.empty() ? request.sourceName : diag.file, diag.line, 1, diag.message);
        return false;
    }
    // Offsets in the preprocessed text -> file, line, column.
    auto locate = [&](hlsl::SourcePos pos, const std::string& message) {
        if (pos == hlsl::kNoPos || text.lines.empty()) return Located(request.sourceName, 0, 0, message);
        const size_t at = std::min<size_t>(pos, text.text.size());
        const size_t lineIndex = size_t(std::count(text.text.begin(), text.text.begin() + long(at), '\n'));
        // The search starts one before the position, so a position on a newline belongs to the
        // line it ends. In "ab\ncd" offset 4 has one newline before it, at 2, giving line index 1
        // and column 4 - 3 + 1 = 2.
        const size_t lineStart = text.text.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
        const ShaderLineOrigin& origin = text.lines[std::min(lineIndex, text.lines.size() - 1)];
        // File 0 is the main source; included files count from 1.
        const std::string& file = origin.file == 0 ? request.sourceName : text.includedFiles[origin.file - 1];
        return Located(file, origin.line, int(column), message);
    };
    try {
        hlsl::TypeTable types;
        hlsl::Program program;
        hlsl::ParseProgram(text.text, types, program);
        // Loops of a known count: those marked [loop] kept as loops in
        // vs_2_0, the others unrolled; when that fails, all unrolled; when
        // that fails too (does not fit) and some could have been kept, all
        // that can be kept. The message is that of the program unrolled.
        struct Kept {
            int kept = 0, keepable = 0;
        } counts;
        auto attempt = [&](hlsl::KeepLoops keep) {
            hlsl::LoweredProgram lowered(profile);
            struct Count {
                hlsl::LoweredProgram& lowered;
                Kept& counts;
                // The destructor also runs when lowering or code generation throws, so the retries
                // below can read the counts of a failed attempt. It must be declared after
                // lowered, to be destroyed while lowered still exists.
                ~Count() { counts = {lowered.keptCountedLoops, lowered.keepableLoops}; }
            } count{lowered, counts};
            hlsl::LowerProgram(program, types, request.entry, lowered, keep);
            hlsl::CodeStats stats;
            hlsl::GenerateCode(lowered, result.assembly, stats);
            result.arithmeticSlots = stats.arithmetic;
            result.textureSlots = stats.texture;
            result.temporaries = stats.temps;
        };
        std::optional<hlsl::CompileError> failed;
        try {
            attempt(hlsl::KeepLoops::Marked);
        } catch (const hlsl::CompileError& e) {
            failed = e;
        }
        // Unrolling more does not make a program that is too large smaller.
        const bool tooLarge = failed && failed->message.find("too large to compile") != std::string::npos;
        // With no loop kept, the first attempt was already fully unrolled and a second would
        // repeat it.
        if (failed && counts.kept > 0 && !tooLarge) {
            try {
                attempt(hlsl::KeepLoops::None);
                failed.reset();
            } catch (const hlsl::CompileError& e) {
                failed = e;
            }
        }
        if (failed && counts.keepable > 0) {
            try {
                attempt(hlsl::KeepLoops::All);
                failed.reset();
            } catch (const hlsl::CompileError&) {
            }
        }
        if (failed) throw *failed;
    } catch (const hlsl::CompileError& e) {
        result.error = locate(e.pos, e.message);
        return false;
    } catch (const std::bad_alloc&) {
        result.error = Located(request.sourceName, 0, 0, "out of memory");
        return false;
    }
    // The text goes through our assembler and the device's decoder: what
    // comes back is what the device will take.
    ShaderDiagnostic asmDiag;
    if (!AssembleShaderText(result.assembly, result.tokens, asmDiag)) {
        // The line counts in the generated assembly, not the source, so it goes in the text and no
        // source position is given.
        result.error = Located(request.sourceName, 0, 0,
                               "internal error: generated line " + std::to_string(asmDiag.line) +
                                   " does not assemble: " + asmDiag.message);
        result.tokens.clear();
        return false;
    }
    vxr::ShaderProgram decoded;
    std::string why;
    // Only the verdict and its reason are used; the decoded program is dropped.
    if (!vxr::DecodeShader(result.tokens.data(), result.tokens.size(), decoded, &why)) {
        result.error = Located(request.sourceName, 0, 0, "internal error: the generated program is refused: " + why);
        result.tokens.clear();
        return false;
    }
    return true;
}

}  // namespace vxd3dx
