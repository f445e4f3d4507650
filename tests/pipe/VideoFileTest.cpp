// Videos played into textures and surfaces: names, pacing and looping by the
// driven clock, the copy paths with their pixels, opening from a KAV archive,
// the shared list, and the failures with their texts.
#include <cstring>
#include <filesystem>
#include <string>

#include "BinkVideo.h"
#include "FileState.h"
#include "SurfaceTestSupport.h"
#include "TestVideo.h"
#include "VideoFile.h"

namespace {

constexpr double kPeriod = 1.0 / 25.0;  // the test videos' frame time

// Puts the video library on a clock that moves only when a test calls Tick. Whether a frame is due
// then depends on the test and not on the speed of the machine.
class VideoFileTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        vxbink::SetTestClock(mNow);
    }
    void TearDown() override {
        // The clock choice belongs to the library, not to the fixture, so it must be put back or
        // later tests would run on a stopped clock.
        vxbink::UseSystemClock();
        SurfaceTest::TearDown();
    }
    // Writes the ten-frame test video into the scratch folder.
    std::string WriteVideo(const std::string& file, const TestVideoSettings& desc = {}) {
        std::string error;
        // An EXPECT, because an ASSERT returns without a value and cannot be used in a function
        // that returns a string.
        EXPECT_TRUE(WriteTestVideo(mDir / file, desc, &error)) << error;
        return mDir / file;
    }
    // A step of exactly one frame time could fall just short of the due time through rounding. The
    // extra 0.1 percent puts it just past, and over a dozen ticks it adds up to far less than one
    // frame.
    void Tick() { vxbink::SetTestClock(mNow += kPeriod * 1.001); }
    // The caller gives the texture back with EngineObject::ReleaseTexture.
    GraphicsTexture* Texture(const char* name, int32_t size, PixelFormatCode format, uint32_t kinds = SYSTEMTEXTURE) {
        GraphicsTexture* t = nullptr;
        EXPECT_EQ(EngineObject::CreateTexture(&t, name, size, size, format, 1, kinds, 0), VX_OK) << LastText();
        return t;
    }
    // Pixel (x, y) of a 32-bit texture's system image.
    uint32_t Pixel(Surface* s, int x, int y) {
        auto* bits = static_cast<uint8_t*>(s->Lock(SYSTEMTEXTURE, 0, 2));
        EXPECT_NE(bits, nullptr);
        uint32_t v = 0;
        // Rows lie GetPitch() bytes apart, which may be more than width x 4, so the row offset
        // must come from the pitch.
        if (bits) std::memcpy(&v, bits + y * s->GetPitch() + x * 4, 4);
        s->Unlock(SYSTEMTEXTURE, 0, 2);
        return v;
    }
    void FillTexture(Surface* s, uint8_t byte) {
        auto* bits = static_cast<uint8_t*>(s->Lock(SYSTEMTEXTURE, 0, 2));
        ASSERT_NE(bits, nullptr);
        // Each byte gets the same value, so a fill with 0x11 reads back as the pixel 0x11111111.
        std::memset(bits, byte, size_t(s->GetPitch()) * s->GetHeight());
        s->Unlock(SYSTEMTEXTURE, 0, 2);
    }
    double mNow = 50.0;
};

TEST(VideoFileNames, StoredUpperCaseWithOneExtension) {
    // The letters, four characters of ".BIK" and the terminator fill kNameSize exactly, so one
    // letter more must fail. In the table, a name that already contains ".bik" gets nothing added,
    // even with ".old" after it, while "clip.avi" does get the extension.
    const std::string longest(VideoFile::kNameSize - 5, 'a');  // room for ".BIK" and the terminator
    const struct {
        std::string name;
        bool ok;
        std::string stored;
    } cases[] = {
        {"intro", true, "INTRO.BIK"},
        {"Intro.bik", true, "INTRO.BIK"},
        {"movies\\a.bik.old", true, "MOVIES\\A.BIK.OLD"},
        {"clip.avi", true, "CLIP.AVI.BIK"},
        {longest, true, std::string(longest.size(), 'A') + ".BIK"},
        {longest + "a", false, ""},
        {std::string(VideoFile::kNameSize, 'b'), false, ""},
    };
    for (const auto& c : cases) {
        char out[VideoFile::kNameSize];
        EXPECT_EQ(VideoFile::StoredName(c.name.c_str(), out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::string(out), c.stored);
        }
    }
}

