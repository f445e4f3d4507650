// Pictures of the software device kept as small PNGs under tests/golden.
// They are written only when VX_UPDATE_GOLDEN=1 asks (and are then reviewed
// by eye before they are committed); otherwise a test compares against them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "D3D9.h"

namespace vxtest {

// A picture as 0xAARRGGBB pixels, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// What the device's last Present showed.
Picture PresentedPicture(IDirect3DDevice9* device);

bool GoldenUpdateAsked();
// Writes tests/golden/<name>.png when an update is asked for; nothing else.
void SaveGoldenIfAsked(const std::string& name, const Picture& picture);
// Colour channels within tolerance of the golden picture, pixel for pixel;
// with an update asked for, the picture is written and the check passes.
::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& picture, int tolerance = 0);

}  // namespace vxtest
