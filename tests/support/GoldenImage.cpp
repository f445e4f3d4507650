/*
 * Turns the device's last presented frame into a Picture and either stores it as a PNG or compares
 * it with the PNG of the same name. One environment variable picks the mode, and both the save and
 * the compare path ask it through GoldenUpdateAsked. Files hold three channels, so alpha takes no
 * part in either mode. A mismatch comes back as an assertion result carrying the count and first
 * position.
 */
#include "GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "D3D9TestHooks.h"

namespace vxtest {

namespace {

std::string GoldenPath(const std::string& name) {
    return std::string(VX_GOLDEN_DIR) + "/" + name + ".png";
}

}  // namespace

Picture PresentedPicture(IDirect3DDevice9* device) {
    const vxd3d9::PresentedFrame frame = vxd3d9::LastPresentedFrame(device);
    Picture picture;
    picture.width = int(frame.width);
    picture.height = int(frame.height);
    picture.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    return picture;
}

bool GoldenUpdateAsked() {
    const char* value = std::getenv("VX_UPDATE_GOLDEN");
    return value && std::strcmp(value, "1") == 0;
}

void SaveGoldenIfAsked(const std::string& name, const Picture& picture) {
    if (!GoldenUpdateAsked()) return;
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    // Drops the top byte, so 0xFF102030 is stored as 0x10, 0x20, 0x30.
    for (uint32_t p : picture.pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    stbi_write_png(GoldenPath(name).c_str(), picture.width, picture.height, 3, rgb.data(), picture.width * 3);
}

::testing::AssertionResult MatchesGolden(const std::string& name, const Picture& picture, int tolerance) {
    if (GoldenUpdateAsked()) {
        SaveGoldenIfAsked(name, picture);
        return ::testing::AssertionSuccess() << "written";
    }
    int w = 0, h = 0, channels = 0;
    // The last argument makes the decoder deliver three bytes a pixel whatever the file holds,
    // which the * 3 offsets below rely on.
    uint8_t* golden = stbi_load(GoldenPath(name).c_str(), &w, &h, &channels, 3);
    if (!golden) return ::testing::AssertionFailure() << "no golden picture " << GoldenPath(name);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // Sizes must agree before the loop, since it indexes both pictures with the golden's w and h.
    if (w != picture.width || h != picture.height) {
        result = ::testing::AssertionFailure()
                 << "golden is " << w << " x " << h << ", picture " << picture.width << " x " << picture.height;
    } else {
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* g = golden + (size_t(y) * size_t(w) + size_t(x)) * 3;
                const uint32_t p = picture.At(x, y);
                const int d =
                    std::max({std::abs(int(g[0]) - int((p >> 16) & 0xFF)), std::abs(int(g[1]) - int((p >> 8) & 0xFF)),
                              std::abs(int(g[2]) - int(p & 0xFF))});
                // The increment runs only for a pixel beyond the tolerance, and the old count is 0
                // just once, so the first position in row order is kept.
                if (d > tolerance && differing++ == 0) firstX = x, firstY = y;
            }
        if (differing)
            result = ::testing::AssertionFailure() << differing << " pixels differ from " << GoldenPath(name)
                                                   << ", the first at " << firstX << ", " << firstY;
    }
    stbi_image_free(golden);
    return result;
}

}  // namespace vxtest
