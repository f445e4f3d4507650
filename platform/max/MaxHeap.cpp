/*
 * Allocates with the non-throwing operator new and counts each success; frees never lower the
 * count.
 */
#include "MaxHeap.h"

#include <new>

namespace {
size_t allocations = 0;
}

void* MAX_new(size_t size) {
    void* mem = ::operator new(size, std::nothrow);
    if (mem) ++allocations;
    return mem;
}

void MAX_delete(void* mem) {
    ::operator delete(mem);
}

size_t MAX_allocationCount() {
    return allocations;
}
