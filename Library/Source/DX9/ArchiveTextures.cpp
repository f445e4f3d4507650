#include "ArchiveTextures.h"

#include <cstdio>
#include <string>
#include <vector>

#include "D3DXImage.h"
#include "PipeState.h"
#include "ErrorReporter.h"
#include "FileOps.h"
#include "GraphicsPipe.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "WinPath.h"

namespace {

constexpr D3DCOLOR kColorKey = 0xFFFF00FF;  // opaque magenta

// DXT1 to DXT5 by number.
D3DFORMAT DxtFormat(int n) {
    static const D3DFORMAT kDxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    return kDxt[n - 1];
}

// Formats a DDS file of ours may hold and the engine reads back.
bool IsStorableFormat(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4: return true;
        default:
            for (int n = 1; n <= 5; ++n)
                if (f == DxtFormat(n)) return true;
            return false;
    }
}

bool FormatHasAlpha(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_A8L8 ||
           f == D3DFMT_A8P8 || f == D3DFMT_A8;
}

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// The whole file, with the codes of the library's file readers: not found
// when it does not open, invalid data when it is empty or cannot be read.
HRESULT ReadSource(const char* path, std::vector<uint8_t>& bytes) {
    FILE* in = vxfs::Open(path, "rb");
    if (!in) return D3DERR_NOTFOUND;
    const int64_t size = vxfs::StreamSize(in);
    // The library takes sizes as 32-bit counts; no image comes near that.
    bool ok = size > 0 && size <= 0x7FFFFFFF;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    }
    std::fclose(in);
    return ok ? D3D_OK : D3DXERR_INVALIDDATA;
}

// The source's bytes, in room the thread keeps for its next image up to a
// bound: converting a set would otherwise hand the pages back to the system
// and fault them in again for each image.
class SourceBytes {
public:
    SourceBytes() : bytes(Kept()) {}
    ~SourceBytes() {
        if (bytes.capacity() > kKeptBytes) std::vector<uint8_t>().swap(bytes);
    }
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;

    std::vector<uint8_t>& bytes;

private:
    static constexpr size_t kKeptBytes = size_t(8) << 20;
    static std::vector<uint8_t>& Kept() {
        thread_local std::vector<uint8_t> kept;
        return kept;
    }
};

ImageConversion Fail(const char* what, const char* source, HRESULT hr) {
    ErrorReporter::ReportError(VX_FAIL, "%s for %s (0x%x)", what, source, unsigned(hr));
    return ImageConversion::Failed;
}

// A source whose sides are not powers of two: one surface of its own size.
ImageConversion ConvertToSurface(IDirect3DDevice9* device, const char* source, const std::vector<uint8_t>& bytes,
                                 std::vector<uint8_t>& output, const D3DXIMAGE_INFO& info, D3DFORMAT format) {
    Released<IDirect3DSurface9> surface;
    HRESULT hr =
        device->CreateOffscreenPlainSurface(info.Width, info.Height, format, D3DPOOL_SYSTEMMEM, &surface.p, nullptr);
    if (FAILED(hr)) return Fail("Could not create a surface", source, hr);
    hr = D3DXLoadSurfaceFromFileInMemory(surface.p, nullptr, nullptr, bytes.data(), UINT(bytes.size()), nullptr,
                                         D3DX_FILTER_NONE, kColorKey, nullptr);
    if (FAILED(hr)) return Fail("Could not load the image", source, hr);
    hr = vxd3dx::SaveSurfaceAsDds(surface.p, nullptr, nullptr, output);
    if (FAILED(hr)) return Fail("Could not save the DDS file", source, hr);
    return ImageConversion::Converted;
}

}  // namespace

bool IsConvertibleSide(uint32_t side) {
    return side >= 1 && side <= 4096 && (side & (side - 1)) == 0;
}

D3DFORMAT ConvertedFormat(D3DFORMAT source, uint32_t entryFlags, uint32_t writeFlags, bool powerOfTwo) {
    D3DFORMAT f = source;
    if ((writeFlags & KAVW_DXT) && powerOfTwo) {
        const uint32_t requested = entryFlags & KAVEF_DXTMASK;
        if (requested) {
            int n = 1;
            while (!(requested & (KAVEF_DXT1 << (n - 1)))) ++n;
            return DxtFormat(n);
        }
        if (source == D3DFMT_R8G8B8 || source == D3DFMT_X8R8G8B8) return DxtFormat(1);
        if (source == D3DFMT_A8R8G8B8) return DxtFormat(5);
    } else if (source == DxtFormat(1)) {
        f = D3DFMT_R8G8B8;
    } else if (source == DxtFormat(3) || source == DxtFormat(4) || source == DxtFormat(5)) {
        f = D3DFMT_A8R8G8B8;
    }
    if (!IsStorableFormat(f)) f = FormatHasAlpha(f) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    return f;
}

ImageConversion ConvertArchiveImage(const char* source, uint32_t entryFlags, uint32_t writeFlags,
                                    std::vector<uint8_t>& output) {
    // One look-up of the name and one read of the file serve every step.
    std::string path;
    if (!vxfs::Resolve(source, path)) path = source;
    SourceBytes room;
    std::vector<uint8_t>& bytes = room.bytes;
    D3DXIMAGE_INFO info = {};
    HRESULT hr = ReadSource(path.c_str(), bytes);
    if (SUCCEEDED(hr)) hr = D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info);
    if (FAILED(hr)) return Fail("Could not read the image", source, hr);
    IDirect3DDevice9* device = CurrentPipe ? CurrentPipe->GetD3DDevice() : nullptr;
    if (!device) {
        ErrorReporter::ReportError(VX_FAIL, "No Direct3D device to convert %s", source);
        return ImageConversion::Failed;
    }
    const bool powerOfTwo = IsConvertibleSide(info.Width) && IsConvertibleSide(info.Height);
    const D3DFORMAT format = ConvertedFormat(info.Format, entryFlags, writeFlags, powerOfTwo);

    if (info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        output.assign(bytes.begin(), bytes.end());
        return ImageConversion::Converted;
    }
    if (!powerOfTwo) return ConvertToSurface(device, source, bytes, output, info, format);

    Released<IDirect3DTexture9> texture;
    if (info.MipLevels <= 1) {
        const UINT levels = (writeFlags & KAVW_MIPCHAIN) ? 0 : 1;
        hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                 levels, 0, format, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE,
                                                 D3DX_FILTER_TRIANGLE, kColorKey, nullptr, nullptr, &texture.p);
    } else {
        hr = D3DXCreateTextureFromFileA(device, path.c_str(), &texture.p);
    }
    if (FAILED(hr)) return Fail("Could not create a texture", source, hr);
    hr = vxd3dx::SaveTextureAsDds(texture.p, nullptr, output);
    if (FAILED(hr)) return Fail("Could not save the DDS file", source, hr);
    return ImageConversion::Converted;
}
