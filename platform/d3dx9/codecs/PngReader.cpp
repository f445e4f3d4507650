// PNG files through libpng: every colour type and depth, interlaced or not,
// tRNS turned into alpha. CRCs are checked on every chunk, sides are limited
// by png_set_user_limits and ancillary chunks by png_set_chunk_malloc_max.
//
// libpng reports errors by longjmp. Everything that owns memory lives in a
// PngJob outside the frame that calls setjmp, so a jump skips no destructor
// and leaks nothing.
#include "CodecSupport.h"
#include "ImageCodecs.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace vxd3dx {

namespace {

// deflate expands by at most 1032 to 1, and the smallest pixel is one bit.
constexpr uint64_t kPngPixelsPerByte = 1032 * 8;
// Room for text, colour profiles and the like, beyond the file's own size.
constexpr size_t kChunkAllowance = size_t(8) << 20;

struct PngJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    ImageHeader header;
    ArgbImage* out = nullptr;  // null: header only
    ArgbImage image;
    std::vector<png_bytep> rows;
};

void ReadBytes(png_structp png, png_bytep dst, size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->size - job->pos) png_error(png, "file ends early");
    std::memcpy(dst, job->data + job->pos, length);
    job->pos += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

D3DFORMAT FormatOf(int colorType, bool trns) {
    switch (colorType) {
        case PNG_COLOR_TYPE_PALETTE: return D3DFMT_P8;
        case PNG_COLOR_TYPE_GRAY: return trns ? D3DFMT_A8L8 : D3DFMT_L8;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return D3DFMT_A8L8;
        case PNG_COLOR_TYPE_RGB: return trns ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
        case PNG_COLOR_TYPE_RGB_ALPHA: return D3DFMT_A8R8G8B8;
        default: return D3DFMT_UNKNOWN;
    }
}

// Runs inside the setjmp frame: only plain values and the job pointer here.
bool Decode(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, job->size + kChunkAllowance);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(png, job, ReadBytes);
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    job->header.width = w;
    job->header.height = h;
    job->header.format = FormatOf(colorType, trns);
    job->header.fileFormat = D3DXIFF_PNG;
    if (!w || !h || w > kMaxImageSide || h > kMaxImageSide || job->header.format == D3DFMT_UNKNOWN) return false;
    if (!codec::FileJustifies(uint64_t(w) * h, job->size, kPngPixelsPerByte)) return false;
    if (!job->out) return true;

    // Everything to 8-bit BGRA, which in memory is our A8R8G8B8.
    png_set_expand(png);  // palette, grey under 8 bits and tRNS
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) return false;

    job->image = ArgbImage(w, h);
    job->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = reinterpret_cast<png_bytep>(&job->image.At(0, y));
    png_read_image(png, job->rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

Status ReadPng(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    static_assert(std::endian::native == std::endian::little, "BGRA bytes are A8R8G8B8 only on little-endian");
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return Status::InvalidData;
    PngJob job;
    job.data = data;
    job.size = size;
    job.out = out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
    if (!png) return Status::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Status::OutOfMemory;
    }
    const bool ok = Decode(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return Status::InvalidData;
    header = job.header;
    if (out) *out = std::move(job.image);
    return Status::Ok;
}

}  // namespace vxd3dx
