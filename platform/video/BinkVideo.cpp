// The video calls over libavformat, libavcodec and libswscale.
//
// Index
//   Library state ........ last error, clock, sound switch, handle count
//   Memory reader ........ the AVIO callbacks over a caller's image
//   Decoder .............. open, count frames, rewind, decode the next picture
//   Calls ................ the public functions in header order
#include "BinkVideo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "WinPath.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

// ---------------------------------------------------------------------------
// Library state
// ---------------------------------------------------------------------------
namespace {

constexpr uint32_t kMaxSide = 4096;       // larger frames are refused at open
constexpr uint32_t kMaxFrames = 1000000;  // a count beyond this is no video of ours
constexpr int kTracks = 8;

char gError[256] = "";
bool gTestClock = false;
double gTestSeconds = 0.0;
bool gSoundFails = false;
int32_t gOpenHandles = 0;

void SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(gError, sizeof gError, format, args);
    va_end(args);
}

double Now() {
    if (gTestClock) return gTestSeconds;
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes a pixel of a surface type, 0 for a type outside the table.
int BytesPerPixel(uint32_t type) {
    switch (type) {
        case BINKSURFACE24R: return 3;
        case BINKSURFACE32:
        case BINKSURFACE32A: return 4;
        case BINKSURFACE555:
        case BINKSURFACE565: return 2;
        default: return 0;
    }
}

AVPixelFormat PixelFormatOf(uint32_t type) {
    switch (type) {
        case BINKSURFACE24R: return AV_PIX_FMT_BGR24;
        case BINKSURFACE32: return AV_PIX_FMT_BGR0;
        case BINKSURFACE32A: return AV_PIX_FMT_BGRA;
        case BINKSURFACE555: return AV_PIX_FMT_RGB555LE;
        case BINKSURFACE565: return AV_PIX_FMT_RGB565LE;
        default: return AV_PIX_FMT_NONE;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory reader
// ---------------------------------------------------------------------------
struct BinkDecoder {
    // Memory image (not owned) and the reader's position in it.
    const uint8_t* memory = nullptr;
    int64_t memorySize = 0;
    int64_t memoryPos = 0;
    AVIOContext* io = nullptr;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool inputEnded = false;  // the demuxer has no more packets; the decoder is draining
    uint32_t delivered = 0;   // pictures decoded since the last rewind; frame holds the last
    bool pictureChanged = false;

    // The held picture converted to one surface type, made on demand.
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> converted;
    uint32_t convertedType = 0;
    uint32_t convertedFrame = 0;

    // Pacing: frame n of a run is due at runStart + n * period.
    double period = 1.0 / 30.0;
    bool running = false;
    double runStart = 0.0;
    uint32_t runFrames = 0;

    int32_t volume[kTracks] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

namespace {

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<BinkDecoder*>(opaque);
    const int64_t left = d->memorySize - d->memoryPos;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buffer, d->memory + d->memoryPos, size_t(n));
    d->memoryPos += n;
    return n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<BinkDecoder*>(opaque);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return d->memorySize;
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = d->memoryPos; break;
        case SEEK_END: base = d->memorySize; break;
        default: return AVERROR(EINVAL);
    }
    if (offset > d->memorySize - base || offset < -base) return AVERROR(EINVAL);
    d->memoryPos = base + offset;
    return d->memoryPos;
}

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------
void FreeDecoder(BinkDecoder* d) {
    if (!d) return;
    sws_freeContext(d->scaler);
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->codec);
    avformat_close_input(&d->format);
    if (d->io) {
        av_freep(&d->io->buffer);
        avio_context_free(&d->io);
    }
    delete d;
}

bool Rewind(BinkDecoder* d) {
    d->inputEnded = false;
    d->delivered = 0;
    avcodec_flush_buffers(d->codec);
    return av_seek_frame(d->format, d->stream, INT64_MIN, AVSEEK_FLAG_BACKWARD) >= 0 ||
           avformat_seek_file(d->format, -1, INT64_MIN, 0, 0, 0) >= 0;
}

// Decodes the next picture in stream order into d->frame.
bool DecodeNext(BinkDecoder* d) {
    for (;;) {
        const int got = avcodec_receive_frame(d->codec, d->frame);
        if (got >= 0) {
            ++d->delivered;
            d->pictureChanged = true;
            return true;
        }
        if (got != AVERROR(EAGAIN)) return false;  // drained, or a decoding error
        if (d->inputEnded) return false;
        const int read = av_read_frame(d->format, d->packet);
        if (read < 0) {
            d->inputEnded = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->stream) {
            // A damaged packet is skipped; the stream goes on with the next.
            avcodec_send_packet(d->codec, d->packet);
        }
        av_packet_unref(d->packet);
    }
}

// Counts the video's packets: container headers may lie or say nothing.
uint32_t CountFrames(BinkDecoder* d) {
    uint32_t count = 0;
    while (count < kMaxFrames && av_read_frame(d->format, d->packet) >= 0) {
        if (d->packet->stream_index == d->stream) ++count;
        av_packet_unref(d->packet);
    }
    return count;
}

// FFmpeg's NUT reader takes a header's packet size as an int: a size past
// the int range can turn into a step back onto the same header, where the
// reader then loops for ever. No real header is that large; such a file is
// damaged and is refused before the reader meets it. The size is read as
// the reader reads it (seven bits a byte, zeros past the end).
bool NutHeaderSizesFit(const uint8_t* data, size_t size) {
    static constexpr uint64_t kHeaders[] = {0x4E4D7A561F5F04ADull, 0x4E5311405BF2F9DBull, 0x4E58DD672F23E64Eull};
    for (size_t i = 0; i + 8 <= size; ++i) {
        const void* hit = std::memchr(data + i, 'N', size - 7 - i);
        if (!hit) break;
        i = size_t(static_cast<const uint8_t*>(hit) - data);
        uint64_t code = 0;
        for (size_t k = 0; k < 8; ++k) code = (code << 8) | data[i + k];
        if (std::find(std::begin(kHeaders), std::end(kHeaders), code) == std::end(kHeaders)) continue;
        // A run of size bytes ends at the next start code's 'N' at the
        // latest, so the whole scan stays linear.
        uint64_t value = 0;
        for (size_t j = i + 8;; ++j) {
            const uint8_t byte = j < size ? data[j] : 0;
            value = (value << 7) + (byte & 127);
            if (!(byte & 128)) break;
        }
        if (value > uint64_t(INT32_MAX)) return false;
    }
    return true;
}

// The check above over a file, mapped rather than read.
bool NutFileHeaderSizesFit(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool fits = false;
    if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
        if (st.st_size == 0) {
            fits = true;
        } else if (void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0); map != MAP_FAILED) {
            fits = NutHeaderSizesFit(static_cast<const uint8_t*>(map), size_t(st.st_size));
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return fits;
}

HBINK OpenDecoder(BinkDecoder* d, const char* path) {
    // The engine logs nothing; a damaged file answers through BinkGetError.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    d->format = avformat_alloc_context();
    if (!d->format) {
        SetError("out of memory");
        FreeDecoder(d);
        return nullptr;
    }
    if (d->memory) {
        constexpr int kBuffer = 32768;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
        d->io = buffer ? avio_alloc_context(buffer, kBuffer, 0, d, ReadMemory, nullptr, SeekMemory) : nullptr;
        if (!d->io) {
            av_free(buffer);
            SetError("out of memory");
            FreeDecoder(d);
            return nullptr;
        }
        d->format->pb = d->io;
        d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // On failure the call frees the context itself.
    if (avformat_open_input(&d->format, path, nullptr, nullptr) < 0) {
        SetError("not a video file");
        FreeDecoder(d);
        return nullptr;
    }
    if (d->format->iformat && std::strcmp(d->format->iformat->name, "nut") == 0 &&
        !(d->memory ? NutHeaderSizesFit(d->memory, size_t(d->memorySize))
                    : NutFileHeaderSizesFit(path + std::strlen("file:")))) {
        SetError("not a video file");
        FreeDecoder(d);
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    if (avformat_find_stream_info(d->format, nullptr) < 0 ||
        (d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)) < 0 || !decoder) {
        SetError("no video stream");
        FreeDecoder(d);
        return nullptr;
    }
    AVStream* st = d->format->streams[d->stream];
    d->codec = avcodec_alloc_context3(decoder);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->codec || !d->packet || !d->frame || avcodec_parameters_to_context(d->codec, st->codecpar) < 0) {
        SetError("out of memory");
        FreeDecoder(d);
        return nullptr;
    }
    d->codec->thread_count = 1;  // the engine starts no threads
    // FFmpeg's probe fills the stream's parameters from the decoder it ran,
    // even from a keyframe header that then failed: a damaged FFV1 clip can
    // leave there a sample depth of, say, 11 bits. A version 0 frame stores
    // no depth and FFmpeg 5.1 takes that one, then writes through a plane it
    // never made. Without extradata FFV1 states its depth in each keyframe
    // (version 1) or has 8 bits (version 0), so the probe's figure goes.
    if (d->codec->codec_id == AV_CODEC_ID_FFV1 && d->codec->extradata_size == 0) d->codec->bits_per_raw_sample = 0;
    const uint32_t w = uint32_t(std::max(0, st->codecpar->width));
    const uint32_t h = uint32_t(std::max(0, st->codecpar->height));
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || avcodec_open2(d->codec, decoder, nullptr) < 0) {
        SetError("unsupported video size or codec");
        FreeDecoder(d);
        return nullptr;
    }
    const uint32_t frames = CountFrames(d);
    if (frames < 1 || !Rewind(d)) {
        SetError("the video holds no frames");
        FreeDecoder(d);
        return nullptr;
    }
    AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0) rate = AVRational{30, 1};
    d->period = 1.0 / av_q2d(rate);

    auto* bink = new BINK{};
    bink->Width = w;
    bink->Height = h;
    bink->Frames = frames;
    bink->FrameNum = 1;
    bink->FrameRate = uint32_t(rate.num);
    bink->FrameRateDiv = uint32_t(rate.den);
    bink->decoder = d;
    ++gOpenHandles;
    return bink;
}

