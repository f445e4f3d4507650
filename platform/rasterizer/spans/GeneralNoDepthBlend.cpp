// The fast walker's instances of one group (FastSpans.h), built here alone:
// the general instances without a depth test, blending on.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansGeneralNoDepthBlend)
#endif

}  // namespace vxr
