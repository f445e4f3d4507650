// The render window the renderer makes, and numbered screen grabs that hold
// the presented picture.
#include <filesystem>

#include <stb/stb_image.h>

#include "D3DXImage.h"
#include "SurfaceTestSupport.h"
#include "WinWindow.h"

namespace {

// These tests check the picture that reaches a screenshot file and the window the picture is shown
// in. For the grabs, the screen is filled with four flat colours and presented, a grab is written
// into the test's own folder, and the file is decoded again and compared with the same colour
// function that painted the screen. The window tests run on the null pipe and call CreateAppWindow
// and DestroyAppWindow in pairs, reading size, position and cursor confinement back from the
// window system. A window must be destroyed before the next is made, because its class stays
// registered until then.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x500000));

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Four flat quarters of the screen.
uint32_t Quarter(int32_t x, int32_t y) {
    static const uint32_t kColours[] = {0xFFD02010, 0xFF10C040, 0xFF2030E0, 0xFFF0F0F0};
    // The index is the column plus twice the row: (450, 350) gives 1 + 2 = 3, the light grey of
    // the lower right quarter.
    return kColours[(x >= 400 ? 1 : 0) + (y >= 300 ? 2 : 0)];
}

class ScreenGrabTest : public SurfaceTest {
protected:
    // A failed ASSERT in here leaves only this helper, and the calling test carries on. The width
    // check matters because the split at 400 and 300 fits only an 800 x 600 screen.
    void PresentQuarters() {
        Surface* screen = EngineObject::GetScreenSurface();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->GetWidth(), 800);
        for (int32_t q = 0; q < 4; ++q) {
            // Bit 0 of q picks the column and bit 1 the row, so q = 3 fills from (400, 300). A
            // quarter's corner has the same colour as the rest of it, so Quarter can be asked for
            // the corner.
            const int32_t x = (q & 1) ? 400 : 0, y = (q & 2) ? 300 : 0;
            screen->Fill(x, y, 400, 300, Quarter(x, y));
        }
        ASSERT_EQ(mCore->Flip(0), VX_OK) << LastText();
    }

    // The picture in a JPEG file against the quarters, sampled away from
    // the edges where the compression blurs.
    void ExpectQuarters(const std::string& file, int32_t width, int32_t height) {
        int w = 0, h = 0, channels = 0;
        unsigned char* rgb = stbi_load(file.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(rgb, nullptr) << file;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // On an 800 x 600 picture this samples x at 50 to 750 and y at 50 to 550, 48 points in
        // all, none nearer than 50 pixels to a colour edge.
        for (int32_t y = 50; y < h; y += 100)
            for (int32_t x = 50; x < w; x += 100) {
                const unsigned char* p = rgb + 3 * (size_t(y) * w + x);
                // The file is decoded to three bytes per pixel without alpha, so an opaque alpha
                // is added to match the colour constants.
                const uint32_t got = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                EXPECT_TRUE(Near(got, Quarter(x, y), 12)) << std::hex << got << " at " << std::dec << x << "," << y;
            }
        stbi_image_free(rgb);
    }

    std::string Shots() { return mDir / "ScreenShots"; }
};

TEST_F(ScreenGrabTest, NumberedGrabsHoldThePresentedPicture) {
    std::filesystem::create_directories(Shots());
    // Numbers 000 and 001 are taken before the engine looks. A single byte is enough, since the
    // files only have to exist.
    mDir.WriteFile("ScreenShots/GRAB_000.JPG", "\x01");
    mDir.WriteFile("ScreenShots/GRAB_001.JPG", "\x01");
    Start(false);
    ASSERT_EQ(mCore->SetScreenshotPath(Shots().c_str()), VX_OK) << LastText();
    PresentQuarters();
    // A width and height of 0 stand for the whole screen, and a null name asks for the next free
    // number in the screenshot folder.
    ASSERT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 0, 0, nullptr), VX_OK) << LastText();
    ASSERT_TRUE(mDir.Exists("ScreenShots/GRAB_002.JPG"));
    ExpectQuarters(mDir / "ScreenShots/GRAB_002.JPG", 800, 600);

    // Numbers passed over stay used for the rest of the run.
    std::filesystem::remove(mDir / "ScreenShots/GRAB_000.JPG");
    // Number 000 is free again by now, but the count goes on from 002 to 003 and does not search
    // from the start.
    ASSERT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 0, 0, nullptr), VX_OK) << LastText();
    EXPECT_TRUE(mDir.Exists("ScreenShots/GRAB_003.JPG"));
    EXPECT_FALSE(mDir.Exists("ScreenShots/GRAB_000.JPG"));

    // A part of the picture, under a name of the caller's.
    ASSERT_EQ(EngineObject::GetScreenSurface()->GrabScreen(400, 300, 200, 100, (mDir / "part.jpg").c_str()), VX_OK);
    int w = 0, h = 0, channels = 0;
    unsigned char* rgb = stbi_load((mDir / "part.jpg").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // Pixel 5050 of a 200-wide picture is x 50, y 25, because 25 * 200 + 50 = 5050. With the part
    // starting at (400, 300) that is (450, 325) on the screen, inside the light grey quarter.
    EXPECT_TRUE(Near(0xFF000000u | uint32_t(rgb[3 * 5050]) << 16 | uint32_t(rgb[3 * 5050 + 1]) << 8 | rgb[3 * 5050 + 2],
                     0xFFF0F0F0u, 12));
    stbi_image_free(rgb);
}

