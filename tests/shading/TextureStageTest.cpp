// Texture stages: the naming convention (DDS first, own extension, numbered
// frames), sharing and unique copies, the procedural textures, video stages,
// the presets and the small setters' rules.
#include <cmath>
#include <cstring>

#include "BinkVideo.h"
#include "DDSBuilder.h"
#include "MaterialLib.h"
#include "SurfaceTestSupport.h"
#include "TestVideo.h"
#include "TextureStage.h"
#include "VideoFile.h"

namespace {

// The fixture adds file helpers on top of the surface support. Tests that load anything begin with
// StartWithFiles, write the files they need into mDir and name them without a folder, since the
// folder is on the search path.
class TextureStageTest : public SurfaceTest {
protected:
    // Must run before a stage loads by file name. The ASSERT leaves only this helper when it
    // fails, not the calling test, so the error text is streamed with it.
    void StartWithFiles() {
        Start();
        ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK) << LastText();
        // An empty callback swallows the reports of loads that are meant to fail; the tests read
        // the text through LastText instead.
        ErrorReporter::SetErrorCallback([](int32_t, const char*) {}, -128);
    }
    // The library is cleared and the callback put back before the base class takes down what Start
    // set up. The callback is engine-wide, so leaving it in place would silence later tests as
    // well.
    void TearDown() override {
        g_MaterialLib.Clear(false);
        ErrorReporter::SetErrorCallback(nullptr, -16);
        SurfaceTest::TearDown();
    }
    // Default options give an 8x8 A8R8G8B8 file with one level: 128 header bytes and 256 bytes of
    // texels.
    void Dds(const std::string& file) { mDir.WriteFile(file, ddstest::Build({})); }
    void Bmp(const std::string& file) { mDir.WriteFile(file, Bmp24(8, 8)); }
    void Tga(const std::string& file) { mDir.WriteFile(file, Tga32(8, 8)); }
};

TEST_F(TextureStageTest, NamesResolveDdsFirstThenTheirOwnExtension) {
    StartWithFiles();
    Dds("wall.dds");
    Tga("wall.tga");
    Tga("rock.tga");
    Bmp("brick.bmp");
    Dds("water01.dds");
    Bmp("water00.bmp");
    Bmp("water02.bmp");
    // The files written above decide each row. The wall has both a DDS and a TGA, so asking for
    // wall.tga gives WALL.DDS; the rock has only its TGA. The water mixes both kinds: the lookup
    // is made per frame, so frame 1 comes from a DDS between two BMPs. After loading, the stage
    // name has lost its extension, and an animated stage keeps the digits of its first frame.
    const struct {
        const char* name;
        int32_t frames;
        const char* loaded[3];  // the frames' texture names
        const char* stageName;  // the stage's name afterwards
    } cases[] = {
        {"wall.tga", 1, {"WALL.DDS"}, "wall"},
        {"rock.tga", 1, {"ROCK.TGA"}, "rock"},
        {"brick", 1, {"BRICK.BMP"}, "brick"},  // no dot: ".BMP"
        {"water.bmp", 3, {"WATER00.BMP", "WATER01.DDS", "WATER02.BMP"}, "water00"},
    };
    for (const auto& c : cases) {
        TextureStage stage;
        // The name and frame count must be set before Load, which builds the file names from them.
        stage.SetName(c.name, 0);
        stage.SetFrameCount(c.frames);
        ASSERT_EQ(stage.Load("MAT", nullptr, 1.0f, true), VX_OK) << c.name << ": " << LastText();
        EXPECT_STREQ(stage.GetName(), c.stageName);
        GraphicsTexture* t = stage.GetTextures();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetArrayCount(), c.frames);
        // The frames are neighbours in one array, so frame f is t[f], and asking the stage for a
        // frame returns that same element and not a copy.
        for (int32_t f = 0; f < c.frames; ++f) {
            EXPECT_STREQ(t[f].GetName(), c.loaded[f]) << c.name << " frame " << f;
            EXPECT_EQ(t[f].GetFrameIndex(), f);
            EXPECT_EQ(stage.UpdateVideoFrame(f), &t[f]);
        }
        // The count itself is the first index past the end; it and -1 must give null instead of a
        // pointer outside the array.
        EXPECT_EQ(stage.UpdateVideoFrame(c.frames), nullptr);
        EXPECT_EQ(stage.UpdateVideoFrame(-1), nullptr);
        EXPECT_EQ(g_MaterialLib.NumAnimatedStages(), c.frames > 1 ? 1 : 0) << "animated stages are listed";
        stage.ReleaseTextures(false);
        // The library's list refers to the stage, which is a local of this loop, so it is taken
        // off before it goes out of scope. For the one-frame rows it was not listed, and removing
        // it must do no harm.
        g_MaterialLib.RemoveAnimatedStage(&stage);
        EXPECT_EQ(stage.GetTextures(), nullptr);
    }
    EXPECT_EQ(TextureList.Num(), 0) << "every array went with its last reference";

    TextureStage missing;
    missing.SetName("nothing.tga", 0);
    EXPECT_EQ(missing.Load("MAT", nullptr, 1.0f, true), VX_FAIL);
    EXPECT_EQ(LastText(), "Error loading texture nothing for material MAT");
    // Without a material name the message simply ends after the texture name.
    EXPECT_EQ(missing.Load(nullptr, nullptr, 1.0f, false), VX_FAIL);
    EXPECT_EQ(LastText(), "Error loading texture nothing");
    EXPECT_EQ(missing.GetTextures(), nullptr);
    // A frame missing in the middle releases the frames before it.
    TextureStage gap;
    gap.SetName("water.bmp", 0);
    // Frames 0 to 2 are still on disk from the table above and frame 3 has no file. Three textures
    // are therefore already loaded when Load fails, and the empty TextureList below shows that
    // they were given back.
    gap.SetFrameCount(4);
    EXPECT_EQ(gap.Load("MAT", nullptr, 1.0f, false), VX_FAIL);
    EXPECT_EQ(TextureList.Num(), 0);
    g_MaterialLib.RemoveAnimatedStage(&gap);
}

