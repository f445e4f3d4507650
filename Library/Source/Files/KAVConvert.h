// The writer's hook for turning BMP, TGA, PNG and JPG members into DDS
// textures as they are added.
#pragma once

#include <cstdint>
#include <string>

enum class ImageConversion {
    Unavailable,  // no converter: the member is stored as it is
    Converted,    // the output file holds the member's DDS data
    Failed,       // the image could not be converted; the write fails
};

// Converts source into a DDS file at outputPath (removed beforehand by the
// caller). entryFlags carry the member type and its DXT request bits.
ImageConversion ConvertImageMember(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                   const char* outputPath);

// A converted member's name: the found name up to its first "." and ".DDS".
std::string DdsMemberName(const char* name);
