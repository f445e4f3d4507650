/*
 * Turns the text of a run script into dialog answers, a frame time and a list of actions by frame
 * number, then plays them through TheStartupHooks. Parse has to come before Install, which copies
 * the frame time at once; the dialog and frame hooks read the script's lists through the captured
 * pointer whenever they are called. The frame hook passes keys and motion to vxdi, device loss to
 * vxd3d9 and a close message to the render window. It runs before its frame is drawn, so a report
 * or picture shows what the preceding frame left.
 */
#include "ViewerScript.h"

#include <QAbstractButton>
#include <QImage>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "D3D9TestHooks.h"
#include "DInput.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "PlayerController.h"
#include "SetupDialogQt.h"
#include "View.h"
#include "ViewerApp.h"
#include "ViewerGlobals.h"
#include "ViewerStartup.h"

namespace viewer {

namespace {

// Bounds both a frame number and a hold's count, so their sum stays within 2^41 and the key-up
// frame cannot overflow.
constexpr int64_t kMaxFrame = int64_t(1) << 40;

// Base 0 lets the word choose its base: "0x1E" and "30" both give 30, while "010" is octal and
// gives 8. out is written only on success.
bool Number(const std::string& word, int64_t low, int64_t high, int64_t* out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    // errno catches values too large for strtoll, and a character left at end rejects words such
    // as "12x".
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

// Adds to the lists as it goes, so after a false return the entries of the lines before the bad
// one are still there.
bool ViewerScript::Parse(const char* text, size_t size, std::string* error) {
    std::istringstream in(std::string(text, size));
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // The cut comes before the split into words, so a picture's file name cannot contain "#".
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        // Splitting at white space also drops the CR of a CR LF line end. A file name with a blank
        // becomes two words and fails the word count below.
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        auto fail = [&] {
            if (error) *error = "line " + std::to_string(lineNumber) + ": cannot read \"" + line + "\"";
            return false;
        };
        if (w[0] == "dialog" && w.size() == 2 && (w[1] == "ok" || w[1] == "exit")) {
            dialogAnswers.push_back(w[1] == "ok");
            continue;
        }
        if (w[0] == "frametime" && w.size() == 2) {
            char* end = nullptr;
            frameTime = std::strtof(w[1].c_str(), &end);
            // Written as a negated range so that NaN fails too. Zero is refused because a
            // frameTime of 0 means measured time.
            if (*end || !(frameTime > 0.0f && frameTime <= 1.0f)) return fail();
            continue;
        }
        int64_t frame = 0;
        if (w[0] != "at" || w.size() < 3 || !Number(w[1], 0, kMaxFrame, &frame)) return fail();
        int64_t a = 0, b = 0;
        const std::string& verb = w[2];
        if (verb == "press" && w.size() == 4 && Number(w[3], 1, 255, &a)) {
            actions.push_back({frame, ScriptAction::kKeyDown, int32_t(a), 0});
            actions.push_back({frame + 1, ScriptAction::kKeyUp, int32_t(a), 0});
        } else if (verb == "hold" && w.size() == 5 && Number(w[3], 1, 255, &a) && Number(w[4], 1, kMaxFrame, &b)) {
            // "at 5 hold 0x11 20" puts the key down at frame 5 and up at frame 25.
            actions.push_back({frame, ScriptAction::kKeyDown, int32_t(a), 0});
            actions.push_back({frame + b, ScriptAction::kKeyUp, int32_t(a), 0});
        } else if (verb == "move" && w.size() == 5 && Number(w[3], -100000, 100000, &a) &&
                   Number(w[4], -100000, 100000, &b)) {
            actions.push_back({frame, ScriptAction::kMove, int32_t(a), int32_t(b)});
        } else if (verb == "lose" && w.size() == 3) {
            actions.push_back({frame, ScriptAction::kLose, 0, 0});
        } else if (verb == "close" && w.size() == 3) {
            actions.push_back({frame, ScriptAction::kClose, 0, 0});
        } else if (verb == "report" && w.size() == 3) {
            actions.push_back({frame, ScriptAction::kReport, 0, 0});
        } else if (verb == "picture" && w.size() == 4) {
            actions.push_back({frame, ScriptAction::kPicture, 0, 0, w[3]});
        } else {
            return fail();
        }
    }
    return true;
}

namespace {

// Where the last frame left the walk camera and the eye.
void Report(const ViewerApp& app, int64_t frame) {
    float walk[3] = {}, eye[6] = {};
    if (TheWalkCamera)
        for (int i = 0; i < 3; ++i) walk[i] = TheWalkCamera->mPosition[i];
    if (app.mView) app.mView->GetPosOrient(&eye[0], &eye[1], &eye[2], &eye[3], &eye[4], &eye[5]);
    // The view gives the eye's position negated, so the signs are turned back here.
    std::printf("frame %lld walk %.3f %.3f %.3f eye %.3f %.3f %.3f\n", static_cast<long long>(frame), double(walk[0]),
                double(walk[1]), double(walk[2]), double(-eye[0]), double(-eye[1]), double(-eye[2]));
    std::fflush(stdout);
}

// The last presented picture as a PNG file; a message on standard error
// when there is none or it cannot be written.
void SavePicture(const std::string& file) {
    IDirect3DDevice9* device = CurrentPipe ? CurrentPipe->GetD3DDevice() : nullptr;
    const vxd3d9::PresentedFrame frame = device ? vxd3d9::LastPresentedFrame(device) : vxd3d9::PresentedFrame{};
    // QImage only refers to these pixels and does not copy them, so frame must live until the save
    // is done.
    const QImage picture(reinterpret_cast<const uchar*>(frame.pixels.data()), int(frame.width), int(frame.height),
                         qsizetype(frame.width) * 4, QImage::Format_RGB32);
    if (frame.pixels.empty() || !picture.save(QString::fromStdString(file), "PNG"))
        std::fprintf(stderr, "picture %s: nothing presented or the file cannot be written\n", file.c_str());
}

}  // namespace

// The hooks keep a pointer to this script, and a later call to Install replaces them.
void ViewerScript::Install() {
    TheStartupHooks.dialog = [this](SetupDialogQt& dialog) {
        // Past the last answer ok is false, which presses Exit.
        const bool ok = nextDialog < dialogAnswers.size() && dialogAnswers[nextDialog];
        ++nextDialog;
        dialog.Logic().Command(ok ? IDC_SETUP_OK : IDC_SETUP_EXIT);
        // OK without a scene to load is ignored: end the program instead.
        if (dialog.Logic().Result() == 1) dialog.Logic().Command(IDC_SETUP_EXIT);
    };
    TheStartupHooks.frameTime = frameTime;
    TheStartupHooks.beforeFrame = [this](ViewerApp& app, int64_t frame) {
        // Actions due in the same frame run in list order, which is the order of the script's
        // lines. With presses of one key at frames 5 and 6 written in that order, frame 6 sees up,
        // then down. Nothing is removed, so a further scene plays the list again.
        for (const ScriptAction& act : actions) {
            if (act.frame != frame) continue;
            switch (act.kind) {
                case ScriptAction::kKeyDown: vxdi::SetKey(uint8_t(act.a), true); break;
                case ScriptAction::kKeyUp: vxdi::SetKey(uint8_t(act.a), false); break;
                case ScriptAction::kMove: vxdi::AddMotion(act.a, act.b); break;
                case ScriptAction::kLose:
                    if (CurrentPipe && CurrentPipe->GetD3DDevice()) vxd3d9::LoseDevice(CurrentPipe->GetD3DDevice());
                    break;
                case ScriptAction::kReport: Report(app, frame); break;
                case ScriptAction::kPicture: SavePicture(act.file); break;
                case ScriptAction::kClose: {
                    HWND window = nullptr;
                    EngineObject::GetWindowHandles(&window, nullptr, nullptr);
                    // Posted, not sent: the window handles the close when its messages are next
                    // pumped, not inside this hook.
                    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
                    break;
                }
            }
        }
    };
}

}  // namespace viewer
