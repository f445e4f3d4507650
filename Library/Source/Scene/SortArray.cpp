// The per-frame mesh queues of a scene and their hand-over to the
// renderer's buckets.
#include "SortArray.h"

#include <cstdlib>

#include "BucketEntry.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "Shader.h"

namespace {

// Gives null for a null mesh and for one without an instance; Bucket then keeps no statistics for
// it but still queues its strips.
Scene* SceneOf(const Mesh* mesh) {
    const Instance* owner = mesh ? mesh->GetInstance() : nullptr;
    return owner ? owner->GetScene() : nullptr;
}

}  // namespace

int SortArray::CompareAscending(const void* a, const void* b) {
    // The keys are compared, not subtracted: a difference of 0.25 cut to an int would pass for
    // equal.
    const float ka = static_cast<const SortElement*>(a)->key, kb = static_cast<const SortElement*>(b)->key;
    return ka > kb ? 1 : ka < kb ? -1 : 0;
}

int SortArray::CompareDescending(const void* a, const void* b) {
    return CompareAscending(b, a);
}

void SortArray::Free() {
    delete[] mElements;
    mElements = nullptr;
    mCount = 0;
    // With -1 here even a request for 0 meshes exceeds the capacity, so the next Reserve makes a
    // new (possibly empty) array.
    mCapacity = -1;
    mRequested = 0;
}

void SortArray::Reserve() {
    // The array only grows, and growing drops what was queued, because the old elements are not
    // copied. Reserve therefore belongs before the first Add.
    if (mRequested <= mCapacity) return;
    delete[] mElements;
    mElements = new SortElement[size_t(mRequested)]();
    mCapacity = mRequested;
    mCount = 0;
}

bool SortArray::Add(Mesh* mesh, const float* point) {
    if (!mesh || !point) return false;
    if (mCount >= mCapacity || !mElements) {
        ErrorReporter::ReportError(VX_FAIL, "Sort array full (%d meshes): mesh %s not drawn",
                                   mCapacity < 0 ? 0 : mCapacity, mesh->GetName());
        return false;
    }
    // The squared distance sorts like the distance itself and saves the root: 2 and 3 become 4 and
    // 9.
    mElements[mCount].key = GraphicsMath::DistanceSquared(mesh->GetWorldCentre(), point);
    mElements[mCount].mesh = mesh;
    ++mCount;
    return true;
}

int32_t SortArray::Bucket(bool sort) {
    if (mCount < 1) return mCount;
    // Without a compare function the meshes keep the order in which they were added.
    if (sort && mCompare) std::qsort(mElements, size_t(mCount), sizeof(SortElement), mCompare);
    GraphicsPipe* pipe = CurrentPipe;
    for (int32_t i = 0; i < mCount; ++i) {
        Mesh* mesh = mElements[i].mesh;
        Scene* scene = SceneOf(mesh);
        uint32_t* stats = scene ? scene->mRenderStats : nullptr;
        if (pipe && pipe->UploadMesh(mesh)) {
            for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) {
                MeshStrip* strip = mesh->GetStrip(s);
                // A strip the upload left without buffers would draw with
                // another strip's bindings: it is not queued.
                if (!strip->mShader || !strip->mVB || !strip->mIB) continue;
                const int32_t c = strip->mRenderCategory;
                BucketEntry* entry = strip->mShader->GetBucketEntry(c);
                // The first strip of a shader in a category takes an entry from the pipe and
                // leaves it on the shader, where later strips of that pair find it. When the pipe
                // has none to give, the strip is skipped.
                if (!entry) {
                    entry = pipe->TakeBucketEntry(c);
                    if (!entry) continue;
                    strip->mShader->SetBucketEntry(c, entry);
                }
                if (!entry->AddStrip(strip)) continue;
                if (stats) {
                    stats[RSTAT_TRIANGLES] += uint32_t(strip->mPrimitiveCount);
                    stats[RSTAT_VERTICES] += uint32_t(strip->mNumVertices);
                }
            }
        }
        if (stats) stats[RSTAT_STRIPS] += uint32_t(mesh->GetNumStrips());
    }
    // The result counts queued meshes, not strips, and the queue is left filled.
    return mCount;
}
