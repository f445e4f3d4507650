// The archive utility's logic driven without a screen: a window stand-in
// that records what the utility shows and answers its questions from a
// script, and the engine started as the utility starts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "EngineSession.h"
#include "ErrorReporter.h"
#include "KAVDocument.h"
#include "TempFolder.h"

struct ScriptedUi : UtilityUi {
    struct Shown {
        std::string text, caption;
        unsigned style;
    };
    std::vector<Shown> messages;
    std::deque<int> answers;  // replies in order; then OK or Yes
    std::vector<std::string> filesToAdd;
    std::string folder;
    std::vector<std::string> status;
    std::vector<int> progress;
    int waitBoxShown = 0, listChanges = 0;
    bool waitBoxOpen = false;

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
        messages.push_back({text, caption, style});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return style == kMbYesNo ? kIdYes : kIdOk;
    }
    std::vector<std::string> ChooseFilesToAdd() override { return filesToAdd; }
    std::string ChooseFolder(const std::string&) override { return folder; }
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void ShowWaitBox(bool shown) override {
        waitBoxShown += shown ? 1 : 0;
        waitBoxOpen = shown;
    }
    void ListChanged() override { ++listChanges; }

    std::string LastMessage() const { return messages.empty() ? "" : messages.back().text; }
};

class UtilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        engine_ = new EngineSession;
        ASSERT_TRUE(engine_->Start()) << engine_->Error();
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "appdata").c_str(), 1);
        ErrorReporter::ClearLastError();
    }

    static EngineSession* engine_;
    TempFolder dir;
    CurrentFolder here{dir.Path()};  // "~KAVTEMP" is made in the current folder
    ScriptedUi ui;
    UtilityOptions options;
    KAVDocument doc{ui, options};
};
