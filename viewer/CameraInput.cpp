#include "CameraInput.h"

namespace viewer {

CameraInput TheCameraInput;

}  // namespace viewer
