// Engine-wide last-error slot and the error callback.
#pragma once

#include <cstdint>

// The engine's result codes.
enum : int32_t {
    VX_OK = 0,
    VX_FAIL = -1,
    VX_NOTFOUND = -2,
    VX_EXISTS = -3,
};

typedef void (*ErrorCallback)(int32_t code, const char* text);

// Root of every engine object. It holds no data: its operations act on the one
// error state of the process, so any object can report or read it.
class ErrorReporter {
public:
    static constexpr int kTextSize = 1024;
    static constexpr int32_t kInitialMask = -16;

    // Constructing any engine object forgets the previous error.
    ErrorReporter();

    static void ReportError(int32_t code, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Either output may be null; text must hold kTextSize bytes.
    static void GetLastError(int32_t* code, char* text);
    static void DispatchLastError();
    static void SetErrorCallback(ErrorCallback callback, int32_t mask);

    // Whether the severity mask lets the code through to the callback.
    static bool MaskAdmits(int32_t mask, int32_t code);

    static int32_t LastErrorCode();
    static const char* LastErrorText();
    static void ClearLastError();
};
