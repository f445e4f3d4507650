// The MFC-named layer over Qt Widgets (Afx.h).
//
//   Hooks and message boxes
//   Document
//   List control and list view
//   Frame: menus, tool bar, status bar, command routing
//   Template and application
#include "Afx.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdio>

namespace {
// Set by the CWinApp constructor and cleared by its destructor; it can be null, so the code here
// tests it before use.
CWinApp* gApp = nullptr;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

// ---- Hooks and message boxes ----

AfxHooks& AfxGetHooks() {
    // One set of hooks for the process. An empty hook means that the real Qt dialog is shown.
    static AfxHooks hooks;
    return hooks;
}

int AfxMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    // A hook replaces the box entirely: its return value is the answer and no window appears.
    if (AfxGetHooks().messageBox) return AfxGetHooks().messageBox(text, caption, style);
    const unsigned type = style & MB_TYPEMASK;
    // Any button type other than the three tested below ends up with a lone OK.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (type == MB_OKCANCEL) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (type == MB_YESNO) buttons = QMessageBox::Yes | QMessageBox::No;
    if (type == MB_YESNOCANCEL) buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    unsigned icon = style & MB_ICONMASK;
    // Without an icon in the style, boxes with a Yes and a No get the question mark and the others
    // the warning sign.
    if (!icon) icon = type == MB_YESNO || type == MB_YESNOCANCEL ? MB_ICONQUESTION : MB_ICONWARNING;
    QMessageBox::Icon shown = QMessageBox::Warning;
    if (icon == MB_ICONERROR) shown = QMessageBox::Critical;
    if (icon == MB_ICONQUESTION) shown = QMessageBox::Question;
    if (icon == MB_ICONINFORMATION) shown = QMessageBox::Information;
    QMessageBox box(shown, Q(caption), Q(text), buttons, gApp ? gApp->m_pMainWnd : nullptr);
    switch (box.exec()) {
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        default: return IDOK;
    }
}

int AfxDoModal(QDialog& dialog) {
    // The hook has to end the dialog itself through accept or reject. One that sets no result
    // counts as cancelled, because a QDialog starts out as rejected.
    if (AfxGetHooks().modal) {
        AfxGetHooks().modal(dialog);
        return dialog.result() == QDialog::Accepted ? IDOK : IDCANCEL;
    }
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---- Document ----

bool CDocument::OnOpenDocument(const std::string& path) {
    // Only checks that the file can be opened for reading; no content is read here.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool CDocument::DoFileSave() {
    // An untitled document has an empty path, which makes DoSave ask for one, so its first save
    // acts as Save As.
    return DoSave(m_path);
}

// An empty path asks the user for one. Returns false when the user cancels or the write fails.
bool CDocument::DoSave(const std::string& path) {
    std::string target = path;
    if (target.empty()) {
        auto& hook = AfxGetHooks().fileDialog;
        target = hook ? hook(true, "Save As")
                      : QFileDialog::getSaveFileName(gApp ? gApp->m_pMainWnd : nullptr, "Save As").toStdString();
        if (target.empty()) return false;
    }
    if (!OnSaveDocument(target)) return false;
    // The new path is taken over only after a successful write, so a failed Save As leaves the
    // document under its former name.
    SetPathName(target);
    return true;
}

// True means the caller may replace or close the document: it is unmodified, the user answered No,
// or the save succeeded. Answering Yes and then cancelling the file dialog gives false, so the
// changes are not dropped.
bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    const std::string name = m_path.empty() ? "Untitled" : QFileInfo(Q(m_path)).fileName().toStdString();
    const int answer = AfxMessageBox("Save changes to " + name + "?", gApp ? gApp->m_pszAppName : "", MB_YESNOCANCEL);
    if (answer == IDCANCEL) return false;
    if (answer == IDNO) return true;
    return DoFileSave();
}

// Also renews the window title, so the path should be changed through here. An empty path stands
// for an untitled document and does not enter the recent files.
void CDocument::SetPathName(const std::string& path, bool addToMru) {
    m_path = path;
    if (addToMru && gApp && !path.empty()) gApp->AddToRecentFileList(path);
    if (gApp && gApp->m_pMainWnd) gApp->m_pMainWnd->setWindowTitle(Q(GetTitle() + " - " + gApp->m_pszAppName));
}

