// A particle system as the renderer reads it: its particles are drawn as one
// batch strip.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Mesh.h"

class Shader;
class Scene;
class View;
class VantVertexBuffer;
class VantIndexBuffer;

enum ParticleSystemFlags : uint32_t {
    PSF_CULLBACK = 0x800,  // without it the batch is drawn two-sided
};

class ParticleSystem : public FlagWord, public EngineObject {
public:
    ParticleSystem() = default;
    ~ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    MeshStrip* GetBatchStrip() { return &mBatch; }
    Shader* GetShader() const { return mShader; }
    int32_t GetVertsPerParticle() const { return mVertsPerParticle; }
    int32_t GetIndicesPerParticle() const { return mIndicesPerParticle; }
    int32_t GetActiveCount() const { return mActiveCount; }

    // Built with the particle and renderer work.
    int32_t Render(Scene* scene, View* view);
    int32_t BuildBuffers(uint32_t unused);
    void ReleaseBuffers();

    MeshStrip mBatch;
    Shader* mShader = nullptr;
    int32_t mVertsPerParticle = 0;
    int32_t mIndicesPerParticle = 0;
    int32_t mActiveCount = 0;
    VantVertexBuffer* mVB = nullptr;
    VantIndexBuffer* mIB = nullptr;
    int32_t mVBRefs = 0;
    int32_t mIBRefs = 0;
    uint32_t mBufferFlags = 0;
};
