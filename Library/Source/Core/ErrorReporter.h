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

// What one thread did with the error slot while its reports went to a
// record of its own (ErrorRedirect): the last code and text, or nothing
// when it neither reported nor cleared.
struct ErrorRecord {
    bool touched = false;
    int32_t code = 0;
    char text[ErrorReporter::kTextSize] = {};

    // Puts the recorded state into the engine-wide slot, as if the reports
    // had been made here; nothing when untouched.
    void Apply() const;
};

// While one lives, reports, clears and reads of the error slot on its
// thread use the record instead of the engine-wide slot: work handed to
// helper threads cannot overwrite another's text, and the thread that
// handed it out applies each record in the order it chooses.
class ErrorRedirect {
public:
    explicit ErrorRedirect(ErrorRecord& record);
    ~ErrorRedirect();
    ErrorRedirect(const ErrorRedirect&) = delete;
    ErrorRedirect& operator=(const ErrorRedirect&) = delete;

private:
    ErrorRecord* mPrevious;
};
