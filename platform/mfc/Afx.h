// A thin layer with the names and behaviour of the MFC classes a
// single-document program uses, over Qt 6 Widgets. Commands are integer ids;
// menus, accelerators, the tool bar, update-UI and status prompts are tables.
// There is no message map: a command goes to the frame's OnCommand, which
// hands what it does not handle to the active view, then the document, then
// the application; update-UI requests go the same way before a menu opens
// and, for the tool bar, when the program is idle.
//
// Everything that would block on the user (message boxes, file and folder
// dialogs, modal dialogs) goes through a hook that tests can answer.
#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;

// ---- Framework command ids (MFC's numbers) ----
enum : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT = 57607,
    ID_FILE_MRU_FILE1 = 57616,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// Message box styles (buttons in the low four bits, the icon in the next
// four) and answers.
enum : unsigned {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_TYPEMASK = 0x0F,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// ---- Hooks ----
struct AfxHooks {
    std::function<int(const std::string& text, const std::string& caption, unsigned style)> messageBox;
    // Open (save false) or save-as dialog: a path, or "" when cancelled.
    std::function<std::string(bool save, const std::string& title)> fileDialog;
    // Multiple-selection open dialog.
    std::function<std::vector<std::string>(const std::string& title)> openFiles;
    std::function<std::string(const std::string& title)> folderDialog;
    // A modal dialog about to run; the hook may click and close it. Without
    // one, the dialog runs its own event loop.
    std::function<void(QDialog&)> modal;
};
AfxHooks& AfxGetHooks();

// A style without an icon gets MFC's choice: the warning icon for OK and
// OK/Cancel, the question mark for Yes/No.
int AfxMessageBox(const std::string& text, const std::string& caption, unsigned style = MB_OK);
int AfxDoModal(QDialog& dialog);

// ---- Update-UI ----
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool on = true) { m_enabled = on; }
    void SetCheck(int check = 1) { m_checked = check != 0; }
    int m_nID;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_handled = false;
};

// A command target: OnCommand returns true when handled; OnUpdateCmdUI sets
// m_handled when it knows the command.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual bool OnCommand(int) { return false; }
    virtual void OnUpdateCmdUI(CCmdUI&) {}
};

class CDocument;
class CView;
class CFrameWnd;

// ---- Resources as tables ----
struct MenuItem {
    const char* menu;  // top-level menu title
    const char* text;  // "" for a separator; "#MRU" for the recent files
    int id;
    const char* keys;  // QKeySequence text, several separated by ';'
};
struct ToolButton {
    int id;            // 0 for a separator
    const char* icon;  // QStyle standard pixmap name or empty
    const char* text;
};
struct CommandPrompt {
    int id;
    const char* text;  // "status prompt\ntool tip"
};

// ---- Document ----
class CDocument : public CCmdTarget {
public:
    virtual bool OnNewDocument() {
        m_modified = false;
        return true;
    }
    // The framework's part only checks that the file can be read.
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string&) { return true; }
    virtual bool IsModified() { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    // Save: to the document's path, or Save As when it has none.
    virtual bool DoFileSave();
    // Asks for a name when path is empty; on success the name becomes the
    // document's path and enters the recent-file list.
    bool DoSave(const std::string& path);
    // The "save changes" prompt: false when the user cancels or saving fails.
    virtual bool SaveModified();
    const std::string& GetPathName() const { return m_path; }
    void SetPathName(const std::string& path, bool addToMru = true);
    std::string GetTitle() const;
    void UpdateAllViews();
    CView* GetFirstView() const { return m_view; }

    CView* m_view = nullptr;

private:
    bool m_modified = false;
    std::string m_path;
};

// ---- Views ----
class CView : public CCmdTarget {
public:
    virtual void OnInitialUpdate() {}
    virtual QWidget* Widget() = 0;
    CDocument* GetDocument() const { return m_document; }
    CDocument* m_document = nullptr;
};

