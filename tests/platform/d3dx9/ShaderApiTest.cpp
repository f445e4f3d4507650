// The D3DX entry points around the assembler: the counted text, the macro
// array, files and the buffers.
#include <gtest/gtest.h>

#include "ShaderAsmSupport.h"
#include "TempFolder.h"

namespace {

TEST(ShaderApi, UsesOnlyTheGivenLength) {
    // The text goes on past the length with what would be an error.
    const std::string full = "vs_1_1\nmov oPos, v0\nGARBAGE";
    const std::string cut = full.substr(0, full.find("GARBAGE"));
    const AsmResult r = AssembleText(cut);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    // version, mov, oPos, v0, end
    EXPECT_EQ(r.words, (std::vector<uint32_t>{0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}));
    EXPECT_EQ(AssembleText(full).hr, D3DXERR_INVALIDDATA);
}

TEST(ShaderApi, LastLineWithoutBreakOrWithCut) {
    // A statement cut by the length in the middle of a name is read as cut.
    const std::string text = "ps_1_1\ntex t0\nmov r0, t0";
    EXPECT_EQ(AssembleText(text).hr, D3D_OK);
    const AsmResult r = AssembleText(text.substr(0, text.size() - 1));  // "mov r0, t"
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(r.errors.find("memory(3): error: "), std::string::npos) << r.errors;
}

TEST(ShaderApi, MacroArrayFeedsThePreprocessor) {
    const std::string text = "vs_1_1\n#if LIGHTS > 1\nmov r0, c[a0.x + BASE]\n#else\nmov r0, c0\n#endif\n";
    const D3DXMACRO two[] = {{"LIGHTS", "2"}, {"BASE", "72"}, {nullptr, nullptr}};
    const D3DXMACRO none[] = {{nullptr, nullptr}};
    const AsmResult a = AssembleText(text, two);
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    // c72 with the relative bit: 0xA0E40000 | 1 << 13 | 72
    EXPECT_EQ(a.words[3], 0xA0E42048u);
    const AsmResult b = AssembleText(text, none);
    ASSERT_EQ(b.hr, D3D_OK) << b.errors;
    EXPECT_EQ(b.words[3], 0xA0E40000u);
    // A null Definition is an empty one.
    const D3DXMACRO empty[] = {{"ALT", nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(AssembleText("#ifdef ALT\nps_1_1\n#else\nbad\n#endif\n", empty).hr, D3D_OK);
}

TEST(ShaderApi, BadArguments) {
    ID3DXBuffer* code = reinterpret_cast<ID3DXBuffer*>(1);
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
    EXPECT_EQ(D3DXAssembleShader(nullptr, 5, nullptr, nullptr, 0, &code, &errors), D3DERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(D3DXAssembleShaderFromFileA(nullptr, nullptr, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL);
    // Errors without an error buffer asked for.
    EXPECT_EQ(D3DXAssembleShader("vs_9_9", 6, nullptr, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
    EXPECT_EQ(code, nullptr);
}

// Without a code pointer the text is checked and nothing is made, as the
// real library does.
TEST(ShaderApi, NoCodePointerOnlyChecksTheText) {
    const char good[] = "vs_1_1\nmov oPos, c0\n";
    EXPECT_EQ(D3DXAssembleShader(good, sizeof good - 1, nullptr, nullptr, 0, nullptr, nullptr), D3D_OK);
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXAssembleShader(good, sizeof good - 1, nullptr, nullptr, 0, nullptr, &errors), D3D_OK);
    EXPECT_EQ(errors, nullptr);
    const char bad[] = "vs_1_1\nmov oPos, q0\n";
    ASSERT_EQ(D3DXAssembleShader(bad, sizeof bad - 1, nullptr, nullptr, 0, nullptr, &errors), D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("memory(2)"), std::string::npos);
    errors->Release();
}

TEST(ShaderApi, BufferObject) {
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader("ps_2_0", 6, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetBufferSize(), 8u);  // version and end words
    IUnknown* unknown = nullptr;
    ASSERT_EQ(code->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    void* other = nullptr;
    EXPECT_EQ(code->QueryInterface(IID_IDirect3DDevice9, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(code->AddRef(), 2u);
    EXPECT_EQ(code->Release(), 1u);
    EXPECT_EQ(code->Release(), 0u);
}

TEST(ShaderApi, FromFile) {
    TempFolder folder;
    folder.WriteFile("shaders/diffuse.psh", "ps_1_1 // file\ntex t0\nmov r0, t0\n");
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr =
        D3DXAssembleShaderFromFileA(folder.At("shaders/diffuse.psh").c_str(), nullptr, nullptr, 0, &code, &errors);
    AsmResult r = TakeBuffers(hr, code, errors);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    EXPECT_EQ(r.words, (std::vector<uint32_t>{0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000001, 0x800F0000, 0xB0E40000,
                                              0x0000FFFF}));

    folder.WriteFile("bad.vsh", "vs_1_1\nmov r0, r0\nmul r0\n");
    const std::string bad = folder.At("bad.vsh");
    hr = D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0, &code, &errors);
    r = TakeBuffers(hr, code, errors);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(r.errors.rfind(bad + "(3): error: ", 0), 0u) << r.errors;

    hr = D3DXAssembleShaderFromFileA(folder.At("missing.vsh").c_str(), nullptr, nullptr, 0, &code, &errors);
    r = TakeBuffers(hr, code, errors);
    EXPECT_EQ(r.hr, D3DERR_NOTFOUND);
    EXPECT_NE(r.errors.find("not found"), std::string::npos);
}

}  // namespace
