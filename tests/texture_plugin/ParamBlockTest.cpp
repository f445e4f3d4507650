// The texture map's parameter block: its descriptor, and the accessor that
// maps each parameter onto the engine's texture-stage codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestHost.h"

using maxwin::ClearMessageBoxHistory;
using maxwin::MessageBoxHistory;

namespace {

// Chunk ids of the stage fields.
constexpr USHORT kFlags = 0x7601, kFileName = 0x7609, kChromaColor = 0x7604, kChromaBlend = 0x7605, kStageType = 0x7606,
                 kStageBlend = 0x7607, kBlendPct = 0x7608, kAnimName = 0x7620, kAnimMethod = 0x7622,
                 kFrameCount = 0x7623, kFrameRate = 0x7624, kSequence = 0x7625, kMipLevel = 0x7603, kMipBias = 0x7630,
                 kAniso = 0x7633;

// Gives each test a map of its own. Tests set values through the parameter block, then save the
// map and read its chunks, so they see what the accessor wrote to the map's fields and not just
// what the block holds.
class ParamBlock : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test body goes on with
        // a null block.
        ASSERT_TRUE(PluginLibrary::Get().Loaded()) << PluginLibrary::Get().Error();
        map = NewMap();
        pb = map->Block();
        ASSERT_NE(pb, nullptr);
    }
    // Saves the map anew at each call. A result kept in a variable is a snapshot and does not show
    // a later SetValue; take it again after a change.
    std::map<USHORT, std::vector<uint8_t>> Fields() { return ChunksById(SaveMapChunks(map->Map())); }
    uint32_t Flags() { return ChunkU32(Fields(), kFlags); }
    int32_t Code(USHORT id) { return static_cast<int32_t>(ChunkU32(Fields(), id)); }

    std::unique_ptr<MapHolder> map;
    // Taken from the map held above and not released here, so it must not be used once that holder
    // is gone.
    IParamBlock2* pb = nullptr;
};

