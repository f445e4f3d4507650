// The fast walker's instances of one group (FastSpans.h), built here alone:
// texture times diffuse times a second texture, the final alpha unused, the depth written, for AVX-512.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansTwoStageAvx512)
#endif

}  // namespace vxr
