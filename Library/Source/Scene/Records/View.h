// A camera and its viewport, as the renderer, fonts and polygons use it.
// The renderer sits below the scene: it may use only the members defined
// here in the header.
// Matrices, projection and frustum arrive with the math module.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Scene;
class Surface;
class Matrix;
class Transform;

enum ViewFlags : uint32_t {
    VIEWF_CLEAR = 0x2,      // clear the colour buffer
    VIEWF_MIRRORED = 0x10,  // counter-clockwise faces culled, x mirrored
    VIEWF_PARTICLES = 0x20,
    VIEWF_SHADOWS = 0x40,
    VIEWF_CHILDRENFIRST = 0x80,
    VIEWF_PROJECTORS = 0x400,
    VIEWF_INFINITEFAR = 0x800,
    VIEWF_AUXILIARY = 0x8000,  // kept in the auxiliary (scene) view list
};

enum ViewportFlags : uint32_t {
    VPF_FRACTIONS = 0x4000,  // SetViewport values are fractions of the screen
};

class View : public EngineObject {
public:
    static constexpr int kMaxName = 31;

    View() = default;
    ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Name and the starting settings of a new view.
    void Init(const char* name);
    const char* GetName() const { return mName; }
    uint32_t Flags() const { return mFlags.Flags(); }

    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }
    int32_t X() const { return mLeft; }
    int32_t Y() const { return mTop; }
    int32_t XCenter() const { return mXCenter; }
    int32_t YCenter() const { return mYCenter; }
    void SetWidth(int32_t width) { mWidth = width; }
    void SetHeight(int32_t height) { mHeight = height; }
    void GetViewport(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t = 0) const {
        if (x) *x = mLeft;
        if (y) *y = mTop;
        if (width) *width = mWidth;
        if (height) *height = mHeight;
    }
    void GetFOV(float* horizontal, float* vertical) const;
    float GetNearClip() const { return mNear; }
    float GetFarClip() const { return mFar; }
    void GetClipPlanes(float* nearClip, float* farClip) const;
    float OrthoExtent() const { return mFrustumRadius; }
    Surface* GetRenderTarget() const { return mRenderTarget; }
    int32_t GetCubeFace() const { return mCubeFace; }
    Surface* GetBackground() const { return mBackground; }
    uint32_t GetClearColorPacked() const { return mClearColor; }
    const float* GetEyePosition() const { return mEye; }
    void GetPosition(float* x, float* y, float* z) const;

    // Built with the math and renderer work.
    void UpdateMatrices(uint32_t mask);
    void SetPosition(float x, float y, float z);
    void SetOrientation(float pitch, float yaw, float roll);
    void SetViewport(float left, float top, float width, float height, uint32_t flags);
    void SetClipPlanes(float nearClip, float farClip, uint32_t flags);
    void SetFOV(float horizontal, float vertical, uint32_t flags);
    void SetRenderTarget(Surface* target);
    void SetProjection(Matrix projection);
    Transform* GetTransform();
    Matrix* GetViewMatrix();
    Matrix* GetProjectionMatrix();
    Matrix* GetViewProjMatrix();
    void CopyTransform(uint32_t out[27]) const;
    void CopyProjectionMatrix(Matrix* out) const;
    void DrawFrustum(View* target, uint32_t color);
    int32_t Render();
    // Device-side resources of the view; it holds none of its own yet.
    void ReleaseResources() {}

    FlagWord mFlags;
    char mName[kMaxName + 1] = {};
    float mNear = 1.0f;
    float mFar = 1000.0f;
    float mEye[3] = {};
    float mPositionOffset[3] = {};
    float mOrientationOffset[3] = {};
    int32_t mWidth = 0, mHeight = 0;
    int32_t mXCenter = 0, mYCenter = 0;
    int32_t mTop = 0, mLeft = 0;
    float mHorizontalFOV = 90 * 0.01745433f;  // radians
    float mVerticalFOV = 75 * 0.01745433f;
    float mAspect = 1.0f;
    float mFrustumRadius = 0.0f;
    uint32_t mClearColor = 0x484848;
    float mWorldPlanes[6][4] = {};
    // The Transform, the view, projection and view-projection Matrix fields
    // join here with the math module.
    Scene* mScene = nullptr;
    Surface* mRenderTarget = nullptr;  // null: the screen
    int32_t mCubeFace = 0;
    Surface* mBackground = nullptr;
    View* mParent = nullptr;
    tsList<View> mChildren;
};
