// The archive utility's window over kav_core.
//
//   Resources        menu 128, tool bar 128, prompts, status panes
//   CKAVDoc          the framework's document calls onto KAVDocument
//   CFilePropDlg     dialog 131
//   CKAVListView     rows, context menu, drops, and the logic's window hooks
//   CMainFrame       options and their commands
//   CKAVApp          engine start-up, settings, template, About, Help Topics
#include "KAVApp.h"

#include "HelpWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Treats the bytes as UTF-8, as fromStdString does.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// ---- Resources ----

const std::vector<MenuItem> kMenu = {
    {"&File", "&New", ID_FILE_NEW, "Ctrl+N"},
    {"&File", "&Open ...", ID_FILE_OPEN, "Ctrl+O"},
    {"&File", "&Save ...", ID_FILE_SAVE, "Ctrl+S"},
    {"&File", "Save &As ...", ID_FILE_SAVE_AS, ""},
    {"&File", "#MRU", 0, ""},
    {"&File", "", 0, ""},
    {"&File", "E&xit", ID_APP_EXIT, ""},
    {"&Edit", "&Undo", ID_EDIT_UNDO, "Ctrl+Z;Alt+Backspace"},
    {"&Edit", "", 0, ""},
    {"&Edit", "Cu&t", ID_EDIT_CUT, "Ctrl+X;Shift+Del"},
    {"&Edit", "&Copy", ID_EDIT_COPY, "Ctrl+C;Ctrl+Ins"},
    {"&Edit", "&Paste", ID_EDIT_PASTE, "Ctrl+V;Shift+Ins"},
    {"&Edit", "E&xtract", ID_EDIT_EXTRACT, ""},
    {"&Edit", "", 0, ""},
    {"&Edit", "Select &All", ID_EDIT_SELECT_ALL, "Ctrl+A"},
    {"&Edit", "Add &Files ...", ID_EDIT_ADD_FILES, ""},
    {"&Options", "Use File Compression", ID_OPTIONS_COMPRESSION, ""},
    {"&Options", "Highlight Texture Errors", ID_OPTIONS_HIGHLIGHT, ""},
    {"&View", "&Toolbar", ID_VIEW_TOOLBAR, ""},
    {"&View", "&Status Bar", ID_VIEW_STATUS_BAR, ""},
    {"&Help", "&About KAV...", ID_APP_ABOUT, ""},
    {"&Help", "Help Topics", ID_HELP_TOPICS, ""},
};

// Standard pixmap numbers of QStyle serve as the button pictures.
const std::vector<ToolButton> kTools = {
    {ID_FILE_NEW, "28", "New"},
    {ID_EDIT_ADD_FILES, "31", "Add Files"},
    {ID_FILE_OPEN, "21", "Open"},
    {ID_FILE_SAVE, "43", "Save"},
    {0, "", ""},
    {ID_EDIT_CUT, "42", "Cut"},
    {ID_EDIT_COPY, "", "Copy"},
    {ID_EDIT_PASTE, "", "Paste"},
    {0, "", ""},
    {ID_APP_ABOUT, "9", "About"},
};

const std::vector<CommandPrompt> kPrompts = {
    {ID_OPTIONS_COMPRESSION, "Use compression on all files"},
    {ID_EDIT_ADD_FILES, "Add files to KAV archive.\nAdd files to KAV archive."},
    {ID_HELP_TOPICS, "Launch the Help file."},
    {ID_FILE_NEW, "Create a new KAV file\nCreate a new KAV file"},
    {ID_FILE_OPEN, "Open a KAV or loose file.\nOpen a KAV or loose file."},
    {ID_FILE_SAVE, "Create the KAV file.\nCreate the KAV file."},
    {ID_EDIT_CUT, "Cut the seleced files from the KAV archive.\nCut the seleced files from the KAV archive."},
};

// Panes: the prompts (stretching), the progress bar, the utility's texts.
const std::vector<int> kPaneWidths = {0, 200, 250};

const char* const kCompany = "Marrowick";

// The longest type text of a usual image, and the room a cell leaves
// around its text.
const char* const kWidestType = "4096x4096  32-bit  BMP Image";
// In pixels, added to the measured text width in ListChanged.
constexpr int kCellMargins = 12;

