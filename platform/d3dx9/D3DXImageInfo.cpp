// D3DXGetImageInfoFromFileA and D3DXGetImageInfoFromFileInMemory.
#include "D3DXImageShared.h"

using namespace vxd3dx;

namespace vxd3dx {

// The values are matched to the members by position, so their order must follow the declaration of
// D3DXIMAGE_INFO.
D3DXIMAGE_INFO ToD3DXInfo(const ImageInfo& i) {
    return {i.width, i.height, i.depth, i.mipLevels, i.format, D3DRESOURCETYPE(i.resourceType), i.fileFormat};
}

}  // namespace vxd3dx

HRESULT D3DXGetImageInfoFromFileInMemory(const void* srcData, UINT srcDataSize, D3DXIMAGE_INFO* srcInfo) {
    if (!srcData || !srcDataSize) return D3DERR_INVALIDCALL;
    ImageInfo info;
    const Status s = ReadImageInfo(static_cast<const uint8_t*>(srcData), srcDataSize, info);
    if (s != Status::Ok) return ToHResult(s);
    // srcInfo may be null, which leaves a plain test of whether the data can be read; it is
    // written only on success.
    if (srcInfo) *srcInfo = ToD3DXInfo(info);
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo) {
    std::vector<uint8_t> bytes;
    const HRESULT hr = ReadWholeFile(srcFile, bytes);
    if (FAILED(hr)) return hr;
    // Parsing and its result codes are shared with the in-memory call; only read errors return
    // earlier.
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), srcInfo);
}
