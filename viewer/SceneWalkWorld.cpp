#include "SceneWalkWorld.h"

#include "Instance.h"
#include "PlayerController.h"
#include "Scene.h"
#include "View.h"
#include "ViewerApp.h"

namespace viewer {

namespace {
constexpr uint32_t kMoveableHidden = 0x100000 | 0x40000;  // moveable, not rendered
}

bool SceneWalkWorld::CreatePlayer(const float*) {
    if (!mScene || mPlayer) return mPlayer != nullptr;
    return mScene->CreateInstance(&mPlayer, "player", kMoveableHidden) == 0 && mPlayer;
}

void SceneWalkWorld::DeletePlayer() {
    if (mScene && mPlayer) mScene->DeleteInstance(mPlayer);
    mPlayer = nullptr;
}

float SceneWalkWorld::ProbeGround(float*) {
    ReportNotBuilt("ground probes (the walk camera stays on the height-0 plane)");
    return PlayerController::kNoGround;
}

void SceneWalkWorld::PlacePlayer(float x, float y, float z, float pitch, float yaw, float roll) {
    if (mPlayer) mPlayer->SetPosOrient(x, y, z, pitch, yaw, roll);
}

void SceneWalkWorld::GetPlayerPose(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const {
    if (mPlayer) {
        mPlayer->GetPosOrient(x, y, z, pitch, yaw, roll);
        return;
    }
    *x = *y = *z = *pitch = *yaw = *roll = 0.0f;
}

void SceneWalkWorld::PlaceView(float x, float y, float z, float pitch, float yaw, float roll) {
    if (mView) mView->SetPosOrient(x, y, z, pitch, yaw, roll);
}

}  // namespace viewer
