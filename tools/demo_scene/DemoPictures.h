// The demo's textures: pictures made by formula and saved through our image
// layer (D3DX9 over the software device) in the forms scenes use: DDS with
// DXT compression and the whole MIP chain, DDS cube maps, TGA and PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "D3D9.h"
#include "D3DXImageValues.h"

namespace demo {

// 0xAARRGGBB of the texel at (u, v), both in 0..1 across the picture.
using Picture = std::function<uint32_t(float u, float v)>;
// 0xAARRGGBB seen along the direction (x, y, z), unit length.
using Panorama = std::function<uint32_t(float x, float y, float z)>;

class PictureWriter {
public:
    explicit PictureWriter(IDirect3DDevice9* device) : mDevice(device) {}

    // format DXT1 or DXT5; the whole MIP chain made with the box filter.
    bool SaveDds(const std::string& path, int width, int height, D3DFORMAT format, const Picture& picture);
    // One level, in the file kind's own form (TGA or PNG), with alpha.
    bool SaveFlat(const std::string& path, D3DXIMAGE_FILEFORMAT kind, int width, int height, const Picture& picture);
    // A cube map of six faces of size x size, A8R8G8B8 with its MIP chain.
    bool SaveCube(const std::string& path, int size, const Panorama& panorama);

    const std::string& Error() const { return mError; }

private:
    bool Fail(const std::string& what, HRESULT hr);
    bool Fill(IDirect3DTexture9* texture, int width, int height, const Picture& picture);

    IDirect3DDevice9* mDevice;
    std::string mError;
};

// ---- The pictures ----
uint32_t Argb(float a, float r, float g, float b);  // channels 0..1, held in range
// Smooth value noise in 0..1, repeating every `period` cells.
float Noise(float x, float y, int period, uint32_t seed);

uint32_t Grass(float u, float v);
uint32_t Plaster(float u, float v);
uint32_t RoofTiles(float u, float v);
uint32_t StoneBlocks(float u, float v);
uint32_t StoneNormals(float u, float v);  // the normal map of StoneBlocks' mortar
uint32_t Water(int frame, int frames, float u, float v);
// Sky frames in the viewer's order: 0 clear day, 1 cloudy day, 2 spare,
// 3 clear sunset, 4 cloudy sunset, 5 night, 6 sunrise.
uint32_t SkyFrame(int frame, float u, float v);
constexpr int kSkyFrames = 7;
// Cloud layers of the five domes: 0 day, 1 sunset, 2 night, 3 sunrise,
// 4 cloudy. Their alpha rises from 0 to 1 within a narrow edge round each
// cloud, so that a layer cut out at kCloudEdge looks as it does blended.
uint32_t DomeLayer(int dome, float u, float v);
constexpr uint32_t kCloudEdge = 24;
uint32_t SunDisc(float u, float v);
uint32_t Environment(float x, float y, float z);
// The screen's video: frame f of frames at pixel (x, y) of a w x h picture.
uint32_t VideoPicture(int frame, int frames, int x, int y, int w, int h);

}  // namespace demo
