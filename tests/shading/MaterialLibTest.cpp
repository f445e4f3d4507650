// The material library file: our writer's output read back field for field,
// the old form, the record sizes, the reading rules, unique names, the
// duplicate checks, and damaged libraries refused without a change.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "MaterialLib.h"
#include "MemFile.h"
#include "TempFolder.h"

namespace {

// Copies the last recorded text into a std::string, so the checks compare characters and the copy
// stays as it was when a later call records another error.
std::string LastText() {
    return ErrorReporter::LastErrorText();
}

// A memory image the reader can take.
struct Image {
    // The constructor sets data and size but leaves mPosition alone, so the tests count on a new
    // MemFile starting at 0. A test that reads the same image twice sets the position back to 0
    // itself.
    MemFile file;
    explicit Image(const std::vector<uint8_t>& bytes) {
        file.mData = MemFile::NewBuffer(bytes.size());
        // Cutting a library at 0 bytes gives an empty vector, whose data() may be null. Passing
        // that to memcpy is undefined even for zero bytes, hence the check.
        if (!bytes.empty()) std::memcpy(file.mData, bytes.data(), bytes.size());
        file.mSize = uint32_t(bytes.size());
    }
};

// Appends the value low byte first, whatever the host's byte order: 0x11223344 goes out as 44 33
// 22 11. The lies table patches its fields in the same order.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The float's bits are copied through memcpy, since reading them through a cast pointer would
// break the aliasing rules. 0.5f is 0x3F000000 and goes out as 00 00 00 3F.
void PutF(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
// Writes a fixed-width field. A shorter text is filled up with zeros, a longer one is cut, and one
// that fills the field gets no terminator. The 4-byte shader codes of the old form rely on the
// last case.
void PutText(std::vector<uint8_t>& out, const char* text, size_t size) {
    std::vector<uint8_t> field(size, 0);
    std::memcpy(field.data(), text, std::min(std::strlen(text), size));
    out.insert(out.end(), field.begin(), field.end());
}

// A library image: the count, then the records.
std::vector<uint8_t> Library(const std::vector<const Material*>& materials) {
    // The count takes 4 bytes and the records follow without padding, so the first record starts
    // at offset 4. The offsets in the damage test are built on this layout.
    std::vector<uint8_t> out;
    Put32(out, uint32_t(materials.size()));
    for (const Material* m : materials) MaterialLib::EncodeMaterial(m, out);
    return out;
}

// The material the round trip is made of: every field set to something
// other than its default.
std::unique_ptr<Material> RichMaterial() {
    // The two level ranges fit the three stages set further down: level 1 covers stages 0 to 2 and
    // level 3 covers stages 1 and 2. Keep them inside the stage count when changing this material,
    // because the reader refuses a range that runs past it and the tests using this record would
    // then fail on good data.
    auto m = std::make_unique<Material>();
    m->SetName("stone");
    m->Assign(0x48900002u | MATF_BLENDED | 0x100);
    m->SetColorRGB(MATCOLOR_AMBIENT, 10, 20, 30);
    m->SetColorRGB(MATCOLOR_DIFFUSE, 40, 50, 60);
    m->SetAlpha(MATCOLOR_DIFFUSE, 128);
    m->SetColorRGB(MATCOLOR_SPECULAR, 70, 80, 90);
    m->SetColorRGB(MATCOLOR_EMISSIVE, 1, 2, 3);
    m->SetBlend(5, 6);
    m->SetPower(12.5f);
    m->SetShaderName(1, "L0DIFFUSET0");
    m->SetShaderName(2, "L1DIFFUSET0");
    m->SetShaderName(3, "L2BUMPT0");
    m->SetFirstStage(1, 0);
    m->SetNumLevelStages(1, 3);
    m->SetFirstStage(3, 1);
    m->SetNumLevelStages(3, 2);
    ShaderProp p;
    p.SetFloat("SHINE", 0.75f);
    m->SetLevelProp(2, 0, p);
    p.SetInt("COUNT", -7);
    m->SetLevelProp(3, 7, p);
    // The pattern runs from 1 to 94 (31 * 3 + 1) with no zero and no repeat, so a block that is
    // shifted, cut or left unread cannot compare equal.
    uint8_t extra[32];
    for (int i = 0; i < 32; ++i) extra[i] = uint8_t(i * 3 + 1);
    m->SetExtra(extra);
    m->SetNumStages(3);
    TextureStage* s = m->GetStage(0);
    s->SetName("wall.tga", TEXF_ALPHATEST | TEXF_AUTOMIP);
    s->SetMipLevels(TEXF_AUTOMIP, 4);
    s->SetType(STAGE_DIFFUSEMAP);
    s->SetStageBlend(BLEND_MULTIPLY);
    s->SetBlendFactor(0.5f);
    s->SetValues(7, 8);
    s->SetColorKey(0x00FF00FF);
    s->SetAlphaRef(127);
    s->SetLodBias(-0.5f);
    s = m->GetStage(1);
    s->SetName("water.bmp", 0);
    s->SetFrameCount(3);
    // Four entries over three frames, with frame 2 shown twice, keep the sequence length apart
    // from the frame count. A reader that mixed up the two numbers would fail the comparison. The
    // length also sets the record size: 12 + 4 * 4 = 28 bytes on top of 172.
    const uint32_t order[] = {0, 2, 1, 2};
    s->SetFrameOrder(order, 4);
    s->SetAnimMode(ANIM_PENDULUM);
    s->SetAnimRate(25.0f);
    s->SetType(STAGE_BUMPMAP);
    s = m->GetStage(2);
    s->SetName("intro", TEXF_VIDEO);
    s->SetAnimMode(ANIM_VIDEO);
    s->SetAnimRate(15.0f);
    s->SetType(STAGE_VIDEOMAP);
    s->SetStageBlend(BLEND_LERP);
    return m;
}

// The arguments are not interchangeable: a is the material that was written and b the one read
// back, as the flags check adds the reader's two bits to a alone. Levels count from 1, property
// slots and stages from 0.
void ExpectSameMaterial(const Material& a, const Material& b) {
    EXPECT_STREQ(a.GetName(), b.GetName());
    // The reader adds "textures not loaded" and "in a library".
    EXPECT_EQ(a.Flags() | MATF_NOTLOADED | MATF_INLIBRARY, b.Flags());
    for (int32_t c = 1; c <= 4; ++c) {
        uint32_t x = 0, y = 0;
        a.GetColorARGB(c, &x);
        b.GetColorARGB(c, &y);
        EXPECT_EQ(x, y) << "colour " << c;
    }
    EXPECT_EQ(a.GetBlendPair(), b.GetBlendPair());
    EXPECT_EQ(a.Power(), b.Power());
    for (int32_t l = 1; l <= 3; ++l) {
        EXPECT_STREQ(a.GetShaderName(l), b.GetShaderName(l));
        EXPECT_EQ(a.GetFirstStage(l), b.GetFirstStage(l));
        EXPECT_EQ(a.GetNumLevelStages(l), b.GetNumLevelStages(l));
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_STREQ(a.GetLevelProp(l, i)->GetName(), b.GetLevelProp(l, i)->GetName());
            EXPECT_EQ(a.GetLevelProp(l, i)->GetType(), b.GetLevelProp(l, i)->GetType());
            EXPECT_EQ(a.GetLevelProp(l, i)->GetValue(), b.GetLevelProp(l, i)->GetValue());
        }
    }
    EXPECT_EQ(std::memcmp(a.GetExtra(), b.GetExtra(), 32), 0);
    // A fatal check, because the loop below takes a's stage count and dereferences the same index
    // in b, where GetStage gives null past the end. It leaves this helper only; the calling test
    // goes on.
    ASSERT_EQ(a.GetNumStages(), b.GetNumStages());
    for (int32_t i = 0; i < a.GetNumStages(); ++i) {
        const TextureStage& s = *a.GetStage(i);
        const TextureStage& t = *b.GetStage(i);
        EXPECT_STREQ(s.GetName(), t.GetName()) << "stage " << i;
        EXPECT_EQ(s.Flags(), t.Flags());
        EXPECT_EQ(s.GetMipLevels(), t.GetMipLevels());
        EXPECT_EQ(s.GetFrameCount(), t.GetFrameCount());
        int32_t qs = 0, qt = 0;
        // GetFrameOrder takes null for either output. The first pair of calls fetches the lengths,
        // which size the vectors that the second pair fills.
        s.GetFrameOrder(nullptr, &qs);
        t.GetFrameOrder(nullptr, &qt);
        EXPECT_EQ(qs, qt);
        std::vector<uint32_t> os(static_cast<size_t>(qs)), ot(static_cast<size_t>(qt));
        s.GetFrameOrder(os.data(), nullptr);
        t.GetFrameOrder(ot.data(), nullptr);
        EXPECT_EQ(os, ot);
        EXPECT_EQ(s.GetAnimMode(), t.GetAnimMode());
        // The file holds a rate while the stage hands out an interval, so this value has been
        // through a division and is compared with a small tolerance. The fields stored as they are
        // get compared exactly.
        EXPECT_FLOAT_EQ(s.GetFrameInterval(), t.GetFrameInterval());
        EXPECT_EQ(s.GetType(), t.GetType());
        EXPECT_EQ(s.GetStageBlend(), t.GetStageBlend());
        EXPECT_EQ(s.GetBlendFactor(), t.GetBlendFactor());
        EXPECT_EQ(s.GetBlendFactorColor(), t.GetBlendFactorColor());
        EXPECT_EQ(s.GetValueA(), t.GetValueA());
        EXPECT_EQ(s.GetValueB(), t.GetValueB());
        EXPECT_EQ(s.GetColorKey(), t.GetColorKey());
        EXPECT_EQ(s.GetAlphaRef(), t.GetAlphaRef());
        EXPECT_EQ(s.GetLodBias(), t.GetLodBias());
    }
}

TEST(MaterialLibFile, OurWriterReadsBackFieldForField) {
    TempFolder dir;
    std::unique_ptr<Material> rich = RichMaterial();
    MaterialLib source;
    source.AddMaterial(rich.get(), false);
    Material plain;
    plain.SetName("plain");
    source.AddMaterial(&plain, false);
    const std::string path = dir / "model.vxr";
    dir.WriteFile("model.vxr", std::string("MESHBLOCK"));  // the writer appends after the mesh
    ASSERT_EQ(source.AppendToFile(path.c_str(), 0), VX_OK) << LastText();
    // The library must let go of both materials without deleting them: they are compared below,
    // rich belongs to its unique_ptr, and plain, declared after source, is destroyed before it.
    source.Clear(false);

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Record sizes: 972 without stages; stages 172 + A, A = 12 + 4q for
    // frames (q = 4: 200), 8 for a video (180).
    ASSERT_EQ(bytes.size(), 9u + 4u + (972u + 172u + 200u + 180u) + 972u);
    Image image(bytes);
    // The mesh text is 9 bytes long, so the library's count starts at offset 9. Read begins at the
    // current position, not at the start of the image.
    image.file.mPosition = 9;
    MaterialLib read;
    ASSERT_EQ(read.Read(nullptr, &image.file, false), VX_OK) << LastText();
    EXPECT_EQ(image.file.mPosition, image.file.mSize) << "the reader stops at the library's end";
    ASSERT_EQ(read.NumMaterials(), 2);
    ExpectSameMaterial(*rich, *read.GetMaterial(0));
    ExpectSameMaterial(plain, *read.GetMaterial(1));
    EXPECT_FLOAT_EQ(read.GetMaterial(0)->GetStage(1)->GetFrameInterval(), 0.04f) << "25 frames a second";
    EXPECT_EQ(read.GetMaterial(0x10000), read.GetMaterial(0)) << "indices are 16-bit";
    EXPECT_EQ(read.GetMaterial(2), nullptr);
    EXPECT_EQ(read.IndexOf(read.GetMaterial(1)), 1);

    // Written again, the file rate is 25 again.
    std::vector<uint8_t> again;
    MaterialLib::EncodeMaterial(read.GetMaterial(0), again);
    float rate;
    // The offset leads to the rate of stage 1: 972 for the record up to its stages, 172 for stage
    // 0, 76 to the sequence length, 4 * 5 for that length and its four entries, and 4 for the word
    // before the rate. The check is exact, so turning 25 into an interval and back must not lose a
    // bit.
    std::memcpy(&rate, &again[972 + 172 + 76 + 4 * 5 + 4], 4);
    EXPECT_EQ(rate, 25.0f);

    // A folder cannot be opened as a file to append to, which gives an open failure without
    // depending on access rights.
    const std::string folder = dir.Path();
    EXPECT_EQ(read.AppendToFile(folder.c_str()), VX_FAIL);
    EXPECT_EQ(LastText(), "Error opening VXR file " + folder);
}

// An old-form record: 4-byte shader codes and a skipped word after the
// extra block.
std::vector<uint8_t> OldRecord(const char* name, uint32_t flags, float diffuseAlpha, bool oneStage) {
    // The old record comes to 796 bytes without stages: 144 up to the levels, 3 * 204 for the
    // levels, 32 extra bytes, the skipped word and the stage count. A level is 60 bytes shorter
    // than in the new form, as its shader takes 4 bytes instead of 64. The single stage adds 172.
    std::vector<uint8_t> r;
    PutText(r, name, 64);
    Put32(r, flags);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) PutF(r, c == 1 && i == 3 ? diffuseAlpha : 0.25f * float(c));
    Put32(r, 2);
    Put32(r, 1);
    PutF(r, 4.0f);
    // Each code fills its 4 bytes with no terminator. The reader has to end the string itself for
    // the name checks to see exactly "DIF1" and "CUB3".
    const char* codes[3] = {"DIF1", "BMP2", "CUB3"};
    for (int l = 0; l < 3; ++l) {
        Put32(r, 0);
        Put32(r, oneStage ? 1 : 0);
        PutText(r, codes[l], 4);
        for (int p = 0; p < 8; ++p) {
            PutText(r, p == 0 ? "GLOSS" : "", 16);
            Put32(r, p == 0 ? uint32_t(SHADERPROP_INT) : 0u);
            Put32(r, p == 0 ? 42 : 0);
        }
    }
    r.insert(r.end(), 32, 0xEE);
    // This word sits directly before the stage count. A reader that did not skip it would take it
    // for the count, far outside the 16 stages allowed, and the load would fail.
    Put32(r, 0xDEADBEEF);  // skipped
    Put32(r, oneStage ? 1 : 0);
    if (oneStage) {
        PutText(r, "old.bmp", 64);
        Put32(r, 0);
        Put32(r, 1);
        Put32(r, 1);
        Put32(r, STAGE_DIFFUSEMAP);
        Put32(r, BLEND_ADD);
        PutF(r, 1.0f);
        for (int i = 0; i < 4; ++i) Put32(r, 0);
        PutF(r, 0.0f);
        r.insert(r.end(), 64, 0);
    }
    return r;
}

