// Views: the view object, its projection and frustum, the scene's two view
// lists and the engine-wide ones.
//
// Index
//   1. Construction, children, switches
//   2. Pose
//   3. Projection, viewport, matrices, point tests
//   4. Scene and engine-wide view lists
#include "View.h"

#include <cmath>
#include <cstring>
#include <new>

#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneState.h"
#include "SceneUtil.h"
#include "Surface.h"
#include "VertexShader.h"

// ===================== 1. Construction, children, switches =====================

View::View() {
    Init("", nullptr);
}

View::~View() {
    // Lines, boxes and polygons drawn later fall back on the current view,
    // and the constant cache skips uploads for the view it last loaded: a
    // new view at this address must be neither.
    if (CurrentPipe && CurrentPipe->GetCurrentView() == this) CurrentPipe->SetCurrentView(nullptr);
    ForgetTransformConstants();
}

void View::Init(const char* name, Scene* scene) {
    // Names arrive from files: cut at the field, never overrun it.
    CopyString(mName, name ? name : "", kMaxName);
    mScene = scene;
    mFlags.SetFlags(VIEWF_CLEAR | VIEWF_PARTICLES | VIEWF_SHADOWS | VIEWF_CHILDRENFIRST);
    mNear = 1.0f;
    mFar = 1000.0f;
    mHorizontalDegrees = mVerticalDegrees = 0.0f;
    for (int i = 0; i < 3; ++i) mEye[i] = mPositionOffset[i] = mOrientationOffset[i] = 0.0f;
    mWidth = mHeight = mXCenter = mYCenter = mTop = mLeft = 0;
    mHorizontalFOV = 90 * kDegreesToRadians;
    mVerticalFOV = 75 * kDegreesToRadians;
    mAspect = 1.0f;
    mFrustumRadius = 0.0f;
    mClearColor = 0x484848;
    mVisGroups = 0xFFFFFFFF;
    mLodScale = 1.0f;
    std::memset(mViewPlanes, 0, sizeof mViewPlanes);
    std::memset(mWorldPlanes, 0, sizeof mWorldPlanes);
    mCubeFace = 2;
    mTransform.SetMode(1);
}

bool View::Contains(const View* view) const {
    for (const View* v = view; v; v = v->mParent)
        if (v == this) return true;
    return false;
}

void View::AddChildView(View* child) {
    // A view under itself or its own descendant would make a loop.
    if (!child || child->Contains(this)) return;
    if (child->mParent) {
        child->mParent->mChildren.Remove(child, false);
    } else if (child->mScene) {
        // Whichever owning list holds it must let go, or two lists own it.
        tsList<View>& list =
            TestFlags(child->Flags(), VIEWF_AUXILIARY) ? child->mScene->mAuxViews : child->mScene->mViews;
        list.Remove(child, false);
    } else {
        tsList<View>& list = TestFlags(child->Flags(), VIEWF_AUXILIARY) ? SceneViews : GlobalViews;
        list.Remove(child, false);
    }
    mChildren.Add(child, true);
    child->mParent = this;
}

bool View::RemoveChildView(View* child) {
    if (!child || !mChildren.Find(child)) return false;
    child->Release();
    return mChildren.Remove(child, true);
}

namespace {
void Switch(FlagWord& flags, uint32_t bit, bool on) {
    if (on)
        flags.SetFlags(bit);
    else
        flags.ClearFlags(bit);
}
}  // namespace

void View::SetActive(bool on) {
    Switch(mFlags, VIEWF_ACTIVE, on);
}
void View::SetMirrored(bool on) {
    Switch(mFlags, VIEWF_MIRRORED, on);
}
void View::SetDrawParticles(bool on) {
    Switch(mFlags, VIEWF_PARTICLES, on);
}
void View::SetDrawShadows(bool on) {
    Switch(mFlags, VIEWF_SHADOWS, on);
}
void View::SetDrawProjectors(bool on) {
    Switch(mFlags, VIEWF_PROJECTORS, on);
}

