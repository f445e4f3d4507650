// Projectors: set-up, render target, placement, the per-view test and the
// receiver collection. See Records/Projector.h for the design.
//
// Index
//   1. Projected strips
//   2. Construction, set-up and release
//   3. Render target
//   4. Placement and frustum
//   5. The per-view test
//   6. Receivers
#include "Projector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "EngineState.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "TextureStage.h"
#include "Timer.h"
#include "View.h"

namespace {

// Room a projector starts with, in strips for a texture projector or projected strips for a shadow
// one. The Update functions enlarge the array by the counted overflow when it proves too small.
constexpr int32_t kInitialCapacity = 32;
constexpr float kPi = 3.14159265f;

float Length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// v / |v|; false (nothing written) for a zero or non-finite vector.
bool Normalise(const float v[3], float out[3]) {
    const float length = Length(v);
    // The negated comparison makes a NaN length fail too. The length is taken before the first
    // write, so out may be the same array as v, and GetProjectionFrame relies on that.
    if (!(length > 1e-12f) || !std::isfinite(length)) return false;
    for (int a = 0; a < 3; ++a) out[a] = v[a] / length;
    return true;
}

// An up vector perpendicular to the unit direction d: the wanted one with
// its part along d taken away, or, when it lies along d, the first of the
// fallbacks that does not.
void PerpendicularUp(const float d[3], const float wanted[3], float up[3]) {
    // The wanted vector is tried first. For a unit d one of the two fixed axes passes after it: d
    // cannot lie along both z and y, so at least one of them keeps a perpendicular part of 0.7 or
    // more.
    const float fallbacks[3][3] = {{wanted[0], wanted[1], wanted[2]}, {0, 0, -1}, {0, 1, 0}};
    for (const auto& w : fallbacks) {
        const float k = GraphicsMath::Dot(w, d);
        const float u[3] = {w[0] - k * d[0], w[1] - k * d[1], w[2] - k * d[2]};
        // The threshold grows with the length of w, so a long vector lying almost along d is
        // refused instead of leaving a remainder that is mostly rounding error.
        if (Length(u) > 1e-3f * std::max(1.0f, Length(w)) && Normalise(u, up)) return;
    }
    up[0] = 1, up[1] = 0, up[2] = 0;
}

}  // namespace

// ===================== 1. Projected strips =====================

void ProjectedStrip::Reset(MeshStrip* source) {
    // Starts an empty collection for source, with room for all its triangles written out as a
    // list. A triangle strip of 10 indices has 8 triangles and needs 24; a triangle list of 10
    // indices needs 10. The old buffer is kept when it is large enough, value being its capacity
    // in indices. A null source leaves a buffer of at least 3.
    strip = source;
    numIndices = 0;
    const int32_t n = source ? source->mNumIndices : 0;
    const int32_t wanted = TestFlags(source ? source->Flags() : 0, MSF_TRILIST) ? n : std::max(0, n - 2) * 3;
    if (uint32_t(wanted) > value || !index) {
        delete[] index;
        value = uint32_t(std::max(wanted, 3));
        index = new uint16_t[value];
    }
}

// Appends the face's three vertex numbers as one list triangle. A face naming a vertex the strip
// does not have is dropped whole, so numIndices stays a multiple of 3.
void ProjectedStrip::AddTriangle(const CollisionFace& face) {
    if (!strip) return;
    for (uint16_t v : face.vertex)
        if (v >= strip->mNumVertices) return;
    // Doubles the buffer, or takes just enough if that is more: with value 24 and 24 indices
    // stored, the next triangle moves everything to a buffer of 48.
    if (uint32_t(numIndices) + 3 > value) {
        const uint32_t grown = std::max<uint32_t>(value * 2, uint32_t(numIndices) + 3);
        uint16_t* bigger = new uint16_t[grown];
        if (numIndices > 0) std::memcpy(bigger, index, size_t(numIndices) * sizeof(uint16_t));
        delete[] index;
        index = bigger;
        value = grown;
    }
    for (uint16_t v : face.vertex) index[numIndices++] = v;
}

// ===================== 2. Construction, set-up and release =====================

Projector::Projector() {
    Assign(PROJF_ACTIVE | PROJF_STATIC);
}

