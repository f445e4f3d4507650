// Sampling the bitmap: point samples with wrap-around, rows from the top, the
// coordinates generator's tiling, "Alpha as Gray", and the viewport image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestHost.h"
#include "WinApi.h"

using maxwin::ClearMessageBoxHistory;
using maxwin::MessageBoxHistory;

namespace {

// A default generator that also keeps the sampler it was last handed.
class CaptureUVGen : public StdUVGen {
public:
    // Stores the sampler before delegating, so a test can call it directly once the map has been
    // evaluated. The pointer is borrowed and stays null until the first mono evaluation.
    float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter) override {
        sampler = samp;
        return StdUVGen::EvalUVMapMono(sc, samp, filter);
    }
    MapSampler* sampler = nullptr;
};

class Sampler : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use map without
    // checking it.
    void SetUp() override {
        ASSERT_TRUE(PluginLibrary::Get().Loaded()) << PluginLibrary::Get().Error();
        map = NewMap();
    }
    void Pick(const std::string& file) { ASSERT_TRUE(PickBitmap(map->Block(), file)); }
    StdUVGen* Gen() { return static_cast<StdUVGen*>(map->Map()->GetTheUVGen()); }

    // Members are destroyed in reverse order, so the map is released before the image folder
    // object goes.
    ImageDir images;
    std::unique_ptr<MapHolder> map;
};

TEST_F(Sampler, ReadsOnePixelWithWrapAroundAndRowsFromTheTop) {
    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float u, v;
        int x, y;
    };
    // The expected pixels follow x = floor(frac(u) * 4) and y = floor((1 - frac(v)) * 4), both
    // held to at most 3. For (0.25, 0.25) that gives x = 1 and y = floor(3.0) = 3. A v of 0 or 1
    // gives 4, held to 3. A coordinate of -1e-9 has a fraction that rounds to 1.0 in float, hence
    // column 3 or row 0. NaN and infinities count as 0.
    const Row rows[] = {
        {0.1f, 0.9f, 0, 0},   {0.25f, 0.25f, 1, 3}, {1.25f, 0.25f, 1, 3}, {-0.25f, 0.5f, 3, 2},
        {0.5f, 0.0f, 2, 3},   {0.5f, 0.5f, 2, 2},   {0.99f, 0.99f, 3, 0}, {0.75f, 1.0f, 3, 3},
        {-1e-9f, 0.5f, 3, 2}, {0.5f, -1e-9f, 2, 0}, {1e30f, 0.5f, 0, 2},  {-1e30f, 0.5f, 0, 2},
        {nan, 0.5f, 0, 2},    {0.5f, nan, 2, 3},    {inf, -inf, 0, 3},    {-7.875f, 3.125f, 0, 3},
    };
    for (const Row& r : rows) EXPECT_EQ(EvalAt(map->Map(), r.u, r.v), PatternColor(r.x, r.y)) << r.u << ", " << r.v;
}

TEST_F(Sampler, OnePixelBitmapAnswersEverywhere) {
    Pick(images.WritePng("one.png", 1, 1, {9, 99, 199, 255}));
    for (float c : {0.0f, 0.5f, 1.0f, -1e-9f, -3.7f, 1e20f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(EvalAt(map->Map(), c, c), AColor(9 / 255.0f, 99 / 255.0f, 199 / 255.0f, 1.0f)) << c;
}

TEST_F(Sampler, GeneratorTilingScalesAndOffsetsTheCoordinates) {
    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    // The scale multiplies u directly: 0.3 becomes 0.6, column 2, and 0.6 becomes 1.2, which wraps
    // to 0.2, column 0.
    Gen()->SetUScl(2.0f);
    EXPECT_EQ(EvalAt(map->Map(), 0.3f, 0.5f), PatternColor(2, 2));
    EXPECT_EQ(EvalAt(map->Map(), 0.6f, 0.5f), PatternColor(0, 2));
    Gen()->SetUScl(1.0f);
    // The offset is added to v. At v = 0 the row is 3 with or without it; the second check tells
    // them apart, as 0.5 becomes 0.75 and moves from row 2 to row 1.
    Gen()->SetVOffs(0.25f);
    EXPECT_EQ(EvalAt(map->Map(), 0.0f, 0.0f), PatternColor(0, 3));
    EXPECT_EQ(EvalAt(map->Map(), 0.0f, 0.5f), PatternColor(0, 1));
    Gen()->SetVOffs(0.0f);
    // With V_WRAP alone, u no longer repeats, so 1.5 falls outside the bitmap and gives
    // transparent black, while v = 1.5 still wraps to 0.5.
    Gen()->SetTextureTiling(V_WRAP);
    EXPECT_EQ(EvalAt(map->Map(), 1.5f, 0.5f), AColor(0, 0, 0, 0));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 1.5f), PatternColor(2, 2));
}

TEST_F(Sampler, AlphaAsGrayCopiesAlphaIntoTheColour) {
    // The bytes divide evenly: 51, 102, 153 and 204 over 255 are 0.2, 0.4, 0.6 and 0.8.
    Pick(images.WritePng("gray.png", 1, 1, {51, 102, 153, 204}));
    map->Block()->SetValue(22, 0, 1);
    EXPECT_EQ(map->Block()->GetInt(22), 1);
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(0.8f, 0.8f, 0.8f, 0.8f));
    map->Block()->SetValue(22, 0, 0);
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(0.2f, 0.4f, 0.6f, 0.8f));
}

