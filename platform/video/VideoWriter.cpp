/*
 * Encodes a video one frame at a time and muxes it into a file. WriteVideoFile builds the muxer,
 * stream and encoder, writes the header, then for each frame fills one reused picture from the
 * caller's function, sends it to the encoder and has Drain pass finished packets to the muxer. A
 * last null frame flushes the encoder before the trailer is written. Writer owns the FFmpeg
 * objects, so an early return through Fail releases whatever exists by then.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Members not yet allocated are null, which the av free calls accept. The output must be
    // closed first, because avformat_free_context does not close pb.
    ~Writer() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

bool Drain(Writer& w, AVStream* st) {
    for (;;) {
        const int r = avcodec_receive_packet(w.codec, w.packet);
        // EAGAIN means the encoder wants another frame and EOF that the flush is complete; both
        // end the loop successfully.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        // The muxer may have picked its own time base while writing the header: frame 3 at 25 fps
        // becomes 120 if the stream counts milliseconds.
        av_packet_rescale_ts(w.packet, w.codec->time_base, st->time_base);
        w.packet->stream_index = st->index;
        if (av_interleaved_write_frame(w.format, w.packet) < 0) return false;
    }
}

}  // namespace

bool WriteVideoFile(const std::string& path, const VideoWriteSettings& video, const VideoPixelFunction& pixel,
                    std::string* error) {
    // No frames at all is a video too: a stream with its header only.
    if (video.width <= 0 || video.height <= 0 || video.frames < 0 || video.fps <= 0 || !pixel)
        return Fail(error, "no picture size, frame count or rate");
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, video.container, path.c_str()) < 0 || !w.format)
        return Fail(error, "no such container");
    const AVCodec* encoder = avcodec_find_encoder_by_name(video.codec);
    if (!encoder) return Fail(error, "no such encoder");
    AVStream* st = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    if (!st || !w.codec) return Fail(error, "out of memory");
    w.codec->width = video.width;
    w.codec->height = video.height;
    // One tick is one frame, so the frame index serves directly as pts.
    w.codec->time_base = AVRational{1, video.fps};
    w.codec->framerate = AVRational{video.fps, 1};
    w.codec->pix_fmt = AV_PIX_FMT_BGRA;
    w.codec->gop_size = 1;
    w.codec->thread_count = 1;
    // Has to be set before avcodec_open2, which produces the global header.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.codec, encoder, nullptr) < 0) return Fail(error, "encoder refuses BGRA");
    if (avcodec_parameters_from_context(st->codecpar, w.codec) < 0) return Fail(error, "parameters");
    st->time_base = w.codec->time_base;
    st->avg_frame_rate = w.codec->framerate;
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(error, "cannot write the file");
    if (avformat_write_header(w.format, nullptr) < 0) return Fail(error, "header");

    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.frame || !w.packet) return Fail(error, "out of memory");
    w.frame->format = AV_PIX_FMT_BGRA;
    w.frame->width = video.width;
    w.frame->height = video.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(error, "frame buffer");
    for (int f = 0; f < video.frames; ++f) {
        // The encoder may still hold a reference to the previous picture; this gives the frame a
        // buffer of its own in that case.
        if (av_frame_make_writable(w.frame) < 0) return Fail(error, "frame buffer");
        for (int y = 0; y < video.height; ++y) {
            // linesize can exceed width * 4 because of padding.
            uint8_t* row = w.frame->data[0] + y * w.frame->linesize[0];
            for (int x = 0; x < video.width; ++x) {
                const uint32_t p = pixel(f, x, y);
                // BGRA in memory order: 0xFF102030 is stored as 30 20 10 FF.
                row[x * 4 + 0] = uint8_t(p);
                row[x * 4 + 1] = uint8_t(p >> 8);
                row[x * 4 + 2] = uint8_t(p >> 16);
                row[x * 4 + 3] = uint8_t(p >> 24);
            }
        }
        w.frame->pts = f;
        if (avcodec_send_frame(w.codec, w.frame) < 0 || !Drain(w, st)) return Fail(error, "encoding");
    }
    if (avcodec_send_frame(w.codec, nullptr) < 0 || !Drain(w, st)) return Fail(error, "encoding");
    if (av_write_trailer(w.format) < 0) return Fail(error, "trailer");
    return true;
}
