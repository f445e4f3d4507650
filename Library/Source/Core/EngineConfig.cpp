/*
 * Stores the start-up settings a program fills in before the engine is created. The setters
 * overwrite plain fields without checking them, so limits with a minimum above the maximum are
 * kept as given.
 */
#include "EngineConfig.h"

#include <cstring>

namespace {
// A null text becomes an empty string, and one longer than 255 characters is cut there, so the
// terminator fits.
void CopyText(char (&field)[EngineConfig::kMaxText + 1], const char* text) {
    // The last byte stays the terminator from construction.
    size_t n = text ? strnlen(text, EngineConfig::kMaxText) : 0;
    std::memcpy(field, text ? text : "", n);
    field[n] = '\0';
}
}  // namespace

void EngineConfig::SetReserved(uint32_t a, uint32_t b, uint32_t c) {
    mReserved[0] = a;
    mReserved[1] = b;
    mReserved[2] = c;
}

void EngineConfig::SetModeLimits(int32_t newMinh, int32_t newMinv, int32_t newMaxh, int32_t newMaxv) {
    minh = newMinh;
    minv = newMinv;
    maxh = newMaxh;
    maxv = newMaxv;
}

void EngineConfig::GetModeLimits(int32_t* outMinh, int32_t* outMinv, int32_t* outMaxh, int32_t* outMaxv) const {
    // Callers pass null for limits they do not want.
    if (outMinh) *outMinh = minh;
    if (outMinv) *outMinv = minv;
    if (outMaxh) *outMaxh = maxh;
    if (outMaxv) *outMaxv = maxv;
}

void EngineConfig::SetShaderPath(const char* path) {
    CopyText(mShaderPath, path);
}

void EngineConfig::SetCoreShaderArchive(const char* name) {
    CopyText(mCoreShaderArchive, name);
}
