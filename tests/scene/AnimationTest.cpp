// Animation files and controllers: the reader against files our own writer
// made (valid and damaged), the scene's file list, poses at keys and between
// them against hand-computed rotations and positions, the play states on a
// driven clock, and the lifetime of controllers and files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Animation.h"
#include "AnimationWriter.h"
#include "ErrorReporter.h"
#include "Instance.h"
#include "Mesh.h"
#include "Scene.h"
#include "TempFolder.h"
#include "WinSysTime.h"

namespace {

// Enough digits for a float; the quarter turns below are built from it, so comparisons of turned
// matrices allow for rounding.
constexpr float kPi = 3.14159265358979f;

// A rotation of a radians about y, and what its matrix rows must be
// (row-vector convention: row 0 = (cos a, 0, sin a), row 2 = (-sin a, 0, cos a)).
std::array<float, 4> Yaw(float a) {
    return anm::AxisAngle(0, 1, 0, a);
}
// Checks elements 0 to 11, the three rotation rows with a 0 ending each. Elements 12 to 15 hold
// the position and one value a pose leaves alone, and callers check those themselves.
void ExpectYawRows(const float* m, float a, float tolerance, const std::string& what) {
    const float expected[12] = {std::cos(a), 0, std::sin(a), 0, 0, 1, 0, 0, -std::sin(a), 0, std::cos(a), 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], expected[i], tolerance) << what << " element " << i;
}

// The walk of the tests' standard file: 10 frames a second, track "ARM" of
// four keys turning 90 degrees a key and moving around a square, track
// "WHEEL" of two keys, track "EMPTY" without keys. Stored key times are
// nonsense on purpose: key i is at i x 0.1 s whatever they say.
const float kArmPositions[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
anm::Description Standard(const std::string& name = "walk") {
    anm::Description d;
    d.name = name;
    d.framesPerSecond = 10.0f;
    d.duration = 99.0f;  // recomputed
    anm::Track arm{"ARM", -1, {}};
    for (int k = 0; k < 4; ++k) {
        anm::Key key;
        // The stored times run backwards, 7, 6, 5, 4, so a reader that trusted them would put the
        // keys in the wrong order.
        key.time = 7.0f - float(k);
        key.position = {kArmPositions[k][0], kArmPositions[k][1], kArmPositions[k][2]};
        key.rotation = Yaw(float(k) * kPi / 2);
        arm.keys.push_back(key);
    }
    // Key 3 stored as the other quaternion of the same rotation: the
    // interpolation must still take the shorter arc.
    for (float& q : arm.keys[3].rotation) q = -q;
    // This track is shorter than ARM, so that tests can see what happens beyond a track's own last
    // key. It turns 45 degrees about x and rises by 1.
    anm::Track wheel{"WHEEL", -1, {}};
    for (int k = 0; k < 2; ++k) {
        anm::Key key;
        key.position = {0, float(k), 0};
        key.rotation = anm::AxisAngle(1, 0, 0, float(k) * kPi / 4);
        wheel.keys.push_back(key);
    }
    // The tracks carry the id -1, yet the reader refuses a negative id and gives the first track
    // the id 0, so the encoder has to write each track's place instead.
    d.tracks = {arm, wheel, anm::Track{"EMPTY", -1, {}}};
    return d;
}

// A mesh whose channel templates carry the names; each template's matrix
// has 2.5 in element 15 (posing must leave it) and 9 in element 3 (posing
// writes 0 there).
Mesh* MeshWithChannels(const std::vector<std::string>& names) {
    auto* mesh = new Mesh;
    if (!names.empty()) {
        mesh->mChannels = mesh->AllocateData(names.size() * kAnimationChannelSize);
        mesh->mNumChannels = int32_t(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            AnimationChannel channel;
            // At most kNameSize - 1 bytes are copied, so the last byte of the field is left for
            // the terminator.
            std::strncpy(channel.name, names[i].c_str(), AnimationChannel::kNameSize - 1);
            channel.matrix[15] = 2.5f;
            channel.matrix[3] = 9.0f;
            // The index plus 40 gives each template a value that can be recognised after
            // attaching; the third one has 42.
            channel.secondIndex = int32_t(i) + 40;
            channel.Encode(mesh->mChannels + i * kAnimationChannelSize);
        }
    }
    return mesh;
}

// Gives each test a folder, a scene and a clock that moves only when the test sets it. Files go
// through the disk: Load encodes a description, writes it and has the scene read it back.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxwin::SetTestClock(100.0);
        ErrorReporter::ClearLastError();
    }
    // The owner instance was made with new and not by the scene, so the fixture destroys and
    // deletes it itself. The system clock is restored last, so that later tests do not run on a
    // stopped one.
    void TearDown() override {
        mScene.Clear();
        if (mInstance) {
            mInstance->Destroy();
            delete mInstance;
        }
        vxwin::UseSystemClock();
    }

    std::string Write(const std::string& file, const std::vector<uint8_t>& bytes) {
        mDir.WriteFile(file, bytes);
        return mDir / file;
    }
    // The default file name is reused and overwritten, which does no harm because the scene tells
    // files apart by the name inside them. A failed load is reported here, and the caller gets
    // whatever pointer the scene stored.
    AnimationFile* Load(const anm::Description& d, const std::string& file = "WALK.ANM") {
        AnimationFile* out = nullptr;
        EXPECT_EQ(mScene.LoadAnimationFile(&out, Write(file, anm::Encode(d)).c_str()), VX_OK)
            << ErrorReporter::LastErrorText();
        return out;
    }
    // A mesh of an instance (so posing through it can mark the instance).
    Mesh* OwnedMesh(const std::vector<std::string>& channels) {
        // The pointer is overwritten without freeing an earlier instance, so a test may call this
        // once.
        mInstance = new Instance;
        mInstance->Init("OWNER", 0);
        Mesh* mesh = MeshWithChannels(channels);
        mInstance->AddMesh(mesh);
        mesh->mInstance = mInstance;
        // Whatever flags the set-up raised are cleared, so a dirty flag seen later comes from the
        // action under test.
        mInstance->ClearFlags(INSTF_DIRTY);
        return mesh;
    }

    TempFolder mDir;
    Scene mScene;
    Instance* mInstance = nullptr;
};

