// The shading layer's engine-wide objects.
#include "EngineState.h"
#include "MaterialLib.h"

// Made after the texture list and destroyed before it: its materials'
// stages refer to listed textures.
MaterialLib g_MaterialLib VX_STATE_ORDER_SHADING;