// After a save, delete or extract, whatever its outcome, the progress bar
// is empty again.
void EndOperation() {
    // May run with no application or no main window, in which case there is no bar to reset.
    if (CFrameWnd* frame = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr) frame->Progress()->setValue(0);
}

}  // namespace

// ---- CKAVDoc ----

bool CKAVDoc::OnNewDocument() {
    m_doc.OnNewDocument();
    return true;
}

bool CKAVDoc::OnOpenDocument(const std::string& path) {
    return m_doc.OnOpenDocument(path);
}

bool CKAVDoc::OnSaveDocument(const std::string& path) {
    // The writer's last report ("Adding: ...") must not outlast a failed
    // save: the status pane goes back to what it said before.
    CFrameWnd* frame = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    // Pane 2 must be read before the save starts, because the writer's reports go to the same pane
    // through SetStatusText.
    const std::string before = frame ? frame->GetPaneText(2) : std::string();
    const bool saved = m_doc.OnSaveDocument(path);
    if (frame && !saved) frame->SetPaneText(2, before);
    EndOperation();
    return saved;
}

// Refuses before any file dialog or writing when the document says it cannot be saved; otherwise
// the current path goes to DoSave.
bool CKAVDoc::DoFileSave() {
    if (!m_doc.CanSave()) return false;
    return DoSave(m_doc.Path());
}

// ---- CFilePropDlg ----

CFilePropDlg::CFilePropDlg(FileRecord& record, QWidget* parent) : QDialog(parent), m_logic(record) {
    // The widgets keep no rules of their own: clicks go to m_logic and Show copies its answers
    // back. Each widget's object name is its control number, and m_texts and m_buttons are keyed
    // by the same number. Init comes before Caption and before the first Show.
    setObjectName("131");
    m_logic.Init();
    setWindowTitle(Q(m_logic.Caption()));
    auto* grid = new QGridLayout(this);
    const struct {
        const char* label;
        int id;
    } rows[] = {
        {"Name:", kIdName}, {"Type:", kIdType}, {"Format:", kIdFormat}, {"Size:", kIdSize}, {"uSize:", kIdStored}};
    int line = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(r.label), line, 0);
        auto* text = new QLabel;
        text->setObjectName(QString::number(r.id));
        // The value spans columns 1 to 5, the same five that the DXT buttons fill one by one
        // below.
        grid->addWidget(text, line++, 1, 1, 5);
        m_texts[r.id] = text;
    }
    grid->addWidget(new QLabel("Attributes:"), line, 0);
    const struct {
        int id;
        const char* text;
    } checks[] = {{kIdAutoDxt, "Auto DXT"}, {kIdMipMaps, "MIP Maps"}, {kIdDds, "DDS"}};
    int column = 1;
    for (const auto& c : checks) {
        auto* box = new QCheckBox(c.text);
        box->setObjectName(QString::number(c.id));
        grid->addWidget(box, line, column++);
        m_buttons[c.id] = box;
    }
    ++line;
    grid->addWidget(new QLabel("DXT Type:"), line, 0);
    for (int n = 1; n <= 5; ++n) {
        auto* radio = new QRadioButton(QString("DXT%1").arg(n));
        radio->setAutoExclusive(false);  // the handlers set the checks
        radio->setObjectName(QString::number(FilePropLogic::DxtButtonId(n)));
        // The button's number is also its column: DXT3 sits in column 3, as column 0 holds the
        // label.
        grid->addWidget(radio, line, n);
        m_buttons[FilePropLogic::DxtButtonId(n)] = radio;
    }
    auto* ok = new QPushButton("OK");
    ok->setObjectName("1");
    grid->addWidget(ok, ++line, 5);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Connects one button to its handler and then refreshes the whole dialog, since one choice may
    // change the state of other buttons. It listens to clicked, which setChecked does not emit, so
    // the refresh in Show cannot call the handlers again. The button must already be in m_buttons.
    auto bind = [this](int id, auto handler) {
        connect(m_buttons[id], &QAbstractButton::clicked, this, [this, handler](bool checked) {
            handler(checked);
            Show();
        });
    };
    bind(kIdDds, [this](bool c) { m_logic.OnDds(c); });
    bind(kIdMipMaps, [this](bool c) { m_logic.OnMipMaps(c); });
    bind(kIdAutoDxt, [this](bool c) { m_logic.OnAutoDxt(c); });
    // The number is captured by value, so each button keeps its own n after the loop ends.
    for (int n = 1; n <= 5; ++n) bind(FilePropLogic::DxtButtonId(n), [this, n](bool) { m_logic.OnDxt(n); });
    Show();
}

