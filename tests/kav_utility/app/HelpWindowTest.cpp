// Help > Help Topics on the real window: the help window opens from the menu
// command (one window, however often asked), shows the help's headings, and
// its links take the reader to their topics and back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "HelpWindow.h"
#include "WindowTestSupport.h"

namespace {

using HelpWindowTest = UtilityWindowTest;

CHelpWindow* OpenHelp() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = dynamic_cast<CHelpWindow*>(w); help && help->isVisible()) return help;
    return nullptr;
}

// Headings of the shown page by level, and where every link points and
// every anchor is.
struct Page {
    std::vector<std::pair<int, std::string>> headings;
    std::vector<std::pair<std::string, int>> links;  // href, position
    std::map<std::string, int> anchors;               // name, position
};

Page Read(const QTextDocument& doc) {
    Page page;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (int level = block.blockFormat().headingLevel(); level > 0)
            page.headings.push_back({level, block.text().trimmed().toStdString()});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                page.links.push_back({format.anchorHref().toStdString(), fragment.position()});
            for (const QString& name : format.anchorNames()) page.anchors[name.toStdString()] = fragment.position();
        }
    }
    return page;
}

// A left click at a place of the document, as the mouse gives it.
void ClickAt(QTextBrowser* browser, int position) {
    QTextCursor cursor(browser->document());
    cursor.setPosition(position + 1);
    const QPoint at = browser->cursorRect(cursor).center() - QPoint(2, 0);
    QWidget* viewport = browser->viewport();
    const QPointF global = viewport->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents();
}

}  // namespace

TEST_F(HelpWindowTest, HelpTopicsOpensTheHelpAtItsContents) {
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({}));
    {
        MessageBoxWatcher boxes;
        Trigger(app, ID_HELP_TOPICS);
        QApplication::processEvents();
        EXPECT_TRUE(boxes.Boxes().empty()) << "a window, not a box: " << boxes.Boxes().front().text;
    }
    CHelpWindow* help = OpenHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle().toStdString(), "Vornex 2.0 KAV File Utility Help");
    EXPECT_EQ(help->Browser()->source().toString().toStdString(), CHelpWindow::kContents);
    EXPECT_EQ(help->Browser()->documentTitle().toStdString(), "Vornex 2.0 KAV File Utility Help");

    // The topics the help gives, in order: what the utility does, each menu
    // and its commands, the property dialog, conversion and the settings.
    const Page page = Read(*help->Browser()->document());
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Vornex 2.0 KAV File Utility"},
        {2, "What the utility does"},
        {2, "The file list"},
        {2, "Menu commands"},
        {3, "File menu"},
        {3, "Edit menu"},
        {3, "Options menu"},
        {3, "View menu"},
        {3, "Help menu"},
        {3, "The list's context menu"},
        {2, "The file property dialog"},
        {2, "What conversion produces"},
        {2, "Where settings are kept"},
    };
    EXPECT_EQ(page.headings, expected);
    // Every command of the menus is told of, by the menu's own text.
    const std::string text = help->Browser()->toPlainText().toStdString();
    for (const char* command : {"New", "Open ...", "Save ...", "Save As ...", "Exit", "Undo", "Cut", "Copy", "Paste",
                                "Extract", "Select All", "Add Files ...", "Use File Compression",
                                "Highlight Texture Errors", "Toolbar", "Status Bar", "About KAV...", "Help Topics",
                                "Properties", "Auto DXT", "MIP Maps", "DDS", "UseCompression", "HighlightErrors"})
        EXPECT_NE(text.find(command), std::string::npos) << command;

    // Asked again: the same window, back at its contents.
    help->Browser()->verticalScrollBar()->setValue(help->Browser()->verticalScrollBar()->maximum());
    Trigger(app, ID_HELP_TOPICS);
    QApplication::processEvents();
    EXPECT_EQ(OpenHelp(), help);
    EXPECT_EQ(help->Browser()->verticalScrollBar()->value(), 0);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) windows += dynamic_cast<CHelpWindow*>(w) ? 1 : 0;
    EXPECT_EQ(windows, 1);
    app.ExitInstance();
    EXPECT_EQ(OpenHelp(), nullptr) << "the help goes with the program";
}

TEST_F(HelpWindowTest, LinksLeadToTheirTopicsAndBack) {
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({}));
    Trigger(app, ID_HELP_TOPICS);
    QApplication::processEvents();
    CHelpWindow* help = OpenHelp();
    ASSERT_NE(help, nullptr);
    QTextBrowser* browser = help->Browser();
    const Page page = Read(*browser->document());

    // Every link names an anchor of the page; the contents list each topic.
    ASSERT_GE(page.links.size(), 13u);
    std::set<std::string> targets;
    for (const auto& [href, position] : page.links) {
        ASSERT_EQ(href.rfind('#', 0), 0u) << href;
        EXPECT_TRUE(page.anchors.count(href.substr(1))) << href << " leads nowhere";
        targets.insert(href.substr(1));
    }
    for (const char* topic : {"about", "list", "menus", "file", "edit", "options", "view", "help", "context",
                              "properties", "conversion", "settings"})
        EXPECT_TRUE(targets.count(topic)) << topic;

    // A click on "What conversion produces" in the contents scrolls the
    // page to that topic; Back returns to the top.
    int link = -1;
    for (const auto& [href, position] : page.links)
        if (href == "#conversion") {
            link = position;
            break;
        }
    ASSERT_GE(link, 0);
    QScrollBar* scroll = browser->verticalScrollBar();
    ASSERT_EQ(scroll->value(), 0);
    ASSERT_GT(scroll->maximum(), 0) << "the page is longer than the window";
    ClickAt(browser, link);
    EXPECT_EQ(browser->source().fragment().toStdString(), "conversion");
    EXPECT_GT(scroll->value(), 0);
    // The topic's heading is now at the top of the window.
    QTextCursor heading(browser->document());
    heading.setPosition(page.anchors.at("conversion"));
    const QRect at = browser->cursorRect(heading);
    EXPECT_GE(at.top(), 0);
    EXPECT_LT(at.top(), browser->viewport()->height() / 4);
    auto* back = help->findChild<QToolButton*>("back");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isEnabled());
    back->click();
    QApplication::processEvents();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_TRUE(browser->source().fragment().isEmpty());
    app.ExitInstance();
}

// File > Exit with the help open ends the program: the help closes with the
// main window, so the program's event loop comes back. (The guard only ends
// a loop that would otherwise run for ever.)
TEST_F(HelpWindowTest, ExitEndsTheProgramWithTheHelpOpen) {
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({}));
    Trigger(app, ID_HELP_TOPICS);
    QApplication::processEvents();
    ASSERT_NE(OpenHelp(), nullptr);
    QTimer::singleShot(0, [&] { Trigger(app, ID_APP_EXIT); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 0) << "the program kept running";
    EXPECT_EQ(OpenHelp(), nullptr);
    EXPECT_FALSE(app.Frame()->isVisible());
    app.ExitInstance();
}
