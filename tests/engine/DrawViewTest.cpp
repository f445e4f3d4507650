// What drawing a view sends the device, read from the device's call log:
// the background buckets' planes and the view's own restored, the fog
// switch, the mirror pass's culling, the outline pass's states, and a
// failed strip draw reported rather than asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "D3D9TestHooks.h"
#include "Instance.h"
#include "Light.h"
#include "VertexShader.h"
#include "Mesh.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

// Builds the argument text the call log holds for a SetRenderState call, so a test can compare
// whole strings: both numbers in decimal, parted by a comma and a space. D3DRS_ZENABLE is 7, so
// State(D3DRS_ZENABLE, 0) gives "7, 0".
std::string State(D3DRENDERSTATETYPE state, uint32_t value) {
    return std::to_string(int(state)) + ", " + std::to_string(value);
}

// Each test loads a small scene, renders it through LoggedFrame and then asks Count and IndexOf
// about the resulting strings. What is tested is mostly order: a state has effect on a draw only
// if its entry stands before that draw's.
class DrawViewTest : public AuthoredSceneTest {
protected:
    // The render-state and draw calls of one frame, in order.
    std::vector<std::string> LoggedFrame() {
        // The log is emptied before logging starts, so calls made while loading or in an earlier
        // frame don't shift the indexes. Logging stops again before the log is read.
        vxd3d9::ClearCallLog();
        vxd3d9::SetCallLogging(true);
        mScene->Render(false);
        vxd3d9::SetCallLogging(false);
        std::vector<std::string> calls;
        // Other device calls are dropped, so an index gives the order among these three kinds
        // only, not a position in the whole log.
        for (const vxd3d9::CallRecord& r : vxd3d9::CallLog()) {
            if (r.method == "IDirect3DDevice9::SetRenderState") calls.push_back("state " + r.arguments);
            if (r.method == "IDirect3DDevice9::DrawIndexedPrimitive") calls.push_back("draw");
            if (r.method == "IDirect3DDevice9::SetPixelShader") calls.push_back("pixel shader " + r.arguments);
        }
        return calls;
    }
    static int Count(const std::vector<std::string>& calls, const std::string& what) {
        return int(std::count(calls.begin(), calls.end(), what));
    }
    // Gives -1 when the text is not found. That is below every real index, so a "comes before"
    // check alone doesn't prove presence. A from of -1 becomes the largest size_t, the loop
    // doesn't run, and the result is -1 again.
    static int IndexOf(const std::vector<std::string>& calls, const std::string& what, int from = 0) {
        for (size_t i = size_t(from); i < calls.size(); ++i)
            if (calls[i] == what) return int(i);
        return -1;
    }
};

TEST_F(DrawViewTest, BackgroundBucketsUseTheirOwnPlanesAndTheViewKeepsItsFarChoice) {
    // A background quad (drawn without depth test) beyond the view's far
    // plane of 100: the buckets 0 and 1 draw with planes 1 and 10000.
    Load({"BACK.VXR", {{-20.0f, -20.0f, 20.0f, 20.0f, 50.0f, 0xFF808080u}}}, {{"SKY", 0x100}});
    mView->SetClipPlanes(2.0f, 60.0f, VIEWF_INFINITEFAR);
    const std::vector<std::string> calls = LoggedFrame();
    EXPECT_EQ(Count(calls, "draw"), 1);
    // Presence is checked by itself, because a missing entry (-1) would also satisfy the "before
    // the draw" check that follows.
    EXPECT_NE(IndexOf(calls, "state " + State(D3DRS_ZENABLE, 0)), -1);
    EXPECT_LT(IndexOf(calls, "state " + State(D3DRS_ZENABLE, 0)), IndexOf(calls, "draw"));
    // IndexOf returns the first match, so this also demands that no depth-test enable was logged
    // ahead of the background draw.
    EXPECT_GT(IndexOf(calls, "state " + State(D3DRS_ZENABLE, 1)), IndexOf(calls, "draw"));
    // Afterwards the view has its own planes and its own infinite-far bit.
    EXPECT_EQ(mView->GetNearClip(), 2.0f);
    EXPECT_EQ(mView->GetFarClip(), 60.0f);
    EXPECT_TRUE(mView->Flags() & VIEWF_INFINITEFAR);
    // The second frame runs with the bit off. The first frame alone could not tell a restored bit
    // from one that drawing the background had left set.
    mView->SetClipPlanes(2.0f, 60.0f, 0);
    LoggedFrame();
    EXPECT_FALSE(mView->Flags() & VIEWF_INFINITEFAR);
}

