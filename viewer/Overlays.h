// What the viewer draws straight onto the engine's screen surface: the load
// progress bar, the key help text and a centred image.
//
// The bar's outline is four screen lines drawn through the pipe between the
// background and the bar, which are fills of the screen surface.
#pragma once

#include <cstdint>

class Surface;
class Font;

namespace viewer {

// The fifteen help lines, lowest on the screen first.
extern const char* const kHelpLines[15];

// The help lines bottom-up from the display's foot in the font's colour, when
// show is set and there is a font.
void DrawHelpText(Font* font, bool show);

// The progress bar's area for a screen of width x height: x, y, w, h as the
// bar computes them (f32), its outline corners, and the green fill in whole
// pixels for a fraction.
struct ProgressBar {
    float x, y, w, h;
    float left, top, right, bottom;  // outline: x - 3, y - 3, x + w + 2, y + h + 2
    int32_t fillX, fillY, fillW, fillH;
};
ProgressBar ProgressBarFor(int32_t width, int32_t height, float fraction);

constexpr uint32_t kLoadBackground = 0x304090;
constexpr uint32_t kLoadOutline = 0xFFFFFF;
constexpr uint32_t kLoadBar = 0x20D040;

// The engine's load-progress callback; always 0.
int DrawLoadProgress(bool first, float fraction);
// The image (or a screen-sized area) centred on the display, then covered
// with black of the given opacity (0..1).
void ShowCenteredImage(Surface* image, float alpha);

}  // namespace viewer
