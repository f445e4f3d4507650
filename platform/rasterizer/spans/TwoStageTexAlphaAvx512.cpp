// The fast walker's instances of one group (FastSpans.h), built here alone:
// two textures, alpha the first texture's, the depth written, for AVX-512.
#include "FastSpans.h"

namespace vxr {

#if defined(VX_FAST_SAMPLER)
VX_FAST_SPAN_GROUP(kSpansTwoStageTexAlphaAvx512)
#endif

}  // namespace vxr
