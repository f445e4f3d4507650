// What the viewer's display keys and its sky change in a loaded scene: the
// display-aid word of every mesh (outlines, vertex and face normals,
// bounding boxes, drawn by the renderer from that word), the frame a
// strip shows of an animated texture stage, the switches that reset, hold
// and restart a strip's frame animation, and the shadow statistics bars.
#include <cstdio>

#include "Font.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "TextureStage.h"

namespace {

void SetAid(Instance* instance, uint32_t bit, bool on) {
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) SetAid(instance->mChildren.GetAtOrNull(i), bit, on);
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) {
        Mesh* mesh = instance->GetMesh(i);
        if (on)
            mesh->SetDisplayFlags(bit);
        else
            mesh->ClearDisplayFlags(bit);
    }
}

void SetAidEverywhere(Scene* scene, uint32_t bit, bool on) {
    for (tsList<Instance>* list : {&scene->mDynamicInstances, &scene->mStaticInstances})
        for (int32_t i = 0; i < list->Num(); ++i) SetAid(list->GetAtOrNull(i), bit, on);
}

// The length of the frame sequence of the material's stage stageOffset after
// its level's first, or 0 for a still stage or a stage outside the level.
int32_t SequenceLength(const Material* material, int32_t stageOffset) {
    if (!material || stageOffset < 0 || stageOffset >= material->GetNumLevelStages(Material::kCurrentLevel))
        return 0;
    const TextureStage* stage = material->GetStage(material->GetFirstStage(Material::kCurrentLevel) + stageOffset);
    if (!stage || stage->GetFrameCount() <= 1) return 0;
    int32_t count = 0;
    stage->GetFrameOrder(nullptr, &count);
    return count;
}

// Whether any stage of the strip's material from stageOffset after its
// level's first to the level's end shows more than one frame.
bool HasAnimatedStage(const MeshStrip& strip, int32_t stageOffset) {
    const Material* material = strip.mMaterial;
    if (!material || stageOffset < 0) return false;
    const int32_t first = material->GetFirstStage(Material::kCurrentLevel);
    const int32_t end = first + material->GetNumLevelStages(Material::kCurrentLevel);
    for (int32_t k = first + stageOffset; k < end; ++k) {
        const TextureStage* stage = material->GetStage(k);
        if (stage && stage->GetFrameCount() > 1) return true;
    }
    return false;
}

// The frame count of the material's stage stageOffset after its level's
// first, or 0 for a still stage or a stage outside the level.
int32_t FrameCount(const Material* material, int32_t stageOffset) {
    if (!material || stageOffset < 0 || stageOffset >= material->GetNumLevelStages(Material::kCurrentLevel))
        return 0;
    const TextureStage* stage = material->GetStage(material->GetFirstStage(Material::kCurrentLevel) + stageOffset);
    return stage && stage->GetFrameCount() > 1 ? stage->GetFrameCount() : 0;
}

// The strips a texture-animation switch reaches: those of the material, or,
// without one, those whose own material animates from stageOffset on.
template <class Change>
void ChangeAnimatedStrips(MeshStrip* strips, int32_t count, Material* material, int32_t stageOffset,
                          Change change) {
    for (int32_t i = 0; i < count; ++i) {
        MeshStrip& strip = strips[i];
        if (material ? strip.mMaterial == material : HasAnimatedStage(strip, stageOffset)) change(strip);
    }
}

}  // namespace

// ===================== Display aids =====================

void Instance::SetOutlineMode(bool on) {
    SetAid(this, MESHDA_OUTLINE, on);
}

void Instance::SetVertexNormals(bool on) {
    SetAid(this, MESHDA_VERTEXNORMALS, on);
}

void Instance::SetFaceNormals(bool on) {
    SetAid(this, MESHDA_FACENORMALS, on);
}

void Instance::SetBoundingBoxes(bool on) {
    SetAid(this, MESHDA_BOUNDINGBOX, on);
}

void Scene::SetOutlineMode(bool on) {
    SetAidEverywhere(this, MESHDA_OUTLINE, on);
}

void Scene::SetVertexNormals(bool on, float length) {
    if (length > 0.0f) mNormalLength = length;
    SetAidEverywhere(this, MESHDA_VERTEXNORMALS, on);
}

void Scene::SetFaceNormals(bool on, float length) {
    if (length > 0.0f) mNormalLength = length;
    SetAidEverywhere(this, MESHDA_FACENORMALS, on);
}

void Scene::SetBoundingBoxes(bool on) {
    SetAidEverywhere(this, MESHDA_BOUNDINGBOX, on);
}

// ===================== Texture frames =====================

