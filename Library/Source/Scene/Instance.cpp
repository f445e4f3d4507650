#include "Instance.h"

#include "MaterialLib.h"
#include "Mesh.h"

Instance::~Instance() = default;

namespace {
const bool kUseTestInstalled = (SetInstanceUseTest(&Instance::UsesMaterial), true);
}  // namespace

bool Instance::UsesMaterial(const Instance* instance, const Material* material, bool recurse) {
    if (!instance || !material) return false;
    if (recurse) {
        for (int32_t i = 0; i < instance->mChildren.Num(); ++i)
            if (UsesMaterial(instance->mChildren.GetAtOrNull(i), material, true)) return true;
    }
    for (int32_t m = 0; m < instance->mMeshes.Num(); ++m) {
        const Mesh* mesh = instance->mMeshes.GetAtOrNull(m);
        if (!mesh) continue;
        for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) {
            const MeshStrip* strip = mesh->GetStrip(s);
            if (strip && strip->mMaterial == material) return true;
        }
    }
    return false;
}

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