TEST_F(TextureStageTest, LoadedTexturesAreSharedUnlessUnique) {
    StartWithFiles();
    Tga("wall.tga");
    TextureStage a, b, unique, padded;
    // All four stages ask for the same file, so differences in what they receive come from the
    // unique flag and the suffix alone.
    for (TextureStage* s : {&a, &b, &unique, &padded}) s->SetName("wall.tga", 0);
    unique.SetFlags(TEXF_UNIQUE);
    padded.SetFlags(TEXF_UNIQUE);
    ASSERT_EQ(a.Load("M", nullptr, 1.0f, true), VX_OK) << LastText();
    ASSERT_EQ(b.Load("M", nullptr, 1.0f, true), VX_OK);
    EXPECT_EQ(a.GetTextures(), b.GetTextures());
    // Each stage holds one reference to the shared texture, so it stays until both have released
    // it.
    EXPECT_EQ(a.GetTextures()->GetRefCount(), 2);
    // base + suffix (right-aligned in four) + the stage's own extension
    ASSERT_EQ(unique.Load("M", "a1B2", 1.0f, true), VX_OK);
    EXPECT_NE(unique.GetTextures(), a.GetTextures());
    // The suffix keeps its case while the base and the extension are upper-cased: wall.tga with
    // a1B2 gives WALLa1B2.TGA. The two-letter suffix below is filled up with two spaces in front.
    EXPECT_STREQ(unique.GetTextures()->GetName(), "WALLa1B2.TGA");
    ASSERT_EQ(padded.Load("M", "xy", 1.0f, true), VX_OK);
    EXPECT_STREQ(padded.GetTextures()->GetName(), "WALL  xy.TGA");
    // One shared wall texture and the two unique copies.
    EXPECT_EQ(TextureList.Num(), 3);

    // Only the head of an array is shared: a single-frame stage named like
    // frame 1 of another stage loads its own.
    Bmp("fire00.bmp");
    Bmp("fire01.bmp");
    TextureStage anim, single;
    anim.SetName("fire.bmp", 0);
    anim.SetFrameCount(2);
    ASSERT_EQ(anim.Load("M", nullptr, 1.0f, true), VX_OK);
    single.SetName("fire01.bmp", 0);
    ASSERT_EQ(single.Load("M", nullptr, 1.0f, true), VX_OK);
    // Were it shared, the single stage would hold a pointer into the middle of another stage's
    // array, which is released as a whole.
    EXPECT_NE(single.GetTextures(), &anim.GetTextures()[1]);
    // Loaded twice, listed once: the list never holds a stage twice.
    anim.ReleaseTextures(true);
    ASSERT_EQ(anim.Load("M", nullptr, 1.0f, true), VX_OK);
    EXPECT_EQ(g_MaterialLib.NumAnimatedStages(), 1);

    for (TextureStage* s : {&a, &b, &unique, &padded, &anim, &single}) s->ReleaseTextures(false);
    EXPECT_EQ(TextureList.Num(), 0);
}