// ===================== Reading =====================

TEST_F(AnimationTest, KindOneFileKeepsItsTracksAndDerivesTimesFromTheFrameRate) {
    AnimationFile* file = Load(Standard());
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetName(), "WALK");
    EXPECT_EQ(file->GetFrameCount(), 4);  // the longest track
    EXPECT_FLOAT_EQ(file->GetSecondsPerFrame(), 1.0f / 10.0f);
    // The duration is the frame count times the seconds per frame, 4 x 0.1 = 0.4, in place of the
    // stored 99. The last key is at 0.3, which leaves one interval after it.
    EXPECT_FLOAT_EQ(file->GetDuration(), 4 * (1.0f / 10.0f));
    ASSERT_EQ(file->GetTrackCount(), 3);
    const AnimationTrack* arm = file->GetTrack(0);
    EXPECT_STREQ(arm->name, "ARM");  // track names keep their case
    EXPECT_EQ(arm->id, 0);
    ASSERT_EQ(arm->keyCount, 4);
    for (int k = 0; k < 4; ++k) {
        // Key times are worked out from the index and the frame rate, so the backward times in the
        // file leave no trace.
        EXPECT_FLOAT_EQ(arm->keys[k].time, float(k) * (1.0f / 10.0f)) << "key " << k;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(arm->keys[k].position[c], kArmPositions[k][c]);
    }
    // The array is ordered x, y, z, w. For a quarter turn about y, elements 1 and 3 are the sine
    // and cosine of 45 degrees, and they must come through the file unchanged.
    const auto q = Yaw(kPi / 2);
    EXPECT_EQ(arm->keys[1].rotation.y, q[1]);
    EXPECT_EQ(arm->keys[1].rotation.w, q[3]);
    EXPECT_EQ(file->GetTrack(1)->keyCount, 2);
    EXPECT_EQ(file->GetTrack(2)->keyCount, 0);
    EXPECT_EQ(file->GetGroupCount(), 0);
}

