// Particle systems: creation of the two kinds, the device buffers, the packed
// active list, the per-particle setters, the two renders and the scene's
// lists. See Particle.h for the model and the soundness choices.
//
// Index
//   1. Creation (plane, VXR model) and release
//   2. Device buffers and locking
//   3. Activation
//   4. Per-particle and per-vertex setters
//   5. Rendering
//   6. Scene operations
#include "Particle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineObject.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "MaterialLib.h"
#include "PipeState.h"
#include "Scene.h"
#include "TextureStage.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "View.h"

namespace {

constexpr int32_t kVertex = ParticleSystem::kVertexSize;
constexpr uint32_t kBufferFlags = BUFF_WRITEONLY | BUFF_DYNAMIC | BUFF_DISCARD;
constexpr int32_t kMaxVertices = 65536;  // 16-bit indices
constexpr int32_t kShaderLevel = 1;
// Offsets in the 64-byte vertex.
constexpr size_t kNormalAt = 12, kColor0At = 24, kColor1At = 28, kTexAt = 32;

// An alpha byte of zero is taken as "not given": 0x00FF8040 becomes 0xFFFF8040, while 0x01FF8040
// already has some alpha and stays as it is.
uint32_t OpaqueIfClear(uint32_t argb) {
    return (argb & 0xFF000000u) ? argb : argb | 0xFF000000u;
}

// Copies through memcpy because a vertex is a plain byte array; a cast to uint32_t* would break
// the aliasing rules. Get32 reads the same way.
void Put32(uint8_t* vertex, size_t at, uint32_t value) {
    std::memcpy(vertex + at, &value, 4);
}

uint32_t Get32(const uint8_t* vertex, size_t at) {
    uint32_t value;
    std::memcpy(&value, vertex + at, 4);
    return value;
}

// The product is formed in 64 bits so that large counts cannot wrap into the accepted range. With
// four vertices each, 16384 particles give exactly 65536 vertices and pass, the highest index
// being 65535; 16385 give 65540 and are refused.
bool CountFits(int32_t particles, int32_t verticesEach) {
    return particles >= 1 && verticesEach >= 1 && int64_t(particles) * verticesEach <= kMaxVertices;
}

}  // namespace

// ===================== 1. Creation and release =====================

ParticleSystem::~ParticleSystem() {
    Release();
}

namespace {

// The arrays every kind needs once the counts are known.
void AllocateArrays(ParticleSystem& s) {
    s.mParticles = new Particle[size_t(s.mParticleCount)];
    s.mActive = new Particle*[size_t(s.mParticleCount)]();
    s.mBatch.mNumVertices = s.mParticleCount * s.mVertsPerParticle;
    s.mBatch.mNumIndices = s.mParticleCount * s.mIndicesPerParticle;
    s.mBatch.SetFlags(MSF_WORLD | MSF_INDEXED);
    s.mTemplateVertexCount = s.mVertsPerParticle;
    s.mTemplateIndexCount = s.mIndicesPerParticle;
    s.mTemplateVertices = new uint8_t[size_t(s.mVertsPerParticle) * kVertex]();
    s.mTemplateIndices = new uint16_t[size_t(s.mIndicesPerParticle)]();
    // Counted in vertices, not in particles or bytes; RenderPrebuilt multiplies it by the vertex
    // size when it uploads.
    s.mPoolCount = s.mParticleCount * s.mVertsPerParticle;
    s.mPool = new uint8_t[size_t(s.mPoolCount) * kVertex]();
}

// Every particle gets its pool block with the template in it.
void GiveBlocks(ParticleSystem& s) {
    const size_t block = size_t(s.mVertsPerParticle) * kVertex;
    for (int32_t i = 0; i < s.mParticleCount; ++i) {
        // The block goes by particle index here. ActivateParticle later points mVertices at the
        // block of the particle's slot instead, so this pairing holds only until then. The
        // template must be complete before this runs, since its bytes are copied.
        s.mParticles[i].mVertices = s.mPool + size_t(i) * block;
        std::memcpy(s.mParticles[i].mVertices, s.mTemplateVertices, block);
    }
}

// The user added here is the one Release removes, so both creation paths must take their material
// through this function. A null material is stored as it is and Release then skips it.
void TakeMaterial(ParticleSystem& s, Material* material) {
    s.mBatch.mMaterial = material;
    if (material) material->AddUser();
}

}  // namespace

