// The HLSL compiler as a whole: the D3DX calls (profiles, entry points,
// macros, includes, buffers), registers of uniforms, loops kept as loops
// and relative addressing run on the vertex interpreter, the messages of
// bad sources with their lines and columns, and programs over a
// profile's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "HlslSupport.h"
#include "TempFolder.h"

namespace {

using hlsltest::Compile;
using hlsltest::Inputs;
using vxr::Vec4;

// ---- The D3DX calls -------------------------------------------------------------------------------------

const char* const kPassThrough =
    "float4 main(float4 p : POSITION) : POSITION { return p; }\n"
    "float4 other(float4 c : COLOR0) : COLOR { return c * 0.5; }\n";

// One text holds a vertex and a pixel entry point, so the profile and the entry name alone decide
// what is compiled. The good compiles check the frame of the token stream, its first and last
// words; the bad ones check that a failure gives a code, a message and no words at all.
TEST(HlslApi, ProfilesAndEntryPoints) {
    for (const char* profile : {"vs_1_1", "vs_2_0"}) {
        const AsmResult r = Compile(kPassThrough, profile);
        ASSERT_EQ(r.hr, D3D_OK) << profile << ": " << r.errors;
        EXPECT_TRUE(r.errors.empty());
        // Two words are the least that can hold a version token and an end token. The check has to
        // stop the test here, as words[0] and back() on an empty result would be undefined.
        ASSERT_GE(r.words.size(), 2u);
        // The upper half of a Direct3D 9 version token tells the kind of shader, 0xFFFE for a
        // vertex shader, and the lower half the version. Shifting the version away lets one check
        // serve both vs_1_1 and vs_2_0.
        EXPECT_EQ(r.words[0] >> 16, 0xFFFEu);
        EXPECT_EQ(r.words.back(), 0x0000FFFFu);
    }
    const AsmResult ps = Compile(kPassThrough, "ps_2_0", "other");
    ASSERT_EQ(ps.hr, D3D_OK) << ps.errors;
    // Here the whole token is compared: 0xFFFF marks a pixel shader, then major version 2 and
    // minor version 0.
    EXPECT_EQ(ps.words[0], 0xFFFF0200u);

    struct Bad {
        const char* profile;
        const char* entry;
        const char* message;
    };
    // The messages are searched for as parts of the error text, so a row may give the whole line
    // or only its telling piece. The rows that show the prefix have "memory:" without a line and
    // column, because a wrong profile or entry name belongs to no place in the source.
    const Bad bad[] = {{"NULL", "main", "memory: error: invalid profile \"NULL\""},
                       {"vs_3_0", "main", "invalid profile \"vs_3_0\""},
                       {"ps_2_0", "missing", "memory: error: entry point \"missing\" not found"},
                       {"vs_2_0", "", "no entry point"}};
    for (const Bad& b : bad) {
        const AsmResult r = Compile(kPassThrough, b.profile, b.entry);
        EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << b.profile;
        EXPECT_TRUE(r.words.empty());
        EXPECT_NE(r.errors.find(b.message), std::string::npos) << r.errors;
    }
}

TEST(HlslApi, ArgumentsAndBuffers) {
    const char source[] = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    // The three pointers start as a value that is not null, so a call that forgets to clear an
    // output is caught by the checks against nullptr. They point at nothing: none may be used or
    // released before a call has written it.
    ID3DXBuffer* code = reinterpret_cast<ID3DXBuffer*>(1);
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    ID3DXConstantTable* table = reinterpret_cast<ID3DXConstantTable*>(1);
    // The place for the code is the one output that cannot be left out. The call has to fail and
    // still clear the two outputs it was given. The length leaves out the terminating zero of the
    // array.
    EXPECT_EQ(D3DXCompileShader(source, sizeof source - 1, nullptr, nullptr, "main", "vs_1_1", 0, nullptr, &errors,
                                &table),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(table, nullptr);
    // A null text is refused although its length is 5. The variable code still holds its made-up
    // start value here, so the check below proves that this call cleared it.
    EXPECT_EQ(D3DXCompileShader(nullptr, 5, nullptr, nullptr, "main", "vs_1_1", 0, &code, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    // No error buffer asked for, a constant table asked for: none is made.
    table = reinterpret_cast<ID3DXConstantTable*>(1);
    ASSERT_EQ(D3DXCompileShader(source, sizeof source - 1, nullptr, nullptr, "main", "vs_1_1", 0, &code, nullptr,
                                &table),
              D3D_OK);
    EXPECT_EQ(table, nullptr);
    ASSERT_NE(code, nullptr);
    // Shader code is a sequence of 32-bit tokens, so a size in bytes that is no multiple of 4
    // would mean a cut or padded stream.
    EXPECT_EQ(code->GetBufferSize() % 4, 0u);
    // The caller owns the buffer it got through the out pointer and has to give up its reference.
    // Nothing may read code after this.
    code->Release();
    // The text is read by its length: what follows is not part of it.
    const char longer[] = "float4 main(float4 p : POSITION) : POSITION { return p; } garbage";
    const AsmResult r = hlsltest::Compile(std::string(longer, sizeof source - 1), "vs_1_1");
    EXPECT_EQ(r.hr, D3D_OK) << r.errors;
}

// The caller's macros have to reach both the conditions and the bodies of macros in the text.
// ALTPROFILE selects the first return, FACTOR is filled in when SCALE is expanded, and JOIN(1, 0)
// pastes its arguments to the number 10. The program is then p * 3 + 10; without ALTPROFILE it
// would return p unchanged.
TEST(HlslApi, MacrosFromTheCallerAndTheText) {
    const std::string source =
        "#define SCALE(x) ((x) * FACTOR)\n"
        "#define JOIN(a, b) a##b\n"
        "float4 main(float4 p : POSITION) : POSITION {\n"
        "#ifdef ALTPROFILE\n"
        "    return SCALE(p) + JOIN(1, 0);\n"
        "#else\n"
        "    return p;\n"
        "#endif\n"
        "}\n";
    // The list carries no count: the pair of null pointers ends it and must stay last.
    const D3DXMACRO macros[] = {{"ALTPROFILE", "1"}, {"FACTOR", "3"}, {nullptr, nullptr}};
    const AsmResult r = Compile(source, "vs_2_0", "main", macros);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    Inputs in;
    std::string why;
    vxr::ShaderProgram program;
    ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    vxr::VertexProgramRunner runner;
    runner.Prepare(program, state);
    Vec4 inputs[16] = {};
    // The position goes straight into input 0, without a look at the declarations. That holds
    // while the program's one input is given the first register; a second input would call for the
    // search by usage that RunNumbered makes.
    inputs[0] = {1, 2, 3, 4};
    vxr::VertexProgramOutput out{};
    runner.Run(inputs, out);
    // x is 1 * 3 + 10 = 13 and w is 4 * 3 + 10 = 22, so both the macro with a parameter and the
    // pasted number are seen in the result.
    EXPECT_FLOAT_EQ(out.position.x, 13);
    EXPECT_FLOAT_EQ(out.position.w, 22);
}

TEST(HlslApi, IncludesBesideTheFile) {
    TempFolder folder;
    // The nested include is written relative to the folder of light.fxh, not of main.fx. From
    // shaders/common the path ../scale.fxh leads to shaders/scale.fxh; taken from shaders it would
    // leave that folder and find nothing.
    folder.WriteFile("shaders/common/light.fxh", "float Half(float x) { return x * 0.5; }\n#include \"../scale.fxh\"\n");
    folder.WriteFile("shaders/scale.fxh", "float4 Scale(float4 v) { return v * 2; }\n");
    folder.WriteFile("shaders/main.fx",
                     "#include \"common/light.fxh\"\n"
                     "float4 main(float4 p : POSITION) : POSITION { return Scale(p) + Half(p.x); }\n");
    // A sound include comes before the bad one. If lines were counted through the joined text, the
    // fault in bad.fxh would get a higher number than 2, so the expected position proves that
    // lines are counted per file.
    folder.WriteFile("shaders/broken.fx", "#include \"common/light.fxh\"\n#include \"bad.fxh\"\n");
    folder.WriteFile("shaders/bad.fxh", "float f() { return 1; }\nfloat g() { return x; }\n");
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCompileShaderFromFileA(folder.At("shaders/main.fx").c_str(), nullptr, nullptr, "main", "vs_1_1",
                                            0x400, &code, &errors, nullptr);
    // The same two pointers serve every call of this test, so the result has to be taken out of
    // them before the next call writes over them.
    AsmResult r = TakeBuffers(hr, code, errors);
    EXPECT_EQ(r.hr, D3D_OK) << r.errors;

    // An error in an included file names that file and its own line.
    hr = D3DXCompileShaderFromFileA(folder.At("shaders/broken.fx").c_str(), nullptr, nullptr, "g", "vs_1_1", 0, &code,
                                    &errors, nullptr);
    r = TakeBuffers(hr, code, errors);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    // The fault is on the second line of bad.fxh, inside g, which is also the entry point asked
    // for. The column is left open by ending the fragment at the comma.
    EXPECT_NE(r.errors.find("bad.fxh(2,"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("undeclared identifier \"x\""), std::string::npos) << r.errors;

    // A missing include and a missing file say so; the text variant has no includes.
    folder.WriteFile("shaders/lost.fx", "\n#include \"nowhere.fxh\"\n");
    hr = D3DXCompileShaderFromFileA(folder.At("shaders/lost.fx").c_str(), nullptr, nullptr, "main", "vs_1_1", 0, &code,
                                    &errors, nullptr);
    r = TakeBuffers(hr, code, errors);
    EXPECT_NE(r.errors.find("lost.fx(2,1): error: cannot open include file \"nowhere.fxh\""), std::string::npos)
        << r.errors;
    hr = D3DXCompileShaderFromFileA(folder.At("shaders/none.fx").c_str(), nullptr, nullptr, "main", "vs_1_1", 0, &code,
                                    &errors, nullptr);
    r = TakeBuffers(hr, code, errors);
    // A main file that does not exist has its own result code, unlike faults in a text that could
    // be read, which give D3DXERR_INVALIDDATA.
    EXPECT_EQ(r.hr, D3DERR_NOTFOUND);
    EXPECT_NE(r.errors.find("not found"), std::string::npos);
    r = Compile("#include \"x.fxh\"\n", "vs_1_1");
    EXPECT_NE(r.errors.find("memory(1,1): error: #include is not supported"), std::string::npos) << r.errors;
}

// ---- Registers of uniforms --------------------------------------------------------------------------------

// Runs a vertex program on one vertex whose constant register k holds
// (k, k + 0.25, k + 0.5, k + 0.75); inputs are given by their usage
// (0 position, 2 blend indices), the others are 0.
vxr::VertexProgramOutput RunNumbered(const AsmResult& r, const std::vector<std::pair<int, Vec4>>& byUsage = {}) {
    vxr::ShaderProgram program;
    std::string why;
    // This must be EXPECT: GoogleTest's ASSERT macros return without a value and so do not compile
    // in a function that returns one. After a failed decode the function therefore still goes on
    // and returns an output, with the failure already recorded.
    EXPECT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    // Quarter steps make the four components of a register differ from each other and from those
    // of all other registers, so a number read back names its source: 3.25 can only be c3.y. The
    // values are exact in binary floating point, so plain moves of them lose nothing.
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 4; ++c) state.vsConstantsF[k][c] = float(k) + 0.25f * float(c);
    vxr::VertexProgramRunner runner;
    runner.Prepare(program, state);
    Vec4 inputs[16] = {};
    // Inputs are placed by the register the program declares for a usage, so callers need not know
    // how the compiler numbers them. The usage index is not compared: two inputs such as TEXCOORD0
    // and TEXCOORD1 would both get the value given for their usage. Declared inputs that nobody
    // names stay 0.
    for (const vxr::ShaderDeclaration& d : program.declarations)
        for (const auto& [usage, value] : byUsage)
            if (d.file == vxr::kFileInput && d.usage == usage && d.index < 16) inputs[d.index] = value;
    vxr::VertexProgramOutput out{};
    runner.Run(inputs, out);
    return out;
}

TEST(HlslRegisters, UniformsTakeTheirOwnRegistersOrTheLowestFreeInOrder) {
    // A: c0; Fixed: c1 (as written); Unused: none; M (column-major, 2
    // registers for its 2 columns): c2-c3; B: c4.
    const std::string source =
        "float4 A;\n"
        "float4 Fixed : register(c1);\n"
        "float4 Unused;\n"
        "float4x2 M;\n"
        "float4 B;\n"
        "float4 main(float4 p : POSITION, out float4 t : TEXCOORD0) : POSITION {\n"
        "    t = float4(A.x, Fixed.x, M[1][1], B.x);\n"
        "    return p;\n"
        "}\n";
    const AsmResult r = Compile(source, "vs_2_0");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    const Vec4 t = RunNumbered(r).texture[0];
    EXPECT_FLOAT_EQ(t.x, 0);
    EXPECT_FLOAT_EQ(t.y, 1);
    // This also shows that Unused takes no register: if it held c2, M would start at c3 and
    // M[1][1] would read c4.y, which is 4.25.
    EXPECT_FLOAT_EQ(t.z, 3.25f);  // M[1][1]: column 1 (c3), row 1 (.y)
    // B settles the size of M. Packed by rows, M would fill c2 to c5 and M[1][1] would still read
    // c3.y, but B would move to c6 and this value would be 6.
    EXPECT_FLOAT_EQ(t.w, 4);

    // row_major: one register a row; entry point uniforms after the globals.
    const std::string rowMajor =
        "row_major float2x4 R;\n"
        "float4 G;\n"
        "float4 main(float4 p : POSITION, uniform float4 Param, out float4 t : TEXCOORD0) : POSITION {\n"
        "    t = float4(R[1][2], G.x, Param.x, R._m01);\n"
        "    return p;\n"
        "}\n";
    const AsmResult rr = Compile(rowMajor, "vs_2_0");
    ASSERT_EQ(rr.hr, D3D_OK) << rr.errors;
    // R fills c0 and c1, one register for each of its two rows, so G follows in c2 and the entry
    // point's own Param in c3. R._m01 is row 0, column 1, hence c0.y = 0.25.
    const Vec4 u = RunNumbered(rr).texture[0];
    EXPECT_FLOAT_EQ(u.x, 1.5f);  // row 1 (c1), column 2 (.z)
    EXPECT_FLOAT_EQ(u.y, 2);
    EXPECT_FLOAT_EQ(u.z, 3);
    EXPECT_FLOAT_EQ(u.w, 0.25f);

    // #pragma pack_matrix(row_major) makes row-major the default;
    // column_major still packs by columns; half is float.
    const std::string pragma =
        "#pragma pack_matrix(row_major)\n"
        "float2x4 R;\n"
        "column_major float4x2 C;\n"
        "half4 H;\n"
        "float4 main(float4 p : POSITION, out float4 t : TEXCOORD0) : POSITION {\n"
        "    t = float4(R[1][2], C[1][1], H.y, R._m01);\n"
        "    return p;\n"
        "}\n";
    const AsmResult pr = Compile(pragma, "vs_2_0");
    ASSERT_EQ(pr.hr, D3D_OK) << pr.errors;
    const Vec4 v = RunNumbered(pr).texture[0];
    EXPECT_FLOAT_EQ(v.x, 1.5f);   // R: c0-c1 by rows, row 1 (c1), column 2 (.z)
    EXPECT_FLOAT_EQ(v.y, 3.25f);  // C: c2-c3 by columns, column 1 (c3), row 1 (.y)
    // H proves how C is packed. C[1][1] reads c3.y either way, but by rows C would need four
    // registers, c2 to c5, and H.y would come from c6 as 6.25.
    EXPECT_FLOAT_EQ(v.z, 4.25f);  // H: c4
    EXPECT_FLOAT_EQ(v.w, 0.25f);
}

// ---- Semantics ------------------------------------------------------------------------------------------

// Every vertex input usage the engine's layouts have, and every vertex
// output: each input k holds (10u + i, 10u + i + 1, ...) for usage u and
// index i, and comes back out where the program puts it.
TEST(HlslSemantics, EveryVertexInputAndOutput) {
    const std::string source =
        "struct In {\n"
        "    float4 position : POSITION; float4 weight : BLENDWEIGHT; float4 indices : BLENDINDICES;\n"
        "    float4 normal : NORMAL; float4 size : PSIZE; float4 uv3 : TEXCOORD3; float4 tangent : TANGENT;\n"
        "    float4 binormal : BINORMAL; float4 colour1 : COLOR1;\n"
        "};\n"
        "struct Out {\n"
        "    float4 position : POSITION; float4 c0 : COLOR0; float4 c1 : COLOR1; float fog : FOG; float size : PSIZE;\n"
        "    float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3;\n"
        "    float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5; float4 t6 : TEXCOORD6; float4 t7 : TEXCOORD7;\n"
        "};\n"
        "Out main(In v) {\n"
        "    Out o;\n"
        "    o.position = v.position; o.c0 = v.colour1 * 0.5; o.c1 = v.normal + 1;\n"
        "    o.fog = v.tangent.y; o.size = v.size.x * 3;\n"
        "    o.t0 = v.weight; o.t1 = v.indices; o.t2 = v.normal; o.t3 = v.uv3;\n"
        "    o.t4 = v.tangent; o.t5 = v.binormal; o.t6 = v.colour1; o.t7 = v.size;\n"
        "    return o;\n"
        "}\n";
    // The base 10 * usage + index keeps the inputs of this program apart: TEXCOORD3 (usage 5,
    // index 3) holds 53 to 56 and COLOR1 (usage 10, index 1) holds 101 to 104. A mixed-up register
    // or component therefore shows as a wrong number.
    auto value = [](int usage, int index) {
        const float b = float(10 * usage + index);
        return Vec4{b, b + 1, b + 2, b + 3};
    };
    for (const char* profile : {"vs_1_1", "vs_2_0"}) {
        const AsmResult r = Compile(source, profile);
        ASSERT_EQ(r.hr, D3D_OK) << profile << ": " << r.errors;
        vxr::ShaderProgram program;
        std::string why;
        ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
        vxr::PipelineState state;
        vxr::ResetToDefaults(state);
        vxr::VertexProgramRunner runner;
        runner.Prepare(program, state);
        Vec4 inputs[16] = {};
        int declared = 0;
        // The compiler chooses which register holds which input, so the values are placed by what
        // the program declares, usage and usage index together.
        for (const vxr::ShaderDeclaration& d : program.declarations)
            if (d.file == vxr::kFileInput && d.index < 16) {
                inputs[d.index] = value(d.usage, d.usageIndex);
                ++declared;
            }
        // The struct has nine members and main reads every one of them, so none may be dropped as
        // unused. A lower count means that a semantic was lost, a higher one that an input was
        // declared twice.
        EXPECT_EQ(declared, 9) << profile;
        vxr::VertexProgramOutput out{};
        runner.Run(inputs, out);
        auto expect = [&](const Vec4& got, Vec4 want, const char* what) {
            EXPECT_FLOAT_EQ(got.x, want.x) << profile << " " << what;
            EXPECT_FLOAT_EQ(got.y, want.y) << profile << " " << what;
            EXPECT_FLOAT_EQ(got.z, want.z) << profile << " " << what;
            EXPECT_FLOAT_EQ(got.w, want.w) << profile << " " << what;
        };
        // Usages: position 0, blend weight 1, blend indices 2, normal 3, point size 4, texture coordinate 5,
        // tangent 6, binormal 7, colour 10.
        expect(out.position, value(0, 0), "POSITION");
        const Vec4 c1 = value(10, 1), n = value(3, 0);
        // COLOR0 is half of the COLOR1 input, 50.5 to 52, and COLOR1 is the normal plus 1, 31 to
        // 34. Values far above 1 are expected as they are, so the runner's outputs must not be
        // clamped to the range of a colour.
        expect(out.color[0], {c1.x * 0.5f, c1.y * 0.5f, c1.z * 0.5f, c1.w * 0.5f}, "COLOR0");
        expect(out.color[1], {n.x + 1, n.y + 1, n.z + 1, n.w + 1}, "COLOR1");
        // Fog and point size have flags beside their values, as a program may leave them
        // unwritten. The flags are checked first; the values are 61 for the tangent's y and 40 * 3
        // = 120 for the size.
        EXPECT_TRUE(out.wroteFog) << profile;
        EXPECT_FLOAT_EQ(out.fog, value(6, 0).y) << profile;
        EXPECT_TRUE(out.wrotePointSize) << profile;
        EXPECT_FLOAT_EQ(out.pointSize, value(4, 0).x * 3) << profile;
        // The order is that of the assignments to t0 to t7 in the program, not that of the inputs.
        // Slot 3 is the only one fed by a texture coordinate, and slot 7 takes the point size. A
        // change of the HLSL text has to be repeated here.
        const Vec4 texture[8] = {value(1, 0), value(2, 0), value(3, 0), value(5, 3),
                                 value(6, 0), value(7, 0), value(10, 1), value(4, 0)};
        for (int k = 0; k < 8; ++k) expect(out.texture[k], texture[k], ("TEXCOORD" + std::to_string(k)).c_str());
    }
}

// A pixel program's inputs COLOR0-1 and TEXCOORD0-7, and its DEPTH output.
TEST(HlslSemantics, PixelInputsAndDepth) {
    const std::string source =
        "float4 main(float4 c0 : COLOR0, float4 c1 : COLOR1, float4 t5 : TEXCOORD5, float2 t7 : TEXCOORD7,\n"
        "            out float depth : DEPTH) : COLOR {\n"
        "    depth = t7.y * 0.5;\n"
        "    return c0 + c1 * t5;\n"
        "}\n";
    const AsmResult r = Compile(source, "ps_2_0");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    vxr::ShaderProgram program;
    std::string why;
    ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    vxr::PixelProgramRunner runner;
    // Preparing a pixel program returns a result, and nothing may be run or read from the runner
    // unless it is Ok.
    ASSERT_EQ(runner.Prepare(program, state), vxr::DrawResult::Ok);
    EXPECT_TRUE(runner.WritesDepth());
    vxr::PixelQuad q{};
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotColor, {0.1f, 0.2f, 0.3f, 0.4f});
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotColor + 1, {0.5f, 0.25f, 1, 2});
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotTexture + 5, {2, 4, 0.5f, 0.25f});
    // The program declares this input as float2 and uses only y. The 9s are there to be noticed:
    // depth is 0.75 * 0.5 = 0.375, while any other component would give 4.5.
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotTexture + 7, {9, 0.75f, 9, 9});
    runner.Run(q);
    const vxr::QuadReg& c = runner.Color(q);
    // The first index of v is the component and the second the pixel of the quad, so these four
    // lines read x, y, z and w of pixel 0. Red is 0.1 + 0.5 * 2 = 1.1, which also shows that the
    // colour is not clamped here.
    EXPECT_FLOAT_EQ(c.v[0][0], 0.1f + 0.5f * 2);
    EXPECT_FLOAT_EQ(c.v[1][0], 0.2f + 0.25f * 4);
    EXPECT_FLOAT_EQ(c.v[2][0], 0.3f + 1 * 0.5f);
    EXPECT_FLOAT_EQ(c.v[3][0], 0.4f + 2 * 0.25f);
    EXPECT_FLOAT_EQ(runner.Depth(q).v[0][0], 0.375f);
}

