// A camera and its viewport: an eye pose, a perspective or orthographic
// projection, a pixel rectangle of the render target, and the matrices and
// frustum planes derived from them. The renderer sits below the scene and
// uses only the inline members; the rest is in Scene/View.cpp.
//
// The transform is the world-to-view matrix (mode 1): it holds the negated
// eye position, so a caller places an eye at (x, y, z) with (-x, -y, -z).
// Planes are (a, b, c, d) with outward normals: a point is outside when
// a*x + b*y + c*z + d > 0.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "Matrix.h"
#include "Transform.h"
#include "tsList.h"

class Scene;
class Instance;
class Surface;

enum ViewFlags : uint32_t {
    VIEWF_SAVED = 0x1,       // a transform copy is saved
    VIEWF_CLEAR = 0x2,       // clear the colour buffer
    VIEWF_VIEWPORT_A = 0x4,  // three bits set together by SetViewportFlags
    VIEWF_ACTIVE = 0x8,      // the view is rendered
    VIEWF_MIRRORED = 0x10,   // counter-clockwise faces culled, x mirrored
    VIEWF_PARTICLES = 0x20,
    VIEWF_SHADOWS = 0x40,
    VIEWF_CHILDRENFIRST = 0x80,
    VIEWF_CHILDRENAFTER = 0x100,
    VIEWF_PROJECTORS = 0x400,
    VIEWF_INFINITEFAR = 0x800,
    VIEWF_VIEWPORT_B = 0x1000,
    VIEWF_VIEWPORT_C = 0x2000,
    VIEWF_AUXILIARY = 0x8000,  // kept in the auxiliary (scene) view list
};

enum ViewportFlags : uint32_t {
    VPF_FORCE = 0x200,       // SetFOV recomputes even for an unchanged angle
    VPF_FRACTIONS = 0x4000,  // SetViewport values are fractions of the screen
};

// UpdateMatrices masks.
enum ViewUpdate : uint32_t {
    VIEWU_VIEW = 0x2,         // camera matrix, world planes, eye
    VIEWU_PROJECTION = 0x4,   // projection matrix
    VIEWU_VIEWPORT = 0x8,     // device viewport
    VIEWU_TARGET = 0x10,      // device render target
    VIEWU_ORTHO = 0x20,       // with 0x4: orthographic projection
    VIEWU_CONSTANTS = 0x100,  // shader transform constants
};

enum ViewPlane : int32_t {
    VIEWPLANE_LEFT,
    VIEWPLANE_RIGHT,
    VIEWPLANE_TOP,
    VIEWPLANE_BOTTOM,
    VIEWPLANE_NEAR,
    VIEWPLANE_FAR,
    VIEWPLANE_COUNT
};

class View;
typedef void (*ViewCallback)(View* view, void* argument);

class View : public EngineObject {
public:
    static constexpr int kMaxName = 31;
    static constexpr float kDegreesToRadians = 0.01745433f;  // the engine's factor, not pi / 180
    static constexpr float kRadiansToDegrees = 57.29578f;