Projector::~Projector() {
    Release();
}

// Null until an Init function has made the stage. The frame is the one SetFrame chose.
GraphicsTexture* Projector::GetTexture() const {
    if (!mStage) return nullptr;
    return mStage->FrameTexture(mFrame);
}

void Projector::SetName(const char* name) {
    std::snprintf(mName, sizeof mName, "%s", name ? name : "");
    // The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
    for (char* c = mName; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
}

// A frame outside the stage's range, or a call before there is a stage, selects frame 0, so mFrame
// is a valid index for GetTexture.
void Projector::SetFrame(int32_t frame) {
    mFrame = mStage && frame >= 0 && frame < mStage->GetFrameCount() ? frame : 0;
}

// The part both Init functions share: shaders, index, view, first receiver array and timer. The
// texture stage and the initialised flag are left to the caller, so a failure here leaves the
// projector uninitialised.
int32_t Projector::Setup(Scene* scene, const float position[3], const float direction[3], float radius, float offset,
                         uint32_t flags) {
    if (!scene) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid scene parameter.");
        return VX_FAIL;
    }
    mScene = scene;
    SetFlags(flags);
    int32_t vertexCode = 0, pixelCode = 0, combined = 0;
    if (CurrentPipe) CurrentPipe->GetShaderLevelCodes(&vertexCode, &pixelCode, &combined);
    // The level is put before the shader name, so a combined code of 0x202 looks up L1PROJECTSTRIP
    // and any code not listed looks up L0PROJECTSTRIP. Without a pipe the shaders stay null.
    const char* level = combined == 0x202 || combined == 0x404 || combined == 0x408 ? "L1" : "L0";
    const auto find = [&](const char* name) -> Shader* {
        if (!CurrentPipe) return nullptr;
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", level, name);
        return CurrentPipe->FindShader(full, 0);
    };
    const bool texture = TestFlags(Flags(), PROJF_TEXTURE) != 0;
    mStripShader = find(texture ? "PROJECTSTRIP" : "SHADOWPROJECT");
    mShadowStripShader = texture ? nullptr : find("SHADOWPROJECTSTRIP");
    mBumpStripShader = find(texture ? "PROJECTBUMPSTRIP" : "SHADOWPROJECTBUMPSTRIP");
    // The number is the present length of the projector's own list and goes into the view and
    // texture names: 3 gives PROJ003VIEW. The two lists are counted apart, so a blended and an
    // unblended projector may share a number.
    mIndex = TestFlags(Flags(), PROJF_BLENDED) ? scene->mBlendedProjectors.Num() : scene->mProjectors.Num();
    // Needs mScene, the flags and mIndex, all set above.
    if (CreateView(position, direction, radius, offset) != VX_OK) return VX_FAIL;
    if (texture)
        ResizeReceivers(kInitialCapacity);
    else
        ResizePTS(kInitialCapacity);
    mTimer = CreateTimer(1);
    return VX_OK;
}

int32_t Projector::CreateView(const float position[3], const float direction[3], float radius, float offset) {
    // An existing view is reused, so a second call only places it anew.
    if (!mView) {
        char name[32];
        std::snprintf(name, sizeof name, "PROJ%.3dVIEW", mIndex);
        if (mScene->CreateView(&mView, name, VIEWF_AUXILIARY) != VX_OK || !mView) {
            ErrorReporter::ReportError(VX_FAIL, "Error creating view for projector %d", mIndex);
            return VX_FAIL;
        }
    }
    mView->SetViewport(0, 0, float(mTargetWidth), float(mTargetHeight), 0);
    mView->SetScene(mScene);
    // The offset goes first because SetRadius derives the field of view and clip planes from it,
    // and PlaceView the eye.
    SetOffset(offset);
    SetRadius(radius);
    SetDirection(direction, 0.0f);
    SetPosition(position);
    SetFlags(PROJF_MOVED);
    mView->UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
    return VX_OK;
}

