// Registering materials with a shader's render buckets (Shader reads the
// materials' registered marks, which live with the materials).
#include "Material.h"
#include "Shader.h"

void Shader::AddMaterial(Material* material, int32_t bucket) {
    if (!material || !ValidBucket(bucket) || material->IsRegistered()) return;
    material->SetRegistered(true);
    ++mRegistered[bucket];
    RemakeMaterialList(bucket);
}

void Shader::RemoveMaterial(Material* material, int32_t bucket) {
    if (!material || !ValidBucket(bucket) || !material->IsRegistered()) return;
    material->SetRegistered(false);
    if (mRegistered[bucket] > 0) --mRegistered[bucket];
    RemakeMaterialList(bucket);
}
