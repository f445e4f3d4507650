/*
 * Keeps one process-wide device pointer, without taking a COM reference.
 */
#include "ShaderDevice.h"

namespace {
IDirect3DDevice9* gShaderDevice = nullptr;
}

IDirect3DDevice9* GetShaderDevice() {
    return gShaderDevice;
}
void SetShaderDevice(IDirect3DDevice9* device) {
    gShaderDevice = device;
}