// ---- Loops kept as loops, relative addressing ---------------------------------------------------------------

const char* const kLightLoop =
    "float4 LightPos[12] : register(c72);\n"
    "float4 LightColor[12] : register(c136);\n"
    "int LightCount : register(i0);\n"
    "float4 main(float4 p : POSITION, out float4 color : COLOR0) : POSITION {\n"
    "    float4 sum = float4(0, 0, 0, 1);\n"
    "    for (int i = 0; i < LightCount; i++) {\n"
    "        float3 d = LightPos[i].xyz - p.xyz;\n"
    "        sum.rgb += LightColor[i].rgb * (LightColor[i].w / dot(d, d));\n"
    "    }\n"
    "    color = sum;\n"
    "    return p;\n"
    "}\n";

TEST(HlslLoops, CountedByAnIntegerRegisterInVs20) {
    const AsmResult r = Compile(kLightLoop, "vs_2_0");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    vxr::ShaderProgram program;
    std::string why;
    ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    bool loop = false;
    // The right sum alone would not show how it was made, so the decoded code is searched for a
    // loop instruction. It is the kind with a counter register, needed because the body indexes
    // two arrays by i.
    for (const vxr::ShaderInstruction& in : program.code) loop = loop || in.op == vxr::kOpLoop;
    EXPECT_TRUE(loop) << "kept as a loop";
    // The program is compiled once and run with three counts, as the count is known only from the
    // integer register. A count of 0 has to skip the body altogether and leave the start value of
    // the sum.
    for (int count : {0, 1, 3}) {
        vxr::PipelineState state;
        vxr::ResetToDefaults(state);
        float pos[12][4], col[12][4];
        for (int k = 0; k < 12; ++k) {
            // Light k stands at (k, 2 - k, k / 2). Its x distance from the vertex is k - 0.5,
            // which is not 0 for any whole k, so the division by the squared distance has no zero
            // divisor.
            const float f = float(k);
            const float pk[4] = {f, 2 - f, 0.5f * f, 1};
            const float ck[4] = {0.1f * f, 0.2f, 0.05f * f, 2 + f};
            std::memcpy(pos[k], pk, 16);
            std::memcpy(col[k], ck, 16);
            // Each constant register is four floats, 16 bytes. The offsets 72 and 136 must match
            // the register() numbers in kLightLoop, and the local copies in pos and col feed the
            // expected sum below.
            std::memcpy(state.vsConstantsF[72 + k], pk, 16);
            std::memcpy(state.vsConstantsF[136 + k], ck, 16);
        }
        // An integer register used by a loop holds the number of passes, the start value of the
        // counter and its step; the fourth component is not used. Starting at 0 and stepping by 1
        // makes the loop counter equal to i.
        const int32_t counter[4] = {count, 0, 1, 0};
        std::memcpy(state.vsConstantsI[0], counter, 16);
        vxr::VertexProgramRunner runner;
        runner.Prepare(program, state);
        Vec4 inputs[16] = {};
        inputs[0] = {0.5f, -1, 2, 1};
        vxr::VertexProgramOutput out{};
        runner.Run(inputs, out);
        float want[3] = {0, 0, 0};
        for (int k = 0; k < count; ++k) {
            // These are the differences from the input position (0.5, -1, 2). For light 0 they are
            // (-0.5, 3, -2), the squared length is 13.25 and the green part is 0.2 * 2 / 13.25,
            // about 0.0302.
            const float d[3] = {pos[k][0] - 0.5f, pos[k][1] + 1, pos[k][2] - 2};
            const float s = col[k][3] / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3; ++c) want[c] += col[k][c] * s;
        }
        EXPECT_NEAR(out.color[0].x, want[0], 1e-5f) << count;
        EXPECT_NEAR(out.color[0].y, want[1], 1e-5f) << count;
        EXPECT_NEAR(out.color[0].z, want[2], 1e-5f) << count;
        // The sum starts with a w of 1 and the loop writes only rgb, so w stays exactly 1 whatever
        // the count.
        EXPECT_FLOAT_EQ(out.color[0].w, 1) << count;
    }
    // Elsewhere the count must be known when compiling.
    const AsmResult v11 = Compile(kLightLoop, "vs_1_1");
    EXPECT_NE(v11.errors.find("memory(6,"), std::string::npos) << v11.errors;
    EXPECT_NE(v11.errors.find("its count must be known when compiling"), std::string::npos) << v11.errors;
}

