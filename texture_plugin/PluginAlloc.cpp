// Every allocation of the plug-in comes from the host's heap, so that the host
// can delete what the plug-in hands over. The replacements are local to the
// library (a shared library's global operator new would otherwise bind to the
// program's), hence the .hidden directives below.
#include <cstddef>
#include <new>

#include "MaxHeap.h"

namespace {
void* Allocate(std::size_t size) {
    if (void* mem = MAX_new(size ? size : 1)) return mem;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}

void* operator new[](std::size_t size) {
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MAX_new(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return MAX_new(size ? size : 1);
}

void operator delete(void* mem) noexcept {
    MAX_delete(mem);
}

void operator delete[](void* mem) noexcept {
    MAX_delete(mem);
}

void operator delete(void* mem, std::size_t) noexcept {
    MAX_delete(mem);
}

void operator delete[](void* mem, std::size_t) noexcept {
    MAX_delete(mem);
}

void operator delete(void* mem, const std::nothrow_t&) noexcept {
    MAX_delete(mem);
}

void operator delete[](void* mem, const std::nothrow_t&) noexcept {
    MAX_delete(mem);
}

asm(".hidden _Znwm\n"
    ".hidden _Znam\n"
    ".hidden _ZnwmRKSt9nothrow_t\n"
    ".hidden _ZnamRKSt9nothrow_t\n"
    ".hidden _ZdlPv\n"
    ".hidden _ZdaPv\n"
    ".hidden _ZdlPvm\n"
    ".hidden _ZdaPvm\n"
    ".hidden _ZdlPvRKSt9nothrow_t\n"
    ".hidden _ZdaPvRKSt9nothrow_t\n");
