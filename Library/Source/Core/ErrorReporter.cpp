#include "ErrorReporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EngineState.h"

namespace {
int32_t gLastCode = 0;
char gLastText[ErrorReporter::kTextSize] = {};
bool gDispatched = false;
thread_local bool tDispatched = false;  // the same for a redirected thread's record
ErrorCallback gCallback = nullptr;
int32_t gMask = ErrorReporter::kInitialMask;
thread_local ErrorRecord* tRecord = nullptr;

// The slot this thread reports to: its record while redirected.
int32_t& Code() {
    if (tRecord) return tRecord->code;
    return gLastCode;
}
char* Text() {
    if (tRecord) return tRecord->text;
    return gLastText;
}
// Whether the callback has had the error in the slot.
bool& Dispatched() {
    if (tRecord) return tDispatched;
    return gDispatched;
}
void Touch() {
    if (tRecord) tRecord->touched = true;
}
}  // namespace

ErrorReporter::ErrorReporter() {
    ClearLastError();
}

void ErrorReporter::ClearLastError() {
    Touch();
    Code() = 0;
    Text()[0] = '\0';
    Dispatched() = false;
}

void ErrorReporter::ReportError(int32_t code, const char* format, ...) {
    Touch();
    Code() = code;
    Dispatched() = false;
    if (!format) {
        Text()[0] = '\0';
        return;
    }
    // vsnprintf truncates a long text at 1023 characters and always terminates.
    va_list args;
    va_start(args, format);
    std::vsnprintf(Text(), kTextSize, format, args);
    va_end(args);
}

void ErrorReporter::GetLastError(int32_t* code, char* text) {
    if (code) *code = Code();
    if (text) std::memcpy(text, Text(), kTextSize);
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
    if (!gCallback || !MaskAdmits(gMask, Code())) return;
    Dispatched() = true;
    // The callback gets its own copy: anything it creates clears the shared
    // slot, which would empty the text under its feet.
    char text[kTextSize];
    std::memcpy(text, Text(), sizeof text);
    gCallback(Code(), text);
}

bool LastErrorDispatched() {
    return Dispatched();
}

void ErrorReporter::SetErrorCallback(ErrorCallback callback, int32_t mask) {
    gCallback = callback;
    gMask = mask;
}

int32_t ErrorReporter::LastErrorCode() {
    return Code();
}
const char* ErrorReporter::LastErrorText() {
    return Text();
}

void ErrorRecord::Apply() const {
    if (!touched) return;
    Code() = code;
    std::memcpy(Text(), text, sizeof text);
    Dispatched() = false;
}

ErrorRedirect::ErrorRedirect(ErrorRecord& record) : mPrevious(tRecord) {
    tRecord = &record;
    tDispatched = false;
}

ErrorRedirect::~ErrorRedirect() {
    tRecord = mPrevious;
}