// Checks the description and obtains a loaded material before it changes the system, then sets the
// flags, the counts, the arrays, the template quad and the buffers in that order, as each step
// uses the one before. A failure after TakeMaterial leaves the material and arrays in the system,
// for Release or the destructor to give back.
int32_t ParticleSystem::CreatePlane(const ParticleDesc& desc) {
    if (!CountFits(desc.particleCount, 4)) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid number of particles for system");
        return VX_FAIL;
    }
    if (!(desc.flags & PDF_PLANE)) {
        ErrorReporter::ReportError(VX_FAIL, "Plane is the only supported type for internal particles");
        return VX_FAIL;
    }
    char name[kNameSize];
    EngineObject::CopyString(name, desc.name, int32_t(sizeof name) - 1);
    uint32_t textureFlags = desc.textureFlags;
    if (desc.materialFlags & PMF_BLEND) textureFlags |= 0x8000 | 0x1;
    MaterialLib* library = GetMaterialLib();
    Material* material = nullptr;
    // The tests run left to right: a null library stops the chain before it is called, and a call
    // that reports success without giving a material still counts as a failure.
    if (!library || library->CreateMaterial(name, &material, desc.materialFlags, textureFlags, desc.textureName) != VX_OK ||
        !material) {
        ErrorReporter::ReportError(VX_FAIL, "Error creating material %s for particle system", name);
        return VX_FAIL;
    }
    if (material->LoadTextures() != VX_OK) {
        ErrorReporter::ReportError(VX_FAIL, "Error loading material %s for particle system", name);
        // Made for this system and used by nothing else: it goes again.
        if (material->GetRefCount() == 0) library->ReleaseMaterial(material, 0);
        return VX_FAIL;
    }
    mParticleCount = desc.particleCount;
    EngineObject::CopyString(mName, desc.name, int32_t(sizeof mName) - 1);
    // Only the system's name is put in capitals, and only the letters a to z; the material was
    // created above under the name as given.
    for (char* c = mName; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
    TakeMaterial(*this, material);
    if (desc.materialFlags & PMF_BLEND) {
        material->SetFlags(PMF_BLEND);
        material->SetBlend(5, 6);
    }
    // The stage range runs from the first stage to one past the last: a first stage of 2 with a
    // count of 1 gives begin 2 and end 3. Colour key and alpha reference go to the first stage
    // alone, and only if the level has one.
    const int32_t first = material->GetFirstStage(Material::kCurrentLevel);
    const int32_t count = material->GetNumLevelStages(Material::kCurrentLevel);
    if (count > 0)
        if (TextureStage* stage = material->GetStage(first)) {
            stage->SetColorKey(desc.colorKey);
            stage->SetAlphaRefLevel(desc.alphaRefLevel);
        }
    material->SetStageBegin(first);
    material->SetStageEnd(first + count);

    uint32_t flags = PSF_PLANE;
    // Both facing modes bring PSF_CULLBACK with them, which halves the indices chosen below. Both
    // facing flags may be set together here; RenderTransformed then lets the yaw one win.
    if (desc.flags & PDF_FACECAMERA) flags |= PSF_FACECAMERA | PSF_CULLBACK;
    if (desc.flags & PDF_FACEYAW) flags |= PSF_FACEYAW | PSF_CULLBACK;
    if (desc.flags & PDF_SINGLESIDED) flags |= PSF_CULLBACK;
    if (desc.flags & PDF_COPIED) flags |= PSF_COPIED;
    if (desc.flags & PDF_PREBUILT) flags |= PSF_PREBUILT | PSF_BLOCKS;
    SetFlags(flags);
    mVertsPerParticle = 4;
    // One-sided quads need two triangles, 6 indices; otherwise two more with reversed winding show
    // the back, 12 in all. This has to be settled before AllocateArrays, which sizes the index
    // arrays from it.
    mIndicesPerParticle = TestFlags(Flags(), PSF_CULLBACK) ? 6 : 12;
    AllocateArrays(*this);

    struct Corner {
        float x, y, u, v;
    };
    // A unit square centred on the origin, so a particle's scale is its full width and height and
    // its position is its middle.
    static constexpr Corner kQuad[4] = {{-0.5f, 0.5f, 0, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}};
    const float normal[3] = {0, 1, 0};
    for (int v = 0; v < 4; ++v) {
        uint8_t* out = mTemplateVertices + size_t(v) * kVertex;
        const float position[3] = {kQuad[v].x, kQuad[v].y, 0.0f};
        const float uv[2] = {kQuad[v].u, kQuad[v].v};
        std::memcpy(out, position, 12);
        std::memcpy(out + kNormalAt, normal, 12);
        Put32(out, kColor0At, OpaqueIfClear(desc.color));
        Put32(out, kColor1At, 0);
        std::memcpy(out + kTexAt, uv, 8);
    }
    // The last six indices are the first two triangles wound the other way: 3,2,0 reverses 2,3,0
    // and 0,2,1 reverses 0,1,2. Copying only the first six therefore leaves a one-sided quad.
    static constexpr uint16_t kIndices[12] = {0, 1, 2, 2, 3, 0, 3, 2, 0, 0, 2, 1};
    std::memcpy(mTemplateIndices, kIndices, size_t(mIndicesPerParticle) * 2);
    if (TestFlags(Flags(), PSF_BLOCKS)) GiveBlocks(*this);

    const char* shaderName = (desc.materialFlags & PMF_NOLIGHTING) ? "L0NOLIGHTING" : "L0NONDIRECTIONALT0";
    // A missing lit shader falls back to the unlit one. Without a pipe no shader is looked up, and
    // BuildBuffers below then fails the creation.
    if (CurrentPipe) {
        mShader = CurrentPipe->FindShader(shaderName, kShaderLevel);
        if (!mShader) mShader = CurrentPipe->FindShader("L0NOLIGHTING", kShaderLevel);
    }
    return BuildBuffers(0);
}