TEST_F(VideoFileTest, TenFramesPlayIntoATextureFrameByFrameAndLoop) {
    Start();
    const std::string path = WriteVideo("intro.bik");
    VideoFile video;
    ASSERT_EQ(video.Open((mDir / "intro").c_str(), 0, nullptr), VX_OK) << LastText();
    EXPECT_EQ(video.GetWidth(), 64);
    EXPECT_EQ(video.GetFrameCount(), 10);
    // The name keeps the folder it was opened with, so only its last nine characters, the length
    // of "INTRO.BIK", are compared.
    EXPECT_EQ(std::string(video.GetName()).substr(std::string(video.GetName()).size() - 9), "INTRO.BIK");
    GraphicsTexture* t = Texture("screen", 64, PFC_A8R8G8B8);
    ASSERT_NE(t, nullptr);
    // Call k shows frame k - 1 (counting from 0) and leaves frame k mod 10
    // current: 0 nine times, then 1 when the frame wraps; then it goes on.
    for (int call = 1; call <= 13; ++call) {
        // Set again before each call, so that finding it cleared shows that this decode did it.
        t->SetFlags(SURF_REFRESHED);
        const int32_t result = video.DecodeToTexture(t, 0, 0, 0);
        // Call 10 shows frame 9, returns 1 and leaves frame 0 current. Call 13 is in the second
        // round: it shows frame 2 and leaves 3 current.
        EXPECT_EQ(result, call % 10 == 0 ? 1 : 0) << "call " << call;
        EXPECT_EQ(video.GetFrame(), call % 10);
        EXPECT_EQ(t->Flags() & SURF_REFRESHED, 0u) << "the texture is marked for upload";
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 63}, std::pair{17, 40}})
            ASSERT_EQ(Pixel(t, x, y), TestVideoPixel((call - 1) % 10, x, y)) << "call " << call;
        Tick();
    }
    EngineObject::ReleaseTexture(t);
}

TEST_F(VideoFileTest, TheStagesDecodeIntoEveryVideoFormat) {
    Start();
    WriteVideo("clip.bik");
    // By format: 32-bit read back whole; 16-bit by the top bits of each channel.
    const struct {
        PixelFormatCode format;
        const char* name;
    } cases[] = {{PFC_A8R8G8B8, "t8888"}, {PFC_X8R8G8B8, "t0888"}, {PFC_R5G6B5, "t565"}, {PFC_A1R5G5B5, "t1555"}};
    for (const auto& c : cases) {
        // A new video for each format starts at frame 0 again, which keeps the loop counter equal
        // to the frame shown.
        VideoFile video;
        ASSERT_EQ(video.Open((mDir / "clip.bik").c_str(), 0, nullptr), VX_OK) << LastText();
        GraphicsTexture* t = Texture(c.name, 64, c.format);
        ASSERT_NE(t, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            video.DecodeNextFrame(t, 0, 0, 0);
            auto* bits = static_cast<uint8_t*>(t->Lock(SYSTEMTEXTURE, 0, 2));
            ASSERT_NE(bits, nullptr);
            const int x = 33, y = 21;
            const uint32_t want = TestVideoPixel(frame, x, y);
            const uint32_t r = want >> 16 & 0xFF, g = want >> 8 & 0xFF, b = want & 0xFF;
            uint32_t got = 0;
            if (c.format == PFC_A8R8G8B8 || c.format == PFC_X8R8G8B8) {
                std::memcpy(&got, bits + y * t->GetPitch() + x * 4, 4);
                // The top byte is left out, since it carries no colour and X8R8G8B8 gives it no
                // meaning.
                EXPECT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << c.name << " frame " << frame;
            } else {
                std::memcpy(&got, bits + y * t->GetPitch() + x * 2, 2);
                // Red 255, green 128 and blue 8 pack to 31 << 11 | 32 << 5 | 1 = 0xFC01 in 5-6-5,
                // and to 31 << 10 | 16 << 5 | 1 = 0x7E01 in 1-5-5-5.
                const uint32_t packed = c.format == PFC_R5G6B5 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                                               : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                // The mask 0x7FFF drops the alpha bit of 1-5-5-5, which the packed value does not
                // set.
                EXPECT_EQ(got & (c.format == PFC_R5G6B5 ? 0xFFFF : 0x7FFF), packed) << c.name << " frame " << frame;
            }
            t->Unlock(SYSTEMTEXTURE, 0, 2);
            Tick();
        }
        EngineObject::ReleaseTexture(t);
    }
}

