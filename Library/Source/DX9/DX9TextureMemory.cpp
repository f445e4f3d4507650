// The texture-memory check run at every Present, and its display: a small
// bar with three activity lights, or the free bytes in the debug font.
#include <algorithm>
#include <cstdio>

#include "DX9Pipe.h"
#include "DisplayDriver.h"
#include "Font.h"
#include "PipeState.h"

namespace {

enum BarRect { BAR_FRAME, BAR_BACKGROUND, BAR_LEVEL, BAR_CREATION, BAR_TEXTURE, BAR_UPLOAD };

// Offsets and sizes as fractions of the screen: dx, dy, w, h.
constexpr float kBarLayout[6][4] = {
    {0.0f, 0.0f, 0.0834f, 0.02f},       // frame
    {0.002f, 0.002f, 0.08f, 0.01f},     // background
    {0.002f, 0.002f, 0.08f, 0.01f},     // level (its width set at draw time)
    {0.002f, 0.0128f, 0.026f, 0.004f},  // creation light
    {0.029f, 0.0128f, 0.026f, 0.004f},  // texture light
    {0.056f, 0.0128f, 0.026f, 0.004f},  // upload light
};
constexpr float kLevelWidth = 0.08f;

}  // namespace

void DX9Pipe::SetTextureMemoryBarPosition(float horizontal, float vertical) {
    mBarPosition[0] = std::clamp(horizontal, 0.0f, 1.0f);
    mBarPosition[1] = std::clamp(vertical, 0.0f, 1.0f);
    LayoutTextureMemoryBar();
}

void DX9Pipe::LayoutTextureMemoryBar() {
    const float w = float(GetWidth()), h = float(GetHeight());
    for (int r = 0; r < 6; ++r) {
        const float* l = kBarLayout[r];
        const int32_t left = int32_t(w * (mBarPosition[0] + l[0]));
        const int32_t top = int32_t(h * (mBarPosition[1] + l[1]));
        mBarRects[r][0] = left;
        mBarRects[r][1] = top;
        mBarRects[r][2] = left + int32_t(w * l[2]);
        mBarRects[r][3] = top + int32_t(h * l[3]);
    }
}

void DX9Pipe::ClearBarRect(int32_t rect, uint32_t colour) {
    if (!mDevice) return;
    const D3DRECT r = {mBarRects[rect][0], mBarRects[rect][1], mBarRects[rect][2], mBarRects[rect][3]};
    mLastResult = mDevice->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

void DX9Pipe::CheckTextureMemory() {
    const uint32_t available = GetAvailableTextureMemory();
    // A lost device postpones the reduction to a later frame.
    if (available <= uint32_t(std::max(mTextureMemoryThreshold, 0)) && mDevice &&
        mDevice->TestCooperativeLevel() == D3D_OK && mTextureReduction < 2) {
        ++mTextureReduction;
        ReleaseDeviceObjects(true, false, false);
        RestoreDeviceObjects(0);
    }
    if (!mShowTextureMemory) return;

    if (mTextureMemoryAsBar) {
        // The share of the memory the device reported at creation that is
        // still free; nothing recorded (or more free than then) is held to
        // the bar's own width.
        const uint32_t recorded = CurrentDisplayDriver ? uint32_t(CurrentDisplayDriver->GetTextureMemory()) : 0u;
        const float share = recorded ? std::min(1.0f, float(double(available) / double(recorded))) : 0.0f;
        const uint32_t colour = mTextureReduction == 0 ? 0x00FF00u : mTextureReduction == 1 ? 0xFFFF00u : 0xFF0000u;
        mBarRects[BAR_LEVEL][2] = mBarRects[BAR_LEVEL][0] + int32_t(float(GetWidth()) * share * kLevelWidth);
        ClearBarRect(BAR_FRAME, 0x000000);
        ClearBarRect(BAR_BACKGROUND, 0xFFFFFF);
        if (mBarRects[BAR_LEVEL][2] > mBarRects[BAR_LEVEL][0]) ClearBarRect(BAR_LEVEL, colour);
        // A light shows for exactly the frames in which something happened.
        if (mObjectsCreated > 0) {
            ClearBarRect(BAR_CREATION, 0xFF0000);
            mObjectsCreated = 0;
        }
        if (mTexturesMadeResident > 0) {
            ClearBarRect(BAR_TEXTURE, 0xFFFF00);
            mTexturesMadeResident = 0;
        }
        if (mStripsCopied > 0) {
            ClearBarRect(BAR_UPLOAD, 0x00FFFF);
            mStripsCopied = 0;
        }
        return;
    }

    if (!mDebugFont) {
        // Made on the first frame that asks, drawn from the next one on.
        auto* font = new Font;
        if (font->Init("TAHOMA.TTF", 10, 800, 0x80FFFFFFu, 0xFF000000u, 8) != VX_OK) {
            font->Free();
            delete font;
            return;
        }
        font->SetName("DEBUGFONT");
        font->SetScale(float(GetWidth()) / 1024.0f, float(GetHeight()) / 768.0f);
        mDebugFont = font;
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%3.3u,%3.3u,%3.3u", available / 1000000u, (available / 1000u) % 1000u,
                  available % 1000u);
    mDebugFont->SetColor(mTextureReduction == 0 ? 0xFFFFFFu : mTextureReduction == 1 ? 0xFFFF00u : 0xFF0000u);
    mDebugFont->DrawText(text, 4, 4, GetScreenSurface(), 0);
}

void DX9Pipe::DeleteDebugFont() {
    if (!mDebugFont) return;
    mDebugFont->Free();
    delete mDebugFont;
    mDebugFont = nullptr;
}