std::string CDocument::GetTitle() const {
    return m_path.empty() ? "Untitled" : QFileInfo(Q(m_path)).fileName().toStdString();
}

void CDocument::UpdateAllViews() {
    // The view is null until the template has linked the two. update() only schedules a repaint,
    // so several calls in a row cost one.
    if (m_view) m_view->Widget()->update();
}

// ---- List control and list view ----

CListCtrl::CListCtrl() {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With Qt's sorting on, setting a text could move the row while the caller is still filling it
    // by number.
    setSortingEnabled(false);
    verticalHeader()->hide();
    // Report view: one line a row, a text too long for its column elided.
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed row height follows the font: a line spacing of 15 gives rows of 21 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().lineSpacing() + 6);
    setShowGrid(false);
    setAcceptDrops(true);
    // Drag events of a scroll area arrive at its viewport, so that widget has to accept drops as
    // well.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// The heading's alignment also serves as the column's: SetItemText copies it to new cells, so
// columns must be inserted before rows are filled.
void CListCtrl::InsertColumn(int column, const std::string& heading, bool rightAligned, int width) {
    insertColumn(column);
    auto* item = new QTableWidgetItem(Q(heading));
    item->setTextAlignment(Qt::Alignment(rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, item);
    setColumnWidth(column, width);
}

// Creates only the cell of column 0; SetItemText makes the others when they first get a text.
int CListCtrl::InsertItem(int row, const std::string& text) {
    insertRow(row);
    SetItemText(row, 0, text);
    return row;
}

void CListCtrl::SetItemText(int row, int column, const std::string& text) {
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        // Alignment is taken over only when the cell is created; changing the heading later does
        // not reach existing cells.
        if (QTableWidgetItem* head = horizontalHeaderItem(column))
            it->setTextAlignment(Qt::Alignment(head->textAlignment()));
        setItem(row, column, it);
    }
    it->setText(Q(text));
}

std::string CListCtrl::GetItemText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    // A cell that was never filled has no item and reads as an empty string.
    return it ? it->text().toStdString() : std::string();
}

// The number is kept in the item of column 0, so it goes with the row when rows are inserted or
// removed above it.
void CListCtrl::SetItemData(int row, int data) {
    if (QTableWidgetItem* it = item(row, 0)) it->setData(Qt::UserRole, data);
}

// Gives -1 for a row without a first cell, but 0 for a cell whose data was never set, since an
// empty QVariant converts to 0.
int CListCtrl::GetItemData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? it->data(Qt::UserRole).toInt() : -1;
}

void CListCtrl::SetSelected(int row, bool selected) {
    for (int c = 0; c < columnCount(); ++c)
        if (QTableWidgetItem* it = item(row, c)) it->setSelected(selected);
}