// A list control in report view with full-row selection: rows one line
// high, texts elided; rows carry their item data. Dropped local files
// arrive at OnDropFiles.
class CListCtrl : public QTableWidget {
public:
    CListCtrl();
    void DeleteAllItems() { setRowCount(0); }
    void DeleteAllColumns() { setColumnCount(0); }
    void InsertColumn(int column, const std::string& heading, bool rightAligned, int width);
    int InsertItem(int row, const std::string& text);
    void SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    int GetItemCount() const { return rowCount(); }
    void SetItemData(int row, int data);
    int GetItemData(int row) const;
    void SetSelected(int row, bool selected);
    // Selected rows, top to bottom.
    std::vector<int> GetSelectedRows() const;
    std::function<void(const std::vector<std::string>&)> onDropFiles;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class CListView : public CView {
public:
    CListView();
    QWidget* Widget() override { return m_list.get(); }
    CListCtrl& GetListCtrl() { return *m_list; }
    virtual void OnColumnClick(int) {}
    virtual void OnContextMenu(int /*row*/, const QPoint& /*global*/) {}
    virtual void OnDropFiles(const std::vector<std::string>&) {}

private:
    std::unique_ptr<CListCtrl> m_list;
};

// ---- Frame ----
class CFrameWnd : public QMainWindow, public CCmdTarget {
public:
    CFrameWnd();
    // Builds menus, accelerators, tool bar and status panes from tables.
    void LoadFrame(const std::string& title, const std::vector<MenuItem>& menu, const std::vector<ToolButton>& tools,
                   const std::vector<CommandPrompt>& prompts, const std::vector<int>& paneWidths);
    void SetActiveView(CView* view);
    CView* GetActiveView() const { return m_view; }
    // Routes the command: frame, view, document, application.
    bool RouteCommand(int id);
    CCmdUI RouteUpdate(int id);
    void UpdateTools();
    QAction* Action(int id) const;
    void SetPaneText(int pane, const std::string& text, bool update = true);
    std::string GetPaneText(int pane) const;
    QProgressBar* Progress() const { return m_progress; }
    QToolBar* ToolBar() const { return m_toolBar; }
    void RefreshRecentFiles();

    bool OnCommand(int id) override;
    void OnUpdateCmdUI(CCmdUI& ui) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CView* m_view = nullptr;
    std::vector<std::pair<int, QAction*>> m_actions;
    std::vector<QAction*> m_recent;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::vector<QLabel*> m_panes;
    QProgressBar* m_progress = nullptr;
};

// ---- Application ----
class CSingleDocTemplate {
public:
    CSingleDocTemplate(std::function<CDocument*()> makeDoc, std::function<CFrameWnd*()> makeFrame,
                       std::function<CView*()> makeView);
    ~CSingleDocTemplate();
    // Creates the one document, frame and view; false when one cannot be made.
    bool Create();
    CDocument* OpenDocumentFile(const std::string& path);  // "" for a new document
    CDocument* Document() const { return m_doc.get(); }
    CFrameWnd* Frame() const { return m_frame; }
    CView* View() const { return m_view.get(); }

private:
    std::function<CDocument*()> m_makeDoc;
    std::function<CFrameWnd*()> m_makeFrame;
    std::function<CView*()> m_makeView;
    std::unique_ptr<CDocument> m_doc;
    std::unique_ptr<CView> m_view;
    CFrameWnd* m_frame = nullptr;  // owned by Qt (deleted on close)
};

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const std::string& appName);
    ~CWinApp() override;
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    void SetRegistryKey(const std::string& company);
    void LoadStdProfileSettings(int mruCount);
    int GetProfileInt(const std::string& section, const std::string& entry, int def);
    void WriteProfileInt(const std::string& section, const std::string& entry, int value);
    void AddToRecentFileList(const std::string& path);
    std::vector<std::string> RecentFiles() const { return m_mru; }

    void AddDocTemplate(CSingleDocTemplate* docTemplate);
    CSingleDocTemplate* DocTemplate() const { return m_template.get(); }
    CDocument* OpenDocumentFile(const std::string& path);
    // Command line: the file named on it is opened, else a new document.
    bool ProcessShellCommand(const std::vector<std::string>& args);

    bool OnCommand(int id) override;
    void OnUpdateCmdUI(CCmdUI& ui) override;

    CFrameWnd* m_pMainWnd = nullptr;
    const std::string m_pszAppName;

private:
    std::unique_ptr<QSettings> m_settings;
    std::vector<std::string> m_mru;
    size_t m_mruCount = 0;
    std::unique_ptr<CSingleDocTemplate> m_template;
};

CWinApp* AfxGetApp();
