// The fast walker's instances of one group (FastSpans.h), built here alone:
// the diffuse colour alone with its alpha.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansDiffuseAlpha)
#endif

}  // namespace vxr
