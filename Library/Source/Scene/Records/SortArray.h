// A growable array of (key, mesh) pairs that a render bucket sorts: a view
// queues each visible mesh with its squared distance to the eye, sorts the
// array and hands every strip to the renderer's buckets (Scene/SortArray.cpp).
//
// Storage grows only between frames (Reserve, to the number of meshes filed
// with the array at load); Add refuses, with a reported error, a mesh past
// the capacity rather than writing beyond the storage.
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

    // Nearest first and farthest first: 1, -1 or 0 (the reverse for the
    // descending one).
    static int CompareAscending(const void* a, const void* b);
    static int CompareDescending(const void* a, const void* b);

    // Frees the element storage; the array is then as constructed, apart
    // from its compare function.
    void Free();
    void SetCompare(SortCompare compare) { mCompare = compare; }
    // Grows the storage to the requested capacity (the entries are lost).
    void Reserve();
    void Clear() { mCount = 0; }
    // Queues the mesh with its squared distance to point; false (nothing
    // queued, error reported) when the array is full.
    bool Add(Mesh* mesh, const float* point);
    // Sorts (when asked) and hands every strip of every queued mesh to the
    // renderer's buckets; returns the count.
    int32_t Bucket(bool sort);

    int32_t mCount = 0;
    int32_t mCapacity = -1;  // -1: nothing allocated
    int32_t mRequested = 0;
    SortCompare mCompare = nullptr;
    SortElement* mElements = nullptr;
};