// Loads the model into a temporary instance, checks its first mesh, copies the single strip into
// the template arrays and discards the instance. The system itself is left untouched until all
// checks have passed, so an early refusal has only the instance to clean up.
int32_t ParticleSystem::CreateFromVXR(const ParticleDesc& desc, Scene* scene) {
    auto* temp = new Instance;
    temp->mScene = scene;
    const auto drop = [&](const char* message) {
        ErrorReporter::ReportError(VX_FAIL, "%s", message);
        temp->Destroy();  // never listed: Destroy leaves deleting it here
        delete temp;
        return VX_FAIL;
    };
    if (temp->LoadMeshFile("PTEMP", desc.vxrFile, nullptr, 0) != VX_OK) return drop("Error initializing VXR particle");
    const Mesh* mesh = temp->GetMesh(0);
    if (!mesh || !TestFlags(mesh->Flags(), MESHF_TRILIST)) return drop("VXR particle must be a trilist");
    // Exactly one: a model without a strip has nothing to copy.
    if (mesh->GetNumStrips() != 1) return drop("VXR particle must have only 1 trilist");
    const MeshStrip* strip = mesh->GetStrip(0);
    const int32_t stride = strip->VertexStride();
    // CountFits also refuses a strip without vertices. The pointer and stride tests guard the
    // copies below, which read the indices and vertices directly.
    if (!CountFits(desc.particleCount, strip->mNumVertices) || strip->mNumIndices < 1 || !strip->mIndices ||
        !strip->mWorldVertices || stride == 0)
        return drop("Invalid number of particles for system");

    EngineObject::CopyString(mName, desc.name, int32_t(sizeof mName) - 1);
    mParticleCount = desc.particleCount;
    uint32_t flags = 0;
    // The second assignment replaces the first, so with both facing flags given only PSF_FACEYAW
    // remains.
    if (desc.flags & PDF_FACECAMERA) flags = PSF_FACECAMERA;
    if (desc.flags & PDF_FACEYAW) flags = PSF_FACEYAW;
    flags |= PSF_VXR;
    if (desc.flags & PDF_PREBUILT) flags |= PSF_PREBUILT | PSF_BLOCKS;
    if (desc.flags & PDF_COPIED) flags |= PSF_COPIED;
    Assign(flags);
    // Our user is added while the temporary instance still exists, so the material is already held
    // when that instance is destroyed below.
    TakeMaterial(*this, strip->mMaterial);
    mVertsPerParticle = strip->mNumVertices;
    mIndicesPerParticle = strip->mNumIndices;
    AllocateArrays(*this);
    std::memcpy(mTemplateIndices, strip->mIndices, size_t(mIndicesPerParticle) * 2);
    for (int32_t v = 0; v < mVertsPerParticle; ++v) {
        const uint8_t* in = strip->mWorldVertices + size_t(v) * size_t(stride);
        uint8_t* out = mTemplateVertices + size_t(v) * kVertex;
        // A 88-byte vertex keeps its position, normal and colours (bytes
        // 0-31) and its texture coordinates (bytes 56-87).
        std::memcpy(out, in, 32);
        std::memcpy(out + kTexAt, in + (stride == kWorldBumpVertexSize ? 56 : 32), 32);
    }
    // An index beyond the model's vertices would draw another particle's.
    for (int32_t k = 0; k < mIndicesPerParticle; ++k)
        if (mTemplateIndices[k] >= mVertsPerParticle) mTemplateIndices[k] = 0;
    if (CurrentPipe) mShader = CurrentPipe->FindShader("L0NOLIGHTING", kShaderLevel);
    // The strip belongs to this instance, so its indices and vertices must have been copied out
    // before this point; strip and mesh may not be used afterwards.
    temp->Destroy();
    delete temp;
    if (desc.flags & PDF_BLOCKS) {
        SetFlags(PSF_BLOCKS);
        GiveBlocks(*this);
    }
    return BuildBuffers(0);
}

