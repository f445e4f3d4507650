// The image decoder the D3DX layer links, built into the fuzzers from the
// same header with their instrumentation.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
