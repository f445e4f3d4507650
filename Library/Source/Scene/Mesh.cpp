// A mesh's life: construction for tools, its owned arrays, the fix-up after
// loading (PostLoad) and its undoing (Release), pose setters and the strip
// marks. Geometry, view tests and vertex access are in MeshGeometry.cpp;
// the file form in VXRFormat.cpp and VXRFile.cpp.
//
// Safety: PostLoad trusts nothing the decoder let through twice over: every
// material index, stage range, part and face strip is checked again here,
// because tools call PostLoad on meshes they built themselves. A strip is
// bound to its material (MSF_MATERIALBOUND) exactly when it holds a user
// reference, so Release after a failure at any step gives back only what was
// taken.
#include "Mesh.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Animation.h"
#include "FileNames.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "KAVFormat.h"
#include "Material.h"
#include "MaterialLib.h"
#include "PipeState.h"
#include "RenderFlags.h"
#include "Scene.h"
#include "SceneState.h"
#include "Shader.h"
#include "VertexShader.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

// ---------------------------------------------------------------------------
// Construction and owned arrays
// ---------------------------------------------------------------------------
Mesh::Mesh() {
    char tag[kTagSize];
    GetVXRTag(tag);
    SetVersionTag(tag);
}

Mesh::~Mesh() {
    delete mAnimations;
    delete[] mStrips;
    delete[] mFaces;
    delete[] mPlanes;
}

namespace {

template <class T>
bool Replace(T*& array, int32_t& count, int32_t n) {
    if (n < 0) return false;
    T* fresh = n > 0 ? new (std::nothrow) T[size_t(n)]() : nullptr;
    if (n > 0 && !fresh) return false;
    delete[] array;
    array = fresh;
    count = n;
    return true;
}

}  // namespace

bool Mesh::CreateStrips(int32_t count) {
    if (!Replace(mStrips, mNumStrips, count)) return false;
    for (int32_t i = 0; i < mNumStrips; ++i) mStrips[i].mMesh = this;
    return true;
}

bool Mesh::CreateFaces(int32_t count) {
    return Replace(mFaces, mNumFaces, count);
}

bool Mesh::CreatePlanes(int32_t count) {
    return Replace(mPlanes, mNumPlanes, count);
}

uint8_t* Mesh::AllocateData(size_t bytes) {
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
    if (!chunk) return nullptr;
    mData.push_back(std::move(chunk));
    return mData.back().get();
}

void Mesh::SetName(const char* name) {
    CopyString(mName, name ? name : "", kNameSize - 1);
}

void Mesh::SetVersionTag(const char tag[kTagSize]) {
    ScrambleTag(tag, mVersionTag);
}

void Mesh::GetVersionTag(char out[kTagSize]) const {
    UnscrambleTag(mVersionTag, out);
}

Instance* Mesh::GetRootInstance() const {
    if (!mInstance) return nullptr;
    if (mInstance->mParent) {
        Instance* root = mInstance;
        while (root->mParent) root = root->mParent;
        return root;
    }
    return mInstance->GetChild(0) ? mInstance : nullptr;
}

bool Mesh::IsMoveable() const {
    return mInstance && mInstance->IsMoveable();
}

const FacePlane* Mesh::GetPlane(int32_t plane) const {
    if (!mPlanes || plane < 0 || plane >= mNumPlanes) return nullptr;
    return &mPlanes[plane];
}

void Mesh::CopyBoundingCorners(float out[8][3]) const {
    if (out) std::memcpy(out, mCorners, sizeof mCorners);
}

void MeshUploadGroup(const Mesh* mesh, uint32_t kind, MeshGroup* out) {
    if (!mesh || !out) return;
    *out = MeshGroup{};
    out->moveable = mesh->IsMoveable();
    if (const Instance* root = mesh->GetRootInstance()) {
        out->key = reinterpret_cast<intptr_t>(root);
        out->vertices = root->GetVertexCount(kind);
    }
}