int32_t Projector::InitTextureProjector(Scene* scene, const float position[3], const float direction[3], float radius,
                                        float offset, const char* textureName, int32_t frames, uint32_t flags) {
    // A repeated call succeeds without looking at its arguments; the first set-up stands.
    if (TestFlags(Flags(), PROJF_INITIALISED)) return VX_OK;
    // The frames are textures of one stage: no stage animates more.
    if (frames > TextureStage::kMaxFrames) {
        ErrorReporter::ReportError(VX_FAIL, "Projector texture %s has %d frames, more than %d",
                                   textureName ? textureName : "", int(frames), int(TextureStage::kMaxFrames));
        return VX_FAIL;
    }
    if (Setup(scene, position, direction, radius, offset, flags) != VX_OK) return VX_FAIL;
    mStage = new TextureStage;
    mStage->SetName(textureName, TEXF_ALPHATEST);
    mStage->SetFrameCount(std::max(1, frames));
    if (textureName && std::strstr(textureName, ".BIK")) {
        mStage->SetAnimMode(ANIM_VIDEO);
    } else if (frames > 1) {
        // Frames advance by hand, and the order is the plain sequence: 3 frames give 0, 1, 2.
        mStage->SetAnimMode(ANIM_MANUAL);
        mStage->SetAnimRate(1.0f);
        std::vector<uint32_t> order(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) order[size_t(i)] = uint32_t(i);
        mStage->SetFrameOrder(order.data(), frames);
    }
    // The stage is deleted on failure, so GetTexture returns null afterwards and Release finds no
    // stage to free.
    if (mStage->Load(nullptr, nullptr, 1.0f, true) != VX_OK) {
        mStage->ReleaseTextures(false);
        delete mStage;
        mStage = nullptr;
        return VX_FAIL;
    }
    SetFlags(PROJF_INITIALISED | PROJF_RECREATE);
    return VX_OK;
}

int32_t Projector::InitShadowProjector(Scene* scene, const float position[3], const float direction[3], float radius,
                                       float offset, int32_t width, int32_t height, uint32_t flags) {
    if (TestFlags(Flags(), PROJF_INITIALISED)) return VX_OK;
    // The size must be known before Setup, because CreateView takes its viewport from it. A zero
    // side becomes 64.
    mTargetWidth = width == 0 ? 64 : width;
    mTargetHeight = height == 0 ? 64 : height;
    if (Setup(scene, position, direction, radius, offset, flags) != VX_OK) return VX_FAIL;
    int32_t levels = 1;
    // The fitted size may differ from the one asked for, so the viewport is set again below before
    // the target is made. A texture detail of 0 or 1 passes 0 here, and 3 passes 2.
    EngineObject::FitTextureSize(&mTargetWidth, &mTargetHeight, &levels, std::max(0, EngineOpts.textureDetail - 1));
    mView->SetViewport(0, 0, float(mTargetWidth), float(mTargetHeight), 0);
    mStage = new TextureStage;
    if (CreateTarget(false) != VX_OK) return VX_FAIL;
    SetFlags(PROJF_INITIALISED | PROJF_RECREATE);
    return VX_OK;
}

void Projector::Release() {
    // The view goes first and its pointer is cleared, so ReleaseTarget below does not touch a
    // destroyed view. Every pointer is nulled and every count zeroed, which lets the destructor
    // call this again after an explicit release.
    if (mScene && mView) mScene->DestroyView(mView);
    mView = nullptr;
    delete[] mReceivers;
    mReceivers = nullptr;
    mNumReceivers = mReceiverCapacity = mReceiverOverflow = 0;
    delete[] mPTS;
    mPTS = nullptr;
    mNumPTS = mPTSCapacity = mPTSOverflow = 0;
    ClearFlags(PROJF_PTSALLOCATED);
    if (mStage) {
        // Must come before the stage is deleted, since the target texture is reached through it.
        ReleaseTarget(false);
        mStage->ReleaseTextures(false);
        delete mStage;
        mStage = nullptr;
    }
    DestroyTimer(mTimer);
    mTimer = nullptr;
}

// ===================== 3. Render target =====================