// The held picture as one surface type, frame-sized, rows of width * bpp.
const uint8_t* Converted(BINK* bink, uint32_t type) {
    BinkDecoder* d = bink->decoder;
    if (d->delivered == 0 || !d->frame->data[0] || d->frame->width < 1 || d->frame->height < 1) return nullptr;
    if (d->convertedType == type && d->convertedFrame == d->delivered && !d->pictureChanged) return d->converted.data();
    const AVPixelFormat target = PixelFormatOf(type);
    // A picture whose size differs from the stream's is scaled to it.
    d->scaler = sws_getCachedContext(d->scaler, d->frame->width, d->frame->height, AVPixelFormat(d->frame->format),
                                     int(bink->Width), int(bink->Height), target, SWS_POINT, nullptr, nullptr, nullptr);
    if (!d->scaler) return nullptr;
    const int bpp = BytesPerPixel(type);
    // The scaler's vector code may store a few bytes past a row's end, and
    // so past the last row: the picture keeps its tight rows, with a row and
    // a vector's width of room behind it that nothing reads.
    constexpr size_t kScalerSlack = 64;
    d->converted.assign(size_t(bink->Width) * bink->Height * size_t(bpp) + size_t(bink->Width) * bpp + kScalerSlack, 0);
    uint8_t* planes[4] = {d->converted.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(bink->Width) * bpp, 0, 0, 0};
    if (sws_scale(d->scaler, d->frame->data, d->frame->linesize, 0, d->frame->height, planes, strides) <= 0)
        return nullptr;
    d->convertedType = type;
    d->convertedFrame = d->delivered;
    d->pictureChanged = false;
    return d->converted.data();
}

}  // namespace

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------
void* BinkOpenMiles(uintptr_t) {
    return nullptr;
}
void* BinkOpenDirectSound(uintptr_t) {
    return nullptr;
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t) {
    if (!open) {
        SetError("no sound system given");
        return 0;
    }
    if (gSoundFails) {
        SetError("sound device unavailable");
        return 0;
    }
    return 1;
}