// vs_2_0 loops: kept as "rep" when the counter addresses nothing, as
// "loop aL" when it does, with the count from a uniform or a defi; loops of
// a known count stay loops when marked [loop] or when unrolled they do not
// fit, and are unrolled when a loop register cannot say them. Each runs on
// the interpreter with c[k] = (k, k + 0.25, k + 0.5, k + 0.75), i0 = (3, 0,
// 1, 0) and POSITION p; the colour is compared with C++.
enum class Kept { Unrolled, Rep, Loop };

struct LoopCase {
    const char* name;
    // The text is put inside an entry point by the test, which declares s as 0 before it and
    // copies s to the colour after it. The names L, K, M and N must agree with the declarations
    // written there.
    const char* body;  // sets s (float4) from p, L[64] at c10, K at c2, N in i0
    Kept kept;
    // The same arithmetic written in C++, given the position the program gets. It takes constants
    // from Numbered, so it holds only for the registers that the test fills.
    std::function<Vec4(Vec4)> expected;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// This one function gives both the contents loaded into the constant registers and the values the
// expected results are worked out from, so the two cannot drift apart.
Vec4 Numbered(int k) {
    return {float(k), float(k) + 0.25f, float(k) + 0.5f, float(k) + 0.75f};
}
Vec4 Frac(Vec4 a) {
    // Like HLSL's frac, this goes down to the next lower whole number, so a negative input also
    // gives a result from 0 up: -0.25 becomes 0.75.
    auto f = [](float x) { return x - std::floor(x); };
    return {f(a.x), f(a.y), f(a.z), f(a.w)};
}

const LoopCase kLoopCases[] = {
    {"uniform_count_rep", "for (int i = 0; i < N; i++) s = s * K + p;", Kept::Rep,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // With p.x = 1.5 and K.x = 2 the x component goes 1.5, 4.5, 10.5. Each pass needs the one
         // before, and i is not used in the body, so a plain repeat is enough.
         for (int i = 0; i < 3; ++i) s = s * Numbered(2) + p;
         return s;
     }},
    {"uniform_count_counter_value", "for (int i = 0; i < N; i++) s += L[i] * i + i;", Kept::Loop,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // The counter is needed as an index and as a number. Pass 0 adds nothing; for x, pass 1
         // adds 11 * 1 + 1 = 12 and pass 2 adds 12 * 2 + 2 = 26, which makes 38.
         for (int i = 0; i < 3; ++i) s = s + Numbered(10 + i) * float(i) + Vec4{float(i), float(i), float(i), float(i)};
         return s;
         (void)p;
     }},
    {"uniform_count_counter_indexes_matrices",
     "for (int i = 0; i < N; i++) s += mul(p, M[i]);", Kept::Rep,  // through a0: aL addresses one register
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         for (int i = 0; i < 3; ++i) {
             // M starts at c80 and each matrix takes four registers, so M[1] begins at c84 and
             // M[2] at c88. The matrices are packed by columns, which makes component j of mul(p,
             // M[i]) the dot product of p with register base + j.
             const int base = 80 + 4 * i;  // columns of M[i]
             const Vec4 c[4] = {Numbered(base), Numbered(base + 1), Numbered(base + 2), Numbered(base + 3)};
             for (int j = 0; j < 4; ++j) {
                 const float d = p.x * c[j].x + p.y * c[j].y + p.z * c[j].z + p.w * c[j].w;
                 (&s.x)[j] += d;
             }
         }
         return s;
     }},
    {"known_count_marked", "[loop] for (int i = 0; i < 8; i++) s += L[i] * p;", Kept::Loop,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         for (int i = 0; i < 8; ++i) s = s + Numbered(10 + i) * p;
         return s;
     }},
    {"known_count_start_and_step", "[loop] for (int i = 2; i <= 10; i += 3) s += L[i] + i;", Kept::Loop,
     [](Vec4) {
         Vec4 s{0, 0, 0, 0};
         // The counter takes the values 2, 5 and 8, three passes, so start and step both have to
         // reach the loop register. For x the sum is (12 + 2) + (15 + 5) + (18 + 8) = 60; a
         // counter that began at 0 or stepped by 1 would read other registers.
         for (int i = 2; i <= 10; i += 3) s = s + Numbered(10 + i) + Vec4{float(i), float(i), float(i), float(i)};
         return s;
     }},
    {"known_count_rep", "[loop] for (int i = 0; i < 5; i++) s = s * 0.5 + p;", Kept::Rep,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // The count is known but the mark asks for a loop, and as the body does not use i the
         // plain repeat is expected. For x the passes give 1.5, 2.25, 2.625, 2.8125 and 2.90625.
         for (int i = 0; i < 5; ++i) s = s * 0.5f + p;
         return s;
     }},
    {"known_count_inner_loop_unrolled",
     "[loop] for (int i = 0; i < 4; i++) for (int j = 0; j < 2; j++) s += L[i] * (j + 1) * p.x;", Kept::Loop,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // Only the outer loop is to stay. The two inner passes weigh each register by 1 and 2, so
         // x is (10 + 11 + 12 + 13) * 3 * 1.5 = 207.
         for (int i = 0; i < 4; ++i)
             for (int j = 0; j < 2; ++j) s = s + Numbered(10 + i) * float(j + 1) * p.x;
         return s;
     }},
    {"known_count_too_long_unrolled",
     "for (int i = 0; i < 64; i++) { s += L[i] * p; s = frac(s * 0.5 + i); s = s * s + L[i].w; }", Kept::Loop,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // No mark is given here: 64 copies of the body are what makes the compiler keep the loop.
         // The frac in each pass holds s below 1 before it is squared, so s ends a pass below 1 +
         // L[i].w, at most 74.75, and does not grow from pass to pass.
         for (int i = 0; i < 64; ++i) {
             s = s + Numbered(10 + i) * p;
             s = Frac(s * 0.5f + Vec4{float(i), float(i), float(i), float(i)});
             const float w = Numbered(10 + i).w;
             s = s * s + Vec4{w, w, w, w};
         }
         return s;
     }},
    {"known_count_fits_unrolled", "for (int i = 0; i < 4; i++) s += L[i] * p;", Kept::Unrolled,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         // The same body as the marked case with eight passes, but short and without a mark, so it
         // has to be unrolled and leave no loop instruction behind.
         for (int i = 0; i < 4; ++i) s = s + Numbered(10 + i) * p;
         return s;
     }},
    {"marked_but_breaks_unrolled", "[loop] for (int i = 0; i < 4; i++) { if (p.x < i) break; s += L[i]; }",
     Kept::Unrolled,
     [](Vec4 p) {
         Vec4 s{0, 0, 0, 0};
         for (int i = 0; i < 4; ++i) {
             // With p.x = 1.5 the passes for 0 and 1 are made and the one for 2 leaves, so s is
             // c10 + c11 and its x is 21. The test comes before the addition; the other order
             // would add c12 too.
             if (p.x < float(i)) break;
             s = s + Numbered(10 + i);
         }
         return s;
     }},
    {"marked_but_unroll_wins", "[loop] [unroll] for (int i = 0; i < 3; i++) s += L[i];", Kept::Unrolled,
     [](Vec4) { return Numbered(10) + Numbered(11) + Numbered(12); }},
    // A static local is one variable for the whole program: carried from
    // pass to pass.
    {"static_local_carried", "for (int i = 0; i < N; i++) { static float k = 0; k += 1; s += k; }", Kept::Rep,
     [](Vec4) { return Vec4{6, 6, 6, 6}; }},
};

