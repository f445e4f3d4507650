// A growable array of (key, mesh) pairs that a render bucket sorts.
#pragma once

#include <cstdint>

class Mesh;

struct SortElement {
    float key;
    Mesh* mesh;
};

typedef int (*SortCompare)(const void* a, const void* b);

class SortArray {
public:
    SortArray() = default;
    ~SortArray() { Free(); }
    SortArray(const SortArray&) = delete;
    SortArray& operator=(const SortArray&) = delete;

    // Frees the element storage; the array is then as constructed, apart
    // from its compare function.
    void Free();

    int32_t mCount = 0;
    int32_t mCapacity = -1;  // -1: nothing allocated
    int32_t mRequested = 0;
    SortCompare mCompare = nullptr;
    SortElement* mElements = nullptr;
};
