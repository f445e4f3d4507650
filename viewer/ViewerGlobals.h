// The viewer's program-wide state: made by the start-up, read by the setup
// dialog, the render window and the application object.
#pragma once

#include <cstdint>

class EngineCore;
class Scene;

namespace viewer {

class PlayerController;

// The engine core, while the program runs.
extern EngineCore* TheEngineCore;
// The walk camera; it lives for the whole run.
extern PlayerController* TheWalkCamera;
// The scene of the running setup cycle, or null.
extern Scene* TheScene;
// 1 while the render window (in a window, not full screen) lacks the
// keyboard focus: the frame then does nothing.
extern bool TheFocusLost;

}  // namespace viewer
