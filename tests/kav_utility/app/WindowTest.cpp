// The archive utility's real window on Qt's offscreen platform, end to end:
// open an archive, drop files and a folder on the list, set a file's
// conversion in its property dialog, save, reopen, and find the archive's
// members and conversions as chosen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

#include <cstdlib>
#include <cstring>

#include "ImageFileWriter.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "WindowTestSupport.h"

namespace {

class WindowTest : public UtilityWindowTest {
protected:
    void SetUp() override {
        UtilityWindowTest::SetUp();
        AfxGetHooks().messageBox = [this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return IDOK;
        };
    }
    std::vector<std::string> messages;
};

TEST_F(WindowTest, OpenDropConvertSaveReopen) {
    dir.WriteFile("NOTES.TXT", std::string(2000, 'x'));
    dir.WriteFile("art/ROCK.BMP", imagefile::Bmp(16, 16, 24, std::vector<uint32_t>(256, 0xFF305070)));
    dir.WriteFile("more/LEAF.TGA", imagefile::Tga(8, 4, 32, std::vector<uint32_t>(32, 0xC0806040)));
    const std::string archive = dir / "START.KAV";
    {
        KAVAddRecord records[1] = {};
        records[0].attributes = 0;
        std::strncpy(records[0].path, (dir / "NOTES.TXT").c_str(), sizeof records[0].path - 1);
        KAVFile writer;
        ASSERT_EQ(writer.Write(records, archive.c_str(), nullptr, 1, 0), 0);
    }
    CurrentFolder here(dir.Path());

    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({archive})) << (messages.empty() ? "" : messages.back());
    ASSERT_NE(app.Frame(), nullptr);
    EXPECT_EQ(Rows(app), (std::vector<std::string>{"NOTES.TXT"}));
    // A fresh installation has both options on.
    EXPECT_TRUE(app.Frame()->RouteUpdate(ID_OPTIONS_COMPRESSION).m_checked);
    EXPECT_TRUE(app.Frame()->RouteUpdate(ID_OPTIONS_HIGHLIGHT).m_checked);
    EXPECT_FALSE(app.Frame()->RouteUpdate(ID_EDIT_COPY).m_enabled);

    Drop(app, {dir / "art/ROCK.BMP", dir / "more"});
    EXPECT_EQ(Rows(app), (std::vector<std::string>{"NOTES.TXT", "ROCK.BMP", "LEAF.TGA"}));
    EXPECT_TRUE(app.Doc()->IsModified());
    EXPECT_EQ(app.View()->GetListCtrl().GetItemText(1, kColType), "16x16  24-bit  BMP Image");

    // ROCK.BMP: DDS, DXT5 and MIP maps in its property dialog.
    CListCtrl& list = app.View()->GetListCtrl();
    list.clearSelection();
    list.SetSelected(1, true);
    AfxGetHooks().modal = [](QDialog& dialog) {
        for (const char* id : {"1011", "1015", "1016"}) {
            auto* button = dialog.findChild<QAbstractButton*>(id);
            ASSERT_NE(button, nullptr) << id;
            ASSERT_TRUE(button->isEnabled()) << id;
            button->click();
        }
        dialog.findChild<QAbstractButton*>("1")->click();
    };
    app.Frame()->RouteCommand(ID_PROPERTIES);
    AfxGetHooks().modal = nullptr;

    messages.clear();
    Trigger(app, ID_FILE_SAVE);
    EXPECT_EQ(messages, (std::vector<std::string>{"Operation Complete."}));
    EXPECT_FALSE(app.Doc()->IsModified());
    EXPECT_EQ(app.Frame()->GetPaneText(2), "3 Files");
    EXPECT_EQ(app.RecentFiles().front(), archive);

    // New, then open the archive again through the File menu.
    Trigger(app, ID_FILE_NEW);
    EXPECT_TRUE(Rows(app).empty());
    nextFile = archive;
    Trigger(app, ID_FILE_OPEN);
    EXPECT_EQ(Rows(app), (std::vector<std::string>{"NOTES.TXT", "ROCK.DDS", "LEAF.TGA"}));
    EXPECT_EQ(list.GetItemText(1, kColType), "16x16  DDS Fastload Image");
    app.ExitInstance();

