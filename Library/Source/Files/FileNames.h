// Text helpers for the engine's Windows-style file names. Upper-casing is
// plain ASCII, whatever the locale.
#pragma once

#include <cstddef>

char ToUpperAscii(char c);
void UpperCaseInPlace(char* text);
// Equal ignoring ASCII case; false when either is null.
bool EqualsNoCase(const char* a, const char* b);

// Copies source upper-cased into destination (size bytes, always
// terminated). False when source had to be cut to fit.
bool CopyUpper(char* destination, const char* source, size_t size);

// destination = folder "\" name. False, with destination empty, when the
// joined text does not fit size bytes.
bool JoinPath(char* destination, size_t size, const char* folder, const char* name);
