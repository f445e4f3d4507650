#include "Mesh.h"

#include <cstring>

#include "Instance.h"

Mesh::~Mesh() {
    delete[] mStrips;
    delete[] mFaces;
    delete[] mPlanes;
}

Instance* Mesh::GetRootInstance() const {
    Instance* root = mInstance;
    while (root && root->mParent) root = root->mParent;
    return root;
}

bool Mesh::IsMoveable() const {
    return mInstance && mInstance->IsMoveable();
}

const FacePlane* Mesh::GetPlane(int32_t plane) const {
    if (!mPlanes || plane < 0 || plane >= mNumPlanes) return nullptr;
    return &mPlanes[plane];
}

void Mesh::CopyBoundingCorners(float out[8][3]) const {
    if (out) std::memcpy(out, mCorners, sizeof mCorners);
}