    KAVFile reader;
    ASSERT_EQ(reader.Open(archive.c_str()), 0);
    ASSERT_EQ(reader.mCount, 3u);
    EXPECT_EQ(reader.GetEntry(0)->mFlags, uint32_t(KAVTYPE_GENERIC) | KAVEF_COMPRESSED);
    EXPECT_STREQ(reader.GetEntry(1)->mName, "ROCK.DDS");
    EXPECT_EQ(reader.GetEntry(1)->mFlags, uint32_t(KAVTYPE_BMP) | KAVEF_COMPRESSED | KAVEF_DDS | KAVEF_DXT5);
    // 16 x 16 DXT5, five levels: 128 + 16 x (16 + 4 + 1 + 1 + 1) bytes.
    EXPECT_EQ(reader.GetEntry(1)->mSize, 128u + 16 * 23);
    EXPECT_EQ(reader.GetEntry(2)->mFlags, uint32_t(KAVTYPE_TGA) | KAVEF_COMPRESSED);
}

// An archive whose header claims more members than its file holds: opening
// it through the File menu reports the reader's reason and changes nothing,
// neither the list and its status nor the file a save goes to; the damaged
// file is never written.
TEST_F(WindowTest, DamagedArchiveIsReportedAndNeverBecomesTheSaveTarget) {
    for (int i = 0; i < 19; ++i) dir.WriteFile("in/F" + std::to_string(10 + i) + ".TXT", std::string(100, char('a' + i)));
    const std::string damaged = dir / "DAMAGED.KAV", good = dir / "GOOD.KAV";
    for (const std::string* archive : {&damaged, &good}) {
        KAVAddRecord records[1] = {};
        std::strncpy(records[0].path, (dir / (archive == &good ? "in/F10.TXT" : "in")).c_str(),
                     sizeof records[0].path - 1);
        KAVFile writer;
        ASSERT_EQ(writer.Write(records, archive->c_str(), nullptr, 1, 0), 0);
    }
    std::string bytes = dir.ReadFile("DAMAGED.KAV");
    const uint32_t claimed = 100000;
    std::memcpy(&bytes[20], &claimed, 4);  // the member count, little-endian
    dir.WriteFile("DAMAGED.KAV", bytes);
    CurrentFolder here(dir.Path());
    std::vector<unsigned> styles;
    AfxGetHooks().messageBox = [&](const std::string& text, const std::string&, unsigned style) {
        messages.push_back(text);
        styles.push_back(style);
        return IDOK;
    };
    int saveDialogs = 0;
    AfxGetHooks().fileDialog = [&](bool save, const std::string&) {
        saveDialogs += save ? 1 : 0;
        return save ? std::string() : nextFile;  // a save name is refused
    };
    const std::string failure = "Could not open " + damaged + "\nKAV file " + damaged + " is damaged";

    // Over a listed archive: its list, status, caption and file stay.
    CKAVApp app;
    ASSERT_TRUE(app.InitInstance({good}));
    ASSERT_EQ(Rows(app), (std::vector<std::string>{"F10.TXT"}));
    const QString caption = app.Frame()->windowTitle();
    nextFile = damaged;
    Trigger(app, ID_FILE_OPEN);
    ASSERT_EQ(messages, (std::vector<std::string>{failure}));
    EXPECT_EQ(styles.back() & MB_ICONMASK, unsigned(MB_ICONERROR));
    EXPECT_EQ(Rows(app), (std::vector<std::string>{"F10.TXT"}));
    EXPECT_EQ(app.Frame()->GetPaneText(2), "1 Files");
    EXPECT_EQ(app.Frame()->windowTitle(), caption);
    EXPECT_EQ(app.RecentFiles().front(), good);
    Drop(app, {dir / "in/F11.TXT"});
    messages.clear();
    Trigger(app, ID_FILE_SAVE);
    EXPECT_EQ(messages, (std::vector<std::string>{"Operation Complete."}));
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_EQ(app.Frame()->GetPaneText(2), "2 Files");

    // Over a new document: the list stays empty, and the save that follows
    // asks for a name.
    Trigger(app, ID_FILE_NEW);
    messages.clear();
    Trigger(app, ID_FILE_OPEN);
    EXPECT_EQ(messages, (std::vector<std::string>{failure}));
    EXPECT_TRUE(Rows(app).empty());
    Drop(app, {dir / "in/F12.TXT"});
    EXPECT_EQ(app.Frame()->GetPaneText(2), "1 Files");
    messages.clear();
    Trigger(app, ID_FILE_SAVE);
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(dir.ReadFile("DAMAGED.KAV"), bytes);
    app.Doc()->SetModifiedFlag(false);
    app.ExitInstance();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