TEST_F(VideoFileTest, NotDueWithFlag0x40CopiesNothing) {
    Start();
    WriteVideo("clip.bik");
    VideoFile video;
    ASSERT_EQ(video.Open((mDir / "clip.bik").c_str(), 0, nullptr), VX_OK);
    GraphicsTexture* t = Texture("screen", 64, PFC_A8R8G8B8);
    // The first frame of a newly opened video is due at once, so the flag does not hold it back.
    EXPECT_EQ(video.DecodeToTexture(t, 0, 0, VIDEOCOPY_ONLYWHENDUE), 0);
    EXPECT_EQ(video.GetFrame(), 1);
    // The fill and the flag set after it would both show a copy: one by a changed pixel, the other
    // by being cleared.
    FillTexture(t, 0x11);
    t->SetFlags(SURF_REFRESHED);
    // The clock has not moved: nothing is due.
    EXPECT_EQ(video.DecodeToTexture(t, 0, 0, VIDEOCOPY_ONLYWHENDUE), 0);
    video.DecodeNextFrame(t, 0, 0, VIDEOCOPY_ONLYWHENDUE);
    EXPECT_EQ(video.GetFrame(), 1);
    EXPECT_EQ(Pixel(t, 5, 5), 0x11111111u);
    EXPECT_NE(t->Flags() & SURF_REFRESHED, 0u);
    // Without the flag the frame already decoded is copied again.
    video.DecodeNextFrame(t, 0, 0, 0);
    EXPECT_EQ(video.GetFrame(), 1);
    // The current frame is 1 but the picture is frame 0, because GetFrame is already one past the
    // frame last decoded.
    EXPECT_EQ(Pixel(t, 5, 5), TestVideoPixel(0, 5, 5));
    EngineObject::ReleaseTexture(t);
}

TEST_F(VideoFileTest, CopiesClipToSmallerTexturesAndOffsets) {
    Start();
    WriteVideo("clip.bik");
    VideoFile video;
    ASSERT_EQ(video.Open((mDir / "clip.bik").c_str(), 0, nullptr), VX_OK);
    // A 32 x 32 texture, the picture placed at (x, y), both copy paths.
    const struct {
        int32_t x, y;
        uint32_t flags;
    } cases[] = {{0, 0, VIDEOCOPY_WHOLEFRAME},
                 {0, 0, 0},
                 {8, 4, VIDEOCOPY_WHOLEFRAME},
                 {8, 4, 0},
                 {-10, -3, VIDEOCOPY_WHOLEFRAME},
                 {-10, -3, 0},
                 {40, 0, 0}};
    GraphicsTexture* t = Texture("half", 32, PFC_A8R8G8B8);
    for (const auto& c : cases) {
        FillTexture(t, 0x22);
        video.DecodeNextFrame(t, c.x, c.y, c.flags);
        // Decoding leaves the next frame current, so the one shown is one less. The seven cases
        // stay below the ten frames; a wrap to 0 would make this -1.
        const int frame = video.GetFrame() - 1;
        for (int y = 0; y < 32; y += 3)
            for (int x = 0; x < 32; x += 3) {
                // Placed at (-10, -3), texture pixel (0, 0) shows picture pixel (10, 3). Placed at
                // (8, 4), the pixels left of 8 and above 4 keep the fill. At x = 40 the picture
                // lies wholly outside the 32-pixel texture and nothing is copied.
                const int sx = x - c.x, sy = y - c.y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 64 && sy < 64;
                ASSERT_EQ(Pixel(t, x, y), inside ? TestVideoPixel(frame, sx, sy) : 0x22222222u)
                    << x << "," << y << " placed at " << c.x << "," << c.y << " flags " << c.flags;
            }
        Tick();
    }
    EngineObject::ReleaseTexture(t);
}