TEST_F(ScreenGrabTest, AWindowedGrabCutsTheWindowOutOfTheDisplay) {
    Start(true);
    PresentQuarters();
    // The rectangle is given in the window's own coordinates, so the colours match only if the
    // window's place on the display is added before cutting.
    ASSERT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 800, 600, (mDir / "window.jpg").c_str()), VX_OK)
        << LastText();
    ExpectQuarters(mDir / "window.jpg", 800, 600);
}

TEST_F(ScreenGrabTest, TheShadowMapIsSavedAsDDS) {
    Start(true);
    Surface shadow;
    ASSERT_EQ(shadow.Init(64, 32, PFC_A8R8G8B8, 1, VIDEOSURFACE), VX_OK) << LastText();
    // The name is compared without regard to case, and is the whole name: the
    // file goes to the current folder.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(mDir.Path());
    // EXPECT and not ASSERT, so that a failure still reaches the next line and the working folder
    // is put back for the tests that follow.
    EXPECT_EQ(Pipe()->SaveScreenShot(&shadow, 0, 0, 0, 0, "ShadowMap.DDS"), VX_OK);
    std::filesystem::current_path(old);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA((mDir / "ShadowMap.DDS").c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.Width, 64u);
    EXPECT_EQ(info.Height, 32u);
    EXPECT_EQ(shadow.ReleaseHW(), VX_OK);
    const std::string name = mDir / "base.jpg";
    // Naming the class in the call bypasses the override, so the base version runs: it reports
    // success and writes no file.
    EXPECT_EQ(Pipe()->GraphicsPipe::SaveScreenShot(&shadow, 0, 0, 0, 0, name.c_str()), VX_OK)
        << "the base saves nothing";
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(ScreenGrabTest, FailuresAreReported) {
    Start(false);
    vxd3d9::InjectFailure("CreateOffscreenPlainSurface", 1, E_OUTOFMEMORY);
    EXPECT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 0, 0, (mDir / "a.jpg").c_str()), VX_FAIL);
    EXPECT_EQ(LastText(), "Error creating screen save surface");
    // The failures follow the path of a grab: first the surface for the copy, then reading the
    // front buffer, and last the write to a folder that does not exist. Each must give its own
    // message.
    vxd3d9::InjectFailure("GetFrontBufferData", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 0, 0, (mDir / "b.jpg").c_str()), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting front buffer data to surface");
    EXPECT_EQ(EngineObject::GetScreenSurface()->GrabScreen(0, 0, 0, 0, (mDir / "no/such/folder/c.jpg").c_str()),
              VX_FAIL);
    EXPECT_EQ(LastText(), "Error saving surface to file " + (mDir / "no/such/folder/c.jpg"));
}