// ---------------------------------------------------------------------------
// Fix-up after loading
// ---------------------------------------------------------------------------
namespace {

// Render category and the flags it adds, from the material flags masked
// with blended 0x20, no depth test 0x100 and after-shadows 0x10000.
struct CategoryRow {
    uint32_t masked;
    int32_t category;
    uint32_t meshFlags;
    uint32_t stripFlags;
};
constexpr CategoryRow kCategories[] = {
    {0x0, 2, 0, MSF_NOTBLENDED},
    {0x20, 3, MESHF_BLENDED, 0},
    {0x100, 0, MESHF_NODEPTH, MSF_NOTBLENDED},
    {0x120, 1, MESHF_BLENDED | MESHF_NODEPTH, 0},
    {0x10020, 4, MESHF_BLENDED | MESHF_CATEGORY4, 0},
};

// The shader name of the material's current level, for messages.
const char* ShaderNameOf(const Material* m) {
    const char* name = m->GetShaderName(Material::kCurrentLevel);
    return name ? name : "";
}

int32_t Fail(const char* format, const char* a, const char* b = "") {
    ErrorReporter::ReportError(VX_FAIL, format, a, b);
    ErrorReporter::DispatchLastError();
    return VX_FAIL;
}

// The in-memory interleave: 88-byte records (A, E, C) when part E is there,
// else 64-byte records (A, C). Parts B and D are dropped.
void Interleave(const MeshStrip& strip, bool bump, uint8_t* out) {
    const int32_t stride = bump ? kWorldBumpVertexSize : kWorldVertexSize;
    for (int32_t v = 0; v < strip.mNumVertices; ++v) {
        uint8_t* record = out + size_t(v) * size_t(stride);
        std::memcpy(record, strip.mGeometry + size_t(v) * kPartGeometrySize, kPartGeometrySize);
        size_t at = kPartGeometrySize;
        if (bump) {
            std::memcpy(record + at, strip.mBump + size_t(v) * kPartBumpSize, kPartBumpSize);
            at += kPartBumpSize;
        }
        std::memcpy(record + at, strip.mTex0 + size_t(v) * kPartTexSize, kPartTexSize);
    }
}

}  // namespace