TEST_F(TextureStageTest, SpecularPowerRampsHoldTheirTexels) {
    StartWithFiles();
    // b = low 8 bits of trunc(pow(i / 1024, power) * 256)
    auto expected = [](int32_t i, float power) {
        // The product goes through a 64-bit integer because 256 does not fit a byte and converting
        // it directly would be undefined; the mask then keeps the low bits. For i = 512 and power
        // 1 this is 0.5 * 256 = 128. For power 0 each texel is 1.0 * 256 = 256, which leaves 0.
        return uint8_t(int64_t(std::pow(double(i) / 1024.0, double(power)) * 256.0) & 0xFF);
    };
    const struct {
        float power;
        const char* name;
    } cases[] = {{1.0f, "SPECPOWER1.0"}, {0.0f, "SPECPOWER0.0"}, {12.5f, "SPECPOWER12.5"}, {8.0f, "SPECPOWER8.0"}};
    for (const auto& c : cases) {
        // No name is set: the type selects the ramp, and the power passed to Load picks which one,
        // printed with one decimal in the texture's name.
        TextureStage stage, second;
        stage.SetType(STAGE_SPECULARPOWERMAP);
        second.SetType(STAGE_SPECULARPOWERMAP);
        ASSERT_EQ(stage.Load("M", nullptr, c.power, true), VX_OK) << LastText();
        // Another material name does not matter; the second stage gets the first one's texture.
        ASSERT_EQ(second.Load("N", nullptr, c.power, true), VX_OK);
        GraphicsTexture* t = stage.GetTextures();
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->GetName(), c.name);
        EXPECT_EQ(second.GetTextures(), t) << "one ramp per power";
        EXPECT_EQ(t->GetRefCount(), 2);
        EXPECT_EQ(t->GetWidth(), 1024);
        EXPECT_EQ(t->GetHeight(), 1);
        auto* texels = static_cast<const uint8_t*>(t->Lock(SYSTEMTEXTURE, 0, 2));
        ASSERT_NE(texels, nullptr);
        for (int32_t i : {0, 1, 255, 512, 700, 1023}) {
            const uint8_t b = expected(i, c.power);
            // The four channels hold the same value. The ramp is one row high, so texel i starts
            // at byte i * 4 and no pitch is needed.
            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(texels[i * 4 + ch], b) << c.name << " texel " << i;
        }
        t->Unlock(SYSTEMTEXTURE, 0, 2);
        stage.ReleaseTextures(false);
        second.ReleaseTextures(false);
    }
    // Checks the lambda itself against a number worked out by hand, so that the texel comparison
    // above does not rest on the formula alone.
    EXPECT_EQ(expected(512, 1.0f), 128);
    EXPECT_EQ(SpecularPowerTexel(512, 1.0f), 128);
    EXPECT_EQ(SpecularPowerTexel(100, 0.0f), 0) << "pow gives 1.0 and 256 keeps no low bits";
    // Zero to the power of -1 is infinite, and converting that to an integer is undefined, so the
    // function has to catch it. The lambda above has no such check and is not used here.
    EXPECT_EQ(SpecularPowerTexel(0, -1.0f), 0) << "an infinite value reads 0";
    EXPECT_EQ(TextureList.Num(), 0);
}

