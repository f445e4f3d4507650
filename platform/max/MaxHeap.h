// The host's heap. Objects a plug-in hands to the host (its texture maps
// above all) come from here, so that the host can delete them.
#pragma once

#include <cstddef>

#include "MaxTypes.h"

// Null when the memory cannot be had.
MAXAPI void* MAX_new(size_t size);
MAXAPI void MAX_delete(void* mem);
// How many blocks MAX_new has handed out so far.
MAXAPI size_t MAX_allocationCount();
