// JPG files through libjpeg-turbo: grey, colour (YCbCr or RGB), CMYK and
// YCCK, baseline or progressive. Colour and grey decode straight into BGRA
// (libjpeg-turbo's extended colour space); CMYK is converted here.
//
// libjpeg reports errors through its error manager; ours longjmps back, and
// everything that owns memory lives in a JpgJob outside the setjmp frame.
#include "CodecSupport.h"
#include "ImageCodecs.h"
#include "JpegTables.h"

#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace vxd3dx {

namespace {

// Every 8x8 block of every scan costs at least one bit of its DC code, so a
// byte of a real file describes at most 512 pixels; twice that is allowed.
constexpr uint64_t kJpgPixelsPerByte = 1024;

struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
// Level -1 is a warning about damaged data (a file cut short, a stray
// marker): libjpeg would go on with grey filler, but a load it cannot finish
// honestly fails.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) OnError(cinfo);
}

struct JpgJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    ImageHeader header;
    ArgbImage* out = nullptr;  // null: header only
    ArgbImage image;
    std::vector<uint8_t> cmykRow;
};

// Adobe's CMYK files store the inks inverted (255 = no ink); others store
// them plainly.
uint32_t FromCmyk(const uint8_t* s, bool inverted) {
    uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    return MakeArgb(255, (c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
}

// Runs inside the setjmp frame: only plain values and the job pointer here.
bool Decode(jpeg_decompress_struct* cinfo, ErrorJump* err, JpgJob* job) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, job->data, static_cast<unsigned long>(job->size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
    const uint32_t w = cinfo->image_width, h = cinfo->image_height;
    job->header.width = w;
    job->header.height = h;
    job->header.format = D3DFMT_R8G8B8;
    job->header.fileFormat = D3DXIFF_JPG;
    if (!w || !h || w > kMaxImageSide || h > kMaxImageSide) return false;
    if (!codec::FileJustifies(uint64_t(w) * h, job->size, kJpgPixelsPerByte)) return false;
    if (!job->out) return true;

    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != w || cinfo->output_height != h || cinfo->output_components != 4) return false;
    job->image = ArgbImage(w, h);
    if (cmyk) job->cmykRow.resize(size_t(w) * 4);
    const bool inverted = cinfo->saw_Adobe_marker;
    if (cmyk) {
        while (cinfo->output_scanline < h) {
            const uint32_t y = cinfo->output_scanline;
            JSAMPROW row = job->cmykRow.data();
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
            for (uint32_t x = 0; x < w; ++x) job->image.At(x, y) = FromCmyk(&job->cmykRow[size_t(x) * 4], inverted);
        }
    } else {
        // Whole MCU rows at a time: the decoder then writes straight into the
        // picture instead of through its own one-row buffer.
        JSAMPROW rows[16];
        while (cinfo->output_scanline < h) {
            const uint32_t y = cinfo->output_scanline;
            const uint32_t n = std::min<uint32_t>(16, h - y);
            for (uint32_t i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(&job->image.At(0, y + i));
            if (jpeg_read_scanlines(cinfo, rows, n) == 0) return false;
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

Status ReadJpg(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8 || !JpegHuffmanTablesFit(data, size))
        return Status::InvalidData;
    JpgJob job;
    job.data = data;
    job.size = size;
    job.out = out;
    jpeg_decompress_struct cinfo{};
    ErrorJump err{};
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = OnError;
    err.manager.emit_message = OnMessage;
    const bool ok = Decode(&cinfo, &err, &job);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return Status::InvalidData;
    header = job.header;
    if (out) *out = std::move(job.image);
    return Status::Ok;
}

}  // namespace vxd3dx