void Mesh::SetTextureFrame(int32_t position, Material* material, int32_t stageOffset) {
    const int32_t wanted = material ? SequenceLength(material, stageOffset) : 0;
    for (int32_t i = 0; i < mNumStrips; ++i) {
        MeshStrip& strip = mStrips[i];
        if (material && strip.mMaterial != material) continue;
        const int32_t length = material ? wanted : SequenceLength(strip.mMaterial, stageOffset);
        // A pendulum runs back through negative positions; one whose size
        // reaches the sequence's length would be read past its end.
        if (position < length && -position < length) strip.mFrameIndex = position;
    }
}

void Instance::SetTextureFrame(int32_t position, Material* material, int32_t stageOffset) {
    for (int32_t i = 0; i < NumMeshes(); ++i) GetMesh(i)->SetTextureFrame(position, material, stageOffset);
}

// Start and hold keep the strip's place in the sequence, so a held strip
// goes on from where it stopped; only a reset goes back to the start.
void Mesh::ResetTextureAnimation(Material* material, int32_t stageOffset) {
    ChangeAnimatedStrips(mStrips, mNumStrips, material, stageOffset, [](MeshStrip& strip) {
        strip.mFrameIndex = 0;
        strip.SetFlags(MSF_NOFRAMES_A);
    });
}

void Mesh::StartTextureAnimation(Material* material, int32_t stageOffset) {
    ChangeAnimatedStrips(mStrips, mNumStrips, material, stageOffset,
                         [](MeshStrip& strip) { strip.ClearFlags(MSF_NOFRAMES_A | MSF_NOFRAMES_B); });
}

void Mesh::HoldTextureAnimation(Material* material, int32_t stageOffset) {
    ChangeAnimatedStrips(mStrips, mNumStrips, material, stageOffset,
                         [](MeshStrip& strip) { strip.SetFlags(MSF_NOFRAMES_B); });
}

int32_t Mesh::GetTextureFrameCount(Material* material, int32_t stageOffset) const {
    if (material) return FrameCount(material, stageOffset);
    for (int32_t i = 0; i < mNumStrips; ++i)
        if (const int32_t count = FrameCount(mStrips[i].mMaterial, stageOffset)) return count;
    return 0;
}

void Instance::ResetTextureAnimation(Material* material, int32_t stageOffset) {
    for (int32_t i = 0; i < NumMeshes(); ++i) GetMesh(i)->ResetTextureAnimation(material, stageOffset);
}

void Instance::StartTextureAnimation(Material* material, int32_t stageOffset) {
    for (int32_t i = 0; i < NumMeshes(); ++i) GetMesh(i)->StartTextureAnimation(material, stageOffset);
}

void Instance::HoldTextureAnimation(Material* material, int32_t stageOffset) {
    for (int32_t i = 0; i < NumMeshes(); ++i) GetMesh(i)->HoldTextureAnimation(material, stageOffset);
}

int32_t Instance::GetTextureFrameCount(Material* material, int32_t stageOffset) const {
    for (int32_t i = 0; i < NumMeshes(); ++i)
        if (const int32_t count = GetMesh(i)->GetTextureFrameCount(material, stageOffset)) return count;
    return 0;
}

// ===================== Shadow statistics =====================

void Scene::DrawShadowDebug(int32_t x, int32_t y, int32_t width, Surface* target, Font* font) {
    const int32_t listed = mStaticShadows.Num() + mDynamicShadows.Num();
    const float unit = listed > 0 ? float(width) / float(listed) : 0.0f;
    float sx = 1.0f, sy = 1.0f;
    int32_t h = 12;
    if (font) {
        sx = font->GetScaleX();
        sy = font->GetScaleY();
        int32_t cellWidth = 0;
        font->GetCellSize(&cellWidth, &h, false);
    }
    h = int32_t(float(h) * sy);
    const int32_t row = int32_t(float(y) * sy);
    const auto bar = [&](int32_t length, uint32_t colour, int32_t count, int32_t labelX) {
        if (CurrentPipe && length > 0) CurrentPipe->FillSurface(target, x, row, length, h, colour);
        if (!font) return;
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        font->DrawText(text, int32_t(float(labelX) / sx), y, target, 0);
    };
    const ShadowStatistics counts = ShadowStats;
    bar(width, 0xF000, counts.updateAttempts, x + width);
    if (listed > 0) {
        const int32_t drawn = int32_t(float(counts.shadowsDrawn) * unit);
        bar(drawn, 0xF0, counts.shadowsDrawn, x + drawn);
        bar(int32_t(float(counts.mapsRendered) * unit), 0xF00000, counts.mapsRendered, x);
    }
    ShadowStats = ShadowStatistics();
}
