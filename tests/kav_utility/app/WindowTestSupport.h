// The archive utility's real window on Qt's offscreen platform: a fixture
// with its settings in a folder of its own, the file dialogs answered, menu
// commands triggered as the menu does, files dropped as the window system
// drops them, and real message boxes read and answered as they come up.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <string>
#include <vector>

#include "KAVApp.h"
#include "TempFolder.h"

class UtilityWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        AfxHooks& hooks = AfxGetHooks();
        hooks.fileDialog = [this](bool, const std::string&) { return nextFile; };
        hooks.folderDialog = [](const std::string&) { return std::string(); };
    }
    void TearDown() override { AfxGetHooks() = AfxHooks(); }

    void Trigger(CKAVApp& app, int id) {
        QAction* action = app.Frame()->findChild<QAction*>(QString::number(id));
        ASSERT_NE(action, nullptr) << id;
        // As the menu does before it opens.
        action->setEnabled(app.Frame()->RouteUpdate(id).m_enabled);
        action->trigger();
    }
    static std::vector<std::string> Rows(CKAVApp& app) {
        std::vector<std::string> names;
        CListCtrl& list = app.View()->GetListCtrl();
        for (int r = 0; r < list.GetItemCount(); ++r) names.push_back(list.GetItemText(r, kColName));
        return names;
    }
    void Drop(CKAVApp& app, const std::vector<std::string>& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        mime->setUrls(urls);
        // What the window system delivers for a drop from the desktop: the
        // drag entering the list, then the drop.
        QWidget* viewport = app.View()->GetListCtrl().viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        delete mime;
    }

    TempFolder dir;
    std::string nextFile;
};

// While it lives, every message box that comes up is recorded (its text and
// its icon) and answered: the next of the given answers, then Yes or OK.
class MessageBoxWatcher {
public:
    struct Box {
        std::string text;
        QMessageBox::Icon icon;
    };
    explicit MessageBoxWatcher(std::vector<QMessageBox::StandardButton> answers = {}) : mAnswers(std::move(answers)) {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { Answer(); });
        mTimer.start(5);
    }
    const std::vector<Box>& Boxes() const { return mBoxes; }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        mBoxes.push_back({box->text().toStdString(), box->icon()});
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (mNext < mAnswers.size()) answer = mAnswers[mNext++];
        for (QMessageBox::StandardButton b : {answer, QMessageBox::Yes, QMessageBox::Ok})
            if (QAbstractButton* button = box->button(b)) {
                button->click();
                return;
            }
    }

    QTimer mTimer;
    std::vector<QMessageBox::StandardButton> mAnswers;
    size_t mNext = 0;
    std::vector<Box> mBoxes;
};
