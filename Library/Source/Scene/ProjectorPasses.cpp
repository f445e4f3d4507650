// The scene layer's side of the renderer's projector and shadow passes:
// which projectors and shadows a view draws this frame, with their
// receivers brought up to date, the shadow colour, the view that projects a
// prepared shadow texture, and a view's frustum drawn as lines. The
// renderer reaches these through SceneHooks (AddProjectorPassHooks).
#include <algorithm>
#include <cmath>
#include <vector>

#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Light.h"
#include "LineRecord.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Projector.h"
#include "Scene.h"
#include "SceneState.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

void ShadowColour(Scene* scene, float out[4]) {
    // A null scene is passed on together with a null light.
    GraphicsMath::AmbientDiffuseColors<Scene, Light>(scene, scene ? scene->GetDirectionalLight(0) : nullptr, out);
}

int32_t SelectProjectors(Scene* scene, View* view, Projector** out, int32_t max) {
    std::vector<Projector*> chosen;
    scene->SelectProjectors(view, &chosen);
    // The scene may choose more projectors than the caller has room for; those past max are left
    // out, in the scene's order.
    const int32_t count = std::min(int32_t(chosen.size()), max);
    std::copy(chosen.begin(), chosen.begin() + count, out);
    return count;
}

int32_t UpdateProjector(Scene* scene, Projector* projector) {
    tsList<Instance>* staticList = nullptr;
    tsList<Instance>* dynamicList = nullptr;
    scene->GetProjectorReceivers(projector, &staticList, &dynamicList);
    // Receivers may have moved since the last frame, so they are marked for collecting each time.
    // With force false, Update still waits for the projector's interval before doing so.
    projector->SetFlags(PROJF_RECREATE);
    return projector->Update(staticList, nullptr, dynamicList, false);
}

GraphicsTexture* ProjectorTexture(Projector* projector) {
    return projector ? projector->GetTexture() : nullptr;
}

int32_t CountShadows(Scene* scene) {
    // Counts both lists whatever the scene flags say, so it is an upper bound on the items
    // PrepareShadows writes.
    return scene->mStaticShadows.Num() + scene->mDynamicShadows.Num();
}

int32_t PrepareShadows(Scene* scene, View* view, ShadowPassItem* out, int32_t max) {
    int32_t count = 0;
    // Static shadows come first. Each row pairs the flag that turns a list on with the flag that
    // lets its shadows fall on dynamic receivers.
    const struct {
        uint32_t listFlag, dynamicFlag;
        tsList<ShadowObject>* list;
    } passes[] = {{SCENEF_STATICCAST, SCENEF_STATICONDYNAMIC, &scene->mStaticShadows},
                  {SCENEF_DYNAMICCAST, SCENEF_DYNAMICONDYNAMIC, &scene->mDynamicShadows}};
    for (const auto& pass : passes) {
        if (!TestFlags(scene->Flags(), pass.listFlag)) continue;
        const bool dynamicReceivers = TestFlags(scene->Flags(), pass.dynamicFlag) != 0;
        for (int32_t i = 0; i < pass.list->Num() && count < max; ++i) {
            ShadowObject* shadow = pass.list->GetAtOrNull(i);
            Projector* projector = shadow->GetProjector();
            // A shadow whose projector never came up has nothing to draw with.
            if (!projector || !TestFlags(projector->Flags(), PROJF_INITIALISED)) continue;
            ShadowPassItem& item = out[count++];
            // Cleared first, so draw stays false on every path that leaves the loop body early.
            item = ShadowPassItem{};
            item.projector = projector;
            item.shadowFlags = shadow->Flags();
            item.ownTexture = shadow->GetStageTexture();
            item.drawFrustum = TestFlags(projector->Flags(), PROJF_DRAWFRUSTUM) != 0;
            if (Mesh* caster = shadow->GetMesh(); caster && caster->GetInstance()) {
                float pitch = 0.0f, roll = 0.0f;
                caster->GetInstance()->GetOrientation(&pitch, &item.casterYaw, &roll);
            }
            // A shadow out of view or range keeps its item, with draw false, so the frustum lines
            // and caster data remain available. The call also moves an attached projector to its
            // instance, which the receiver collection below depends on.
            if (!projector->GetProjectionFrame(view)) continue;
            // Dynamic receivers need both the shadow's own flag and the scene's flag for this
            // pass.
            tsList<Instance>* dynamic = TestFlags(shadow->Flags(), SHADF_DYNAMICRECEIVERS) && dynamicReceivers
                                            ? &scene->mDynamicShadowReceivers
                                            : nullptr;
            item.draw = shadow->RenderReceivers(&scene->mStaticShadowReceivers, 0, dynamic, 0) == 0;
        }
    }
    return count;
}

