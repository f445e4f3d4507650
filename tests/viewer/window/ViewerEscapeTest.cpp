// Esc through the viewer's real windows, the program run in this process:
// key events go through Qt's window system interface to the render window
// and to the setup dialog as the platform delivers them, a held key as its
// press, presses without the repeat flag (what X11 may give) and its
// release. A tap that ends a scene must not end the next one, and a hold
// that ends a scene must not end the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../support/TempFolder.h"
#include "DInput.h"
#include "EngineObject.h"
#include "SetupDialog.h"
#include "SetupDialogQt.h"
#include "ViewerStartup.h"
#include "WinWindow.h"

using namespace viewer;

namespace {

constexpr float kFrameTime = 0.05f;  // seconds a frame advances the scene

void EscapeTo(QWindow* window, bool down) {
    ASSERT_NE(window, nullptr);
    if (down)
        QTest::keyPress(window, Qt::Key_Escape);
    else
        QTest::keyRelease(window, Qt::Key_Escape);
}

QWindow* RenderWindow() {
    HWND window = nullptr;
    EngineObject::GetWindowHandles(&window, nullptr, nullptr);
    return window ? vxwin::GetQtWindow(window) : nullptr;
}

class ViewerEscapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(VX_CORESHADERS_KAV, folder.At("CORESHADERS.KAV"));
        folder.WriteFile("scenes/walk.scn", "VIEW=(MAINVIEW)\n}\n");
        folder.WriteFile("SETUP2.INI", "WindowMode=(1)\r\nSceneFile=WALK.SCN\r\nSceneDir=" + folder.At("scenes") +
                                           "\r\nShaderDir=.\\\r\n");
        vxdi::ResetInput();
    }
    void TearDown() override {
        TheStartupHooks = StartupHooks();
        vxdi::ResetInput();
    }

    // Runs the program: dialogs[i] answers the i-th setup dialog (it must
    // end it), frames[c] is called before each frame of the c-th scene.
    // The frames each scene ran, in order.
    std::vector<int64_t> Run(const std::vector<std::function<void(SetupDialogQt&)>>& dialogs,
                             const std::vector<std::function<void(int64_t)>>& frames) {
        std::vector<int64_t> ran;
        size_t dialog = 0;
        TheStartupHooks.frameTime = kFrameTime;
        TheStartupHooks.dialog = [&](SetupDialogQt& d) {
            if (dialog < dialogs.size()) {
                dialogs[dialog++](d);
            } else {
                ADD_FAILURE() << "more setup dialogs than expected";
                d.Logic().Command(IDC_SETUP_EXIT);
            }
            if (d.Logic().Result() == 1) d.Logic().Command(IDC_SETUP_EXIT);
        };
        TheStartupHooks.beforeFrame = [&](ViewerApp&, int64_t frame) {
            if (frame == 0) ran.push_back(0);
            ran.back() = frame + 1;
            const size_t scene = ran.size() - 1;
            if (scene < frames.size()) frames[scene](frame);
            // A scene that would run on for ever ends here.
            if (frame == 400) PostQuitMessage(0);
        };
        static char module;
        const CurrentFolder here(folder.Path());
        EXPECT_EQ(ViewerMain(reinterpret_cast<HINSTANCE>(&module)), 0);
        EXPECT_EQ(dialog, dialogs.size()) << "setup dialogs shown";
        return ran;
    }

    TempFolder folder;
};

const auto kOk = [](SetupDialogQt& d) { d.Logic().Command(IDC_SETUP_OK); };

// Esc tapped: pressed over the render window, which ends the scene, and let
// go over the dialog that comes back. The next scene runs until Esc, here
// pressed after 2 s (the key table had kept Esc down, and the scene ended by
// itself once Esc's auto-repeat delay had passed).
TEST_F(ViewerEscapeTest, ATappedEscapeEndsOnlyItsOwnScene) {
    const std::vector<int64_t> ran = Run(
        {kOk,
         [](SetupDialogQt& d) {
             EscapeTo(d.windowHandle(), false);
             d.Logic().Command(IDC_SETUP_OK);
         },
         [](SetupDialogQt& d) {
             EscapeTo(d.windowHandle(), false);
             d.Logic().Command(IDC_SETUP_EXIT);
         }},
        {[](int64_t frame) {
             if (frame == 3) EscapeTo(RenderWindow(), true);
         },
         [](int64_t frame) {
             if (frame == 40) EscapeTo(RenderWindow(), true);
         }});
    EXPECT_EQ(ran, (std::vector<int64_t>{4, 41})) << "frames each scene ran";
}

// Esc held: pressed over the render window, which ends the scene; its
// repeats, with no repeat flag, reach the dialog that comes back. They do
// nothing; after the release a press is Exit.
TEST_F(ViewerEscapeTest, AHeldEscapeEndsTheSceneNotTheProgram) {
    bool upAfterRepeats = false;
    const std::vector<int64_t> ran = Run({kOk,
                                          [&](SetupDialogQt& d) {
                                              for (int i = 0; i < 5; ++i) EscapeTo(d.windowHandle(), true);
                                              QApplication::processEvents();
                                              upAfterRepeats = d.isVisible() && d.Logic().Result() == 1;
                                              EscapeTo(d.windowHandle(), false);
                                              EscapeTo(d.windowHandle(), true);
                                              EXPECT_EQ(d.Logic().Result(), -1) << "Esc after its release";
                                          }},
                                         {[](int64_t frame) {
                                             if (frame == 3) EscapeTo(RenderWindow(), true);
                                         }});
    EXPECT_TRUE(upAfterRepeats) << "the held Esc closed the dialog";
    EXPECT_EQ(ran, (std::vector<int64_t>{4}));
}

// The dialog the program opens with has no Esc held from before: the first
// press is Exit.
TEST_F(ViewerEscapeTest, EscapeInTheFirstDialogIsExit) {
    const std::vector<int64_t> ran = Run({[](SetupDialogQt& d) {
                                             EscapeTo(d.windowHandle(), true);
                                             EXPECT_EQ(d.Logic().Result(), -1);
                                         }},
                                         {});
    EXPECT_TRUE(ran.empty());
}

}  // namespace
