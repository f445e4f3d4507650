// The fast walker's instances of one group (FastSpans.h), built here alone:
// the general instances of 24-bit depth tested less, blending on.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansGeneralLessBlend)
#endif

}  // namespace vxr
