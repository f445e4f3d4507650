// A live environment map: the scene drawn from a point into a cube render
// target, whose texture the materials linked to the mapper use for their
// live cubic reflection stage. The material stage code (below the scene)
// reads only the inline members here; the scene layer defines the rest in
// Scene/ReflectionMapper.cpp (set-up, target, the per-view update) and the
// scene's mapper operations.
//
// Design note. A due update draws each face through its own view with the
// view pass itself, over the mapper's reflectors (or the scene's default
// ones): each face walks, culls and buckets what it sees, so the map shows
// the surrounding scene, not only the clear colour. A target that cannot be
// made is reported once and not asked for again; a device reset drops the
// target and the next due update makes and draws it again.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class GraphicsTexture;
class Instance;
class Scene;
class Timer;
class View;

enum ReflectionMapperType : int32_t {
    RMAP_SPHERICAL = 4,
    RMAP_CUBIC = 8,
};

enum ReflectionMapperFlags : uint32_t {
    RMAPF_RENDERED = 0x2,
    RMAPF_SPHERICAL = 0x4,
    RMAPF_CUBIC = 0x8,
    RMAPF_FOLLOWSMOVEABLE = 0x10,  // the tracking instance moves: keep drawing
    RMAPF_TARGET = 0x40,           // the target exists
    RMAPF_TARGETFAILED = 0x80,     // the target could not be made: not asked for again
};

class ReflectionMapper : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxName = 31;

    ReflectionMapper();
    ~ReflectionMapper();
    ReflectionMapper(const ReflectionMapper&) = delete;
    ReflectionMapper& operator=(const ReflectionMapper&) = delete;

    // ---- What the material stage code reads ----
    GraphicsTexture* GetTexture() const { return mTarget; }
    int32_t GetNumViews() const { return mNumViews; }
    View* GetView(int32_t i) const;

    // ---- Set-up and device objects (0, or -1 with the error reported) ----
    int32_t Setup(const char* name, int32_t type, Scene* scene, int32_t createTarget);
    int32_t CreateTarget(bool restore);
    // Gives back the target and the views.
    void Release();
    // Before a device reset: the target goes, and the map is drawn again at
    // the next due update.
    void ReleaseDeviceObjects();

    // ---- Per view ----
    // Draws the map for the view when it is due (see the design note).
    void Update(Scene* scene, View* view, int32_t unused);

    // ---- Tracking and reflectors ----
    void SetTrackingInstance(Instance* instance);
    Instance* GetTrackingInstance() const { return mTracking; }
    int32_t AddReflector(Instance* instance);
    int32_t AddReflectorByName(const char* name, Scene* scene);
    int32_t RemoveReflector(Instance* instance);
    int32_t RemoveReflectorByName(const char* name, Scene* scene);
    int32_t GetNumReflectors() const { return mReflectors.Num(); }
    // An instance that goes away leaves the reflectors and the tracking.
    void ForgetInstance(Instance* instance);

    // ---- Settings ----
    void SetTextureSize(int32_t size) { mTextureSize = size; }
    void SetUpdateInterval(float seconds) { mUpdateInterval = seconds; }
    void SetActivationDistance(float distance) { mActivationDistance = distance; }
    void SetName(const char* name);
    void SetIndex(int32_t index) { mIndex = index; }
    const char* GetName() const { return mName; }
    int32_t GetIndex() const { return mIndex; }
    int32_t GetTextureSize() const { return mTextureSize; }
    float GetUpdateInterval() const { return mUpdateInterval; }
    float GetActivationDistance() const { return mActivationDistance; }
    float GetRadius() const { return mRadius; }
    const float* GetPosition() const { return mPosition; }

private:
    void ReleaseTarget();

    char mName[kMaxName + 1] = {};
    int32_t mIndex = 0;
    int32_t mNumViews = 6;
    int32_t mTextureSize = 128;
    float mUpdateInterval = 1.0f;
    float mActivationDistance = 100.0f;
    float mPosition[3] = {};
    float mRadius = 0.0f;
    Timer* mTimer = nullptr;             // owned
    View* mViews = nullptr;              // owned array of mNumViews (none before Setup)
    GraphicsTexture* mTarget = nullptr;  // owned array of one
    Instance* mTracking = nullptr;
    tsList<Instance> mReflectors;  // not owned
    Scene* mScene = nullptr;
};
