// The engine-wide math object: vector operations, the floating-point
// precision guard, view and projection matrices, the colour terms of the fixed
// lighting model and two small solvers.
//
// The view and lighting operations read scene-side objects (View, Scene,
// Light, Material), which sit above this module. They are templates on those
// classes, so this header needs only their names; a caller that uses them has
// the full classes in view. A null pointer stands for "none".
#pragma once

#include <cstdint>
#include <type_traits>

#include "Matrix.h"
#include "Transform.h"

class View;
class Scene;
class Light;
class Material;

enum : uint32_t {
    // View flags the projections read.
    GMATH_VIEW_MIRROR = 0x10,
    GMATH_VIEW_INFINITE_FAR = 0x800,
    // Material flags: which colour terms scale with the light's diffuse intensity.
    GMATH_MATERIAL_AMBIENT_SCALED = 0x200000,
    GMATH_MATERIAL_DIFFUSE_SCALED = 0x1000000,
    GMATH_MATERIAL_SPECULAR_SCALED = 0x8000000,
    GMATH_MATERIAL_EMISSIVE_SCALED = 0x40000000,
};

class GraphicsMath;
// Made by EngineCore::Init; null until then and after shutdown.
extern GraphicsMath* TheGraphicsMath;

class GraphicsMath : public Matrix {
public:
    // The identity, and the precision bits of the FPU control word as they
    // are now.
    GraphicsMath();

    // 3-vectors are three floats; matrices are 16 floats in rows.
    static void MultiplyAdd(const float a[3], const float b[3], const float c[3], float out[3]);
    static void ScaleAdd(const float v[3], float s, const float c[3], float out[3]);
    // A zero vector is left as it is.
    static void Normalize(float v[3]);
    static void Lerp(const float a[3], const float b[3], float out[3], float t);
    // As Lerp, each component then held to at most 1.
    static void LerpColor(const float a[3], const float b[3], float out[3], float t);
    static void RotateVector(const float v[3], float out[3], const float m[16]);
    static void TransformPoint(const float v[3], float out[3], const float m[16]);
    static void MultiplyMatrices(const float a[16], const float b[16], float out[16]);
    static float Dot(const float a[3], const float b[3]);
    static void Cross(const float a[3], const float b[3], float out[3]);
    static float DistanceSquared(const float a[3], const float b[3]);

    // Mode 1 restores the precision bits saved at construction, mode 2 selects
    // 53-bit double precision; other modes change nothing.
    void SetFpuPrecision(int32_t mode, int32_t unused = 0);
    uint16_t SavedPrecision() const { return mSavedPrecision; }

    // Plane (a, b, c, d) geometry.
    static void ReflectionMatrix(const float plane[4], float out[16]);
    // out = m x reflection; with m null this object's own matrix stands in.
    void ReflectMatrix(const float* m, const float plane[4], float out[16]) const;
    static void TransformPlane(float out[4], const float plane[4], const float m[16]);
    static void LookAt(const void* unused, const float eye[3], const float at[3], const float up[3], float out[16]);

    // Projections of a view. A view without area (width or height 0, near
    // equal to far, an orthographic extent of 0) leaves out unchanged: the
    // last good projection stays in use.
    template <class ViewT = View>
    static void OrthoProjection(std::type_identity_t<ViewT*> view, float out[16]);
    template <class ViewT = View>
    static void PerspectiveProjection(std::type_identity_t<ViewT*> view, float out[16]);
    // Turns the view to look along direction from distance behind point.
    template <class ViewT = View>
    static void BuildLookFrame(const float point[3], const float direction[3], float roll, float distance,
                               std::type_identity_t<ViewT*> view);