TEST_F(AnimationTest, KindTwoAndKindlessFilesKeepTheirStoredDuration) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t frames, groups;
    };
    // Bit 0x1 marks a file of tracks and bit 0x2 one of grouped records; when both are set, the
    // second decides. With neither, the reader stops after the head. In all three cases the tracks
    // are not read and the stored duration is kept, since no frame rate is applied to it.
    const Case cases[] = {
        {"grouped records", 0x2, 2, 2},
        {"both bits: read as grouped", 0x3, 2, 2},
        {"neither bit: nothing more read", 0x0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a name of its own, because loading a second file with a known name would
        // return the first one.
        anm::Description d = Standard("G" + std::to_string(n));
        d.flags = c.flags;
        d.duration = 3.5f;
        // The first group has two blocks, with 2 records and none; the second has one block with a
        // single record.
        d.groups = {{2, 0}, {1}};
        AnimationFile* file = Load(d, "G" + std::to_string(n++) + ".ANM");
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(file->GetFrameCount(), c.frames) << c.what;
        EXPECT_EQ(file->GetGroupCount(), c.groups) << c.what;
        EXPECT_EQ(file->GetTrackCount(), 0) << c.what;
        EXPECT_FLOAT_EQ(file->GetDuration(), 3.5f) << c.what;
        if (c.groups) {
            ASSERT_EQ(file->GetGroup(0)->blockCount, 2);
            EXPECT_EQ(file->GetGroup(0)->blocks[0].recordCount, 2);
            EXPECT_EQ(file->GetGroup(0)->blocks[1].recordCount, 0);
            // Record bytes by the writer's formula: g * 31 + b * 7 + r * 3 + i.
            EXPECT_EQ(file->GetGroup(0)->blocks[0].records[32 + 5], uint8_t(0 + 0 + 3 + 5));
            // Group 1, block 0, record 0, byte 2 gives 31 + 0 + 0 + 2 = 33.
            EXPECT_EQ(file->GetGroup(1)->blocks[0].records[2], uint8_t(31 + 2));
        }
    }
}

TEST_F(AnimationTest, NamesWithoutTerminatorsAreCutInsideTheirFields) {
    anm::Description d = Standard();
    std::vector<uint8_t> bytes = anm::Encode(d);
    std::memset(bytes.data(), 'n', 16);           // the file name fills its field
    std::memset(bytes.data() + 32, 'T', 32);      // so does the first track's
    AnimationFile* out = nullptr;
    ASSERT_EQ(mScene.LoadAnimationFile(&out, Write("LONG.ANM", bytes).c_str()), VX_OK);
    // The field has 16 bytes, so 15 characters are left beside the terminator, and the file name
    // is turned to upper case. Track names have 32 bytes, leaving 31.
    EXPECT_EQ(std::string(out->GetName()), std::string(15, 'N'));
    EXPECT_EQ(std::string(out->GetTrack(0)->name), std::string(31, 'T'));
}

