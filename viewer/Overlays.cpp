/*
 * Draws the help text, the load progress bar and a centred image with fills, blits, text and lines
 * on the screen surface. The progress and image functions present their own frames through
 * Present, which does nothing until TheEngineCore is set. DrawHelpText only draws and leaves the
 * flip to its caller. Layout is worked out from the current sizes on each call, so nothing is kept
 * between calls.
 */
#include "Overlays.h"

#include <algorithm>

#include <cstdio>

#include "EngineCore.h"
#include "Font.h"
#include "GraphicsPipe.h"
#include "LineRecord.h"
#include "PipeState.h"
#include "Surface.h"
#include "ViewerGlobals.h"

namespace viewer {

const char* const kHelpLines[15] = {
    "Up/Down Arrow = Move forward / backward",
    "Left/Right Arrow = Strafe left / right",
    "A/Z Key = Move straight up / down",
    "Forward/Backward Mouse + Left Mouse = Look up / down",
    "Left/Right Mouse + Left Mouse = Rotate left / right",
    "Left/Right Mouse + Right Mouse = Roll left / right",
    "G Key = Toggle ground tracking",
    "F Key = Toggle fog mode",
    "U Key = Cycle shadow modes",
    "C Key = Cycle anisotropic levels",
    "B Key = Toggle bounding boxes",
    "N Key = Cycle vertex/face normals",
    "W Key = Toggle outlines",
    "S Key = Toggle frame rate / position / geometry stats",
    "H Key = Toggle this help text",
};

// The added 0.5 rounds to the nearest pixel when the fill values are cut to integers. For 640 x
// 480 at fraction 0.5, x is 32.5 and w 576.5, giving fillX 32 and fillW 288; the outline's left
// edge is at 29.5.
ProgressBar ProgressBarFor(int32_t width, int32_t height, float fraction) {
    ProgressBar b{};
    const float W = float(width), H = float(height);
    b.x = W * 0.05f + 0.5f;
    b.y = H * 0.92f + 0.5f;
    b.w = W * 0.9f + 0.5f;
    b.h = H * 0.03f + 0.5f;
    b.left = b.x - 3.0f;
    b.top = b.y - 3.0f;
    b.right = b.x + b.w + 2.0f;
    b.bottom = b.y + b.h + 2.0f;
    b.fillX = int32_t(b.x);
    b.fillY = int32_t(b.y);
    b.fillW = int32_t(b.w * fraction);
    b.fillH = int32_t(b.h);
    return b;
}

namespace {

void Present() {
    if (TheEngineCore) TheEngineCore->Flip(0);
}

}  // namespace

void DrawHelpText(Font* font, bool show) {
    if (!show || !font || !CurrentPipe) return;
    Surface* screen = EngineObject::GetScreenSurface();
    int32_t width = 0, height = 0;
    font->GetCellSize(&width, &height, false);
    const int32_t step = int32_t(float(height) * 1.02f);
    // Dividing by the font's scale puts the display height in the units of the text positions. At
    // height 480, scale 1 and a step of 20, the first line is drawn at 460 and the fifteenth at
    // 180.
    const int32_t base = int32_t(float(CurrentPipe->GetHeight()) / font->GetScaleY());
    for (int32_t k = 1; k <= 15; ++k) {
        char line[256];
        std::snprintf(line, sizeof line, "%s", kHelpLines[k - 1]);
        font->DrawText(line, 4, base - k * step, screen, 0);
    }
}

int DrawLoadProgress(bool first, float fraction) {
    Surface* screen = EngineObject::GetScreenSurface();
    if (!screen) return 0;
    const int32_t W = screen->GetWidth(), H = screen->GetHeight();
    // The first call presents a frame of plain background before the one with the bar.
    if (first) {
        screen->Fill(0, 0, W, H, kLoadBackground);
        Present();
    }
    const ProgressBar b = ProgressBarFor(W, H, fraction);
    // The whole screen is painted again on each call, so no part of an earlier bar is left behind.
    screen->Fill(0, 0, W, H, kLoadBackground);
    // The outline: four screen lines round the bar, down the left, along
    // the foot, up the right and back along the top.
    if (CurrentPipe) {
        const float l = b.left, t = b.top, r = b.right, btm = b.bottom;
        constexpr uint32_t kEnds = 0xFFFFFFFF;
        const LineRecord outline[4] = {{{l, t, 0.0f}, {l, btm, 0.0f}, kEnds, kEnds},
                                       {{l, btm, 0.0f}, {r, btm, 0.0f}, kEnds, kEnds},
                                       {{r, btm, 0.0f}, {r, t, 0.0f}, kEnds, kEnds},
                                       {{r, t, 0.0f}, {l, t, 0.0f}, kEnds, kEnds}};
        CurrentPipe->DrawScreenLines(0, outline, kLoadOutline, 4);
    }
    // A small fraction can round down to no pixels at all; the fill is then skipped.
    if (b.fillW > 0) screen->Fill(b.fillX, b.fillY, b.fillW, b.fillH, kLoadBar);
    Present();
    return 0;
}

void ShowCenteredImage(Surface* image, float alpha) {
    Surface* screen = EngineObject::GetScreenSurface();
    if (!screen || !CurrentPipe) return;
    // Without an image the screen surface only lends its size, and just the black cover is drawn.
    Surface* shown = image ? image : screen;
    const int32_t w = shown->GetWidth(), h = shown->GetHeight();
    // Halving both sizes centres the area: a 200-wide image on a 640-wide display starts at 320 -
    // 100 = 220. An image wider than the display gets a negative x.
    const int32_t x = (CurrentPipe->GetWidth() >> 1) - (w >> 1);
    const int32_t y = (CurrentPipe->GetHeight() >> 1) - (h >> 1);
    const int32_t a = std::clamp(int32_t(255.0f * alpha), 0, 255);
    if (image) {
        // The image is presented once uncovered, then again under the black.
        image->Blit(0, 0, screen, x, y, w, h, 0, w, h);
        Present();
    }
    // Unsigned: an opacity of 128 or more sets the top bit.
    screen->Fill(x, y, w, h, uint32_t(a) << 24);
    Present();
}

}  // namespace viewer