// Pins the descriptor parameter by parameter. The ids, types and ranges here are what the other
// tests of this fixture and the rollup tests rely on when they set values by number.
TEST_F(ParamBlock, DescriptorMatchesTheTable) {
    ParamBlockDesc2* d = pb->GetDesc();
    EXPECT_EQ(d->ID(), 0);
    EXPECT_STREQ(d->InternalName(), "params");
    EXPECT_EQ(d->Flags(), 6u);
    EXPECT_EQ(d->RefNo(), 1);
    EXPECT_EQ(d->DialogId(), 102);
    EXPECT_EQ(d->TitleString(), 6);
    ASSERT_EQ(d->Count(), 26);

    struct Row {
        ParamID id;
        const char* name;
        int type;
        int flags;
        int localName;
        bool hasDefault;
        float def;
        bool hasRange;
        float lo, hi;
        int ui;
    };
    // Where hasDefault or hasRange is false, the numbers beside it are placeholders that the loop
    // does not compare. A default need not lie in its range: anisoLevel defaults to 0 with a range
    // of 2 to 16.
    const Row rows[] = {
        {0, "pb_bmap1", TYPE_BITMAP, 0x100, 8, false, 0, false, 0, 0, TYPE_BITMAPBUTTON},
        {1, "animRate", TYPE_FLOAT, 1, 30646, true, 1.0f, true, 0, 100, TYPE_SPINNER},
        {2, "animFrames", TYPE_INT, 1, 30646, true, 1, true, 0, 1000, TYPE_SPINNER},
        {3, "animNameEdit", TYPE_STRING, 0, 30646, false, 0, false, 0, 0, TYPE_EDITBOX},
        {4, "animSeqEdit", TYPE_STRING, 0, 30646, false, 0, false, 0, 0, TYPE_EDITBOX},
        {5, "blendPct", TYPE_FLOAT, 1, 30646, true, 100.0f, true, 0, 100, TYPE_SPINNER},
        {6, "chromaBlend", TYPE_INT, 1, 30646, true, 0, true, 0, 3, TYPE_SPINNER},
        {7, "chromaColor", TYPE_RGBA, 1, 30646, true, 0, false, 0, 0, TYPE_COLORSWATCH},
        {8, "MIPLevel", TYPE_INT, 1, 30646, true, 0, true, 0, 12, TYPE_SPINNER},
        {9, "animMethod", TYPE_INT, 1, 30646, false, 0, false, 0, 0, TYPE_RADIO},
        {10, "animType", TYPE_INT, 1, 30646, false, 0, false, 0, 0, TYPE_RADIO},
        {11, "mipType", TYPE_INT, 1, 30646, false, 0, false, 0, 0, TYPE_RADIO},
        {12, "uniqueTex", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {13, "noReduce", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {14, "noCompress", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {15, "useChroma", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {16, "renderTarget", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {17, "globalShadow", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {18, "stageBlend", TYPE_INT, 1, 30646, true, 9, false, 0, 0, TYPE_INTLISTBOX},
        {19, "stageType", TYPE_INT, 1, 30646, false, 0, false, 0, 0, TYPE_INTLISTBOX},
        {20, "mipBias", TYPE_FLOAT, 1, 30646, true, 0, true, -12, 12, TYPE_SPINNER},
        {21, "reloadBitmap", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {22, "rgbOutput", TYPE_INT, 1, 30646, true, 0, false, 0, 0, TYPE_RADIO},
        {23, "filterType", TYPE_INT, 1, 30646, true, 0, false, 0, 0, TYPE_RADIO},
        {24, "liveMapper", TYPE_BOOL, 1, 30646, false, 0, false, 0, 0, TYPE_SINGLECHEKBOX},
        {25, "anisoLevel", TYPE_INT, 1, 30646, true, 0, true, 2, 16, TYPE_SPINNER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ParamDef* p = d->GetParamDef(r.id);
        // Fatal on purpose: the lines below read through the pointer, so a missing parameter ends
        // the test here, with its name in the trace.
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->internalName, r.name);
        EXPECT_EQ(p->type, r.type);
        EXPECT_EQ(p->flags, r.flags);
        EXPECT_EQ(p->localName, r.localName);
        EXPECT_EQ(p->hasDefault, r.hasDefault);
        // The table holds defaults as floats, so integer ones are cast back before comparing.
        // Parameter 7 has a colour as its default; neither line covers it, and it is checked after
        // the loop.
        if (r.hasDefault && r.type == TYPE_FLOAT) { EXPECT_EQ(p->defFloat, r.def); }
        if (r.hasDefault && r.type == TYPE_INT) { EXPECT_EQ(p->defInt, static_cast<int>(r.def)); }
        EXPECT_EQ(p->hasRange, r.hasRange);
        if (r.hasRange) {
            EXPECT_EQ(p->rangeLo, r.lo);
            EXPECT_EQ(p->rangeHi, r.hi);
        }
        EXPECT_EQ(p->ui.type, r.ui);
        EXPECT_NE(p->accessor, nullptr);
    }
    EXPECT_EQ(d->GetParamDef(7)->defColor, Color(0.5f, 0.5f, 0.5f));
    // The last two radio values are out of order: the fifth is 6 and the sixth is 5. The accessor
    // swaps these two again when it stores them, so the fifth value ends up as code 5.
    EXPECT_EQ(d->GetParamDef(9)->radioValues, (std::vector<int>{1, 2, 3, 4, 6, 5}));
    EXPECT_EQ(d->GetParamDef(23)->radioValues, (std::vector<int>{16, 32}));
    EXPECT_EQ(d->GetParamDef(11)->ui.ctrlIds, (std::vector<int>{1108, 1110, 1109}));
    // The seven entries match the seven blend codes in ListItemsMapToStageCodes, and the fourteen
    // of parameter 19 match its stage codes. A list that grows needs both places changed.
    EXPECT_EQ(d->GetParamDef(18)->ui.itemIds, (std::vector<int>{30644, 30645, 30647, 9, 30662, 30663, 30664}));
    EXPECT_EQ(d->GetParamDef(19)->ui.itemIds.size(), 14u);
    EXPECT_EQ(d->GetParamDef(5)->ui.scale, 0.1f);
}

// Reads a map on which nothing has been set, first through its chunks and then through the
// getters. The two differ where the accessor translates: blend code 3 is reported as list item 2,
// and stage type code 1 as item 0.
TEST_F(ParamBlock, NewMapHoldsTheStageDefaults) {
    auto f = Fields();
    EXPECT_EQ(ChunkU32(f, kFlags), 8u);
    EXPECT_EQ(ChunkU32(f, kStageType), 1u);
    EXPECT_EQ(ChunkU32(f, kStageBlend), 3u);
    EXPECT_EQ(ChunkF32(f, kBlendPct), 100.0f);
    EXPECT_EQ(ChunkU32(f, kFrameCount), 1u);
    EXPECT_EQ(ChunkF32(f, kFrameRate), 1.0f);
    EXPECT_EQ(ChunkU32(f, kChromaBlend), 3u);
    EXPECT_EQ(ChunkU32(f, kChromaColor), 0u);
    EXPECT_EQ(ChunkU32(f, kAnimMethod), 0u);
    EXPECT_EQ(ChunkU32(f, kMipLevel), 0u);
    EXPECT_EQ(ChunkF32(f, kAniso), 0.0f);
    EXPECT_EQ(ChunkText(f, kFileName), "");

    // The accessor reports the fields, not the block's stored defaults.
    EXPECT_EQ(pb->GetInt(19), 0);
    EXPECT_EQ(pb->GetInt(18), 2);  // Multiply, though the block's default is 9
    EXPECT_EQ(pb->GetInt(6), 3);   // chroma blend pixels, though the block's default is 0
    EXPECT_EQ(pb->GetInt(11), 1);  // automatic MIP maps
    // The flag behind this one is inverted: bit 0x200000 is clear in the new map's flags of 8, and
    // clear reads as on.
    EXPECT_EQ(pb->GetInt(17), 1);  // "Add Z Buffer" on
    EXPECT_EQ(pb->GetInt(25), 0);
    EXPECT_EQ(pb->GetFloat(5), 100.0f);
    // The colour field holds 0 at this point, yet the getter gives this grey. It gives the same
    // grey after chroma has been switched off, whatever colour is stored.
    EXPECT_EQ(pb->GetColor(7), Color(200 / 255.0f, 200 / 255.0f, 200 / 255.0f));
}

// Each list item is written as the code at its position and must read back as the same item. For
// parameter 19, item 3 stores code 10 and reads back as 3. The way back works because no code
// occurs twice in a list.
TEST_F(ParamBlock, ListItemsMapToStageCodes) {
    struct List {
        ParamID id;
        USHORT chunk;
        std::vector<int32_t> codes;
    };
    const List lists[] = {{18, kStageBlend, {1, 2, 3, 4, 9, 5, 6}},
                          {19, kStageType, {1, 2, 3, 10, 11, 12, 13, 5, 8, 6, 7, 9, 14, 15}}};
    for (const List& list : lists) {
        const int items = static_cast<int>(list.codes.size());
        for (int item = 0; item < items; ++item) {
            ASSERT_TRUE(pb->SetValue(list.id, 0, item));
            EXPECT_EQ(Code(list.chunk), list.codes[item]) << list.id << " item " << item;
            EXPECT_EQ(pb->GetInt(list.id), item);
        }
        // One past the end, a negative item and a far too large one. The loop above ended on the
        // last item, so its code is already stored (6 for blend, 15 for stage type) and each of
        // these must leave it there.
        for (int item : {items, -1, 100}) {
            pb->SetValue(list.id, 0, item);
            EXPECT_EQ(Code(list.chunk), list.codes.back()) << list.id << " item " << item;
        }
    }
}

// Radio value 5 is stored as 6 and 6 as 5, and reading swaps them back. A value outside 1 to 6,
// such as 9, stores 0 and reads back as 0, not as the number that was set.
TEST_F(ParamBlock, AnimationMethodRadioValuesSwapRandomAndManual) {
    struct Row {
        int radio, stored;
    };
    for (Row r : {Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{4, 4}, Row{5, 6}, Row{6, 5}, Row{0, 0}, Row{9, 0}}) {
        pb->SetValue(9, 0, r.radio);
        EXPECT_EQ(Code(kAnimMethod), r.stored) << r.radio;
        EXPECT_EQ(pb->GetInt(9), r.stored == 0 ? 0 : r.radio) << r.radio;
    }
}

// One parameter drives two fields here: source 2 sets both the stage type and the animation
// method, and source 0 puts both back to a new map's values. Stage code 8 also happens to be list
// item 8.
TEST_F(ParamBlock, AnimationFileMakesAVideoStageAndNoneUndoesIt) {
    pb->SetValue(10, 0, 2);
    EXPECT_EQ(Code(kStageType), 8);
    EXPECT_EQ(Code(kAnimMethod), 7);
    EXPECT_EQ(pb->GetInt(10), 2);
    EXPECT_EQ(pb->GetInt(19), 8);
    pb->SetValue(10, 0, 0);
    EXPECT_EQ(Code(kStageType), 1);
    EXPECT_EQ(Code(kAnimMethod), 0);
    EXPECT_EQ(pb->GetInt(10), 0);
}

// Source 1 fills in method 1 only when none has been chosen, so the 3 set by hand survives
// choosing the source again. Going through the video source overwrites the method with 7, so the 3
// is lost and the return starts at 1 once more.
TEST_F(ParamBlock, TextureMapsSourceStartsWithCycleAndKeepsAChosenMethod) {
    pb->SetValue(10, 0, 1);
    EXPECT_EQ(Code(kAnimMethod), 1);
    pb->SetValue(9, 0, 3);
    pb->SetValue(10, 0, 1);
    EXPECT_EQ(Code(kAnimMethod), 3);
    pb->SetValue(10, 0, 2);
    pb->SetValue(10, 0, 1);  // leaving the video source
    EXPECT_EQ(Code(kAnimMethod), 1);
    EXPECT_EQ(Code(kStageType), 1);
}

TEST_F(ParamBlock, MipTypeAndFilterSetTheirFlags) {
    struct Step {
        ParamID id;
        int value;
        uint32_t flags;  // the MIP and filter bits afterwards
        int reported;
    };
    // The steps run in order on one map, each starting from the flags the previous one left. Type
    // 1 sets 0x08, type 2 sets 0x04, and the filter values 16 and 32 are their own bits, so filter
    // 32 on top of 0x18 gives 0x28. Type 0 clears all four bits. Type 2 reads back as 0 although
    // its bit is set.
    const Step steps[] = {
        {11, 0, 0x00, 0},   {11, 1, 0x18, 1},                      // "Auto" without a filter bit filters trilinearly
        {23, 32, 0x28, 32}, {11, 2, 0x24, 0},   {11, 7, 0x24, 0},  // not a choice: nothing changes
        {23, 16, 0x14, 16}, {23, 48, 0x14, 16}, {11, 0, 0x00, 0}, {23, 32, 0x20, 32}, {11, 1, 0x28, 1},
    };
    for (const Step& s : steps) {
        pb->SetValue(s.id, 0, s.value);
        // The mask keeps bits 0x04 to 0x20 and drops the rest, so the steps do not depend on other
        // texture flags.
        EXPECT_EQ(Flags() & 0x3C, s.flags) << s.id << " = " << s.value;
        EXPECT_EQ(pb->GetInt(s.id), s.reported) << s.id << " = " << s.value;
    }
}

TEST_F(ParamBlock, CheckBoxesSetTheirTextureFlags) {
    struct Row {
        ParamID id;
        uint32_t bit;
        bool inverted;
    };
    // Parameter 17 is the inverted one: switching it on clears its bit and switching it off sets
    // it. The getter hides this and reports 1 for on, as for the others.
    const Row rows[] = {{12, 0x100, false}, {13, 0x1, false},    {14, 0x8000, false}, {15, 0x80, false},
                        {16, 0x2, false},   {24, 0x4000, false}, {17, 0x200000, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        pb->SetValue(r.id, 0, 1);
        EXPECT_EQ((Flags() & r.bit) != 0, !r.inverted);
        EXPECT_EQ(pb->GetInt(r.id), 1);
        pb->SetValue(r.id, 0, 0);
        EXPECT_EQ((Flags() & r.bit) != 0, r.inverted);
        EXPECT_EQ(pb->GetInt(r.id), 0);
    }
}

// The result depends on the level already held, not only on the number typed. Going up, 3, 5 and 9
// give 4, 8 and 16; going down, 15, 6 and 3 give 8, 4 and 2. So {5, 6} goes to 8 and then 4, and
// typing 3 three times gives 4, 2, 4. Typing 16 at level 8, or 17 at level 4, leaves the level as
// it was.
TEST_F(ParamBlock, AnisotropyStepsByDoublingAndHalving) {
    struct Row {
        std::vector<int> typed;
        float level;
    };
    const Row rows[] = {
        {{3}, 4},     {{3, 3}, 2}, {{3, 3, 3}, 4}, {{3, 3, 5}, 8}, {{3, 3, 9}, 16}, {{9, 15}, 8},
        {{5, 16}, 8}, {{5, 8}, 8}, {{3, 17}, 4},   {{9, 1}, 2},    {{9, 20}, 16},   {{5, 6}, 4},
    };
    for (const Row& r : rows) {
        // A new map for each row, because a level left over from the row before would change where
        // the steps lead.
        auto fresh = NewMap();
        for (int n : r.typed) fresh->Block()->SetValue(25, 0, n);
        EXPECT_EQ(ChunkF32(ChunksById(SaveMapChunks(fresh->Map())), kAniso), r.level)
            << ::testing::PrintToString(r.typed);
        EXPECT_EQ(fresh->Block()->GetInt(25), static_cast<int>(r.level));
    }
}

TEST_F(ParamBlock, ChromaColourIsPackedRedLowWhileChromaIsOn) {
    // Chroma has to be on before the colour is set; while it is off, the accessor does not write
    // the colour to its field.
    pb->SetValue(15, 0, 1);
    pb->SetValue(7, 0, Color(1, 0, 0));
    EXPECT_EQ(ChunkU32(Fields(), kChromaColor), 0x0000FFu);
    EXPECT_EQ(pb->GetColor(7), Color(1, 0, 0));

    struct Row {
        Color c;
        uint32_t packed;
    };
    // Channels are cut down to whole numbers, not rounded: 0.5 * 255 = 127.5 becomes 0x7F and 0.25
    // * 255 = 63.75 becomes 0x3F, with red in the lowest byte. Values outside 0 to 1 are clamped,
    // and NaN becomes 0.
    for (Row r : {Row{Color(0.5f, 0.25f, 1.0f), 0xFF3F7Fu}, Row{Color(0, 1, 0), 0x00FF00u},
                  Row{Color(2.0f, -1.0f, NAN), 0x0000FFu}}) {
        pb->SetValue(7, 0, r.c);
        EXPECT_EQ(ChunkU32(Fields(), kChromaColor), r.packed);
    }

    // With chroma off, the blue set next is dropped: the field keeps the red of the last row
    // above, where blue would have been 0xFF0000.
    pb->SetValue(15, 0, 0);
    pb->SetValue(7, 0, Color(0, 0, 1));
    EXPECT_EQ(ChunkU32(Fields(), kChromaColor), 0x0000FFu);
    EXPECT_EQ(pb->GetColor(7), Color(200 / 255.0f, 200 / 255.0f, 200 / 255.0f));
}

// The switch that decides whether a colour is written is not kept per map. The other map turns it
// off, so this map's green is dropped and the field stays 0, although chroma was switched on here.
// Once the other map turns it on, the same call goes through.
TEST_F(ParamBlock, ChromaSwitchIsSharedByEveryMap) {
    auto other = NewMap();
    pb->SetValue(15, 0, 1);
    other->Block()->SetValue(15, 0, 0);  // the last map to apply it switched chroma off
    pb->SetValue(7, 0, Color(0, 1, 0));
    EXPECT_EQ(ChunkU32(Fields(), kChromaColor), 0u);
    other->Block()->SetValue(15, 0, 1);
    pb->SetValue(7, 0, Color(0, 1, 0));
    EXPECT_EQ(ChunkU32(Fields(), kChromaColor), 0x00FF00u);
}

TEST_F(ParamBlock, NumbersGoToTheirFields) {
    pb->SetValue(1, 0, 12.5f);
    pb->SetValue(2, 0, 24);
    pb->SetValue(5, 0, 40.0f);
    pb->SetValue(6, 0, 2);
    pb->SetValue(8, 0, 5);
    pb->SetValue(20, 0, -3.5f);
    // Saved once after all six changes, so the test also shows that no setting disturbs the field
    // of another.
    auto f = Fields();
    EXPECT_EQ(ChunkF32(f, kFrameRate), 12.5f);
    EXPECT_EQ(ChunkU32(f, kFrameCount), 24u);
    EXPECT_EQ(ChunkF32(f, kBlendPct), 40.0f);
    EXPECT_EQ(ChunkU32(f, kChromaBlend), 2u);
    EXPECT_EQ(ChunkU32(f, kMipLevel), 5u);
    EXPECT_EQ(ChunkF32(f, kMipBias), -3.5f);
    EXPECT_EQ(pb->GetFloat(1), 12.5f);
    EXPECT_EQ(pb->GetInt(2), 24);
    EXPECT_EQ(pb->GetInt(8), 5);
    EXPECT_EQ(pb->GetFloat(20), -3.5f);  // reported as the block holds it
}

// The fields have a fixed size that includes the closing zero: 32 bytes hold 31 characters of the
// name, and the sequence keeps 255. The getter returns the cut text as well, not the 40 characters
// that were set.
TEST_F(ParamBlock, TextsAreCutToTheirFields) {
    std::string longName(40, 'n'), longSequence(300, '1');
    pb->SetValue(3, 0, longName.c_str());
    pb->SetValue(4, 0, longSequence.c_str());
    auto f = Fields();
    EXPECT_EQ(ChunkText(f, kAnimName), std::string(31, 'n'));
    EXPECT_EQ(ChunkText(f, kSequence), std::string(255, '1'));
    EXPECT_EQ(f[kAnimName].size(), 32u);
    EXPECT_STREQ(pb->GetStr(3), std::string(31, 'n').c_str());

    pb->SetValue(3, 0, "walk");
    // The cast picks the string overload of SetValue. A null string empties the field and removes
    // the long sequence stored before.
    pb->SetValue(4, 0, static_cast<const char*>(nullptr));
    f = Fields();
    EXPECT_EQ(ChunkText(f, kAnimName), "walk");
    EXPECT_EQ(ChunkText(f, kSequence), "");
}

// The literal's type selects the SetValue overload, and the block does not convert: 3 is refused
// by a float parameter and 3.0f by an integer one. Parameter 26 is the first id past the table,
// which ends at 25.
TEST_F(ParamBlock, BlockRefusesValuesOfTheWrongType) {
    EXPECT_FALSE(pb->SetValue(5, 0, 3));           // float parameter
    EXPECT_FALSE(pb->SetValue(2, 0, 3.0f));        // integer parameter
    EXPECT_FALSE(pb->SetValue(26, 0, 1));          // no such parameter
    EXPECT_FALSE(pb->SetValue(0, 0, map->Map()));  // texture map into the bitmap parameter
    EXPECT_EQ(pb->GetBitmap(0), nullptr);
}

// ---- The rollup ----

class Rollup : public ParamBlock {
protected:
    void SetUp() override {
        // The base part comes first because the rollup is opened on the map it creates.
        ParamBlock::SetUp();
        // The history outlives a single test, so it is emptied here for the message counts to
        // start at zero.
        ClearMessageBoxHistory();
        rollup = std::make_unique<OpenRollup>(map->Map(), &imp);
        ASSERT_NE(rollup->Map(), nullptr);
        pmap = rollup->Map();
    }
    // Closes the rollup while the map and the parameters it was opened with still exist.
    void TearDown() override { rollup.reset(); }
    bool Enabled(int id) { return rollup->Control(id).enabled; }
    void ExpectEnabled(std::initializer_list<int> ids, bool on) {
        for (int id : ids) EXPECT_EQ(Enabled(id), on) << "control " << id;
    }

    TestMtlParams imp;
    std::unique_ptr<OpenRollup> rollup;
    // Obtained from the open rollup; not to be used after the rollup is closed.
    IParamMap2* pmap = nullptr;
};

// The controls that are enabled for animation source 1125 and disabled for 1124 and 1092. At
// namespace scope the list's backing array lasts for the whole program, so the tests can pass it
// around freely.
const std::initializer_list<int> kAnimControls = {1089, 1088, 1087, 1086, 1091, 1081, 1083,
                                                  1082, 1085, 1090, 1084, 1006, 1008, 1009};

TEST_F(Rollup, OpensWithTheTitleAndTheStateOfANewMap) {
    EXPECT_EQ(pmap->Window().Title(), "VornexTexture v2.26");
    ExpectEnabled(kAnimControls, false);
    ExpectEnabled({1097, 1007, 1019, 1114, 1123, 1126, 1122, 1129, 1120, 1011}, false);
    ExpectEnabled({1112, 1115, 1003, 1004, 1005, 1010, 1113, 1099, 1098, 1497}, true);
    ExpectEnabled({1016, 1017, 1018}, false);
    EXPECT_FALSE(rollup->Control(1153).visible);
    EXPECT_FALSE(rollup->Control(1157).visible);
    EXPECT_EQ(rollup->Control(1099).text, "Color");
    EXPECT_EQ(rollup->Control(1098).text, "Multiply");
    EXPECT_TRUE(rollup->Control(1110).checked);  // MIP mapping "Auto"
    EXPECT_TRUE(rollup->Control(1003).checked);  // trilinear, set as the rollup opened
    EXPECT_TRUE(rollup->Control(1092).checked);  // animation source "None"
    EXPECT_TRUE(rollup->Control(1122).checked);  // "Add Z Buffer"
    EXPECT_EQ(rollup->Control(1129).text, "100");
    EXPECT_EQ(rollup->Control(1123).text, "3");
    EXPECT_EQ(rollup->Control(1497).text, "None");
    // Opening the rollup changes the map itself: a new map has flags 8, and setting the trilinear
    // filter adds 0x10.
    EXPECT_EQ(Flags(), 0x18u);
}

TEST_F(Rollup, AnimationSourceSwitchesTheAnimationControls) {
    ASSERT_TRUE(pmap->UserClick(1125));
    ExpectEnabled(kAnimControls, true);
    ExpectEnabled({1097, 1007}, true);
    EXPECT_FALSE(Enabled(1019));
    EXPECT_TRUE(rollup->Control(1081).checked);  // Cycle

    // The two swapped methods seen from the dialog: 1084 stores 6 and 1090 stores 5, with the
    // button still shown as checked.
    ASSERT_TRUE(pmap->UserClick(1084));
    EXPECT_EQ(Code(kAnimMethod), 6);
    EXPECT_TRUE(rollup->Control(1084).checked);
    ASSERT_TRUE(pmap->UserClick(1090));
    EXPECT_EQ(Code(kAnimMethod), 5);

    ASSERT_TRUE(pmap->UserClick(1124));
    ExpectEnabled(kAnimControls, false);
    // The video source turns off the method controls but leaves these two on; only the step to
    // "None" below disables them.
    ExpectEnabled({1097, 1007}, true);
    EXPECT_EQ(rollup->Control(1099).text, "Video");

    ASSERT_TRUE(pmap->UserClick(1092));
    ExpectEnabled(kAnimControls, false);
    ExpectEnabled({1097, 1007}, false);
    EXPECT_EQ(rollup->Control(1099).text, "Color");
    EXPECT_FALSE(pmap->UserClick(1081));  // disabled controls take no input
}

TEST_F(Rollup, ChromaRenderTargetAndBlendSwitchTheirControls) {
    ASSERT_TRUE(pmap->UserClick(1113));
    ExpectEnabled({1114, 1123, 1126}, true);
    ASSERT_TRUE(pmap->UserPickColor(1114, Color(1, 0, 0)));
    EXPECT_EQ(ChunkU32(Fields(), kChromaColor), 0xFFu);
    EXPECT_EQ(rollup->Control(1114).text, "1 0 0");
    ASSERT_TRUE(pmap->UserClick(1113));
    ExpectEnabled({1114, 1123, 1126}, false);

    ASSERT_TRUE(pmap->UserClick(1118));
    EXPECT_TRUE(Enabled(1122));
    // The box starts out checked, so this click clears it, and with the inverted flag clearing it
    // sets bit 0x200000.
    ASSERT_TRUE(pmap->UserClick(1122));
    EXPECT_TRUE(Flags() & 0x200000);

    struct Row {
        int control, item;
        bool blendPct;
    };
    // The rows run in order on one map. The stage rows are judged with the blend still at its
    // opening "Multiply", and the blend rows follow the choice of stage item 13, the last one.
    // Item 14 is therefore refused below.
    for (Row r : {Row{1099, 2, true}, Row{1099, 6, true}, Row{1099, 9, true}, Row{1099, 7, false}, Row{1099, 13, false},
                  Row{1098, 0, false}, Row{1098, 3, true}, Row{1098, 6, false}}) {
        ASSERT_TRUE(pmap->UserSelect(r.control, r.item));
        EXPECT_EQ(Enabled(1129), r.blendPct) << r.control << " item " << r.item;
    }
    EXPECT_FALSE(pmap->UserSelect(1099, 14));
}

TEST_F(Rollup, MipMappingControlsFollowTypeAndFilter) {
    ASSERT_TRUE(pmap->UserClick(1004));
    ExpectEnabled({1120, 1121, 1011}, true);
    // The box shows the stepped level and not the number typed, so 3 appears as 4.
    ASSERT_TRUE(pmap->UserSetValue(1120, 3));
    EXPECT_EQ(rollup->Control(1120).text, "4");
    ASSERT_TRUE(pmap->UserSetValue(1120, 1));  // below the range: taken as 2
    EXPECT_EQ(rollup->Control(1120).text, "2");

    ASSERT_TRUE(pmap->UserClick(1108));
    ExpectEnabled({1112, 1111, 1115, 1119, 1003, 1004, 1120, 1121, 1005, 1010, 1011}, false);
    EXPECT_FALSE(pmap->UserSetValue(1120, 8));
    EXPECT_FALSE(pmap->UserClick(1109));  // the dialog has no control 1109

    ASSERT_TRUE(pmap->UserClick(1110));
    // Back on "Auto", 1120 and 1011 are enabled again; it takes the click on 1003 to switch them
    // off.
    ExpectEnabled({1112, 1115, 1003, 1004, 1005, 1010, 1120, 1011}, true);
    ASSERT_TRUE(pmap->UserClick(1003));
    ExpectEnabled({1120, 1011}, false);
}

TEST_F(Rollup, SpinnersKeepToTheirRanges) {
    struct Row {
        int control;
        float typed;
        std::string shown;
    };
    // These two steps enable 1123 and 1129. Disabled controls take no input, so their rows would
    // fail without them.
    ASSERT_TRUE(pmap->UserClick(1113));
    ASSERT_TRUE(pmap->UserSelect(1099, 2));
    // Numbers beyond a range are accepted and pulled to its nearest end: 20 becomes 12 and -40
    // becomes -12. The last row aims at a check box, which takes no number at all; its empty text
    // marks the expected refusal.
    for (Row r : {Row{1112, 20, "12"}, Row{1112, -3, "0"}, Row{1129, 150, "100"}, Row{1115, -40, "-12"},
                  Row{1123, 9, "3"}, Row{1113, 1, ""}}) {
        if (r.shown.empty()) {
            EXPECT_FALSE(pmap->UserSetValue(r.control, r.typed));
            continue;
        }
        ASSERT_TRUE(pmap->UserSetValue(r.control, r.typed)) << r.control;
        EXPECT_EQ(rollup->Control(r.control).text, r.shown) << r.control;
    }
    // The second of the two 1112 rows was -3, pulled up to 0, so 0 is what remains in the field.
    EXPECT_EQ(Code(kMipLevel), 0);
    EXPECT_EQ(ChunkF32(Fields(), kBlendPct), 100.0f);
    EXPECT_EQ(ChunkF32(Fields(), kMipBias), -12.0f);
}

TEST_F(Rollup, CubeStagesTakeOnlyDdsCubeMaps) {
    ImageDir images;
    std::string png = images.WritePng("plain.png", 2, 2, PatternImage(2, 2));
    std::string flat = images.WriteDds("flat.dds", false);
    std::string cube = images.WriteDds("cube.dds", true);

    ASSERT_TRUE(pmap->UserSelect(1099, 4));  // Cubic Reflection
    // The pick reports success even when the file is turned down. The refusal shows in the
    // message, the empty file name and the missing bitmap.
    ASSERT_TRUE(pmap->UserPickBitmap(1497, png.c_str()));
    ASSERT_EQ(MessageBoxHistory().size(), 1u);
    EXPECT_EQ(MessageBoxHistory()[0].text, "DDS format cube map required for this stage.");
    EXPECT_EQ(MessageBoxHistory()[0].caption, "Texture Error");
    EXPECT_EQ(MessageBoxHistory()[0].owner, pmap->GetHWnd());
    EXPECT_EQ(ChunkText(Fields(), kFileName), "");
    EXPECT_EQ(pb->GetBitmap(0), nullptr);

    ASSERT_TRUE(pmap->UserPickBitmap(1497, cube.c_str()));
    EXPECT_EQ(MessageBoxHistory().size(), 1u);
    EXPECT_EQ(ChunkText(Fields(), kFileName), cube);
    ASSERT_NE(pb->GetBitmap(0), nullptr);

    ASSERT_TRUE(pmap->UserSelect(1099, 6));  // Live Cubic Reflection
    // A DDS file alone is not enough, it must hold a cube map. After a refusal the earlier choice
    // stays, both in the field and in the block.
    ASSERT_TRUE(pmap->UserPickBitmap(1497, flat.c_str()));
    EXPECT_EQ(MessageBoxHistory().size(), 2u);
    EXPECT_EQ(ChunkText(Fields(), kFileName), cube);
    EXPECT_STREQ(pb->GetBitmap(0)->bi.Name(), cube.c_str());

    std::string missing = images.PathOf("missing.png");
    ASSERT_TRUE(pmap->UserPickBitmap(1497, missing.c_str()));  // unreadable files are accepted
    EXPECT_EQ(MessageBoxHistory().size(), 2u);
    EXPECT_EQ(ChunkText(Fields(), kFileName), missing);

    ASSERT_TRUE(pmap->UserSelect(1099, 0));  // other stages take any image
    ASSERT_TRUE(pmap->UserPickBitmap(1497, png.c_str()));
    EXPECT_EQ(ChunkText(Fields(), kFileName), png);
    EXPECT_EQ(rollup->Control(1497).text, png);
}

TEST_F(ParamBlock, ChangesWithTheRollupClosedReachTheFields) {
    pb->SetValue(15, 0, 1);
    pb->SetValue(16, 0, 1);
    pb->SetValue(10, 0, 1);
    pb->SetValue(11, 0, 0);
    // 0x80 comes from parameter 15 and 0x02 from parameter 16. MIP type 0 has cleared the 0x08 a
    // new map starts with.
    EXPECT_EQ(Flags(), 0x82u);
    EXPECT_EQ(Code(kAnimMethod), 1);
    // Item 4 is the cubic reflection stage, so the PNG picked below is refused as in the rollup,
    // but with no window to own the message.
    pb->SetValue(19, 0, 4);
    ImageDir images;
    std::string png = images.WritePng("plain.png", 2, 2, PatternImage(2, 2));
    ClearMessageBoxHistory();
    PickBitmap(pb, png);
    ASSERT_EQ(MessageBoxHistory().size(), 1u);
    EXPECT_EQ(MessageBoxHistory()[0].owner, nullptr);
}

}  // namespace