TEST_F(AnimationTest, DamagedFilesAreRefusedWithTheLoadError) {
    const std::vector<uint8_t> good = anm::Encode(Standard());
    // The buffer is passed by value, so each call damages a copy and the good file stays whole for
    // the next case. The number is written with its lowest byte first, as in the file.
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    auto putFloat = [&](std::vector<uint8_t> b, size_t at, float f) {
        // The bits are copied as they are, so NaN and infinity reach the file unchanged.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return put32(std::move(b), at, bits);
    };
    anm::Description grouped = Standard();
    grouped.flags = 0x2;
    // One group with one block of 3 records. The counts then lie at 28 for the groups, 32 for the
    // blocks and 36 for the records.
    grouped.groups = {{3}};
    const std::vector<uint8_t> groupedBytes = anm::Encode(grouped);
    // Offsets: head 28, track count at 28, first track at 32 (name), id at
    // 64, key count at 68, keys from 72.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one thing in an otherwise good file. The file holds three tracks, so a
    // count of 4 runs one past the data, as does a count of 4 for three records. The frame rate at
    // offset 20 must be finite and above 0, because the key times are derived by dividing by it.
    // Cutting a single byte off the end must already be noticed.
    const Case cases[] = {
        {"shorter than the head", std::vector<uint8_t>(good.begin(), good.begin() + 27)},
        {"no track count", std::vector<uint8_t>(good.begin(), good.begin() + 28)},
        {"track count beyond the data", put32(good, 28, 4)},
        {"huge track count", put32(good, 28, 0xFFFFFFFFu)},
        {"key count beyond the data", put32(good, 68, 5000)},
        {"last key cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"track id not its place", put32(good, 64, 1)},
        {"negative track id", put32(good, 64, 0xFFFFFFFFu)},
        {"frame rate 0", putFloat(good, 20, 0.0f)},
        {"negative frame rate", putFloat(good, 20, -10.0f)},
        {"frame rate not a number", putFloat(good, 20, std::nanf(""))},
        {"infinite frame rate", putFloat(good, 20, INFINITY)},
        {"group count beyond the data", put32(groupedBytes, 28, 1000)},
        {"block count beyond the data", put32(groupedBytes, 32, 1000)},
        {"record count beyond the data", put32(groupedBytes, 36, 4)},
        {"records cut short", std::vector<uint8_t>(groupedBytes.begin(), groupedBytes.end() - 1)},
    };
    for (const Case& c : cases) {
        const std::string path = Write("BAD.ANM", c.bytes);
        // The pointer starts out as something other than null, so the null check below shows that
        // the loader cleared it on failure. It is never followed.
        AnimationFile* out = reinterpret_cast<AnimationFile*>(this);  // must become null
        EXPECT_EQ(mScene.LoadAnimationFile(&out, path.c_str()), VX_FAIL) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        char expected[512];
        std::snprintf(expected, sizeof expected, "Error loading animation file %s", path.c_str());
        EXPECT_EQ(ErrorReporter::LastErrorText(), std::string(expected)) << c.what;
        // A refused file must not be left in the scene's list, where a later lookup could find it
        // half read.
        EXPECT_EQ(mScene.mAnimationFiles.Num(), 0) << c.what;
    }
}

TEST_F(AnimationTest, AMissingFileIsReportedAsNotFound) {
    AnimationFile* out = nullptr;
    const std::string path = mDir / "NOWHERE.ANM";
    EXPECT_EQ(mScene.LoadAnimationFile(&out, path.c_str()), VX_FAIL);
    EXPECT_EQ(out, nullptr);
    // A missing file has a different message from a damaged one, so a user can tell a wrong path
    // from a bad file.
    EXPECT_EQ(ErrorReporter::LastErrorText(), "Error locating animation file " + path);
}

// ===================== The scene's file list =====================

TEST_F(AnimationTest, FilesAreSharedByTheirUpperCasedName) {
    AnimationFile* first = Load(Standard("walk"), "A.ANM");
    AnimationFile* second = Load(Standard("WaLk"), "B.ANM");
    // Both names become WALK, so the second load returns the file already in the list, although it
    // came from another path.
    EXPECT_EQ(second, first);
    EXPECT_EQ(mScene.mAnimationFiles.Num(), 1);
    EXPECT_EQ(mScene.FindAnimationFile("WALK"), first);
    // Only the stored name is turned to upper case, not the name asked for, so a lower-case lookup
    // finds nothing.
    EXPECT_EQ(mScene.FindAnimationFile("walk"), nullptr);
    AnimationFile* other = Load(Standard("run"), "C.ANM");
    EXPECT_NE(other, first);
    EXPECT_EQ(mScene.mAnimationFiles.Num(), 2);
    EXPECT_EQ(mScene.UnloadAnimationFile(first), VX_OK);
    EXPECT_EQ(mScene.FindAnimationFile("WALK"), nullptr);
    // Unloading one file must leave the other entry reachable.
    EXPECT_EQ(mScene.FindAnimationFile("RUN"), other);
}

// ===================== Attaching and posing =====================

TEST_F(AnimationTest, AttachingBindsChannelsByExactNameAndRewindsToTheFirstKey) {
    AnimationFile* file = Load(Standard());
    // The channel order differs from the track order, so a binding by position would be noticed.
    // The file has ARM as track 0, WHEEL as 1 and EMPTY as 2.
    Mesh* mesh = OwnedMesh({"WHEEL", "arm", "ARM", "EMPTY"});
    ASSERT_EQ(mesh->AttachAnimation(file), VX_OK);
    AnimationController* c = mesh->FindAnimationController("WALK");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetChannelCount(), 4);
    EXPECT_EQ(c->GetChannel(0)->binding, 1);
    EXPECT_EQ(c->GetChannel(1)->binding, -1) << "names compare case-sensitively";
    EXPECT_FALSE(c->GetChannel(1)->IsBound());
    EXPECT_EQ(c->GetChannel(2)->binding, 0);
    // A track without keys can be bound all the same; being bound does not mean that there is a
    // pose.
    EXPECT_EQ(c->GetChannel(3)->binding, 2);
    // The template's other fields came along.
    EXPECT_EQ(c->GetChannel(2)->secondIndex, 42);
    // Stopped and posed at frame 0, without marking the instance.
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_STOPPED));
    // Playing once is the state after attaching, so a test that wants a loop has to clear this
    // flag.
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_PLAYONCE));
    EXPECT_FALSE(c->IsPlaying());
    // The tolerance is 0, as the first key has no turn and its matrix must come out exactly.
    ExpectYawRows(c->GetChannel(2)->matrix, 0.0f, 0.0f, "frame 0");
    EXPECT_FALSE(TestFlags(mInstance->Flags(), INSTF_DIRTY));
    // The unbound channel keeps its template matrix.
    EXPECT_EQ(c->GetChannel(1)->matrix[3], 9.0f);
    // The template set only elements 3 and 15, so this 1 is the value the matrix is constructed
    // with.
    EXPECT_EQ(c->GetChannel(1)->matrix[0], 1.0f);
    EXPECT_EQ(mesh->GetAnimationFrameCount("WALK"), 4);
    EXPECT_FLOAT_EQ(mesh->GetAnimationDuration(c), 0.4f);
}