// ---- The render window ----

class RenderWindowTest : public SurfaceTest {};

TEST_F(RenderWindowTest, WindowedWindowsAreCentredAndFullScreenOnesConfineTheCursor) {
    Start(true, ENGCF_NULLPIPE);
    vxwin::SetDesktopSize(1024, 768);
    HWND focus = nullptr, device = nullptr;
    ASSERT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 640, 480, WMF_WINDOWED, &focus, &device, true), VX_OK);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(focus, device);
    RECT outer{}, client{};
    GetWindowRect(device, &outer);
    GetClientRect(device, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Centred by the requested size: (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144.
    EXPECT_EQ(outer.left, 192);
    EXPECT_EQ(outer.top, 144);
    EXPECT_EQ(CurrentPipe->mWindowClass.style, UINT(CS_CLASSDC));
    EXPECT_STREQ(CurrentPipe->mWindowClass.lpszClassName, "VantRealtime");
    // One handle passed as both windows is destroyed once; only its class goes.
    CurrentPipe->DestroyAppWindow(kInstance, focus, device);
    EXPECT_FALSE(IsWindow(device));

    // Plain centring would give (1024 - 2000) / 2 = -488 and (768 - 1000) / 2 = -116, off the
    // desktop, so both are held at 0.
    ASSERT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 2000, 1000, WMF_WINDOWED, &focus, &device, false), VX_OK);
    GetWindowRect(device, &outer);
    EXPECT_EQ(outer.left, 0) << "larger than the desktop";
    EXPECT_EQ(outer.top, 0);
    CurrentPipe->DestroyAppWindow(kInstance, focus, device);

    ASSERT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 800, 600, WMF_FULLSCREEN, &focus, &device, false), VX_OK);
    RECT confine{};
    GetClipCursor(&confine);
    EXPECT_EQ(confine.right, 800);
    EXPECT_EQ(confine.bottom, 600);
    EXPECT_TRUE(IsWindowVisible(device)) << "a full-screen window is always shown";
    // The class is still registered: a second registration fails.
    EXPECT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 800, 600, WMF_FULLSCREEN, nullptr, nullptr, false),
              VX_FAIL);
    CurrentPipe->DestroyAppWindow(kInstance, focus, device);
    // Confining the cursor is a system setting and not part of the window, so it is lifted here
    // before the next test.
    ClipCursor(nullptr);
    vxwin::SetDesktopSize(0, 0);
}

// A window the system will not make is reported, no handle is handed out,
// and the class goes again so that the next attempt succeeds.
TEST_F(RenderWindowTest, AWindowThatCannotBeMadeIsReported) {
    Start(true, ENGCF_NULLPIPE);
    for (uint32_t mode : {uint32_t(WMF_WINDOWED), uint32_t(WMF_FULLSCREEN)}) {
        SCOPED_TRACE(mode);
        // Both handles start as non-null values, so that the nulls below prove that the failing
        // call cleared them.
        HWND focus = reinterpret_cast<HWND>(uintptr_t(4)), device = reinterpret_cast<HWND>(uintptr_t(4));
        vxwin::RefuseWindowCreation(1);
        // Without this the second round could pass on the message left over from the first.
        ErrorReporter::ClearLastError();
        EXPECT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 640, 480, mode, &focus, &device, true), VX_FAIL);
        EXPECT_EQ(focus, nullptr);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(LastText(), "Error creating render window");
        // Registering a class that still exists fails, so this success shows that the refused
        // attempt took its class away again.
        ASSERT_EQ(CurrentPipe->CreateAppWindow(kInstance, Proc, 640, 480, mode, &focus, &device, false), VX_OK);
        EXPECT_TRUE(IsWindow(device));
        CurrentPipe->DestroyAppWindow(kInstance, focus, device);
        ClipCursor(nullptr);
    }
}

}  // namespace
