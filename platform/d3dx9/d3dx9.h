// Everything of our D3DX9 stand-in: the math functions and the image and
// texture functions.
#pragma once

#if __has_include("D3DXMath.h")
#include "D3DXMath.h"
#endif
#include "D3DXImage.h"
