// The preprocessor macros of one shader compile: what a shader description
// block's DEFINE lines give, plus ALTPROFILE on a retry.
#pragma once

#include <cstdint>

struct ShaderDefineList {
    static constexpr int32_t kMaxDefines = 32;
    static constexpr int32_t kTextSize = 32;  // 31 characters and a terminator

    int32_t count = 0;
    // One place more than a file's lines may fill: ALTPROFILE's own.
    char names[kMaxDefines + 1][kTextSize] = {};
    char values[kMaxDefines + 1][kTextSize] = {};

    // Appends one macro (each text cut to 31 characters); false when the
    // list is full. Only the reserved place takes a 33rd macro.
    bool Add(const char* name, const char* value, bool useReserved = false);
    void Reset() { count = 0; }
};
