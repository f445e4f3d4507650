// A walk world over a height field for the walk-camera tests: the ground is
// a function of x and z inside a square, nothing outside it. The probe is the
// player's placed position plus its offset (the tests keep pitch and roll 0).
#pragma once

#include <cmath>
#include <functional>

#include "WalkWorld.h"

struct Pose {
    float x = 0, y = 0, z = 0, pitch = 0, yaw = 0, roll = 0;
};

class WalkTestWorld : public viewer::WalkWorld {
public:
    // ground(x, z) -> height; slope(x, z, normal) fills the face normal.
    std::function<float(float, float)> ground = [](float, float) { return 0.0f; };
    std::function<void(float, float, float*)> slope = [](float, float, float* n) {
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
    };
    float extent = 1000.0f;  // |x| and |z| up to this hold ground
    bool refuse = false;
    bool view = true;
    bool created = false;
    int probes = 0;
    float probe[3] = {};
    Pose player, eye;

    bool CreatePlayer(const float p[3]) override {
        if (refuse) return false;
        created = true;
        for (int i = 0; i < 3; ++i) probe[i] = p[i];
        return true;
    }
    void DeletePlayer() override { created = false; }
    float ProbeGround(float normal[3]) override {
        ++probes;
        const float px = player.x + probe[0], py = player.y + probe[1], pz = player.z + probe[2];
        if (std::fabs(px) > extent || std::fabs(pz) > extent) return -500.0f;
        const float g = ground(px, pz) - py;
        if (std::fabs(g) >= 500.0f) return -500.0f;
        slope(px, pz, normal);
        return g;
    }
    void PlacePlayer(float x, float y, float z, float p, float yw, float r) override { player = {x, y, z, p, yw, r}; }
    void GetPlayerPose(float* x, float* y, float* z, float* p, float* yw, float* r) const override {
        *x = player.x;
        *y = player.y;
        *z = player.z;
        *p = player.pitch;
        *yw = player.yaw;
        *r = player.roll;
    }
    bool HasView() const override { return view; }
    void PlaceView(float x, float y, float z, float p, float yw, float r) override { eye = {-x, -y, -z, p, yw, r}; }
};