TEST_F(TextureStageTest, TheNormalizerCubeIsOneSharedTexture) {
    StartWithFiles();
    TextureStage a, b;
    a.SetType(STAGE_NORMALIZER);
    b.SetType(STAGE_NORMALIZER);
    ASSERT_EQ(a.Load("M", nullptr, 1.0f, true), VX_OK) << LastText();
    ASSERT_EQ(b.Load("M", nullptr, 1.0f, true), VX_OK);
    GraphicsTexture* t = a.GetTextures();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(b.GetTextures(), t);
    EXPECT_STREQ(t->GetName(), "CUBENORMALIZER");
    EXPECT_EQ(t->GetWidth(), 16);
    EXPECT_EQ(t->GetPixelFormat(), PFC_A8R8G8B8);
    EXPECT_NE(t->Flags() & SURF_CUBE, 0u);
    EXPECT_NE(t->GetDeviceCubeTexture(SYSTEMTEXTURE), nullptr);
    // The cube can be found under its fixed name, which is how a second stage can come to share
    // it.
    EXPECT_EQ(FindTexture("CUBENORMALIZER"), t);
    // Texel = direction * 0.5 + 0.5: near the middle of face f the direction
    // is the face's axis, so that channel reads about 255 (positive faces) or
    // 0 (negative faces) and alpha is 255. Faces +X, -X, +Y, -Y, +Z, -Z;
    // bytes B, G, R, A.
    const struct {
        int32_t face;
        int byteIndex;
        int value;
    } faces[] = {{0, 2, 255}, {1, 2, 0}, {2, 1, 255}, {3, 1, 0}, {4, 0, 255}, {5, 0, 0}};
    for (const auto& f : faces) {
        auto* texels = static_cast<const uint8_t*>(t->Lock(SYSTEMTEXTURE, 0, f.face));
        ASSERT_NE(texels, nullptr) << f.face;
        // Row 8, column 8 of a 16x16 face, with four bytes per texel. The exact middle lies
        // between texels 7 and 8, so the direction is slightly off the axis and the channel may
        // miss 255 or 0 by a little; hence the tolerance of 2.
        const uint8_t* middle = texels + 8 * t->GetPitch() + 8 * 4;
        EXPECT_NEAR(middle[f.byteIndex], f.value, 2) << "face " << f.face;
        EXPECT_EQ(middle[3], 255);
        t->Unlock(SYSTEMTEXTURE, 0, f.face);
    }
    a.ReleaseTextures(false);
    b.ReleaseTextures(false);
    EXPECT_EQ(TextureList.Num(), 0);

    // Types that load nothing.
    for (int32_t type : {STAGE_COMPUTATIONAL, STAGE_NOTEXTURE}) {
        // The name points to a file that does not exist, so an ordinary stage would fail here.
        // Success with null textures shows that the type is looked at before the name.
        TextureStage none;
        none.SetType(type);
        none.SetName("absent.tga", 0);
        EXPECT_EQ(none.Load("M", nullptr, 1.0f, true), VX_OK);
        EXPECT_EQ(none.GetTextures(), nullptr);
    }
}