int32_t Projector::CreateTarget(bool restore) {
    // PROJF_TARGET marks a live target surface, so a second call does not allocate another.
    if (TestFlags(Flags(), PROJF_TARGET)) return VX_OK;
    if (!mStage) return VX_FAIL;
    GraphicsTexture* texture = mStage->GetTextures();
    char name[GraphicsTexture::kNameSize];
    PixelFormatCode format = PFC_NONE;
    // A first creation makes the texture and names it after the projector. A restore reuses the
    // texture object that ReleaseTarget(true) left in the stage, with its name and pixel format,
    // and fails if there is none.
    if (!restore && !texture) {
        std::snprintf(name, sizeof name, "PROJ%.3dTEX", mIndex);
        texture = GraphicsTexture::CreateArray(1);
        mStage->PutTextures(texture);
        mStage->SetName(name, TEXF_NOCOMPRESSION | TEXF_RENDERTARGET);
        if (CurrentPipe) format = CurrentPipe->GetTextureFormatForDepth(2);
    } else {
        if (!texture) return VX_FAIL;
        std::snprintf(name, sizeof name, "%s", texture->GetName());
        format = texture->GetPixelFormat();
    }
    const uint32_t surfaceFlags = 0x40048, textureFlags = TEXF_NOCOMPRESSION | TEXF_RENDERTARGET;
    if (texture->Init(name, mTargetWidth, mTargetHeight, format, 1, surfaceFlags, textureFlags) != VX_OK) {
        // One more try after flushing the texture caches, which may free enough memory for the
        // surface. If it fails again, the texture is taken out of the stage before it is
        // destroyed, so the stage keeps no dangling pointer.
        if (CurrentPipe) CurrentPipe->FlushTextureCaches(false, 0);
        if (texture->Init(name, mTargetWidth, mTargetHeight, format, 1, surfaceFlags, textureFlags) != VX_OK) {
            GraphicsTexture::DestroyArray(mStage->TakeTextures());
            ErrorReporter::ReportError(VX_FAIL, "Error allocating shadow caster target surface");
            return VX_FAIL;
        }
    }
    if (CurrentPipe) CurrentPipe->FillSurface(texture, 0, 0, mTargetWidth, mTargetHeight, 0);
    // On a restore the texture is still in the list and still the view's target, because
    // ReleaseTarget(true) returns before undoing either; doing this twice would register it twice.
    if (!restore) {
        texture->SetTextureFlags(texture->GetTextureFlags() | 0x80000);
        TextureList.Add(texture, false);
        texture->AddRef();
        if (mView) mView->SetRenderTarget(texture);
    }
    SetFlags(PROJF_TARGET);
    return VX_OK;
}

// With forReset only the device side goes and the texture object stays for CreateTarget(true).
// Otherwise the texture leaves the stage and the view loses its render target.
void Projector::ReleaseTarget(bool forReset) {
    if (!TestFlags(Flags(), PROJF_TARGET)) return;
    ClearFlags(PROJF_TARGET);
    GraphicsTexture* texture = mStage ? mStage->GetTextures() : nullptr;
    if (!texture) return;
    if (forReset) {
        if (CurrentPipe) CurrentPipe->ReleaseTextureCache(texture, 1);
        return;
    }
    if (texture->Surface::Release() <= 0) {
        texture->Release();
        TextureList.Remove(texture, false);
        GraphicsTexture::DestroyArray(mStage->TakeTextures());
    } else {
        // Others still hold the surface: the stage gives up its pointer without destroying the
        // texture.
        mStage->TakeTextures();
    }
    if (mView) mView->SetRenderTarget(nullptr);
}

// A projector without a render target passes through ReleaseTarget untouched; in either case the
// receivers are marked to be collected again.
void Projector::ReleaseDeviceObjects() {
    ReleaseTarget(true);
    SetFlags(PROJF_RECREATE);
}

// ===================== 4. Placement and frustum =====================

