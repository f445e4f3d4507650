// Everything of our D3DX9 stand-in: the math functions, the image and
// texture functions and the shader functions.
#pragma once

#if __has_include("D3DXMath.h")
#include "D3DXMath.h"
#endif
#include "D3DXImage.h"
#include "D3DXShader.h"
