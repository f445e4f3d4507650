// The viewer program end to end, offscreen: a scripted run answers the setup
// dialog, loads a scene with the load progress callback, runs a few hundred
// frames with keys (time of day, shadows, filtering, display aids, a screen
// grab, a lost device), ends with Esc and then Exit, and leaves no device
// object alive; the demo scene drawn at two shader levels. Also the start
// without any display.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../../support/ViewerRun.h"

namespace {

using ProgramRun = ViewerRun;

ProgramRun RunViewer(const TempFolder& folder, const std::string& environment) {
    return RunViewerIn(VX_VIEWER_PATH, folder, environment);
}

class ViewerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(VX_CORESHADERS_KAV, folder.At("CORESHADERS.KAV"));
        folder.MakeFolder("ScreenShots");
        folder.WriteFile("scenes/walk.scn",
                         "//DescFile=\"Scripted walk\"\n"
                         "AMBIENTCOLOR=(40,40,40)\n"
                         "FOGMODE=LINEAR\n"
                         "VIEW=(MAINVIEW)\n  POS=(0,2,10)\n}\n"
                         "LIGHT=(FDIRECT01)\n  TYPE=DIRECTIONAL\n  DIR=(0,-1,0)\n}\n"
                         "LIGHT=(LAMP)\n  TYPE=OMNI\n  POS=(0,3,0)\n  RANGE=(0,20)\n}\n"
                         "INSTANCE=(SKYBOXI)\n  INSTANCE=(DAY)\n  }\n  INSTANCE=(SUN)\n  }\n}\n"
                         "INSTANCE=(SKY)\n}\n"
                         "INSTANCE=(VA)\n  MOVEABLE=TRUE\n  INSTANCE=(LFTIRE)\n  }\n}\n");
        folder.WriteFile("SETUP2.INI", "WindowMode=(1)\r\nSceneFile=WALK.SCN\r\nSceneDir=" + folder.At("scenes") +
                                           "\r\nShaderDir=.\\\r\n");
    }
    TempFolder folder;
};

TEST_F(ViewerProgramTest, ScriptedWalkEndsCleanly) {
    folder.WriteFile("walk.txt",
                     "dialog ok\n"
                     "at 5 hold 0xC8 60      # walk forward\n"
                     "at 10 move 30 -10\n"
                     "at 20 press 0x3B       # F1: time of day\n"
                     "at 30 press 0x0E       # Backspace\n"
                     "at 40 press 0x16       # U: shadow mode\n"
                     "at 50 press 0x2E       # C: filtering\n"
                     "at 60 press 0x30       # B\n"
                     "at 70 press 0x21       # F: fog\n"
                     "at 80 press 0x1F       # S: heads-up level 1\n"
                     "at 82 press 0x1F       # S: 2, the shadow bars\n"
                     "at 84 press 0x1F       # S: 3, the camera line\n"
                     "at 90 press 0x23       # H: help\n"
                     "at 100 press 0x26      # L: lights\n"
                     "at 104 press 0x31      # N: vertex normals\n"
                     "at 106 press 0x31      # N: face normals\n"
                     "at 108 press 0x11      # W: outlines\n"
                     "at 112 press 0x14      # T: shadow object\n"
                     "at 114 press 0x22      # G: ground tracking\n"
                     "at 116 press 0x0B      # 0: shadow updates\n"
                     "at 118 hold 0x0C 3     # -: shadow intensity\n"
                     "at 110 hold 0x4D 20    # numpad 6: sun\n"
                     "at 150 press 0x58      # F12: screen grab\n"
                     "at 180 lose\n"
                     "at 200 press 0xD2      # orbit keys\n"
                     "at 260 press 0x58      # a grab after the lost device\n"
                     "at 300 press 0x01      # Esc\n");
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=walk.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("live device objects: 0"), std::string::npos) << run.out << run.err;
    // Both grabs are written and decode at the window's size.
    for (const char* name : {"ScreenShots/GRAB_000.JPG", "ScreenShots/GRAB_001.JPG"}) {
        QImage grab(QString::fromStdString(folder.At(name)));
        EXPECT_FALSE(grab.isNull()) << name << "\n" << run.err;
        EXPECT_GT(grab.width(), 0);
    }
    // The settings were written back, the scene remembered.
    EXPECT_NE(folder.ReadFile("SETUP2.INI").find("SceneFile=WALK.SCN\r\n"), std::string::npos);
}

// The walk keys are the arrows: Up held walks the camera forward (towards
// +z at the start heading) with the eye at eye height over it; W toggles
// outlines and moves nothing. (No "VA" here: the view stays at the eye.)
TEST_F(ViewerProgramTest, HeldArrowWalksTheCamera) {
    folder.WriteFile("scenes/walk.scn", "VIEW=(MAINVIEW)\n}\n");
    folder.WriteFile("arrow.txt",
                     "dialog ok\n"
                     "at 3 report\n"
                     "at 4 hold 0x11 20      # W\n"
                     "at 30 report\n"
                     "at 31 hold 0xC8 20     # Up\n"
                     "at 55 report\n"
                     "at 56 press 0x01\n");
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=arrow.txt QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<WalkReport> reports = ReadWalkReports(run.out);
    ASSERT_EQ(reports.size(), 3u) << run.out;
    EXPECT_EQ(reports[0].walk[2], 0.0f);
    EXPECT_EQ(reports[1].walk[2], 0.0f) << "W moved the camera";
    EXPECT_GT(reports[2].walk[2], 0.5f) << "Up held for 20 frames did not walk";
    for (const WalkReport& r : reports) {
        EXPECT_NEAR(r.eye[0], r.walk[0], 1e-3f) << r.frame;
        EXPECT_NEAR(r.eye[1], r.walk[1] + 1.71f, 1e-3f) << r.frame;
        EXPECT_NEAR(r.eye[2], r.walk[2], 1e-3f) << r.frame;
    }
}

