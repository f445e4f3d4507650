// The engine started on the reference device with a video mode set, a
// scratch folder for image files and archives, and helpers that write every
// image kind the engine loads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D9TestHooks.h"
#include "DX9Pipe.h"
#include "EngineCore.h"
#include "EngineState.h"
#include "PipeState.h"
#include "SceneState.h"
#include "GraphicsTexture.h"
#include "Surface.h"
#include "TempFolder.h"

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the engine on the reference device (or the null renderer) and,
    // for the device, sets an 800 x 600 32-bit mode.
    void Start(bool windowed = true, uint32_t flags = 0);
    void Stop();

    DX9Pipe* Pipe() const { return CurrentDX9Pipe; }
    IDirect3DDevice9* Device() const { return CurrentDX9Pipe ? CurrentDX9Pipe->mDevice : nullptr; }
    static std::string LastText() { return ErrorReporter::LastErrorText(); }

    // A KAV archive holding the named files of the scratch folder, opened as
    // a global archive.
    void OpenArchive(const std::string& archive, const std::vector<std::string>& members);
    // The same archive written only; the loose files are removed.
    void WriteArchive(const std::string& archive, const std::vector<std::string>& members);

    // A 32-bit render-target texture in video memory, any size, with more
    // flags on request; null (and a test failure) when it cannot be made.
    GraphicsTexture* Target(const char* name, int32_t w, int32_t h, uint32_t extraFlags = 0);

    // Pixel i of level 0 of a surface (kind 0: its own) as stored.
    std::vector<uint8_t> LevelBytes(Surface* surface, SurfaceType kind, int32_t level, int32_t face = 2);

    EngineCore* mCore = nullptr;
    HWND mWindow = nullptr;
    // Set before Start: the pipe's shader-level limit, as the viewer sets it
    // from its settings before the video mode (0: none).
    uint32_t mShaderLevelLimit = 0;
    TempFolder mDir;
};

// ---- Image files ----
// The test picture: every pixel differs, alpha varies.
uint32_t TestPixel(uint32_t x, uint32_t y);
std::vector<uint8_t> Bmp24(uint32_t w, uint32_t h);
std::vector<uint8_t> Bmp32(uint32_t w, uint32_t h);
// Palette index (x + y) % 4 into red, green, blue, white.
std::vector<uint8_t> Bmp8(uint32_t w, uint32_t h);
uint32_t PalettePixel(uint32_t x, uint32_t y);
std::vector<uint8_t> Tga32(uint32_t w, uint32_t h);
std::vector<uint8_t> Png(uint32_t w, uint32_t h, bool alpha);
// Flat colour blocks, so that the lossy format keeps them recognisable.
std::vector<uint8_t> Jpg(uint32_t w, uint32_t h);
uint32_t JpgPixel(uint32_t x, uint32_t y);
// Colour channels within tolerance of each other (alpha ignored).
bool Near(uint32_t a, uint32_t b, int tolerance);