TEST_F(AnimationTest, PosesAtFramesAreTheKeys) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM", "WHEEL"});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    const AnimationTrack* arm = file->GetTrack(0);
    // Frames outside the track are held at its ends: 4 and 100 show key 3, and -3 shows key 0.
    for (int frame : {0, 1, 2, 3, 4, 100, -3}) {
        // The flag is cleared in each round, so that each pose has to set it again.
        mInstance->ClearFlags(INSTF_DIRTY);
        mesh->SetAnimationFrame(c, frame);
        const int k = frame < 0 ? 0 : frame > 3 ? 3 : frame;
        EXPECT_EQ(c->GetCurrentFrame(), k);
        float rows[16];
        arm->keys[k].rotation.ToMatrix(rows);
        const float* m = c->GetChannel(0)->matrix;
        // The comparison is exact because a pose at a frame takes the key itself and involves no
        // blending.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], rows[i]) << "frame " << frame << " element " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m[12 + i], kArmPositions[k][i]) << "frame " << frame;
        EXPECT_EQ(m[15], 2.5f) << "element 15 is not the pose's";
        // The two-key track holds its last key past its end.
        EXPECT_EQ(c->GetChannel(1)->matrix[13], k >= 1 ? 1.0f : 0.0f) << "frame " << frame;
        EXPECT_TRUE(TestFlags(mInstance->Flags(), INSTF_DIRTY)) << "posing through the mesh marks its instance";
        EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_POSED));
    }
}

TEST_F(AnimationTest, PosesBetweenKeysFollowTheShorterArcAndALine) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM"});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    // Keys every 0.1 s at yaw 0, 90, 180, 270 degrees (key 3 stored negated,
    // so only the shorter arc reaches 225 degrees halfway to it).
    struct Case {
        float t;
        float yawDegrees;
        float position[3];
    };
    // Between keys the fraction is the time since the earlier key divided by 0.1. At 0.125 that is
    // a quarter of the way from key 1 to key 2, so the yaw is 90 + 22.5 and y is 2.5. At 0.25,
    // halfway to the negated key, the longer arc would give 45 degrees where 225 is expected.
    const Case cases[] = {
        {0.0f, 0.0f, {0, 0, 0}},
        {0.05f, 45.0f, {5, 0, 0}},
        {0.1f, 90.0f, {10, 0, 0}},
        {0.125f, 112.5f, {10, 2.5f, 0}},
        {0.15f, 135.0f, {10, 5, 0}},
        {0.2f, 180.0f, {10, 10, 0}},
        {0.25f, 225.0f, {5, 10, 0}},  // halfway between keys 2 and 3
        {0.3f, 270.0f, {0, 10, 0}},
        {0.35f, 270.0f, {0, 10, 0}},  // over the last interval: the last key
        {0.4f, 270.0f, {0, 10, 0}},
        {7.0f, 270.0f, {0, 10, 0}},
        {-1.0f, 0.0f, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        // Each case sets the time outright on a controller that is not playing, so no result
        // depends on the clock.
        mesh->SetAnimationTime("WALK", k.t);
        const float* m = c->GetChannel(0)->matrix;
        // Slerp's sine weights keep the length; 1e-5 covers float rounding.
        ExpectYawRows(m, k.yawDegrees * kPi / 180.0f, 1e-5f, "t = " + std::to_string(k.t));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[12 + i], k.position[i], 1e-4f) << "t = " << k.t;
        EXPECT_EQ(m[15], 2.5f);
    }
}

