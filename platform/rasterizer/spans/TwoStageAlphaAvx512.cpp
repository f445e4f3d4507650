// The fast walker's instances of one group (FastSpans.h), built here alone:
// two textures, alpha the first stage's product, the depth written, for AVX-512.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansTwoStageAlphaAvx512)
#endif

}  // namespace vxr