TEST_F(Sampler, ShadeContextCacheAnswersRepeatedEvaluations) {
    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    ShadeContext sc;
    sc.SetUVW(Point3(0.1f, 0.9f, 0));
    EXPECT_EQ(map->Map()->EvalColor(sc), PatternColor(0, 0));
    // Moving the coordinates does not drop the colour cached in the context, so the old pixel
    // comes back until ClearCache. EvalAt avoids this by making a new context for each call.
    sc.SetUVW(Point3(0.9f, 0.1f, 0));
    EXPECT_EQ(map->Map()->EvalColor(sc), PatternColor(0, 0));
    sc.ClearCache();
    EXPECT_EQ(map->Map()->EvalColor(sc), PatternColor(3, 3));
}

TEST_F(Sampler, MapsOffOrNoBitmapGiveTransparentBlack) {
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(0, 0, 0, 0));
    // The history is shared between tests, so it is emptied first; the later check then covers
    // just this pick.
    ClearMessageBoxHistory();
    Pick(images.PathOf("missing.png"));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(0, 0, 0, 0));
    EXPECT_TRUE(MessageBoxHistory().empty());  // the bitmap manager stays silent
    // A good file picked after a missing one must work at once, so the failure may not stick.
    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), PatternColor(2, 2));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f, FALSE), AColor(0, 0, 0, 0));
}

TEST_F(Sampler, SamplerWithoutBitmapAnswersGreyishAndMonoIsHalf) {
    auto* gen = new CaptureUVGen;
    // Reference 0 of the map is its coordinates generator. The map holds gen from here on, and the
    // test keeps using the raw pointer while the map lives.
    map->Map()->ReplaceReference(0, gen);
    ShadeContext sc;
    EXPECT_EQ(map->Map()->EvalMono(sc), 0.5f);
    ASSERT_NE(gen->sampler, nullptr);
    EXPECT_EQ(gen->sampler->Sample(sc, 0.5f, 0.5f), AColor(0.0f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(gen->sampler->SampleFilter(sc, 0.5f, 0.5f, 1, 1), AColor(0.0f, 0.5f, 0.5f, 0.5f));

    // The sampler captured before the pick is used again, so it has to read the map's current
    // bitmap. The filter sizes leave the colour a point sample, and the mono answers stay 0.5 with
    // a bitmap too.
    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    EXPECT_EQ(gen->sampler->Sample(sc, 0.25f, 0.25f), PatternColor(1, 3));
    EXPECT_EQ(gen->sampler->SampleFilter(sc, 0.25f, 0.25f, 0.5f, 0.5f), PatternColor(1, 3));
    EXPECT_EQ(gen->sampler->SampleMono(sc, 0.25f, 0.25f), 0.5f);
    EXPECT_EQ(gen->sampler->SampleMonoFilter(sc, 0.25f, 0.25f, 1, 1), 0.5f);
}

TEST_F(Sampler, PickingAnotherBitmapSamplesTheNewOne) {
    Pick(images.WritePng("red.png", 1, 1, {255, 0, 0, 255}));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(1, 0, 0, 1));
    Pick(images.WritePng("blue.png", 1, 1, {0, 0, 255, 255}));
    EXPECT_EQ(EvalAt(map->Map(), 0.5f, 0.5f), AColor(0, 0, 1, 1));
}

// Packs a colour as 0xAARRGGBB. Adding 0.5 rounds to the nearest byte, since v * 255 may land just
// under a whole number. Pixel (1, 0) of the pattern, with bytes 50, 5, 7 and alpha 235, gives
// 0xEB320507.
DWORD Packed(const AColor& c) {
    auto byte = [](float v) { return DWORD(v * 255.0f + 0.5f); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

TEST_F(Sampler, ViewportHandleShowsTheBitmapAndIsKeptUntilDiscarded) {
    TestTexHandleMaker maker;
    EXPECT_EQ(map->Map()->GetActiveTexHandle(0, maker), 0u);
    EXPECT_EQ(maker.made, 0);

    Pick(images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    EXPECT_EQ(map->Map()->GetActiveTexHandle(0, maker), 1u);
    ASSERT_EQ(maker.lastImage.size(), 16u);
    EXPECT_EQ(maker.lastWidth, 4);
    // A negative height marks a bitmap whose rows run from the top down, so index y * 4 + x
    // addresses pixel (x, y) without a flip.
    EXPECT_EQ(maker.lastHeight, -4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(maker.lastImage[y * 4 + x], Packed(PatternColor(x, y))) << x << "," << y;

    // Another time value returns the same handle and does not call the maker again.
    EXPECT_EQ(map->Map()->GetActiveTexHandle(100, maker), 1u);
    EXPECT_EQ(maker.made, 1);

    PartID part = PART_ALL;
    // The discard message deletes the handle at once; the next request builds a new one, numbered
    // 2.
    map->Map()->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_DISCARD_TEXHANDLE);
    EXPECT_EQ(maker.deletions, 1);
    EXPECT_EQ(map->Map()->GetActiveTexHandle(0, maker), 2u);
    map->Map()->ActivateTexDisplay(FALSE);
    EXPECT_EQ(maker.deletions, 2);
}

}  // namespace