int32_t Mesh::PostLoad(MaterialLib* lib, int32_t /*extraOffset: the decoder relocated already*/) {
    MaterialLib& global = g_MaterialLib;
    if (!lib) return Fail("Material global/local mismatch.", "");
    // A file's runtime words are never taken as they are (fault: stored
    // pointers and upload marks). Strips start unbound.
    ClearFlags(kMeshRuntimeFlags);
    if (mPlaneCount < 0) mPlaneCount = 0;
    if (mPlaneCount > kMaxPlanes) mPlaneCount = kMaxPlanes;
    for (int32_t i = 0; i < mNumStrips; ++i) {
        MeshStrip& s = mStrips[i];
        s.ClearFlags(MSF_MATERIALBOUND);
        s.mMaterial = nullptr;
        s.mShader = nullptr;
        s.mVB = nullptr;
        s.mIB = nullptr;
        s.mFirstVertex = 0;
        s.mFirstIndex = 0;
    }

    Instance* root = GetRootInstance();
    Instance* counted = root ? root : mInstance;
    const bool moveable = IsMoveable();

    for (int32_t i = 0; i < mNumStrips; ++i) {
        MeshStrip& s = mStrips[i];
        s.mMesh = this;
        const uint32_t parts = s.Flags();
        // Parts A and C always, E when flagged, each with its records.
        if (!TestFlags(parts, MSF_GEOMETRY) || !TestFlags(parts, MSF_TEX0) || !s.mGeometry || !s.mTex0 ||
            (TestFlags(parts, MSF_BUMP) && !s.mBump) || s.mNumVertices < 1 || s.mNumVertices > 65536 ||
            s.mNumIndices < 0 || (s.mNumIndices > 0 && !s.mIndices))
            return Fail("Mesh error - reconvert with latest tools", "");
        for (int32_t k = 0; k < s.mNumIndices; ++k)
            if (s.mIndices[k] >= s.mNumVertices) return Fail("Mesh error - reconvert with latest tools", "");

        // Material: the file library's entry names the global one.
        Material* local =
            s.mMaterialIndex < uint32_t(lib->NumMaterials()) ? lib->GetMaterial(int32_t(s.mMaterialIndex)) : nullptr;
        if (local) global.CheckDuplicate(local);
        Material* m = local ? global.FindSameName(local) : nullptr;
        if (!m) return Fail("Material global/local mismatch.", "");
        s.mMaterial = m;
        m->AddUser();
        s.SetFlags(MSF_MATERIALBOUND);

        // The renderer picks the shader (and drops part E when the shader
        // does not take the bump layout); a shader that does take it needs
        // part E. Without a renderer (tools) no shader is chosen.
        if (CurrentPipe) {
            CurrentPipe->SelectMaterialShader(&s);
            if (!s.mShader) return Fail("Could not find shader %s for mesh %s", ShaderNameOf(m), mName);
            const VertexShader* vs = s.mShader->GetVertexShader(0, 0);
            const D3DVERTEXELEMENT9* bumpDecl = CurrentPipe->GetShadeDecl("PSHADEBUMPDECL");
            if (vs && bumpDecl && vs->GetDeclElements() == bumpDecl && !TestFlags(s.Flags(), MSF_BUMP))
                return Fail("Mesh error - reconvert with latest tools", "");
        }
        const bool bump = TestFlags(s.Flags(), MSF_BUMP) != 0;

        // The level's stages must lie inside the material and fit the
        // pipe's eight samplers.
        const int32_t first = m->GetFirstStage(Material::kCurrentLevel);
        const int32_t count = m->GetNumLevelStages(Material::kCurrentLevel);
        if (first < 0 || count < 0 || count > 8 || first + count > m->GetNumStages())
            return Fail("Error loading global material %s", m->GetName());
        m->SetStageBegin(first);
        m->SetStageEnd(first + count);

        // Interleave into a chunk of its own: the file's part region is
        // never written over.
        const int32_t stride = bump ? kWorldBumpVertexSize : kWorldVertexSize;
        uint8_t* vertices = AllocateData(size_t(s.mNumVertices) * size_t(stride));
        if (!vertices) return Fail("Mesh error - reconvert with latest tools", "");
        Interleave(s, bump, vertices);
        s.mWorldVertices = vertices;
        s.SetFlags(bump ? MSF_WORLDBUMP : MSF_WORLD);
        if (counted) {
            int32_t& total = bump ? counted->mNumWorldBumpVertices : counted->mNumWorldVertices;
            total += s.mNumVertices;
        }
        s.ClearFlags(MSF_PARTS);
        s.mGeometry = s.mBone = s.mTex0 = s.mTex1 = s.mBump = nullptr;
        // Indices always reach the device.
        if (s.mNumIndices > 0) s.SetFlags(MSF_INDEXED);

        if (TestFlags(Flags(), MESHF_TRILIST)) {
            s.SetFlags(MSF_TRILIST);
            s.mPrimitiveType = 4;  // D3DPT_TRIANGLELIST
            s.mPrimitiveCount = s.mNumIndices / 3;
        } else {
            s.mPrimitiveType = 5;  // D3DPT_TRIANGLESTRIP
            s.mPrimitiveCount = s.mNumIndices > 2 ? s.mNumIndices - 2 : 0;
        }

        uint32_t render = MRF_GOURAUD;
        if (moveable) s.SetFlags(MSF_WVP);
        const uint32_t mf = m->Flags();
        if (mf & 0x20) render |= MRF_BLEND;
        if (mf & 0x800) render |= MRF_TWOSIDED;
        if (mf & 0x40) render |= MRF_SPECULAR;
        for (int32_t st = first; st < first + count; ++st) {
            const TextureStage* stage = m->GetStage(st);
            if (stage->GetFrameCount() > 1 && stage->GetAnimMode() != ANIM_MANUAL)
                SetFlags(MESHF_ANIMATED);
            else
                s.mFrameIndex = 0;
            if (TestFlags(stage->Flags(), 0x80)) render |= MRF_ALPHATEST;
            if (stage->GetType() & 2) render &= ~uint32_t(MRF_SPECULAR);
            // Sampler address modes come from the shader's pixel shader,
            // with the shader choice.
        }
        if (m->LoadTextures() != VX_OK) return Fail("Error loading global material %s", m->GetName());
        m->SetRenderFlags(render, m->GetCurrentLevel());

        const uint32_t masked = mf & (0x20 | 0x100 | 0x10000);
        for (const CategoryRow& row : kCategories) {
            if (row.masked != masked) continue;
            s.mRenderCategory = row.category;
            SetFlags(row.meshFlags);
            s.SetFlags(row.stripFlags);
        }
        if (s.mShader) {
            // The bucket sizes count each shader once per category.
            if (!s.mShader->GetBucketMark(s.mRenderCategory)) {
                global.CountBucketShader(s.mRenderCategory);
                s.mShader->SetBucketMark(s.mRenderCategory, 1);
            }
            s.mShader->AddMaterial(m, s.mRenderCategory);
        }
        if (TestFlags(Flags(), MESHF_REFLECT)) s.SetFlags(MSF_MIRRORED);
        if (TestFlags(Flags(), MESHF_DYNAMIC)) s.SetFlags(MSF_DEFORMABLE);
        float emissive[3];
        m->GetColor(MATCOLOR_EMISSIVE, emissive);
        if (emissive[0] != 0.0f || emissive[1] != 0.0f || emissive[2] != 0.0f) s.SetFlags(MSF_EMISSIVE);
    }
    for (char* c = mName; *c; ++c) *c = ToUpperAscii(*c);

    for (int32_t f = 0; f < mNumFaces; ++f) {
        CollisionFace& face = mFaces[f];
        if (face.stripIndex >= uint32_t(mNumStrips)) return Fail("Mesh error - reconvert with latest tools", "");
        face.strip = &mStrips[face.stripIndex];
    }

    FileWithScene();

    // Level of detail hand-over from the owner's previous mesh.
    if (mInstance && mInstance->mMeshes.Num() > 0) {
        Mesh* previous = mInstance->mMeshes.GetAtOrNull(mInstance->mMeshes.Num() - 1);
        if (previous && previous != this && previous->mLodFar == mLodNear) previous->mLodFar *= 1.005f;
    }
    std::memcpy(mTransformedCorners, mCorners, sizeof mCorners);
    mDisplayAids = 0;
    LogMeshStats(CurrentPipe ? int32_t(CurrentPipe->GetMeshBufferSize(this)) : 0, 0, "", mName);
    return VX_OK;
}

