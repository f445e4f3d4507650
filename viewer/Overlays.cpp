#include "Overlays.h"

#include <algorithm>

#include "EngineCore.h"
#include "GraphicsPipe.h"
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

int DrawLoadProgress(bool first, float fraction) {
    Surface* screen = EngineObject::GetScreenSurface();
    if (!screen) return 0;
    const int32_t W = screen->GetWidth(), H = screen->GetHeight();
    if (first) {
        screen->Fill(0, 0, W, H, kLoadBackground);
        Present();
    }
    const ProgressBar b = ProgressBarFor(W, H, fraction);
    screen->Fill(0, 0, W, H, kLoadBackground);
    // The outline, one pixel wide along the four lines.
    const int32_t l = int32_t(b.left), t = int32_t(b.top), r = int32_t(b.right), btm = int32_t(b.bottom);
    screen->Fill(l, t, 1, btm - t + 1, kLoadOutline);
    screen->Fill(r, t, 1, btm - t + 1, kLoadOutline);
    screen->Fill(l, t, r - l + 1, 1, kLoadOutline);
    screen->Fill(l, btm, r - l + 1, 1, kLoadOutline);
    if (b.fillW > 0) screen->Fill(b.fillX, b.fillY, b.fillW, b.fillH, kLoadBar);
    Present();
    return 0;
}

void ShowCenteredImage(Surface* image, float alpha) {
    Surface* screen = EngineObject::GetScreenSurface();
    if (!screen || !CurrentPipe) return;
    Surface* shown = image ? image : screen;
    const int32_t w = shown->GetWidth(), h = shown->GetHeight();
    const int32_t x = (CurrentPipe->GetWidth() >> 1) - (w >> 1);
    const int32_t y = (CurrentPipe->GetHeight() >> 1) - (h >> 1);
    const int32_t a = std::clamp(int32_t(255.0f * alpha), 0, 255);
    if (image) {
        image->Blit(0, 0, screen, x, y, w, h, 0, w, h);
        Present();
    }
    // Unsigned: an opacity of 128 or more sets the top bit.
    screen->Fill(x, y, w, h, uint32_t(a) << 24);
    Present();
}

}  // namespace viewer
