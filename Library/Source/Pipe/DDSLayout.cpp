/*
 * Computes the place and size of every face and level in a DDS file from a few header fields.
 * ReadDDSLayout fills a layout only after its checks pass, SetDDSFormat then adds the face count
 * and the bytes per block or pixel, and the size methods need both steps first. Until the second
 * step each level counts as 0 bytes.
 */
#include "DDSLayout.h"

#include "PixelFormatSizes.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Counts the levels of a full chain down to 1x1 by halving the longer side: 8x2 goes 8, 4, 2, 1
// and gives 4.
uint32_t ChainLength(uint32_t width, uint32_t height) {
    uint32_t side = width > height ? width : height;
    uint32_t n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

uint64_t DDSLayout::LevelBytes(uint32_t level) const {
    const uint64_t w = LevelWidth(level), h = LevelHeight(level);
    // Sides round up to whole blocks, so a 2x2 level with blockBytes 8 still takes 1 * 1 * 8 = 8
    // bytes.
    if (blockBytes) return ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    return w * h * pixelBytes;
}

uint64_t DDSLayout::FaceBytes() const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) total += LevelBytes(i);
    return total;
}

uint64_t DDSLayout::LevelOffset(uint32_t face, uint32_t level) const {
    // Each face stores its whole chain before the next face starts.
    uint64_t offset = kHeaderBytes + uint64_t(face) * FaceBytes();
    for (uint32_t i = 0; i < level && i < levels; ++i) offset += LevelBytes(i);
    return offset;
}

uint64_t DDSLayout::FileBytes() const {
    return kHeaderBytes + uint64_t(faces) * FaceBytes();
}

bool ReadDDSLayout(const uint8_t* data, uint64_t size, DDSLayout* out) {
    if (!data || !out || size < DDSLayout::kHeaderBytes) return false;
    if (ReadU32(data) != 0x20534444u) return false;  // "DDS "
    DDSLayout layout;
    layout.height = ReadU32(data + 12);
    layout.width = ReadU32(data + 16);
    layout.levels = ReadU32(data + 28);
    layout.bitsPerPixel = ReadU32(data + 88);
    if (layout.levels == 0) layout.levels = 1;
    if (layout.width == 0 || layout.height == 0) return false;
    if (layout.width > DDSLayout::kMaxSide || layout.height > DDSLayout::kMaxSide) return false;
    if (layout.levels > ChainLength(layout.width, layout.height)) return false;
    *out = layout;
    return true;
}

bool SetDDSFormat(DDSLayout* layout, int32_t pixelFormatCode, uint32_t pixelBytes, bool cube) {
    layout->faces = cube ? 6 : 1;
    layout->blockBytes = DXTBlockBytes(pixelFormatCode);
    layout->pixelBytes = 0;
    if (layout->blockBytes) return true;
    if (pixelBytes) {
        layout->pixelBytes = pixelBytes;
    } else if (layout->bitsPerPixel % 8 == 0 && layout->bitsPerPixel <= 128) {
        layout->pixelBytes = layout->bitsPerPixel / 8;
    }
    return layout->pixelBytes != 0;
}
