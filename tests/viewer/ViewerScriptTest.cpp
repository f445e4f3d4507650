// The viewer's run scripts: what each line becomes, and lines refused.
#include <gtest/gtest.h>

#include <string>

#include "ViewerScript.h"

using viewer::ScriptAction;
using viewer::ViewerScript;

namespace {

// A press or a hold becomes two entries, a key-down and a key-up: the press at 10 releases at 11,
// and the hold at 20 for 30 frames releases at 20 + 30 = 50. Entries stay in script order and are
// not sorted by frame, so the move at 5 follows the release at 50.
TEST(ViewerScript, LinesBecomeActions) {
    const std::string text =
        "# a walk\n"
        "dialog ok\n"
        "dialog exit\n"
        "frametime 0.05\n"
        "at 10 press 0x3B\n"
        "at 20 hold 200 30   # up arrow\n"
        "at 5 move -4 7\n"
        "at 40 lose\n"
        "at 50 close\n"
        "at 60 report\n"
        "at 70 picture shot.png\n";
    ViewerScript s;
    std::string error;
    ASSERT_TRUE(s.Parse(text.data(), text.size(), &error)) << error;
    EXPECT_EQ(s.dialogAnswers, (std::vector<bool>{true, false}));
    // The comparison is exact, so the parsed text must give the very float that the literal 0.05f
    // does.
    EXPECT_EQ(s.frameTime, 0.05f);
    const struct {
        int64_t frame;
        ScriptAction::Kind kind;
        int32_t a, b;
    } expected[] = {{10, ScriptAction::kKeyDown, 0x3B, 0}, {11, ScriptAction::kKeyUp, 0x3B, 0},
                    {20, ScriptAction::kKeyDown, 200, 0},  {50, ScriptAction::kKeyUp, 200, 0},
                    {5, ScriptAction::kMove, -4, 7},       {40, ScriptAction::kLose, 0, 0},
                    {50, ScriptAction::kClose, 0, 0},      {60, ScriptAction::kReport, 0, 0},
                    {70, ScriptAction::kPicture, 0, 0}};
    // The sizes must match before the loop, which indexes the expected table by the action's
    // position.
    ASSERT_EQ(s.actions.size(), std::size(expected));
    for (size_t i = 0; i < s.actions.size(); ++i) {
        EXPECT_EQ(s.actions[i].frame, expected[i].frame) << i;
        EXPECT_EQ(s.actions[i].kind, expected[i].kind) << i;
        EXPECT_EQ(s.actions[i].a, expected[i].a) << i;
        EXPECT_EQ(s.actions[i].b, expected[i].b) << i;
    }
    EXPECT_EQ(s.actions.back().file, "shot.png");
}

TEST(ViewerScript, RefusesWhatItCannotRead) {
    // The key cases sit just outside the accepted ends: 0 and 256 are refused. The others cover
    // missing, surplus and malformed arguments.
    const char* bad[] = {"dialog maybe",  "at x press 1",    "at 1 press 0", "at 1 press 256", "at -1 lose",
                         "at 1 hold 5",   "at 1 fly",        "walk",         "at 1 press 1 2", "at 1 hold 5 0",
                         "at 1 report 2", "frametime 0",     "frametime 2",  "frametime",      "frametime 0.1s",
                         "at 1 picture",  "at 1 picture a b"};
    for (const char* line : bad) {
        ViewerScript s;
        std::string error;
        const std::string text = std::string("dialog ok\n") + line + "\n";
        EXPECT_FALSE(s.Parse(text.data(), text.size(), &error)) << line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
