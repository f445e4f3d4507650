// The shader description file (".GFX") parser: GraphicsPipe::LoadShaderFile.
//
//   SHADERNAME=(NAME)            a technique
//   { SHADERDESC="..." SHADERLONGDESC="..." SHADERDOWNGRADE=() SHADERUPGRADE=()
//     SHADERPUBLIC=(TRUE)
//     SHADERLEVEL=(0|1|2)        one shader level
//     { PASS=(n)
//       { CONDITIONAL=(TRUE)
//         VERTEXSHADER="name" { FILE LANGUAGE DESC VERTEXDECL DEFINE SHADERCONSTANTS }
//         PIXELSHADER="name"  { FILE ALTPROFILE LANGUAGE DESC DEFINE SHADERCONSTANTS
//                               STAGESTATE=(n,MAP,OP) SAMPLERSTATE=(n,U,V,W) } } } }
//
// Every heading is followed by a block, read up to the next line ending in
// "}"; the end of the text closes every open block. Levels the device cannot
// run are read and skipped. The first definition of a name wins.
//
// Index: word tables; Parser (file, shader, level, pass, vertex and pixel
// shader blocks); LoadShaderFile.
#include <algorithm>
#include <cstring>

#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "KeywordFile.h"
#include "MemFile.h"
#include "Shader.h"
#include "ShaderDefines.h"
#include "ShaderSampler.h"

bool ShaderDefineList::Add(const char* name, const char* value, bool useReserved) {
    // With 32 macros held, an ordinary call is refused while one with useReserved still fits at
    // index 32. That keeps a place for ALTPROFILE even when the file's own lines have filled the
    // list.
    if (count >= kMaxDefines + (useReserved ? 1 : 0)) return false;
    EngineObject::CopyString(names[count], name, kTextSize - 1);
    EngineObject::CopyString(values[count], value, kTextSize - 1);
    ++count;
    return true;
}