TEST_F(VideoFileTest, DecodeFrameAtShowsTheFrameAsked) {
    Start();
    WriteVideo("clip.bik");
    VideoFile video;
    ASSERT_EQ(video.Open((mDir / "clip.bik").c_str(), 0, nullptr), VX_OK);
    GraphicsTexture* t = Texture("screen", 64, PFC_A8R8G8B8);
    // The order jumps both forward and back, and the clock stands still meanwhile, so asking for a
    // frame does not wait until it is due.
    for (int32_t frame : {6, 0, 9, 3}) {
        video.DecodeFrameAt(t, frame, 0, 0, 0);
        // Unlike DecodeNextFrame, this leaves the frame shown as the current one: asking for 6
        // gives 6, not 7.
        EXPECT_EQ(video.GetFrame(), frame);
        EXPECT_EQ(Pixel(t, 9, 9), TestVideoPixel(frame, 9, 9)) << frame;
    }
    FillTexture(t, 0x33);
    video.DecodeFrameAt(t, 10, 0, 0, 0);
    video.DecodeFrameAt(t, -1, 0, 0, 0);
    EXPECT_EQ(video.GetFrame(), 3) << "frames at or beyond the count do nothing";
    EXPECT_EQ(Pixel(t, 9, 9), 0x33333333u);
    video.DecodeFrameAt(t, 2, 0, 0, VIDEOCOPY_WHOLEFRAME);
    EXPECT_EQ(Pixel(t, 9, 9), TestVideoPixel(2, 9, 9));
    video.GotoFrame(7);
    EXPECT_EQ(video.GetFrame(), 7);
    EngineObject::ReleaseTexture(t);
}

TEST_F(VideoFileTest, OpensFromAKAVArchiveAndKeepsItsImageUntilClose) {
    Start();
    WriteVideo("movie.bik");
    OpenArchive("videos.kav", {"movie.bik"});  // the loose file is gone now
    // With the loose file still there, Open could succeed from the disk and prove nothing about
    // the archive.
    ASSERT_FALSE(std::filesystem::exists(mDir / "movie.bik"));
    VideoFile video;
    ASSERT_EQ(video.Open("movie", 0, nullptr), VX_OK) << LastText();
    EXPECT_STREQ(video.GetName(), "MOVIE.BIK");
    // The archive closes; the video plays on from its own image.
    EXPECT_EQ(EngineObject::CloseKAVFile(GlobalArchives.First(), false), VX_OK);
    GraphicsTexture* t = Texture("screen", 64, PFC_A8R8G8B8);
    for (int frame = 0; frame < 12; ++frame) {
        video.DecodeNextFrame(t, 0, 0, 0);
        // Frames 10 and 11 are frames 0 and 1 again, so going back to the start must also work
        // after the archive is closed.
        ASSERT_EQ(Pixel(t, 30, 30), TestVideoPixel(frame % 10, 30, 30)) << frame;
        Tick();
    }
    video.Close();
    EXPECT_EQ(video.GetWidth(), 0) << "a closed video holds no handle";
    EXPECT_EQ(video.GetFrameCount(), 0);
    // A second Close and a decode on a closed video must do nothing; the handle count of 0 below
    // covers both.
    video.Close();
    video.DecodeNextFrame(t, 0, 0, 0);
    EXPECT_EQ(vxbink::OpenHandleCount(), 0);
    EngineObject::ReleaseTexture(t);
}