// Makes the widgets match the logic. Qt has already flipped a clicked button by itself; setChecked
// overrides that with the state the logic decided on.
void CFilePropDlg::Show() {
    for (auto& [id, label] : m_texts) label->setText(Q(m_logic.Text(id)));
    for (auto& [id, button] : m_buttons) {
        const ButtonState& s = m_logic.Button(id);
        button->setEnabled(s.enabled);
        button->setChecked(s.checked);
    }
}

// ---- CKAVListView ----

CKAVListView::CKAVListView() {
    GetListCtrl().setObjectName("list");
}

void CKAVListView::OnInitialUpdate() {
    ListChanged();
}

// Rebuilds columns and rows from the document. The old selection is lost with the old rows, and
// the rows the document highlights are selected instead. Column widths set by the user are reset
// too.
void CKAVListView::ListChanged() {
    CListCtrl& list = GetListCtrl();
    list.DeleteAllItems();
    list.DeleteAllColumns();
    // A column is at least as wide as its heading needs to be read whole;
    // the type column holds an image's size, depth and kind on one line.
    for (int c = 0; c < kColumnCount; ++c) {
        // The column has to exist before the header can be asked how much room its heading needs.
        list.InsertColumn(c, kColumns[c].heading, kColumns[c].rightAligned, kColumns[c].width);
        int width = std::max(kColumns[c].width, list.horizontalHeader()->sectionSizeHint(c));
        if (c == kColType) width = std::max(width, list.fontMetrics().horizontalAdvance(kWidestType) + kCellMargins);
        list.setColumnWidth(c, width);
    }
    // Without a document the list still gets its headings, only no rows.
    if (!GetDocument()) return;
    KAVDocument& doc = Doc();
    for (int row = 0; row < doc.RowCount(); ++row) {
        list.InsertItem(row, doc.Text(row, 0));
        for (int c = 1; c < kColumnCount; ++c) list.SetItemText(row, c, doc.Text(row, c));
        // Stores the document's item index with the row. Row numbers follow the display order, so
        // commands must go through this number: with item 7 shown in row 0, a command on row 0 has
        // to reach item 7.
        list.SetItemData(row, doc.RowItem(row));
        if (doc.Highlighted(row)) list.SetSelected(row, true);
    }
}

// Translates the selected rows to item indices, which is what the document's Cut, Extract and Item
// calls take. No selection gives an empty vector.
std::vector<int> CKAVListView::SelectedItems() {
    std::vector<int> items;
    for (int row : GetListCtrl().GetSelectedRows()) items.push_back(GetListCtrl().GetItemData(row));
    return items;
}

void CKAVListView::OnColumnClick(int column) {
    Doc().SortByColumn(column);
}

void CKAVListView::OnContextMenu(int row, const QPoint& global) {
    // A click outside the rows has no item to act on, so no menu opens.
    if (row < 0) return;
    CListCtrl& list = GetListCtrl();
    m_current = list.GetItemData(row);
    const std::vector<int> rows = list.GetSelectedRows();
    // A click on a selected row keeps the whole selection; one outside it normally selects that
    // row alone. With rows 2 and 3 selected, a plain click on 3 leaves both, and a plain click on
    // 5 leaves only 5. With Shift or Ctrl held, an existing selection is left untouched.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
        const bool extend = QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (!extend || rows.empty()) {
            list.clearSelection();
            list.SetSelected(row, true);
        }
    }
    QMenu menu;
    // Copy and Paste are listed but stay disabled. Extract depends on the clicked item alone, not
    // on the rest of the selection, and needs that item to have a member.
    const struct {
        const char* text;
        int id;
        bool enabled;
    } entries[] = {{"Copy", ID_CTX_COPY, false},
                   {"Cut", ID_CTX_CUT, true},
                   {"Paste", ID_CTX_PASTE, false},
                   {"Extract", ID_CTX_EXTRACT, Doc().Items()[size_t(m_current)].member},
                   {"Properties", ID_PROPERTIES, true}};
    for (const auto& e : entries) {
        QAction* a = menu.addAction(e.text);
        a->setObjectName(QString::number(e.id));
        a->setEnabled(e.enabled);
        // A copy for the lambda, which runs later, when the loop's reference is gone.
        const int id = e.id;
        QObject::connect(a, &QAction::triggered, [this, id] { OnCommand(id); });
    }
    // Blocks until the menu closes, so the local menu and its actions outlive the choice made in
    // them.
    menu.exec(global);
}

