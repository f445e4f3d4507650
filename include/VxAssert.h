// Internal invariants: a failed one names its source file and expression and
// stops the program, as an engine bug should.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void VxAssertFailed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    std::abort();
}

#define VX_ASSERT(expr) ((expr) ? (void)0 : VxAssertFailed(#expr, __FILE__, __LINE__))
