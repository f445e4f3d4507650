// The texture map as the host sees it: references and sub-animatables, the
// sub-map slot, reset, clone, the animation controls, bitmaps and viewport
// display.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "TestHost.h"

namespace {

// Drives the texture map through the host interfaces and judges it by what those return and by the
// chunks it saves. SetUp gives each test a new map once the plug-in library has loaded. Pick sets
// a bitmap through the parameter block, and Fields turns a save into a lookup by chunk id, using
// the ids below. The block is replaced by a reset, so a pointer to it must be fetched again from
// the holder afterwards.
constexpr USHORT kFlags = 0x7601, kStageType = 0x7606, kAnimMethod = 0x7622, kAniso = 0x7633;

class TexmapTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a null map when
    // the library did not load.
    void SetUp() override {
        ASSERT_TRUE(PluginLibrary::Get().Loaded()) << PluginLibrary::Get().Error();
        map = NewMap();
    }
    // A failed assertion leaves only this helper: the failure is recorded, but the calling test
    // goes on without its bitmap.
    void Pick(MapHolder& holder, const std::string& file) { ASSERT_TRUE(PickBitmap(holder.Block(), file)); }
    std::map<USHORT, std::vector<uint8_t>> Fields(MapHolder& holder) { return ChunksById(SaveMapChunks(holder.Map())); }

    // Members are destroyed in reverse order, so the map goes first, while the image folder still
    // exists.
    ImageDir images;
    std::unique_ptr<MapHolder> map;
};

TEST_F(TexmapTest, ReferencesAndSubAnimsShareTheirNumbering) {
    Texmap* m = map->Map();
    TSTR name;
    m->GetClassName(name);
    EXPECT_EQ(name, "Tavik");
    ASSERT_EQ(m->NumRefs(), 3);
    ASSERT_EQ(m->NumSubs(), 3);
    ASSERT_NE(m->GetReference(0), nullptr);
    EXPECT_EQ(m->GetReference(0)->SuperClassID(), UVGEN_CLASS_ID);
    EXPECT_EQ(m->GetReference(0), m->GetTheUVGen());
    EXPECT_EQ(m->GetReference(1), m->GetParamBlock(0));
    EXPECT_EQ(m->GetReference(2), nullptr);
    // Index 2 is covered as well: with the slot empty, the sub-animatable must be null just as the
    // reference is.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->SubAnim(i), m->GetReference(i));
        EXPECT_EQ(m->SubNumToRefNum(i), i);
    }
    EXPECT_EQ(m->SubAnimName(0), "Coordinates");
    EXPECT_EQ(m->SubAnimName(1), "VornexTexture v2.26");
    EXPECT_EQ(m->SubAnimName(2), "");
    EXPECT_EQ(m->NumParamBlocks(), 1);
    // The index is not used to choose, so 7 gives the sole block too. Lookup by ID is strict: ID 1
    // gives null.
    EXPECT_EQ(m->GetParamBlock(7), m->GetParamBlock(0));
    EXPECT_EQ(m->GetParamBlockByID(0), m->GetParamBlock(0));
    EXPECT_EQ(m->GetParamBlockByID(1), nullptr);
    EXPECT_EQ(map->Block()->GetOwner(), m);
}

TEST_F(TexmapTest, SubMapSlotHoldsAMapBesideTheBitmap) {
    ISubMap* slot = map->SubMap();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->NumSubTexmaps(), 1);
    EXPECT_EQ(slot->GetSubTexmapSlotName(0), "");

    auto keep = NewMap();
    Texmap* other = keep->Map();
    slot->SetSubTexmap(0, other);
    keep.reset();  // the slot keeps the map alive
    EXPECT_EQ(slot->GetSubTexmap(0), other);
    EXPECT_EQ(map->Map()->GetReference(2), other);
    EXPECT_EQ(map->Block()->GetBitmap(0), nullptr);  // the bitmap parameter holds no map
    EXPECT_EQ(slot->GetSubTexmap(1), nullptr);
    slot->SetSubTexmap(1, map->Map());  // no such slot: ignored
    EXPECT_EQ(map->Map()->GetReference(2), other);

    // The slot still holds the other map here, yet its name becomes the bitmap's file name without
    // the folder. The name therefore follows the bitmap parameter and not the map in the slot.
    Pick(*map, images.PathOf("wall.png"));
    EXPECT_EQ(slot->GetSubTexmapSlotName(0), "wall.png");
    EXPECT_EQ(map->Map()->SubAnimName(2), "wall.png");
    slot->SetSubTexmap(0, nullptr);
    EXPECT_EQ(slot->GetSubTexmap(0), nullptr);
}

