// Text helpers for the engine's Windows-style file names. Upper-casing is
// plain ASCII, whatever the locale.
#pragma once

#include <cstddef>

#include "AsciiCase.h"

using vxfs::EqualsNoCase;
using vxfs::ToUpperAscii;

void UpperCaseInPlace(char* text);

// Copies source upper-cased into destination (size bytes, always
// terminated). False when source had to be cut to fit.
bool CopyUpper(char* destination, const char* source, size_t size);

// destination = folder "\" name. False, with destination empty, when the
// joined text does not fit size bytes.
bool JoinPath(char* destination, size_t size, const char* folder, const char* name);