void View::SetChildOrder(bool childrenFirst) {
    Switch(mFlags, VIEWF_CHILDRENFIRST, childrenFirst);
    Switch(mFlags, VIEWF_CHILDRENAFTER, !childrenFirst);
}

static constexpr uint32_t kViewportBits = VIEWF_VIEWPORT_A | VIEWF_VIEWPORT_B | VIEWF_VIEWPORT_C;

void View::SetViewportFlags(uint32_t bits) {
    mFlags.ClearFlags(kViewportBits);
    mFlags.SetFlags(bits & kViewportBits);
}

void View::GetViewportFlags(uint32_t* bits) const {
    if (bits) *bits = Flags() & kViewportBits;
}

void View::SetVisGroups(uint32_t bits, bool on) {
    mVisGroups = on ? (mVisGroups | bits) : (mVisGroups & ~bits);
}

void View::SetLodScale(float scale) {
    if (scale > 0.0f) mLodScale = scale;
}

// ===================== 2. Pose =====================

void View::SetPosition(float x, float y, float z) {
    mTransform.SetPosition(x + mPositionOffset[0], y + mPositionOffset[1], z + mPositionOffset[2]);
}

void View::SetOrientation(float pitch, float yaw, float roll) {
    mTransform.SetOrientation(pitch + mOrientationOffset[0], yaw + mOrientationOffset[1], roll + mOrientationOffset[2]);
}

void View::SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll) {
    SetOrientation(pitch, yaw, roll);
    SetPosition(x, y, z);
}

namespace {
// The value less the old offset, plus the new one, which is kept.
void ReplaceOffset(float value[3], float offset[3], float x, float y, float z) {
    const float next[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        value[i] = value[i] - offset[i] + next[i];
        offset[i] = next[i];
    }
}
}  // namespace

void View::SetPositionOffset(float x, float y, float z) {
    float p[3];
    mTransform.GetPosition(&p[0], &p[1], &p[2]);
    ReplaceOffset(p, mPositionOffset, x, y, z);
    mTransform.SetPosition(p[0], p[1], p[2]);
}

void View::SetOrientationOffset(float pitch, float yaw, float roll) {
    float o[3];
    mTransform.GetOrientation(&o[0], &o[1], &o[2]);
    ReplaceOffset(o, mOrientationOffset, pitch, yaw, roll);
    mTransform.SetOrientation(o[0], o[1], o[2]);
}

void View::SetPosOrientOffsets(float x, float y, float z, float pitch, float yaw, float roll) {
    SetPositionOffset(x, y, z);
    SetOrientationOffset(pitch, yaw, roll);
}

void View::GetPosition(float* x, float* y, float* z) const {
    mTransform.GetPosition(x, y, z);
}

void View::GetOrientation(float* pitch, float* yaw, float* roll) const {
    mTransform.GetOrientation(pitch, yaw, roll);
}