namespace {

// ---- Word tables ----
struct Word {
    const char* word;
    int32_t value;
};

// Each word stands for one flag, and the words of a block are combined with OR in
// ConstantWords::Flags.
const Word kVertexConstantWords[] = {
    {"NONE", VSC_NONE},
    {"VIEWPROJ", VSC_VIEWPROJ},
    {"WORLD", VSC_WORLD},
    {"MATLIGHT", VSC_MATLIGHT},
    {"DEFAULT", VSC_DEFAULT},
    {"SHADOWPROJECT", VSC_SHADOWPROJECT},
    {"FOG", VSC_FOG},
    {"OMNILIGHT", VSC_OMNILIGHT},
    {"SPOTLIGHT", VSC_SPOTLIGHT},
    {"BONES", VSC_BONES},
    {"BUMPMAP", VSC_BUMPMAP},
    {"SHADOWDRAW", VSC_SHADOWDRAW},
    {"USERDEFINED", VSC_USERDEFINED},
};
// USERDEFINED has no entry here, so a file cannot ask for it in a pixel shader; such a word is
// ignored.
const Word kPixelConstantWords[] = {
    {"NONE", PSC_NONE},
    {"LIGHTING", PSC_LIGHTING},
    {"CUBEMAPBLEND", PSC_CUBEMAPBLEND},
    {"SHADOWPROJECT", PSC_SHADOWPROJECT},
    {"SPECPOWER", PSC_SPECPOWER},
};
// Named because the parser compares against these codes later; the SPECULARPOWERMAP and NORMALIZER
// rows below repeat 9 and 14 as plain numbers and must stay equal to them.
constexpr int32_t kCubeMap = 11;
constexpr int32_t kSpecularPowerMap = 9;
constexpr int32_t kNormalizer = 14;
const Word kStageMapWords[] = {
    {"DIFFUSEMAP", 1}, {"SPECULARMAP", 2}, {"OPACITYMAP", 3},     {"BUMPMAP", 5}, {"SPECULARPOWERMAP", 9},
    {"SPHEREMAP", 10}, {"NORMALIZER", 14}, {"COMPUTATIONAL", 15}, {"MATH", 15},   {"CUBEMAP", kCubeMap},
};
constexpr int32_t kBlendShader = 4;
constexpr int32_t kBlendLerp = 5;
// MULTIPLY and MODULATE are two spellings of the same code. A word missing from the table becomes
// kBlendShader (4) in ReadProgramBlock, not DEFAULT (0).
const Word kStageOpWords[] = {
    {"DEFAULT", 0}, {"REPLACE", 1}, {"ADD", 2},   {"MULTIPLY", 3},    {"MODULATE", 3},
    {"SHADER", 4},  {"DIFFUSE", 6}, {"BLEND", 7}, {"MULTIPLYADD", 9}, {"LERP", kBlendLerp},
};
const Word kAddressWords[] = {{"WRAP", 0}, {"CLAMP", 1}, {"MIRROR", 2}};

template <size_t N>
bool Lookup(const Word (&table)[N], const char* word, int32_t* out) {
    // The comparison is exact, including case. On a miss out keeps its old value, so callers
    // either set it beforehand or test the result.
    for (const Word& w : table)
        if (std::strcmp(w.word, word) == 0) {
            *out = w.value;
            return true;
        }
    return false;
}

// Names as the keyword reader gives them: up to 8 values of 63 characters.
struct Names {
    char v[8][64] = {};
    int32_t Read(KeywordFile* f, const char* key) {
        return f->ReadStrings(key, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    }
};

// The words a block's SHADERCONSTANTS lines leave in force.
struct ConstantWords {
    char words[8][64] = {};
    int32_t count = 0;
    // A later line overwrites from the first word on but does not shorten the list:
    // LIGHTING,SPECPOWER followed by CUBEMAPBLEND leaves CUBEMAPBLEND,SPECPOWER with count still
    // 2.
    void Read(const Names& names, int32_t n) {
        for (int32_t i = 0; i < n && i < 8; ++i) std::memcpy(words[i], names.v[i], sizeof words[i]);
        count = std::max(count, std::min(n, 8));
    }
    template <size_t N>
    uint32_t Flags(const Word (&table)[N]) const {
        uint32_t flags = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t value = 0;
            // Unknown words add nothing. LIGHTING with SPECPOWER gives 0x10000 | 0x80000 =
            // 0x90000.
            if (Lookup(table, words[i], &value)) flags |= uint32_t(value);
        }
        return flags;
    }
};

// BLOCK_CLOSED lets the enclosing block read on. The other two stop every enclosing loop, but
// after TEXT_ENDED what was read is still created, while PARSE_FAILED travels up to Run and
// becomes VX_FAIL.
enum BlockEnd { BLOCK_CLOSED, TEXT_ENDED, PARSE_FAILED };

// What a VERTEXSHADER or PIXELSHADER block gives.
struct ProgramBlock {
    char name[64] = {};
    char fileName[64] = {};  // a source file, or empty
    // 1 for ASM, 2 for HLSL, 0 when no line said; only the test for 1 matters to Compile.
    int32_t language = 0;
    char description[64] = {};
    ShaderDefineList defines;
    ConstantWords constants;
    // Pixel shaders only.
    bool altProfile = false;
    // Largest stage or sampler number seen, held to 8; one more than this is the sampler count
    // asked for.
    int32_t highest = 0;
    int32_t stageCount = 0, samplerCount = 0;
    // These arrays are filled in the order of the lines, not by the number written in them. The 16
    // places match the limits tested in ReadProgramBlock.
    int32_t mapCode[16] = {};
    bool mapGiven[16] = {};
    int32_t opCode[16] = {};
    int32_t address[16][3] = {};
    int32_t blendStage = 0;
    bool blendSeen = false;
    char declName[64] = {};  // vertex shaders only
};

// ---- Parser ----
class Parser {
public:
    // Each block method reads lines until its own block ends and calls the next method down when
    // it meets a heading. What an outer block learned stays in the members below, where the inner
    // blocks and the Build methods find it.
    Parser(GraphicsPipe* pipe, KeywordFile* file) : mPipe(pipe), mFile(file) {}
    int32_t Run();

private:
    // The next line of the current block: true for a line to test, false at
    // the block's end (mEnd says which end).
    bool NextLine();
    BlockEnd ShaderBlock();
    BlockEnd LevelBlock(int32_t n);
    BlockEnd PassBlock(int32_t pass);
    BlockEnd ReadProgramBlock(ProgramBlock* block, bool pixel);
    bool CommonProgramLine(ProgramBlock* block);
    bool BuildVertexShader(ProgramBlock& block);
    bool BuildPixelShader(ProgramBlock& block);
    // Reads the block's source file and compiles it; false (recorded) when
    // either fails. No file: true with no program.
    bool Compile(ProgramBlock& block, MemFile* source, const char* profile, DWORD** program, bool pixel);