TEST(MaterialLibFile, TheOldFormReads) {
    std::vector<uint8_t> bytes;
    Put32(bytes, 2);
    const std::vector<uint8_t> bare = OldRecord("OLDMAT", 0, 0.5f, false);
    EXPECT_EQ(bare.size(), 796u);
    bytes.insert(bytes.end(), bare.begin(), bare.end());
    const std::vector<uint8_t> staged = OldRecord("OLDSTAGE", MATF_BLENDED, 0.5f, true);
    EXPECT_EQ(staged.size(), 796u + 172u);
    bytes.insert(bytes.end(), staged.begin(), staged.end());
    Image image(bytes);
    MaterialLib lib;
    // The last argument selects the old form; the other tests pass false for records made by
    // EncodeMaterial. The two forms differ in length, so the second record is found only if the
    // first was read at its full 796 bytes.
    ASSERT_EQ(lib.Read(nullptr, &image.file, true), VX_OK) << LastText();
    ASSERT_EQ(lib.NumMaterials(), 2);
    const Material* m = lib.GetMaterial(0);
    EXPECT_STREQ(m->GetName(), "OLDMAT");
    EXPECT_STREQ(m->GetShaderName(1), "DIF1");
    EXPECT_STREQ(m->GetShaderName(3), "CUB3");
    EXPECT_EQ(m->GetLevelProp(2, 0)->GetValue(), 42u);
    EXPECT_EQ(m->GetExtra()[31], 0xEE);
    float alpha = 0;
    m->GetAlpha(MATCOLOR_DIFFUSE, &alpha);
    EXPECT_EQ(alpha, 1.0f) << "without flag 0x20 the diffuse alpha is 1.0";
    lib.GetMaterial(1)->GetAlpha(MATCOLOR_DIFFUSE, &alpha);
    EXPECT_EQ(alpha, 0.5f) << "with 0x20 the file's alpha stays";
    EXPECT_STREQ(lib.GetMaterial(1)->GetStage(0)->GetName(), "old.bmp");
    EXPECT_EQ(lib.GetMaterial(1)->GetStage(0)->GetStageBlend(), BLEND_ADD);
    EXPECT_EQ(lib.GetMaterial(1)->GetStage(0)->GetBlendState().GetColorPreset(), 2) << "presets derived";
    // The record's flags were 0, so these two bits are what the reader adds. The defaults of a new
    // Material must not show through.
    EXPECT_EQ(m->Flags(), MATF_NOTLOADED | MATF_INLIBRARY);
}

