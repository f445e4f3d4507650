// The two lookup textures the shaders sample instead of computing: a
// specular-power ramp and a normalising cube map. Both are written into the
// texture's system-memory copy; the texture cache takes them to the device.
#include <cmath>

#include "D3DXImage.h"
#include "D3DXMath.h"
#include "DX9Pipe.h"
#include "GraphicsTexture.h"

namespace {

// 2 * (x^power - 0.5) in every channel, x the normalised texel coordinate's
// first component.
void SpecularPowerTexel(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2*, void* data) {
    const float power = *static_cast<const float*>(data);
    D3DXVECTOR2 n;
    D3DXVec2Normalize(&n, texCoord);
    const float v = 2.0f * (std::pow(n.x, power) - 0.5f);
    *out = D3DXVECTOR4(v, v, v, v);
}

// The unit direction packed from -1..1 into 0..1.
void NormalizerTexel(D3DXVECTOR4* out, const D3DXVECTOR3* direction, const D3DXVECTOR3*, void*) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, direction);
    *out = D3DXVECTOR4(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f);
}

}  // namespace

HRESULT DX9Pipe::FillSpecularPowerTexture(GraphicsTexture* texture, float power) {
    IDirect3DTexture9* system = texture ? texture->GetDeviceTexture(SYSTEMTEXTURE) : nullptr;
    mLastResult = D3DXFillTexture(system, SpecularPowerTexel, &power);
    if (FAILED(mLastResult))
        ReportError(VX_FAIL, "Error 0x%x filling the specular power texture", unsigned(mLastResult));
    return mLastResult;
}

HRESULT DX9Pipe::FillNormalizerCubeMap(GraphicsTexture* cubeTexture) {
    IDirect3DCubeTexture9* system = cubeTexture ? cubeTexture->GetDeviceCubeTexture(SYSTEMTEXTURE) : nullptr;
    mLastResult = D3DXFillCubeTexture(system, NormalizerTexel, nullptr);
    if (FAILED(mLastResult)) ReportError(VX_FAIL, "Error 0x%x filling the normalizer cube map", unsigned(mLastResult));
    return mLastResult;
}
