#include "Instance.h"

#include "Mesh.h"

Instance::~Instance() = default;

const float* Instance::BoundingBoxCorner(int32_t index) const {
    if (index < 0 || index >= 8) return nullptr;
    return mCorners[index];
}

int32_t Instance::GetVertexCount(uint32_t kind) const {
    switch (kind) {
        case IVK_WORLD: return mNumWorldVertices;
        case IVK_WORLDBUMP: return mNumWorldBumpVertices;
        case IVK_THIRD: return mNumThirdVertices;
        default: return 0;
    }
}

Light* Instance::GetLight(int32_t index) const {
    if (index < 0 || index >= mNumLights || index >= kMaxLights) return nullptr;
    return mLights[index];
}