void Projector::PlaceView(const float direction[3], const float up[3], const float worldPosition[3]) {
    // The mFrame values and mWorldPosition hold the pose in use now. For an attached projector
    // they differ from mDirection and mPosition, which stay relative to the instance.
    std::memcpy(mFrameDirection, direction, sizeof mFrameDirection);
    std::memcpy(mWorldPosition, worldPosition, sizeof mWorldPosition);
    // The eye sits mOffset behind the position along the direction: position (0, 100, 0),
    // direction (0, -1, 0) and offset 20 put it at (0, 120, 0).
    for (int a = 0; a < 3; ++a) mFrameEye[a] = worldPosition[a] - mOffset * direction[a];
    if (!mView) return;
    // right = up x direction: the engine's own view frame, where yaw 0
    // looks down +z with +x to the right and +y up.
    float right[3];
    GraphicsMath::Cross(up, direction, right);
    Transform& t = *mView->GetTransform();
    // The axes fill the columns, not the rows, so that a world vector multiplied as a row gives
    // its right, up and forward parts.
    for (int r = 0; r < 3; ++r) {
        t.m[r][0] = right[r];
        t.m[r][1] = up[r];
        t.m[r][2] = direction[r];
        t.m[r][3] = 0.0f;
    }
    t.ClearFlags(MATRIXF_IDENTITY);
    t.SetPosition(-mFrameEye[0], -mFrameEye[1], -mFrameEye[2]);
}

void Projector::SetPosition(const float p[3]) {
    if (!mView) return;
    // Kept apart from the world position: with an instance attached, GetProjectionFrame reads it
    // as a point in the instance's space.
    std::memcpy(mPosition, p, sizeof mPosition);
    PlaceView(mDirection, mUp, p);
    SetFlags(PROJF_MOVED);
}

void Projector::SetDirection(const float d[3], float roll) {
    if (!mView) return;
    float direction[3];
    // A zero or non-finite direction keeps the previous one, while the roll is still applied.
    if (!Normalise(d, direction)) std::memcpy(direction, mDirection, sizeof direction);
    // The up the rotation (pitch pi/2, roll) gives, then made perpendicular
    // to the direction (which is kept as given).
    const float turned[3] = {direction[0], -direction[2], direction[1]};
    // Straight down, (0, -1, 0), turns into (0, 0, -1), already perpendicular. The direction (1,
    // 0, 0) turns into itself, so PerpendicularUp falls back to (0, 0, -1).
    float up[3];
    PerpendicularUp(direction, turned, up);
    if (roll != 0.0f) {
        float side[3];
        GraphicsMath::Cross(up, direction, side);
        const float c = std::cos(roll), s = std::sin(roll);
        // Both vectors are unit length and perpendicular to the direction, so up stays so too; a
        // roll of pi/2 turns it into side.
        for (int a = 0; a < 3; ++a) up[a] = c * up[a] + s * side[a];
    }
    std::memcpy(mDirection, direction, sizeof mDirection);
    std::memcpy(mUp, up, sizeof mUp);
    PlaceView(mDirection, mUp, mPosition);
    SetFlags(PROJF_MOVED);
}

// Reads mOffset, so a changed offset reaches the field of view and clip planes only through
// another call. Radius 10 with offset 20 gives a field of view of about 1.15 radians, a far plane
// at 1520 and a near plane at 1.52, because 20 - 25 would lie behind the eye.
void Projector::SetRadius(float radius) {
    // The size is stored even without a view, since Reaches uses it as the projector's range.
    mSize = 2.0f * radius;
    // Below a half turn, so the projection stays finite.
    mFieldOfView = std::min(2.0f * std::fabs(std::atan2(1.3f * radius, mOffset)), kPi - 0.01f);
    if (!mView) return;
    const float farClip = mOffset + 150.0f * radius;
    // A near plane in front of the eye whatever the offset and radius.
    const float nearClip = std::max(mOffset - 2.5f * radius, 0.001f * std::fabs(farClip));
    mView->mHorizontalFOV = mFieldOfView;
    mView->SetClipPlanes(nearClip, farClip > nearClip ? farClip : nearClip * 2.0f, 0);
    mView->SetFOV(mFieldOfView, mFieldOfView, VPF_FORCE);
    SetFlags(PROJF_MOVED);
}

