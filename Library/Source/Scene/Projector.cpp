#include "Projector.h"

#include "Mesh.h"

Projector::~Projector() {
    delete[] mPTS;
}

ProjectedStrip* Projector::GetProjectedStrip(int32_t k) const {
    if (!mPTS || k < 0 || k >= mNumPTS) return nullptr;
    return &mPTS[k];
}