TEST_F(TextureStageTest, VideoStagesPlayTheirVideo) {
    StartWithFiles();
    // The test clock replaces real time, so the frame shown depends on the two values set here and
    // not on how fast the test runs. It is set before Load so that the video starts at 10.0.
    vxbink::SetTestClock(10.0);
    std::string error;
    ASSERT_TRUE(WriteTestVideo(mDir / "clip.bik", TestVideoSettings{}, &error)) << error;
    TextureStage stage;
    stage.SetName("clip", 0);
    stage.SetAnimMode(ANIM_VIDEO);
    ASSERT_EQ(stage.Load("M", nullptr, 1.0f, true), VX_OK) << LastText();
    EXPECT_NE(stage.Flags() & TEXF_VIDEO, 0u);
    ASSERT_NE(stage.GetVideo(), nullptr);
    EXPECT_EQ(g_MaterialLib.NumAnimatedStages(), 0) << "a video stage is paced by its video";
    GraphicsTexture* t = stage.UpdateVideoFrame(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 64);
    // Locks anew on each call because the video writes new frames into the same texture. The top
    // byte is masked off, so only colour is compared.
    auto pixel = [&](int x, int y) {
        auto* bits = static_cast<uint8_t*>(t->Lock(SYSTEMTEXTURE, 0, 2));
        uint32_t v = 0;
        std::memcpy(&v, bits + y * t->GetPitch() + x * 4, 4);
        t->Unlock(SYSTEMTEXTURE, 0, 2);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(12, 34), TestVideoPixel(0, 12, 34) & 0xFFFFFF);
    vxbink::SetTestClock(10.05);
    // Moving the clock on by 0.05 seconds brings frame 1. The texture pointer stays the same and
    // only its contents change.
    ASSERT_EQ(stage.UpdateVideoFrame(0), t);
    EXPECT_EQ(pixel(12, 34), TestVideoPixel(1, 12, 34) & 0xFFFFFF);
    EngineObject::EnableVideoTextures(false);
    EXPECT_EQ(stage.UpdateVideoFrame(0), nullptr) << "the engine-wide switch is off";
    // The switch belongs to the engine and not to the stage, so it is turned on again for the
    // tests that follow.
    EngineObject::EnableVideoTextures(true);
    stage.ReleaseTextures(false);
    stage.DeleteVideo();

    TextureStage absent;
    absent.SetName("novideo", 0);
    absent.SetAnimMode(ANIM_VIDEO);
    // A failed start must leave neither a video object nor the video flag, or later updates would
    // treat the stage as playing.
    EXPECT_EQ(absent.Load("M", nullptr, 1.0f, true), VX_FAIL);
    EXPECT_EQ(LastText(), "Error initializing video file novideo");
    EXPECT_EQ(absent.GetVideo(), nullptr);
    EXPECT_EQ(absent.Flags() & TEXF_VIDEO, 0u);
    // The clock is shared by the whole process and goes back to real time.
    vxbink::UseSystemClock();
}

TEST_F(TextureStageTest, FrameCountsOutsideReasonAreHandled) {
    StartWithFiles();
    Tga("one.tga");
    TextureStage zero;
    zero.SetName("one.tga", 0);
    zero.SetFrameCount(0);
    ASSERT_EQ(zero.Load("M", nullptr, 1.0f, true), VX_OK) << "a count below 1 loads one frame";
    EXPECT_EQ(zero.GetTextures()->GetArrayCount(), 1);
    zero.ReleaseTextures(false);
    TextureStage huge;
    huge.SetName("one.tga", 0);
    // The first count above the limit: Load must refuse it and leave the stage without textures.
    huge.SetFrameCount(TextureStage::kMaxFrames + 1);
    EXPECT_EQ(huge.Load("M", nullptr, 1.0f, false), VX_FAIL);
    EXPECT_EQ(huge.GetTextures(), nullptr);
    g_MaterialLib.RemoveAnimatedStage(&huge);
}

TEST(TextureStageRules, BlendPresetsByTypeThenByBlend) {
    constexpr int32_t kNone = -1;  // a preset left as it was (a new stage has none)
    const struct {
        // The type is looked at first and the blend within it: type 4 gives 8 and 7 for blend 2
        // but leaves the presets alone for blend 3. A type without special handling, such as 42,
        // falls back to 4 and 2 even with an unknown blend, while 99 sets nothing.
        int32_t type, blend, color, alpha;
    } cases[] = {
        {2, 7, 13, 2},         {3, 0, 2, 2},  {4, 2, 8, 7},         {11, 5, 17, 7}, {4, 3, kNone, kNone},
        {11, 1, kNone, kNone}, {12, 9, 8, 1}, {15, 5, 17, 2},       {15, 6, 14, 6}, {15, 1, kNone, kNone},
        {1, 1, 1, 3},          {5, 2, 2, 7},  {1, 4, kNone, kNone}, {9, 5, 17, 2},  {1, 6, 4, 2},
        {99, 7, kNone, kNone}, {13, 8, 1, 2}, {1, 3, 4, 2},         {1, 0, 4, 2},   {14, 9, 4, 2},
        {42, 77, 4, 2},
    };
    for (const auto& c : cases) {
        TextureStage s;
        s.SetType(c.type);
        s.SetStageBlend(c.blend);
        // Works from the type and blend set just before. A fresh stage per row keeps an earlier
        // row's presets from hiding one that was left unset.
        s.ApplyBlendPresets();
        EXPECT_EQ(s.GetBlendState().GetColorPreset(), c.color) << c.type << "/" << c.blend;
        EXPECT_EQ(s.GetBlendState().GetAlphaPreset(), c.alpha) << c.type << "/" << c.blend;
        EXPECT_TRUE(s.GetBlendState().GetApply()) << "the apply flag is on again";
    }
}

