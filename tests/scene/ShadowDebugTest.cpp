// The shadow statistics bars on the reference device: three bars on one row
// in units of the width over the listed shadow objects, drawn over each
// other (attempts, then drawn, then maps), and the counts restarting.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "Scene.h"
#include "SceneTestSupport.h"
#include "ShadowObject.h"

namespace {

class ShadowDebugTest : public SceneOnDeviceTest {
protected:
    uint32_t At(const vxtest::Picture& p, int x, int y) const { return p.At(x, y) & 0xFFFFFF; }
    vxtest::Picture Draw(int32_t x, int32_t y, int32_t width) {
        EXPECT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        mScene.DrawShadowDebug(x, y, width, EngineObject::GetScreenSurface(), nullptr);
        Pipe()->Present();
        return vxtest::PresentedPicture(Device());
    }
};

}  // namespace

TEST_F(ShadowDebugTest, BarsInUnitsOfTheListedShadows) {
    // Four listed shadows and a width of 200: 50 pixels a unit.
    for (int i = 0; i < 3; ++i) mScene.mStaticShadows.Add(new ShadowObject, true);
    mScene.mDynamicShadows.Add(new ShadowObject, true);
    ShadowStats = {7, 2, 1};
    const int32_t x = 100, y = 40, width = 200, height = 12;  // no font: 12 rows from y
    const vxtest::Picture p = Draw(x, y, width);
    struct Probe {
        int px;
        uint32_t rgb;
    };
    const Probe row[] = {{x, 0xF00000},           {x + 49, 0xF00000},  // maps: 1 unit, on top
                         {x + 50, 0x0000F0},      {x + 99, 0x0000F0},  // drawn: 2 units
                         {x + 100, 0x00F000},     {x + width - 1, 0x00F000},  // attempts: the whole width
                         {x + width, 0x000000},   {x - 1, 0x000000}};
    for (const Probe& probe : row) {
        EXPECT_EQ(At(p, probe.px, y), probe.rgb) << probe.px;
        EXPECT_EQ(At(p, probe.px, y + height - 1), probe.rgb) << probe.px;
    }
    EXPECT_EQ(At(p, x + 10, y - 1), 0u);
    EXPECT_EQ(At(p, x + 10, y + height), 0u);
    // The counts restart: the next call has only the full first bar.
    EXPECT_EQ(ShadowStats.updateAttempts, 0);
    EXPECT_EQ(ShadowStats.shadowsDrawn, 0);
    EXPECT_EQ(ShadowStats.mapsRendered, 0);
    const vxtest::Picture q = Draw(x, y, width);
    EXPECT_EQ(At(q, x, y), 0x00F000u);
}

TEST_F(ShadowDebugTest, WithoutListedShadowsOnlyTheFirstBar) {
    ShadowStats = {3, 5, 5};
    const vxtest::Picture p = Draw(10, 10, 100);
    EXPECT_EQ(At(p, 10, 10), 0x00F000u);
    EXPECT_EQ(At(p, 109, 21), 0x00F000u);
    EXPECT_EQ(At(p, 110, 10), 0u);
    EXPECT_EQ(ShadowStats.updateAttempts, 0);
}
