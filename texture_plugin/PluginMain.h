// The library's module state and its string lookup.
#pragma once

#include "MaxTypes.h"

class ClassDesc;

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

VX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
VX_EXPORT const char* LibDescription();
VX_EXPORT int LibNumberClasses();
VX_EXPORT ClassDesc* LibClassDesc(int i);
VX_EXPORT ULONG LibVersion();

// The module handle; null until the library entry has run.
HINSTANCE ModuleInstance();

// String `id` in one shared 256-byte buffer that the next call overwrites;
// null when the module handle is not set or the string does not exist.
const char* GetString(int id);

// The same text as a copy; empty when there is none.
TSTR StringCopy(int id);