// The document deals with the dropped files first. Only when it answers with an archive path is
// that path opened, through the application, like any other document.
void CKAVListView::OnDropFiles(const std::vector<std::string>& files) {
    const std::string archive = Doc().DropFiles(files);
    if (!archive.empty()) AfxGetApp()->OpenDocumentFile(archive);
}

void CKAVListView::OnProperties() {
    const std::vector<int> selected = SelectedItems();
    KAVDocument& doc = Doc();
    // A single item is edited through its own record, so nothing has to be applied after the
    // dialog closes.
    if (selected.size() == 1) {
        CFilePropDlg dialog(doc.Item(selected.front()), Widget());
        AfxDoModal(dialog);
    } else if (!selected.empty()) {
        // Several items are edited through the document's batch record. PrepareBatch fills it from
        // read-only pointers to the items, the dialog changes only that record, and the items
        // themselves are written by ApplyBatch, after OK alone. The pointers refer into the
        // document, so its items must not be added or removed meanwhile.
        std::vector<const FileRecord*> view;
        std::vector<FileRecord*> items;
        for (int i : selected) {
            view.push_back(&doc.Item(i));
            items.push_back(&doc.Item(i));
        }
        FilePropLogic::PrepareBatch(doc.BatchRecord(), view);
        CFilePropDlg dialog(doc.BatchRecord(), Widget());
        if (AfxDoModal(dialog) == IDOK) dialog.Logic().ApplyBatch(items);
    }
}

// Menu bar and context menu have separate numbers for cut and extract, but both lead to the same
// work on the current selection. False tells the caller that the command is not the view's.
bool CKAVListView::OnCommand(int id) {
    switch (id) {
        case ID_PROPERTIES: OnProperties(); return true;
        case ID_CTX_CUT:
        case ID_EDIT_CUT:
            Doc().Cut(SelectedItems());
            EndOperation();
            return true;
        case ID_CTX_EXTRACT:
        case ID_EDIT_EXTRACT:
            Doc().Extract(SelectedItems());
            EndOperation();
            return true;
        case ID_EDIT_SELECT_ALL: GetListCtrl().selectAll(); return true;
        case ID_EDIT_ADD_FILES: Doc().AddFiles(); return true;
        default: return false;
    }
}

// Answers for the menu bar and tool bar commands; the context menu sets its own entries when it is
// built. Saving and Select All need at least one row, Cut and Extract a selected one, while Undo,
// Copy and Paste stay disabled.
void CKAVListView::OnUpdateCmdUI(CCmdUI& ui) {
    // The document is tested first because this may be asked before there is one.
    const bool listed = GetDocument() && Doc().RowCount() > 0;
    const bool selected = !GetListCtrl().GetSelectedRows().empty();
    switch (ui.m_nID) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_EDIT_SELECT_ALL: ui.Enable(listed); break;
        case ID_EDIT_CUT:
        case ID_EDIT_EXTRACT: ui.Enable(selected); break;
        case ID_EDIT_UNDO:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE: ui.Enable(false); break;
        case ID_EDIT_ADD_FILES: ui.Enable(true); break;
        // Returning before m_handled is set leaves commands that are not the view's open for
        // another target to answer.
        default: return;
    }
    ui.m_handled = true;
}

int CKAVListView::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    return AfxMessageBox(text, caption, style);
}

std::vector<std::string> CKAVListView::ChooseFilesToAdd() {
    const std::string title = "Select files to add to KAV archive";
    // An installed hook replaces the dialog entirely, so no window opens and its answer is used as
    // it is.
    if (AfxGetHooks().openFiles) return AfxGetHooks().openFiles(title);
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(Widget(), Q(title))) files.push_back(f.toStdString());
    return files;
}

std::string CKAVListView::ChooseFolder(const std::string& title) {
    if (AfxGetHooks().folderDialog) return AfxGetHooks().folderDialog(title);
    // A cancelled dialog gives an empty string, which callers have to take as no folder chosen.
    return QFileDialog::getExistingDirectory(Widget(), Q(title)).toStdString();
}

