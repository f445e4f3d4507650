// The video calls over FFmpeg: opening by content from files and memory,
// frame order and looping, pacing by the driven clock, the copies into every
// surface type with clipping, and refusal of what is not a video.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "BinkVideo.h"
#include "TempFolder.h"
#include "TestVideo.h"

namespace {

struct Handle {
    HBINK h = nullptr;
    explicit Handle(HBINK bink) : h(bink) {}
    ~Handle() { BinkClose(h); }
};

std::vector<uint8_t> TenFrames() {
    static const std::vector<uint8_t> bytes = [] {
        std::string error;
        std::vector<uint8_t> b = MakeTestVideo(TestVideoSettings{}, &error);
        EXPECT_FALSE(b.empty()) << error;
        return b;
    }();
    return bytes;
}

// The expected pixel in a surface type's layout, from the 8-bit channels.
uint32_t Packed(uint32_t argb, uint32_t type) {
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    switch (type) {
        case BINKSURFACE555: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        case BINKSURFACE565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        case BINKSURFACE32: return argb & 0xFFFFFF;  // the fourth byte is not defined
        default: return argb & (type == BINKSURFACE24R ? 0xFFFFFFu : 0xFFFFFFFFu);
    }
}

uint32_t Read(const uint8_t* p, int bpp, uint32_t type) {
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bpp));
    return type == BINKSURFACE32 ? v & 0xFFFFFF : v;
}

TEST(BinkVideo, OpensFromMemoryAndFromAFileByItsContent) {
    const std::vector<uint8_t> bytes = TenFrames();
    Handle mem(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY | BINKSNDTRACK));
    ASSERT_NE(mem.h, nullptr) << BinkGetError();
    EXPECT_EQ(mem.h->Width, 64u);
    EXPECT_EQ(mem.h->Height, 64u);
    EXPECT_EQ(mem.h->Frames, 10u);
    EXPECT_EQ(mem.h->FrameNum, 1u);
    BINKSUMMARY s{};
    BinkGetSummary(mem.h, &s);
    EXPECT_EQ(s.TotalFrames, 10u);
    EXPECT_EQ(double(s.FrameRate) / s.FrameRateDiv, 25.0);

    // A matroska file under a .BIK name, named the engine's way.
    TempFolder dir;
    dir.WriteFile("intro.bik", bytes);
    Handle file(BinkOpen((dir.Path() + "/INTRO.BIK").c_str(), BINKSNDTRACK));
    ASSERT_NE(file.h, nullptr) << BinkGetError();
    EXPECT_EQ(file.h->Frames, 10u);
    EXPECT_EQ(BinkOpen((dir.Path() + "/MISSING.BIK").c_str(), 0), nullptr);
    EXPECT_STREQ(BinkGetError(), "file not found");
}