void BinkSetSoundTrack(uint32_t, const uint32_t*) {}

const char* BinkGetError() {
    return gError;
}

HBINK BinkOpen(const char* name, uint32_t) {
    std::string path;
    if (!name || !vxfs::Resolve(name, path) || !vxfs::IsRegularFile(path.c_str())) {
        SetError("file not found");
        return nullptr;
    }
    // "file:" keeps a colon in the name from reading as a protocol.
    return OpenDecoder(new BinkDecoder, ("file:" + path).c_str());
}

HBINK BinkOpenMemory(const void* data, size_t size, uint32_t) {
    if (!data || size == 0 || size > size_t(INT64_MAX)) {
        SetError("empty memory image");
        return nullptr;
    }
    auto* d = new BinkDecoder;
    d->memory = static_cast<const uint8_t*>(data);
    d->memorySize = int64_t(size);
    return OpenDecoder(d, nullptr);
}

void BinkClose(HBINK bink) {
    if (!bink) return;
    FreeDecoder(bink->decoder);
    delete bink;
    --gOpenHandles;
}

void BinkGetSummary(HBINK bink, BINKSUMMARY* summary) {
    if (!bink || !summary) return;
    *summary = BINKSUMMARY{bink->Width, bink->Height, bink->Frames, bink->FrameRate, bink->FrameRateDiv};
}

