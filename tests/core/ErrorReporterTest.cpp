#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "EngineState.h"
#include "ErrorReporter.h"

namespace {
struct Received {
    int32_t code;
    std::string text;
};
std::vector<Received> gReceived;
void Record(int32_t code, const char* text) {
    gReceived.push_back({code, text});
}

class ErrorReporterTest : public ::testing::Test {
protected:
    void SetUp() override { gReceived.clear(); }
    void TearDown() override { ErrorReporter::SetErrorCallback(nullptr, ErrorReporter::kInitialMask); }
};
}  // namespace

TEST_F(ErrorReporterTest, ReportRecordsCodeAndFormattedText) {
    ErrorReporter::ReportError(-2, "Could not locate file %s", "A.TXT");
    int32_t code = 0;
    char text[ErrorReporter::kTextSize];
    ErrorReporter::GetLastError(&code, text);
    EXPECT_EQ(code, -2);
    EXPECT_STREQ(text, "Could not locate file A.TXT");
    ErrorReporter::GetLastError(nullptr, nullptr);  // both outputs optional
}

TEST_F(ErrorReporterTest, MaskAdmitsWholeValuesOnly) {
    struct Case {
        int32_t mask;
        int32_t code;
        bool passes;
    } cases[] = {
        {-16, -1, false}, {-32, -1, true},  {-32, -2, false}, {-64, -2, true},   {-64, -3, false},
        {-128, -3, true}, {-96, -1, false}, {-128, 0, false}, {-128, -4, false},
    };
    for (const Case& c : cases) {
        gReceived.clear();
        ErrorReporter::SetErrorCallback(Record, c.mask);
        ErrorReporter::ReportError(c.code, "e%d", c.code);
        ErrorReporter::DispatchLastError();
        EXPECT_EQ(gReceived.size(), c.passes ? 1u : 0u) << "mask " << c.mask << " code " << c.code;
    }
}

TEST_F(ErrorReporterTest, DispatchDoesNotClearAndRepeats) {
    ErrorReporter::SetErrorCallback(Record, -32);
    ErrorReporter::ReportError(-1, "boom");
    ErrorReporter::DispatchLastError();
    ErrorReporter::DispatchLastError();
    ASSERT_EQ(gReceived.size(), 2u);
    EXPECT_EQ(gReceived[1].text, "boom");
    EXPECT_EQ(ErrorReporter::LastErrorCode(), -1);
}

// A caller that passes a failure on can tell whether the callback has had
// it: a dispatch that reached the callback says so until the next report
// or clear.
TEST_F(ErrorReporterTest, TheSlotTellsWhetherTheCallbackHadIt) {
    ErrorReporter::SetErrorCallback(Record, -32);
    ErrorReporter::ReportError(-2, "not found");
    ErrorReporter::DispatchLastError();  // the mask keeps it back
    EXPECT_FALSE(LastErrorDispatched());
    ErrorReporter::ReportError(-1, "boom");
    EXPECT_FALSE(LastErrorDispatched());
    ErrorReporter::DispatchLastError();
    EXPECT_TRUE(LastErrorDispatched());
    ErrorReporter::ReportError(-1, "again");
    EXPECT_FALSE(LastErrorDispatched());
    ErrorReporter::DispatchLastError();
    ErrorReporter::ClearLastError();
    EXPECT_FALSE(LastErrorDispatched());
}

TEST_F(ErrorReporterTest, ConstructingAnObjectForgetsTheError) {
    ErrorReporter::ReportError(-1, "old");
    ErrorReporter fresh;
    (void)fresh;
    EXPECT_EQ(ErrorReporter::LastErrorCode(), 0);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "");
}

TEST_F(ErrorReporterTest, LongTextIsCutInsideTheSlot) {
    std::string longText(5000, 'x');
    ErrorReporter::ReportError(-1, "%s", longText.c_str());
    EXPECT_EQ(std::string(ErrorReporter::LastErrorText()).size(), 1023u);
}

namespace {
// A callback that, as a message box owner might, builds an engine object
// before it reads the text it was given.
void CreateThenRecord(int32_t code, const char* text) {
    ErrorReporter made;
    (void)made;
    gReceived.push_back({code, text});
}
}  // namespace

TEST_F(ErrorReporterTest, CallbackThatCreatesAnObjectStillSeesTheText) {
    ErrorReporter::SetErrorCallback(CreateThenRecord, -32);
    ErrorReporter::ReportError(-1, "Could not open %s", "SCENE.SCN");
    ErrorReporter::DispatchLastError();
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].code, -1);
    EXPECT_EQ(gReceived[0].text, "Could not open SCENE.SCN");
}

// Work on a helper thread reports into a record of its own; the engine-wide
// slot changes only when the record is applied, and then as the work left
// it: its last report, or cleared, or not at all when it did neither.
TEST_F(ErrorReporterTest, RedirectedReportsWaitInTheirRecord) {
    struct Case {
        const char* what;
        void (*work)();
        int32_t code;
        const char* text;
    } cases[] = {
        {"last report wins",
         [] {
             ErrorReporter::ReportError(-1, "first %s", "A");
             ErrorReporter::ReportError(-2, "second %s", "B");
         },
         -2, "second B"},
        {"cleared", [] { ErrorReporter::ClearLastError(); }, 0, ""},
        {"untouched", [] {}, -1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorReporter::ReportError(-1, "before");
        ErrorRecord record;
        std::thread([&] {
            ErrorRedirect redirect(record);
            c.work();
            if (record.touched) {
                EXPECT_STREQ(ErrorReporter::LastErrorText(), c.text);  // the thread reads its own
            }
        }).join();
        EXPECT_STREQ(ErrorReporter::LastErrorText(), "before");
        record.Apply();
        EXPECT_EQ(ErrorReporter::LastErrorCode(), c.code);
        EXPECT_STREQ(ErrorReporter::LastErrorText(), c.text);
    }
    // The redirect ends with its scope.
    {
        ErrorRecord record;
        ErrorRedirect redirect(record);
        ErrorReporter::ReportError(-1, "inside");
    }
    ErrorReporter::ReportError(-3, "outside");
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "outside");
}
