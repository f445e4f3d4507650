/*
 * Tells image formats apart by reading at most the first 128 bytes of a file and matching
 * signatures in turn, with TGA judged last by the plausibility of its fields. For DDS, a
 * capability word in the header also decides between plain, cube and volume texture. The caller's
 * struct is written only on success, so a false return leaves it as it was.
 */
#include "ImageFileKind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "WinPath.h"

namespace {

constexpr size_t kDdsHeaderEnd = 128;  // "DDS " and the 124-byte header
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
constexpr uint32_t kDdsCaps2Volume = 0x200000;

// Assembles little-endian bytes whatever the host's byte order; the casts come before the shifts
// so that a high top byte cannot overflow a signed int. 7C 00 00 00 gives 124.
uint32_t U32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// TGA files carry no signature; their header fields must be plausible.
bool LooksLikeTga(const uint8_t* h, size_t n)
{
    if (n < 18) return false;
    uint8_t colorMapType = h[1], imageType = h[2], depth = h[16];
    bool typeOk = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 ||
                  imageType == 11;
    bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    uint16_t width = uint16_t(h[12] | h[13] << 8), height = uint16_t(h[14] | h[15] << 8);
    // A colour-map type over 1 fails, which also keeps out the signatures tested earlier: the M of
    // BM is 77.
    return colorMapType <= 1 && typeOk && depthOk && width && height;
}

}  // namespace

bool ReadImageFileKind(const char* file, ImageFileKind* out)
{
    if (!file || !out) return false;
    FILE* fp = vxfs::Open(file, "rb");
    if (!fp) return false;
    uint8_t h[kDdsHeaderEnd] = {};
    size_t n = std::fread(h, 1, sizeof h, fp);
    std::fclose(fp);

    ImageFileKind kind;
    kind.resourceType = kResourceTexture;
    if (n >= 4 && std::memcmp(h, "DDS ", 4) == 0) {
        if (n < kDdsHeaderEnd || U32At(h + 4) != 124) return false;
        // Skips the 4-byte signature and 108 header bytes, so the word sits at file offset 112,
        // inside the 128 bytes the check above has made sure of.
        uint32_t caps2 = U32At(h + 4 + 108);
        kind.fileFormat = kImageFileDDS;
        if (caps2 & kDdsCaps2Cubemap)
            kind.resourceType = kResourceCubeTexture;
        else if (caps2 & kDdsCaps2Volume)
            kind.resourceType = kResourceVolumeTexture;
    } else if (n >= 2 && h[0] == 'B' && h[1] == 'M') {
        kind.fileFormat = kImageFileBMP;
    } else if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) {
        kind.fileFormat = kImageFileJPG;
    } else if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) {
        kind.fileFormat = kImageFilePNG;
    } else if (n >= 2 && h[0] == 'P' && (h[1] == '3' || h[1] == '6')) {
        kind.fileFormat = kImageFilePPM;
    } else if (n >= 2 && h[0] == 'P' && (h[1] == 'F' || h[1] == 'f')) {
        kind.fileFormat = kImageFilePFM;
    } else if (n >= 10 && std::memcmp(h, "#?RADIANCE", 10) == 0) {
        kind.fileFormat = kImageFileHDR;
    } else if (LooksLikeTga(h, n)) {
        kind.fileFormat = kImageFileTGA;
    } else {
        return false;
    }
    *out = kind;
    return true;
}