TEST_F(DrawViewTest, FogIsSwitchedPerBucketAndOffAfterTheView) {
    Load({"FOGGY.VXR", {{-1.0f, -1.0f, 1.0f, 1.0f, 8.0f, 0xFFFF0000u}}}, {{"PLAIN"}});
    mScene->SetFogMode(FOG_LINEAR);
    mScene->SetFogIn(5.0f);
    mScene->SetFogOut(25.0f);
    const std::vector<std::string> calls = LoggedFrame();
    const int on = IndexOf(calls, "state " + State(D3DRS_FOGENABLE, 1));
    const int drawn = IndexOf(calls, "draw");
    // Stops the test here if fog was never switched on. It also guarantees that the loop below
    // finds at least one fog entry, so lastFog is a valid index.
    ASSERT_NE(on, -1);
    EXPECT_LT(on, drawn);
    int lastFog = -1;
    // Keeps the last fog switch of either value. The comma in the prefix ends the state number, so
    // a longer number with the same first digits can't match.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind("state " + std::to_string(int(D3DRS_FOGENABLE)) + ",", 0) == 0) lastFog = int(i);
    EXPECT_EQ(calls[size_t(lastFog)], "state " + State(D3DRS_FOGENABLE, 0)) << "fog off after the view";
    EXPECT_GT(lastFog, drawn);
}

TEST_F(DrawViewTest, AMirroredStripIsDrawnTwiceFirstWithTheOppositeCulling) {
    ASSERT_NE(LoadMirroredQuad(), nullptr);
    LoggedFrame();  // the view sets its culling
    // Read only after a frame has run, since the view sets the pipe's culling while it draws.
    const uint32_t ownCull = uint32_t(Pipe()->mCullMode);
    // The mirror pass is recognised below by its counter-clockwise entry. If the view's own mode
    // were the same, the two passes could not be told apart.
    ASSERT_NE(ownCull, uint32_t(D3DCULL_CCW)) << "an ordinary view culls clockwise";
    const std::vector<std::string> calls = LoggedFrame();
    // One quad gives two draws here: the mirror pass and the ordinary one.
    ASSERT_EQ(Count(calls, "draw"), 2);
    const int first = IndexOf(calls, "draw"), second = IndexOf(calls, "draw", first + 1);
    const int ccw = IndexOf(calls, "state " + State(D3DRS_CULLMODE, D3DCULL_CCW));
    // The search starts at the mirror pass's entry, so the same mode set earlier in the frame
    // isn't taken for the restore. The order required is: counter-clockwise, first draw, own mode,
    // second draw. If ccw were -1, back would be -1 too and the checks below would fail.
    const int back = IndexOf(calls, "state " + State(D3DRS_CULLMODE, ownCull), ccw);
    EXPECT_LT(ccw, first);
    EXPECT_GT(back, first);
    EXPECT_LT(back, second);
    // The pipe's own record of the culling must agree with what the device was last told, not just
    // the log.
    EXPECT_EQ(uint32_t(Pipe()->mCullMode), ownCull);
}

TEST_F(DrawViewTest, TheOutlineIsAWhiteWireframeWithoutPixelShader) {
    Instance* instance = Load({"OUTLINE.VXR", {{-1.0f, -1.0f, 1.0f, 1.0f, 8.0f, 0xFF204080u}}}, {{"PLAIN"}});
    ASSERT_NE(instance, nullptr);
    instance->GetMesh(0)->SetDisplayFlags(MESHDA_OUTLINE);
    const std::vector<std::string> calls = LoggedFrame();
    // The quad has one ordinary draw and one for the outline, so the outline's states are looked
    // for around the second draw.
    ASSERT_EQ(Count(calls, "draw"), 2);
    const int wire = IndexOf(calls, "state " + State(D3DRS_FILLMODE, D3DFILL_WIREFRAME));
    const int second = IndexOf(calls, "draw", IndexOf(calls, "draw") + 1);
    EXPECT_LT(wire, second);
    // The outline's white comes from the texture factor, whose alpha byte is zero here.
    EXPECT_LT(IndexOf(calls, "state " + State(D3DRS_TEXTUREFACTOR, 0x00FFFFFF)), second);
    // A null shader pointer appears in the log as 0. Without a pixel shader the device uses its
    // fixed texture stages, which can read the texture factor.
    EXPECT_LT(IndexOf(calls, "pixel shader 0"), second);
    // Searching from wire skips any solid fill set before the outline. If wire were -1 nothing
    // would be found, and this check would fail as well.
    EXPECT_GT(IndexOf(calls, "state " + State(D3DRS_FILLMODE, D3DFILL_SOLID), wire), second);
}

