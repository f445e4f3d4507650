// The setup dialog on screen, under the offscreen platform: its controls
// carry what the logic shows, user actions reach the settings, and OK, Exit
// and Esc end its loop with their outcomes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <memory>
#include <vector>

#include "../../support/TempFolder.h"
#include "D3D9Profile.h"
#include "DisplayDriver.h"
#include "SceneFileList.h"
#include "SetupDialogQt.h"
#include "ViewerSettings.h"
#include "WinWindow.h"

using namespace viewer;

namespace {

class SetupDialogQtTest : public ::testing::Test {
protected:
    SetupDialogQtTest() : driver(0) {
        vxwin::ResetWindowSystem();
        driver.SetName("Soft");
        driver.AddMode(640, 480, PFC_A8R8G8B8, 60);
        driver.AddMode(800, 600, PFC_A8R8G8B8, 60);
        driver.AddMode(800, 600, PFC_A8R8G8B8, 75);
        folder.WriteFile("s/a.scn", "//DescFile=\"Alpha\"\n");
        settings.sceneDirs.Add(folder.At("s").c_str());
        BuildSceneFileList(settings, &scenes, &anims);
        context.settings = &settings;
        context.scenes = &scenes;
        context.anims = &anims;
        context.drivers = {&driver};
    }
    ~SetupDialogQtTest() override { vxwin::ResetWindowSystem(); }

    DisplayDriver driver;
    TempFolder folder;
    ViewerSettings settings;
    SceneFileList scenes, anims;
    SetupDialogContext context;
};

template <class T>
T* Get(SetupDialogQt& d, int32_t id) {
    auto* w = dynamic_cast<T*>(d.Control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

TEST_F(SetupDialogQtTest, ControlsShowAndUserActionsWrite) {
    SetupDialogQt dialog(context);
    dialog.Logic().InitDialog();
    EXPECT_EQ(Get<QComboBox>(dialog, IDC_DRIVER_LIST)->currentText(), "Soft");
    EXPECT_EQ(Get<QComboBox>(dialog, IDC_MODE_LIST)->count(), 2);
    EXPECT_EQ(Get<QComboBox>(dialog, IDC_SCENEFILE_LIST)->currentText(), "Alpha");
    EXPECT_EQ(Get<QLineEdit>(dialog, IDC_SLOW_TEXT)->text(), "0.008000");
    // Setting the spin from the logic did not count as a user step.
    EXPECT_EQ(settings.moveSlow, 8);

    QComboBox* modes = Get<QComboBox>(dialog, IDC_MODE_LIST);
    modes->setCurrentIndex(1);
    emit modes->activated(1);
    EXPECT_EQ(settings.modeWidth, 800);
    EXPECT_EQ(settings.videoRefresh, 75);
    EXPECT_EQ(settings.videoMode, 2);
    EXPECT_EQ(Get<QComboBox>(dialog, IDC_REFRESH_LIST)->currentText(), "75 Hz");

    Get<QAbstractButton>(dialog, IDC_STATIC_CAST)->click();
    EXPECT_EQ(settings.shadow, 0xE0000);
    Get<QAbstractButton>(dialog, IDC_LEVEL_DX9)->click();
    EXPECT_EQ(settings.shaderLevel, 2);
    EXPECT_TRUE(Get<QAbstractButton>(dialog, IDC_LEVEL_DX9)->isChecked());
    EXPECT_FALSE(Get<QAbstractButton>(dialog, IDC_LEVEL_DX7)->isChecked());

    Get<QSpinBox>(dialog, IDC_FAST_SPIN)->setValue(500);
    EXPECT_EQ(settings.moveFast, 500);
    EXPECT_EQ(Get<QLineEdit>(dialog, IDC_FAST_TEXT)->text(), "0.500000");

    dialog.pickColorHook = [](uint32_t* c) {
        *c = 0x0000FF;
        return true;
    };
    dialog.Logic().Command(1252);
    EXPECT_EQ(settings.ambientDawn, 0x0000FF);
}

// Each driver name the list holds fits its combo's text field whole, as the
// dialog first shows it: the names of the software device's adapters, as
// the engine lists them.
TEST_F(SetupDialogQtTest, DriverNamesShowWhole) {
    const vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    std::vector<std::unique_ptr<DisplayDriver>> drivers;
    context.drivers.clear();
    for (const vxd3d9::AdapterProfile& a : profile.adapters) {
        drivers.push_back(std::make_unique<DisplayDriver>(int32_t(drivers.size())));
        drivers.back()->SetName(a.identifier.Description);
        drivers.back()->AddMode(640, 480, PFC_A8R8G8B8, 60);
        context.drivers.push_back(drivers.back().get());
    }
    ASSERT_FALSE(drivers.empty());
    SetupDialogQt dialog(context);
    dialog.Logic().InitDialog();
    dialog.show();
    QApplication::processEvents();
    QComboBox* list = Get<QComboBox>(dialog, IDC_DRIVER_LIST);
    ASSERT_EQ(list->count(), int(drivers.size()));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i) {
        const QString name = list->itemText(i);
        EXPECT_LE(list->fontMetrics().horizontalAdvance(name), field.width())
            << name.toStdString() << " is cut in a field " << field.width() << " pixels wide";
        EXPECT_EQ(list->fontMetrics().elidedText(name, Qt::ElideRight, field.width()), name);
    }
}

TEST_F(SetupDialogQtTest, LoopEndsWithTheOutcome) {
    struct Case {
        const char* what;
        std::function<void(SetupDialogQt&)> act;
        int32_t result;
    };
    const Case cases[] = {
        {"OK", [](SetupDialogQt& d) { Get<QAbstractButton>(d, IDC_SETUP_OK)->click(); }, 0},
        {"Exit", [](SetupDialogQt& d) { Get<QAbstractButton>(d, IDC_SETUP_EXIT)->click(); }, -1},
        {"Esc", [](SetupDialogQt& d) { d.reject(); }, -1},
        // A quit from elsewhere ends the loop with the dialog still to show.
        {"quit", [](SetupDialogQt&) { PostQuitMessage(0); }, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ShowSetupDialog(context, c.act), c.result) << c.what;
}

// Esc held down in the scene that it ended reaches the dialog as repeated
// presses: they do nothing (the program must not end); a fresh press is
// Exit.
TEST_F(SetupDialogQtTest, AHeldEscapeFromTheSceneDoesNothing) {
    const int32_t result = ShowSetupDialog(context, [](SetupDialogQt& d) {
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(&d, &repeat);
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Logic().Result(), 1) << "still to be answered";
        QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &fresh);
    });
    EXPECT_EQ(result, -1);
}

}  // namespace

// OK over a folder without scene files says so in a box and keeps the
// dialog up.
TEST_F(SetupDialogQtTest, OkWithoutSceneFilesSaysSo) {
    folder.MakeFolder("empty");
    settings.sceneDirs = FolderList();
    settings.sceneDirs.Add(folder.At("empty").c_str());
    BuildSceneFileList(settings, &scenes, &anims);
    std::vector<std::string> boxes;
    vxwin::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    const int32_t result = ShowSetupDialog(context, [&](SetupDialogQt& d) {
        Get<QAbstractButton>(d, IDC_SETUP_OK)->click();
        QApplication::processEvents();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(boxes, (std::vector<std::string>{"No Scenefiles Found"}));
        Get<QAbstractButton>(d, IDC_SETUP_EXIT)->click();
    });
    vxwin::SetMessageBoxHook(nullptr);
    EXPECT_EQ(result, -1);
}