void CKAVListView::SetStatusText(const std::string& text) {
    if (CFrameWnd* frame = AfxGetApp()->m_pMainWnd) frame->SetPaneText(2, text, true);
}

void CKAVListView::SetProgress(int percent) {
    // Out-of-range reports are limited: 130 shows as 100 and -5 as 0.
    if (CFrameWnd* frame = AfxGetApp()->m_pMainWnd) frame->Progress()->setValue(std::clamp(percent, 0, 100));
    // The work runs on the GUI thread, so the bar is repainted only if events are processed here.
    // User input is held back until later; otherwise a click could start another command in the
    // middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Hiding destroys the box and showing builds a new one, so hiding twice does no harm.
void CKAVListView::ShowWaitBox(bool shown) {
    if (!shown) {
        m_waitBox.reset();
        return;
    }
    // No parent: the box is ours to delete whatever happens to the frame.
    m_waitBox = std::make_unique<QDialog>();
    m_waitBox->setObjectName("137");
    auto* layout = new QVBoxLayout(m_waitBox.get());
    layout->addWidget(new QLabel("One moment please ..."));
    // The box must not block: show returns at once and the caller goes on with its work. The event
    // pass below gives the box a chance to be painted before that work occupies the thread.
    m_waitBox->setModal(false);
    m_waitBox->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- CMainFrame ----

CMainFrame::CMainFrame() {
    // Both options are on when no value has been stored yet. The application must exist and have
    // its registry key set by now, which InitInstance does before it adds the template that
    // creates this frame.
    m_options.useCompression = AfxGetApp()->GetProfileInt("Settings", "UseCompression", 1) != 0;
    m_options.highlightErrors = AfxGetApp()->GetProfileInt("Settings", "HighlightErrors", 1) != 0;
}

CMainFrame::~CMainFrame() {
    // The options are stored only here, when the frame is destroyed, and only if the application
    // object is still there to write them.
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileInt("Settings", "UseCompression", m_options.useCompression ? 1 : 0);
        app->WriteProfileInt("Settings", "HighlightErrors", m_options.highlightErrors ? 1 : 0);
    }
}

bool CMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_OPTIONS_COMPRESSION: m_options.useCompression = !m_options.useCompression; return true;
        case ID_OPTIONS_HIGHLIGHT:
            m_options.highlightErrors = !m_options.highlightErrors;
            // Highlighting is applied as the list is filled, so the new setting shows only after a
            // refill. This also replaces whatever the user had selected.
            if (auto* view = dynamic_cast<CKAVListView*>(GetActiveView())) view->ListChanged();
            return true;
        default: return CFrameWnd::OnCommand(id);
    }
}

// The program ends with its main window (File > Exit or the window's own
// close): the help window, a window of its own, must not keep it running.
void CMainFrame::closeEvent(QCloseEvent* event) {
    CFrameWnd::closeEvent(event);
    // A refused close keeps the program running, so the help window has to stay open too.
    if (!event->isAccepted()) return;
    if (auto* app = dynamic_cast<CKAVApp*>(AfxGetApp()); app && app->HelpWindow()) app->HelpWindow()->close();
}

void CMainFrame::OnUpdateCmdUI(CCmdUI& ui) {
    // These two commands are always available and only show their state as a check mark. The other
    // commands go to the base class.
    if (ui.m_nID == ID_OPTIONS_COMPRESSION || ui.m_nID == ID_OPTIONS_HIGHLIGHT) {
        ui.SetCheck(ui.m_nID == ID_OPTIONS_COMPRESSION ? m_options.useCompression : m_options.highlightErrors);
        ui.m_handled = true;
        return;
    }
    CFrameWnd::OnUpdateCmdUI(ui);
}

// ---- CKAVApp ----

CKAVApp::CKAVApp() : CWinApp(KAVDocument::Title()) {}

// Defined here because destroying the unique_ptr to the help window needs the complete CHelpWindow
// type.
CKAVApp::~CKAVApp() = default;

// The cast holds because the template's view factory in InitInstance creates nothing but
// CKAVListView. The answer is null without a template, that is, before InitInstance adds it and
// after ExitInstance drops it.
CKAVListView* CKAVApp::View() const {
    return DocTemplate() ? static_cast<CKAVListView*>(DocTemplate()->View()) : nullptr;
}

