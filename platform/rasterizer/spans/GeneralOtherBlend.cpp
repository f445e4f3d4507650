// The fast walker's instances of one group (FastSpans.h), built here alone:
// the general instances of any other depth test, blending on.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansGeneralOtherBlend)
#endif

}  // namespace vxr
