// The Direct3D 9 device that the shader-side classes (stage blend states,
// samplers, shader constants) call directly. The Direct3D 9 renderer records
// it when it initialises its shaders; it is null with the null renderer and
// while no device exists, and every direct device call is skipped then.
#pragma once

struct IDirect3DDevice9;

IDirect3DDevice9* GetShaderDevice();
void SetShaderDevice(IDirect3DDevice9* device);