std::vector<int> CListCtrl::GetSelectedRows() const {
    std::vector<int> rows;
    // Qt lists a row here only if all its columns are selected, and in no promised order; sorting
    // lets callers rely on ascending rows.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Drags without URLs are not accepted. The table's own handler is not called, as it would judge
// the data by the item formats of its model.
void CListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Accepting the enter event is not enough: the table's own move handler could still refuse the
// files, so the same test is repeated here.
void CListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CListCtrl::dropEvent(QDropEvent* event) {
    std::vector<std::string> files;
    // Web links and other remote URLs are left out. If nothing local remains, the callback is not
    // called.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (!files.empty() && onDropFiles) onDropFiles(files);
}

// The view owns the list through m_list, so the callbacks that capture this go when the view does.
CListView::CListView() : m_list(std::make_unique<CListCtrl>()) {
    CListCtrl* list = m_list.get();
    QObject::connect(list->horizontalHeader(), &QHeaderView::sectionClicked, [this](int c) { OnColumnClick(c); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, [this, list](const QPoint& at) {
        // rowAt gives -1 for a click below the last row, which OnContextMenu must expect. The
        // position is relative to the viewport and is converted to screen coordinates for placing
        // a menu.
        OnContextMenu(list->rowAt(at.y()), list->viewport()->mapToGlobal(at));
    });
    list->onDropFiles = [this](const std::vector<std::string>& files) { OnDropFiles(files); };
}

// ---- Frame ----

CFrameWnd::CFrameWnd() {
    // Closing only hides the window. CSingleDocTemplate deletes the frame, so Qt must not delete
    // it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

QAction* CFrameWnd::Action(int id) const {
    for (const auto& [actionId, action] : m_actions)
        if (actionId == id) return action;
    return nullptr;
}

// Menus come first, because the tool bar reuses their actions by id; the status bar and the idle
// timer follow. It is meant to run once per frame: a second call would add everything again.
void CFrameWnd::LoadFrame(const std::string& title, const std::vector<MenuItem>& menu,
                          const std::vector<ToolButton>& tools, const std::vector<CommandPrompt>& prompts,
                          const std::vector<int>& paneWidths) {
    setWindowTitle(Q(title));
    auto promptOf = [&](int id) -> std::pair<QString, QString> {
        for (const CommandPrompt& p : prompts)
            if (p.id == id) {
                const QString text = p.text;
                const int nl = text.indexOf('\n');
                // A prompt holds the status text and the tool tip, split by a line break: "Open a
                // file\nOpen" gives "Open a file" and "Open". Without a break there is no separate
                // tip.
                return {nl < 0 ? text : text.left(nl), nl < 0 ? QString() : text.mid(nl + 1)};
            }
        return {};
    };
    QMenu* current = nullptr;
    QString currentTitle;
    for (const MenuItem& m : menu) {
        // A new menu starts whenever the title changes, so the entries of one menu must stand next
        // to each other in the list.
        if (!current || currentTitle != m.menu) {
            currentTitle = m.menu;
            current = menuBar()->addMenu(currentTitle);
            // States are asked for just before the menu appears. Separators and recent files carry
            // no id, read as 0, and are skipped.
            QObject::connect(current, &QMenu::aboutToShow, [this, current] {
                for (QAction* a : current->actions())
                    if (const int id = a->data().toInt()) {
                        const CCmdUI ui = RouteUpdate(id);
                        a->setEnabled(ui.m_enabled);
                        if (a->isCheckable()) a->setChecked(ui.m_checked);
                    }
            });
            // The title must match exactly, ampersand included, or the frame has no place for the
            // recent files.
            if (currentTitle == "&File") m_fileMenu = current;
        }
        if (!*m.text) {
            current->addSeparator();
            continue;
        }
        // Marks the place of the recent files: they are inserted before this separator, which
        // stays when the list is rebuilt.
        if (std::string(m.text) == "#MRU") {
            m_recentAnchor = current->addSeparator();
            continue;
        }
        QAction* a = current->addAction(m.text);
        a->setObjectName(QString::number(m.id));
        a->setData(m.id);
        QList<QKeySequence> keys;
        // Several shortcuts are split by semicolons: "Ctrl+C;Ctrl+Ins" gives two.
        for (const QString& k : QString(m.keys).split(';', Qt::SkipEmptyParts)) keys.push_back(QKeySequence(k));
        a->setShortcuts(keys);
        const auto [status, tip] = promptOf(m.id);
        a->setStatusTip(status);
        if (!tip.isEmpty()) a->setToolTip(tip);
        // A copy for the callback, which runs long after the loop's reference m has ended.
        const int id = m.id;
        QObject::connect(a, &QAction::triggered, [this, id] { RouteCommand(id); });
        m_actions.emplace_back(m.id, a);
    }
    m_toolBar = addToolBar("Standard");
    m_toolBar->setObjectName("128");
    for (const ToolButton& t : tools) {
        if (!t.id) {
            m_toolBar->addSeparator();
            continue;
        }
        // Menu and tool bar share one action, so enabling or disabling it shows in both. A button
        // whose id has no menu entry is left out.
        QAction* a = Action(t.id);
        if (!a) continue;
        // The icon is given as the decimal number of a QStyle standard pixmap; an empty string
        // means no icon.
        if (*t.icon) a->setIcon(style()->standardIcon(QStyle::StandardPixmap(QString(t.icon).toInt())));
        m_toolBar->addAction(a);
    }
    for (size_t i = 0; i < paneWidths.size(); ++i) {
        auto* label = new QLabel(i == 0 ? "Ready" : "");
        label->setObjectName("pane" + QString::number(i));
        if (paneWidths[i] > 0) label->setMinimumWidth(paneWidths[i]);
        if (i == 1) {
            m_progress = new QProgressBar;
            m_progress->setRange(0, 100);
            m_progress->setValue(0);
            m_progress->setTextVisible(false);
            m_progress->setFixedWidth(paneWidths[i]);
            statusBar()->addWidget(m_progress);
            // The bar covers this pane: its label is kept, out of sight.
            label->setParent(this);
            label->hide();
            // Still counted as a pane, so that indices keep matching paneWidths and texts set for
            // pane 1 can be read back.
            m_panes.push_back(label);
            continue;
        }
        // Only pane 0 has a stretch factor, so it takes up the spare width.
        statusBar()->addWidget(label, i == 0 ? 1 : 0);
        m_panes.push_back(label);
    }
    // The tool bar follows the update handlers while the program is idle.
    auto* idle = new QTimer(this);
    QObject::connect(idle, &QTimer::timeout, [this] { UpdateTools(); });
    // Every 250 ms, so a button may lag behind the program's state by about that long.
    idle->start(250);
    // Comes last because it needs the File menu and the anchor made above.
    RefreshRecentFiles();
}

void CFrameWnd::UpdateTools() {
    if (!m_toolBar) return;
    // Separators have no id and are skipped. Only the enabled state is renewed here, not the check
    // mark.
    for (QAction* a : m_toolBar->actions())
        if (const int id = a->data().toInt()) a->setEnabled(RouteUpdate(id).m_enabled);
}

void CFrameWnd::RefreshRecentFiles() {
    // Can be called early, as by AddToRecentFileList: without the menu, its anchor or an
    // application it does nothing.
    if (!m_fileMenu || !m_recentAnchor || !gApp) return;
    for (QAction* a : m_recent) {
        m_fileMenu->removeAction(a);
        // Deleted later, not at once: choosing a recent file opens it, which updates the list and
        // gets here while that action is still sending its signal.
        a->deleteLater();
    }
    m_recent.clear();
    const std::vector<std::string> files = gApp->RecentFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        auto* a = new QAction(QString("&%1 %2").arg(i + 1).arg(Q(files[i])), m_fileMenu);
        // Ids count up from ID_FILE_MRU_FILE1, so the third file gets that value plus 2.
        const int id = ID_FILE_MRU_FILE1 + int(i);
        a->setObjectName(QString::number(id));
        // The callback keeps its own copy of the path, since files ends with this function.
        const std::string path = files[i];
        QObject::connect(a, &QAction::triggered, [path] {
            if (gApp) gApp->OpenDocumentFile(path);
        });
        m_fileMenu->insertAction(m_recentAnchor, a);
        m_recent.push_back(a);
    }
}

void CFrameWnd::SetActiveView(CView* view) {
    m_view = view;
    // This makes the frame the parent of the view's widget, which the template has to undo before
    // deleting the frame.
    setCentralWidget(view->Widget());
}

// Offers the command to frame, view, document and application in turn; the first to return true
// ends the search, so a view can override what the application does.
bool CFrameWnd::RouteCommand(int id) {
    if (OnCommand(id)) return true;
    if (m_view && m_view->OnCommand(id)) return true;
    if (m_view && m_view->GetDocument() && m_view->GetDocument()->OnCommand(id)) return true;
    return gApp && gApp->OnCommand(id);
}

// Asks the targets in the same order as RouteCommand, so that the one describing a command is the
// one that would run it; keep both orders in step. If none handles the id, the initial state of
// CCmdUI is returned.
CCmdUI CFrameWnd::RouteUpdate(int id) {
    CCmdUI ui(id);
    CCmdTarget* targets[] = {this, m_view, m_view ? m_view->GetDocument() : nullptr, gApp};
    for (CCmdTarget* t : targets) {
        if (!t) continue;
        t->OnUpdateCmdUI(ui);
        if (ui.m_handled) break;
    }
    return ui;
}

bool CFrameWnd::OnCommand(int id) {
    if (id == ID_VIEW_TOOLBAR && m_toolBar) {
        m_toolBar->setVisible(!m_toolBar->isVisible());
        return true;
    }
    if (id == ID_VIEW_STATUS_BAR) {
        statusBar()->setVisible(!statusBar()->isVisible());
        return true;
    }
    return false;
}

void CFrameWnd::OnUpdateCmdUI(CCmdUI& ui) {
    if (ui.m_nID == ID_VIEW_TOOLBAR && m_toolBar) {
        ui.SetCheck(m_toolBar->isVisible());
        ui.m_handled = true;
    } else if (ui.m_nID == ID_VIEW_STATUS_BAR) {
        ui.SetCheck(statusBar()->isVisible());
        ui.m_handled = true;
    }
}

// A pane number out of range is ignored. With update set the text is painted at once, which
// matters during long work that does not return to the event loop.
void CFrameWnd::SetPaneText(int pane, const std::string& text, bool update) {
    if (pane < 0 || size_t(pane) >= m_panes.size()) return;
    m_panes[size_t(pane)]->setText(Q(text));
    if (update) m_panes[size_t(pane)]->repaint();
}

std::string CFrameWnd::GetPaneText(int pane) const {
    if (pane < 0 || size_t(pane) >= m_panes.size()) return std::string();
    return m_panes[size_t(pane)]->text().toStdString();
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
    // The user may keep the window open by cancelling the question or the save; ignoring the event
    // does that.
    CDocument* doc = m_view ? m_view->GetDocument() : nullptr;
    if (doc && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---- Template and application ----

CSingleDocTemplate::CSingleDocTemplate(std::function<CDocument*()> makeDoc, std::function<CFrameWnd*()> makeFrame,
                                       std::function<CView*()> makeView)
    : m_makeDoc(std::move(makeDoc)), m_makeFrame(std::move(makeFrame)), m_makeView(std::move(makeView)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    // The view's widget belongs to the frame; take it back before both go.
    if (m_frame && m_view) m_view->Widget()->setParent(nullptr);
    // The frame goes in the destructor body, while the document and view it points to still exist;
    // those members are destroyed afterwards.
    delete m_frame;
}

bool CSingleDocTemplate::Create() {
    // The objects are made once and reused for each file. A set m_doc shows that an earlier call
    // got that far.
    if (m_doc) return true;
    // Frame and view first: a document may need both to be made.
    m_frame = m_makeFrame();
    m_view.reset(m_makeView());
    if (m_frame && m_view) m_doc.reset(m_makeDoc());
    if (!m_doc || !m_frame || !m_view) return false;
    // Document and view get to know each other here, before OnNewDocument or OnOpenDocument first
    // runs.
    m_view->m_document = m_doc.get();
    m_doc->m_view = m_view.get();
    m_frame->SetActiveView(m_view.get());
    return true;
}

// Reuses the single document object, so unsaved changes are settled before its content is
// replaced. Null means the user cancelled or the document refused; path and title are then
// unchanged.
CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path) {
    if (!Create()) return nullptr;
    if (!m_doc->SaveModified()) return nullptr;
    if (path.empty()) {
        if (!m_doc->OnNewDocument()) return nullptr;
        m_doc->SetPathName("", false);
    } else {
        if (!m_doc->OnOpenDocument(path)) return nullptr;
        m_doc->SetPathName(path);
    }
    // Runs after each successful new or open, not just the first, so views must be able to reset
    // themselves in it.
    m_view->OnInitialUpdate();
    return m_doc.get();
}

CWinApp::CWinApp(const std::string& appName) : m_pszAppName(appName) {
    gApp = this;
}

CWinApp::~CWinApp() {
    // Clears the pointer only if it is still this object, as a later application may have replaced
    // it.
    if (gApp == this) gApp = nullptr;
}

CWinApp* AfxGetApp() {
    return gApp;
}

// Has to come before LoadStdProfileSettings. Until then there is no settings store: reads give
// their defaults and writes are dropped.
void CWinApp::SetRegistryKey(const std::string& company) {
    m_settings = std::make_unique<QSettings>(Q(company), Q(m_pszAppName));
}

void CWinApp::LoadStdProfileSettings(int mruCount) {
    // A negative count becomes 0, which turns the recent list off.
    m_mruCount = size_t(std::max(0, mruCount));
    m_mru.clear();
    if (!m_settings) return;
    // Stored names count from File1. Empty slots are skipped, so File1 and File3 alone give a list
    // of two.
    for (size_t i = 1; i <= m_mruCount; ++i) {
        const QString file = m_settings->value(QString("Recent File List/File%1").arg(i)).toString();
        if (!file.isEmpty()) m_mru.push_back(file.toStdString());
    }
}

int CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int def) {
    if (!m_settings) return def;
    // The default covers only a missing entry; a stored text that is not a number reads as 0.
    return m_settings->value(Q(section + "/" + entry), def).toInt();
}

void CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    if (!m_settings) return;
    m_settings->setValue(Q(section + "/" + entry), value);
    m_settings->sync();
}

void CWinApp::AddToRecentFileList(const std::string& path) {
    if (m_mruCount == 0) return;
    // Removing the path first moves a known file to the front instead of listing it twice: a, b, c
    // plus c gives c, a, b. The oldest entries beyond the limit fall off.
    m_mru.erase(std::remove(m_mru.begin(), m_mru.end(), path), m_mru.end());
    m_mru.insert(m_mru.begin(), path);
    if (m_mru.size() > m_mruCount) m_mru.resize(m_mruCount);
    if (m_settings) {
        // The whole group is removed first, so that a shorter list leaves no old entries behind.
        m_settings->remove("Recent File List");
        for (size_t i = 0; i < m_mru.size(); ++i)
            m_settings->setValue(QString("Recent File List/File%1").arg(i + 1), Q(m_mru[i]));
        m_settings->sync();
    }
    if (m_pMainWnd) m_pMainWnd->RefreshRecentFiles();
}

void CWinApp::AddDocTemplate(CSingleDocTemplate* docTemplate) {
    // Takes ownership of the template; one added earlier is deleted.
    m_template.reset(docTemplate);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
    return m_template ? m_template->OpenDocumentFile(path) : nullptr;
}

bool CWinApp::ProcessShellCommand(const std::vector<std::string>& args) {
    // Creates the frame ahead of the document's content, so that m_pMainWnd is set when opening
    // the file changes the title and may need a parent for message boxes.
    if (!m_template || !m_template->Create()) return false;
    m_pMainWnd = m_template->Frame();
    m_pMainWnd->RefreshRecentFiles();
    // Only the first argument is used; without one an empty document is started.
    return OpenDocumentFile(args.empty() ? std::string() : args.front()) != nullptr;
}

// True means the command was recognised, not that it succeeded: a cancelled file dialog also
// returns true.
bool CWinApp::OnCommand(int id) {
    switch (id) {
        case ID_FILE_NEW: OpenDocumentFile(""); return true;
        case ID_FILE_OPEN: {
            auto& hook = AfxGetHooks().fileDialog;
            const std::string path =
                hook ? hook(false, "Open") : QFileDialog::getOpenFileName(m_pMainWnd, "Open").toStdString();
            if (!path.empty()) OpenDocumentFile(path);
            return true;
        }
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS: {
            CDocument* doc = m_template ? m_template->Document() : nullptr;
            // The empty path makes Save As ask for a name even if the document already has one.
            if (doc) id == ID_FILE_SAVE ? doc->DoFileSave() : doc->DoSave("");
            return true;
        }
        case ID_APP_EXIT:
            // Closing the window rather than quitting lets closeEvent ask about unsaved changes.
            if (m_pMainWnd) m_pMainWnd->close();
            return true;
        default: return false;
    }
}

// Save and Save As get no answer here, so their state comes from an earlier target or stays at the
// CCmdUI default.
void CWinApp::OnUpdateCmdUI(CCmdUI& ui) {
    switch (ui.m_nID) {
        case ID_FILE_NEW:
        case ID_FILE_OPEN:
        case ID_APP_EXIT:
            ui.Enable(true);
            ui.m_handled = true;
            break;
        default: break;
    }
}
