/*
 * Keeps one process-wide image converter, hands image members to it, and derives the names
 * converted members are stored under.
 */
#include "KAVConvert.h"

#include <atomic>
#include <cstring>

#include "ErrorReporter.h"

namespace {
std::atomic<ImageConverter> gConverter{nullptr};
}

ImageConverter SetImageConverter(ImageConverter converter) {
    return gConverter.exchange(converter);
}

ImageConversion ConvertImageMember(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                   std::vector<uint8_t>& output) {
    // Loaded once, so the pointer tested is the one called, even if SetImageConverter swaps it
    // meanwhile.
    const ImageConverter converter = gConverter.load();
    if (!converter) {
        ErrorReporter::ReportError(VX_FAIL, "No texture converter is running for %s", source);
        return ImageConversion::Failed;
    }
    return converter(source, entryFlags, writeFlags, output);
}

std::string DdsMemberName(const char* name) {
    const char* dot = std::strchr(name, '.');
    // "wall.old.tga" gives "wall.DDS"; a name without a dot is kept whole.
    std::string stem = dot ? std::string(name, dot) : std::string(name);
    return stem + ".DDS";
}
