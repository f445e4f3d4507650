// The fast walker's instances of one group (FastSpans.h), built here alone:
// the general instances for 16-bit targets without a depth test, blending on.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansNarrowNoDepthBlend)
#endif

}  // namespace vxr
