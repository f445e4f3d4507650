// Help > Help Topics: the utility's help pages (a resource of the program)
// in a window of their own, opened at their contents and kept beside the
// main window until closed.
#pragma once

#include <QWidget>

class QTextBrowser;
class QToolButton;

class CHelpWindow : public QWidget {
public:
    // Where the pages are: the contents page, as the menu command opens it.
    static constexpr const char* kContents = "qrc:/kavhelp/kavhelp.html";

    CHelpWindow();
    QTextBrowser* Browser() const { return m_browser; }
    // Shows the contents page and brings the window to the front.
    void ShowContents();

private:
    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
};
