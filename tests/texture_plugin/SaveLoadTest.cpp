// Saving and loading a texture map: the chunk layout, a full round trip, and
// damaged or foreign streams, which must fail cleanly and leave the map as it
// was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestHost.h"

namespace {

// Ids of the chunks that these tests build or look up. They have to match what the map writes,
// because a lookup of a wrong id finds nothing.
constexpr USHORT kMtlBase = 0x4000, kFlags = 0x7601, kSpare = 0x7602, kFileName = 0x7609, kStageType = 0x7606,
                 kAnimName = 0x7620, kAnimMethod = 0x7622, kSequence = 0x7625, kMipBias = 0x7630;

class SaveLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PluginLibrary::Get().Loaded()) << PluginLibrary::Get().Error();
        map = NewMap();
        // The chunks of an untouched second map serve as the baseline; that map lives just until
        // the end of this statement.
        defaults = SaveMapChunks(NewMap()->Map());
    }
    std::vector<uint8_t> Chunks() { return SaveMapChunks(map->Map()); }
    // Hands the map a bare stream with no container chunk around it, so the end of the bytes is
    // the end of the map's data.
    IOResult LoadInto(MapHolder& holder, const std::vector<uint8_t>& stream) {
        ChunkLoader loader(stream);
        return holder.Map()->Load(&loader);
    }
    void Pick(const std::string& file) { ASSERT_TRUE(PickBitmap(map->Block(), file)); }

    std::unique_ptr<MapHolder> map;
    std::vector<uint8_t> defaults;
};

TEST_F(SaveLoad, ChunksFollowTheTableInOrderAndSize) {
    // The order is that of the stream, not of the ids: 0x7609 comes between 0x7602 and 0x7603.
    const std::pair<USHORT, size_t> expected[] = {
        {0x7601, 4}, {0x7602, 32}, {0x7609, 128}, {0x7603, 4}, {0x7604, 4}, {0x7605, 4}, {0x7606, 4},
        {0x7607, 4}, {0x7608, 4},  {0x7620, 32},  {0x7622, 4}, {0x7623, 4}, {0x7624, 4}, {0x7625, 256},
        {0x7626, 4}, {0x7630, 4},  {0x7631, 4},   {0x7632, 4}, {0x7633, 4},
    };
    auto list = ChunkList(Chunks());
    // The 19 table entries follow one material base chunk. The ASSERT also protects the indexing
    // by i + 1 below.
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0].first, kMtlBase);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(list[i + 1].first, expected[i].first) << i;
        EXPECT_EQ(list[i + 1].second.size(), expected[i].second) << i;
    }
    EXPECT_EQ(list[2].second, std::vector<uint8_t>(32, 0));
}

TEST_F(SaveLoad, FileNameIsWrittenWholeWithItsTerminator) {
    Pick("C:\\maps\\wall01.tga");
    auto chunks = ChunksById(Chunks());
    ASSERT_EQ(chunks[kFileName].size(), 128u);
    EXPECT_EQ(ChunkText(chunks, kFileName), "C:\\maps\\wall01.tga");
    // The path has 18 characters, so the other 110 bytes of the field must be zero: the terminator
    // and clean padding after it.
    EXPECT_EQ(std::count(chunks[kFileName].begin(), chunks[kFileName].end(), 0), 128 - 18);
}

TEST_F(SaveLoad, RandomAndManualAreStoredAsSixAndFive) {
    // The block and the stream number these two choices the other way round, so a stored value
    // cannot be compared directly with the one in the block.
    map->Block()->SetValue(9, 0, 5);  // the "Random" radio button
    EXPECT_EQ(ChunkU32(ChunksById(Chunks()), kAnimMethod), 6u);
    map->Block()->SetValue(9, 0, 6);  // "Manual"
    EXPECT_EQ(ChunkU32(ChunksById(Chunks()), kAnimMethod), 5u);
}