void Projector::UpdateFrustum() {
    // The setters and PlaceView's callers only raise PROJF_MOVED; matrices and corners are worked
    // out here once, however many changes came before.
    if (!TestFlags(Flags(), PROJF_MOVED) || !mView) return;
    ClearFlags(PROJF_MOVED);
    mView->UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
    // The half extents at a distance are the distance times the tangent of the half angle: at 90
    // degrees the near and far rectangles reach as far sideways as they lie ahead.
    const float th = std::tan(mView->mHorizontalFOV / 2), tv = std::tan(mView->mVerticalFOV / 2);
    const float n = mView->mNear, f = mView->mFar;
    const float minExt[3] = {n * th, n * tv, n}, maxExt[3] = {f * th, f * tv, f};
    std::memcpy(mMinExt, minExt, sizeof mMinExt);
    std::memcpy(mMaxExt, maxExt, sizeof mMaxExt);
    const float nx = minExt[0], ny = minExt[1], fx = maxExt[0], fy = maxExt[1];
    const float corners[8][3] = {{-nx, ny, n}, {-fx, fy, f}, {-fx, -fy, f}, {-nx, -ny, n},
                                 {nx, ny, n},  {nx, -ny, n}, {fx, -fy, f},  {fx, fy, f}};
    // The camera matrix takes the corners from view space to world space, where GetProjectionFrame
    // tests them against the other view's planes.
    for (int c = 0; c < 8; ++c) GraphicsMath::TransformPoint(corners[c], mCorners[c], mView->mCamera.Floats());
}

// ===================== 5. The per-view test =====================

bool Projector::GetProjectionFrame(View* view) {
    if (!IsActive() || !mView || !view) return false;
    if (mInstance) {
        // The attached instance's pose this frame; the frustum follows it.
        const float* m = mInstance->GetWorldMatrix()->Floats();
        float direction[3], wantedUp[3], position[3], up[3];
        // The stored direction, up and position are taken as local to the instance. They are not
        // overwritten, so the motion does not build up from frame to frame.
        GraphicsMath::RotateVector(mDirection, direction, m);
        GraphicsMath::RotateVector(mUp, wantedUp, m);
        GraphicsMath::TransformPoint(mPosition, position, m);
        // A matrix that shrinks the direction to nothing leaves the stored direction in use.
        if (!Normalise(direction, direction)) std::memcpy(direction, mDirection, sizeof direction);
        PerpendicularUp(direction, wantedUp, up);
        PlaceView(direction, up, position);
        SetFlags(PROJF_MOVED);
    }
    const float* eye = view->GetEyePosition();
    const float lod = view->GetLodScale() * mLodDistance;
    // Compares squares to save the root. A projector dropped here keeps PROJF_MOVED, so its
    // frustum is brought up to date on the first call that passes.
    if (GraphicsMath::DistanceSquared(mWorldPosition, eye) > lod * lod) return false;
    UpdateFrustum();
    for (int i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float* p = view->GetWorldPlane(i);
        int outside = 0;
        // A positive distance is outside. All eight corners must be outside the same plane, so a
        // frustum near a corner of the view may be kept although none of it shows.
        for (const auto& c : mCorners) outside += p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] > 0.0f;
        if (outside == 8) return false;
    }
    return true;
}

// ===================== 6. Receivers =====================

bool Projector::SphereInFrustum(const float centre[3], float radius) const {
    if (!mView) return false;
    // The sphere is out once its centre lies further than its radius beyond one plane: with radius
    // 5, a distance of 4 stays and 6 goes.
    for (int i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float* p = mView->GetWorldPlane(i);
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] > radius) return false;
    }
    return true;
}

// With a mesh, tests that mesh, including its culled mark and the filter; without one, tests the
// instance's group sphere. An instance that has no group sphere passes, leaving the decision to
// its meshes.
bool Projector::Reaches(const Instance* instance, const Mesh* mesh) const {
    const float* centre;
    float radius;
    if (mesh) {
        if (TestFlags(mesh->Flags(), MESHF_CULLED) || !(mesh->Flags() & mFilterType)) return false;
        centre = mesh->mWorldCentre;
        radius = mesh->mRadius;
    } else {
        if (!instance || !TestFlags(instance->Flags(), INSTF_GROUPSPHERE)) return true;
        centre = instance->mWorldCentre;
        radius = instance->mRadius;
    }
    // mSize is twice the projector's radius, so a receiver of radius 5 and a projector of radius
    // 10 can be up to 25 apart.
    const float reach = radius + mSize;
    if (GraphicsMath::DistanceSquared(centre, mWorldPosition) > reach * reach) return false;
    return SphereInFrustum(centre, radius);
}