TEST(MaterialLibFile, CountsAndRepeatsChangeNothingTwice) {
    Material a, b;
    a.SetName("ONE");
    b.SetName("TWO");
    const std::vector<uint8_t> bytes = Library({&a, &b});
    MaterialLib lib;
    // Both rounds read into the same library. The second finds ONE and TWO already there and still
    // returns VX_OK, so a repeated name is dropped and not treated as an error.
    for (int round = 0; round < 2; ++round) {
        Image image(bytes);
        ASSERT_EQ(lib.ReadBinary(&image.file, false), VX_OK);
        EXPECT_EQ(lib.NumMaterials(), 2) << "names already there are dropped";
    }
    // A count of 0 or below is an empty library and not damage. -5 is stored as 0xFFFFFFFB and has
    // to be read as signed, or it would look like a count beyond the image and fail.
    for (int32_t count : {0, -5}) {
        std::vector<uint8_t> empty;
        Put32(empty, uint32_t(count));
        Image image(empty);
        EXPECT_EQ(lib.ReadBinary(&image.file, false), VX_OK);
        EXPECT_EQ(lib.NumMaterials(), 2);
    }
}

TEST(MaterialLibFile, DamagedLibrariesAreRefusedAndChangeNothing) {
    std::unique_ptr<Material> rich = RichMaterial();
    Material plain;
    plain.SetName("PLAIN");
    const std::vector<uint8_t> good = Library({rich.get(), &plain});
    MaterialLib lib;
    Material* keep = nullptr;
    lib.CreateMaterial("KEEP", &keep, 0, 0, "keep.tga");
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n) {
        Image image(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        ASSERT_EQ(lib.ReadBinary(&image.file, false), VX_FAIL) << "cut at " << n;
        ASSERT_EQ(lib.NumMaterials(), 1);
        ASSERT_EQ(lib.NumAnimatedStages(), 0);
    }
    // Fields that lie, at their offsets in the first record (after the count).
    const size_t rec = 4, stages = rec + 972;
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } lies[] = {
        {"material count beyond the image", 0, 1000},
        {"stage count above 16", rec + 968, 17},
        {"stage count beyond the image", rec + 968, 16},
        {"sequence length 0", stages + 172 + 76, 0},
        {"sequence length negative", stages + 172 + 76, 0xFFFFFFFF},
        {"sequence length beyond the image", stages + 172 + 76, 0x10000000},
        {"level range beyond the stages", rec + 144 + 4, 4},
        {"level first stage negative", rec + 672, 0xFFFFFFFF},
    };
    // Each round starts from a fresh copy, so one field is wrong at a time. Sixteen stages is an
    // allowed number, but they need at least 16 * 172 = 2752 bytes and just 1524 are left after
    // the count.
    for (const auto& lie : lies) {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < 4; ++i) bad[lie.offset + size_t(i)] = uint8_t(lie.value >> (8 * i));
        Image image(bad);
        EXPECT_EQ(lib.ReadBinary(&image.file, false), VX_FAIL) << lie.what;
        EXPECT_EQ(lib.NumMaterials(), 1) << lie.what;
    }
    EXPECT_EQ(lib.GetMaterial(0), keep);
    // Sequence entries are held within the frames.
    std::vector<uint8_t> wild = good;
    // This is the low byte of the first sequence entry, right behind the length at 76. It turns
    // entry 0 into 9. Unlike the wrong lengths above, that is accepted and clamped to 2, the last
    // of three frames.
    wild[stages + 172 + 80] = 9;
    Image image(wild);
    ASSERT_EQ(lib.ReadBinary(&image.file, false), VX_OK);
    uint32_t order[4];
    lib.FindMaterial("STONE")->GetStage(1)->GetFrameOrder(order, nullptr);
    EXPECT_EQ(order[0], 2u) << "frame 9 of 3 reads as the last";
}