// Can be run again, as the destructor does after an explicit call: every pointer is nulled and the
// counts are zeroed. With mParticleCount at 0, BuildBuffers refuses, so a later Render draws
// nothing.
int32_t ParticleSystem::Release() {
    if (Material* material = mBatch.mMaterial) {
        material->RemoveUser();
        // The last user gives it back to the library.
        if (material->Release() == 0)
            if (MaterialLib* library = GetMaterialLib()) library->ReleaseMaterial(material, 0);
        mBatch.mMaterial = nullptr;
    }
    ReleaseBuffers();
    delete[] mPool;
    delete[] mTemplateVertices;
    delete[] mTemplateIndices;
    delete[] mParticles;
    delete[] mActive;
    mPool = mTemplateVertices = nullptr;
    mTemplateIndices = nullptr;
    mParticles = nullptr;
    mActive = nullptr;
    mParticleCount = mActiveCount = mPoolCount = 0;
    return VX_OK;
}

int32_t CreateParticleSystem(ParticleSystem* system, const ParticleDesc& desc, Scene* scene) {
    if (!system) return VX_FAIL;
    const int32_t result = (desc.flags & PDF_VXR) ? system->CreateFromVXR(desc, scene) : system->CreatePlane(desc);
    return result == VX_OK ? VX_OK : VX_FAIL;
}

// ===================== 2. Device buffers and locking =====================

int32_t ParticleSystem::BuildBuffers(uint32_t) {
    if (TestFlags(Flags(), PSF_BUILT)) return VX_OK;
    if (!CurrentPipe || mParticleCount < 1) return VX_FAIL;
    if (CurrentPipe->CreateVertexBuffer(&mBatch.mVB, mBatch.mNumVertices, STREAM_WORLD, kBufferFlags) != VX_OK) {
        mBatch.mVB = nullptr;
        return VX_FAIL;
    }
    // This reference is the one ReleaseBuffers gives back; the count reaching zero there is what
    // lets the buffer be destroyed.
    mBatch.mVB->IncRefCount();
    if (CurrentPipe->CreateIndexBuffer(&mBatch.mIB, mBatch.mNumIndices, kBufferFlags) != VX_OK) {
        mBatch.mIB = nullptr;
        // Gives back the vertex buffer made above. The index pointer was nulled first, so
        // ReleaseBuffers passes over it.
        ReleaseBuffers();
        return VX_FAIL;
    }
    mBatch.mIB->IncRefCount();
    CurrentPipe->LockVertexBuffer(mBatch.mVB, 0, mBatch.mNumVertices, STREAM_WORLD);
    CurrentPipe->LockIndexBuffer(mBatch.mIB, 0, 0);
    auto* vertices = static_cast<uint8_t*>(mBatch.mVB->LockedData(STREAM_WORLD));
    uint16_t* indices = mBatch.mIB->LockedData();
    if (vertices && indices) {
        const size_t block = size_t(mVertsPerParticle) * kVertex;
        for (int32_t i = 0; i < mParticleCount; ++i) {
            const uint8_t* from = TestFlags(Flags(), PSF_BLOCKS) ? mParticles[i].mVertices : mTemplateVertices;
            std::memcpy(vertices + size_t(i) * block, from, block);
            // Each particle's indices are shifted to its own vertex block: with 4 vertices each,
            // template index 3 of particle 2 becomes 3 + 2 * 4 = 11. As active particles are kept
            // packed, those drawn always take up the front of both buffers.
            for (int32_t k = 0; k < mIndicesPerParticle; ++k)
                indices[size_t(i) * size_t(mIndicesPerParticle) + size_t(k)] =
                    uint16_t(mTemplateIndices[k] + i * mVertsPerParticle);
        }
    }
    // Both buffers are unlocked before the result is judged, so neither is still locked when a
    // failure releases them.
    CurrentPipe->UnlockVertexBuffer(mBatch.mVB, STREAM_WORLD);
    CurrentPipe->UnlockIndexBuffer(mBatch.mIB);
    if (!vertices || !indices) {
        ReleaseBuffers();
        return VX_FAIL;
    }
    SetFlags(PSF_BUILT);
    return VX_OK;
}