    View();
    // Deletes the child views with the child list; the renderer forgets the
    // view if it was the one applied last.
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Name (cut to 31 characters), owner and every default of a new view.
    void Init(const char* name, Scene* scene = nullptr);
    // The step before a view is deleted; a view holds nothing that needs it.
    void Release() {}
    const char* GetName() const { return mName; }
    uint32_t Flags() const { return mFlags.Flags(); }
    Scene* GetScene() const { return mScene; }
    void SetScene(Scene* scene) { mScene = scene; }
    View* GetParent() const { return mParent; }

    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    int32_t X() const { return mLeft; }
    int32_t Y() const { return mTop; }
    int32_t XCenter() const { return mXCenter; }
    int32_t YCenter() const { return mYCenter; }
    // The centre follows, so the projection stays centred.
    void SetWidth(int32_t width) {
        mWidth = width;
        mXCenter = mLeft + mWidth / 2;
    }
    void SetHeight(int32_t height) {
        mHeight = height;
        mYCenter = mTop + mHeight / 2;
    }
    void GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t = 0) const {
        if (x) *x = mLeft;
        if (y) *y = mTop;
        if (width) *width = mWidth;
        if (height) *height = mHeight;
    }
    void GetFOV(float* horizontal, float* vertical) const {
        if (horizontal) *horizontal = mHorizontalFOV;
        if (vertical) *vertical = mVerticalFOV;
    }
    float GetNearClip() const { return mNear; }
    float GetFarClip() const { return mFar; }
    void GetClipPlanes(float* nearClip, float* farClip) const {
        if (nearClip) *nearClip = mNear;
        if (farClip) *farClip = mFar;
    }
    float OrthoExtent() const { return mFrustumRadius; }
    Surface* GetRenderTarget() const { return mRenderTarget; }
    int32_t GetCubeFace() const { return mCubeFace; }
    void SetTargetKind(uint32_t kind) { mCubeFace = int32_t(kind); }
    // The engine's views have no background; a scene file's BGMAP is read only.
    Surface* GetBackground() const { return mBackground; }
    uint32_t GetClearColorPacked() const { return mClearColor; }
    const float* GetEyePosition() const { return mEye; }
    Transform* GetTransform() { return &mTransform; }
    Matrix* GetViewMatrix() { return &mCamera; }
    Matrix* GetProjectionMatrix() { return &mProjection; }
    Matrix* GetViewProjMatrix() { return &mViewProj; }
    const float* GetViewPlane(int32_t i) const { return i >= 0 && i < VIEWPLANE_COUNT ? mViewPlanes[i] : nullptr; }
    const float* GetWorldPlane(int32_t i) const { return i >= 0 && i < VIEWPLANE_COUNT ? mWorldPlanes[i] : nullptr; }
    uint32_t GetVisGroups() const { return mVisGroups; }
    float GetLodScale() const { return mLodScale; }

    // ---- Child views (Scene/View.cpp) ----
    void AddChildView(View* child);
    bool RemoveChildView(View* child);
    // Whether view is this view or one of its descendants.
    bool Contains(const View* view) const;

    // ---- Switches ----
    void SetActive(bool on);
    void SetMirrored(bool on);
    void SetDrawParticles(bool on);
    void SetDrawShadows(bool on);
    void SetDrawProjectors(bool on);
    void SetChildOrder(bool childrenFirst);
    void SetViewportFlags(uint32_t bits);
    void GetViewportFlags(uint32_t* bits) const;
    void SetVisGroups(uint32_t bits, bool on);
    void SetLodScale(float scale);

    // ---- Pose: every setter adds the matching offset ----
    void SetPosition(float x, float y, float z);
    void SetOrientation(float pitch, float yaw, float roll);
    void SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll);
    void SetPositionOffset(float x, float y, float z);
    void SetOrientationOffset(float pitch, float yaw, float roll);
    void SetPosOrientOffsets(float x, float y, float z, float pitch, float yaw, float roll);
    void GetPosition(float* x, float* y, float* z) const;
    void GetOrientation(float* pitch, float* yaw, float* roll) const;
    void GetPosOrient(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const;
    void SetTransform(Transform transform) { mTransform = transform; }
    void SaveTransform(bool save);
    void RestoreTransform(bool keep);
    bool IsTransformSaved() const { return TestFlags(mFlags.Flags(), VIEWF_SAVED) != 0; }
    void LookAt(const float eye[3], const float at[3], const float up[3]);

    // ---- Projection, viewport, matrices ----
    void SetFOV(float horizontal, float vertical, uint32_t flags);
    void SetViewport(float left, float top, float width, float height, uint32_t flags);
    void SetClipPlanes(float nearClip, float farClip, uint32_t flags);
    void SetClearColor(int32_t r, int32_t g, int32_t b);
    void SetClearColorPacked(uint32_t color) { mClearColor = color; }
    void GetClearColor(int32_t* r, int32_t* g, int32_t* b) const;
    void SetRenderTarget(Surface* target);
    void SetProjection(Matrix projection) { mProjection = projection; }
    void SetPreRenderCallback(ViewCallback callback, void* argument);
    void SetPostRenderCallback(ViewCallback callback, void* argument);
    void UpdateMatrices(uint32_t mask);
    bool IsPointInside(float x, float y, float z) const;
    void ProjectPoint(const float point[3], int32_t* x, int32_t* y) const;
    void CopyTransform(uint32_t out[27]) const;
    void CopyProjectionMatrix(Matrix* out) const;

    void DrawFrustum(View* target, uint32_t color);
    // Walks the instance lists for this view (and its child views, before or
    // after it as its flags say), queues what it sees and has the renderer
    // draw it (Scene/SceneRender.cpp). A view not active or without pixels
    // draws nothing.
    void Render(tsList<Instance>* dynamic, tsList<Instance>* statics, uint32_t unused);
    // Device-side resources of the view; it holds none of its own.
    void ReleaseResources() {}

    FlagWord mFlags;
    char mName[kMaxName + 1] = {};
    float mNear = 1.0f;
    float mFar = 1000.0f;
    float mHorizontalDegrees = 0.0f;
    float mVerticalDegrees = 0.0f;
    float mEye[3] = {};
    float mPositionOffset[3] = {};
    float mOrientationOffset[3] = {};
    int32_t mWidth = 0, mHeight = 0;
    int32_t mXCenter = 0, mYCenter = 0;
    int32_t mTop = 0, mLeft = 0;
    float mHorizontalFOV = 90 * kDegreesToRadians;  // radians
    float mVerticalFOV = 75 * kDegreesToRadians;
    float mAspect = 1.0f;
    float mFrustumRadius = 0.0f;  // also the half-size of the orthographic projection
    uint32_t mClearColor = 0x484848;
    uint32_t mVisGroups = 0xFFFFFFFF;
    float mLodScale = 1.0f;
    float mViewPlanes[VIEWPLANE_COUNT][4] = {};
    float mWorldPlanes[VIEWPLANE_COUNT][4] = {};
    Transform mTransform;       // world to view
    Transform mSavedTransform;  // SaveTransform's copy
    Matrix mCamera;             // view to world
    Matrix mProjection;
    Matrix mViewProj;
    Scene* mScene = nullptr;
    Surface* mRenderTarget = nullptr;  // null: the renderer's current target
    int32_t mCubeFace = 2;             // the target kind handed to the renderer
    Surface* mBackground = nullptr;
    ViewCallback mPreRender = nullptr;
    void* mPreRenderArgument = nullptr;
    ViewCallback mPostRender = nullptr;
    void* mPostRenderArgument = nullptr;
    View* mParent = nullptr;
    tsList<View> mChildren;  // owned
};
