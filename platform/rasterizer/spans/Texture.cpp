// The fast walker's instances of one group (FastSpans.h), built here alone:
// the texture alone, the final alpha unused.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansTexture)
#endif

}  // namespace vxr
