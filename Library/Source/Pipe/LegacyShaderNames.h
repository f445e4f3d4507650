// Names of shaders written as four-character codes of an earlier version
// ("P130" for "L1BUMPT0"), rewritten in place to today's names.
#pragma once

#include <cstdint>

// The buffers these rewrite hold a name of 63 characters and a terminator.
constexpr int32_t kLegacyNameSize = 64;

// Rewrites name (a buffer of kLegacyNameSize) when it equals code, case
// aside; true when it did.
bool ReplaceLegacyName(char* name, const char* code, const char* newName);
// Each rewrites a code of its table (the first match wins) and returns 0.
int32_t MapLegacyShaderName(char* name);
int32_t MapLegacyVertexShaderName(char* name);
int32_t MapLegacyPixelShaderName(char* name);