TEST_F(VideoFileTest, SharedByNameUntilTheLastUserGoes) {
    Start();
    WriteVideo("intro.bik");
    const std::string name = mDir / "intro";
    VideoFile* a = nullptr;
    VideoFile* b = nullptr;
    ASSERT_EQ(EngineObject::CreateVideoFile(&a, name.c_str(), 0, nullptr), VX_OK) << LastText();
    // "intro" and "intro.bik" are stored under one name, so the second call finds the first video
    // and raises its count to 2 instead of opening the file again.
    ASSERT_EQ(EngineObject::CreateVideoFile(&b, (name + ".bik").c_str(), 0, nullptr), VX_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(g_VideoFileList.Num(), 1);
    EXPECT_EQ(EngineObject::FindVideoFile(name.c_str()), a);
    EngineObject::DestroyVideoFile(a);
    EXPECT_EQ(g_VideoFileList.Num(), 1);
    EXPECT_EQ(a->GetWidth(), 64) << "one user left: still open";
    // This takes the last reference: the video leaves the list and its handle is closed. From here
    // on a and b must not be used.
    EngineObject::DestroyVideoFileByName(name.c_str());
    EXPECT_EQ(g_VideoFileList.Num(), 0);
    EXPECT_EQ(vxbink::OpenHandleCount(), 0);
    EngineObject::DestroyVideoFile(nullptr);

    EXPECT_EQ(EngineObject::FindVideoFile(nullptr), nullptr);
    EXPECT_EQ(LastText(), "Invalid video file name");
    // A made-up address that is only compared, never followed. A failed create leaves the out
    // pointer as it was, so callers must go by the result and not by the pointer.
    VideoFile* untouched = reinterpret_cast<VideoFile*>(0x1234);
    EXPECT_EQ(EngineObject::CreateVideoFile(&untouched, (mDir / "none").c_str(), 0, nullptr), VX_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<VideoFile*>(0x1234));
    EXPECT_EQ(g_VideoFileList.Num(), 0);
    EXPECT_EQ(EngineObject::UpdateVideoTexture(nullptr, nullptr, 0, 0, 0), 0);
}

TEST_F(VideoFileTest, FailuresGiveTheirTexts) {
    Start();
    WriteVideo("good.bik");
    mDir.WriteFile("junk.bik", std::string(300, 'j'));
    const std::string tooLong(300, 'n');
    int dummy = 0;
    const struct {
        std::string name;
        uint32_t flags;
        bool soundFails;
        std::string text;
    } cases[] = {
        {"nowhere", 0, false, "Error locating BINK file NOWHERE.BIK"},
        {"JUNK", 0, false, ""},  // text checked below: it names the full path
        {"good", VIDEO_MILES, true, "Error: sound device unavailable while setting Miles sound"},
        {"good", VIDEO_DIRECTSOUND, true, "Error: sound device unavailable while setting DirectSound"},
        {tooLong, 0, false, ""},
    };
    for (const auto& c : cases) {
        // Set for each case, so that a failure switched on for one row does not carry over to the
        // next.
        vxbink::SetSoundSystemFails(c.soundFails);
        // "nowhere" is opened without a folder, so its expected text can be written out whole.
        const std::string name = c.name == "nowhere" ? c.name : mDir / c.name;
        VideoFile video;
        EXPECT_EQ(video.Open(name.c_str(), c.flags, &dummy), VX_FAIL) << c.name;
        // An empty text means that only the failure itself is checked in the loop.
        if (!c.text.empty()) {
            EXPECT_EQ(LastText(), c.text);
        }
        // A failed Open must leave the video as if closed, also when the file was good and only
        // the sound failed.
        EXPECT_EQ(video.GetWidth(), 0);
    }
    // The switch belongs to the library, so it goes back before the sound open below, which has to
    // succeed.
    vxbink::SetSoundSystemFails(false);
    VideoFile junk;
    EXPECT_EQ(junk.Open((mDir / "junk").c_str(), 0, nullptr), VX_FAIL);
    // rfind with position 0 can match only at the start, so this tests the beginning of the text.
    EXPECT_EQ(LastText().rfind("Error opening BINK file ", 0), 0u) << LastText();
    VideoFile sound;
    EXPECT_EQ(sound.Open((mDir / "good").c_str(), VIDEO_MILES, &dummy), VX_OK) << "sound is accepted, none plays";
    // Only the last video holds a handle, so none of the failed opens above left one behind.
    EXPECT_EQ(vxbink::OpenHandleCount(), 1);
}

TEST_F(VideoFileTest, VolumeAppliesWithinZeroToOne) {
    Start();
    WriteVideo("clip.bik");
    VideoFile video;
    ASSERT_EQ(video.Open((mDir / "clip").c_str(), 0, nullptr), VX_OK);
    // The library records what the last applied call passed: kept x 32768.
    const struct {
        float volume;
        float kept;
        int32_t library;
    } cases[] = {{1.0f, 1.0f, 32768}, {1.5f, 1.0f, 32768}, {0.5f, 0.5f, 16384}, {-0.1f, 0.5f, 16384}, {0.0f, 0.0f, 0}};
    // The rows run on one video, so their order matters. 0.5 is passed on as 0.5 x 32768 = 16384,
    // and -0.1 then expects the same two values, because a negative volume is ignored rather than
    // taken as 0.
    for (const auto& c : cases) {
        video.SetVolume(c.volume);
        EXPECT_EQ(video.GetVolume(), c.kept) << c.volume;
        EXPECT_EQ(vxbink::GetVolume(video.GetHandle(), 0), c.library) << c.volume;
    }
}

}  // namespace
