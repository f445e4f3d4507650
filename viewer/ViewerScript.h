// A scripted run of the viewer program, for tests and demonstrations: the
// answers to the setup dialog and what happens at given frames. One command
// a line; "#" starts a comment:
//
//   dialog ok|exit          answers the next showing of the setup dialog
//   frametime SECONDS       every frame advances the scene by SECONDS (0 to
//                           1), however long it took: runs that move the
//                           camera end in the same place on any machine
//   at N press KEY          KEY (a scan code, 0x.. or decimal) down at frame
//                           N, up at frame N + 1
//   at N hold KEY COUNT     down at frame N, up at frame N + COUNT
//   at N move DX DY         relative mouse motion at frame N
//   at N lose               the device is lost at frame N
//   at N close              the render window's close box at frame N
//   at N report             prints the walk camera's position and the eye
//                           (the current view's, un-negated) on standard
//                           output: "frame N walk X Y Z eye X Y Z"
//   at N picture FILE       writes the picture the last frame presented, as
//                           the window showed it, to FILE (PNG)
//
// Frames count from 0 in each scene. A dialog beyond the answers given is
// answered Exit, so a script always ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

struct ScriptAction {
    enum Kind { kKeyDown, kKeyUp, kMove, kLose, kClose, kReport, kPicture };
    int64_t frame = 0;
    Kind kind = kKeyDown;
    int32_t a = 0, b = 0;
    std::string file = {};  // kPicture
};

struct ViewerScript {
    std::vector<bool> dialogAnswers;  // true: OK
    float frameTime = 0.0f;           // 0: each frame's measured time
    std::vector<ScriptAction> actions;

    // False with a message naming the line when the text is not a script.
    bool Parse(const char* text, size_t size, std::string* error);
    // Sets TheStartupHooks to play this script. The script must outlive the
    // run.
    void Install();

    size_t nextDialog = 0;
};

}  // namespace viewer
