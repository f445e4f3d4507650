// A projector of textures or shadows onto receiver strips. The renderer
// (below the scene) reads only the inline members defined here; the scene
// layer defines the rest in Scene/Projector.cpp (set-up, placement, the view
// test and the receiver collection) and Scene/SceneProjectors.cpp (the
// scene's projector lists and the choice of what a view draws).
//
// Design note. A projector looks through an auxiliary view of its own
// ("PROJ%.3dVIEW", in the scene's auxiliary list). Placement keeps the
// direction it is given: the up vector is made perpendicular to it, never
// the other way round, so a shadow falls exactly along its light. The view
// of a projector attached to an instance follows the instance every frame.
// Receivers are rebuilt at most once per update interval; the arrays grow
// by what did not fit and the collection repeats, so no receiver is lost.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Shader;
class View;
class GraphicsTexture;
class Instance;
class Mesh;
class MeshStrip;
class Scene;
class TextureStage;
class Timer;
struct CollisionFace;

enum ProjectorFilter : uint32_t {
    PROJ_FILTER_SHADOW = 1024,
    PROJ_FILTER_TEXTURE = 0x4000000,
};

enum ProjectorFlags : uint32_t {
    PROJF_DRAWFRUSTUM = 0x10,
    PROJF_INITIALISED = 0x10000,
    PROJF_ACTIVE = 0x20000,
    PROJF_RECREATE = 0x40000,  // the receivers are to be rebuilt
    PROJF_MOVED = 0x80000,     // the frustum corners are to be recomputed
    PROJF_OUTOFVIEW = 0x100000,
    PROJF_STATIC = 0x200000,  // projects onto static instances
    PROJF_CASTERMARK = 0x400000,
    PROJF_DYNAMIC = 0x800000,  // projects onto dynamic instances
    PROJF_TEXTURE = 0x1000000,
    PROJF_BLENDED = 0x2000000,  // in the scene's blended list, the one the pass draws
    PROJF_MOVEABLE = 0x4000000,
    PROJF_ANIMATED = 0x8000000,
    PROJF_PTSALLOCATED = 0x10000000,
    PROJF_TARGET = 0x40000000,  // the render target exists
};

// The part of one receiver strip that the projector covers: the indices of
// the strip's triangles that face it.
struct ProjectedStrip {
    ProjectedStrip() = default;
    ~ProjectedStrip() { delete[] index; }
    ProjectedStrip(const ProjectedStrip&) = delete;
    ProjectedStrip& operator=(const ProjectedStrip&) = delete;

    // Empties the record for the strip, with room for its triangle-list
    // index count.
    void Reset(MeshStrip* source);
    // Appends the face's three vertex indices; a face naming a vertex beyond
    // the strip is dropped, and the array grows when it is full.
    void AddTriangle(const CollisionFace& face);

    uint32_t value = 0;  // index capacity
    int32_t numIndices = 0;
    uint16_t* index = nullptr;
    MeshStrip* strip = nullptr;
};

