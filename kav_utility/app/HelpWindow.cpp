/*
 * Builds the help window in code and shows the linked-in pages in a text browser. The constructor
 * registers the pages before anything can load them and wires the two buttons; ShowContents,
 * called by the Contents button and by the application, returns to the contents page and raises
 * the window.
 */
#include "HelpWindow.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The pages are linked into a static library: their registration must be
// asked for by name, and from outside any namespace.
static void LoadPages() {
    // A static local runs its initialiser once, so further windows do not register the pages
    // again.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(kavhelp);
        return true;
    }();
    (void)loaded;
}

CHelpWindow::CHelpWindow() {
    LoadPages();
    setObjectName("help");
    setWindowTitle("Vornex 2.0 KAV File Utility Help");
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto* contents = new QToolButton;
    contents->setObjectName("contents");
    contents->setText("Contents");
    m_back = new QToolButton;
    m_back->setObjectName("back");
    m_back->setText("Back");
    // There is no history yet; backwardAvailable switches the button from here on.
    m_back->setEnabled(false);
    buttons->addWidget(contents);
    buttons->addWidget(m_back);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_browser = new QTextBrowser;
    m_browser->setObjectName("topics");
    layout->addWidget(m_browser);
    connect(contents, &QToolButton::clicked, this, [this] { ShowContents(); });
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    resize(640, 560);
}

void CHelpWindow::ShowContents() {
    const QUrl contents(kContents);
    if (m_browser->source() != contents) m_browser->setSource(contents);
    // When the contents page was already loaded, the source is not set again, so a scrolled page
    // has to be taken back to its top here.
    m_browser->verticalScrollBar()->setValue(0);
    show();
    raise();
    activateWindow();
}
