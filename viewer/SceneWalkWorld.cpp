#include "SceneWalkWorld.h"

#include "Instance.h"
#include "PlayerController.h"
#include "Scene.h"
#include "View.h"

namespace viewer {

bool SceneWalkWorld::CreatePlayer(const float* probe) {
    if (!mScene || mPlayer) return mPlayer != nullptr;
    if (mScene->CreateInstance(&mPlayer, "player", INSTF_MOVEABLE) != 0 || !mPlayer) {
        mPlayer = nullptr;
        return false;
    }
    // Shown (so that it is walked and its matrix kept), never drawn.
    mPlayer->SetVisible(1, 0, 0);
    mPlayer->SetMoveable(true);
    mPlayer->SetHatProbes(1, probe);
    return true;
}

void SceneWalkWorld::DeletePlayer() {
    if (mScene && mPlayer) mScene->DeleteInstance(mPlayer);
    mPlayer = nullptr;
}

float SceneWalkWorld::ProbeGround(float* normal) {
    if (!mScene || !mPlayer) return PlayerController::kNoGround;
    // The probe follows the pose placed by the last update, which the render
    // has not yet turned into a world matrix.
    mPlayer->UpdateTransform(true);
    mPlayer->ResetHatHeights(PlayerController::kNoGround);
    mScene->UpdateHatProbes(mPlayer, mPlayer->GetMesh(0));
    return mPlayer->GetHatHeight(0, normal);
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