    // Colours are r, g, b, a; light components 1 ambient, 2 diffuse,
    // 3 specular; material components 1 ambient, 2 diffuse, 3 specular,
    // 4 emissive.
    template <class SceneT = Scene, class LightT = Light, class MaterialT = Material>
    static void AmbientColor(std::type_identity_t<SceneT*> scene, std::type_identity_t<LightT*> light,
                             std::type_identity_t<MaterialT*> material, float out[4]);
    template <class LightT = Light, class MaterialT = Material>
    static void DiffuseColor(std::type_identity_t<LightT*> light, std::type_identity_t<MaterialT*> material,
                             float out[4]);
    // Needs a light; without one out is left as it is.
    template <class LightT = Light, class MaterialT = Material>
    static void SpecularColor(std::type_identity_t<LightT*> light, std::type_identity_t<MaterialT*> material,
                              float out[4]);
    // The shadow colour the shaders use.
    template <class SceneT = Scene, class LightT = Light>
    static void AmbientDiffuseColors(std::type_identity_t<SceneT*> scene, std::type_identity_t<LightT*> light,
                                     float out[4]);

    // Eigenvalues d and eigenvectors (columns of v) of the symmetric matrix a,
    // whose upper triangle is used and destroyed.
    static void JacobiEigen3(double a[3][3], double d[3], double v[3][3]);
    // Reduces n rows of n + 1 columns in place; stops at a column without a
    // non-zero pivot.
    static void GaussJordan(double** rows, int32_t n);
    // Row operations over the inclusive column range first..last.
    static void SwapRowRange(double* a, double* b, int32_t first, int32_t last);
    static void ScaleRowRange(double* row, int32_t first, double factor, int32_t last);
    // Skips zero source entries.
    static void AddScaledRowRange(double* dest, const double* src, double factor, int32_t first, int32_t last);

    // What the lighting operations read from a light, a material and a scene.
    struct LightTerms {
        bool present = false;
        float ambientIntensity = 1, diffuseIntensity = 1;
        float ambient[3] = {1, 1, 1};  // colours already times their intensity
        float diffuse[3] = {1, 1, 1};
    };
    struct MaterialTerms {
        bool present = false;
        uint32_t flags = 0;
        float ambient[3] = {1, 1, 1};
        float diffuse[3] = {0, 0, 0};
        float diffuseAlpha = 1;
        float specular[3] = {0, 0, 0};
        float emissive[3] = {0, 0, 0};
    };
    struct SceneTerms {
        bool present = false;
        float ambient[3] = {0, 0, 0};
        float shadowIntensity = 1;
    };
    static void AmbientColor(const SceneTerms& scene, const LightTerms& light, const MaterialTerms& material,
                             float out[4]);
    static void DiffuseColor(const LightTerms& light, const MaterialTerms& material, float out[4]);
    static void SpecularColor(const LightTerms& light, const MaterialTerms& material, float out[4]);
    static void AmbientDiffuseColors(const SceneTerms& scene, const LightTerms& light, float out[4]);

    // What the projections read from a view.
    struct ViewTerms {
        int32_t x = 0, y = 0, width = 0, height = 0, xCenter = 0, yCenter = 0;
        float fovV = 0, zNear = 0, zFar = 0, orthoExtent = 0;
        uint32_t flags = 0;
    };
    static bool OrthoProjection(const ViewTerms& view, float out[16]);
    static bool PerspectiveProjection(const ViewTerms& view, float out[16]);
    // Columns 0..2 of the view's transform and its new position.
    static void LookFrame(const float point[3], const float direction[3], float roll, float distance, float right[3],
                          float up[3], float forward[3], float position[3]);

private:
    template <class ViewT>
    static ViewTerms GatherView(ViewT* view);
    template <class LightT>
    static LightTerms GatherLight(LightT* light);
    template <class MaterialT>
    static MaterialTerms GatherMaterial(MaterialT* material);
    template <class SceneT>
    static SceneTerms GatherScene(SceneT* scene);

    uint16_t mSavedPrecision = 0;
};

// ---- template bodies ----

