/*
 * Drives the load progress counter through a recording callback and checks which steps reach it
 * and with what value. SetLoadProgress fixes the number of steps and the final value,
 * StepLoadProgress advances the count and may call back with the share reached, and gCalls keeps
 * those calls in order. Callback and error slot outlive a test, so the fixture clears the error
 * before each one and removes the callback after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ErrorReporter.h"
#include "LoadProgress.h"

namespace {

struct Call {
    bool first;
    float value;
};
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
    void TearDown() override { SetLoadProgressCallback(nullptr, 0); }
};

TEST_F(LoadProgressTest, ForcedStepsAlwaysCallAndOthersWaitForTheRate) {
    SetLoadProgressCallback(Record, 8.0f);
    SetLoadProgress(4, 1.0f);
    StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_TRUE(gCalls[0].first);
    EXPECT_FLOAT_EQ(gCalls[0].value, 0.25f);
    StepLoadProgress(false);  // well within 1/8 second of the last call
    EXPECT_EQ(gCalls.size(), 1u);
    StepLoadProgress(true);
    StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 3u);
    // Three calls but four counted steps: the one held back by the rate still advances the count,
    // so the value is 4/4, not 3/4.
    EXPECT_FLOAT_EQ(gCalls[2].value, 1.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_OK);

    StepLoadProgress(true);  // a fifth step of four
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_FLOAT_EQ(gCalls[3].value, 1.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_NOTFOUND);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Total scene callback ins count is incorrect");
}

TEST_F(LoadProgressTest, StepsWithoutACallbackChangeNothing) {
    SetLoadProgress(4, 1.0f);
    SetLoadProgressCallback(nullptr, 8.0f);
    StepLoadProgress(true);
    StepLoadProgress(true);
    SetLoadProgressCallback(Record, 8.0f);
    // Steps taken without a callback are not counted, so this is the first of four and gives 1/4.
    StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_FLOAT_EQ(gCalls[0].value, 0.25f);
}

TEST_F(LoadProgressTest, ALoadOfNoStepsIsComplete) {
    SetLoadProgressCallback(Record, 8.0f);
    SetLoadProgress(0, 2.0f);
    StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 1u);
    // With a total of zero or less, a step yields the full value and is reported as one too many.
    EXPECT_FLOAT_EQ(gCalls[0].value, 2.0f);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_NOTFOUND);
    SetLoadProgress(-3, 1.0f);
    StepLoadProgress(true);
    EXPECT_FLOAT_EQ(gCalls[1].value, 1.0f);
}

TEST_F(LoadProgressTest, RateOfZeroLetsOnlyForcedStepsThrough) {
    SetLoadProgressCallback(Record, 0.0f);
    SetLoadProgress(100, 1.0f);
    StepLoadProgress(true);
    for (int i = 0; i < 20; ++i) StepLoadProgress(false);
    SetLoadProgressCallback(Record, -4.0f);
    StepLoadProgress(false);
    ASSERT_EQ(gCalls.size(), 1u);
    StepLoadProgress(true);
    ASSERT_EQ(gCalls.size(), 2u);
    // 1 + 20 + 1 + 1 = 23 of 100 steps; installing the callback again did not restart the count.
    EXPECT_FLOAT_EQ(gCalls[1].value, 0.23f);
}

TEST_F(LoadProgressTest, UnforcedStepBeforeAnyForcedOneMakesNoCall) {
    SetLoadProgressCallback(Record, 1000000.0f);
    SetLoadProgress(2, 1.0f);
    StepLoadProgress(false);
    EXPECT_TRUE(gCalls.empty() || !gCalls[0].first);
}

}  // namespace