class HlslLoopCases : public ::testing::TestWithParam<LoopCase> {};

TEST_P(HlslLoopCases, KeptOrUnrolledAndRunToTheValues) {
    const LoopCase& c = GetParam();
    // The register numbers here are shared with the table: L fills c10 to c73 and M c80 to c95,
    // while K sits in c2. Moving one of them means changing the expected values of the cases that
    // read it.
    const std::string source = std::string(
                                   "float4 L[64] : register(c10);\nfloat4 K : register(c2);\n"
                                   "float4x4 M[4] : register(c80);\nint N : register(i0);\n"
                                   "float4 main(float4 p : POSITION, out float4 color : COLOR0) : POSITION {\n"
                                   "    float4 s = 0;\n    ") +
                               c.body + "\n    color = s;\n    return p;\n}\n";
    const AsmResult r = Compile(source, "vs_2_0");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors << "\n" << source;
    vxr::ShaderProgram program;
    std::string why;
    ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    // Unrolled is what remains when neither instruction is found. A later loop instruction
    // replaces an earlier finding, so a case should leave at most one kept loop, or the result
    // would tell only of the last.
    Kept kept = Kept::Unrolled;
    for (const vxr::ShaderInstruction& in : program.code) {
        if (in.op == vxr::kOpRep) kept = Kept::Rep;
        if (in.op == vxr::kOpLoop) kept = Kept::Loop;
    }
    // The enumerators are compared as ints so that a failure prints plain numbers, which the
    // message then explains.
    EXPECT_EQ(int(kept), int(c.kept)) << "0 unrolled, 1 rep, 2 loop";
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    for (int k = 0; k < 256; ++k) {
        const Vec4 v = Numbered(k);
        std::memcpy(state.vsConstantsF[k], &v, 16);
    }
    // This is N: three passes, counter from 0 in steps of 1. Cases with a known count do not
    // depend on it.
    const int32_t counter[4] = {3, 0, 1, 0};
    std::memcpy(state.vsConstantsI[0], counter, 16);
    vxr::VertexProgramRunner runner;
    runner.Prepare(program, state);
    // The components differ in sign and size, so a wrong swizzle shows. The x of 1.5 also decides
    // after which pass the case with a break leaves its loop.
    const Vec4 p{1.5f, -0.5f, 0.25f, 2};
    Vec4 inputs[16] = {};
    inputs[0] = p;
    vxr::VertexProgramOutput out{};
    runner.Run(inputs, out);
    const Vec4 want = c.expected(p);
    const float got[4] = {out.color[0].x, out.color[0].y, out.color[0].z, out.color[0].w};
    // The tolerance grows with the expected value: for 10.5 it is about 0.00115, near 0 it is
    // 0.0001. Indexing from the address of x relies on Vec4 holding x, y, z and w one after the
    // other.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], (&want.x)[k], 1e-4f * (1 + std::fabs((&want.x)[k]))) << "component " << k;
}

