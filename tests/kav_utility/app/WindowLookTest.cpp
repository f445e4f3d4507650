// What the archive utility's window shows a user, offscreen at its default
// size: every column heading whole, one line a row with long texts elided,
// a status bar back at rest after a save or a failure, and message boxes
// whose icon says what kind of news they bring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>

#include "ImageFileWriter.h"
#include "WindowTestSupport.h"

namespace {

class WindowLookTest : public UtilityWindowTest {};

TEST_F(WindowLookTest, HeadingsWholeAndRowsOneLineHigh) {
    const std::string longName = "A_NAME_MUCH_TOO_LONG_FOR_ITS_COLUMN_IN_THE_LIST.TXT";
    dir.WriteFile("NOTES.TXT", std::string(2000, 'x'));
    dir.WriteFile("art/ROCK.BMP", imagefile::Bmp(256, 256, 24, std::vector<uint32_t>(256 * 256, 0xFF305070)));
    dir.WriteFile("a/folder/deep/enough/to/be/cut/" + longName, "text");
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({}));
    Drop(app, {dir / "NOTES.TXT", dir / "art/ROCK.BMP", dir / ("a/folder/deep/enough/to/be/cut/" + longName)});
    QApplication::processEvents();
    CListCtrl& list = app.View()->GetListCtrl();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, kColType), "256x256  24-bit  BMP Image");

    // Each heading gets the width it needs to be read whole, and all six
    // stand side by side within the list at the window's first size.
    const QHeaderView* header = list.horizontalHeader();
    for (int c = 0; c < list.columnCount(); ++c) {
        const QString heading = list.horizontalHeaderItem(c)->text();
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << heading.toStdString();
        EXPECT_GT(header->sectionSize(c), header->fontMetrics().horizontalAdvance(heading)) << heading.toStdString();
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), list.viewport()->width())
            << heading.toStdString();
    }
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());

    // Rows one line high, the image row too; a text wider than its column
    // is elided on that line, not wrapped onto a second.
    EXPECT_FALSE(list.wordWrap());
    EXPECT_NE(list.textElideMode(), Qt::ElideNone);
    const int line = list.fontMetrics().lineSpacing();
    for (int r = 0; r < list.GetItemCount(); ++r) {
        EXPECT_EQ(list.rowHeight(r), list.rowHeight(0)) << r;
        EXPECT_LT(list.rowHeight(r), 2 * line) << r;
    }
    EXPECT_GT(list.fontMetrics().horizontalAdvance(QString::fromStdString(longName)), list.columnWidth(kColName));
    // An image's type text is read whole.
    const QAbstractItemView& view = list;
    EXPECT_LE(view.sizeHintForIndex(list.model()->index(1, kColType)).width(), list.columnWidth(kColType));
    app.ExitInstance();
}

// The status bar's panes: "Ready", the progress bar, the utility's text.
struct StatusBar {
    std::string ready, text;
    int progress;
};
StatusBar Status(CKAVApp& app) {
    return {app.Frame()->GetPaneText(0), app.Frame()->GetPaneText(2), app.Frame()->Progress()->value()};
}

TEST_F(WindowLookTest, StatusBarAtRestAndIconsAfterFailuresAndSaves) {
    dir.WriteFile("TINY.BMP", imagefile::Bmp(4, 4, 24, std::vector<uint32_t>(16, 0xFF102030)));
    CurrentFolder here(dir.Path());
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({}));
    Drop(app, {dir / "TINY.BMP"});
    ASSERT_EQ(Rows(app), std::vector<std::string>{"TINY.BMP"});
    EXPECT_EQ(app.Frame()->GetPaneText(2), "1 Files");

    // A save into a folder that does not exist fails once every member is
    // in: the error comes with the critical icon, and the status bar is at
    // rest again, not on the writer's last "Adding: TINY.BMP".
    {
        MessageBoxWatcher boxes;
        nextFile = dir / "missing/OUT.KAV";
        Trigger(app, ID_FILE_SAVE);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("Error opening KAV output file"), std::string::npos)
            << boxes.Boxes()[0].text;
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        const StatusBar s = Status(app);
        EXPECT_EQ(s.ready, "Ready");
        EXPECT_EQ(s.text, "1 Files");
        EXPECT_EQ(s.progress, 0);
        EXPECT_TRUE(app.Doc()->IsModified());
    }

    // A save that works: "Operation Complete." with the information icon.
    {
        MessageBoxWatcher boxes;
        nextFile = dir / "OUT.KAV";
        Trigger(app, ID_FILE_SAVE);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Operation Complete.");
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Information);
        const StatusBar s = Status(app);
        EXPECT_EQ(s.ready, "Ready");
        EXPECT_EQ(s.text, "1 Files");
        EXPECT_EQ(s.progress, 0);
    }

    // A delete refused because every temporary folder name this process
    // may use is taken: the question and the refusal carry the warning
    // sign, and nothing is called complete.
    {
        for (int n = 0; n < 100; ++n) dir.MakeFolder("~KAVTEMP_" + std::to_string(::getpid()) + "_" + std::to_string(n));
        CListCtrl& list = app.View()->GetListCtrl();
        list.clearSelection();
        list.SetSelected(0, true);
        MessageBoxWatcher boxes;
        Trigger(app, ID_EDIT_CUT);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning) << boxes.Boxes()[0].text;
        EXPECT_EQ(boxes.Boxes()[1].text, "Temporary extract directory already exists.\n  Please remove it and try again.");
        EXPECT_EQ(boxes.Boxes()[1].icon, QMessageBox::Warning);
        const StatusBar s = Status(app);
        EXPECT_EQ(s.ready, "Ready");
        EXPECT_EQ(s.progress, 0);
        EXPECT_EQ(Rows(app), std::vector<std::string>{"TINY.BMP"});
    }
    app.ExitInstance();
}

}  // namespace