class Projector : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxName = 31;

    Projector();
    ~Projector();
    Projector(const Projector&) = delete;
    Projector& operator=(const Projector&) = delete;

    // ---- What the renderer reads ----
    View* GetView() const { return mView; }
    GraphicsTexture* GetTexture() const;
    Instance* GetInstance() const { return mInstance; }
    int32_t GetNumProjectedStrips() const { return mNumPTS; }
    ProjectedStrip* GetProjectedStrip(int32_t k) const { return mPTS && k >= 0 && k < mNumPTS ? &mPTS[k] : nullptr; }
    int32_t GetNumReceiverStrips() const { return mNumReceivers; }
    MeshStrip* GetReceiverStrip(int32_t j) const { return j >= 0 && j < mNumReceivers ? mReceivers[j] : nullptr; }
    Shader* GetStripShader() const { return mStripShader; }
    Shader* GetShadowStripShader() const { return mShadowStripShader; }
    Shader* GetBumpStripShader() const { return mBumpStripShader; }
    uint32_t GetFilterType() const { return mFilterType; }
    uint32_t GetSourceBlend() const { return mSourceBlend; }
    uint32_t GetDestBlend() const { return mDestBlend; }
    const float* GetPosition() const { return mWorldPosition; }
    const float* GetFrameEye() const { return mFrameEye; }
    const float* GetFrameDirection() const { return mFrameDirection; }
    float GetLookDistance() const { return mOffset; }

    // ---- Set-up (0, or -1 with the error reported) ----
    int32_t InitTextureProjector(Scene* scene, const float position[3], const float direction[3], float radius,
                                 float offset, const char* textureName, int32_t frames, uint32_t flags);
    int32_t InitShadowProjector(Scene* scene, const float position[3], const float direction[3], float radius,
                                float offset, int32_t width, int32_t height, uint32_t flags);
    int32_t CreateTarget(bool restore);
    void ReleaseTarget(bool forReset);
    void ReleaseDeviceObjects();
    // Gives back the view, the arrays, the stage and the timer.
    void Release();

    // ---- Description and placement ----
    void SetName(const char* name);
    const char* GetName() const { return mName; }
    int32_t GetIndex() const { return mIndex; }
    void SetPosition(const float p[3]);
    // A zero direction keeps the current one.
    void SetDirection(const float d[3], float roll);
    void SetRadius(float radius);
    void SetOffset(float offset) { mOffset = offset; }
    void SetFrame(int32_t frame);
    void SetInstance(Instance* instance) { mInstance = instance; }
    void SetSourceBlend(uint32_t blend) { mSourceBlend = blend; }
    void SetDestBlend(uint32_t blend) { mDestBlend = blend; }
    void SetLodDistance(float distance) { mLodDistance = distance; }
    void SetFilterType(uint32_t filter) { mFilterType = filter; }
    void SetUpdateInterval(float seconds) { mUpdateInterval = seconds; }
    void Activate() { SetFlags(PROJF_ACTIVE); }
    void Deactivate() { ClearFlags(PROJF_ACTIVE); }
    bool IsActive() const { return TestFlags(Flags(), PROJF_ACTIVE) != 0; }
    const float* GetDirection() const { return mDirection; }
    const float* GetUp() const { return mUp; }
    float GetFieldOfView() const { return mFieldOfView; }
    const float (*GetCorners() const)[3] { return mCorners; }

    // ---- Per frame ----
    // Whether the projector is drawn for the view this frame: active, within
    // the view's LOD scale x its LOD distance, and its frustum not wholly
    // outside one of the view's planes.
    bool GetProjectionFrame(View* view);
    void UpdateFrustum();
    // Rebuilds the receivers when due or forced; 0 when there is something
    // to draw, 0x100000 when not.
    int32_t Update(tsList<Instance>* l1, tsList<Instance>* l2, tsList<Instance>* l3, bool force);
    int32_t UpdateTextureReceivers(tsList<Instance>* l1, tsList<Instance>* l2, tsList<Instance>* l3, bool force);
    int32_t UpdateShadowReceivers(tsList<Instance>* l1, tsList<Instance>* l2, tsList<Instance>* l3, bool force);
    void RestartTimerIfDue();
    // The elapsed time from the projector's timer.
    void RefreshElapsed();
    // Forgets every receiver and asks for a rebuild (an instance went away).
    void ForgetReceivers();
    bool Reaches(const Instance* instance, const Mesh* mesh) const;
    bool SphereInFrustum(const float centre[3], float radius) const;

    Shader* mStripShader = nullptr;
    Shader* mShadowStripShader = nullptr;
    Shader* mBumpStripShader = nullptr;
    ProjectedStrip* mPTS = nullptr;  // owned array of mPTSCapacity
    int32_t mNumPTS = 0;             // records in use
    int32_t mPTSCapacity = 0;
    int32_t mPTSOverflow = 0;
    MeshStrip** mReceivers = nullptr;  // whole receiver strips, not owned
    int32_t mNumReceivers = 0;
    int32_t mReceiverCapacity = 0;
    int32_t mReceiverOverflow = 0;
    uint32_t mFilterType = PROJ_FILTER_SHADOW;
    uint32_t mSourceBlend = 2;  // D3DBLEND values: ONE
    uint32_t mDestBlend = 1;    // ZERO
    View* mView = nullptr;      // kept in the scene's auxiliary views
    float mWorldPosition[3] = {};
    float mFrameEye[3] = {};
    float mFrameDirection[3] = {0.0f, -1.0f, 0.0f};
    Instance* mInstance = nullptr;

private:
    int32_t Setup(Scene* scene, const float position[3], const float direction[3], float radius, float offset,
                  uint32_t flags);
    int32_t CreateView(const float position[3], const float direction[3], float radius, float offset);
    // The view's rotation from the frame (right, up, direction) and its eye
    // offset behind the world position.
    void PlaceView(const float direction[3], const float up[3], const float worldPosition[3]);
    void CollectReceivers(Instance* instance);
    void BuildProjectedStrips(Instance* instance);
    void ResizeReceivers(int32_t capacity);
    void ResizePTS(int32_t capacity);

    char mName[kMaxName + 1] = {};
    int32_t mIndex = -1;
    float mMinExt[3] = {}, mMaxExt[3] = {};
    float mCorners[8][3] = {};
    float mPosition[3] = {};  // relative to the attached instance, if any
    float mDirection[3] = {0.0f, -1.0f, 0.0f};
    float mUp[3] = {0.0f, 0.0f, -1.0f};
    float mOffset = 100000.0f;
    float mFieldOfView = 1.0f;
    float mSize = 1.0f;
    float mLodDistance = 200.0f;
    int32_t mTargetWidth = 128, mTargetHeight = 128;
    int32_t mFrame = 0;
    TextureStage* mStage = nullptr;  // owned
    double mElapsed = 0.0;
    float mUpdateInterval = 0.1033f;
    Timer* mTimer = nullptr;  // owned
    Scene* mScene = nullptr;
};