// The function turns the name of a case into the name of its test. GoogleTest accepts only
// letters, digits and underscores there and wants each name once, so a new row of the table needs
// a name of that form.
INSTANTIATE_TEST_SUITE_P(Vs20, HlslLoopCases, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HlslLoops, ComputedIndicesAddressUniformArraysInVertexShaders) {
    const std::string source =
        "float4 Palette[8] : register(c10);\n"
        "float4x4 Bones[2] : register(c20);\n"
        "float4 main(float4 p : POSITION, float4 idx : BLENDINDICES, out float4 t : TEXCOORD0) : POSITION {\n"
        "    t = Palette[(int)idx.x] + Palette[idx.y].yyyy;\n"
        "    return mul(p, Bones[idx.z]);\n"
        "}\n";
    for (const char* profile : {"vs_1_1", "vs_2_0"}) {
        const AsmResult r = Compile(source, profile);
        ASSERT_EQ(r.hr, D3D_OK) << profile << r.errors;
        // Usage 0 is the position and usage 2 the blend indices. The index 2.5 is used without a
        // cast and has to lose its fraction before it addresses a register. With the position (1,
        // 0, 0, 0) each dot product gives the first component of a column, so x and y are c24.x
        // and c25.x.
        const vxr::VertexProgramOutput out = RunNumbered(r, {{0, {1, 0, 0, 0}}, {2, {5, 2.5f, 1, 0}}});
        // Palette[5] = c15, Palette[2].y = 12.25; Bones[1] = c24-c27 (columns).
        EXPECT_FLOAT_EQ(out.texture[0].x, 15 + 12.25f) << profile;
        EXPECT_FLOAT_EQ(out.texture[0].w, 15.75f + 12.25f) << profile;
        EXPECT_FLOAT_EQ(out.position.x, 24) << profile;
        EXPECT_FLOAT_EQ(out.position.y, 25) << profile;
    }
    // Pixel programs of this profile have no address register, so the same kind of index has to
    // end in a message that names the profile.
    const AsmResult ps = Compile(
        "float4 T[4];\nfloat4 main(float4 i : TEXCOORD0) : COLOR { return T[i.x]; }\n", "ps_1_1");
    EXPECT_NE(ps.errors.find("memory(2,53): error: an index computed at run time is not available in ps_1_1"),
              std::string::npos)
        << ps.errors;
}