TEST_F(AnimationTest, AMeshWithoutTemplatesPlaysTheFirstTrackOnOneChannel) {
    AnimationFile* file = Load(Standard());
    // With no templates there are no names to match, so the controller makes one channel and binds
    // it to track 0.
    Mesh* mesh = OwnedMesh({});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    ASSERT_EQ(c->GetChannelCount(), 1);
    EXPECT_EQ(c->GetChannel(0)->binding, 0);
    mesh->SetAnimationFrame(c, 2);
    // Frame 2 of ARM is at 10, 10, 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->GetChannel(0)->matrix[12 + i], kArmPositions[2][i]);
}

TEST_F(AnimationTest, FilesWithoutKeysAttachButPoseNothing) {
    anm::Description grouped = Standard("grouped");
    grouped.flags = 0x2;
    grouped.groups = {{1}};
    grouped.duration = 0.2f;
    anm::Description empty = Standard("empty");
    empty.tracks.clear();
    anm::Description keyless = Standard("keyless");
    for (anm::Track& t : keyless.tracks) t.keys.clear();
    // The three files lack keys in different ways: the first has groups in place of tracks, the
    // second has an empty track list, and the third has tracks with no keys in them.
    for (const anm::Description& d : {grouped, empty, keyless}) {
        AnimationFile* file = Load(d, d.name + ".ANM");
        Mesh* mesh = MeshWithChannels({"ARM"});
        // The second mesh has no templates and so takes the path that binds the first track, which
        // here does not exist or has no keys.
        Mesh* bare = MeshWithChannels({});
        EXPECT_EQ(mesh->AttachAnimation(file), VX_OK) << d.name;
        EXPECT_EQ(bare->AttachAnimation(file), VX_OK) << d.name;
        for (Mesh* m : {mesh, bare}) {
            AnimationController* c = m->mAnimations->First();
            m->PlayAnimation(c);
            // The clock is set back for each mesh, so that both play over the same 0.3 seconds,
            // which is longer than the grouped file's 0.2.
            vxwin::SetTestClock(100.0);
            m->UpdateAnimations();
            vxwin::SetTestClock(100.3);
            m->UpdateAnimations();
            m->SetAnimationFrame(c, 1);
            m->SetAnimationTime(c, 0.1f);
            // The 9 comes from the template and the 0 from a freshly made matrix; a pose would
            // have written 0 into the first.
            EXPECT_EQ(c->GetChannel(0)->matrix[3], m == mesh ? 9.0f : 0.0f) << d.name << ": nothing was posed";
            EXPECT_FALSE(TestFlags(c->Flags(), ANIMC_POSED)) << d.name;
        }
        // These meshes belong to no instance, so the test deletes them, and it does so while the
        // file is still loaded.
        delete mesh;
        delete bare;
    }
}

// ===================== Playing =====================

TEST_F(AnimationTest, PlayingOnceHaltsOnTheLastPose) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM"});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    // The pointer is taken once and read after each update, which works because posing writes into
    // the channel's own matrix.
    const float* m = c->GetChannel(0)->matrix;
    vxwin::SetTestClock(200.0);
    mesh->PlayAnimation("WALK");
    EXPECT_TRUE(c->IsPlaying());
    // Playing only marks the start as pending. The first update sets the starting time, so the 5
    // seconds that pass before it are not counted.
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_STARTPENDING));
    vxwin::SetTestClock(205.0);  // the start takes the time of the first update
    mesh->UpdateAnimations();
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_PLAYING));
    EXPECT_FLOAT_EQ(c->GetCurrentTime(), 0.0f);
    vxwin::SetTestClock(205.25);
    mesh->UpdateAnimations();
    EXPECT_NEAR(c->GetCurrentTime(), 0.25f, 1e-6f);
    // At 0.25 the arm is halfway between 10, 10, 0 and 0, 10, 0, so x is 5.
    EXPECT_NEAR(m[12], 5.0f, 1e-4f);
    vxwin::SetTestClock(205.5);
    mesh->UpdateAnimations();
    EXPECT_FALSE(c->IsPlaying());
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_STOPPED));
    // The clock says 0.5, but the time is held at the duration of 0.4, and the pose is that of the
    // last key.
    EXPECT_FLOAT_EQ(c->GetCurrentTime(), 0.4f);
    EXPECT_EQ(c->GetCurrentFrame(), 3);
    ExpectYawRows(m, 1.5f * kPi, 1e-5f, "the end");
    EXPECT_EQ(m[13], 10.0f);
    // Halted: later updates change nothing.
    vxwin::SetTestClock(210.0);
    mesh->UpdateAnimations();
    EXPECT_EQ(m[13], 10.0f);
    EXPECT_EQ(c->GetCurrentFrame(), 3);
}

