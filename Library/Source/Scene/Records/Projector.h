// A projector of textures or shadows onto receiver strips, as the renderer
// reads it (only the members defined here in the header: the renderer
// sits below the scene). Its per-frame work arrives with the projector module.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Shader;
class View;
class GraphicsTexture;
class Instance;
class MeshStrip;

enum ProjectorFilter : uint32_t {
    PROJ_FILTER_SHADOW = 1024,
    PROJ_FILTER_TEXTURE = 0x4000000,
};

enum ProjectorFlags : uint32_t {
    PROJF_DRAWFRUSTUM = 0x10,
    PROJF_RECREATE = 0x40000,  // the render target is to be made again
    PROJF_STATIC = 0x200000,   // projects onto static instances
    PROJF_DYNAMIC = 0x800000,  // projects onto dynamic instances
};

// The part of one receiver strip that the projector covers.
struct ProjectedStrip {
    uint32_t value = 0;
    int32_t numIndices = 0;
    uint16_t* index = nullptr;
    MeshStrip* strip = nullptr;
};

class Projector : public FlagWord, public EngineObject {
public:
    Projector() = default;
    ~Projector();
    Projector(const Projector&) = delete;
    Projector& operator=(const Projector&) = delete;

    View* GetView() const { return mView; }
    GraphicsTexture* GetTexture() const { return mTexture; }
    Instance* GetInstance() const { return mInstance; }
    int32_t GetNumProjectedStrips() const { return mNumPTS; }
    ProjectedStrip* GetProjectedStrip(int32_t k) const;
    int32_t GetNumReceiverStrips() const { return mReceiverStrips.Num(); }
    MeshStrip* GetReceiverStrip(int32_t j) const { return mReceiverStrips.GetAtOrNull(j); }
    Shader* GetStripShader() const { return mStripShader; }
    Shader* GetShadowStripShader() const { return mShadowStripShader; }
    Shader* GetBumpStripShader() const { return mBumpStripShader; }
    uint32_t GetFilterType() const { return mFilterType; }
    uint32_t GetSourceBlend() const { return mSourceBlend; }
    uint32_t GetDestBlend() const { return mDestBlend; }
    const float* GetPosition() const { return mPosition; }
    const float* GetFrameEye() const { return mFrameEye; }
    const float* GetFrameDirection() const { return mFrameDirection; }
    float GetLookDistance() const { return mLookDistance; }

    // Built with the projector work.
    bool GetProjectionFrame(View* view);
    int32_t Update(tsList<Instance>* staticReceivers, tsList<Instance>* other, tsList<Instance>* dynamicReceivers,
                   int32_t unused);
    void ReleaseDeviceObjects();

    Shader* mStripShader = nullptr;
    Shader* mShadowStripShader = nullptr;
    Shader* mBumpStripShader = nullptr;
    ProjectedStrip* mPTS = nullptr;     // owned array
    int32_t mNumPTS = 0;                // records in use
    tsList<MeshStrip> mReceiverStrips;  // whole receiver strips, not owned
    uint32_t mFilterType = 0;           // a ProjectorFilter
    uint32_t mSourceBlend = 0;          // D3DBLEND values
    uint32_t mDestBlend = 0;
    View* mView = nullptr;  // kept in the scene's auxiliary views
    GraphicsTexture* mTexture = nullptr;
    float mPosition[3] = {};
    float mFrameEye[3] = {};
    float mFrameDirection[3] = {};
    float mLookDistance = 0.0f;
    Instance* mInstance = nullptr;
};
