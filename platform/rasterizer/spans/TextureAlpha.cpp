// The fast walker's instances of one group (FastSpans.h), built here alone:
// the texture alone with its alpha.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansTextureAlpha)
#endif

}  // namespace vxr
