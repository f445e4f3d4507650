#include "KAVConvert.h"

#include <cstring>

ImageConversion ConvertImageMember(const char*, uint32_t, uint32_t, const char*) {
    // Texture conversion is not built yet; members keep their image data.
    return ImageConversion::Unavailable;
}

std::string DdsMemberName(const char* name) {
    const char* dot = std::strchr(name, '.');
    std::string stem = dot ? std::string(name, dot) : std::string(name);
    return stem + ".DDS";
}
