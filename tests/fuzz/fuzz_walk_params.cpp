// Fuzzes the walk camera's parameter file reader, then runs the camera a few
// frames with what was read, over a flat ground, so that values the file can
// set (NaN, infinities, huge rates) are seen to do no harm beyond odd motion.
#include <cstdint>

#include "PlayerController.h"
#include "WalkWorld.h"

namespace {

class FlatWorld : public viewer::WalkWorld {
public:
    bool CreatePlayer(const float p[3]) override {
        probeY = p[1];
        return true;
    }
    void DeletePlayer() override {}
    float ProbeGround(float normal[3]) override {
        normal[0] = 0;
        normal[1] = 1;
        normal[2] = 0;
        return -(y + probeY);
    }
    void PlacePlayer(float, float py, float, float, float, float) override { y = py; }
    void GetPlayerPose(float* x, float* py, float* z, float* p, float* yw, float* r) const override {
        *x = *z = *p = *yw = *r = 0;
        *py = y;
    }
    bool HasView() const override { return true; }
    void PlaceView(float, float, float, float, float, float) override {}

private:
    float y = 0, probeY = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FlatWorld world;
    viewer::PlayerController pc;
    pc.Init(&world);
    pc.ReadParamsText(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < 4; ++i) {
        pc.Look(0.1f, 0.2f, 0.0f);
        pc.Update(0.1f, 1.0f, 0.5f, -1.0f);
    }
    for (const viewer::BobWave& w : pc.mWaves)
        if (w.function > viewer::BobWave::kCos) __builtin_trap();
    return 0;
}