TEST_F(TexmapTest, ResetRebuildsTheBlockAndKeepsTheStageFields) {
    IParamBlock2* pb = map->Block();
    pb->SetValue(19, 0, 7);  // Bump
    pb->SetValue(25, 0, 5);
    pb->SetValue(3, 0, "walk");
    pb->SetValue(11, 0, 1);  // as re-applied after the reset: automatic MIP maps, trilinear
    Pick(*map, images.PathOf("wall.png"));
    // Taken before the reset, so the later comparison covers the saved fields as a whole and not
    // just the few set above.
    auto before = SaveMapChunks(map->Map());

    map->Map()->Reset();
    // pb belongs to the time before the reset; the checks from here on go through the newly
    // fetched block.
    IParamBlock2* fresh = map->Block();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetOwner(), map->Map());
    EXPECT_EQ(fresh->GetBitmap(0), nullptr);
    // The saves match although the new block has no bitmap, so what is saved does not depend on a
    // bitmap being held there.
    EXPECT_EQ(SaveMapChunks(map->Map()), before);
    // Written through the old block and read from the new one: the values have to be carried over,
    // not reset to defaults.
    EXPECT_EQ(fresh->GetInt(19), 7);
    EXPECT_STREQ(fresh->GetStr(3), "walk");
}

TEST_F(TexmapTest, CloneCopiesTheSettingsButNotAlphaAsGray) {
    IParamBlock2* pb = map->Block();
    pb->SetValue(25, 0, 5);  // anisotropy 8
    pb->SetValue(22, 0, 1);  // alpha as gray
    pb->SetValue(15, 0, 1);
    pb->SetValue(7, 0, Color(0, 1, 0));
    pb->SetValue(4, 0, "1,2,3");
    Pick(*map, images.WritePng("one.png", 1, 1, {1, 2, 3, 4}));
    map->Map()->SetName("stone");
    static_cast<StdUVGen*>(map->Map()->GetTheUVGen())->SetUScl(3.0f);

    RemapDir remap;
    auto* copy = static_cast<Texmap*>(map->Map()->Clone(remap));
    ASSERT_NE(copy, nullptr);
    MapHolder holder(copy);
    // Parameter 25 was set to 5 in the source, but the clone saves 8.0 and reads back 8, the
    // anisotropy itself.
    EXPECT_EQ(ChunkF32(Fields(holder), kAniso), 8.0f);
    EXPECT_EQ(SaveMapChunks(copy), SaveMapChunks(map->Map()));
    EXPECT_EQ(copy->GetName(), "stone");
    // The source was given 1 and the clone must have 0, although both saves are equal. Comparing
    // saves alone would not show this difference.
    EXPECT_EQ(holder.Block()->GetInt(22), 0);
    EXPECT_EQ(holder.Block()->GetInt(25), 8);
    EXPECT_NE(holder.Block(), map->Block());
    EXPECT_EQ(holder.Block()->GetOwner(), copy);
    ASSERT_NE(holder.Block()->GetBitmap(0), nullptr);
    EXPECT_STREQ(holder.Block()->GetBitmap(0)->bi.Name(), map->Block()->GetBitmap(0)->bi.Name());
    // Like the parameter block, the generator must be the clone's own; if it were shared, changing
    // the tiling of one map would change the other.
    EXPECT_NE(copy->GetTheUVGen(), map->Map()->GetTheUVGen());
    EXPECT_EQ(static_cast<StdUVGen*>(copy->GetTheUVGen())->GetUScl(), 3.0f);
    EXPECT_EQ(copy->GetReference(2), nullptr);
}

// A map whose saved fields say the given method and stage type.
std::unique_ptr<MapHolder> MapWith(int32_t method, int32_t type) {
    auto source = NewMap();
    // The chunks of a new map serve as a template. Only the two values below are overwritten, so
    // the rest of the stream stays as the map itself wrote it.
    auto chunks = ChunkList(SaveMapChunks(source->Map()));
    for (auto& [id, data] : chunks) {
        // Overwrites the first four bytes in place, so the chunk keeps its size.
        if (id == kAnimMethod) PutU32LE(data.data(), static_cast<uint32_t>(method));
        if (id == kStageType) PutU32LE(data.data(), static_cast<uint32_t>(type));
    }
    auto loaded = NewMap(TRUE);
    ChunkLoader loader(BuildChunks(chunks));
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // the map is returned all the same.
    EXPECT_EQ(loaded->Map()->Load(&loader), IO_OK);
    return loaded;
}

