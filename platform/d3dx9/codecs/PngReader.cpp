// PNG files through libpng: every colour type and depth, interlaced or not,
// tRNS turned into alpha. CRCs are checked on every chunk, sides are limited
// by png_set_user_limits and ancillary chunks by png_set_chunk_malloc_max.
// Plain 8-bit RGB and RGBA take a faster way first (below).
//
// libpng reports errors by longjmp. Everything that owns memory lives in a
// PngJob outside the frame that calls setjmp, so a jump skips no destructor
// and leaks nothing.
#include "CodecSupport.h"
#include "ImageCodecs.h"

#include <emmintrin.h>
#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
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

// ---- Plain 8-bit RGB and RGBA -------------------------------------------------
//
// Most files are 8-bit RGB or RGBA without interlacing. For those the whole
// image data is inflated in one go by libdeflate and unfiltered here (Paeth's
// filter a pixel at a time in vector lanes), about twice as fast as libpng's
// row-by-row path. Anything else, and any file this path finds wrong in any
// way, goes to libpng, which decides and reports; so this path only ever
// gives what libpng would have.

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsType(const uint8_t* p, const char* type) {
    return std::memcmp(p, type, 4) == 0;
}

// The ancillary chunks this path passes over; others go to libpng.
bool IsSkippedAncillary(const uint8_t* type) {
    static const char* const kTypes[] = {"gAMA", "sRGB", "cHRM", "iCCP", "pHYs", "tEXt",
                                         "zTXt", "iTXt", "tIME", "bKGD", "sBIT"};
    for (const char* t : kTypes)
        if (IsType(type, t)) return true;
    return false;
}

// A pixel of 3 or 4 bytes in the low lanes of a vector, and back.
template <size_t kBpp>
inline __m128i LoadPixel(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, kBpp);
    return _mm_cvtsi32_si128(int(v));
}
template <size_t kBpp>
inline void StorePixel(uint8_t* p, __m128i v) {
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bytes, kBpp);
}

// Paeth's predictor, a pixel at a time with its bytes side by side in 16-bit
// lanes: of left (a), above (b) and upper left (c), the one nearest to
// a + b - c, ties going to a, then b.
template <size_t kBpp>
void UnpaethRow(uint8_t* row, const uint8_t* prior, size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < bytes; i += kBpp) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<kBpp>(prior + i), zero);
        __m128i pa = _mm_sub_epi16(b, c);  // p - a
        __m128i pb = _mm_sub_epi16(a, c);  // p - b
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
        pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
        pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i isA = _mm_cmpeq_epi16(smallest, pa), isB = _mm_cmpeq_epi16(smallest, pb);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
        const __m128i nearest = _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, bOrC));
        const __m128i x = _mm_add_epi8(LoadPixel<kBpp>(row + i), _mm_packus_epi16(nearest, nearest));
        StorePixel<kBpp>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}

// The left neighbour added, a pixel at a time.
template <size_t kBpp>
void UnsubRow(uint8_t* row, size_t bytes) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < bytes; i += kBpp) {
        a = _mm_add_epi8(LoadPixel<kBpp>(row + i), a);
        StorePixel<kBpp>(row + i, a);
    }
}

// The mean of left and above (rounded down) added, a pixel at a time.
template <size_t kBpp>
void UnaverageRow(uint8_t* row, const uint8_t* prior, size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    for (size_t i = 0; i < bytes; i += kBpp) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<kBpp>(prior + i), zero);
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        const __m128i x = _mm_add_epi8(LoadPixel<kBpp>(row + i), _mm_packus_epi16(mean, mean));
        StorePixel<kBpp>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
    }
}

// Undoes one row's filter in place; prior is the row above, unfiltered (all
// zero for the first). False for an unknown filter.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
    switch (filter) {
        case 0: return true;
        case 1:
            if (bpp == 4)
                UnsubRow<4>(row, bytes);
            else
                UnsubRow<3>(row, bytes);
            return true;
        case 2:
            for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + prior[i]);
            return true;
        case 3:
            if (bpp == 4)
                UnaverageRow<4>(row, prior, bytes);
            else
                UnaverageRow<3>(row, prior, bytes);
            return true;
        case 4:
            if (bpp == 4)
                UnpaethRow<4>(row, prior, bytes);
            else
                UnpaethRow<3>(row, prior, bytes);
            return true;
        default: return false;
    }
}

