#include "ErrorReporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int32_t gLastCode = 0;
char gLastText[ErrorReporter::kTextSize] = {};
ErrorCallback gCallback = nullptr;
int32_t gMask = ErrorReporter::kInitialMask;
}  // namespace

ErrorReporter::ErrorReporter() {
    ClearLastError();
}

void ErrorReporter::ClearLastError() {
    gLastCode = 0;
    gLastText[0] = '\0';
}

void ErrorReporter::ReportError(int32_t code, const char* format, ...) {
    gLastCode = code;
    if (!format) {
        gLastText[0] = '\0';
        return;
    }
    // vsnprintf truncates a long text at 1023 characters and always terminates.
    va_list args;
    va_start(args, format);
    std::vsnprintf(gLastText, sizeof gLastText, format, args);
    va_end(args);
}

void ErrorReporter::GetLastError(int32_t* code, char* text) {
    if (code) *code = gLastCode;
    if (text) std::memcpy(text, gLastText, sizeof gLastText);
}

bool ErrorReporter::MaskAdmits(int32_t mask, int32_t code) {
    // The mask is compared as a whole value, not bit by bit.
    switch (mask) {
        case -128: return code == -1 || code == -2 || code == -3;
        case -64: return code == -1 || code == -2;
        case -32: return code == -1;
        default: return false;
    }
}

void ErrorReporter::DispatchLastError() {
    if (!gCallback || !MaskAdmits(gMask, gLastCode)) return;
    // The callback gets its own copy: anything it creates clears the shared
    // slot, which would empty the text under its feet.
    char text[kTextSize];
    std::memcpy(text, gLastText, sizeof text);
    gCallback(gLastCode, text);
}

void ErrorReporter::SetErrorCallback(ErrorCallback callback, int32_t mask) {
    gCallback = callback;
    gMask = mask;
}

int32_t ErrorReporter::LastErrorCode() {
    return gLastCode;
}
const char* ErrorReporter::LastErrorText() {
    return gLastText;
}