// Makes the ambient view match the projector's size and projection, but look straight down from
// its position, turned by the caster's yaw with the sign reversed.
void PlaceAmbientView(View* ambient, Projector* projector, float casterYaw) {
    View* source = projector->GetView();
    if (!ambient || !source) return;
    ambient->SetWidth(source->Width());
    ambient->SetHeight(source->Height());
    ambient->SetProjection(*source->GetProjectionMatrix());
    static constexpr float kDown[3] = {0.0f, -1.0f, 0.0f};
    GraphicsMath::BuildLookFrame<View>(projector->GetPosition(), kDown, -casterYaw, projector->GetLookDistance(),
                                       ambient);
    ambient->UpdateMatrices(VIEWU_VIEW);
    // Only the view matrix was recomputed: the projection stays the one
    // taken from the projector.
    ambient->mViewProj.SetProduct(*ambient->GetTransform(), *ambient->GetProjectionMatrix());
}

void DrawViewFrustum(View* view, View* target, uint32_t colour) {
    if (view) view->DrawFrustum(target, colour);
}

}  // namespace

void View::DrawFrustum(View* target, uint32_t color) {
    if (!CurrentPipe || !target) return;
    // Half a rectangle's side is the distance times the tangent of the half angle: a 90 degree
    // view with near 1 and far 100 gives corners at 1 and 100 to each side.
    const float th = std::tan(mHorizontalFOV / 2), tv = std::tan(mVerticalFOV / 2);
    const float n = mNear, f = mFar;
    const float local[8][3] = {{-n * th, n * tv, n}, {n * th, n * tv, n}, {n * th, -n * tv, n}, {-n * th, -n * tv, n},
                               {-f * th, f * tv, f}, {f * th, f * tv, f}, {f * th, -f * tv, f}, {-f * th, -f * tv, f}};
    float world[8][3];
    // The corners are built in this view's space and carried to world space, because target, the
    // view they are drawn in, has its own matrices.
    for (int c = 0; c < 8; ++c) GraphicsMath::TransformPoint(local[c], world[c], mCamera.Floats());
    // The near and far rectangles and the four edges between them.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    LineRecord lines[12];
    for (int e = 0; e < 12; ++e) {
        for (int a = 0; a < 3; ++a) {
            lines[e].start[a] = world[kEdges[e][0]][a];
            lines[e].end[a] = world[kEdges[e][1]][a];
        }
        // Both ends get the same colour, so no line fades along its length.
        lines[e].startColor = lines[e].endColor = color;
    }
    CurrentPipe->DrawWorldLines(target, 0, lines, color, 12);
}

// Every function above is local to this unit, so the renderer reaches them through these pointers
// and needs no scene types' code. Call it before the hooks are used.
void AddProjectorPassHooks(SceneHooks& hooks) {
    hooks.shadowColour = &ShadowColour;
    hooks.selectProjectors = &SelectProjectors;
    hooks.updateProjector = &UpdateProjector;
    hooks.projectorTexture = &ProjectorTexture;
    hooks.prepareShadows = &PrepareShadows;
    hooks.countShadows = &CountShadows;
    hooks.placeAmbientView = &PlaceAmbientView;
    hooks.drawViewFrustum = &DrawViewFrustum;
}