TEST(MaterialLibFile, StandaloneFilesAndTheirErrors) {
    TempFolder dir;
    Material a;
    a.SetName("ALONE");
    // A standalone file carries 16 bytes before the count. Filling them with 'H' shows that Load
    // accepts them whatever they hold, while the 10-byte file below ends before the library
    // starts.
    std::vector<uint8_t> bytes(16, 'H');
    const std::vector<uint8_t> body = Library({&a});
    bytes.insert(bytes.end(), body.begin(), body.end());
    dir.WriteFile("alone.mat", bytes);
    MaterialLib lib;
    EXPECT_EQ(lib.Load(nullptr), VX_OK);
    ASSERT_EQ(lib.Load((dir / "alone.mat").c_str()), VX_OK) << LastText();
    EXPECT_NE(lib.FindMaterial("alone"), nullptr);
    const std::string missing = dir / "missing.mat";
    EXPECT_EQ(lib.Read(missing.c_str(), nullptr, false), VX_FAIL);
    EXPECT_EQ(LastText(), "Error locating mesh / mat file " + missing);
    // Read and Load report the same missing file with different texts. Load's own message has to
    // be the last one recorded, after anything reported on the way.
    EXPECT_EQ(lib.Load(missing.c_str()), VX_FAIL);
    EXPECT_EQ(LastText(), "Error reading mat lib " + missing);
    dir.WriteFile("short.mat", std::string(10, 'H'));
    EXPECT_EQ(lib.Load((dir / "short.mat").c_str()), VX_FAIL);
    EXPECT_EQ(lib.NumMaterials(), 1);
}