void Mesh::FileWithScene() {
    Scene* scene = mInstance ? mInstance->GetScene() : nullptr;
    if (!scene) return;
    // The sort array: blended meshes farthest first (after the shadows,
    // without depth test, or plain), the rest nearest first.
    const uint32_t f = Flags();
    int32_t array = 0;
    if (TestFlags(f, MESHF_BLENDED))
        array = TestFlags(f, MESHF_CATEGORY4) ? 4 : TestFlags(f, MESHF_NODEPTH) ? 1 : 2;
    else if (TestFlags(f, MESHF_NODEPTH))
        array = 3;
    mSortArray = &scene->mBuckets[array];
    ++mSortArray->mRequested;
    if (TestFlags(f, MESHF_ANIMATED) && !scene->mAnimatedMeshes.Find(this)) scene->mAnimatedMeshes.Add(this, false);
    if (TestFlags(f, MESHF_OMNILIGHTS) && !mInstance->GetParent()) {
        const bool moveable = mInstance->IsMoveable();
        tsList<Instance>& receivers = moveable ? scene->mDynamicTextureReceivers : scene->mStaticTextureReceivers;
        if (!receivers.Find(mInstance)) receivers.Add(mInstance, false);
        mInstance->SetFlags(moveable ? INSTF_MOVEABLEOMNIRECEIVER : INSTF_STATICOMNIRECEIVER);
    }
}

void Mesh::Release() {
    LogMeshStats(0, CurrentPipe ? int32_t(CurrentPipe->GetMeshBufferSize(this)) : 0, "", mName);
    for (int32_t i = 0; i < mNumStrips; ++i) {
        MeshStrip& s = mStrips[i];
        if (TestFlags(s.Flags(), MSF_MATERIALBOUND) && s.mMaterial) {
            s.mMaterial->RemoveUser();
            g_MaterialLib.ReleaseMaterial(s.mMaterial, 0);
        }
        s.ClearFlags(MSF_MATERIALBOUND);
        s.mMaterial = nullptr;
        if (s.mVB && s.mVB->Release() == 0 && CurrentPipe)
            CurrentPipe->DestroyVertexBuffer(s.mVB, s.mVB->GetStreamMask());
        s.mVB = nullptr;
        s.mFirstVertex = 0;
        if (s.mIB && s.mIB->DecRefCount() == 0 && CurrentPipe) CurrentPipe->DestroyIndexBuffer(s.mIB);
        s.mIB = nullptr;
        s.mFirstIndex = 0;
    }
    ClearFlags(MESHF_UPLOADED_A | MESHF_UPLOADED | MESHF_UPLOADED_B);
}

// ---------------------------------------------------------------------------
// Pose and strip marks
// ---------------------------------------------------------------------------
void Mesh::SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll) {
    mTransform.SetPosition(x, y, z);
    mTransform.SetOrientation(pitch, yaw, roll);
}

void Mesh::SetPosition(float x, float y, float z) {
    mTransform.SetPosition(x, y, z);
}

void Mesh::SetOrientation(float pitch, float yaw, float roll) {
    mTransform.SetOrientation(pitch, yaw, roll);
}

void Mesh::SetStripValue(float value) {
    for (int32_t i = 0; i < mNumStrips; ++i) {
        mStrips[i].mDepthBias = value;
        if (value != 0.0f)
            mStrips[i].SetFlags(MSF_DEPTHBIAS);
        else
            mStrips[i].ClearFlags(MSF_DEPTHBIAS);
    }
}

void Mesh::SetStripMark(bool on) {
    for (int32_t i = 0; i < mNumStrips; ++i) {
        if (on)
            mStrips[i].SetFlags(MSF_MARK);
        else
            mStrips[i].ClearFlags(MSF_MARK);
    }
}