// Relies in the same way on the document factory, which creates only CKAVDoc.
CKAVDoc* CKAVApp::Doc() const {
    return DocTemplate() ? static_cast<CKAVDoc*>(DocTemplate()->Document()) : nullptr;
}

bool CKAVApp::InitInstance(const std::vector<std::string>& args) {
    // Without the engine's device, image information and conversion fail
    // with their own messages; the program still lists and writes archives.
    if (!m_engine.Start()) AfxMessageBox(m_engine.Error(), m_pszAppName, MB_OK | MB_ICONERROR);
    // Has to come before the template is used, since the frame's constructor already reads its
    // options from the profile.
    SetRegistryKey(kCompany);
    LoadStdProfileSettings(4);
    // Hands over three factories, for document, frame and view. The document factory dereferences
    // View() and Frame(), so the template must have created both before it asks for a document.
    AddDocTemplate(new CSingleDocTemplate([this] { return new CKAVDoc(*View(), Frame()->m_options); },
                                          [this] {
                                              auto* frame = new CMainFrame;
                                              m_pMainWnd = frame;
                                              frame->LoadFrame(m_pszAppName, kMenu, kTools, kPrompts, kPaneWidths);
                                              // A QAction ignores setChecked unless it is
                                              // checkable, so without this the four on/off
                                              // commands would never show their check marks.
                                              for (int id :
                                                   std::initializer_list<int>{ID_OPTIONS_COMPRESSION,
                                                                              ID_OPTIONS_HIGHLIGHT, ID_VIEW_TOOLBAR,
                                                                              ID_VIEW_STATUS_BAR})
                                                  if (QAction* a = frame->Action(id)) a->setCheckable(true);
                                              return frame;
                                          },
                                          [] { return new CKAVListView; }));
    // Opens what the arguments ask for. False ends the start-up; the code below uses the view and
    // the main window without a check and so depends on success here.
    if (!ProcessShellCommand(args)) return false;
    // Wide enough for every column beside a vertical scroll bar.
    const CListCtrl& list = View()->GetListCtrl();
    // Sum of the column widths, one scroll bar and the list's border on both sides. Columns of 900
    // with a bar of 16 and a border of 1 make 918, which is used; a sum below 800 gives a window
    // 800 wide.
    const int columns = list.horizontalHeader()->length() + list.verticalScrollBar()->sizeHint().width() +
                        2 * list.frameWidth();
    m_pMainWnd->resize(std::max(800, columns), 500);
    m_pMainWnd->show();
    return true;
}

// Takes things down in a fixed order: the help window, then the template, and the engine last, as
// it was started before all of them.
int CKAVApp::ExitInstance() {
    m_help.reset();
    AddDocTemplate(nullptr);
    m_pMainWnd = nullptr;
    m_engine.Stop();
    return 0;
}

bool CKAVApp::OnCommand(int id) {
    if (id == ID_APP_ABOUT) {
        // Lives on the stack, as AfxDoModal returns only once the dialog is closed. The layout
        // gives the labels and the button to the dialog, which deletes them.
        QDialog about(m_pMainWnd);
        about.setObjectName("100");
        about.setWindowTitle("About Vornex KAV Utility");
        auto* layout = new QVBoxLayout(&about);
        auto* icon = new QLabel;
        icon->setPixmap(about.style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32));
        layout->addWidget(icon);
        layout->addWidget(new QLabel("Vornex KAV v2.0.3"));
        layout->addWidget(new QLabel("Builds, lists and converts KAV archives."));
        auto* ok = new QPushButton("OK");
        QObject::connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
        layout->addWidget(ok);
        AfxDoModal(about);
        return true;
    }
    if (id == ID_HELP_TOPICS) {
        // A window of its own beside the main one, as a help viewer is.
        if (!m_help) m_help = std::make_unique<CHelpWindow>();
        m_help->ShowContents();
        return true;
    }
    return CWinApp::OnCommand(id);
}

void CKAVApp::OnUpdateCmdUI(CCmdUI& ui) {
    // Both commands work without a document, so they are enabled unconditionally.
    if (ui.m_nID == ID_APP_ABOUT || ui.m_nID == ID_HELP_TOPICS) {
        ui.Enable(true);
        ui.m_handled = true;
        return;
    }
    CWinApp::OnUpdateCmdUI(ui);
}
