#include "View.h"

#include <new>

#include "SceneState.h"

void View::Init(const char* name) {
    CopyString(mName, name, kMaxName);
    mFlags.SetFlags(VIEWF_CLEAR | VIEWF_PARTICLES | VIEWF_SHADOWS | VIEWF_CHILDRENFIRST);
}

void View::GetFOV(float* horizontal, float* vertical) const {
    if (horizontal) *horizontal = mHorizontalFOV;
    if (vertical) *vertical = mVerticalFOV;
}

void View::GetClipPlanes(float* nearClip, float* farClip) const {
    if (nearClip) *nearClip = mNear;
    if (farClip) *farClip = mFar;
}

void View::GetPosition(float* x, float* y, float* z) const {
    if (x) *x = mEye[0];
    if (y) *y = mEye[1];
    if (z) *z = mEye[2];
}

int32_t EngineObject::CreateGlobalView(View** out, const char* name, uint32_t flags) {
    View* view = new (std::nothrow) View;
    if (!view) {
        ReportError(VX_FAIL, "Could not create view %s", name ? name : "");
        return VX_FAIL;
    }
    view->Init(name);
    if (TestFlags(flags, VIEWF_AUXILIARY)) {
        view->mFlags.SetFlags(VIEWF_AUXILIARY);
        SceneViews.Add(view, true);
    } else {
        view->mFlags.ClearFlags(VIEWF_AUXILIARY);
        GlobalViews.Add(view, true);
    }
    if (out) *out = view;
    return VX_OK;
}

int32_t EngineObject::DestroyGlobalView(View* view) {
    // Only a view one of the lists still holds is destroyed: engine shutdown
    // empties both lists before the renderer lets go of its own view, and
    // that pointer must not be followed again.
    tsList<View>* list = GlobalViews.Find(view) ? &GlobalViews : SceneViews.Find(view) ? &SceneViews : nullptr;
    if (!list) return VX_OK;
    view->ReleaseResources();
    list->Remove(view, true);
    return VX_OK;
}