TEST_F(AnimationTest, LoopingShowsTheLastPoseThenStartsAgain) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM"});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    // Without this flag the controller starts over at the end where it would otherwise stop.
    c->ClearFlags(ANIMC_PLAYONCE);
    const float* m = c->GetChannel(0)->matrix;
    vxwin::SetTestClock(300.0);
    mesh->PlayAnimation(c);
    mesh->UpdateAnimations();
    // The elapsed 0.45 is beyond 0.4. The extra 0.05 is dropped and not carried into the next
    // round: this update shows the last key and leaves a new start pending.
    vxwin::SetTestClock(300.45);
    mesh->UpdateAnimations();
    EXPECT_EQ(c->GetCurrentFrame(), 3) << "the update that reaches the end shows the last pose";
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 10.0f);
    EXPECT_TRUE(c->IsPlaying());
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_STARTPENDING));
    vxwin::SetTestClock(300.5);
    mesh->UpdateAnimations();
    EXPECT_EQ(c->GetCurrentFrame(), 0) << "the next update starts again";
    EXPECT_EQ(m[13], 0.0f);
    // The second round began at 300.5, so its time is 0.15, halfway from key 1 at 10, 0, 0 to key
    // 2 at 10, 10, 0.
    vxwin::SetTestClock(300.65);
    mesh->UpdateAnimations();
    EXPECT_NEAR(m[12], 10.0f, 1e-3f);
    EXPECT_NEAR(m[13], 5.0f, 1e-3f);
}

TEST_F(AnimationTest, PauseHoldsTheTimeAndStopAndHaltEndPlaying) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM"});
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    vxwin::SetTestClock(400.0);
    c->Play();
    c->Update(mesh);
    vxwin::SetTestClock(400.1);
    c->Update(mesh);
    // The same call pauses and resumes. A paused controller no longer counts as playing and has
    // its posed flag cleared.
    c->TogglePause();
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_PAUSED));
    EXPECT_FALSE(c->IsPlaying());
    EXPECT_FALSE(TestFlags(c->Flags(), ANIMC_POSED));
    vxwin::SetTestClock(410.0);
    c->Update(mesh);  // paused: nothing moves
    EXPECT_NEAR(c->GetCurrentTime(), 0.1f, 1e-6f);
    c->TogglePause();
    EXPECT_TRUE(TestFlags(c->Flags(), ANIMC_PLAYING));
    // The pause lasted from 400.1 to 410.0 and must not count, so 0.1 second after resuming the
    // time is 0.1 + 0.1 = 0.2, which is key 2 with y at 10.
    vxwin::SetTestClock(410.1);
    c->Update(mesh);
    EXPECT_NEAR(c->GetCurrentTime(), 0.2f, 1e-5f);
    EXPECT_NEAR(c->GetChannel(0)->matrix[13], 10.0f, 1e-3f);

    // The flag was raised by the updates through the mesh; it is cleared here so that the last
    // check covers halting and stopping alone.
    mInstance->ClearFlags(INSTF_DIRTY);
    mesh->HaltAnimation("WALK");
    EXPECT_FALSE(c->IsPlaying());
    EXPECT_NEAR(c->GetCurrentTime(), 0.2f, 1e-5f) << "halt keeps the time";
    EXPECT_NEAR(c->GetChannel(0)->matrix[13], 10.0f, 1e-3f) << "and the pose";
    mesh->StopAnimation("WALK");
    // Stopping goes back to time 0 and poses the first key, while halting above left both the time
    // and the matrix as they were.
    EXPECT_EQ(c->GetCurrentTime(), 0.0f);
    EXPECT_EQ(c->GetCurrentFrame(), 0);
    EXPECT_EQ(c->GetChannel(0)->matrix[13], 0.0f) << "stop rewinds the pose";
    EXPECT_FALSE(TestFlags(mInstance->Flags(), INSTF_DIRTY)) << "stop poses without the mesh";
}

