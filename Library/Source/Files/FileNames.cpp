/*
 * Upper-cases, copies, joins and trims file names in buffers the caller owns. Nothing here
 * allocates: the bounded copies end their output with a zero and report a misfit through the
 * result, while the cutting functions shorten the name in place.
 */
#include "FileNames.h"

#include <cstdio>
#include <cstring>

#include "EngineObject.h"

void UpperCaseInPlace(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = ToUpperAscii(*text);
}

bool CopyUpper(char* destination, const char* source, size_t size) {
    if (!destination || size == 0) return false;
    if (!source) source = "";
    size_t i = 0;
    // The last byte is kept for the terminator: with size 4, "abcd" stores "ABC" and stops at 'd',
    // so the result is false.
    for (; source[i] && i + 1 < size; ++i) destination[i] = ToUpperAscii(source[i]);
    destination[i] = '\0';
    return source[i] == '\0';
}

bool JoinPath(char* destination, size_t size, const char* folder, const char* name) {
    int n = std::snprintf(destination, size, "%s\\%s", folder ? folder : "", name ? name : "");
    // snprintf returns the full length without its terminator, so n equal to size is already one
    // byte too long.
    if (n < 0 || size_t(n) >= size) {
        if (size) destination[0] = '\0';
        return false;
    }
    return true;
}

// The terminator can land at index maxLen, so destination needs maxLen + 1 bytes.
void EngineObject::CopyString(char* destination, const char* source, int32_t maxLen) {
    if (!destination) return;
    if (maxLen < 0) maxLen = 0;
    size_t n = source ? strnlen(source, size_t(maxLen)) : 0;
    if (n) std::memcpy(destination, source, n);
    destination[n] = '\0';
}

bool EngineObject::GetFileExtension(char* name, char* out, size_t outSize, bool cut) {
    if (!out || outSize == 0) return false;
    // Set first, so a name that is null or has no dot still leaves ".BMP" in out.
    CopyUpper(out, ".BMP", outSize);
    if (!name) return false;
    // The search runs back over the whole name, folders included, as the
    // engine always has.
    char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    CopyUpper(out, dot, outSize);
    if (cut) *dot = '\0';
    return true;
}

bool EngineObject::HasFileExtension(const char* name) {
    return name && std::strchr(name, '.');
}

void EngineObject::CutAtFirstDot(char* name) {
    if (!name) return;
    if (char* dot = std::strchr(name, '.')) *dot = '\0';
}

void EngineObject::StripFileExtension(char* name) {
    if (!name) return;
    if (char* dot = std::strrchr(name, '.')) *dot = '\0';
}
