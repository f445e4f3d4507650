// The fast walker's instances of one group (FastSpans.h), built here alone:
// texture times diffuse, alpha too.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansModulateAlpha)
#endif

}  // namespace vxr