TEST(MaterialLibFile, UniqueMaterialsCarryASuffix) {
    Material u;
    u.SetName("GLASS");
    u.SetNumStages(1);
    u.GetStage(0)->SetName("glass.tga", TEXF_UNIQUE);
    const std::vector<uint8_t> bytes = Library({&u});
    // "GLASS" has five letters, so whatever follows them is the suffix. Renaming the test material
    // means changing this number.
    auto suffixOf = [](const Material* m) { return std::string(m->GetName()).substr(5); };

    // A temporary library, then the global one, from the same record: one name.
    Image image(bytes);
    MaterialLib temp;
    ASSERT_EQ(temp.ReadBinary(&image.file, false), VX_OK);
    // The same bytes are read again from the start, first into a temporary library and then into
    // the global one. That order is what makes the two copies share a name; each pass of the loop
    // below repeats it.
    image.file.mPosition = 0;
    ASSERT_EQ(g_MaterialLib.ReadBinary(&image.file, false), VX_OK);
    const Material* local = temp.GetMaterial(0);
    const Material* global = g_MaterialLib.FindSameName(local);
    ASSERT_NE(global, nullptr) << "the global copy has the temporary copy's name";
    EXPECT_NE(global->Flags() & MATF_UNIQUE, 0u);
    const std::string suffix = suffixOf(global);
    ASSERT_EQ(suffix.size(), 4u);
    for (char c : suffix) EXPECT_TRUE(c >= '0' && c <= '}') << c;
    EXPECT_STREQ(global->GetUniqueSuffix(), suffix.c_str());
    EXPECT_EQ(g_MaterialLib.FindMaterial("glass"), global) << "found without its suffix";
    EXPECT_EQ(g_MaterialLib.FindMaterial(("GLASS" + suffix).c_str()), nullptr)
        << "a unique material answers to its base name";

    // Separate loads draw different suffixes.
    std::set<std::string> names{global->GetName()};
    for (int load = 0; load < 5; ++load) {
        Image again(bytes);
        MaterialLib t;
        ASSERT_EQ(t.ReadBinary(&again.file, false), VX_OK);
        again.file.mPosition = 0;
        ASSERT_EQ(g_MaterialLib.ReadBinary(&again.file, false), VX_OK);
        ASSERT_NE(g_MaterialLib.FindSameName(t.GetMaterial(0)), nullptr);
        names.insert(t.GetMaterial(0)->GetName());
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(g_MaterialLib.NumMaterials(), 6);
    // g_MaterialLib outlives this test, so its six materials are removed here. Left behind, they
    // would turn up in other tests that use the global library.
    g_MaterialLib.Clear(true);

    // Four characters and the terminator need five bytes. The seed alone does not fix the result:
    // two calls with 1234 must differ.
    char a[5], b[5];
    MakeUniqueSuffix(1234, a);
    MakeUniqueSuffix(1234, b);
    EXPECT_EQ(a[4], '\0');
    EXPECT_STRNE(a, b) << "the same seed twice still differs";
}

TEST(MaterialLibFile, DuplicateChecksGiveTheFiveTexts) {
    // Static, so that the lambda can write to it without a capture. A lambda with a capture would
    // not convert to a plain function pointer.
    static std::string dispatched;
    ErrorReporter::SetErrorCallback([](int32_t, const char* text) { dispatched = text; }, -128);
    // Builds materials that differ only where the arguments say so. type1 goes to stage 1 and the
    // others stay STAGE_DIFFUSEMAP, so the three-stage case differs from the held one in its stage
    // count.
    auto make = [](Material& m, int32_t stages, const char* l3, int32_t type1) {
        m.SetName("DUP");
        m.SetNumStages(stages);
        m.SetShaderName(1, "A");
        m.SetShaderName(2, "B");
        m.SetShaderName(3, l3);
        for (int32_t i = 0; i < stages; ++i) m.GetStage(i)->SetType(i == 1 ? type1 : STAGE_DIFFUSEMAP);
    };
    MaterialLib lib;
    auto* held = new Material;
    make(*held, 2, "C", STAGE_BUMPMAP);
    lib.AddMaterial(held, true);
    // Each failing row differs from the held material in one respect, so the expected text does
    // not depend on the order of the checks. The texts count levels from 0 and SetShaderName from
    // 1: a difference in shader 1 is reported as level 0. The last row matches throughout and must
    // stay silent.
    const struct {
        int32_t stages;
        const char* l1;
        const char* l2;
        const char* l3;
        int32_t type1;
        const char* text;
    } cases[] = {
        {3, "A", "B", "C", STAGE_BUMPMAP, "Materials with same name [DUP] have different number of stages"},
        {2, "X", "B", "C", STAGE_BUMPMAP, "Materials with same name [DUP] have different level 0 shader"},
        {2, "A", "X", "C", STAGE_BUMPMAP, "Materials with same name [DUP] have different level 1 shader"},
        {2, "A", "B", "X", STAGE_BUMPMAP, "Materials with same name [DUP] have different level 2 shader"},
        {2, "A", "B", "C", STAGE_CUBEMAP, "Materials with same name [DUP] have different texture stage 1 type"},
        {2, "A", "B", "C", STAGE_BUMPMAP, nullptr},
    };
    for (const auto& c : cases) {
        Material m;
        make(m, c.stages, c.l3, c.type1);
        m.SetShaderName(1, c.l1);
        m.SetShaderName(2, c.l2);
        dispatched.clear();
        EXPECT_EQ(lib.CheckDuplicate(&m), c.text ? VX_FAIL : VX_OK);
        EXPECT_EQ(dispatched, c.text ? c.text : "") << "recorded and dispatched";
    }
    Material other;
    other.SetName("ELSE");
    EXPECT_EQ(lib.CheckDuplicate(&other), VX_OK);
    // The callback is shared by all users of ErrorReporter, so it is taken out again before other
    // tests report errors.
    ErrorReporter::SetErrorCallback(nullptr, -16);
}

TEST(MaterialLibFile, CreateReleaseAndClear) {
    MaterialLib lib;
    Material* a = nullptr;
    Material* b = nullptr;
    Material* c = nullptr;
    ASSERT_EQ(lib.CreateMaterial("sky", &a, 0x100, 0, "sky.bmp"), VX_OK);
    EXPECT_STREQ(a->GetName(), "SKY");
    EXPECT_EQ(a->Flags(), MATF_DEFAULTS | 0x100u | MATF_NOTLOADED | MATF_INLIBRARY) << "ORed into the defaults";
    EXPECT_EQ(a->GetStage(0)->GetType(), STAGE_DIFFUSEMAP);
    EXPECT_EQ(a->GetStage(0)->GetStageBlend(), BLEND_MULTIPLY);
    EXPECT_EQ(a->GetNumLevelStages(99), 1);
    ASSERT_EQ(lib.CreateMaterial("SKY", &b, 0, 0, nullptr), VX_OK);
    EXPECT_EQ(a, b) << "an existing name is returned";
    ASSERT_EQ(lib.CreateMaterial("SKY", &c, 0, TEXF_UNIQUE, ""), VX_OK);
    EXPECT_NE(c, a) << "unless the texture is unique";
    EXPECT_EQ(c->GetStage(0)->GetType(), STAGE_NOTEXTURE);
    EXPECT_EQ(lib.NumMaterials(), 2);

    // Never loaded: -2, and it stays, forced or not.
    EXPECT_EQ(lib.ReleaseMaterial(a, 0), VX_NOTFOUND);
    EXPECT_EQ(lib.ReleaseMaterial(a, 1), VX_NOTFOUND);
    EXPECT_EQ(lib.NumMaterials(), 2);
    Material outside;
    // A material that the library does not hold gives VX_OK. This one lives on the stack, so the
    // call must not delete it, even when forced.
    EXPECT_EQ(lib.ReleaseMaterial(&outside, 1), VX_OK);

    // Loaded (a stage without texture loads nothing) and referenced twice.
    c->GetStage(0)->SetType(STAGE_COMPUTATIONAL);
    ASSERT_EQ(c->LoadTextures(), VX_OK);
    c->AddUser();
    c->AddUser();
    EXPECT_EQ(lib.ReleaseMaterial(c, 0), VX_NOTFOUND);
    EXPECT_EQ(lib.NumMaterials(), 2);
    // The two users brought the count to 2; the first release left 1 and this one reaches 0, which
    // removes the material. c must not be used after this line.
    EXPECT_EQ(lib.ReleaseMaterial(c, 0), VX_OK);
    EXPECT_EQ(lib.NumMaterials(), 1);

    TextureStage animated;
    lib.AddAnimatedStage(&animated);
    lib.AddAnimatedStage(&animated);
    EXPECT_EQ(lib.NumAnimatedStages(), 1);
    lib.CountBucketShader(2);
    EXPECT_EQ(lib.GetBucketShaderCount(2), 1);
    // The list holds the address of a local stage that is destroyed before lib, so emptying it
    // here also keeps a dangling pointer out of the library.
    EXPECT_EQ(lib.Clear(true), VX_OK);
    EXPECT_EQ(lib.NumMaterials(), 0);
    EXPECT_EQ(lib.NumAnimatedStages(), 0) << "Clear empties the animated-stage list";
    EXPECT_EQ(EngineObject::GetMaterialLib(), &g_MaterialLib);
}

}  // namespace
