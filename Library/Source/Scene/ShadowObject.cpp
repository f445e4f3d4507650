#include "ShadowObject.h"

Projector* ShadowObject::GetProjector() const {
    if (TestFlags(Flags(), SHADF_SHAREDPROJECTOR) && mShared) return mShared->mProjector;
    return mProjector;
}
