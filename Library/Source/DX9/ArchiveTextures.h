// Image members of an archive turned into DDS textures while the archive is
// written: the converter the engine core installs in the writer's hook
// (KAVConvert.h). It runs the image library on the renderer's device, only as
// a factory of system-memory textures; nothing is drawn.
//
// The texture's format, with KAVW_DXT and both sides a power of two (1 to
// 4096): the entry's DXT request (the lowest bit when several are set), or by
// itself DXT1 for R8G8B8 and X8R8G8B8 sources, DXT5 for A8R8G8B8 sources and
// the source's own format otherwise. Without them the source's format, DXT1
// sources becoming R8G8B8 and DXT3 to DXT5 sources A8R8G8B8. Formats the
// engine cannot read back from a DDS file (palette, luminance) become
// X8R8G8B8, or A8R8G8B8 when they carry alpha.
//
// Sources of one level become a texture of one level, or of the full chain
// with KAVW_MIPCHAIN; opaque magenta is keyed to transparent black first and
// smaller levels are made with the triangle filter. Sources with several
// levels keep the library's defaults; cube maps are passed on unchanged.
// Images whose sides are not powers of two become one DDS surface of their
// own size, in an uncompressed format.
#pragma once

#include <cstdint>
#include <vector>

#include "D3D9Types.h"
#include "KAVConvert.h"

// True for 1, 2, 4, ... 4096.
bool IsConvertibleSide(uint32_t side);

// The format a converted member gets (see above).
D3DFORMAT ConvertedFormat(D3DFORMAT source, uint32_t entryFlags, uint32_t writeFlags, bool powerOfTwo);

// The converter: uses the current renderer's device; without one it reports
// an error and makes nothing. Several may run at once on the archive
// writer's threads: each makes, fills, saves and releases textures of its
// own in system memory, which the device allows from any thread.
ImageConversion ConvertArchiveImage(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                    std::vector<uint8_t>& output);