TEST_F(ViewerProgramTest, CloseBoxBringsTheDialogBack) {
    folder.WriteFile("close.txt", "dialog ok\ndialog ok\ndialog exit\nat 20 close\n");
    // The close box ends each scene; the third dialog ends the program.
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=close.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("live device objects: 0"), std::string::npos) << run.out << run.err;
}

// Without the core shaders the start fails when the video mode is set: the
// engine's message is shown in the "Vornex 2 Error" box (logged on standard
// error when no one can see the box) and the dialog comes back.
TEST_F(ViewerProgramTest, WithoutTheCoreShadersTheEnginesMessageIsShown) {
    folder.WriteFile("ok.txt", "dialog ok\ndialog exit\n");
    std::filesystem::remove(folder.At("CORESHADERS.KAV"));
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=ok.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Vornex 2 Error: Error opening core shaders KAV file CORESHADERS.KAV"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("live device objects: 0"), std::string::npos) << run.out;
}

// The demo folder as the build makes it, at the lowest shader level (its
// settings' own) and the highest: the core set's programs, HLSL and
// assembly, are built at the start and the scene draws. The grab shows sky above the ground, not
// an empty frame: the top and bottom quarters differ and the picture has
// many colours.
TEST_F(ViewerProgramTest, TheDemoSceneDrawsAtTheLowestAndHighestShaderLevel) {
    namespace fs = std::filesystem;
    fs::copy(VX_DEMO_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string settings = folder.ReadFile("SETUP2.INI");
    const size_t level = settings.find("ShaderLevel=(0)");
    ASSERT_NE(level, std::string::npos);
    folder.WriteFile("grab.txt", "dialog ok\nat 2 press 0x58\nat 3 press 0x01\n");
    for (int shaderLevel : {0, 2}) {
        SCOPED_TRACE(shaderLevel);
        std::string text = settings;
        text.replace(level, 15, "ShaderLevel=(" + std::to_string(shaderLevel) + ")");
        folder.WriteFile("SETUP2.INI", text);
        fs::remove(folder.At("ScreenShots/GRAB_000.JPG"));
        const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=grab.txt QT_QPA_PLATFORM=offscreen");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("live device objects: 0"), std::string::npos) << run.out << run.err;
        const QImage grab(QString::fromStdString(folder.At("ScreenShots/GRAB_000.JPG")));
        ASSERT_FALSE(grab.isNull()) << run.err;
        const int w = grab.width(), h = grab.height();
        auto mean = [&](int y0, int y1) {
            double sum[3] = {};
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb p = grab.pixel(x, y);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                }
            const double n = double(w) * (y1 - y0);
            return std::vector<double>{sum[0] / n, sum[1] / n, sum[2] / n};
        };
        const std::vector<double> top = mean(0, h / 4), bottom = mean(h * 3 / 4, h);
        double apart = 0;
        for (int c = 0; c < 3; ++c) apart += std::abs(top[size_t(c)] - bottom[size_t(c)]);
        EXPECT_GT(apart, 30.0) << "sky and ground look alike";
        std::set<QRgb> colours;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) colours.insert(grab.pixel(x, y) & 0xF8F8F8u);
        EXPECT_GT(colours.size(), 200u);
    }
}

// A scene file without the main view (here one of anything but scene
// lines, which loads as an empty scene) says so, and the window shows no
// leftover of the load's progress bar: cleared, the heads-up display over
// it.
TEST_F(ViewerProgramTest, ASceneWithoutTheMainViewSaysSoAndClearsTheWindow) {
    folder.WriteFile("scenes/walk.scn", "this is no scene file\n\x01\x02\x03 garbage = ((\n");
    folder.WriteFile("shot.txt", "dialog ok\ndialog exit\nat 3 picture shot.png\nat 4 press 0x01\n");
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=shot.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Vornex 2 Error: No view MAINVIEW in scene file " + folder.At("scenes") +
                           "\\WALK.SCN: nothing to draw\n"),
              std::string::npos)
        << run.err;
    const QImage shot(QString::fromStdString(folder.At("shot.png")));
    ASSERT_FALSE(shot.isNull()) << run.err;
    int black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) black += (shot.pixel(x, y) & 0xFFFFFFu) == 0;
    EXPECT_GT(black, shot.width() * shot.height() * 9 / 10) << "the window was not cleared";
}

TEST_F(ViewerProgramTest, WithoutADisplaySaysToUseXvfb) {
    const ProgramRun run = RunViewer(folder, "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("xvfb-run"), std::string::npos) << run.err;
}

TEST_F(ViewerProgramTest, RefusedScriptEndsAtOnce) {
    folder.WriteFile("bad.txt", "dialog perhaps\n");
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=bad.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("line 1"), std::string::npos) << run.err;
}

TEST_F(ViewerProgramTest, FirstStartWithoutSettingsSaysSoAndWritesThem) {
    std::filesystem::remove(folder.At("SETUP2.INI"));
    folder.WriteFile("exit.txt", "dialog exit\n");
    const ProgramRun run = RunViewer(folder, "VORNEX_VIEWER_SCRIPT=exit.txt QT_QPA_PLATFORM=offscreen");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Viewer Setup File Error: Setup.ini error"), std::string::npos) << run.err;
    // Exit at once still writes the settings, with the defaults.
    EXPECT_NE(folder.ReadFile("SETUP2.INI").find("Shadow=(983040)\r\n"), std::string::npos);
}

}  // namespace