// FFmpeg's NUT reader would loop for ever on a header whose size is past
// the int range (it steps back onto the header); such a clip is refused, by
// memory and by file, while the clip without it still opens.
TEST(BinkVideo, NutClipWithAHeaderSizePastTheIntRangeIsRefused) {
    TestVideoSettings nut;
    nut.container = "nut";
    std::string error;
    std::vector<uint8_t> bytes = MakeTestVideo(nut, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    Handle good(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    ASSERT_NE(good.h, nullptr) << BinkGetError();
    EXPECT_EQ(good.h->Frames, 10u);

    // A main header start code whose size reads as 2^32 - 18: as an int, a
    // step back of exactly the code and the size's ten bytes.
    const uint8_t header[] = {'N', 'M', 0x7A, 0x56, 0x1F, 0x5F, 0x04, 0xAD, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6E};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    bytes.insert(bytes.end(), 64, 0);
    EXPECT_EQ(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY), nullptr);
    EXPECT_STREQ(BinkGetError(), "not a video file");
    TempFolder dir;
    dir.WriteFile("damaged.bik", bytes);
    EXPECT_EQ(BinkOpen((dir.Path() + "/DAMAGED.BIK").c_str(), 0), nullptr);
    EXPECT_STREQ(BinkGetError(), "not a video file");
}

TEST(BinkVideo, Ffv1FrameAfterADamagedHeaderDecodesAtItsOwnDepth) {
    // A NUT clip of two FFV1 frames, cut down by the fuzzer: the first
    // keyframe's header states 11 bits and breaks off, which FFmpeg's probe
    // leaves in the stream's parameters; the second is a sound 16 x 16
    // version 0 frame, which stores no depth. Decoded at 11 bits, FFmpeg
    // wrote through a null plane.
    const uint8_t clip[] = {
        0x4E, 0x4B, 0xE4, 0xAD, 0xEE, 0xCA, 0x45, 0x69, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17,
        0x03, 0x9B, 0x00, 0x4E, 0x53, 0x11, 0x40, 0x5B, 0xF2, 0xF9, 0xDB, 0x18, 0x00, 0x00, 0x04, 0x46,
        0x46, 0x56, 0x31, 0x00, 0x0E, 0x83, 0x90, 0x00, 0x00, 0x00, 0x00, 0x10, 0x10, 0x00, 0x00, 0x00,
        0xE1, 0xD5, 0xAE, 0xA1, 0x4E, 0x4B, 0xE4, 0xAD, 0xEE, 0xCA, 0x45, 0x69, 0x06, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x81, 0x32, 0xE5, 0x0E, 0x6F, 0x5D, 0x1B, 0x7B, 0xEB, 0x47, 0xF1,
        0x5F, 0xA4, 0xE4, 0xB8, 0xEA, 0xB0, 0x21, 0x2E, 0x5C, 0x4E, 0x4D, 0x7A, 0x56, 0x1F, 0x5F, 0x04,
        0xAD, 0x4A, 0x03, 0x01, 0x81, 0xFF, 0x7F, 0x01, 0x01, 0x83, 0x90, 0x00, 0xC0, 0x00, 0x06, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0xA0, 0x00, 0x02, 0x01, 0x01, 0x28, 0x01, 0x00, 0x29, 0x00, 0x21,
        0x01, 0x9F, 0x7F, 0x20, 0x02, 0x9F, 0x7F, 0x81, 0x79, 0xC0, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x06, 0x03, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0xB6, 0x02, 0xFF, 0xFA, 0x02,
        0xFF, 0xFB, 0x02, 0xFF, 0xFC, 0x02, 0xFF, 0xFD, 0x10, 0xFB, 0x95, 0xF3,
    };
    Handle v(BinkOpenMemory(clip, sizeof clip, BINKFROMMEMORY));
    ASSERT_NE(v.h, nullptr) << BinkGetError();
    EXPECT_EQ(v.h->Width, 16u);
    ASSERT_EQ(BinkDoFrame(v.h), 0);
    std::vector<uint8_t> dest(16 * 16 * 4);
    EXPECT_EQ(BinkCopyToBuffer(v.h, dest.data(), 16 * 4, 16, 0, 0, BINKSURFACE32), 0);
}

TEST(BinkVideo, EverySurfaceTypeHoldsTheFramesPixels) {
    const std::vector<uint8_t> bytes = TenFrames();
    const struct {
        uint32_t type;
        int bpp;
    } cases[] = {
        {BINKSURFACE24R, 3}, {BINKSURFACE32, 4}, {BINKSURFACE32A, 4}, {BINKSURFACE555, 2}, {BINKSURFACE565, 2}};
    for (const auto& c : cases) {
        Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
        ASSERT_NE(v.h, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(BinkDoFrame(v.h), 0);
            const int pitch = 64 * c.bpp + 8;  // rows wider than the picture
            std::vector<uint8_t> dest(size_t(pitch) * 64, 0xCD);
            ASSERT_EQ(BinkCopyToBuffer(v.h, dest.data(), pitch, 64, 0, 0, c.type | BINKCOPYALL), 0);
            for (int y = 0; y < 64; y += 9)
                for (int x = 0; x < 64; x += 7)
                    ASSERT_EQ(Read(&dest[size_t(y * pitch + x * c.bpp)], c.bpp, c.type),
                              Packed(TestVideoPixel(frame, x, y), c.type))
                        << "type " << c.type << " frame " << frame << " at " << x << "," << y;
            EXPECT_EQ(dest[size_t(64 * c.bpp)], 0xCD) << "the bytes past the picture's row stay";
            BinkNextFrame(v.h);
        }
    }
}

TEST(BinkVideo, CopiesClipToThePitchAndTheHeight) {
    const std::vector<uint8_t> bytes = TenFrames();
    Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    ASSERT_NE(v.h, nullptr);
    ASSERT_EQ(BinkDoFrame(v.h), 0);
    // A 32 x 16 destination with a guard after it, the picture placed at
    // (8, 4): 24 columns and 12 rows fit.
    const struct {
        uint32_t x, y, sx, sy, sw, sh;
    } cases[] = {{8, 4, 0, 0, 64, 64},  {0, 0, 0, 0, 64, 64},  {8, 4, 10, 20, 5, 3}, {31, 15, 60, 60, 64, 64},
                 {40, 0, 0, 0, 64, 64}, {0, 16, 0, 0, 64, 64}, {0, 0, 64, 0, 8, 8}};
    for (const auto& c : cases) {
        const int pitch = 32 * 4;
        std::vector<uint8_t> dest(size_t(pitch) * 16 + 64, 0xCD);
        ASSERT_EQ(BinkCopyToBufferRect(v.h, dest.data(), pitch, 16, c.x, c.y, c.sx, c.sy, c.sw, c.sh, BINKSURFACE32A),
                  0);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t got;
                std::memcpy(&got, &dest[size_t(y * pitch + x * 4)], 4);
                const bool inside = x >= c.x && y >= c.y && x - c.x < c.sw && y - c.y < c.sh && c.sx + (x - c.x) < 64 &&
                                    c.sy + (y - c.y) < 64;
                const uint32_t want = inside ? TestVideoPixel(0, int(c.sx + x - c.x), int(c.sy + y - c.y)) : 0xCDCDCDCD;
                ASSERT_EQ(got, want) << x << "," << y << " of case at " << c.x << "," << c.y;
            }
        for (size_t i = size_t(pitch) * 16; i < dest.size(); ++i) ASSERT_EQ(dest[i], 0xCD) << "guard byte " << i;
    }
    std::vector<uint8_t> small(16);
    EXPECT_EQ(BinkCopyToBuffer(v.h, small.data(), 3, 4, 0, 0, BINKSURFACE32A), -1) << "a pitch below one pixel";
    EXPECT_EQ(BinkCopyToBuffer(v.h, small.data(), 16, 1, 0, 0, 7), -1) << "a surface type outside the table";
}