    GraphicsPipe* mPipe;
    KeywordFile* mFile;
    // Set once by NextLine and never cleared, so each open block can tell after its loop whether a
    // brace or the end of the text stopped it.
    bool mTextEnded = false;

    // Shader block.
    char mShaderName[64] = {};
    char mDescription[512] = {};
    char mLongDescription[512] = {};
    char mDowngrade[64] = {};
    char mUpgrade[64] = {};
    bool mPublic = true;
    // The technique made last in this shader block, or null while nothing has been created.
    Shader* mCreated = nullptr;
    // True while passes above 0 must be left out, either because the technique already existed or
    // because no pass 0 has been read yet.
    bool mFoundExisting = true;
    // Level block.
    int32_t mLevel = 1;
    // The compile targets and the runnable flags are chosen together in LevelBlock from the
    // level's number.
    const char* mVertexProfile = "vs_1_1";
    const char* mPixelProfile = "NULL";
    bool mVertexRunnable = true, mPixelRunnable = true;
    // Pass block.
    char mVertexName[64] = {};
    char mPixelName[64] = {};
    bool mConditional = false;
};

bool Parser::NextLine() {
    for (;;) {
        // Lines with any other status are skipped here, so the block methods only ever see data
        // lines.
        const int32_t status = mFile->ReadLine();
        if (status == KEYLINE_END) {
            mTextEnded = true;
            return false;
        }
        if (status == KEYLINE_BLOCKEND) return false;
        if (status == KEYLINE_DATA) return true;
    }
}

int32_t Parser::Run() {
    while (!mTextEnded) {
        if (!NextLine()) continue;  // a stray "}" at the top closes nothing
        // Cleared for every line at the top level, so no text of one technique can reach the next.
        mShaderName[0] = mDowngrade[0] = mUpgrade[0] = mDescription[0] = mLongDescription[0] = '\0';
        mPublic = true;
        Names names;
        // FindKey also accepts a heading whose value could not be read. Its block must be consumed
        // either way, or its lines would be taken for lines of the enclosing level; the same test
        // guards SHADERLEVEL and PASS.
        if (names.Read(mFile, "SHADERNAME") > 0 || mFile->FindKey("SHADERNAME")) {
            EngineObject::CopyString(mShaderName, names.v[0], 63);
            // A failure stops the whole file, but techniques and programs made before it are not
            // taken back.
            if (ShaderBlock() == PARSE_FAILED) return VX_FAIL;
        }
    }
    return VX_OK;
}

BlockEnd Parser::ShaderBlock() {
    mLevel = 1;
    mCreated = nullptr;
    // Starting at true drops a pass above 0 that comes before any pass 0, which would otherwise
    // give SetShaderPass a null mCreated.
    mFoundExisting = true;
    BlockEnd end = BLOCK_CLOSED;
    while (NextLine()) {
        Names names;
        // The descriptions and the public flag are handed to CreateShader from inside a level
        // block, so their lines take effect only for the levels that come after them.
        mFile->ReadQuoted("SHADERDESC", mDescription);
        mFile->ReadQuoted("SHADERLONGDESC", mLongDescription);
        if (names.Read(mFile, "SHADERDOWNGRADE") > 0) EngineObject::CopyString(mDowngrade, names.v[0], 63);
        if (names.Read(mFile, "SHADERUPGRADE") > 0) EngineObject::CopyString(mUpgrade, names.v[0], 63);
        if (names.Read(mFile, "SHADERPUBLIC") > 0 || mFile->FindKey("SHADERPUBLIC"))
            mPublic = std::strcmp(names.v[0], "TRUE") == 0;
        int32_t level = 0;
        if (mFile->ReadInts("SHADERLEVEL", &level) > 0 || mFile->FindKey("SHADERLEVEL")) {
            end = LevelBlock(level);
            if (end != BLOCK_CLOSED) break;
        }
    }
    if (end == PARSE_FAILED) return end;
    // Done once the whole block is read, so the SHADERDOWNGRADE and SHADERUPGRADE lines may stand
    // before or after the levels. With nothing created, an earlier definition keeps its own names.
    if (mCreated) {
        if (mDowngrade[0]) mCreated->SetDowngradeName(mDowngrade);
        if (mUpgrade[0]) mCreated->SetUpgradeName(mUpgrade);
    }
    return mTextEnded ? TEXT_ENDED : BLOCK_CLOSED;
}

// The file's levels 0, 1 and 2 become shader levels 1, 2 and 3. The block is read to its end even
// when the device cannot run it, since the reader has to get past its lines; the runnable flags
// then keep anything from being built.
BlockEnd Parser::LevelBlock(int32_t n) {
    const int32_t vertexCode = mPipe->mVertexShaderCode;
    const int32_t pixelCode = mPipe->mPixelShaderCode;
    mVertexRunnable = mPixelRunnable = true;
    switch (n) {
        case 0:
            mLevel = 1;
            mVertexProfile = "vs_1_1";
            mPixelProfile = "NULL";
            break;
        case 1:
            mLevel = 2;
            mVertexProfile = "vs_1_1";
            mPixelProfile = "ps_1_2";
            mVertexRunnable = vertexCode != SLC_VS_NONE;
            mPixelRunnable = pixelCode != SLC_PS_NONE;
            break;
        case 2:
            mLevel = 3;
            mVertexProfile = "vs_2_0";
            mPixelProfile = "ps_2_0";
            // The 2.0 targets need more than a device that merely has shaders, so the 1.x codes
            // are excluded as well.
            mVertexRunnable = vertexCode != SLC_VS_NONE && vertexCode != SLC_VS_11;
            mPixelRunnable = pixelCode != SLC_PS_NONE && pixelCode != SLC_PS_1X;
            break;
        default:
            // No level of ours: read, create nothing.
            mVertexRunnable = mPixelRunnable = false;
            break;
    }
    // Lines other than PASS headings are passed over.
    while (NextLine()) {
        int32_t pass = 0;
        if (mFile->ReadInts("PASS", &pass) > 0 || mFile->FindKey("PASS")) {
            const BlockEnd end = PassBlock(pass);
            if (end != BLOCK_CLOSED) return end;
        }
    }
    return mTextEnded ? TEXT_ENDED : BLOCK_CLOSED;
}

BlockEnd Parser::PassBlock(int32_t pass) {
    mVertexName[0] = mPixelName[0] = '\0';
    mConditional = false;
    BlockEnd end = BLOCK_CLOSED;
    // Each program is built as soon as its block has been read, so both exist before the technique
    // below refers to them by name.
    while (end == BLOCK_CLOSED && NextLine()) {
        Names names;
        // BuildVertexShader uses this flag, so the line has to come before the VERTEXSHADER block
        // it is meant for.
        if (names.Read(mFile, "CONDITIONAL") > 0) mConditional = std::strcmp(names.v[0], "TRUE") == 0;
        if (mFile->ReadQuoted("VERTEXSHADER", mVertexName)) {
            ProgramBlock block;
            EngineObject::CopyString(block.name, mVertexName, 63);
            end = ReadProgramBlock(&block, false);
            if (end != PARSE_FAILED && !BuildVertexShader(block)) end = PARSE_FAILED;
            // Leaves at the end of the text as well, but goes on to the creation below, because
            // the end of the text counts as closing the block.
            if (end != BLOCK_CLOSED) break;
        }
        if (mFile->ReadQuoted("PIXELSHADER", mPixelName)) {
            ProgramBlock block;
            EngineObject::CopyString(block.name, mPixelName, 63);
            end = ReadProgramBlock(&block, true);
            if (end != PARSE_FAILED && !BuildPixelShader(block)) end = PARSE_FAILED;
        }
    }
    if (end == PARSE_FAILED) return end;
    // A pass needs both halves to be runnable; one runnable program alone makes no technique.
    if (mVertexRunnable && mPixelRunnable) {
        // Only pass 0 creates the technique. If the name already exists at this level,
        // mFoundExisting stays true and the later passes are skipped too, so the first definition
        // is not mixed with the second.
        if (pass == 0) {
            mFoundExisting = true;
            if (!mPipe->FindShader(mShaderName, mLevel)) {
                mFoundExisting = false;
                mCreated = mPipe->CreateShader(mShaderName, mLevel, mDescription, mVertexName, mPixelName,
                                               mLongDescription, mPublic);
                if (!mCreated) return PARSE_FAILED;
            }
        } else if ((mVertexName[0] || mPixelName[0]) && !mFoundExisting) {
            if (mPipe->SetShaderPass(mCreated, pass, mVertexName, mPixelName) != VX_OK) return PARSE_FAILED;
        }
    }
    return mTextEnded ? TEXT_ENDED : BLOCK_CLOSED;
}

// FILE, LANGUAGE, DESC, DEFINE and SHADERCONSTANTS, common to both blocks.
bool Parser::CommonProgramLine(ProgramBlock* block) {
    Names names;
    // FILE=(ASM) and FILE=(HLSL) choose the language like a LANGUAGE line; any other value is a
    // file name.
    if (names.Read(mFile, "FILE") > 0) {
        if (std::strcmp(names.v[0], "ASM") == 0)
            block->language = 1;
        else if (std::strcmp(names.v[0], "HLSL") == 0)
            block->language = 2;
        else
            // Read at the block's end, and only when the shader is built.
            EngineObject::CopyString(block->fileName, names.v[0], 63);
    }
    return true;
}

BlockEnd Parser::ReadProgramBlock(ProgramBlock* block, bool pixel) {
    // Stages without a line keep the SHADER operation, and -1 marks an address mode that was not
    // given.
    for (auto& op : block->opCode) op = kBlendShader;
    for (auto& a : block->address) a[0] = a[1] = a[2] = -1;
    while (NextLine()) {
        Names names;
        CommonProgramLine(block);
        if (pixel && names.Read(mFile, "ALTPROFILE") > 0) block->altProfile = std::strcmp(names.v[0], "TRUE") == 0;
        if (names.Read(mFile, "LANGUAGE") > 0) {
            if (std::strcmp(names.v[0], "ASM") == 0) block->language = 1;
            if (std::strcmp(names.v[0], "HLSL") == 0) block->language = 2;
        }
        if (names.Read(mFile, "DESC") > 0) EngineObject::CopyString(block->description, names.v[0], 63);
        if (!pixel && names.Read(mFile, "VERTEXDECL") > 0) EngineObject::CopyString(block->declName, names.v[0], 63);
        // The result is ignored, so a DEFINE beyond the 32nd has no effect.
        if (names.Read(mFile, "DEFINE") > 0) block->defines.Add(names.v[0], names.v[1]);
        if (const int32_t n = names.Read(mFile, "SHADERCONSTANTS"); n > 0) block->constants.Read(names, n);
        if (!pixel) continue;

        int32_t n = 0;
        Names words;
        if (mFile->ReadIntStrings("STAGESTATE", &n, words.v[0], words.v[1]) > 0 && block->stageCount < 16) {
            // The record's place is the count of STAGESTATE lines so far; the number in the line
            // only goes into highest. Lines after the 16th are ignored.
            const int32_t k = block->stageCount++;
            // Numbers above 7 only need to be seen as too many.
            block->highest = std::max(block->highest, std::min(n, 8));
            int32_t code = 0;
            if (Lookup(kStageMapWords, words.v[0], &code)) {
                block->mapCode[k] = code;
                block->mapGiven[k] = true;
                if (code == kCubeMap) {
                    // A cube map marks its own record as the blend stage; a later cube map or LERP
                    // line replaces the choice.
                    block->blendStage = k;
                    block->blendSeen = true;
                }
            }
            block->opCode[k] = Lookup(kStageOpWords, words.v[1], &code) ? code : kBlendShader;
            if (block->opCode[k] == kBlendLerp) {
                // LERP takes its own record if that is the cube map, otherwise the one before it:
                // on the second line (k = 1) with DIFFUSEMAP the result is 0. On the first line it
                // stays at 0 rather than going to -1.
                block->blendStage = block->mapGiven[k] && block->mapCode[k] == kCubeMap ? k : (k > 0 ? k - 1 : 0);
                block->blendSeen = true;
            }
        }
        n = 0;
        if (mFile->ReadIntStrings("SAMPLERSTATE", &n, words.v[0], words.v[1], words.v[2]) > 0 &&
            block->samplerCount < 16) {
            // Counted apart from the stages, so the first SAMPLERSTATE line fills address[0]
            // however many STAGESTATE lines came before it.
            const int32_t j = block->samplerCount++;
            block->highest = std::max(block->highest, std::min(n, 8));
            for (int32_t axis = 0; axis < 3; ++axis)
                if (!Lookup(kAddressWords, words.v[axis], &block->address[j][axis])) block->address[j][axis] = -1;
        }
    }
    return mTextEnded ? TEXT_ENDED : BLOCK_CLOSED;
}

bool Parser::Compile(ProgramBlock& block, MemFile* source, const char* profile, DWORD** program, bool pixel) {
    *program = nullptr;
    // A block without a file leaves the program null and succeeds, which gives a shader object
    // without a program.
    if (!source) return true;
    if (mPipe->AssembleShader(reinterpret_cast<const char*>(source->mData), source->mSize, &block.defines, block.name,
                              profile, 0, program, false, block.language == 1) != VX_OK) {
        ErrorReporter::ReportError(
            VX_FAIL,
            pixel ? "Fatal error compiling pixel shader %s.  Please compile offline for more info."
                  : "Fatal error compiling vertex shader %s.  Please compile offline for more info.",
            block.fileName);
        return false;
    }
    return true;
}

// Opens the block's source file, if it names one; false (recorded) when it
// cannot be read.
MemFile* OpenSource(const ProgramBlock& block, bool pixel, bool* failed) {
    *failed = false;
    // A null result has two meanings: with failed false the block names no file, with failed true
    // the file could not be opened. Otherwise the caller has to close the source.
    if (!block.fileName[0]) return nullptr;
    MemFile* source = EngineObject::OpenMemFile(block.fileName);
    if (!source) {
        ErrorReporter::ReportError(VX_FAIL,
                                   pixel ? "Error opening pixel shader file %s" : "Error opening vertex shader file %s",
                                   block.fileName);
        *failed = true;
    }
    return source;
}

bool Parser::BuildVertexShader(ProgramBlock& block) {
    // Returning true for a skipped level lets the parse go on; false would end the file with an
    // error.
    if (!mVertexRunnable) return true;
    VertexShader* existing = nullptr;
    mPipe->mShaderManager.FindVertexShaderByName(block.name, &existing);
    // A program name seen before is not compiled again, so blocks in several passes or levels can
    // share one shader.
    if (existing) return true;

    const D3DVERTEXELEMENT9* elements = nullptr;
    // A missing or unknown declaration name is not an error here; the shader is created with null
    // elements.
    if (mPipe->FindShadeDecl(block.declName, &elements) != VX_OK) elements = nullptr;
    bool failed = false;
    MemFile* source = OpenSource(block, false, &failed);
    if (failed) return false;
    DWORD* program = nullptr;
    const bool compiled = Compile(block, source, mVertexProfile, &program, false);
    // Closed before the result is tested, so that both outcomes close it.
    EngineObject::CloseMemFile(source);
    if (!compiled) return false;

    auto* shader = new VertexShader;
    if (shader->Create(block.description, block.name, elements, program, 0, 3) != VX_OK) {
        delete shader;
        return false;
    }
    uint32_t flags = block.constants.Flags(kVertexConstantWords);
    if (mConditional) flags |= VSC_CONDITIONAL;
    shader->SetLevel(mLevel);
    shader->SetConstantFlags(flags, nullptr);
    // Added only when fully set up; from here on the manager holds the shader, and later blocks
    // find it by name.
    mPipe->mShaderManager.AddVertexShader(shader);
    return true;
}

bool Parser::BuildPixelShader(ProgramBlock& block) {
    if (!mPixelRunnable) return true;
    PixelShader* existing = nullptr;
    mPipe->mShaderManager.FindPixelShaderByName(block.name, &existing);
    if (existing) return true;

    bool failed = false;
    MemFile* source = OpenSource(block, true, &failed);
    if (failed) return false;
    auto* shader = new PixelShader;
    // Shared by the failure exits after this point, which must both close the source and delete
    // the shader not yet given to the manager.
    auto fail = [&] {
        EngineObject::CloseMemFile(source);
        delete shader;
        return false;
    };
    DWORD* program = nullptr;
    if (!Compile(block, source, mPixelProfile, &program, true)) return fail();
    // Create frees the program words even when it fails, so they are not deleted here. Compile
    // sets the pointer to null before it fills it again for the retry.
    if (shader->Create(block.description, block.name, program, 3) != VX_OK) {
        // The retry needs ALTPROFILE=(TRUE) and a source to compile again, which is why the source
        // stays open until the shader is made.
        if (!block.altProfile || !source) return fail();
        block.defines.Add("ALTPROFILE", "1", true);
        // The second try compiles the same source for ps_1_1 with ALTPROFILE defined as 1; if the
        // device refuses this one too, the parse fails.
        if (!Compile(block, source, "ps_1_1", &program, true)) return fail();
        if (shader->Create(block.description, block.name, program, 3) != VX_OK) return fail();
    }
    EngineObject::CloseMemFile(source);

    shader->SetLevel(mLevel);
    shader->SetConstantFlags(block.constants.Flags(kPixelConstantWords), block.blendStage, 0, nullptr);
    // Numbers count from 0, so a highest stage of 2 asks for 3 samplers. The loop below goes by
    // the count the shader has after this call, so the samplers must be set up after it.
    mPipe->mShaderManager.AddPixelShader(shader, block.highest + 1);
    for (int32_t i = 0; i < shader->GetSamplerCount(); ++i) {
        ShaderSampler* sampler = shader->GetSampler(i);
        if (block.mapGiven[i]) sampler->SetStageType(block.mapCode[i]);
        sampler->SetStageBlend(block.opCode[i]);
        sampler->DescribeAddressing(block.address[i][0], block.address[i][1], block.address[i][2]);
        // blendSeen is needed because a blendStage of 0 is also the value when no line chose one.
        if (block.blendSeen && i == block.blendStage) sampler->MarkBlendStage(true);
        if (block.mapGiven[i] && (block.mapCode[i] == kSpecularPowerMap || block.mapCode[i] == kNormalizer))
            sampler->SetMapFlag(false);
    }
    return true;
}

}  // namespace

// The only check made here is for a null file. The parser lives for this one call and works
// directly on the pipe's shader manager, so there is no separate step that commits the results.
int32_t GraphicsPipe::LoadShaderFile(KeywordFile* file) {
    if (!file) return VX_FAIL;
    Parser parser(this, file);
    return parser.Run();
}
