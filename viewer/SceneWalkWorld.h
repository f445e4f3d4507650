// The walk camera's hold on a loaded scene: the "player" instance with its
// height probe, which finds the ground among the scene's height targets, and
// the view it places.
#pragma once

#include "WalkWorld.h"

class Scene;
class Instance;
class View;

namespace viewer {

class SceneWalkWorld : public WalkWorld {
public:
    SceneWalkWorld(Scene* scene, View* view) : mScene(scene), mView(view) {}

    bool CreatePlayer(const float probe[3]) override;
    void DeletePlayer() override;
    float ProbeGround(float normal[3]) override;
    void PlacePlayer(float x, float y, float z, float pitch, float yaw, float roll) override;
    void GetPlayerPose(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const override;
    bool HasView() const override { return mView != nullptr; }
    void PlaceView(float x, float y, float z, float pitch, float yaw, float roll) override;

private:
    Scene* mScene;
    View* mView;
    Instance* mPlayer = nullptr;
};

}  // namespace viewer
