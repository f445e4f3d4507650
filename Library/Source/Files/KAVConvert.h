// The writer's hook for turning BMP, TGA, PNG and JPG members into DDS
// textures as they are added. The converter needs the renderer and the image
// library, which this layer may not reach, so the layer that owns them
// installs it (the engine core does, for as long as it runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ImageConversion {
    Converted,  // the output holds the member's DDS data
    Failed,     // nothing usable was made; the write fails
};

// Converts source into the bytes of a DDS file, put in output (emptied
// beforehand by the caller). entryFlags carry the member type and its DXT
// request bits; writeFlags the write's KAVW_DXT and KAVW_MIPCHAIN. The writer
// calls it on its worker threads, several members at once, each thread with
// an output of its own; what it reports goes to that thread's error record.
using ImageConverter = ImageConversion (*)(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                           std::vector<uint8_t>& output);

// Installs the converter (null removes it) and returns the one before.
ImageConverter SetImageConverter(ImageConverter converter);

// Runs the installed converter. Without one the member cannot be converted:
// storing the image under a ".DDS" name would be a lie, so it fails.
ImageConversion ConvertImageMember(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                   std::vector<uint8_t>& output);

// A converted member's name: the found name up to its first "." and ".DDS".
std::string DdsMemberName(const char* name);