TEST(BinkVideo, FramesLoopAndGotoDecodesTheFrameAsked) {
    const std::vector<uint8_t> bytes = TenFrames();
    Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    ASSERT_NE(v.h, nullptr);
    auto shown = [&]() {
        uint32_t px = 0;
        EXPECT_EQ(BinkCopyToBufferRect(v.h, &px, 4, 1, 0, 0, 5, 6, 1, 1, BINKSURFACE32A), 0);
        return px;
    };
    // Two rounds: the library loops back to frame 1 after frame 10.
    for (int step = 0; step < 25; ++step) {
        ASSERT_EQ(v.h->FrameNum, uint32_t(step % 10 + 1));
        ASSERT_EQ(BinkDoFrame(v.h), 0);
        ASSERT_EQ(shown(), TestVideoPixel(step % 10, 5, 6)) << "step " << step;
        ASSERT_EQ(BinkGetRects(v.h, 0), 1);
        EXPECT_EQ(v.h->FrameRects[0].Width, 64);
        BinkNextFrame(v.h);
    }
    const uint32_t frames[] = {7, 2, 10, 1};
    for (uint32_t f : frames) {
        BinkGoto(v.h, f, 0);
        EXPECT_EQ(v.h->FrameNum, f);
        EXPECT_EQ(shown(), TestVideoPixel(int(f) - 1, 5, 6)) << "goto " << f;
    }
    BinkGoto(v.h, 11, 0);
    BinkGoto(v.h, 0, 0);
    EXPECT_EQ(v.h->FrameNum, 1u) << "frames outside the video are refused";
}

