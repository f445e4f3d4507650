#include "SortArray.h"

void SortArray::Free() {
    delete[] mElements;
    mElements = nullptr;
    mCount = 0;
    mCapacity = -1;
    mRequested = 0;
}