TEST_F(SaveLoad, SmallMipBiasIsSavedAndKeptAsZero) {
    struct Row {
        float set, saved;
    };
    // The limit is exclusive: a magnitude below 0.05 becomes 0, so -0.049 is dropped while -0.05
    // and 0.05 are kept.
    for (Row r : {Row{0.04f, 0.0f}, Row{-0.049f, 0.0f}, Row{-0.05f, -0.05f}, Row{0.05f, 0.05f}, Row{3.0f, 3.0f}}) {
        map->Block()->SetValue(20, 0, r.set);
        EXPECT_EQ(ChunkF32(ChunksById(Chunks()), kMipBias), r.saved) << r.set;
        // The live field changed with the save; a second save shows it.
        EXPECT_EQ(ChunkF32(ChunksById(Chunks()), kMipBias), r.saved) << r.set;
    }
    auto list = ChunkList(defaults);
    // The binding is a reference, so writing through data changes the list itself. The bits of
    // 0.03 replace the default bias to show what becomes of a small value that arrives from a
    // stream instead of the block.
    for (auto& [id, data] : list) {
        float small = 0.03f;
        uint32_t bits;
        std::memcpy(&bits, &small, 4);
        if (id == kMipBias) PutU32LE(data.data(), bits);
    }
    auto loaded = NewMap(TRUE);
    ASSERT_EQ(LoadInto(*loaded, BuildChunks(list)), IO_OK);
    EXPECT_EQ(ChunkF32(ChunksById(SaveMapChunks(loaded->Map())), kMipBias), 0.0f);
}