TEST(BinkVideo, WaitFollowsTheFrameRateOfTheDrivenClock) {
    const std::vector<uint8_t> bytes = TenFrames();
    Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    ASSERT_NE(v.h, nullptr);
    const double period = 1.0 / 25.0;
    vxbink::SetTestClock(100.0);
    EXPECT_EQ(BinkWait(v.h), 0) << "the first frame is due at once";
    BinkDoFrame(v.h);
    BinkNextFrame(v.h);
    // Frame n of the run is due at start + n * period.
    const struct {
        double at;
        int32_t wait;
    } cases[] = {{100.0, 1}, {100.0 + period * 0.5, 1}, {100.0 + period * 1.01, 0}};
    for (const auto& c : cases) {
        vxbink::SetTestClock(c.at);
        EXPECT_EQ(BinkWait(v.h), c.wait) << c.at;
    }
    BinkDoFrame(v.h);
    BinkNextFrame(v.h);
    vxbink::SetTestClock(100.0 + period * 1.5);
    EXPECT_EQ(BinkWait(v.h), 1);
    vxbink::SetTestClock(100.0 + period * 2.01);
    EXPECT_EQ(BinkWait(v.h), 0);
    vxbink::UseSystemClock();
}

TEST(BinkVideo, WhatIsNoVideoIsRefused) {
    std::vector<uint8_t> bytes = TenFrames();
    const std::vector<uint8_t> text(200, 'x');
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    const std::vector<uint8_t> empty = MakeTestVideo(TestVideoSettings{64, 64, 0});
    const struct {
        const char* what;
        const std::vector<uint8_t>* data;
    } cases[] = {{"text", &text}, {"a header cut short", &cut}, {"no frames", &empty}};
    const int32_t before = vxbink::OpenHandleCount();
    ASSERT_FALSE(empty.empty()) << "the muxer writes a stream without frames";
    for (const auto& c : cases) {
        EXPECT_EQ(BinkOpenMemory(c.data->data(), c.data->size(), BINKFROMMEMORY), nullptr) << c.what;
        EXPECT_STRNE(BinkGetError(), "") << c.what;
    }
    EXPECT_EQ(BinkOpenMemory(nullptr, 10, BINKFROMMEMORY), nullptr);
    EXPECT_EQ(BinkOpenMemory(bytes.data(), 0, BINKFROMMEMORY), nullptr);
    EXPECT_EQ(vxbink::OpenHandleCount(), before);

    // Damage in the middle of the frames: the video opens, every decode
    // either works or keeps the last picture, and nothing is written outside.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    if (v.h) {
        std::vector<uint8_t> dest(64 * 64 * 4);
        for (int i = 0; i < 12; ++i) {
            BinkDoFrame(v.h);
            EXPECT_EQ(BinkCopyToBuffer(v.h, dest.data(), 256, 64, 0, 0, BINKSURFACE32A), 0);
            BinkNextFrame(v.h);
        }
    }
}

TEST(BinkVideo, SoundIsAcceptedAndVolumeRecorded) {
    EXPECT_NE(BinkSetSoundSystem(BinkOpenMiles, 1), 0);
    EXPECT_NE(BinkSetSoundSystem(BinkOpenDirectSound, 1), 0);
    vxbink::SetSoundSystemFails(true);
    EXPECT_EQ(BinkSetSoundSystem(BinkOpenMiles, 1), 0);
    EXPECT_STREQ(BinkGetError(), "sound device unavailable");
    vxbink::SetSoundSystemFails(false);
    const std::vector<uint8_t> bytes = TenFrames();
    Handle v(BinkOpenMemory(bytes.data(), bytes.size(), BINKFROMMEMORY));
    ASSERT_NE(v.h, nullptr);
    EXPECT_EQ(vxbink::GetVolume(v.h, 0), -1);
    BinkSetVolume(v.h, 0, 16384);
    EXPECT_EQ(vxbink::GetVolume(v.h, 0), 16384);
}

}  // namespace
