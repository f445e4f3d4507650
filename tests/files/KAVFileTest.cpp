/*
 * Checks how KAV archives are opened, searched and read by building small ones in memory, storing
 * them in a scratch folder and comparing members, messages and codes. The last error text and code
 * are shared state, so they are compared before another failing call can replace them. Damaged
 * archives run through one parameterized test, whose table edits a good archive and names the
 * expected error. The later tests follow archives through EngineObject, which files them in a
 * global or a scene list and deletes them on close.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "EngineObject.h"
#include "FileState.h"
#include "EngineStateSupport.h"
#include "KAVFile.h"
#include "MemFile.h"

namespace {

// A null file becomes visible text, so a failed read shows up as a mismatch instead of a crash.
// The copy goes by size, which keeps zero bytes, and the caller still has to close the file.
std::string Contents(MemFile* f) {
    return f ? std::string(reinterpret_cast<char*>(f->mData), f->mSize) : "<null>";
}

class KAVFileTest : public EngineStateTest {
protected:
    TempFolder dir;

    // Writes the archive and returns its full path.
    std::string Write(const std::string& file, const KAVTestArchive& kav) {
        dir.WriteFile(file, kav.bytes);
        return dir.At(file);
    }
    // An opened archive keeps its path in upper case, and messages from later reads quote that
    // form. The cast matters because toupper is undefined for negative char values.
    static std::string Upper(std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
};

const std::string kBig(5000, 'z');

// Tests depend on this order: PACKED.SCN is entry 1, EMPTY.DAT is entry 2, and PLAIN.TXT sits at
// both 0 and 3 to show which duplicate a lookup picks.
KAVTestArchive Sample() {
    return BuildKAV({{"PLAIN.TXT", "plain text"},
                     {"PACKED.SCN", kBig + "end", true, KAVTYPE_SCN},
                     {"EMPTY.DAT", ""},
                     {"PLAIN.TXT", "second copy"}});
}

}  // namespace

TEST_F(KAVFileTest, OpensAndReadsPlainAndCompressedMembers) {
    std::string path = Write("sample.kav", Sample());
    KAVFile kav;
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK) << LastText();
    EXPECT_EQ(kav.mCount, 4u);
    // Member data starts after a 28-byte header and one 256-byte entry per member, here 28 + 4 *
    // 256 = 1052.
    EXPECT_EQ(kav.mDataBase, 28u + 4 * 256);
    EXPECT_STREQ(kav.mPath, Upper(path).c_str());
    // The 16 bytes compared are the 15 characters and the terminating zero.
    EXPECT_EQ(0, std::memcmp(kav.mTag, "VORNEX_KAV_2.00", 16));

    MemFile* plain = kav.ReadMember("PLAIN.TXT");
    EXPECT_EQ(Contents(plain), "plain text") << "a name stored twice is read from its first entry";
    EngineObject::CloseMemFile(plain);

    MemFile* packed = kav.ReadMember("packed.scn");
    ASSERT_NE(packed, nullptr) << LastText();
    // 5000 repeated characters plus the three of "end" give 5003, whatever the packed size is.
    EXPECT_EQ(packed->mSize, kBig.size() + 3) << "a compressed member has its uncompressed size";
    EXPECT_EQ(Contents(packed), kBig + "end");
    EXPECT_EQ(packed->mData[packed->mSize], 0) << "a terminator follows the data";
    EXPECT_EQ(packed->mPosition, 0u);
    EngineObject::CloseMemFile(packed);

    MemFile* empty = kav.ReadMember("EMPTY.DAT");
    // An empty member still yields a file object, which tells it apart from a failed read.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mSize, 0u);
    EngineObject::CloseMemFile(empty);
    EXPECT_EQ(kav.Close(), VX_OK);
    EXPECT_EQ(kav.GetEntry(0), nullptr) << "no directory after Close";
    EXPECT_EQ(kav.Close(), VX_OK) << "closing twice is harmless";
}

TEST_F(KAVFileTest, FindMemberUsesTheBareUpperCasedName) {
    std::string path = Write("sample.kav", Sample());
    KAVFile kav;
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK);
    // Everything up to the last backslash is dropped and the rest upper-cased, so this finds
    // PACKED.SCN at index 1.
    EXPECT_EQ(kav.FindMember("data\\textures\\packed.scn"), VX_OK);
    EXPECT_EQ(kav.mLastFound, 1);
    EXPECT_EQ(kav.FindMember("EMPTY.DAT"), VX_OK);
    EXPECT_EQ(kav.mLastFound, 2);

    EXPECT_EQ(kav.FindMember("data/packed.scn"), VX_NOTFOUND) << "a forward slash is not a separator";
    EXPECT_EQ(LastText(), "Could not locate data/packed.scn in KAV file " + Upper(path));
    EXPECT_EQ(LastCode(), VX_NOTFOUND);

    // The name field of an entry holds 236 bytes including its terminator, so 300 characters
    // cannot match any entry.
    std::string tooLong(300, 'A');
    EXPECT_EQ(kav.FindMember(tooLong.c_str()), VX_NOTFOUND);
    EXPECT_EQ(kav.ReadMember("MISSING.TXT"), nullptr);
    EXPECT_EQ(LastText(), "Could not locate MISSING.TXT in KAV file " + Upper(path));
    EXPECT_EQ(LastCode(), VX_NOTFOUND);
}

TEST_F(KAVFileTest, NoNameFindsNoEntryEvenOneWithAnEmptyName) {
    std::string path = Write("noname.kav", BuildKAV({{"", "nameless"}}));
    KAVFile kav;
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK) << LastText();
    // The cast gives the list a single element type, which nullptr beside string literals would
    // not. The last name ends in a separator and so has no bare name left.
    for (const char* name : {static_cast<const char*>(nullptr), "", "data\\"}) {
        SCOPED_TRACE(name ? name : "null");
        EXPECT_EQ(kav.FindMember(name), VX_NOTFOUND);
        EXPECT_EQ(kav.ReadMember(name), nullptr);
        EXPECT_EQ(LastCode(), VX_NOTFOUND);
    }
}

TEST_F(KAVFileTest, EmptyArchiveOpensAndFindsNothing) {
    std::string path = Write("empty.kav", BuildKAV({}));
    KAVFile kav;
    // A directory of zero entries is valid, so opening succeeds and just the lookups fail.
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK);
    EXPECT_EQ(kav.mCount, 0u);
    EXPECT_EQ(kav.GetEntry(0), nullptr);
    EXPECT_EQ(kav.FindMember("ANY"), VX_NOTFOUND);
}

TEST_F(KAVFileTest, GetEntryChecksItsIndex) {
    std::string path = Write("sample.kav", Sample());
    KAVFile kav;
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK);
    // Index 3 is the second PLAIN.TXT, which a lookup by name does not reach. With four entries,
    // -1 and 4 are the nearest indexes outside the range.
    ASSERT_NE(kav.GetEntry(3), nullptr);
    EXPECT_STREQ(kav.GetEntry(3)->mName, "PLAIN.TXT");
    EXPECT_EQ(kav.GetEntry(-1), nullptr);
    EXPECT_EQ(kav.GetEntry(4), nullptr);
}

TEST_F(KAVFileTest, OpenErrors) {
    // One object takes all the failing opens in turn, so each failure has to leave it fit for the
    // next attempt.
    KAVFile kav;
    EXPECT_EQ(kav.Open(nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid KAV file name for ");
    EXPECT_EQ(kav.Open(""), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid KAV file name for ");

    std::string missing = dir.At("nothere.kav");
    EXPECT_EQ(kav.Open(missing.c_str()), VX_NOTFOUND);
    // Errors from opening quote the path as it was passed, unlike read errors, which quote it in
    // upper case.
    EXPECT_EQ(LastText(), "Could not locate KAV file " + missing);
    EXPECT_EQ(LastCode(), VX_NOTFOUND);

    // A tag stored without scrambling is the wrong version.
    KAVTestArchive plainTag = Sample();
    std::memcpy(plainTag.bytes.data(), "VORNEX_KAV_2.00", 16);
    std::string path = Write("plaintag.kav", plainTag);
    EXPECT_EQ(kav.Open(path.c_str()), VX_FAIL);
    EXPECT_EQ(LastText(), "Wrong KAV file version for " + path);
    EXPECT_EQ(LastCode(), VX_FAIL);
    EXPECT_EQ(kav.mFile, nullptr) << "the file is closed again";
}

TEST_F(KAVFileTest, ArchiveIsFoundAlongSearchPaths) {
    dir.MakeFolder("global");
    dir.MakeFolder("scene");
    dir.WriteFile("global/g.kav", BuildKAV({{"A.TXT", "from g"}}).bytes);
    dir.WriteFile("scene/s.kav", BuildKAV({{"A.TXT", "from s"}}).bytes);
    // The second argument chooses the list: false adds a global path, true a scene path.
    ASSERT_EQ(EngineObject::AddSearchPath(dir.At("global").c_str(), false), VX_OK);
    ASSERT_EQ(EngineObject::AddSearchPath(dir.At("scene").c_str(), true), VX_OK);

    KAVFile g;
    EXPECT_EQ(g.Open("g.kav"), VX_OK) << LastText();
    EXPECT_STREQ(g.mPath, "G.KAV") << "the path keeps the name, not the joined candidate";
    KAVFile s;
    EXPECT_EQ(s.Open("s.kav"), VX_OK);

    EngineObject::SetGlobalSearch(false);
    KAVFile off;
    EXPECT_EQ(off.Open("g.kav"), VX_NOTFOUND) << "global paths are skipped with the switch off";
    EXPECT_EQ(off.Open("s.kav"), VX_OK) << "scene paths are searched regardless";
}

TEST_F(KAVFileTest, CorruptStreamIsReported) {
    // With a single member, all bytes from the data base onward belong to its compressed stream.
    KAVTestArchive kav = BuildKAV({{"P.BIN", std::string(2000, 'q'), true}});
    // Scramble the deflate data after the two-byte zlib header.
    for (size_t i = kav.DataBase() + 2; i < kav.bytes.size(); ++i) kav.bytes[i] ^= 0x5A;
    std::string path = Write("bad.kav", kav);
    KAVFile f;
    // Opening reads the directory but does not expand members, so the broken stream first shows in
    // ReadMember.
    ASSERT_EQ(f.Open(path.c_str()), VX_OK);
    EXPECT_EQ(f.ReadMember("p.bin"), nullptr);
    // The member name is quoted as the caller wrote it, while the archive path appears in upper
    // case.
    EXPECT_EQ(LastText(), "Error decompressing file p.bin from KAV file " + Upper(path));
    EXPECT_EQ(LastCode(), VX_FAIL);
}

// Damaged archives: each must fail with its error, never crash or read
// outside a buffer (the tests run under AddressSanitizer).
struct Damage {
    // Also becomes the test's name once other characters are replaced by underscores, so two rows
    // must still differ after that.
    const char* what;
    // Edits the raw bytes directly, or changes a field in entries and calls Rewrite to carry it
    // into the bytes.
    std::function<void(KAVTestArchive&)> apply;
    // True when Open itself must refuse the archive; false when it opens and one of its members
    // fails to read.
    bool failsAtOpen;
    const char* message;  // %P: the archive path as passed, %U: upper-cased
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failing case would print as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.what;
}

class DamagedArchive : public KAVFileTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedArchive, FailsCleanly) {
    const Damage& d = GetParam();
    // The table's edits count on this layout: entry 0 is the plain A.TXT, entry 1 the compressed
    // B.BIN with 3000 bytes once expanded.
    KAVTestArchive kav = BuildKAV({{"A.TXT", std::string(300, 'a')}, {"B.BIN", std::string(3000, 'b'), true}});
    d.apply(kav);
    std::string path = Write("damaged.kav", kav);
    std::string expected = d.message;
    // Replaces the first occurrence of each two-character marker, so "KAV file %P is damaged" gets
    // the path as passed to Open.
    for (auto [key, value] : {std::pair<std::string, std::string>{"%P", path}, {"%U", Upper(path)}}) {
        size_t at = expected.find(key);
        if (at != std::string::npos) expected.replace(at, 2, value);
    }

    KAVFile f;
    int32_t opened = f.Open(path.c_str());
    if (d.failsAtOpen) {
        EXPECT_EQ(opened, VX_FAIL);
        EXPECT_EQ(LastText(), expected);
        EXPECT_EQ(f.mFile, nullptr);
        EXPECT_EQ(f.GetEntry(0), nullptr);
        return;
    }
    ASSERT_EQ(opened, VX_OK) << LastText();
    // Both members are read before the error is checked. When A.TXT is the damaged one, the good
    // read of B.BIN that follows must leave the earlier error in place.
    MemFile* a = f.ReadMember("A.TXT");
    MemFile* b = f.ReadMember("B.BIN");
    EXPECT_TRUE(a == nullptr || b == nullptr);
    EXPECT_EQ(LastCode(), VX_FAIL);
    EXPECT_EQ(LastText(), expected);
    // At least one of the two is null here, so these calls rely on CloseMemFile accepting null.
    EngineObject::CloseMemFile(a);
    EngineObject::CloseMemFile(b);
}

// The cuts separate two errors. Ten bytes cannot hold the 16-byte tag, which counts as a wrong
// version, while 20 bytes hold the tag but not the 28-byte header, which counts as damage.
const Damage kDamages[] = {
    {"shorter than a tag", [](KAVTestArchive& k) { k.bytes.resize(10); }, true, "Wrong KAV file version for %P"},
    {"header cut after the tag", [](KAVTestArchive& k) { k.bytes.resize(20); }, true, "KAV file %P is damaged"},
    {"directory comes up short", [](KAVTestArchive& k) { k.bytes.resize(k.EntryOffset(1) + 100); }, true,
     "KAV file %P is damaged"},
    {"member count beyond the file", [](KAVTestArchive& k) { WriteLE32(&k.bytes[20], 0xFFFFFFFFu); }, true,
     "KAV file %P is damaged"},
    {"name without terminator",
     [](KAVTestArchive& k) { std::memset(&k.bytes[k.EntryOffset(1) + 4], 'N', KAV_NAME_SIZE); }, true,
     "KAV file %P is damaged"},
    {"plain member past the end",
     [](KAVTestArchive& k) {
         // Offsets count from the start of the member data, so the size of the whole file is well
         // past the end.
         k.entries[0].mOffset = uint32_t(k.bytes.size());
         k.Rewrite(0);
     },
     false, "Error reading file A.TXT from KAV file %U"},
    {"plain member size wraps 32 bits",
     [](KAVTestArchive& k) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a place inside the
         // file. The range check has to be done in wider arithmetic.
         k.entries[0].mOffset = 0xFFFFFFF0u;
         k.entries[0].mSize = 0x20;
         k.Rewrite(0);
     },
     false, "Error reading file A.TXT from KAV file %U"},
    {"plain member of huge size",
     [](KAVTestArchive& k) {
         // A terminator follows the data in memory, and 0xFFFFFFFF + 1 is 0 in 32 bits, so this
         // size must be refused before a buffer is sized from it.
         k.entries[0].mSize = 0xFFFFFFFFu;
         k.Rewrite(0);
     },
     false, "Error reading file A.TXT from KAV file %U"},
    {"compressed member past the end", [](KAVTestArchive& k) { k.bytes.resize(k.bytes.size() - 5); }, false,
     "Error reading compressed file B.BIN from KAV file %U"},
    {"huge uncompressed size",
     [](KAVTestArchive& k) {
         // The stored bytes are intact and can be read, so the failure is reported as one of
         // decompressing.
         k.entries[1].mSize = 0xFFFFFFFFu;
         k.Rewrite(1);
     },
     false, "Error decompressing file B.BIN from KAV file %U"},
    {"stream shorter than its recorded size",
     [](KAVTestArchive& k) {
         // The stream yields 3000 bytes against a recorded 3010. Accepting it would leave the last
         // ten bytes without data.
         k.entries[1].mSize += 10;
         k.Rewrite(1);
     },
     false, "Error decompressing file B.BIN from KAV file %U"},
    {"stream longer than its recorded size",
     [](KAVTestArchive& k) {
         // The stream yields 3000 bytes against a recorded 2990, so expanding it must stop at the
         // buffer's end and fail.
         k.entries[1].mSize -= 10;
         k.Rewrite(1);
     },
     false, "Error decompressing file B.BIN from KAV file %U"},
    {"bad zlib header", [](KAVTestArchive& k) { k.bytes[k.DataBase() + k.entries[1].mOffset] = 0xFF; }, false,
     "Error decompressing file B.BIN from KAV file %U"},
    {"empty compressed stream",
     [](KAVTestArchive& k) {
         // Reading zero stored bytes succeeds, so the error comes from expanding nothing into 3000
         // bytes.
         k.entries[1].mStoredSize = 0;
         k.Rewrite(1);
     },
     false, "Error decompressing file B.BIN from KAV file %U"},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedArchive, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // GoogleTest accepts no spaces in test names and requires them to be
                             // unique: "bad zlib header" becomes "bad_zlib_header".
                             std::string n = info.param.what;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST_F(KAVFileTest, OpenKAVFileRegistersInTheChosenList) {
    std::string path = Write("sample.kav", Sample());
    KAVFile* global = nullptr;
    KAVFile* scene = nullptr;
    ASSERT_EQ(EngineObject::OpenKAVFile(&global, path.c_str(), false), VX_OK);
    // Opening the same file again makes a second, independent object, so each list holds its own.
    ASSERT_EQ(EngineObject::OpenKAVFile(&scene, path.c_str(), true), VX_OK);
    EXPECT_EQ(GlobalArchives.Find(global), global);
    EXPECT_EQ(SceneArchives.Find(scene), scene);
    EXPECT_EQ(global->mFlags.Flags() & KAVF_SCENE, 0u);
    EXPECT_EQ(scene->mFlags.Flags() & KAVF_SCENE, uint32_t(KAVF_SCENE));

    EXPECT_EQ(EngineObject::CloseKAVFile(global, false), VX_OK);
    EXPECT_EQ(GlobalArchives.Num(), 0);
    // Closing with the wrong list named still takes it out of the list that
    // holds it, so no search walks a deleted archive.
    EXPECT_EQ(EngineObject::CloseKAVFile(scene, false), VX_OK);
    EXPECT_EQ(SceneArchives.Num(), 0);
}

TEST_F(KAVFileTest, OpenKAVFileFailureLeavesOutAndListsAlone) {
    // A marker that is never dereferenced. Starting from null would not show whether a failure had
    // cleared the pointer.
    KAVFile* out = reinterpret_cast<KAVFile*>(0x1);
    std::string missing = dir.At("gone.kav");
    // A missing file is VX_NOTFOUND from KAVFile::Open, but here the code and the message are
    // replaced by more general ones.
    EXPECT_EQ(EngineObject::OpenKAVFile(&out, missing.c_str(), false), VX_FAIL);
    EXPECT_EQ(out, reinterpret_cast<KAVFile*>(0x1));
    EXPECT_EQ(LastText(), "Error opening KAV file " + missing);
    EXPECT_EQ(LastCode(), VX_FAIL);
    EXPECT_EQ(GlobalArchives.Num(), 0);
}

TEST_F(KAVFileTest, OpenKAVFileWithoutNameGivesAnUnlistedArchive) {
    KAVFile* kav = nullptr;
    // Without a name the object is created but no file is opened. It joins no list, yet it still
    // carries the scene flag and the caller must close it.
    EXPECT_EQ(EngineObject::OpenKAVFile(&kav, nullptr, true), VX_OK);
    ASSERT_NE(kav, nullptr);
    EXPECT_EQ(kav->mFile, nullptr);
    EXPECT_EQ(kav->mFlags.Flags() & KAVF_SCENE, uint32_t(KAVF_SCENE));
    EXPECT_EQ(kav->mProgressCallback, nullptr);
    EXPECT_EQ(SceneArchives.Num(), 0);
    EXPECT_EQ(EngineObject::CloseKAVFile(kav, true), VX_OK) << "an unlisted archive is deleted directly";

    // With nowhere to put it, nothing is kept (and nothing leaks).
    EXPECT_EQ(EngineObject::OpenKAVFile(nullptr, nullptr, false), VX_OK);
}

TEST_F(KAVFileTest, CloseKAVFileOfNull) {
    EXPECT_EQ(EngineObject::CloseKAVFile(nullptr, false), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid KAV file return pointer");
}

TEST_F(KAVFileTest, MemberImageInfoOfANonImageLeavesOutputsAlone) {
    std::string path = Write("sample.kav", Sample());
    KAVFile kav;
    ASSERT_EQ(kav.Open(path.c_str()), VX_OK);
    // Distinct starting values reveal any write to the outputs; the four integers must still add
    // up to 10.
    uint32_t flags = 77;
    int32_t w = 1, h = 2, fmt = 3, levels = 4;
    // A member that exists but is no image counts as success, so a caller learns of it just from
    // outputs it set beforehand.
    EXPECT_EQ(kav.GetMemberImageInfo("PACKED.SCN", &flags, &w, &h, &fmt, &levels), VX_OK);
    EXPECT_EQ(flags, 77u);
    EXPECT_EQ(w + h + fmt + levels, 10);
    EXPECT_EQ(kav.GetMemberImageInfo("NONE.BMP", &flags, &w, &h, &fmt, &levels), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting stats for file NONE.BMP");
}

TEST(EngineObjectTags, VxrVersionTag) {
    // Exactly the 15 characters of the tag and its terminator. The calls below show that both the
    // first argument and the output may be null.
    char out[16] = {};
    EXPECT_EQ(EngineObject::GetVxrVersionTag(nullptr, out), VX_OK);
    EXPECT_EQ(0, std::memcmp(out, "VORNEX_VXR_2.20", 16));
    EXPECT_EQ(EngineObject::GetVxrVersionTag(nullptr, nullptr), VX_OK);
}