// Drops the collected strips along with the old array, so the caller must collect again. The
// strips themselves belong to their meshes and are not freed.
void Projector::ResizeReceivers(int32_t capacity) {
    delete[] mReceivers;
    mReceivers = new MeshStrip*[size_t(std::max(1, capacity))];
    mReceiverCapacity = capacity;
    mNumReceivers = 0;
    mReceiverOverflow = 0;
}

// The projected strips own their index buffers, and all collected triangles are lost with the old
// array.
void Projector::ResizePTS(int32_t capacity) {
    delete[] mPTS;
    mPTS = new ProjectedStrip[size_t(std::max(1, capacity))];
    mPTSCapacity = capacity;
    mNumPTS = 0;
    mPTSOverflow = 0;
    SetFlags(PROJF_PTSALLOCATED);
}

// Empties the lists but keeps the arrays; the raised flag makes the next due Update fill them
// again.
void Projector::ForgetReceivers() {
    mNumReceivers = 0;
    mNumPTS = 0;
    SetFlags(PROJF_RECREATE);
}

void Projector::CollectReceivers(Instance* instance) {
    // Hidden cuts off the whole subtree. An instance that is not rendered or out of reach loses
    // only its own meshes; its children are still visited.
    if (TestFlags(instance->Flags(), INSTF_HIDDEN)) return;
    if (!TestFlags(instance->Flags(), INSTF_NORENDER) && Reaches(instance, nullptr)) BuildProjectedStrips(instance);
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) CollectReceivers(instance->mChildren.GetAtOrNull(i));
}

void Projector::BuildProjectedStrips(Instance* instance) {
    const bool texture = TestFlags(Flags(), PROJF_TEXTURE) != 0;
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) {
        Mesh* mesh = instance->GetMesh(i);
        if (!Reaches(instance, mesh)) continue;
        // The box test overwrites the mesh's view flags, which hold the result for the view being
        // drawn. They are saved here and put back at the end of the pass.
        const uint32_t saved = mesh->Flags() & MESHF_VIEWTEST;
        if (instance->IsMoveable()) mesh->TransformBounds(instance->GetWorldMatrix());
        // The render statistics count the views' walks, not this test.
        Scene* scene = instance->GetScene();
        const uint32_t boxCulls = scene ? scene->mRenderStats[RSTAT_BBOXCULL] : 0;
        const uint32_t seen = mesh->TestBoxInView(mView) & (MESHF_INSIDE | MESHF_STRADDLE);
        if (scene) scene->mRenderStats[RSTAT_BBOXCULL] = boxCulls;
        if (seen && texture) {
            // A texture projector takes whole strips, each counted once, so the overflow is
            // exactly the room that was lacking.
            for (int32_t s = 0; s < mesh->mNumStrips; ++s) {
                MeshStrip* strip = &mesh->mStrips[s];
                if (TestFlags(strip->Flags(), MSF_EMISSIVE)) continue;
                if (mNumReceivers < mReceiverCapacity)
                    mReceivers[mNumReceivers++] = strip;
                else
                    ++mReceiverOverflow;
            }
        } else if (seen) {
            // A shadow projector takes single faces, those inside the frustum and turned towards
            // the eye, and gathers them by strip.
            for (int32_t k = 0; k < mesh->mNumFaces; ++k) {
                const CollisionFace& face = mesh->mFaces[k];
                MeshStrip* strip = face.strip;
                const FacePlane* plane = mesh->GetPlane(int32_t(face.plane));
                if (!strip || !plane || TestFlags(strip->Flags(), MSF_EMISSIVE)) continue;
                if (!SphereInFrustum(face.centre, face.radius)) continue;
                // The face's front side looks at the projector.
                if (GraphicsMath::Dot(plane->normal, mFrameEye) < GraphicsMath::Dot(plane->normal, face.centre))
                    continue;
                // A linear search for the entry of this strip; k2 ends at mNumPTS when there is
                // none yet.
                int32_t k2 = 0;
                while (k2 < mNumPTS && mPTS[k2].strip != strip) ++k2;
                if (k2 == mNumPTS) {
                    if (mNumPTS >= mPTSCapacity) {
                        // Counted per face, not per strip, so ten faces of one strip that found no
                        // room add 10. The array may grow more than needed, but not less.
                        ++mPTSOverflow;
                        continue;
                    }
                    mPTS[mNumPTS++].Reset(strip);
                }
                mPTS[k2].AddTriangle(face);
            }
        }
        mesh->ClearFlags(MESHF_VIEWTEST);
        mesh->SetFlags(saved);
    }
}