void ParticleSystem::ReleaseBuffers() {
    ClearFlags(PSF_BUILT | PSF_LOCKED);
    mLocked = nullptr;
    if (mBatch.mVB && mBatch.mVB->Release() == 0 && CurrentPipe) CurrentPipe->DestroyVertexBuffer(mBatch.mVB, STREAM_WORLD);
    if (mBatch.mIB && mBatch.mIB->DecRefCount() == 0 && CurrentPipe) CurrentPipe->DestroyIndexBuffer(mBatch.mIB);
    mBatch.mVB = nullptr;
    mBatch.mIB = nullptr;
    // What was uploaded is gone: a prebuilt pool goes up again.
    if (TestFlags(Flags(), PSF_PREBUILT)) SetFlags(PSF_POOLCHANGED);
}

// Success shows only in mLocked, so callers must test it before writing. It stays null without a
// buffer or a pipe, on a lost device, when the system is already locked, or when the buffer does
// not report itself locked.
void ParticleSystem::LockVertices(uint32_t streams) {
    mLocked = nullptr;
    if (!mBatch.mVB || !CurrentPipe || CurrentPipe->IsDeviceLost() || TestFlags(Flags(), PSF_LOCKED)) return;
    CurrentPipe->LockVertexBuffer(mBatch.mVB, 0, mBatch.mNumVertices, StreamKind(streams));
    if (TestFlags(mBatch.mVB->Flags(), BUFF_LOCKED)) {
        mLocked = static_cast<uint8_t*>(mBatch.mVB->LockedData(StreamKind(streams)));
        SetFlags(PSF_LOCKED);
    }
}

void ParticleSystem::UnlockVertices(uint32_t streams) {
    if (!TestFlags(Flags(), PSF_LOCKED)) return;
    if (CurrentPipe) CurrentPipe->UnlockVertexBuffer(mBatch.mVB, StreamKind(streams));
    mLocked = nullptr;
    ClearFlags(PSF_LOCKED);
}

// ===================== 3. Activation =====================

void ParticleSystem::ActivateParticle(int32_t i) {
    if (mActiveCount >= mParticleCount || i < 0 || i >= mParticleCount) return;
    Particle& p = mParticles[i];
    if (TestFlags(p.Flags(), PARTF_ACTIVE)) return;
    p.mSlot = mActiveCount;
    p.mVertices = mPool + size_t(mActiveCount) * size_t(mVertsPerParticle) * kVertex;
    mActive[mActiveCount] = &p;
    p.SetFlags(PARTF_ACTIVE);
    ++mActiveCount;
}

// Fills the gap with the last active particle, so the cost does not grow with the count but the
// order changes: with A, B, C, D active, removing B leaves A, D, C. A particle's slot and
// mVertices can therefore change when another one is deactivated, and must not be kept by callers.
void ParticleSystem::DeactivateParticle(int32_t i) {
    if (mActiveCount <= 0 || i < 0 || i >= mParticleCount) return;
    Particle& p = mParticles[i];
    if (!TestFlags(p.Flags(), PARTF_ACTIVE)) return;
    Particle* last = mActive[mActiveCount - 1];
    if (last != &p) {
        // The last one moves into the freed slot, its vertices with it.
        std::memcpy(p.mVertices, last->mVertices, size_t(mVertsPerParticle) * kVertex);
        last->mSlot = p.mSlot;
        last->mVertices = p.mVertices;
        mActive[p.mSlot] = last;
    }
    p.ClearFlags(PARTF_ACTIVE);
    --mActiveCount;
}

