/*
 * Tests how loading progress reaches a callback: SetLoadProgress gives the number of steps and the
 * value of a complete load, and StepLoadProgress counts a step and may report it. A forced step is
 * reported at once, while an unforced one is held to the callback's rate in calls per second. The
 * callback and the counts are global, so each test sets them before stepping.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineCore.h"
#include "LoadProgress.h"

namespace {

struct Call {
    bool first;
    float value;
};
// Global because the callback is a plain function with no pointer for the test to pass along.
// SetUp empties it for each test.
std::vector<Call> gCalls;

int Record(bool first, float value) {
    gCalls.push_back({first, value});
    return 0;
}

class LoadProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        ErrorReporter::ClearLastError();
    }
    // Removes the callback, so that a load in a later test doesn't reach Record.
    void TearDown() override { SetLoadProgressCallback(nullptr, 0); }
};

TEST_F(LoadProgressTest, ForcedStepsAlwaysCallAndOthersWaitForTheRate) {
    SetLoadProgressCallback(Record, 8.0f);
    EngineCore::SetLoadProgress(4, 1.0f);
    EngineObject::StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_TRUE(gCalls[0].first);
    EXPECT_FLOAT_EQ(gCalls[0].value, 0.25f);
    EngineObject::StepLoadProgress(false);  // well within 1/8 second of the last call
    EXPECT_EQ(gCalls.size(), 1u);
    EngineObject::StepLoadProgress(true);
    EngineObject::StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 3u);
    // The step that made no call was still counted: the reports are 1/4, 3/4 and 4/4.
    EXPECT_FLOAT_EQ(gCalls[2].value, 1.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_OK);

    EngineObject::StepLoadProgress(true);  // a fifth step of four
    ASSERT_EQ(gCalls.size(), 4u);
    // The value stays at the full 1.0 and doesn't become 1.25; the surplus step is reported as an
    // error instead.
    EXPECT_FLOAT_EQ(gCalls[3].value, 1.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_NOTFOUND);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Total scene callback ins count is incorrect");
}

TEST_F(LoadProgressTest, StepsWithoutACallbackChangeNothing) {
    EngineCore::SetLoadProgress(4, 1.0f);
    SetLoadProgressCallback(nullptr, 8.0f);
    EngineObject::StepLoadProgress(true);
    EngineObject::StepLoadProgress(true);
    SetLoadProgressCallback(Record, 8.0f);
    EngineObject::StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    // The two steps taken without a callback were not counted, so this is step 1 of 4. Otherwise
    // the value would be 0.75.
    EXPECT_FLOAT_EQ(gCalls[0].value, 0.25f);
}

TEST_F(LoadProgressTest, ALoadOfNoStepsIsComplete) {
    SetLoadProgressCallback(Record, 8.0f);
    EngineCore::SetLoadProgress(0, 2.0f);
    EngineObject::StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_FLOAT_EQ(gCalls[0].value, 2.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_NOTFOUND);
    // A negative number of steps behaves like zero: the first step already reports the full value,
    // without a division by the count.
    EngineCore::SetLoadProgress(-3, 1.0f);
    EngineObject::StepLoadProgress(true);
    EXPECT_FLOAT_EQ(gCalls[1].value, 1.0f);
}

TEST_F(LoadProgressTest, RateOfZeroLetsOnlyForcedStepsThrough) {
    SetLoadProgressCallback(Record, 0.0f);
    EngineCore::SetLoadProgress(100, 1.0f);
    EngineObject::StepLoadProgress(true);
    for (int i = 0; i < 20; ++i) EngineObject::StepLoadProgress(false);
    // Installing the callback again doesn't restart the count, and a negative rate holds back
    // unforced steps just as zero does.
    SetLoadProgressCallback(Record, -4.0f);
    EngineObject::StepLoadProgress(false);
    ASSERT_EQ(gCalls.size(), 1u);
    EngineObject::StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 2u);
    // Steps held back are counted: 1 forced + 20 + 1 unforced + 1 forced = 23 of 100.
    EXPECT_FLOAT_EQ(gCalls[1].value, 0.23f);
}

TEST_F(LoadProgressTest, UnforcedStepBeforeAnyForcedOneMakesNoCall) {
    // This rate allows a call every millionth of a second, so the waiting time plays practically
    // no part.
    SetLoadProgressCallback(Record, 1000000.0f);
    EngineCore::SetLoadProgress(2, 1.0f);
    EngineObject::StepLoadProgress(false);
    EXPECT_TRUE(gCalls.empty() || !gCalls[0].first);
}

}  // namespace
