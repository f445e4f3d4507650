// Where the levels of a DDS file lie, as the engine reads them itself to copy
// stored levels straight into device levels. Sizes are counted in 64 bits and
// every header value is checked before it is used, so no layout that passes
// ReadDDSLayout can point outside a file whose size equals FileBytes().
#pragma once

#include <cstdint>

class DDSLayout {
public:
    static constexpr uint32_t kHeaderBytes = 128;  // magic and header
    static constexpr uint32_t kMaxSide = 16384;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;        // header count; 0 there means one level
    uint32_t bitsPerPixel = 0;  // header RGB bit count
    uint32_t faces = 1;         // 6 for a cube map
    uint32_t blockBytes = 0;    // 8 (DXT1) or 16 (DXT2-5); 0 when uncompressed
    uint32_t pixelBytes = 0;    // bytes per pixel of uncompressed data

    uint32_t LevelWidth(uint32_t level) const { return Shrink(width, level); }
    uint32_t LevelHeight(uint32_t level) const { return Shrink(height, level); }
    // Bytes of one face's level: 4x4 blocks for DXT data, packed rows otherwise.
    uint64_t LevelBytes(uint32_t level) const;
    uint64_t FaceBytes() const;
    // Offset from the start of the file of one face's level.
    uint64_t LevelOffset(uint32_t face, uint32_t level) const;
    // The exact size a file of this layout has.
    uint64_t FileBytes() const;

private:
    static uint32_t Shrink(uint32_t size, uint32_t level) {
        const uint32_t s = level < 32 ? size >> level : 0;
        return s ? s : 1;
    }
};

// Reads width, height, level count and bit count from a DDS header and checks
// them: false when the data is shorter than the header, lacks the "DDS "
// magic, has a side of 0 or above kMaxSide, or more levels than its chain.
// The caller then sets faces, blockBytes and pixelBytes from what the image
// library reports for the file.
bool ReadDDSLayout(const uint8_t* data, uint64_t size, DDSLayout* out);

// Fills faces, blockBytes and pixelBytes: block sizes by the format's code,
// else pixelBytes when given (non-zero), else the header's whole bytes per
// pixel. False when no size per pixel or block is known.
bool SetDDSFormat(DDSLayout* layout, int32_t pixelFormatCode, uint32_t pixelBytes, bool cube);