// Makes exactly the particles 0 to n-1 active. All are deactivated first, so particle i ends in
// slot i whatever the order was before. A negative n is held to 0 and one above mParticleCount to
// that count.
void ParticleSystem::SetActiveCount(int32_t n) {
    if (n == 0) {
        for (int32_t i = 0; i < mParticleCount; ++i) {
            mParticles[i].mSlot = 0;
            mParticles[i].ClearFlags(PARTF_ACTIVE);
        }
        mActiveCount = 0;
        return;
    }
    n = std::clamp(n, 0, mParticleCount);
    for (int32_t i = 0; i < mParticleCount; ++i) DeactivateParticle(i);
    for (int32_t i = 0; i < n; ++i) ActivateParticle(i);
}

// ===================== 4. Setters =====================

namespace {
// The gate for the setters: a bad index or an inactive particle gives null and the write is
// silently dropped. A particle must therefore be activated before it is given a position or
// colour.
Particle* ActiveParticle(const ParticleSystem& s, int32_t i) {
    Particle* p = s.GetParticle(i);
    return p && TestFlags(p->Flags(), PARTF_ACTIVE) ? p : nullptr;
}
}  // namespace

void ParticleSystem::SetParticlePosition(int32_t i, float x, float y, float z) {
    if (Particle* p = ActiveParticle(*this, i)) {
        p->mTransform.SetPosition(x, y, z);
        p->SetFlags(PARTF_POSITION);
    }
}

void ParticleSystem::SetParticleOrientation(int32_t i, float pitch, float yaw, float roll) {
    if (Particle* p = ActiveParticle(*this, i)) {
        p->mTransform.SetOrientation(pitch, yaw, roll);
        p->SetFlags(PARTF_ORIENTATION);
    }
}

// PARTF_SCALE makes RenderTransformed rebuild the rotation and set the scale again on each render.
// Deactivation clears only PARTF_ACTIVE, so the mark outlasts it.
void ParticleSystem::SetParticleScale(int32_t i, float x, float y, float z) {
    if (Particle* p = ActiveParticle(*this, i)) {
        p->mTransform.SetScale(x, y, z);
        p->SetFlags(PARTF_SCALE);
    }
}

void ParticleSystem::SetParticleTransform(int32_t i, const Transform& transform) {
    if (Particle* p = ActiveParticle(*this, i)) p->mTransform = transform;
}

void ParticleSystem::SetParticleColor(int32_t i, uint32_t argb) {
    if (Particle* p = ActiveParticle(*this, i)) p->mColor = argb;
}

// Components are held to 0..255 before packing, so none can spill into its neighbour: 300, -5,
// 128, 16 gives 0xFF008010.
void ParticleSystem::SetParticleColorARGB(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b) {
    const auto part = [](int32_t v) { return v < 0 ? 0u : uint32_t(std::min(v, 255)); };
    SetParticleColor(i, part(a) << 24 | part(r) << 16 | part(g) << 8 | part(b));
}

namespace {
// Vertex j of particle i of a prebuilt system, marking the pool changed; null
// when there is none to write.
uint8_t* PrebuiltVertex(ParticleSystem& s, int32_t i, int32_t j) {
    if (!TestFlags(s.Flags(), PSF_PREBUILT)) return nullptr;
    Particle* p = ActiveParticle(s, i);
    if (!p) return nullptr;
    s.SetFlags(PSF_POOLCHANGED);
    // The range test on j keeps the write inside this particle's block; one step further would be
    // the next slot's vertices.
    if (!TestFlags(s.Flags(), PSF_BLOCKS) || j < 0 || j >= s.mVertsPerParticle || !p->mVertices) return nullptr;
    return p->mVertices + size_t(j) * kVertex;
}
}  // namespace

// The colour is stored as given: unlike the description's colour, an alpha of 0 stays 0.
void ParticleSystem::SetParticleVertexColor(int32_t i, int32_t j, uint32_t argb) {
    if (uint8_t* v = PrebuiltVertex(*this, i, j)) Put32(v, kColor0At, argb);
}

void ParticleSystem::SetParticleVertex(int32_t i, int32_t j, float x, float y, float z, uint32_t argb) {
    if (uint8_t* v = PrebuiltVertex(*this, i, j)) {
        const float position[3] = {x, y, z};
        std::memcpy(v, position, 12);
        Put32(v, kColor0At, argb);
    }
}

