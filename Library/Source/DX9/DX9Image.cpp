// The Direct3D 9 bodies that read image files: their information, and their
// pixels into a Surface's device objects. DDS files are copied level by level
// as stored (after an exact check of their size); every other format is
// decoded by the image library.
#include <algorithm>
#include <cstring>

#include "D3DXImage.h"
#include "DDSLayout.h"
#include "DX9Pipe.h"
#include "PixelFormatSizes.h"
#include "Surface.h"

namespace {

HRESULT ReadInfo(const void* source, uint32_t size, D3DXIMAGE_INFO* info) {
    if (!source) return D3DERR_INVALIDCALL;
    if (size < 1) return D3DXGetImageInfoFromFileA(static_cast<const char*>(source), info);
    return D3DXGetImageInfoFromFileInMemory(source, size, info);
}

// The layout of a DDS file held whole in memory, true only when the file has
// exactly the size its header describes. Uncompressed levels are counted by
// the bytes per pixel of the format the image library reports, or by the
// header's bit count (as the level copy reads them).
bool DDSLayoutOf(DX9Pipe* pipe, const void* data, uint32_t size, const D3DXIMAGE_INFO& info, bool headerPixelBytes,
                 DDSLayout* layout) {
    if (!ReadDDSLayout(static_cast<const uint8_t*>(data), size, layout)) return false;
    PixelFormatCode code = PFC_NONE;
    pipe->D3DToPixelFormat(info.Format, nullptr, &code);
    const uint32_t pixelBytes = headerPixelBytes ? 0 : PixelFormatBytes(code);
    if (!SetDDSFormat(layout, code, pixelBytes, info.ResourceType == D3DRTYPE_CUBETEXTURE)) return false;
    return layout->FileBytes() == size;
}

// Data held in memory that starts as a DDS file does. When the image
// library refuses such a file while its information is read, that is the
// DDS size check's refusal: a short DDS file is told apart from a file that
// is no image at all.
bool HasDDSMagic(const void* data, uint32_t size) {
    return data && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

// The image library's refusal, reported with the text that fits the data.
int32_t ReportInfoFailure(DX9Pipe* pipe, const void* data, uint32_t size) {
    pipe->ReportError(VX_FAIL,
                      HasDDSMagic(data, size) ? "DDS file size error for file" : "Error reading image file info");
    return VX_FAIL;
}

}  // namespace

int32_t DX9Pipe::GetImageInfo(const void* nameOrData, uint32_t size, int32_t* width, int32_t* height,
                              PixelFormatCode* format, int32_t* mipLevels, uint32_t* kindFlags) {
    D3DXIMAGE_INFO info = {};
    mLastResult = ReadInfo(nameOrData, size, &info);
    if (FAILED(mLastResult)) return ReportInfoFailure(this, nameOrData, size);
    // Information read from a file by name is taken as the image library
    // gives it; the size check needs the file's bytes.
    if (size >= 1 && info.ImageFileFormat == D3DXIFF_DDS) {
        if (kindFlags) {
            *kindFlags = info.ResourceType == D3DRTYPE_CUBETEXTURE     ? SURF_CUBE
                         : info.ResourceType == D3DRTYPE_VOLUMETEXTURE ? SURF_VOLUME
                                                                       : 0;
        }
        DDSLayout layout;
        if (!DDSLayoutOf(this, nameOrData, size, info, false, &layout)) {
            ReportError(VX_FAIL, "DDS file size error for file");
            return VX_FAIL;
        }
    }
    if (width) *width = int32_t(info.Width);
    if (height) *height = int32_t(info.Height);
    if (format) D3DToPixelFormat(info.Format, nullptr, format);
    if (mipLevels) *mipLevels = int32_t(info.MipLevels);
    return VX_OK;
}

bool DX9Pipe::IsDDSImage(const void* nameOrData, uint32_t size) {
    D3DXIMAGE_INFO info = {};
    if (FAILED(ReadInfo(nameOrData, size, &info))) return false;
    return info.ImageFileFormat == D3DXIFF_DDS;
}

int32_t DX9Pipe::LoadImageFromMemory(const void* data, uint32_t size, Surface* surface, SurfaceType kind,
                                     int32_t skipLevels) {
    if (!data || !surface) return VX_FAIL;
    D3DCOLOR key = 0;
    if (surface->Flags() & SURF_COLORKEY) key = surface->GetColorKey() ? surface->GetColorKey() : 0xFFFF00FFu;
    D3DXIMAGE_INFO info = {};
    mLastResult = D3DXGetImageInfoFromFileInMemory(data, size, &info);
    if (FAILED(mLastResult)) {
        ReportError(VX_FAIL, "Error reading image file info");
        return VX_FAIL;
    }
    const bool dds = info.ImageFileFormat == D3DXIFF_DDS;
    if (skipLevels < 0) skipLevels = 0;
    // A plain surface has one level: the file's smaller levels have nowhere
    // to go.
    const bool levelled = (surface->Flags() & (SYSTEMTEXTURE | VIDEOTEXTURE)) != 0;
    const int32_t end = levelled ? int32_t(info.MipLevels) : std::min(int32_t(info.MipLevels), skipLevels + 1);
    for (int32_t level = skipLevels, d = 0; level < end; ++level, ++d) {
        if (dds) {
            if (LoadDDSImage(data, size, surface, kind, level, d) != VX_OK) {
                ReportError(VX_FAIL, "Error from LoadDDSImage");
                return VX_FAIL;
            }
            continue;
        }
        IDirect3DSurface9* target = nullptr;
        if (GetBestSurface(surface, &target, d, 0, 2) != VX_OK) return VX_FAIL;
        mLastResult = D3DXLoadSurfaceFromFileInMemory(target, nullptr, nullptr, data, size, nullptr, D3DX_FILTER_NONE,
                                                      key, nullptr);
        ReleaseBestSurface(surface, target, 0);
        if (FAILED(mLastResult)) {
            ReportError(VX_FAIL, "Error 0x%x from D3DXLoadSurfaceFromSurface", unsigned(mLastResult));
            return VX_FAIL;
        }
    }
    return VX_OK;
}

// Copies file level `level` into the surface's level `destLevel`, every face.
// The file's size must be exactly what its header describes, and each device
// level must have the file level's size and a pixel layout the data fits, so
// no copy reads outside the file or writes outside the level. 24-bit rows are
// widened into the X8R8G8B8 levels that hold them.
int32_t DX9Pipe::LoadDDSImage(const void* data, uint32_t size, Surface* surface, SurfaceType, int32_t level,
                              int32_t destLevel) {
    D3DXIMAGE_INFO info = {};
    mLastResult = D3DXGetImageInfoFromFileInMemory(data, size, &info);
    if (FAILED(mLastResult)) {
        ReportError(VX_FAIL, "Error reading image file info");
        return VX_FAIL;
    }
    if (level < 0 || level >= int32_t(info.MipLevels)) {
        ReportError(VX_FAIL, "Invalid MIP level request");
        return VX_FAIL;
    }
    DDSLayout layout;
    if (!DDSLayoutOf(this, data, size, info, true, &layout) || uint32_t(level) >= layout.levels) {
        ReportError(VX_FAIL, "DDS file size error for file");
        return VX_FAIL;
    }
    const PixelFormatCode surfaceFormat = surface->GetPixelFormat();
    const uint32_t surfaceBlock = DXTBlockBytes(surfaceFormat);
    const uint32_t surfacePixel = PixelFormatBytes(surfaceFormat);
    const bool widen = layout.pixelBytes == 3 && surfacePixel == 4;
    if (layout.blockBytes != surfaceBlock || (!surfaceBlock && layout.pixelBytes != surfacePixel && !widen)) {
        ReportError(VX_FAIL, "Pixel format of surface does not match DDS data");
        return VX_FAIL;
    }
    const uint8_t* file = static_cast<const uint8_t*>(data);
    const uint32_t width = layout.LevelWidth(uint32_t(level));
    const uint32_t height = layout.LevelHeight(uint32_t(level));
    const uint32_t rows = surfaceBlock ? (height + 3) / 4 : height;
    const uint32_t sourceRow = surfaceBlock ? (width + 3) / 4 * surfaceBlock : width * layout.pixelBytes;
    const uint32_t targetRow = surfaceBlock ? sourceRow : width * surfacePixel;

    for (uint32_t face = 0; face < layout.faces; ++face) {
        const uint8_t* source = file + layout.LevelOffset(face, uint32_t(level));
        IDirect3DSurface9* target = nullptr;
        if (GetBestSurface(surface, &target, destLevel, surface->Flags(), int32_t(face)) != VX_OK) return VX_FAIL;
        D3DSURFACE_DESC desc = {};
        target->GetDesc(&desc);
        if (desc.Width != width || desc.Height != height) {
            ReleaseBestSurface(surface, target, surface->Flags());
            ReportError(VX_FAIL, "Size of surface level does not match DDS data");
            return VX_FAIL;
        }
        D3DLOCKED_RECT locked = {};
        mLastResult = target->LockRect(&locked, nullptr, 0);
        if (SUCCEEDED(mLastResult) && locked.pBits && uint32_t(locked.Pitch) >= targetRow) {
            uint8_t* to = static_cast<uint8_t*>(locked.pBits);
            for (uint32_t y = 0; y < rows; ++y, source += sourceRow, to += locked.Pitch) {
                if (!widen) {
                    std::memcpy(to, source, sourceRow);
                    continue;
                }
                for (uint32_t x = 0; x < width; ++x) {
                    to[4 * x + 0] = source[3 * x + 0];
                    to[4 * x + 1] = source[3 * x + 1];
                    to[4 * x + 2] = source[3 * x + 2];
                    to[4 * x + 3] = 0xFF;
                }
            }
        }
        if (SUCCEEDED(mLastResult)) target->UnlockRect();
        ReleaseBestSurface(surface, target, surface->Flags());
    }
    return VX_OK;
}