void View::GetPosOrient(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const {
    GetOrientation(pitch, yaw, roll);
    GetPosition(x, y, z);
}

void View::SaveTransform(bool save) {
    if (save) {
        mSavedTransform = mTransform;
        mFlags.SetFlags(VIEWF_SAVED);
        return;
    }
    if (IsTransformSaved()) mTransform = mSavedTransform;
    mFlags.ClearFlags(VIEWF_SAVED);
}

void View::RestoreTransform(bool keep) {
    if (!keep) mTransform = mSavedTransform;
}

void View::LookAt(const float eye[3], const float at[3], const float up[3]) {
    // The target is a point. The view's transform maps world to view space
    // (v = (w - eye) R, its position the negated eye), and the world
    // direction its z axis looks along is R's third column,
    // (-cos p sin y, sin p, cos p cos y): the turn follows from the
    // direction to the target. A target on the eye keeps the turn it had.
    (void)up;  // the view keeps no roll
    const float d[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    mTransform.GetOrientation(&pitch, &yaw, &roll);
    if (length > 0.0f && std::isfinite(length)) {
        const float dy = std::fmax(-1.0f, std::fmin(1.0f, d[1] / length));
        pitch = std::asin(dy);
        yaw = std::atan2(-d[0], d[2]);
        roll = 0.0f;
    }
    mTransform.SetOrientation(pitch, yaw, roll);
    mTransform.SetPosition(-eye[0], -eye[1], -eye[2]);
    mTransform.ClearFlags(MATRIXF_IDENTITY);
}

// ===================== 3. Projection, viewport, matrices =====================

void View::SetFOV(float, float vertical, uint32_t flags) {
    if (!TestFlags(flags, VPF_FORCE) && vertical == mVerticalFOV) return;
    mVerticalFOV = vertical;
    mVerticalDegrees = kRadiansToDegrees * vertical;
    // A zero height has no aspect; the horizontal angle keeps its value.
    if (mHeight != 0) {
        mHorizontalFOV = 2.0f * std::atan(float(mWidth) / float(mHeight) * std::tan(vertical / 2.0f));
        mHorizontalDegrees = kRadiansToDegrees * mHorizontalFOV;
    }
    const float h = mHorizontalFOV / 2.0f, v = mVerticalFOV / 2.0f;
    const float planes[VIEWPLANE_COUNT][4] = {
        {-std::cos(h), 0.0f, -std::sin(h), 0.0f},
        {std::cos(h), 0.0f, -std::sin(h), 0.0f},
        {0.0f, std::cos(v), -std::sin(v), 0.0f},
        {0.0f, -std::cos(v), -std::sin(v), 0.0f},
        {0.0f, 0.0f, -1.0f, mNear},
        {0.0f, 0.0f, 1.0f, -mFar},
    };
    std::memcpy(mViewPlanes, planes, sizeof planes);
    const float x = mFar * std::tan(h), y = mFar * std::tan(v);
    mFrustumRadius = std::sqrt(x * x + y * y);
}

namespace {
// Truncated toward zero; negative values as 0.
int32_t Pixels(float value) {
    const int32_t pixels = TruncToInt(value);
    return pixels < 0 ? 0 : pixels;
}
}  // namespace

void View::SetViewport(float left, float top, float width, float height, uint32_t flags) {
    const bool fractions = TestFlags(flags, VPF_FRACTIONS);
    const int32_t displayW = CurrentPipe ? CurrentPipe->GetWidth() : 0;
    const int32_t displayH = CurrentPipe ? CurrentPipe->GetHeight() : 0;
    const float sx = fractions ? float(displayW) : 1.0f, sy = fractions ? float(displayH) : 1.0f;
    mLeft = Pixels(left * sx);
    mTop = Pixels(top * sy);
    mWidth = Pixels(width * sx);
    mHeight = Pixels(height * sy);
    if (fractions) {
        if (int64_t(mLeft) + mWidth > displayW) mWidth = displayW - mLeft < 0 ? 0 : displayW - mLeft;
        if (int64_t(mTop) + mHeight > displayH) mHeight = displayH - mTop < 0 ? 0 : displayH - mTop;
    }
    // Pixel counts from a file may be anything: the far edges must stay in
    // range so the centre and projections below can be worked out.
    if (int64_t(mLeft) + mWidth > INT32_MAX) mWidth = INT32_MAX - mLeft;
    if (int64_t(mTop) + mHeight > INT32_MAX) mHeight = INT32_MAX - mTop;
    mXCenter = mLeft + mWidth / 2;
    mYCenter = mTop + mHeight / 2;
    if (mHeight != 0) mAspect = float(mWidth) / float(mHeight);
    SetFOV(mHorizontalFOV, mVerticalFOV, VPF_FORCE);
}

void View::SetClipPlanes(float nearClip, float farClip, uint32_t flags) {
    mNear = nearClip;
    mFar = farClip;
    Switch(mFlags, VIEWF_INFINITEFAR, TestFlags(flags, VIEWF_INFINITEFAR));
    SetFOV(mHorizontalFOV, mVerticalFOV, Flags() | VPF_FORCE);
}

void View::SetClearColor(int32_t r, int32_t g, int32_t b) {
    mClearColor = (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}

void View::GetClearColor(int32_t* r, int32_t* g, int32_t* b) const {
    if (r) *r = int32_t((mClearColor >> 16) & 0xFF);
    if (g) *g = int32_t((mClearColor >> 8) & 0xFF);
    if (b) *b = int32_t(mClearColor & 0xFF);
}

void View::SetRenderTarget(Surface* target) {
    if (!target) return;
    mRenderTarget = target;
    SetViewport(0.0f, 0.0f, float(target->GetWidth()), float(target->GetHeight()), 0);
}

void View::SetPreRenderCallback(ViewCallback callback, void* argument) {
    mPreRender = callback;
    mPreRenderArgument = argument;
}

void View::SetPostRenderCallback(ViewCallback callback, void* argument) {
    mPostRender = callback;
    mPostRenderArgument = argument;
}

void View::UpdateMatrices(uint32_t mask) {
    if (TestFlags(mask, VIEWU_VIEW)) {
        mCamera.SetInverseAffine(mTransform);
        float transposed[16];
        mTransform.GetTransposed(transposed);
        for (int i = 0; i < VIEWPLANE_COUNT; ++i)
            GraphicsMath::TransformPlane(mWorldPlanes[i], mViewPlanes[i], transposed);
        float p[3];
        mTransform.GetPosition(&p[0], &p[1], &p[2]);
        for (int i = 0; i < 3; ++i) mEye[i] = -p[i];
    }
    if (TestFlags(mask, VIEWU_PROJECTION)) {
        // A degenerate view (no viewport, equal clip distances) keeps the
        // projection it had rather than taking one full of infinities.
        float projection[16];
        GraphicsMath::ViewTerms terms;
        terms.x = mLeft;
        terms.y = mTop;
        terms.width = mWidth;
        terms.height = mHeight;
        terms.xCenter = mXCenter;
        terms.yCenter = mYCenter;
        terms.fovV = mVerticalFOV;
        terms.zNear = mNear;
        terms.zFar = mFar;
        terms.orthoExtent = mFrustumRadius;
        terms.flags = Flags();
        const bool ok = TestFlags(mask, VIEWU_ORTHO) ? GraphicsMath::OrthoProjection(terms, projection)
                                                     : GraphicsMath::PerspectiveProjection(terms, projection);
        if (ok) {
            mProjection.SetFloats(projection);
            mProjection.ClearFlags(MATRIXF_IDENTITY);
        }
    }
    if (TestFlags(mask, VIEWU_TARGET) && CurrentPipe) CurrentPipe->SetRenderTarget(mRenderTarget, this);
    if (TestFlags(mask, VIEWU_VIEWPORT) && CurrentPipe && mWidth != 0 && mHeight != 0) CurrentPipe->SetViewport(this);
    if (mask & (VIEWU_VIEW | VIEWU_PROJECTION)) mViewProj.SetProduct(mTransform, mProjection);
    if (CurrentPipe) CurrentPipe->SetCurrentView(this);
    if (TestFlags(mask, VIEWU_CONSTANTS) && CurrentPipe) SetSceneShaderConstants(mScene, this);
}

bool View::IsPointInside(float x, float y, float z) const {
    for (int i = VIEWPLANE_LEFT; i <= VIEWPLANE_BOTTOM; ++i) {
        const float* p = mWorldPlanes[i];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] > 0.0f) return false;
    }
    return true;
}

void View::ProjectPoint(const float point[3], int32_t* x, int32_t* y) const {
    float p[3];
    GraphicsMath::TransformPoint(point, p, mTransform.Floats());
    const float right = float(mLeft) + float(mWidth), bottom = float(mTop) + float(mHeight);
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    float fx, fy;
    if (p[2] > 0.0f) {
        fx = (p[0] / p[2]) * (float(mWidth) * 0.5f) / std::tan(mHorizontalFOV / 2.0f) + float(mXCenter);
        fy = -(p[1] / p[2]) * (float(mHeight) * 0.5f) / std::tan(mVerticalFOV / 2.0f) + float(mYCenter);
        if (std::isnan(fx)) fx = float(mXCenter);
        if (std::isnan(fy)) fy = float(mYCenter);
    } else {
        // At or behind the eye: the edge on the side the point lies, the
        // centre when it lies on the axis.
        fx = p[0] > 0.0f ? right : p[0] < 0.0f ? float(mLeft) : float(mXCenter);
        fy = p[1] > 0.0f ? float(mTop) : p[1] < 0.0f ? bottom : float(mYCenter);
    }
    if (x) *x = TruncToInt(clamp(fx, float(mLeft), right));
    if (y) *y = TruncToInt(clamp(fy, float(mTop), bottom));
}

void View::CopyTransform(uint32_t out[27]) const {
    static_assert(sizeof(Transform) == 27 * sizeof(uint32_t), "a transform is 27 words");
    if (out) std::memcpy(out, static_cast<const void*>(&mTransform), sizeof(Transform));
}

void View::CopyProjectionMatrix(Matrix* out) const {
    if (out) *out = mProjection;
}

// ===================== 4. Scene and engine-wide view lists =====================

namespace {

View* MakeView(const char* name, Scene* scene, uint32_t flags, tsList<View>& views, tsList<View>& auxViews) {
    View* view = new View;
    view->Init(name, scene);
    if (TestFlags(flags, VIEWF_AUXILIARY)) {
        view->mFlags.SetFlags(VIEWF_AUXILIARY);
        auxViews.Add(view, true);
    } else {
        view->mFlags.ClearFlags(VIEWF_AUXILIARY);
        views.Add(view, true);
    }
    return view;
}

void DropView(View* view, tsList<View>& views, tsList<View>& auxViews) {
    if (!view) return;
    tsList<View>& list = TestFlags(view->Flags(), VIEWF_AUXILIARY) ? auxViews : views;
    // A child view is not in the list its flag names and stays where it is.
    if (!list.Find(view)) return;
    view->Release();
    list.Remove(view, true);
}

View* FindIn(const char* name, tsList<View>& first, tsList<View>& second);

View* FindInList(const char* name, tsList<View>& list) {
    for (int32_t i = 0; i < list.Num(); ++i) {
        View* view = list.GetAtOrNull(i);
        if (view->mChildren.Num() > 0)
            if (View* hit = FindIn(name, view->mChildren, view->mChildren)) return hit;
        if (strcasecmp(view->GetName(), name) == 0) return view;
    }
    return nullptr;
}

// Children before their parents, the whole subtree of an earlier view before
// a later sibling.
View* FindIn(const char* name, tsList<View>& first, tsList<View>& second) {
    if (!name) return nullptr;
    if (View* hit = FindInList(name, first)) return hit;
    return &second == &first ? nullptr : FindInList(name, second);
}

}  // namespace

int32_t Scene::CreateView(View** out, const char* name, uint32_t flags) {
    View* view = MakeView(name, this, flags, mViews, mAuxViews);
    if (out) *out = view;
    return VX_OK;
}

void Scene::DestroyView(View* view) {
    DropView(view, mViews, mAuxViews);
}

View* Scene::FindView(const char* name, View* parent) {
    return parent ? FindIn(name, parent->mChildren, parent->mChildren) : FindIn(name, mViews, mAuxViews);
}

int32_t EngineObject::CreateGlobalView(View** out, const char* name, uint32_t flags) {
    View* view = MakeView(name, nullptr, flags, GlobalViews, SceneViews);
    if (out) *out = view;
    return VX_OK;
}

int32_t EngineObject::DestroyGlobalView(View* view) {
    // Only a view one of the lists still holds is destroyed: engine shutdown
    // empties both lists before the renderer lets go of its own view, and
    // that pointer must not be followed again.
    if (!view || !(GlobalViews.Find(view) || SceneViews.Find(view))) return VX_OK;
    DropView(view, GlobalViews, SceneViews);
    return VX_OK;
}

View* EngineObject::FindGlobalView(const char* name, View* parent) {
    return parent ? FindIn(name, parent->mChildren, parent->mChildren) : FindIn(name, GlobalViews, SceneViews);
}