// Writes the first coordinate pair only; the other 24 bytes of texture coordinates stay as they
// were.
void ParticleSystem::SetParticleVertexUV(int32_t i, int32_t j, float u, float v) {
    if (uint8_t* vertex = PrebuiltVertex(*this, i, j)) {
        const float uv[2] = {u, v};
        std::memcpy(vertex + kTexAt, uv, 8);
    }
}

// Accepts 0 to 15 and ignores anything else, keeping the former bias. Level 0 turns the bias off
// by clearing its flag.
void ParticleSystem::SetZBias(int32_t level) {
    if (level < 0 || level >= 16) return;
    mBatch.mDepthBias = float(level);
    if (level >= 1)
        mBatch.SetFlags(MSF_DEPTHBIAS);
    else
        mBatch.ClearFlags(MSF_DEPTHBIAS);
}

// ===================== 5. Rendering =====================

// Farthest first: blended particles must cover what lies behind them.
int ParticleSystem::CompareDistance(const void* a, const void* b) {
    const float da = (*static_cast<Particle* const*>(a))->mDistance;
    const float db = (*static_cast<Particle* const*>(b))->mDistance;
    return da > db ? -1 : da < db ? 1 : 0;
}

void ParticleSystem::Render(Scene* scene, View* view) {
    if (BuildBuffers(0) != VX_OK) return;
    if (TestFlags(Flags(), PSF_PREBUILT))
        RenderPrebuilt(scene, view);
    else
        RenderTransformed(scene, view);
}

namespace {

// Particle colour modulated by the template colour, alpha by the light.
uint32_t ModulatedColor(uint32_t particle, uint32_t templ, float light) {
    const float alpha = std::round(float(particle >> 24) * light);
    const uint32_t a = alpha >= 255.0f ? 255u : alpha > 0.0f ? uint32_t(alpha) : 0u;
    uint32_t out = a << 24;
    for (int shift : {16, 8, 0}) {
        const uint32_t p = (particle >> shift) & 0xFF, t = (templ >> shift) & 0xFF;
        out |= ((p * (t + 1)) >> 8) << shift;
    }
    return out;
}

}  // namespace

