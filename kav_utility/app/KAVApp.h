// The archive utility's window: application, main frame, document, list view
// and the property dialog, a thin Qt view over the logic in kav_core.
#pragma once

#include <QDialog>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Afx.h"
#include "EngineSession.h"
#include "FileProps.h"
#include "KAVDocument.h"

class CHelpWindow;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QRadioButton;

// Command ids of the utility (menu 128, context menu 130).
enum : int {
    ID_PROPERTIES = 32771,
    ID_CTX_COPY = 32775,
    ID_CTX_CUT = 32776,
    ID_CTX_PASTE = 32777,
    ID_CTX_EXTRACT = 32779,
    ID_OPTIONS_COMPRESSION = 32784,
    ID_EDIT_SELECT_ALL = 32796,
    ID_EDIT_ADD_FILES = 32797,
    ID_HELP_TOPICS = 32803,
    ID_EDIT_EXTRACT = 32805,
    ID_OPTIONS_HIGHLIGHT = 32806,
};

class CKAVListView;

class CKAVDoc : public CDocument {
public:
    CKAVDoc(UtilityUi& ui, UtilityOptions& options) : m_doc(ui, options) {}
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    bool DoFileSave() override;
    bool IsModified() override { return m_doc.IsModified(); }
    void SetModifiedFlag(bool modified = true) override { m_doc.SetModifiedFlag(modified); }
    KAVDocument& Logic() { return m_doc; }

private:
    KAVDocument m_doc;
};

// Dialog 131 over one record (or the batch record).
class CFilePropDlg : public QDialog {
public:
    explicit CFilePropDlg(FileRecord& record, QWidget* parent = nullptr);
    const FilePropLogic& Logic() const { return m_logic; }

private:
    void Show();
    FilePropLogic m_logic;
    std::map<int, QLabel*> m_texts;
    std::map<int, QAbstractButton*> m_buttons;
};

class CKAVListView : public CListView, public UtilityUi {
public:
    CKAVListView();
    KAVDocument& Doc() { return static_cast<CKAVDoc*>(GetDocument())->Logic(); }

    void OnInitialUpdate() override;
    void OnColumnClick(int column) override;
    void OnContextMenu(int row, const QPoint& global) override;
    void OnDropFiles(const std::vector<std::string>& files) override;
    bool OnCommand(int id) override;
    void OnUpdateCmdUI(CCmdUI& ui) override;

    // Item indices of the selected rows.
    std::vector<int> SelectedItems();
    void OnProperties();

    // UtilityUi
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    std::vector<std::string> ChooseFilesToAdd() override;
    std::string ChooseFolder(const std::string& title) override;
    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    void ShowWaitBox(bool shown) override;
    void ListChanged() override;

private:
    int m_current = -1;  // the item Properties acts on
    std::unique_ptr<QDialog> m_waitBox;
};

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;
    bool OnCommand(int id) override;
    void OnUpdateCmdUI(CCmdUI& ui) override;
    UtilityOptions m_options;

protected:
    void closeEvent(QCloseEvent* event) override;
};

class CKAVApp : public CWinApp {
public:
    CKAVApp();
    ~CKAVApp() override;
    // Starts the engine and its hidden device, reads the settings, makes the
    // window and opens the file named in args (if any).
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance() override;
    bool OnCommand(int id) override;
    void OnUpdateCmdUI(CCmdUI& ui) override;
    CMainFrame* Frame() const { return static_cast<CMainFrame*>(m_pMainWnd); }
    CKAVListView* View() const;
    CKAVDoc* Doc() const;
    // The help window, once Help Topics has opened it.
    CHelpWindow* HelpWindow() const { return m_help.get(); }

private:
    EngineSession m_engine;
    std::unique_ptr<CHelpWindow> m_help;
};