TEST_F(DrawViewTest, AFailedStripDrawIsReportedAndTheFrameGoesOn) {
    Load({"TWO.VXR", {{-2.0f, -1.0f, -0.5f, 1.0f, 8.0f, 0xFFFF0000u}, {0.5f, -1.0f, 2.0f, 1.0f, 8.0f, 0xFF00FF00u}}},
         {{"PLAIN"}});
    LoggedFrame();  // uploads
    vxd3d9::InjectFailure("DrawIndexedPrimitive", 1, D3DERR_INVALIDCALL);
    // Cleared after the warm-up frame, so the text read below can only come from the logged one.
    ErrorReporter::ClearLastError();
    const std::vector<std::string> calls = LoggedFrame();
    // The log holds attempted calls, the failed one included. Two entries therefore mean that the
    // loop over the strips went on after the error.
    EXPECT_EQ(Count(calls, "draw"), 2) << "the second strip is still drawn";
    EXPECT_NE(LastText().find("not drawn"), std::string::npos) << LastText();
    // Injected failures belong to the hooks rather than to this fixture, so they are cleared
    // before another test draws.
    vxd3d9::ClearInjectedFailures();
}

}  // namespace

namespace {

TEST_F(DrawViewTest, OmniLightsOfAnInstanceReachTheLightRegisters) {
    // An omni light at (1, 2, 6), range 10, diffuse (255, 128, 0) at
    // intensity 0.5 near a receiving quad: c72 = (1, 2, 6, 10^2), c84 = the
    // colour scaled by the intensity twice, 1 / 10; the other seven zero.
    Instance* instance =
        Load({"LIT.VXR", {{-1.0f, -1.0f, 1.0f, 1.0f, 8.0f, 0xFFFFFFFFu}}, MESHF_OMNILIGHTS}, {{"PLAIN"}});
    ASSERT_NE(instance, nullptr);
    Light* light = nullptr;
    ASSERT_EQ(mScene->CreateLight(&light, "LAMP", LIGHT_OMNI, 0), VX_OK) << LastText();
    light->SetPosition(1.0f, 2.0f, 6.0f);
    light->SetRange(10.0f);
    light->SetColor(LIGHT_DIFFUSE, 255, 128, 0);
    light->SetIntensity(LIGHT_DIFFUSE, 0.5f);
    light->SetActive(true);
    light->UpdateWorld(nullptr, true);
    // Rendering is what gives the instance its light; the count of 1 below is read after it.
    mScene->Render(false);
    ASSERT_EQ(instance->GetNumLights(), 1);

    VertexShader shader;
    shader.SetConstantFlags(VSC_OMNILIGHT, nullptr);
    SetSceneShaderConstants(mScene, mView);
    MeshStrip* strip = instance->GetMesh(0)->GetStrip(0);
    EXPECT_EQ(shader.SetConstants(mView, strip, false), 1);
    // Eight registers of four floats, one register for each light slot. The single light fills
    // r[0] to r[3], and r[4] to r[31] belong to the seven empty slots.
    float r[4 * 8] = {};
    Device()->GetVertexShaderConstantF(72, r, 8);
    const float position[4] = {1.0f, 2.0f, 6.0f, 100.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], position[i]) << i;
    for (int i = 4; i < 32; ++i) EXPECT_EQ(r[i], 0.0f) << i;
    Device()->GetVertexShaderConstantF(84, r, 8);
    float red = 0, green = 0, blue = 0;
    light->GetScaledColor(LIGHT_DIFFUSE, &red, &green, &blue);
    // GetScaledColor has already multiplied by the intensity, so the factor 0.5 here is the second
    // scaling. The fourth value is 1 / range = 1 / 10.
    const float colour[4] = {red * 0.5f, green * 0.5f, blue * 0.5f, 0.1f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], colour[i]) << i;
    // Red was set to 255 and green to 128. Requiring an order between them keeps the comparison
    // above from passing on colours that are all zero.
    EXPECT_GT(colour[0], colour[1]);
    for (int i = 4; i < 32; ++i) EXPECT_EQ(r[i], 0.0f) << i;
}

}  // namespace