int32_t BinkWait(HBINK bink) {
    if (!bink) return 1;
    BinkDecoder* d = bink->decoder;
    if (!d->running) return 0;
    return Now() >= d->runStart + double(d->runFrames) * d->period ? 0 : 1;
}

int32_t BinkDoFrame(HBINK bink) {
    if (!bink) return -1;
    BinkDecoder* d = bink->decoder;
    if (!d->running) {
        d->running = true;
        d->runStart = Now();
        d->runFrames = 0;
    }
    if (d->delivered == bink->FrameNum) return 0;
    if (d->delivered > bink->FrameNum && !Rewind(d)) return -1;
    while (d->delivered < bink->FrameNum)
        if (!DecodeNext(d)) return -1;
    return 0;
}

void BinkNextFrame(HBINK bink) {
    if (!bink) return;
    bink->FrameNum = bink->FrameNum >= bink->Frames ? 1 : bink->FrameNum + 1;
    ++bink->decoder->runFrames;
}

void BinkGoto(HBINK bink, uint32_t frame, int32_t) {
    if (!bink || frame < 1 || frame > bink->Frames) return;
    bink->FrameNum = frame;
    bink->decoder->running = false;  // pacing starts again from here
    BinkDoFrame(bink);
}

int32_t BinkGetRects(HBINK bink, uint32_t) {
    if (!bink) return 0;
    BinkDecoder* d = bink->decoder;
    bink->NumRects = d->delivered > 0 ? 1 : 0;
    if (bink->NumRects) bink->FrameRects[0] = BINKRECT{0, 0, int32_t(bink->Width), int32_t(bink->Height)};
    return bink->NumRects;
}

int32_t BinkCopyToBufferRect(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                             uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh, uint32_t flags) {
    const uint32_t type = flags & BINKSURFACEMASK;
    const int bpp = BytesPerPixel(type);
    if (!bink || !dest || bpp == 0 || pitch < bpp) return -1;
    const uint8_t* picture = Converted(bink, type);
    if (!picture) return 0;  // nothing decoded yet: the destination keeps its pixels
    // The source rectangle within the frame, then within the destination.
    if (sx >= bink->Width || sy >= bink->Height) return 0;
    uint64_t cols = std::min<uint64_t>(sw, bink->Width - sx);
    uint64_t rows = std::min<uint64_t>(sh, bink->Height - sy);
    const uint64_t destCols = uint64_t(pitch) / uint64_t(bpp);
    if (x >= destCols || y >= destHeight) return 0;
    cols = std::min<uint64_t>(cols, destCols - x);
    rows = std::min<uint64_t>(rows, destHeight - y);
    auto* out = static_cast<uint8_t*>(dest) + uint64_t(y) * uint64_t(pitch) + uint64_t(x) * uint64_t(bpp);
    const size_t srcPitch = size_t(bink->Width) * size_t(bpp);
    const uint8_t* in = picture + size_t(sy) * srcPitch + size_t(sx) * size_t(bpp);
    for (uint64_t r = 0; r < rows; ++r)
        std::memcpy(out + r * uint64_t(pitch), in + r * srcPitch, size_t(cols) * size_t(bpp));
    return 0;
}

int32_t BinkCopyToBuffer(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                         uint32_t flags) {
    if (!bink) return -1;
    return BinkCopyToBufferRect(bink, dest, pitch, destHeight, x, y, 0, 0, bink->Width, bink->Height, flags);
}

void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume) {
    if (bink && track < kTracks) bink->decoder->volume[track] = volume;
}

namespace vxbink {

void SetTestClock(double seconds) {
    gTestClock = true;
    gTestSeconds = seconds;
}

void UseSystemClock() {
    gTestClock = false;
}

void SetSoundSystemFails(bool fails) {
    gSoundFails = fails;
}

int32_t GetVolume(HBINK bink, uint32_t track) {
    return bink && track < kTracks ? bink->decoder->volume[track] : -1;
}

int32_t OpenHandleCount() {
    return gOpenHandles;
}

}  // namespace vxbink