// ---- Messages of bad sources ----------------------------------------------------------------------------

struct BadSource {
    const char* name;
    const char* profile;
    const char* text;
    // The fragment may stop short where the rest does not matter, as in "memory(5,", which fixes
    // the line and leaves the column open.
    const char* message;  // must appear in the error text
};

void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// Positions count from 1. In "  return  foo;" two blanks, six letters and two more blanks come
// before the name, so foo is at column 11. A syntax error is placed at the token found instead of
// the wanted one: the missing semicolon after "return 1" is reported at the brace on the next
// line, (3,1). Changing the blanks or line breaks of a text moves the numbers its row expects.
const BadSource kBad[] = {
    {"syntax", "vs_2_0", "float4 main() : POSITION {\n    return 1\n}\n",
     "memory(3,1): error: syntax error: expected \";\" but found \"}\""},
    {"undeclared", "vs_2_0", "float4 main() : POSITION {\n  return  foo;\n}\n",
     "memory(2,11): error: undeclared identifier \"foo\""},
    {"line_of_the_source_not_of_the_macro", "vs_2_0",
     "#define BAD(x) x + missing\n\n#if 1\nfloat4 main(float4 p : POSITION) : POSITION {\n return BAD(p);\n}\n#endif\n",
     "memory(5,"},
    // A macro call's arguments over two lines: the lines after it keep their numbers.
    {"after_a_macro_call_over_lines", "vs_2_0",
     "#define F(a, b) ((a) + (b))\nfloat4 main(float4 p : POSITION) : POSITION {\n    float4 q = F(p,\n"
     "                 p * 2);\n    return q +\n        zz;\n}\n",
     "memory(6,9): error: undeclared identifier \"zz\""},
    {"macro_call_never_closed", "vs_2_0",
     "#define F(a, b) ((a) + (b))\nfloat4 main(float4 p : POSITION) : POSITION {\n    return F(p,\n        p;\n}\n",
     "memory(3,1): error: missing \")\" after the arguments of a macro"},
    {"type_mismatch", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION {\n    float2x2 m = p;\n    float3 v = m;\n    return p;\n}\n",
     "memory(3,16): error: cannot convert from \"float2x2\" to \"float3\""},
    {"bad_swizzle", "ps_2_0", "float4 main(float2 t : TEXCOORD0) : COLOR {\n    return t.xz;\n}\n",
     "memory(2,13): error: invalid swizzle or member \"xz\""},
    {"write_mask_twice", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION {\n    p.xx = 1;\n    return p;\n}\n",
     "memory(2,6): error: a write mask cannot name a component twice"},
    {"assign_to_uniform", "vs_2_0", "float4 U;\nfloat4 main() : POSITION {\n    U = 1;\n    return U;\n}\n",
     "memory(3,5): error: \"U\" is a uniform and cannot be assigned"},
    {"missing_semantic", "vs_2_0", "float4 main(float4 p) : POSITION {\n    return p;\n}\n",
     "memory(1,20): error: an input of the entry point needs a semantic"},
    {"recursion", "vs_2_0",
     "float f(float x) { return f(x - 1); }\nfloat4 main(float4 p : POSITION) : POSITION { return f(p.x); }\n",
     "memory(1,27): error: recursive calls are not supported"},
    {"not_every_path_returns", "ps_2_0",
     "float f(float x) {\n    if (x > 0) return 1;\n}\nfloat4 main(float4 t : TEXCOORD0) : COLOR { return f(t.x); }\n",
     "memory(1,7): error: not every path of \"f\" returns a value"},
    {"unbounded_loop", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    float s = 0;\n    while (s < t.x) s += 1;\n    return s;\n}\n",
     "memory(3,14): error: the loop's condition must be known when compiling for ps_2_0"},
    {"endless_loop", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION {\n    for (int i = 0; i >= 0; i++) p += 1;\n    return p;\n}\n",
     "memory(2,5): error: the loop runs more than 1024 times and cannot be unrolled"},
    {"sampling_in_vertex", "vs_2_0",
     "sampler2D s;\nfloat4 main(float4 p : POSITION) : POSITION {\n    return tex2D(s, p.xy);\n}\n",
     "memory(3,12): error: texture sampling is not available in vs_2_0"},
    {"ddx_in_sm2", "ps_2_0", "float4 main(float4 t : TEXCOORD0) : COLOR { return ddx(t); }\n",
     "memory(1,52): error: \"ddx\" is not available in shader model 2"},
    {"vertex_output", "vs_2_0",
     "void main(float4 p : POSITION, out float4 o : POSITION, out float3 n : NORMAL) { o = p; n = p.xyz; }\n",
     "memory(1,68): error: \"NORMAL\" is not a vertex shader output in vs_2_0"},
    {"pixel_input", "ps_2_0", "float4 main(float4 p : POSITION) : COLOR { return p; }\n",
     "memory(1,20): error: \"POSITION\" is not a pixel shader input in ps_2_0"},
    {"no_position", "vs_1_1", "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n",
     "memory(1,8): error: a vertex shader must write POSITION"},
    {"register_clash", "vs_2_0",
     "float4 A : register(c4);\nfloat4x4 B : register(c2);\nfloat4 main(float4 p : POSITION) : POSITION { return "
     "A + B[0]; }\n",
     "register c4 is given to both \"A\" and \"B\""},
    {"register_out_of_range", "ps_2_0",
     "float4 A : register(c40);\nfloat4 main() : COLOR { return A; }\n",
     "memory(1,8): error: register c40 of \"A\" is out of range for ps_2_0 (c0 to c31)"},
    {"bitwise", "vs_2_0", "float4 main(float4 p : POSITION) : POSITION {\n    int i = 3;\n    return p * (i & 1);\n}\n",
     "memory(3,19): error: bitwise operators are not available in shader model 2"},
    {"case_twice", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    switch ((int)t.x) { case 1: t = 0; break; case 2 - 1: t = 1; }\n"
     "    return t;\n}\n",
     "memory(2,54): error: case 1 is given twice"},
    {"switch_on_float", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    switch (t.x) { default: t = 0; }\n    return t;\n}\n",
     "memory(2,14): error: a switch needs an integer scalar, not \"float\""},
    {"preprocessor", "vs_2_0", "\n\n#if\n#endif\n", "memory(3,1): error: #if with no expression"},
    {"error_directive", "vs_2_0", "#error stop here\n", "memory(1,1): error: #error stop here"},
    {"unterminated_comment", "vs_2_0", "float4 main() : POSITION { return 1; }\n/* open\n",
     "memory(2,1): error: comment without its end"},
    // Hostile sizes stop with a message, not a long wait.
    {"unrolled_too_far", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION {\n    for (int i = 0; i < 1000; i++)\n"
     "        for (int j = 0; j < 1000; j++) p = p * 0.5 + 1;\n    return p;\n}\n",
     "error: the program is too large to compile"},
    {"deep_parentheses", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION { return ((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "p)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))"
     ")))))))))))))))))))))))))))))))))))))))))))))))))))); }\n",
     "error: the program nests too deeply"},
    {"conditions_too_deep", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    float4 r = 0;\n"
     "    for (int i = 0; i < 300; i++) { if (t.x > i) break; r += 1; }\n    return r;\n}\n",
     "error: conditions nest too deeply"},
};

class HlslErrors : public ::testing::TestWithParam<BadSource> {};

TEST_P(HlslErrors, NameTheLineAndWhatIsWrong) {
    const BadSource& b = GetParam();
    const AsmResult r = Compile(b.text, b.profile);
    // Every row has to fail in the same way, with one result code and no words, whichever stage of
    // the compiler finds the fault. The whole error text is printed on a mismatch, since the
    // fragment alone would not show what was said instead.
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_TRUE(r.words.empty());
    EXPECT_NE(r.errors.find(b.message), std::string::npos) << r.errors;
}

// Each row becomes a test of its own under its name, so one wrong message does not hide the
// others.
INSTANTIATE_TEST_SUITE_P(Sources, HlslErrors, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Optimisation ---------------------------------------------------------------------------------------

// What the optimiser leaves of a program: no more than the instructions
// given (dcl and def not counted; the output moves included).
struct Lean {
    const char* name;
    const char* profile;
    const char* source;
    // This is an upper bound, so a better optimiser keeps passing and only a longer program fails.
    int instructions;
};

void PrintTo(const Lean& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// The texts are written so that the work left over can be counted. In the first, k is 2 * 3 - 5 =
// 1 and sqrt(16) - 4 is 0, which leaves p and a single move to the output. In ps_2_0 a colour
// output can be written only by a move, so the saturate case counts two: the multiply-add with its
// saturate, and the move.
const Lean kLean[] = {
    {"constants_folded", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION { float k = 2.0 * 3.0 - 5.0; return p * k + (sqrt(16) - 4); }", 1},
    {"dead_code_removed", "vs_2_0",
     "float4 U;\nfloat4 main(float4 p : POSITION) : POSITION {\n    float4 unused = normalize(p) * U + exp(p.x);\n"
     "    float4 overwritten = p * U;\n    overwritten = p;\n    return overwritten;\n}",
     1},
    {"copies_and_swizzles_move_no_values", "vs_2_0",
     "float4 main(float4 p : POSITION) : POSITION { float4 a = p; float4 b = a.wzyx; float4 c = b; c.xy = b.yx; "
     "return c.wzyx; }",
     1},
    {"shared_subexpressions", "ps_2_0",
     "float4 main(float4 t : TEXCOORD0) : COLOR { float d = dot(t, t); return d * t + dot(t, t) * t.wzyx; }", 4},
    // One constant register and one input an instruction: p * U + p is one.
    {"multiply_add_fused", "vs_2_0",
     "float4 U : register(c0);\nfloat4 main(float4 p : POSITION) : POSITION { return p * U + p; }", 1},
    {"known_branch_taken", "ps_2_0",
     "static const bool kFancy = false;\nfloat4 main(float4 c : COLOR0) : COLOR { if (kFancy) return pow(c, 2.2) * "
     "sin(c.x); return c; }",
     1},
    {"saturate_folded_into_its_producer", "ps_2_0",
     "float4 U;\nfloat4 main(float4 a : COLOR0) : COLOR { return saturate(a * U + a); }", 2},
    {"loop_invariant_outside_the_loop", "vs_2_0",
     "float4 L[8] : register(c10);\nfloat4 K : register(c2);\nint N : register(i0);\n"
     "float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION {\n    float4 s = 0;\n"
     "    for (int i = 0; i < N; i++) s += L[i] * normalize(K.xyz).xyzz;\n    c = s;\n    return p;\n}",
     // mov oPos, mov s, nrm, loop, mad, endloop, mov oD0: the normalize made once before the loop
     7},
};

class HlslLean : public ::testing::TestWithParam<Lean> {};

TEST_P(HlslLean, LeavesNoMoreThanNeeded) {
    const Lean& c = GetParam();
    const AsmResult r = Compile(c.source, c.profile);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    vxr::ShaderProgram program;
    std::string why;
    ASSERT_TRUE(vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) << why;
    // Only the length is judged here. The size of the decoded code is compared as an int because
    // the bound in the table is one.
    EXPECT_LE(int(program.code.size()), c.instructions) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Programs, HlslLean, ::testing::ValuesIn(kLean),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Limits ---------------------------------------------------------------------------------------------

std::string Repeated(const char* head, const char* step, int times, const char* tail) {
    // The step is put in as it stands, so it has to be a complete statement with its line end.
    // With times at 0 the head is followed directly by the tail.
    std::string s = head;
    for (int k = 0; k < times; ++k) s += step;
    return s + tail;
}

TEST(HlslLimits, ProgramsOverALimitSayWhichOne) {
    struct Case {
        const char* name;
        const char* profile;
        // The text is a std::string because several cases are built by Repeated when the table is
        // made; the plain literals convert to it.
        std::string text;
        const char* message;
    };
    // Each repeated statement uses the x of the one before, so nothing can be shared, dropped or
    // done side by side. Forty steps of a frac and a multiply-add need 80 instructions against the
    // 64 allowed, and every texture read needs the colour of the previous one for its coordinates.
    // In the last case the array reaches up to register 29 and so takes 30 of the 32 constants,
    // and the three literal vectors bring the need to 33.
    const Case cases[] = {
        {"ps_2_0 arithmetic", "ps_2_0",
         Repeated("float4 main(float4 t : TEXCOORD0) : COLOR {\n    float4 x = t;\n",
                  "    x = x * t + frac(x);\n", 40, "    return x;\n}\n"),
         "arithmetic instruction slots; ps_2_0 allows 64"},
        {"ps_2_0 texture", "ps_2_0",
         Repeated("sampler2D s;\nfloat4 main(float4 t : TEXCOORD0) : COLOR {\n    float4 x = 0;\n",
                  "    x += tex2D(s, t.xy + x.x * 0.01);\n", 5, "    return x;\n}\n"),
         "levels deep; ps_2_0 allows 4"},
        {"vs_1_1 slots", "vs_1_1",
         Repeated("float4 main(float4 p : POSITION) : POSITION {\n", "    p = exp2(p.yzwx);\n", 4, "    return p;\n}\n"),
         "instruction slots; vs_1_1 allows 128"},
        // Every pair of 13 values is multiplied: in any order, when the
        // last value is made the other 12 are still to be read.
        {"temporaries", "vs_2_0",
         "float4 U[16];\nfloat4 main(float4 p : POSITION) : POSITION {\n"
         "    float4 x[13];\n    for (int i = 0; i < 13; i++) x[i] = U[i] * p;\n    float4 s = 0;\n"
         "    for (int i = 0; i < 13; i++)\n        for (int j = i + 1; j < 13; j++) s += x[i] * x[j];\n"
         "    return s;\n}\n",
         "the program needs more than the 12 temporary registers of vs_2_0"},
        {"constants", "ps_2_0",
         "float4 A[30];\nfloat4 main(float4 t : TEXCOORD0) : COLOR {\n    return A[29] * t + float4(1, 2, 3, 4) + "
         "float4(5, 6, 7, 8) * t.x + float4(9, 10, 11, 12) * t.y;\n}\n",
         "constant registers of ps_2_0"},
    };
    for (const Case& c : cases) {
        const AsmResult r = Compile(c.text, c.profile);
        EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.name;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.name << ": " << r.errors;
    }
}

// Text that would run the stack, the memory or the time out ends in a
// message: chains as deep as they are long, arrays no register file can
// hold declared in unrolled loops, values moved without end. A chain just
// within the bound still compiles.
TEST(HlslLimits, HostileTextEndsInAMessage) {
    // A chain may be the tail of another one, which is how links are put behind the operand: the
    // outer call then has no links of its own and only joins the opening to the inner text. The
    // inner string is copied before the temporary that holds it goes away.
    auto chain = [](const char* head, const char* link, int links, const char* tail) {
        std::string s = head;
        for (int k = 0; k < links; ++k) s += link;
        return s + tail;
    };
    // The text ends inside an open return statement, so each case has to supply the expression,
    // the semicolon and the closing brace.
    const char* main = "float4 main(float4 p : POSITION) : POSITION {\n    return ";
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // empty: compiles
    };
    // The sizes lie far beyond the bounds, except in two cases that have to compile: a sum of 998
    // ones and a p, and 60 nested parentheses. They guard against a bound set too low. In the case
    // of the local arrays the number in the message counts components: 4096 matrices of 16 make
    // 65536.
    const Case cases[] = {
        {"sum", chain(main, "p + ", 20000, "p;\n}\n"), "the expression is too deep"},
        {"commas", chain(main, "p, ", 20000, "p;\n}\n"), "the expression is too deep"},
        {"swizzles", chain(main, "", 0, chain("p", ".x", 20000, ";\n}\n").c_str()), "the expression is too deep"},
        {"indices", chain(main, "", 0, chain("p", "[0]", 20000, ";\n}\n").c_str()), "the expression is too deep"},
        {"constant sum within the bound", chain(main, "1 + ", 998, "p;\n}\n"), ""},
        {"parentheses inside one another", chain(main, "(1 + ", 60, "p") + chain("", ")", 60, ";\n}\n"), ""},
        {"deep expressions in calls inside one another", [] {
             std::string s = "float4 f0(float4 x) { return x; }\n";
             // Each function stays within the bound for one expression, as 900 additions are fewer
             // than the 998 that compile. Put into one another, the 59 functions form a single
             // expression about 59 * 900 = 53100 levels deep, so the depth has to be checked again
             // after inlining.
             for (int k = 1; k < 60; ++k) {
                 // The call at the bottom of a left-deep sum.
                 s += "float4 f" + std::to_string(k) + "(float4 x) { return f" + std::to_string(k - 1) + "(x)";
                 for (int i = 0; i < 900; ++i) s += " + 1";
                 s += "; }\n";
             }
             return s;
         }() + main + "f59(p);\n}\n",
         "the program nests too deeply once its calls are inlined"},
        {"array dimensions", chain("float g", "[1]", 40, ";\n") + main + "p;\n}\n", "arrays and structs nest too deeply"},
        {"structs inside structs", [] {
             // S0 holds the vector and each later struct holds the one before, up to S39. The
             // types are only declared and never used, so the nesting has to be found while the
             // declarations are read.
             std::string s = "struct S0 { float4 v; };\n";
             for (int i = 1; i < 40; ++i)
                 s += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " m; };\n";
             return s;
         }() + main + "p;\n}\n",
         "arrays and structs nest too deeply"},
        {"vector types inside vector types", chain("", "vector<", 20000, "float") + chain("", ", 4>", 20000, " g;\n") +
                                                 main + "p;\n}\n",
         "the program nests too deeply"},
        {"arrays declared in an unrolled loop",
         "float4 main(float4 p : POSITION) : POSITION {\n"
         "    for (int i = 0; i < 250; i++) for (int j = 0; j < 100; j++) {\n"
         "        float4x4 a[4096], b[4096], c[4096], d[4096];\n    }\n    return p;\n}\n",
         "the program needs more than the 12 temporary registers of vs_2_0: the local array \"a\" alone holds 65536"},
        {"constant array",
         "float4 main(float4 p : POSITION) : POSITION {\n    const float4 t[300] = 0;\n    return p + t[1];\n}\n",
         "the program needs more than the 256 constant registers of vs_2_0"},
        {"tables saved around every branch of an unrolled loop",
         "float4 main(float4 p : POSITION) : POSITION {\n    float4 a[12], b[12], c[12], d[12], e[12], f[12];\n"
         "    for (int i = 0; i < 1000; i++)\n        for (int j = 0; j < 10; j++)\n"
         "            if (p.x > i) p += 1;\n    return p;\n}\n",
         "it moves more than 8 million values"},
    };
    for (const Case& c : cases) {
        const AsmResult r = Compile(c.text, "vs_2_0");
        // An empty message marks a case that must compile; otherwise both the result code and the
        // message are checked.
        if (*c.message == 0) {
            EXPECT_EQ(r.hr, D3D_OK) << c.name << ": " << r.errors;
        } else {
            EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.name;
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.name << ": " << r.errors;
        }
    }
}

// Temporary registers a program names (the highest r# + 1).
int TemporariesOf(const AsmResult& r) {
    vxr::ShaderProgram program;
    std::string why;
    if (!vxr::DecodeShader(r.words.data(), r.words.size(), program, &why)) return -1;
    // The count comes from the highest number seen, not from how many registers differ: a program
    // that names just r0 and r5 gives 6. One that names none gives 0.
    int count = 0;
    for (const vxr::ShaderInstruction& in : program.code) {
        // An instruction without a destination must be passed over before dst is looked at.
        // Sources are searched too, so a register that is only read also counts.
        if (in.hasDest && in.dst.file == vxr::kFileTemp) count = std::max(count, in.dst.index + 1);
        for (int k = 0; k < in.sourceCount; ++k)
            if (in.src[k].file == vxr::kFileTemp) count = std::max(count, in.src[k].index + 1);
    }
    return count;
}

TEST(HlslLimits, OperandsNeedingMoreTemporariesAreComputedFirst) {
    // Thirteen products nested to the right: computed from the innermost
    // out, two temporaries do; in the order written, thirteen.
    const std::string source =
        "float4 U[16];\nfloat4 main(float4 p : POSITION) : POSITION {\n"
        "    float4 a = U[0] * p, b = U[1] * p, c = U[2] * p, d = U[3] * p, e = U[4] * p, f = U[5] * p;\n"
        "    float4 g = U[6] * p, h = U[7] * p, i = U[8] * p, j = U[9] * p, k = U[10] * p, l = U[11] * p;\n"
        "    float4 m = U[12] * p;\n"
        "    return a * (b * (c * (d * (e * (f * (g * (h * (i * (j * (k * (l * m)))))))))));\n}\n";
    for (const char* profile : {"vs_1_1", "vs_2_0"}) {
        const AsmResult r = Compile(source, profile);
        ASSERT_EQ(r.hr, D3D_OK) << profile << ": " << r.errors;
        // The limit is 2 rather than the 12 registers of the profile, so the order of evaluation
        // itself is tested: one register for the running product and one for the next factor.
        // Working in written order would hold all thirteen values at once and not fit.
        EXPECT_LE(TemporariesOf(r), 2) << profile;
        Vec4 p{1, 2, 3, 4};
        const Vec4 got = RunNumbered(r, {{0, p}}).position;
        // Register k holds (k, k + 0.25, k + 0.5, k + 0.75).
        float want[4] = {1, 1, 1, 1};
        for (int k = 0; k < 13; ++k)
            for (int c = 0; c < 4; ++c) want[c] *= (float(k) + 0.25f * float(c)) * (&p.x)[c];
        // An exact comparison is right here: one factor is 0 and the others are finite, so the
        // product is 0 in any order.
        EXPECT_EQ(got.x, 0.0f) << profile;  // c0.x is 0
        // The fourth component of p alone contributes 4 to the power of 13, which is 67108864, so
        // the tolerance has to be a share of the expected value. A fixed one would be far below
        // the spacing of floats of this size.
        EXPECT_NEAR(got.w, want[3], want[3] * 1e-5f) << profile;
    }
}

}  // namespace