TEST(TextureStageRules, SettersFollowTheirRules) {
    // Blend factor: byte = trunc(f * 255), held within 0..255, times 0x01010101.
    const struct {
        float factor;
        uint32_t color;
    } factors[] = {{0.5f, 0x7F7F7F7F}, {1.0f, 0xFFFFFFFF}, {0.0f, 0}, {1.5f, 0xFFFFFFFF}, {-0.25f, 0}};
    for (const auto& f : factors) {
        TextureStage s;
        s.SetBlendFactor(f.factor);
        EXPECT_EQ(s.GetBlendFactorColor(), f.color) << f.factor;
        // Only the colour is held within range; the factor reads back as given. For 1.5 the
        // product 382 becomes 255 in each byte, yet the getter still returns 1.5. For 0.5 the
        // product 127.5 is cut to 127, which is 0x7F.
        EXPECT_EQ(s.GetBlendFactor(), f.factor);
    }
    TextureStage c;
    c.SetBlendFactorColor(0x80808080);
    // The other direction takes one byte of the colour, 0x80 = 128, and divides it by 255.
    EXPECT_FLOAT_EQ(c.GetBlendFactor(), 128.0f / 255.0f);

    const struct {
        uint32_t mode;
        int32_t count, levels;
        uint32_t bits;
    } mips[] = {{8, 0, -1, 0x8}, {8, 3, 3, 0x8}, {4, 0, 0, 0x4}, {4, 5, 5, 0x4}, {12, 5, 1, 0}, {0, 7, 1, 0}};
    for (const auto& m : mips) {
        TextureStage s;
        // Both mode bits start set, so the table also shows that the setter clears the one not
        // asked for. Mode 8 with count 0 gives -1 and mode 4 with count 0 gives 0; a mode of 12 or
        // 0 clears both bits and gives one level whatever the count.
        s.SetFlags(0xC);
        s.SetMipLevels(m.mode, m.count);
        EXPECT_EQ(s.GetMipLevels(), m.levels) << m.mode << "," << m.count;
        EXPECT_EQ(s.Flags() & 0xC, m.bits);
    }

    const uint32_t refs[] = {191, 127, 63, 1};
    for (int32_t level = 0; level < 4; ++level) {
        TextureStage s;
        s.SetAlphaRefLevel(level);
        EXPECT_EQ(s.GetAlphaRef(), refs[level]);
        // Levels run from 0 to 3, so 4 is the first one outside and must keep the earlier
        // reference.
        s.SetAlphaRefLevel(4);
        EXPECT_EQ(s.GetAlphaRef(), refs[level]) << "other levels change nothing";
    }

    TextureStage n;
    const std::string longName(80, 'n');
    n.SetName(longName.c_str(), 0x80);
    // Eighty characters are cut to 63.
    EXPECT_EQ(std::strlen(n.GetName()), 63u);
    // A null name keeps the old one, but the flags are still added: 0x80 and 0x100 give 0x180.
    n.SetName(nullptr, 0x100);
    EXPECT_EQ(std::strlen(n.GetName()), 63u);
    EXPECT_EQ(n.Flags(), 0x180u);

    const uint32_t order[] = {2, 0, 1};
    n.SetFrameOrder(order, 3);
    int32_t count = 0;
    uint32_t back[3] = {};
    n.GetFrameOrder(back, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(back[0], 2u);
    n.SetAnimRate(25.0f);
    // The interval is one divided by the rate, 1 / 25 = 0.04. A rate of zero gives 0 and not an
    // infinite interval.
    EXPECT_FLOAT_EQ(n.GetFrameInterval(), 0.04f);
    n.SetAnimRate(0.0f);
    EXPECT_EQ(n.GetFrameInterval(), 0.0f);
}

}  // namespace
