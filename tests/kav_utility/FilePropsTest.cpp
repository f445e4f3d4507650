// The property dialog's texts, button states and clicks, singly and in
// batches, without its window.
#include <gtest/gtest.h>

#include "FileProps.h"
#include "KAVFormat.h"

namespace {

FileRecord Bmp(const char* name) {
    FileRecord r;
    r.path = r.name = name;
    r.type = KAVTYPE_BMP;
    r.width = r.height = 64;
    r.pixelFormat = PFC_R8G8B8;
    r.bitDepth = 24;
    r.size = r.storedSize = 12342;
    return r;
}

std::vector<bool> Enabled(const FilePropLogic& p) {
    std::vector<bool> e;
    for (int id : {kIdDds, kIdDxt1, kIdDxt2, kIdDxt3, kIdDxt4, kIdDxt5, kIdMipMaps, kIdAutoDxt})
        e.push_back(p.Button(id).enabled);
    return e;
}

TEST(FilePropsTest, Texts) {
    const struct {
        uint32_t size, stored;
        const char* sizeText;
        const char* storedText;
    } cases[] = {
        {512, 512, "512  bytes (512 bytes)", "512  bytes (512 bytes, 0% compression)"},
        {4096, 1024, "4.0  KB (4096 bytes)", "1.0  KB (1024 bytes, 75% compression)"},
        {0, 0, "0    bytes (0 bytes)", "0    bytes (0 bytes, 0% compression)"},
        // Sizes from a damaged header: above 2^31, and stored far beyond size
        // ((1 - 4294967295) * 100 / 1 percent, which no int holds).
        {3000000000u, 1, "2929687.5 KB (3000000000 bytes)", "1    bytes (1 bytes, 99% compression)"},
        {1, 4294967295u, "1    bytes (1 bytes)", "4194304.0 KB (4294967295 bytes, -429496729400% compression)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeText(c.size), c.sizeText);
        EXPECT_EQ(StoredSizeText(c.stored, c.size), c.storedText);
    }

    FileRecord r = Bmp("C:\\ART\\ROCK.BMP");
    r.mapKind = kMapTexture;
    FilePropLogic p(r);
    p.Init();
    EXPECT_EQ(p.Caption(), "C:\\ART\\ROCK.BMP");
    EXPECT_EQ(p.Text(kIdType), "BMP Image File");
    EXPECT_EQ(p.Text(kIdFormat), "R8 G8 B8 Texture Map");
    r.pixelFormat = PFC_DXT5;
    r.mipMaps = true;
    r.mapKind = kMapCube;
    p.Init();
    EXPECT_EQ(p.Text(kIdFormat), "DXT5 Cube Map, All MIP Levels");
    FileRecord v;
    v.path = "M.VXR";
    v.formatText = "VORNEX_VXR_2.20";
    FilePropLogic pv(v);
    pv.Init();
    EXPECT_EQ(pv.Text(kIdFormat), "VORNEX_VXR_2.20");
    EXPECT_EQ(pv.Text(kIdType), "Vornex MultiTristrip");
}

// DDS, DXT5 and MIP Maps on a BMP; opened again everything is fixed.
TEST(FilePropsTest, SingleImage) {
    FileRecord r = Bmp("ROCK.BMP");
    FilePropLogic p(r);
    p.Init();
    EXPECT_EQ(Enabled(p), (std::vector<bool>{true, false, false, false, false, false, false, false}));
    p.OnDds(true);
    EXPECT_EQ(Enabled(p), (std::vector<bool>{true, true, true, true, true, true, true, true}));
    p.OnDxt(5);
    p.OnMipMaps(true);
    EXPECT_EQ(r.dds, 1u);
    EXPECT_EQ(r.dxtChoice, 5u);
    EXPECT_TRUE(r.mipMaps);

    FilePropLogic again(r);
    again.Init();
    EXPECT_TRUE(again.Button(kIdDds).checked);
    EXPECT_TRUE(again.Button(kIdMipMaps).checked);
    EXPECT_EQ(Enabled(again), std::vector<bool>(8, false));

    // Unchecking DDS clears every setting.
    FileRecord s = Bmp("S.BMP");
    FilePropLogic q(s);
    q.Init();
    q.OnDds(true);
    q.OnDxt(3);
    q.OnMipMaps(true);
    q.OnDds(false);
    EXPECT_EQ(s.dds, 0u);
    EXPECT_EQ(s.dxtChoice, 0u);
    EXPECT_FALSE(s.mipMaps);
    for (int n = 1; n <= 5; ++n) EXPECT_FALSE(q.Button(FilePropLogic::DxtButtonId(n)).checked);
}

// Unchecking Auto DXT leaves no DXT choice, even with a radio still checked.
TEST(FilePropsTest, AutoDxt) {
    FileRecord r = Bmp("A.BMP");
    FilePropLogic p(r);
    p.Init();
    p.OnDds(true);
    p.OnDxt(2);
    p.OnAutoDxt(true);
    EXPECT_EQ(r.dxtChoice, kDxtAuto);
    EXPECT_FALSE(p.Button(kIdDxt1).enabled);
    p.OnAutoDxt(false);
    EXPECT_EQ(r.dxtChoice, 0u);
    EXPECT_FALSE(r.autoDxt);
    EXPECT_TRUE(p.Button(kIdDxt2).checked);
    EXPECT_TRUE(p.Button(kIdDxt2).enabled);
}

TEST(FilePropsTest, GenericFilesCannotBeConverted) {
    FileRecord r;
    r.path = r.name = "NOTES.TXT";
    FilePropLogic p(r);
    p.Init();
    EXPECT_EQ(Enabled(p), std::vector<bool>(8, false));
    EXPECT_EQ(p.Text(kIdType), "Generic File");
}

TEST(FilePropsTest, Batches) {
    FileRecord batch;
    // Three BMPs without DDS: only the DDS box; DDS and Auto DXT go to all.
    std::vector<FileRecord> items = {Bmp("A.BMP"), Bmp("B.BMP"), Bmp("C.BMP")};
    std::vector<const FileRecord*> view = {&items[0], &items[1], &items[2]};
    FilePropLogic::PrepareBatch(batch, view);
    EXPECT_EQ(batch.path, "Multiple Selected");
    EXPECT_EQ(batch.size, 3 * 12342u);
    FilePropLogic p(batch);
    p.Init();
    EXPECT_EQ(p.Text(kIdFormat), "    To set attributes on multiple files, ");
    EXPECT_EQ(p.Text(kIdType), "    select only non-DDS image files.");
    EXPECT_EQ(Enabled(p), (std::vector<bool>{true, false, false, false, false, false, false, false}));
    p.OnDds(true);
    EXPECT_FALSE(p.Button(kIdDxt1).enabled);  // locked
    p.OnAutoDxt(true);
    p.ApplyBatch({&items[0], &items[1], &items[2]});
    for (const FileRecord& r : items) {
        EXPECT_EQ(r.dds, 1u);
        EXPECT_EQ(r.dxtChoice, kDxtAuto);
        EXPECT_TRUE(r.autoDxt);
        EXPECT_FALSE(r.mipMaps);  // not touched
    }

    // A selection holding a DDS file: the DDS box stays disabled.
    FileRecord dds = Bmp("T.DDS");
    dds.type = KAVTYPE_DDS;
    dds.dds = 1;
    std::vector<FileRecord> mixed = {Bmp("D.BMP"), dds};
    FilePropLogic::PrepareBatch(batch, {&mixed[0], &mixed[1]});
    EXPECT_EQ(batch.dds, 2u);
    FilePropLogic m(batch);
    m.Init();
    EXPECT_FALSE(m.Button(kIdDds).enabled);

    // Opened and confirmed untouched, a batch changes nothing, whatever its
    // summaries and its MIP setting kept from before.
    batch.mipMaps = true;
    mixed[0].dxtChoice = 3;
    mixed[0].dds = 1;
    FilePropLogic::PrepareBatch(batch, {&mixed[0], &mixed[1]});
    EXPECT_EQ(batch.dxtChoice, 2u);
    EXPECT_TRUE(batch.mipMaps);
    FilePropLogic untouched(batch);
    untouched.Init();
    const std::vector<FileRecord> before = mixed;
    untouched.ApplyBatch({&mixed[0], &mixed[1]});
    for (size_t i = 0; i < mixed.size(); ++i) {
        EXPECT_EQ(mixed[i].dds, before[i].dds);
        EXPECT_EQ(mixed[i].dxtChoice, before[i].dxtChoice);
        EXPECT_EQ(mixed[i].mipMaps, before[i].mipMaps);
    }

    // A VXR model in the selection keeps DDS disabled and is never changed.
    FileRecord vxr;
    vxr.path = vxr.name = "M.VXR";
    vxr.type = KAVTYPE_VXR;
    FilePropLogic::PrepareBatch(batch, {&items[0], &vxr});
    EXPECT_EQ(batch.vxrShare, 2u);
    FilePropLogic withModel(batch);
    withModel.Init();
    EXPECT_FALSE(withModel.Button(kIdDds).enabled);
}

}  // namespace