void Projector::RefreshElapsed() {
    if (mTimer) mElapsed = mTimer->GetTime();
}

int32_t Projector::Update(tsList<Instance>* l1, tsList<Instance>* l2, tsList<Instance>* l3, bool force) {
    // The elapsed time is read once here; the due test below and RestartTimerIfDue both use this
    // reading.
    RefreshElapsed();
    return TestFlags(Flags(), PROJF_TEXTURE) ? UpdateTextureReceivers(l1, l2, l3, force)
                                             : UpdateShadowReceivers(l1, l2, l3, force);
}

int32_t Projector::UpdateTextureReceivers(tsList<Instance>* l1, tsList<Instance>* l2, tsList<Instance>* l3,
                                          bool force) {
    // The result 0x100000 stands for nothing to draw, from an inactive projector or an empty
    // collection; 0 means there are receivers.
    if (!IsActive()) return 0x100000;
    const auto grow = [&] {
        ResizeReceivers(mReceiverCapacity + mReceiverOverflow);
        SetFlags(PROJF_RECREATE);
    };
    if (mReceiverOverflow > 0) grow();
    // When the interval has not passed, the previous receivers stay in use and PROJF_RECREATE
    // waits for a later call.
    if (force || mUpdateInterval <= mElapsed) {
        // Runs again while the array was too small: 40 strips with room for 32 leave an overflow
        // of 8, the array grows to 40 and the second pass fits. The projector's own instance is
        // left out, and the third list gives only instances marked visible.
        while (TestFlags(Flags(), PROJF_RECREATE)) {
            mNumReceivers = 0;
            for (tsList<Instance>* list : {l1, l2})
                for (int32_t i = 0; list && i < list->Num(); ++i)
                    if (Instance* instance = list->GetAtOrNull(i); instance != mInstance) CollectReceivers(instance);
            for (int32_t i = 0; l3 && i < l3->Num(); ++i)
                if (Instance* instance = l3->GetAtOrNull(i);
                    instance != mInstance && TestFlags(instance->Flags(), INSTF_VISIBLE))
                    CollectReceivers(instance);
            if (mReceiverOverflow > 0)
                grow();
            else
                ClearFlags(PROJF_RECREATE);
        }
    }
    return mNumReceivers == 0 ? 0x100000 : 0;
}

int32_t Projector::UpdateShadowReceivers(tsList<Instance>* l1, tsList<Instance>*, tsList<Instance>*, bool force) {
    if (!IsActive()) return 0x100000;
    if (force || mUpdateInterval <= mElapsed) {
        // Release clears the flag with the array, so the room is made again here before anything
        // is collected.
        if (!TestFlags(Flags(), PROJF_PTSALLOCATED)) ResizePTS(std::max(mPTSCapacity, kInitialCapacity));
        while (TestFlags(Flags(), PROJF_RECREATE)) {
            mNumPTS = 0;
            for (int32_t i = 0; l1 && i < l1->Num(); ++i)
                if (Instance* instance = l1->GetAtOrNull(i); instance != mInstance) CollectReceivers(instance);
            if (mPTSOverflow > 0) {
                // Resizing zeroes the overflow and leaves PROJF_RECREATE set, so the loop collects
                // once more into the larger array.
                ResizePTS(mPTSCapacity + mPTSOverflow);
            } else {
                ClearFlags(PROJF_RECREATE);
            }
        }
    }
    return mNumPTS == 0 ? 0x100000 : 0;
}

void Projector::RestartTimerIfDue() {
    // Kept apart from Update, so that the timer starts over only when the caller is done with the
    // projector.
    if (mTimer && mUpdateInterval <= mElapsed) mTimer->Restart();
}