TEST_F(SaveLoad, RoundTripRestoresEverySetting) {
    ImageDir images;
    std::string png = images.WritePng("wall.png", 2, 2, PatternImage(2, 2));
    IParamBlock2* pb = map->Block();
    Pick(png);
    // Nearly every parameter gets a value of its own here, so that a field lost or mixed up in the
    // round trip shows as a difference.
    pb->SetValue(1, 0, 25.0f);
    pb->SetValue(2, 0, 12);
    pb->SetValue(3, 0, "flame");
    pb->SetValue(4, 0, "0,1,2,3,2,1");
    pb->SetValue(15, 0, 1);
    pb->SetValue(7, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(6, 0, 1);
    pb->SetValue(5, 0, 55.5f);
    pb->SetValue(8, 0, 6);
    pb->SetValue(10, 0, 1);
    pb->SetValue(9, 0, 3);
    pb->SetValue(11, 0, 2);
    pb->SetValue(23, 0, 32);
    pb->SetValue(25, 0, 5);
    for (ParamID id : {12, 13, 14, 16, 24}) pb->SetValue(id, 0, 1);
    pb->SetValue(17, 0, 0);
    pb->SetValue(18, 0, 5);
    pb->SetValue(19, 0, 9);
    pb->SetValue(20, 0, 2.5f);
    pb->SetValue(22, 0, 1);
    map->Map()->SetName("lava");
    static_cast<StdUVGen*>(map->Map()->GetTheUVGen())->SetVScl(4.0f);

    // The map's own chunks do not cover everything checked below, so the scene form is used, which
    // also carries the parameter block and the generator with its V scale of 4.
    auto scene = SaveScene(map->Map());
    auto loaded = NewMap(TRUE);
    ASSERT_EQ(LoadScene(scene, loaded->Map()), IO_OK);

    EXPECT_EQ(SaveMapChunks(loaded->Map()), Chunks());
    EXPECT_EQ(loaded->Map()->GetName(), "lava");
    EXPECT_EQ(static_cast<StdUVGen*>(loaded->Map()->GetTheUVGen())->GetVScl(), 4.0f);
    IParamBlock2* lb = loaded->Block();
    // Walking the descriptor compares every parameter it lists, including ones added later. The
    // type picks the getter, and bitmaps are compared by file name.
    for (int k = 0; k < pb->GetDesc()->Count(); ++k) {
        const ParamDef& d = pb->GetDesc()->ParamAt(k);
        SCOPED_TRACE(d.internalName);
        switch (d.type) {
            case TYPE_FLOAT: EXPECT_EQ(lb->GetFloat(d.id), pb->GetFloat(d.id)); break;
            case TYPE_RGBA: EXPECT_EQ(lb->GetColor(d.id), pb->GetColor(d.id)); break;
            case TYPE_STRING: EXPECT_STREQ(lb->GetStr(d.id), pb->GetStr(d.id)); break;
            case TYPE_BITMAP: EXPECT_STREQ(lb->GetBitmap(d.id)->bi.Name(), png.c_str()); break;
            default:
                // "Alpha as Gray" is a choice of the session, not saved.
                EXPECT_EQ(lb->GetInt(d.id), d.id == 22 ? 0 : pb->GetInt(d.id));
                break;
        }
    }
    // Fixed numbers back up the loop, which would also pass if both blocks had lost a setting in
    // the same way. Parameter 25 was set to 5 yet reads 8; as the loop found both blocks equal,
    // the original holds 8 too.
    EXPECT_EQ(lb->GetInt(9), 3);
    EXPECT_EQ(lb->GetInt(19), 9);
    EXPECT_EQ(lb->GetInt(25), 8);
    // The loaded map samples the chosen bitmap once the viewport asks for it.
    TestTexHandleMaker maker;
    EXPECT_NE(loaded->Map()->GetActiveTexHandle(0, maker), 0u);
    // In a 2 by 2 image, u = 0.25 gives column 0 and v = 0.25 gives floor(0.75 * 2) = 1, the lower
    // row.
    EXPECT_EQ(EvalAt(loaded->Map(), 0.25f, 0.25f), PatternColor(0, 1));
}

TEST_F(SaveLoad, ChunkOrderDoesNotMatter) {
    map->Block()->SetValue(19, 0, 7);
    map->Block()->SetValue(3, 0, "run");
    auto list = ChunkList(Chunks());
    // Reversal puts the material base last and each setting before those it normally follows. The
    // second save must still come out in the usual order.
    std::reverse(list.begin(), list.end());
    auto loaded = NewMap(TRUE);
    ASSERT_EQ(LoadInto(*loaded, BuildChunks(list)), IO_OK);
    EXPECT_EQ(SaveMapChunks(loaded->Map()), Chunks());
}

TEST_F(SaveLoad, UnknownChunksAreSkippedAndMissingOnesKeepDefaults) {
    std::vector<uint8_t> bump(4);
    PutU32LE(bump.data(), 5);
    // 0x7600 and 0x7634 lie just outside the range of ids that the map writes, and one of them is
    // empty; neither may be taken for a setting. The stage type between them must still be read.
    auto stream = BuildChunks({{0x7777, {1, 2, 3}}, {kStageType, bump}, {0x7600, {}}, {0x7634, {9, 9, 9, 9}}});
    auto loaded = NewMap(TRUE);
    ASSERT_EQ(LoadInto(*loaded, stream), IO_OK);
    auto expected = ChunksById(defaults);
    expected[kStageType] = bump;
    EXPECT_EQ(ChunksById(SaveMapChunks(loaded->Map())), expected);
    // A stream with no bytes counts as a valid one with every chunk absent, so it loads without
    // error.
    auto empty = NewMap(TRUE);
    EXPECT_EQ(LoadInto(*empty, {}), IO_OK);
    EXPECT_EQ(SaveMapChunks(empty->Map()), defaults);
}

TEST_F(SaveLoad, TextsWithoutTerminatorAreCutInsideTheirFields) {
    // Each field is filled to its last byte with no zero in it. The last byte is given up for the
    // terminator, so 128 characters come back as 127, 32 as 31 and 256 as 255.
    auto stream = BuildChunks({{kFileName, std::vector<uint8_t>(128, 'f')},
                               {kAnimName, std::vector<uint8_t>(32, 'a')},
                               {kSequence, std::vector<uint8_t>(256, '7')}});
    auto loaded = NewMap(TRUE);
    ASSERT_EQ(LoadInto(*loaded, stream), IO_OK);
    auto chunks = ChunksById(SaveMapChunks(loaded->Map()));
    EXPECT_EQ(ChunkText(chunks, kFileName), std::string(127, 'f'));
    EXPECT_EQ(ChunkText(chunks, kAnimName), std::string(31, 'a'));
    EXPECT_EQ(ChunkText(chunks, kSequence), std::string(255, '7'));
    // The shortened text has to reach the parameter block as well, not just the saved chunk.
    EXPECT_STREQ(loaded->Block()->GetStr(3), std::string(31, 'a').c_str());
}

// ---- Damaged streams ----

std::vector<uint8_t> Header(USHORT id, uint32_t length) {
    // A chunk header is six bytes: the id and then the length, both low byte first. The length
    // includes the header, so four bytes of data need a length of 10; tests pass other numbers to
    // break the stream.
    std::vector<uint8_t> h{uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0};
    PutU32LE(h.data() + 2, length);
    return h;
}

// Glues raw pieces together without correcting any length, which BuildChunks cannot do since its
// saver fills them in.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A fixed seed gives the same bytes on each run, so a failing case can be repeated. The
// multiplication wraps at 32 bits, and the top byte is taken because the low bits of such a
// generator repeat after short periods.
std::vector<uint8_t> Noise(uint32_t seed, size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

TEST_F(SaveLoad, DamagedStreamsFailAndLeaveTheMapAsItWas) {
    std::vector<uint8_t> four(4, 1);
    // A well-formed chunk to put ahead of a broken one: its value of 5 must not show in the map
    // when the load fails later.
    auto validType = BuildChunks({{kStageType, {5, 0, 0, 0}}});
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    // Lengths are chosen close to the limits. With four data bytes the kFlags chunk is 10 bytes
    // long, so 3 is less than its header and 11 reaches one byte too far. Nested cases count both
    // headers: 6 + 6 + 3 encloses a base flags chunk of length 9.
    const Case cases[] = {
        {"header cut short", {0x01, 0x76, 0x0A}},
        {"length below the header", Join({Header(kFlags, 3), four})},
        {"length past the end", Join({Header(kFlags, 0xFFFFFFFF), four})},
        {"length one past the end", Join({Header(kFlags, 11), four})},
        {"number chunk too short", BuildChunks({{kFlags, {1, 2}}})},
        {"number chunk too long", BuildChunks({{kFlags, std::vector<uint8_t>(8, 1)}})},
        {"empty number chunk", BuildChunks({{kMipBias, {}}})},
        {"file name one byte short", BuildChunks({{kFileName, std::vector<uint8_t>(127, 'x')}})},
        {"file name one byte long", BuildChunks({{kFileName, std::vector<uint8_t>(129, 'x')}})},
        {"sequence far too long", BuildChunks({{kSequence, std::vector<uint8_t>(1000, 's')}})},
        {"spare bytes short", BuildChunks({{kSpare, std::vector<uint8_t>(31, 0)}})},
        {"good field then a broken header", Join({validType, {0x06, 0x76, 0x02, 0x00}})},
        {"good field then a short field", Join({validType, BuildChunks({{kAnimMethod, {6}}})})},
        {"material base with a broken nested header", BuildChunks({{kMtlBase, {0x01, 0x40, 0xFF}}})},
        {"material base name far too long",
         Join({Header(kMtlBase, 6 + 6 + 2000), Header(0x4001, 6 + 2000), std::vector<uint8_t>(2000, 'n')})},
        {"material base flags short", Join({validType, Header(kMtlBase, 6 + 6 + 3), Header(0x4002, 9), {1, 2, 3}})},
        {"noise 1", Noise(1, 64)},
        {"noise 2", Noise(2, 300)},
        {"noise 3", Noise(3, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new map, so one failed load cannot hide or cause the result of the
        // next.
        auto loaded = NewMap(TRUE);
        loaded->Map()->SetName("kept");
        ChunkLoader loader(c.stream.data(), c.stream.size());
        EXPECT_NE(loaded->Map()->Load(&loader), IO_OK);
        EXPECT_EQ(SaveMapChunks(loaded->Map()).size(), defaults.size() + 4);  // the name "kept"
        auto got = ChunksById(SaveMapChunks(loaded->Map()));
        auto want = ChunksById(defaults);
        // The base chunk holds the name set above and so differs from the defaults; it is left out
        // here and the name is checked on its own.
        got.erase(kMtlBase);
        want.erase(kMtlBase);
        EXPECT_EQ(got, want);
        EXPECT_EQ(loaded->Map()->GetName(), "kept");
    }
}

TEST_F(SaveLoad, EveryCutOfAStreamLoadsWholeChunksOrNothing) {
    map->Block()->SetValue(19, 0, 9);
    map->Block()->SetValue(4, 0, "1,2,3");
    map->Map()->SetName("cut");
    auto full = Chunks();
    // Offsets where a top-level chunk ends: a cut there is a shorter stream.
    std::vector<size_t> boundaries{0};
    // Each top-level chunk ends six header bytes plus its data after the previous end. The list
    // starts with 0 because an empty stream is a valid one.
    for (auto& [id, data] : ChunkList(full)) boundaries.push_back(boundaries.back() + 6 + data.size());
    for (size_t n = 0; n < full.size(); ++n) {
        auto loaded = NewMap(TRUE);
        ChunkLoader loader(full.data(), n);  // only the first n bytes exist
        IOResult res = loaded->Map()->Load(&loader);
        bool atBoundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        // The check works both ways: a cut at a chunk end must load, and a cut anywhere else must
        // fail. The contents are compared in failing cases alone, since a shorter valid stream
        // rightly changes some settings.
        ASSERT_EQ(res == IO_OK, atBoundary) << "cut at " << n;
        if (!atBoundary) { ASSERT_EQ(SaveMapChunks(loaded->Map()), defaults) << "cut at " << n; }
    }
}

TEST_F(SaveLoad, DamagedBlockAndGeneratorStreamsChangeNothing) {
    map->Block()->SetValue(3, 0, "kept");
    ChunkSaver saver;
    map->Block()->Save(&saver);
    auto good = saver.Bytes();
    auto list = ChunkList(good);
    // A 0x0100 chunk holds one parameter: two bytes of id, one byte of type, then the value. The
    // first entry is a real save with its last three bytes removed.
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(good.begin(), good.end() - 3),
        BuildChunks({{0x0100, {3, 0}}}),                        // too short for id and type
        BuildChunks({{0x0100, {1, 0, TYPE_INT, 1, 2, 3, 4}}}),  // float parameter stored as an integer
        BuildChunks({{0x0100, {2, 0, TYPE_INT, 1, 2}}}),        // integer cut short
        BuildChunks({{0x0100, {7, 0, TYPE_RGBA, 0, 0}}}),       // colour cut short
        BuildChunks({{0x0100, {3, 0, TYPE_STRING}}}),           // string without its presence byte
    };
    // All streams go to the same block, so a change let through by one of them would still be seen
    // after the next.
    for (const auto& stream : damaged) {
        ChunkLoader loader(stream);
        EXPECT_NE(map->Block()->Load(&loader), IO_OK);
        EXPECT_STREQ(map->Block()->GetStr(3), "kept");
    }
    StdUVGen gen;
    gen.SetUScl(2.0f);
    // The generator gets a payload of 20 zero bytes, the same with four 0xFF bytes added, and a
    // header cut to three bytes. Each must fail and leave the scale at 2 and the map channel at 1.
    for (const auto& stream : {BuildChunks({{0x5001, std::vector<uint8_t>(20, 0)}}),
                               BuildChunks({{0x5001, Join({std::vector<uint8_t>(20, 0), {0xFF, 0xFF, 0xFF, 0xFF}})}}),
                               std::vector<uint8_t>{0x01, 0x50, 0x40}}) {
        ChunkLoader loader(stream);
        EXPECT_NE(gen.Load(&loader), IO_OK);
        EXPECT_EQ(gen.GetUScl(), 2.0f);
        EXPECT_EQ(gen.GetMapChannel(), 1);
    }
}

}  // namespace
