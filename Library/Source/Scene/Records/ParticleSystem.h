// A particle system: many copies of one small shape (an internal quad, or the
// one triangle list of a VXR model) drawn with a single indexed draw of its
// batch strip. The renderer (below the scene) reads only the inline members;
// the scene layer defines the rest (Particle.cpp, see Particle.h).
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Mesh.h"
#include "Transform.h"

class Shader;
class Scene;
class View;
struct ParticleDesc;

enum ParticleSystemFlags : uint32_t {
    PSF_PLANE = 0x1,
    PSF_VXR = 0x8,
    PSF_FACECAMERA = 0x10,  // particles take the view's pitch, yaw and roll
    PSF_FACEYAW = 0x20,     // particles take the view's yaw only
    PSF_SORT = 0x40,        // active particles sorted by distance before writing
    PSF_PREBUILT = 0x200,   // the vertex pool is drawn as the application edits it
    PSF_BLOCKS = 0x400,     // each particle owns a block of the vertex pool
    PSF_CULLBACK = 0x800,   // single-sided; without it the batch is drawn two-sided
    PSF_COPIED = 0x1000,
    PSF_POOLCHANGED = 0x80000,
    PSF_LOCKED = 0x100000,
    PSF_BUILT = 0x200000,  // device buffers built and filled
};

enum ParticleFlags : uint32_t {
    PARTF_ACTIVE = 0x100,
    PARTF_POSITION = 0x10000,
    PARTF_ORIENTATION = 0x20000,
    PARTF_SCALE = 0x40000,  // the scale is applied at every render
};

class Particle : public FlagWord {
public:
    float GetDistance() const { return mDistance; }

    int32_t mSlot = -1;  // index in the active list and in the vertex pool
    uint32_t mUnused = 0;
    uint32_t mColor = 0xFFFFFFFF;
    float mDistance = 0.0f;  // squared, to the camera; written before sorting
    Transform mTransform;
    uint8_t* mVertices = nullptr;  // its block of the vertex pool (prebuilt systems)
};

class ParticleSystem : public FlagWord, public EngineObject {
public:
    static constexpr int kNameSize = 32;
    static constexpr int32_t kVertexSize = kWorldVertexSize;

    ParticleSystem() = default;
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // ---- What the renderer reads ----
    MeshStrip* GetBatchStrip() { return &mBatch; }
    Shader* GetShader() const { return mShader; }
    int32_t GetVertsPerParticle() const { return mVertsPerParticle; }
    int32_t GetIndicesPerParticle() const { return mIndicesPerParticle; }
    int32_t GetActiveCount() const { return mActiveCount; }

    // ---- Creation and release (Particle.cpp) ----
    int32_t CreatePlane(const ParticleDesc& desc);
    int32_t CreateFromVXR(const ParticleDesc& desc, Scene* scene);
    // Gives back the material, the buffers and every array; 0.
    int32_t Release();
    // 0 when built (or built already), -1 when a buffer cannot be had.
    int32_t BuildBuffers(uint32_t unused);
    // Lets go of the device buffers; the particles keep their activation,
    // so a device reset does not end them.
    void ReleaseBuffers();
    void LockVertices(uint32_t streams);
    void UnlockVertices(uint32_t streams);

    // ---- Particles ----
    int32_t GetParticleCount() const { return mParticleCount; }
    Particle* GetParticle(int32_t i) const { return i >= 0 && i < mParticleCount ? &mParticles[i] : nullptr; }
    Particle* GetActive(int32_t n) const { return n >= 0 && n < mActiveCount ? mActive[n] : nullptr; }
    void ActivateParticle(int32_t i);
    void DeactivateParticle(int32_t i);
    void SetActiveCount(int32_t n);
    void SetParticlePosition(int32_t i, float x, float y, float z);
    void SetParticleOrientation(int32_t i, float pitch, float yaw, float roll);
    void SetParticleScale(int32_t i, float x, float y, float z);
    void SetParticleTransform(int32_t i, const Transform& transform);
    void SetParticleColor(int32_t i, uint32_t argb);
    // Each component held to 0..255; a negative one contributes nothing.
    void SetParticleColorARGB(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b);
    void SetParticleVertexColor(int32_t i, int32_t j, uint32_t argb);
    void SetParticleVertex(int32_t i, int32_t j, float x, float y, float z, uint32_t argb);
    void SetParticleVertexUV(int32_t i, int32_t j, float u, float v);
    void SetZBias(int32_t level);
    Material* GetBatchMaterial() const { return mBatch.mMaterial; }
    const char* GetName() const { return mName; }

    // ---- Drawing ----
    void Render(Scene* scene, View* view);
    void RenderTransformed(Scene* scene, View* view);
    void RenderPrebuilt(Scene* scene, View* view);
    static int CompareDistance(const void* a, const void* b);

    char mName[kNameSize] = {};
    int32_t mVertsPerParticle = 0;
    int32_t mIndicesPerParticle = 0;
    int32_t mParticleCount = 0;
    int32_t mActiveCount = 0;
    Particle* mParticles = nullptr;  // owned array
    Particle** mActive = nullptr;    // owned; the first mActiveCount are the active ones, packed
    MeshStrip mBatch;
    uint8_t* mLocked = nullptr;  // into the locked vertex buffer
    Shader* mShader = nullptr;
    int32_t mTemplateVertexCount = 0;
    uint8_t* mTemplateVertices = nullptr;  // owned, 64-byte vertices
    int32_t mTemplateIndexCount = 0;
    uint16_t* mTemplateIndices = nullptr;  // owned
    int32_t mPoolCount = 0;
    uint8_t* mPool = nullptr;  // owned, 64-byte vertices
};
