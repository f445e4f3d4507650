// Registering materials with a shader's render buckets (Shader reads the
// materials' registered marks, which live with the materials), and queuing
// strips into a bucket entry.
#include "BucketEntry.h"
#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Shader.h"

// Keeps a count of registered materials for each render bucket, and takes strips into a bucket
// entry and out again. Registering or unregistering flips the material's mark, adjusts the
// bucket's count and has the material list remade. AddStrip lists a material with the strip's
// shader once, using the queued mark to know it is there, then hands the strip to the material.
// Empty takes those marks back, so it has to run before the same materials can be listed afresh.
void Shader::AddMaterial(Material* material, int32_t bucket) {
    if (!material || !ValidBucket(bucket) || material->IsRegistered()) return;
    material->SetRegistered(true);
    ++mRegistered[bucket];
    RemakeMaterialList(bucket);
}

void Shader::RemoveMaterial(Material* material, int32_t bucket) {
    if (!material || !ValidBucket(bucket) || !material->IsRegistered()) return;
    material->SetRegistered(false);
    // The registered mark belongs to the material, not to a bucket, so callers must pass the
    // bucket used when adding. The test keeps the count from going below 0.
    if (mRegistered[bucket] > 0) --mRegistered[bucket];
    RemakeMaterialList(bucket);
}

bool BucketEntry::AddStrip(MeshStrip* strip) {
    Material* material = strip ? strip->mMaterial : nullptr;
    Shader* shader = strip ? strip->mShader : nullptr;
    if (!material || !shader) {
        ErrorReporter::ReportError(VX_FAIL, "Render bucket: a strip without shader or material");
        return false;
    }
    // The first strip's shader becomes the entry's, and it is the one whose list Empty clears.
    if (!mShader) mShader = shader;
    if (!material->IsQueued()) {
        // A material registers with the first shader that draws it; strips
        // that fell back to another shader find no room in that shader's
        // list and are dropped, not written past it.
        MaterialList* list = shader->GetBucketMaterials(strip->mRenderCategory);
        if (!list || !list->Append(material)) {
            ErrorReporter::ReportError(VX_FAIL, "Render bucket %d: no room for material %s with shader %s",
                                       strip->mRenderCategory, material->GetName(), shader->GetName());
            return false;
        }
        // Marked only once Append has succeeded, so a refused material is tried again with its
        // next strip.
        material->SetQueued(true);
    }
    return material->QueueStrip(strip);
}

void BucketEntry::Empty(int32_t bucket) {
    Shader* shader = mShader;
    // Cleared before the early return, so a second Empty does nothing.
    mShader = nullptr;
    if (!shader) return;
    if (MaterialList* list = shader->GetBucketMaterials(bucket)) {
        for (int32_t i = 0; i < list->count; ++i) {
            // A material left marked would skip Append in AddStrip and stay out of the next list.
            list->materials[i]->SetQueued(false);
            list->materials[i]->SetNumTS(0);
        }
        list->count = 0;
    }
    shader->SetBucketValue(0, bucket);
    shader->SetBucketEntry(bucket, nullptr);
}

void GetMaterialRenderState(const Material* material, uint32_t* flags, uint32_t* blendPair, uint32_t* alphaRef) {
    const TextureStage* stage = material->GetStage(material->GetFirstStage(Material::kCurrentLevel));
    *flags = material->GetRenderFlags(material->GetCurrentLevel());
    *blendPair = material->GetBlendPair();
    *alphaRef = stage && material->GetNumLevelStages(Material::kCurrentLevel) > 0 ? stage->GetAlphaRef() : 0;
}

ShadingHooks ShadingLayerHooks() {
    ShadingHooks hooks;
    hooks.materialRenderState = &GetMaterialRenderState;
    hooks.emptyBucketEntry = [](BucketEntry* entry, int32_t bucket) { entry->Empty(bucket); };
    return hooks;
}

void GraphicsPipe::ClearBuckets() {
    for (int32_t b = 0; b < kNumBuckets; ++b) {
        // Bounded by the capacity too, so a count that ran past it reads no entry beyond.
        for (int32_t i = 0; i < mBucketCount[b] && i < mBucketCapacity[b]; ++i) mBucketEntries[b][i].Empty(b);
        mBucketCount[b] = 0;
    }
}