// Ok with the picture, or false: libpng is to read the file.
bool ReadPlainPng(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage& out) {
    size_t at = 8;
    auto chunkFits = [&] { return at + 12 <= size && BigEndian32(data + at) <= size - at - 12; };
    auto crcHolds = [&](uint32_t len) {
        return libdeflate_crc32(0, data + at + 4, len + 4) == BigEndian32(data + at + 8 + len);
    };
    if (!chunkFits() || BigEndian32(data + at) != 13 || !IsType(data + at + 4, "IHDR") || !crcHolds(13)) return false;
    const uint8_t* ihdr = data + at + 8;
    const uint32_t w = BigEndian32(ihdr), h = BigEndian32(ihdr + 4);
    const uint8_t depth = ihdr[8], colorType = ihdr[9];
    if (depth != 8 || (colorType != 2 && colorType != 6) || ihdr[10] || ihdr[11] || ihdr[12]) return false;
    if (!w || !h || w > kMaxImageSide || h > kMaxImageSide) return false;
    if (!codec::FileJustifies(uint64_t(w) * h, size, kPngPixelsPerByte)) return false;
    at += 12 + 13;

    // The image data, in one piece when it comes in one chunk.
    const uint8_t* packed = nullptr;
    size_t packedSize = 0;
    std::vector<uint8_t> joined;
    bool idatEnded = false;
    for (;;) {
        if (!chunkFits()) return false;
        const uint32_t len = BigEndian32(data + at);
        const uint8_t* type = data + at + 4;
        if (!crcHolds(len)) return false;
        if (IsType(type, "IEND")) {
            if (len != 0) return false;
            break;
        }
        if (IsType(type, "IDAT")) {
            if (idatEnded) return false;
            if (!packed && joined.empty()) {
                packed = data + at + 8;
                packedSize = len;
            } else {
                if (joined.empty()) joined.assign(packed, packed + packedSize);
                joined.insert(joined.end(), data + at + 8, data + at + 8 + len);
            }
        } else {
            if (packed) idatEnded = true;
            if (!IsSkippedAncillary(type)) return false;
        }
        at += 12 + len;
    }
    if (!packed) return false;
    if (!joined.empty()) {
        packed = joined.data();
        packedSize = joined.size();
    }

    const size_t bpp = colorType == 6 ? 4 : 3;
    const size_t rowBytes = size_t(w) * bpp;
    const size_t rawSize = (rowBytes + 1) * h;
    // The inflated rows' room is kept on the thread for the next picture:
    // pictures read one after another would otherwise hand its pages back
    // to the system and fault them in again, each time. Only room up to a
    // bound is kept, and none of a picture larger than that.
    constexpr size_t kKeptRawBytes = size_t(8) << 20;
    thread_local std::unique_ptr<uint8_t[]> kept;
    thread_local size_t keptSize = 0;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* rawBytes = nullptr;
    if (rawSize <= kKeptRawBytes) {
        if (keptSize < rawSize) {
            kept.reset(new (std::nothrow) uint8_t[rawSize]);
            keptSize = kept ? rawSize : 0;
        }
        rawBytes = kept.get();
    } else {
        own.reset(new (std::nothrow) uint8_t[rawSize]);
        rawBytes = own.get();
    }
    if (!rawBytes) return false;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return false;
    size_t used = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(inflater, packed, packedSize, rawBytes, rawSize, &used, nullptr);
    libdeflate_free_decompressor(inflater);
    if (r != LIBDEFLATE_SUCCESS || used != packedSize) return false;

    ArgbImage image(w, h);
    std::vector<uint8_t> zeros(rowBytes, 0);
    const uint8_t* prior = zeros.data();
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* line = rawBytes + size_t(y) * (rowBytes + 1);
        if (!Unfilter(line[0], line + 1, prior, rowBytes, bpp)) return false;
        const uint8_t* p = line + 1;
        uint32_t* dst = &image.At(0, y);
        if (bpp == 4) {
            // R and B change places; written so that it vectorises.
            for (uint32_t x = 0; x < w; ++x, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                dst[x] = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
            }
        } else {
            for (uint32_t x = 0; x < w; ++x, p += 3)
                dst[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
        prior = line + 1;
    }
    header.width = w;
    header.height = h;
    header.format = colorType == 6 ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    header.fileFormat = D3DXIFF_PNG;
    out = std::move(image);
    return true;
}

}  // namespace

Status ReadPng(const uint8_t* data, size_t size, ImageHeader& header, ArgbImage* out) {
    static_assert(std::endian::native == std::endian::little, "BGRA bytes are A8R8G8B8 only on little-endian");
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return Status::InvalidData;
    if (out && ReadPlainPng(data, size, header, *out)) return Status::Ok;
    // libpng allocates what a chunk claims before reading it: a chunk that
    // claims more than the file holds up to IEND is damage, refused here.
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = BigEndian32(data + at);
        if (length > size - at - 8) return Status::InvalidData;
        if (IsType(data + at + 4, "IEND")) break;
        at += 12 + size_t(length);
    }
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