template <class ViewT>
GraphicsMath::ViewTerms GraphicsMath::GatherView(ViewT* view) {
    ViewTerms t;
    t.x = view->X();
    t.y = view->Y();
    t.width = view->Width();
    t.height = view->Height();
    t.xCenter = view->XCenter();
    t.yCenter = view->YCenter();
    view->GetFOV(nullptr, &t.fovV);
    t.zNear = view->GetNearClip();
    t.zFar = view->GetFarClip();
    t.orthoExtent = view->OrthoExtent();
    t.flags = view->Flags();
    return t;
}

template <class LightT>
GraphicsMath::LightTerms GraphicsMath::GatherLight(LightT* light) {
    LightTerms t;
    if (!light) return t;
    t.present = true;
    t.ambientIntensity = light->GetIntensity(1);
    t.diffuseIntensity = light->GetIntensity(2);
    light->GetScaledColor(1, &t.ambient[0], &t.ambient[1], &t.ambient[2]);
    light->GetScaledColor(2, &t.diffuse[0], &t.diffuse[1], &t.diffuse[2]);
    return t;
}

template <class MaterialT>
GraphicsMath::MaterialTerms GraphicsMath::GatherMaterial(MaterialT* material) {
    MaterialTerms t;
    if (!material) return t;
    t.present = true;
    t.flags = material->Flags();
    material->GetColor(1, t.ambient);
    material->GetColor(2, t.diffuse);
    material->GetAlpha(2, &t.diffuseAlpha);
    material->GetColor(3, t.specular);
    material->GetColor(4, t.emissive);
    return t;
}

template <class SceneT>
GraphicsMath::SceneTerms GraphicsMath::GatherScene(SceneT* scene) {
    SceneTerms t;
    if (!scene) return t;
    t.present = true;
    scene->GetAmbientColor(&t.ambient[0], &t.ambient[1], &t.ambient[2]);
    t.shadowIntensity = scene->GetShadowIntensity();
    return t;
}

template <class ViewT>
void GraphicsMath::OrthoProjection(std::type_identity_t<ViewT*> view, float out[16]) {
    if (view) OrthoProjection(GatherView(view), out);
}

template <class ViewT>
void GraphicsMath::PerspectiveProjection(std::type_identity_t<ViewT*> view, float out[16]) {
    if (view) PerspectiveProjection(GatherView(view), out);
}

template <class ViewT>
void GraphicsMath::BuildLookFrame(const float point[3], const float direction[3], float roll, float distance,
                                  std::type_identity_t<ViewT*> view) {
    if (!view) return;
    float right[3], up[3], forward[3], position[3];
    LookFrame(point, direction, roll, distance, right, up, forward, position);
    if (auto* transform = view->GetTransform()) {
        transform->SetColumn(0, right);
        transform->SetColumn(1, up);
        transform->SetColumn(2, forward);
    }
    view->SetPosition(position[0], position[1], position[2]);
}

template <class SceneT, class LightT, class MaterialT>
void GraphicsMath::AmbientColor(std::type_identity_t<SceneT*> scene, std::type_identity_t<LightT*> light,
                                std::type_identity_t<MaterialT*> material, float out[4]) {
    AmbientColor(GatherScene(scene), GatherLight(light), GatherMaterial(material), out);
}

template <class LightT, class MaterialT>
void GraphicsMath::DiffuseColor(std::type_identity_t<LightT*> light, std::type_identity_t<MaterialT*> material,
                                float out[4]) {
    DiffuseColor(GatherLight(light), GatherMaterial(material), out);
}

template <class LightT, class MaterialT>
void GraphicsMath::SpecularColor(std::type_identity_t<LightT*> light, std::type_identity_t<MaterialT*> material,
                                 float out[4]) {
    SpecularColor(GatherLight(light), GatherMaterial(material), out);
}

template <class SceneT, class LightT>
void GraphicsMath::AmbientDiffuseColors(std::type_identity_t<SceneT*> scene, std::type_identity_t<LightT*> light,
                                        float out[4]) {
    AmbientDiffuseColors(GatherScene(scene), GatherLight(light), out);
}