// Builds each active particle's vertices afresh from the template, moved by its transform and
// tinted by its colour, straight into the locked buffer at the block of its slot. The pool is not
// read for drawing here, only kept in step with the list when sorting.
void ParticleSystem::RenderTransformed(Scene* scene, View* view) {
    if (mActiveCount <= 0 || !view) return;
    float angles[3] = {};
    // Yaw is tested first and fills only angles[1]; pitch and roll stay 0, so such particles turn
    // with the view but remain upright.
    if (TestFlags(Flags(), PSF_FACEYAW)) {
        view->GetOrientation(nullptr, &angles[1], nullptr);
    } else if (TestFlags(Flags(), PSF_FACECAMERA)) {
        view->GetOrientation(&angles[0], &angles[1], &angles[2]);
    }
    const bool facing = TestFlags(Flags(), PSF_FACECAMERA | PSF_FACEYAW) != 0;
    if (TestFlags(Flags(), PSF_SORT)) {
        const float* eye = view->GetEyePosition();
        for (int32_t n = 0; n < mActiveCount; ++n) {
            float position[3];
            mActive[n]->mTransform.GetPosition(&position[0], &position[1], &position[2]);
            mActive[n]->mDistance = GraphicsMath::DistanceSquared(position, eye);
        }
        std::qsort(mActive, size_t(mActiveCount), sizeof(Particle*), &CompareDistance);
        // Slot, list place and pool block stay one.
        const size_t block = size_t(mVertsPerParticle) * kVertex;
        // The blocks are gathered in their new order in a separate buffer, since copying within
        // the pool would overwrite blocks not yet moved. mVertices may be repointed only after
        // this gathering, because the old pointers say where each block still lies.
        std::vector<uint8_t> moved(size_t(mActiveCount) * block);
        for (int32_t n = 0; n < mActiveCount; ++n)
            if (mActive[n]->mVertices) std::memcpy(moved.data() + size_t(n) * block, mActive[n]->mVertices, block);
        for (int32_t n = 0; n < mActiveCount; ++n) {
            mActive[n]->mSlot = n;
            mActive[n]->mVertices = mPool + size_t(n) * block;
        }
        std::memcpy(mPool, moved.data(), moved.size());
    }
    LockVertices(STREAM_WORLD);
    // Without a lock the frame is skipped, drawing included, as the buffer would hold stale
    // vertices.
    if (!mLocked) return;
    const Light* sun = scene ? scene->GetDirectionalLight(0) : nullptr;
    const float light = sun ? sun->GetIntensity(LIGHT_DIFFUSE) : 1.0f;
    for (int32_t n = 0; n < mActiveCount; ++n) {
        Particle& p = *mActive[n];
        Transform& t = p.mTransform;
        if (facing) {
            // The negated view angles overwrite the particle's own orientation in its transform,
            // so an angle set through SetParticleOrientation does not survive a render of a facing
            // system.
            t.SetOrientation(-angles[0], -angles[1], -angles[2]);
        } else if (TestFlags(p.Flags(), PARTF_SCALE)) {
            // The rotation afresh, so the scale below is applied once.
            float own[3];
            t.GetOrientation(&own[0], &own[1], &own[2]);
            t.SetOrientation(own[0], own[1], own[2]);
        }
        if (TestFlags(p.Flags(), PARTF_SCALE)) {
            float s[3];
            t.GetScale(&s[0], &s[1], &s[2]);
            t.SetScale(s[0], s[1], s[2]);
        }
        t.ApplyScale();
        for (int32_t v = 0; v < mVertsPerParticle; ++v) {
            const uint8_t* in = mTemplateVertices + size_t(v) * kVertex;
            uint8_t* out = mLocked + (size_t(n) * size_t(mVertsPerParticle) + size_t(v)) * kVertex;
            float position[3];
            std::memcpy(position, in, 12);
            GraphicsMath::TransformPoint(position, position, t.Floats());
            std::memcpy(out, position, 12);
            std::memcpy(out + kNormalAt, in + kNormalAt, 12);
            Put32(out, kColor0At, ModulatedColor(p.mColor, Get32(in, kColor0At), light));
            Put32(out, kColor1At, 0);
            std::memcpy(out + kTexAt, in + kTexAt, 32);
        }
    }
    // The unlock has to come before the draw, which reads this buffer.
    UnlockVertices(STREAM_WORLD);
    if (CurrentPipe) CurrentPipe->DrawParticles(view, this);
}

// Draws the pool's vertices as the application wrote them; mTransform and mColor are not read
// here. The pool goes up only when marked as changed, and then whole, not just the active part.
void ParticleSystem::RenderPrebuilt(Scene*, View* view) {
    if (mActiveCount <= 0) return;
    if (TestFlags(Flags(), PSF_POOLCHANGED)) {
        LockVertices(STREAM_WORLD);
        // Returning here leaves PSF_POOLCHANGED set, so the upload is tried again on the next
        // render.
        if (!mLocked) return;
        std::memcpy(mLocked, mPool, size_t(mPoolCount) * kVertex);
        UnlockVertices(STREAM_WORLD);
        ClearFlags(PSF_POOLCHANGED);
    }
    if (CurrentPipe) CurrentPipe->DrawParticles(view, this);
}

// ===================== 6. Scene operations =====================

int32_t Scene::CreateParticleSystem(ParticleSystem** out, const ParticleDesc& desc) {
    auto* system = new ParticleSystem;
    // The leading :: is needed: inside this member the plain name would find
    // Scene::CreateParticleSystem itself.
    if (::CreateParticleSystem(system, desc, this) != VX_OK) {
        delete system;  // its destructor gives back what creation took
        if (out) *out = nullptr;
        return VX_FAIL;
    }
    // The list is chosen once, from the material's PMF_BLEND flag at creation; a system without a
    // material goes to mParticlesA. Changing the flag later does not move the system.
    Material* material = system->GetBatchMaterial();
    (material && TestFlags(material->Flags(), PMF_BLEND) ? mParticlesB : mParticlesA).Add(system, true);
    if (out) *out = system;
    return VX_OK;
}

// A null system, or one in neither list, is left alone and still returns VX_OK, so the result does
// not tell whether anything was removed.
int32_t Scene::DestroyParticleSystem(ParticleSystem* system) {
    if (!system) return VX_OK;
    if (mParticlesA.Find(system))
        mParticlesA.Remove(system, true);
    else if (mParticlesB.Find(system))
        mParticlesB.Remove(system, true);
    return VX_OK;
}