TEST_F(AnimationTest, NameLookupsAreExactAndMissingControllersAnswerZero) {
    AnimationFile* file = Load(Standard());
    Mesh* mesh = OwnedMesh({"ARM"});
    mesh->AttachAnimation(file);
    EXPECT_EQ(mesh->FindAnimationController("walk"), nullptr);
    EXPECT_EQ(mesh->GetAnimationDuration("RUN"), 0.0f);
    // A bare null would fit both the name and the controller overload, so the cast picks the one
    // to test.
    EXPECT_EQ(mesh->GetAnimationFrameCount(static_cast<const AnimationController*>(nullptr)), 0);
    mesh->PlayAnimation("RUN");  // nothing to play: nothing happens
    mesh->SetAnimationTime("walk", 0.2f);
    // At 0.2 the arm would be at x = 10, so the 0 shows that the wrongly spelled name reached no
    // controller.
    EXPECT_EQ(mesh->FindAnimationController("WALK")->GetChannel(0)->matrix[12], 0.0f);
}

// ===================== Lifetime =====================

TEST_F(AnimationTest, UnloadingAFileDetachesTheControllersPlayingIt) {
    AnimationFile* file = Load(Standard());
    Instance* instance = nullptr;
    // This instance is created by the scene, unlike the one from OwnedMesh, so that unloading can
    // reach its meshes and their controllers.
    ASSERT_EQ(mScene.CreateInstance(&instance, "HOLDER", INSTF_MOVEABLE), VX_OK);
    Mesh* mesh = MeshWithChannels({"ARM"});
    instance->AddMesh(mesh);
    mesh->mInstance = instance;
    mesh->AttachAnimation(file);
    AnimationController* c = mesh->FindAnimationController("WALK");
    c->Play();
    EXPECT_EQ(mScene.UnloadAnimationFile(file), VX_OK);
    EXPECT_EQ(c->GetFile(), nullptr);
    // The controller still exists but has lost its file, and with it the name it was found by. Its
    // pointer stays usable for the calls below.
    EXPECT_EQ(mesh->FindAnimationController("WALK"), nullptr);
    EXPECT_EQ(mesh->GetAnimationDuration(c), 0.0f);
    mesh->UpdateAnimations();  // under the sanitizers: nothing read from the freed file
    mesh->SetAnimationTime(c, 0.1f);
    // Clearing the scene with files and attached meshes frees everything once.
    Load(Standard("again"), "AGAIN.ANM");
    // The mesh now has the detached controller and one on a loaded file, so clearing has to cope
    // with both.
    mesh->AttachAnimation(mScene.FindAnimationFile("AGAIN"));
    // After this call the instance, its mesh and the controllers are gone, and the local pointers
    // to them must not be used. The fixture's own instance pointer is still null, so TearDown does
    // not free anything twice.
    mScene.Clear();
    EXPECT_EQ(mScene.mAnimationFiles.Num(), 0);
}

TEST_F(AnimationTest, ChannelRecordsDecodeAndEncodeFieldByField) {
    uint8_t record[180];
    // Since 7 is odd, the 180 bytes are all different, so a field read from or written to the
    // wrong offset changes the result.
    for (int i = 0; i < 180; ++i) record[i] = uint8_t(i * 7 + 3);
    AnimationChannel channel;
    channel.Decode(record);
    EXPECT_EQ(channel.flags, 0x18110A03u);  // bytes 3, 10, 17, 24
    // The name takes 60 bytes from offset 12. Its last byte, 71, holds 244 in the pattern, so the
    // 0 must come from the decoder; the comparison below leaves out that one byte.
    EXPECT_EQ(channel.name[59], 0) << "the name ends inside its field";
    uint8_t again[180];
    channel.Encode(again);
    for (int i = 0; i < 180; ++i)
        if (i != 12 + 59) {
            EXPECT_EQ(again[i], record[i]) << "byte " << i;
        }
}

}  // namespace