TEST_F(TexmapTest, OpeningTheRollupSetsTheAnimationControlsFromTheFields) {
    const std::initializer_list<int> others = {1089, 1087, 1091, 1081, 1084, 1006, 1008, 1009};
    struct Row {
        int32_t method, type;
        // Expected enabled states: name is for controls 1097 and 1007, rest for those listed in
        // others.
        bool name, rest;
    };
    // Method 7 with type 8 enables the first pair but not the others, method 0 with type 1 enables
    // neither group, and the remaining two rows enable both.
    for (Row r : {Row{7, 8, true, false}, Row{1, 14, true, true}, Row{0, 1, false, false}, Row{3, 5, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "method " << r.method << " type " << r.type);
        auto loaded = MapWith(r.method, r.type);
        TestMtlParams imp;
        OpenRollup rollup(loaded->Map(), &imp);
        EXPECT_EQ(rollup.Control(1097).enabled, r.name);
        EXPECT_EQ(rollup.Control(1007).enabled, r.name);
        for (int id : others) EXPECT_EQ(rollup.Control(id).enabled, r.rest) << id;
        EXPECT_FALSE(rollup.Control(1019).enabled);
        // Opening the rollup must only read the fields: the save still has to show the row's
        // method and type, even where controls were disabled.
        auto f = ChunksById(SaveMapChunks(loaded->Map()));
        EXPECT_EQ(ChunkU32(f, kAnimMethod), uint32_t(r.method));
        EXPECT_EQ(ChunkU32(f, kStageType), uint32_t(r.type));
    }
}

TEST_F(TexmapTest, RollupAfterResetStillWorksWithTheNewBlock) {
    // Declared outside the inner block because both rollups use it, one after the other. The block
    // closes the first before the second opens.
    TestMtlParams imp;
    {
        OpenRollup rollup(map->Map(), &imp);
        map->Map()->Reset();  // the open rollup loses its block
        EXPECT_FALSE(rollup.Map()->UserClick(1113));
    }
    OpenRollup rollup(map->Map(), &imp);
    EXPECT_TRUE(rollup.Map()->UserClick(1113));
    // The click is judged by its effect on the save, bit 0x80 of the flags, and not just by its
    // return value.
    EXPECT_TRUE(ChunkU32(Fields(*map), kFlags) & 0x80);
}

TEST_F(TexmapTest, CoordinatesComeFromTheGenerator) {
    Texmap* m = map->Map();
    // Masked, because other requirement bits may be set as well.
    EXPECT_EQ(m->LocalRequirements(0) & MTLREQ_UV, MTLREQ_UV);
    BitArray mapreq, bumpreq;
    m->LocalMappingsRequired(0, mapreq, bumpreq);
    EXPECT_TRUE(mapreq[1]);
    EXPECT_EQ(m->GetMapChannel(), 1);
    EXPECT_EQ(m->GetUVWSource(), 0);
    EXPECT_EQ(m->GetTextureTiling(), U_WRAP | V_WRAP);
    Matrix3 uv;
    static_cast<StdUVGen*>(m->GetTheUVGen())->SetUOffs(0.5f);
    m->GetUVTransform(uv);
    // Row 3 of the matrix is the translation, so the U offset appears in its first element.
    EXPECT_EQ(uv.m[3][0], 0.5f);
    ShadeContext sc;
    EXPECT_EQ(m->EvalNormalPerturb(sc), Point3(0, 0, 0));
}

TEST_F(TexmapTest, ValidityIsForeverAndUpdateLeavesTheCallersInterval) {
    EXPECT_EQ(map->Map()->Validity(0), FOREVER);
    // A finite interval shows both possible mistakes: widening it to FOREVER and narrowing it to
    // the time of the update.
    Interval caller(10, 20);
    map->Map()->Update(15, caller);
    EXPECT_EQ(caller, Interval(10, 20));
}

TEST_F(TexmapTest, ReloadLoadsTheBitmapAgainAndTellsDependents) {
    Pick(*map, images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    TestMtlParams imp;
    OpenRollup rollup(map->Map(), &imp);
    map->Map()->ActivateTexDisplay(TRUE);
    // Picking the bitmap and activating the display may send messages too; clearing them leaves
    // just those of the reload to be counted.
    map->ClearMessages();
    int loads = TheManager->LoadCount();
    ASSERT_TRUE(rollup.Map()->UserClick(1015));
    EXPECT_GT(TheManager->LoadCount(), loads);
    EXPECT_NE(std::count(map->Messages().begin(), map->Messages().end(), REFMSG_MAP_RELOADED), 0);
    EXPECT_GT(imp.changes, 0);
    EXPECT_EQ(rollup.Control(1497).text, images.PathOf("pattern.png"));
    // u 0.25 x 4 gives column 1. v runs upwards while image rows run down, so (1 - 0.25) x 4 gives
    // row 3.
    EXPECT_EQ(EvalAt(map->Map(), 0.25f, 0.25f), PatternColor(1, 3));
}

TEST_F(TexmapTest, TexDisplayActivatesTheMapInTheHost) {
    map->ClearMessages();
    map->Map()->ActivateTexDisplay(TRUE);
    EXPECT_TRUE(map->Map()->TestMtlFlag(MTL_TEX_DISPLAY_ENABLED));
    EXPECT_EQ(GetCOREInterface()->LastActivatedTexture(), map->Map());
    // Compares the whole list, so a second message would fail the test as well as a missing one.
    EXPECT_EQ(map->Messages(), std::vector<RefMessage>{REFMSG_CHANGE});
    EXPECT_TRUE(map->Map()->SupportTexDisplay());
}

TEST_F(TexmapTest, FreeingBitmapsDropsTheViewportHandle) {
    Pick(*map, images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    TestTexHandleMaker maker;
    // The maker numbers its handles from 1. A higher number further down therefore proves that a
    // new handle was made and the old one not reused.
    ASSERT_EQ(map->Map()->GetActiveTexHandle(0, maker), 1u);
    // Property 0x51 is not handled: it returns 0 and the handle stays. 0x50 below returns 1 and
    // deletes it.
    EXPECT_EQ(map->Map()->SetProperty(0x51, nullptr), 0);
    EXPECT_EQ(maker.deletions, 0);
    EXPECT_EQ(map->Map()->SetProperty(0x50, nullptr), 1);
    EXPECT_EQ(maker.deletions, 1);
    ASSERT_EQ(map->Map()->GetActiveTexHandle(0, maker), 2u);
    map->Map()->FreeAllBitmaps();
    EXPECT_EQ(maker.deletions, 2);
    // Evaluation does not load the bitmap again by itself; the viewport does.
    EXPECT_EQ(EvalAt(map->Map(), 0.25f, 0.25f), AColor(0, 0, 0, 0));
    ASSERT_EQ(map->Map()->GetActiveTexHandle(0, maker), 3u);
    EXPECT_EQ(EvalAt(map->Map(), 0.25f, 0.25f), PatternColor(1, 3));
}

TEST_F(TexmapTest, MapWithBitmapAndHandleGoesCleanly) {
    Pick(*map, images.WritePng("pattern.png", 4, 4, PatternImage(4, 4)));
    TestTexHandleMaker maker;
    ASSERT_NE(map->Map()->GetActiveTexHandle(0, maker), 0u);
    // Destroyed here, while the maker is still in scope, so that the deletion can reach it and be
    // counted. The fixture would release the map only after the test body had ended.
    map.reset();
    EXPECT_EQ(maker.deletions, 1);
}

}  // namespace

namespace {

TEST_F(TexmapTest, EditorDialogCarriesTheCoordinatesRollup) {
    TestMtlParams imp;
    OpenRollup rollup(map->Map(), &imp);
    ASSERT_NE(rollup.Dlg(), nullptr);
    ASSERT_EQ(rollup.Dlg()->NumDlgs(), 1);
    ParamDlg* coords = rollup.Dlg()->GetDlg(0);
    EXPECT_EQ(static_cast<StdUVGen*>(map->Map()->GetTheUVGen())->SlotType(), 0);

    auto other = NewMap();
    // A coordinates dialog is accepted from another map's editor and then shows this map's
    // generator. The main dialog and null are refused below.
    EXPECT_TRUE(other->SubMap()->SetDlgThing(coords));
    EXPECT_EQ(coords->GetThing(), other->Map()->GetTheUVGen());
    EXPECT_FALSE(other->SubMap()->SetDlgThing(rollup.Dlg()));
    EXPECT_FALSE(other->SubMap()->SetDlgThing(nullptr));
}

}  // namespace
