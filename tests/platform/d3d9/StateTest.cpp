/*
 * Checks how a Direct3D 9 device keeps its state: what it reports before anything is set, what the
 * set calls store and return, which arguments they refuse, and how bindings hold objects alive.
 * The tests run on one fixture whose setup makes a windowed device, so each starts from untouched
 * state. Most follow the same path, setting a value, reading it through the matching get call and
 * comparing. The object counts and the call log come from hooks outside the device interface,
 * which show effects that the get calls cannot.
 */
#include <cstring>

#include "TestDevice.h"

using namespace vxtest;

namespace {

class StateTest : public DeviceTest {
protected:
    // The base fixture's setup has to come before the device is made, and the tests then use
    // device without checking it themselves.
    void SetUp() override {
        DeviceTest::SetUp();
        MakeWindowedDevice();
    }
    // Returns the state so that it can be compared inline. If the call fails without writing, the
    // filler value comes back and will not match an expected default, where a zero could pass as
    // FALSE. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    DWORD Render(D3DRENDERSTATETYPE s) {
        DWORD v = 0xDEADBEEF;
        EXPECT_EQ(device->GetRenderState(s, &v), D3D_OK);
        return v;
    }
};

// Float states travel through the DWORD interface as raw bits, so they are copied rather than
// converted: 0x3F800000 gives 1.0f, where a cast would give 1065353216.0f.
float AsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

TEST_F(StateTest, RenderStateDefaults) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // The ZENABLE default depends on how the device was created: D3DZB_FALSE belongs to one
    // without an automatic depth buffer. COLORWRITEENABLE 0xF has the red, green, blue and alpha
    // bits all set.
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    };
    for (const Case& c : cases) {
        // Adds the state's number to a failure message, since the comparison alone would not tell
        // which row failed.
        SCOPED_TRACE(c.state);
        EXPECT_EQ(Render(c.state), c.value);
    }
    // These states hold float bits, so they are decoded here instead of being listed as DWORDs in
    // the table.
    EXPECT_EQ(AsFloat(Render(D3DRS_FOGEND)), 1.0f);
    EXPECT_EQ(AsFloat(Render(D3DRS_FOGDENSITY)), 1.0f);
    EXPECT_EQ(AsFloat(Render(D3DRS_POINTSIZE_MAX)), 64.0f);
    DWORD v = 0;
    // Neither number is a render state: the enumeration starts at 7, and 256 lies past its last
    // member. One goes through the get call and the other through the set call, so both have to
    // check their argument.
    EXPECT_EQ(device->GetRenderState(D3DRENDERSTATETYPE(1), &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(256), 0), D3DERR_INVALIDCALL);
}

TEST_F(StateTest, SamplerAndStageDefaults) {
    DWORD v = 0;
    // Takes the first, a middle and the last of the sixteen pixel samplers, then the first vertex
    // sampler, whose number is 257 and not 16.
    for (DWORD s : {0u, 7u, 15u, DWORD(D3DVERTEXTEXTURESAMPLER0)}) {
        SCOPED_TRACE(s);
        device->GetSamplerState(s, D3DSAMP_ADDRESSU, &v);
        EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
        device->GetSamplerState(s, D3DSAMP_MINFILTER, &v);
        EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
        device->GetSamplerState(s, D3DSAMP_MIPFILTER, &v);
        EXPECT_EQ(v, DWORD(D3DTEXF_NONE));
        device->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &v);
        EXPECT_EQ(v, 1u);
        device->GetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, &v);
        EXPECT_EQ(v, 0u);
    }
    // Sampler 16 lies in the gap between the pixel samplers and the vertex samplers, so a single
    // upper bound is not enough to validate the number.
    EXPECT_EQ(device->GetSamplerState(16, D3DSAMP_ADDRESSU, &v), D3DERR_INVALIDCALL);
    for (DWORD stage = 0; stage < 8; ++stage) {
        SCOPED_TRACE(stage);
        device->GetTextureStageState(stage, D3DTSS_COLOROP, &v);
        // Only stage 0 is active by default. A disabled colour operation ends the fixed-function
        // cascade, so stages 1 to 7 have no effect until they are set.
        EXPECT_EQ(v, DWORD(stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE));
        device->GetTextureStageState(stage, D3DTSS_ALPHAOP, &v);
        EXPECT_EQ(v, DWORD(stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE));
        device->GetTextureStageState(stage, D3DTSS_COLORARG1, &v);
        EXPECT_EQ(v, DWORD(D3DTA_TEXTURE));
        device->GetTextureStageState(stage, D3DTSS_COLORARG2, &v);
        EXPECT_EQ(v, DWORD(D3DTA_CURRENT));
        device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &v);
        // Each stage starts with the texture coordinate set of its own number, so stage 3 reports
        // 3.
        EXPECT_EQ(v, stage);
    }
    // Stage 8 is one past the last stage. Type 12 falls in a hole of the enumeration, which jumps
    // from 11 to 22, so checking against the largest member would let it through.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(12), 1), D3DERR_INVALIDCALL);
}

TEST_F(StateTest, ValuesAreStoredAndReadBack) {
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
    EXPECT_EQ(Render(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    ASSERT_EQ(device->SetSamplerState(3, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    DWORD v = 0;
    device->GetSamplerState(3, D3DSAMP_ADDRESSV, &v);
    EXPECT_EQ(v, DWORD(D3DTADDRESS_CLAMP));

    D3DMATRIX world{};
    // Fills the matrix row by row with distinct numbers, so _12 is 1 and _41 is 12, and a
    // transposed or shifted copy would fail the comparison.
    for (int i = 0; i < 16; ++i) world.m[i / 4][i % 4] = float(i);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    D3DMATRIX read{};
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &read), D3D_OK);
    EXPECT_EQ(std::memcmp(&read, &world, sizeof read), 0);
    // The view matrix was never set, so it must still be the identity and not show the world
    // matrix just written.
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &read), D3D_OK);
    EXPECT_EQ(read._11, 1.0f);
    EXPECT_EQ(read._12, 0.0f);
    // Value 4 lies between the projection transform, 3, and the first texture transform, 16, and
    // names no transform.
    EXPECT_EQ(device->SetTransform(D3DTRANSFORMSTATETYPE(4), &world), D3DERR_INVALIDCALL);
    D3DMATRIX twice{};
    twice._11 = twice._22 = twice._33 = 2.0f;
    twice._44 = 1.0f;
    // The argument goes on the left of the stored matrix. Row 1 is doubled, so _12 becomes 2 * 1 =
    // 2, while row 4 is multiplied by 1 and _41 stays 12. The opposite order would scale columns
    // and give _41 = 24, so that element is the one that tells the orders apart.
    ASSERT_EQ(device->MultiplyTransform(D3DTS_WORLD, &twice), D3D_OK);
    device->GetTransform(D3DTS_WORLD, &read);
    EXPECT_EQ(read._11, 0.0f);
    EXPECT_EQ(read._12, 2.0f);
    EXPECT_EQ(read._41, 12.0f);  // the translation row is left alone by the scale

    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Power = 8.0f;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL9 m{};
    ASSERT_EQ(device->GetMaterial(&m), D3D_OK);
    EXPECT_EQ(m.Diffuse.g, 0.25f);
    EXPECT_EQ(m.Power, 8.0f);

    D3DLIGHT9 light{};
    // Has to run before the SetLight call below: reading a slot that was never set is an error,
    // not a default light.
    EXPECT_EQ(device->GetLight(2, &light), D3DERR_INVALIDCALL);
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    ASSERT_EQ(device->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(2, TRUE), D3D_OK);
    BOOL on = FALSE;
    ASSERT_EQ(device->GetLightEnable(2, &on), D3D_OK);
    EXPECT_TRUE(on);
    D3DLIGHT9 l{};
    ASSERT_EQ(device->GetLight(2, &l), D3D_OK);
    EXPECT_EQ(l.Range, 10.0f);
    // Enabling a light never set gives it the default light.
    ASSERT_EQ(device->LightEnable(5, TRUE), D3D_OK);
    // The variable still holds the point light read from slot 2, so a directional type here shows
    // that the call really wrote it.
    ASSERT_EQ(device->GetLight(5, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Direction.z, 1.0f);

    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    ASSERT_EQ(device->SetClipPlane(1, plane), D3D_OK);
    float p[4] = {};
    ASSERT_EQ(device->GetClipPlane(1, p), D3D_OK);
    EXPECT_EQ(p[3], -2.0f);
    EXPECT_EQ(device->SetClipPlane(6, plane), D3DERR_INVALIDCALL);

    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(device->SetVertexShaderConstantF(254, c, 2), D3D_OK);
    // Registers 254 and 255 take two vectors, but starting at 255 the second would land in
    // register 256, past the end. Start and count have to be checked together.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
    float back[8] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(254, back, 2), D3D_OK);
    EXPECT_EQ(back[7], 8.0f);
    const int loop[4] = {3, 0, 1, 0};
    ASSERT_EQ(device->SetVertexShaderConstantI(0, loop, 1), D3D_OK);
    int li[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantI(0, li, 1), D3D_OK);
    EXPECT_EQ(li[0], 3);
    ASSERT_EQ(device->SetPixelShaderConstantF(0, c, 2), D3D_OK);
    // Reads from the second register, so the first float is c[4], which is 5.
    ASSERT_EQ(device->GetPixelShaderConstantF(1, back, 1), D3D_OK);
    EXPECT_EQ(back[0], 5.0f);
    const BOOL flags[2] = {TRUE, 7};
    ASSERT_EQ(device->SetPixelShaderConstantB(14, flags, 2), D3D_OK);
    BOOL bf[2] = {};
    ASSERT_EQ(device->GetPixelShaderConstantB(14, bf, 2), D3D_OK);
    // Any nonzero BOOL is stored as TRUE: the 7 written to register 15 reads back as 1.
    EXPECT_EQ(bf[1], TRUE);
}

TEST_F(StateTest, SetRenderTargetResetsTheViewport) {
    D3DVIEWPORT9 vp{10, 10, 50, 50, 0.25f, 0.75f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    D3DVIEWPORT9 tooBig{300, 0, 50, 50, 0.0f, 1.0f};
    // The rectangle would reach x = 350, beyond the current target, so it is refused instead of
    // being clipped.
    EXPECT_EQ(device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 now{};
    ASSERT_EQ(device->GetViewport(&now), D3D_OK);
    // Binding a target replaces the whole viewport set above: the origin goes from 10 to 0, the
    // size becomes the target's 64 by 32, and MaxZ returns from 0.75 to 1.
    EXPECT_EQ(now.X, 0u);
    EXPECT_EQ(now.Width, 64u);
    EXPECT_EQ(now.Height, 32u);
    EXPECT_EQ(now.MaxZ, 1.0f);
    // Slot 0 may not be left empty, and on this device slot 1 is refused even with a valid
    // surface.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, level), D3DERR_INVALIDCALL);

    // A plain texture level is no render target.
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    plain->GetSurfaceLevel(0, &plainLevel);
    EXPECT_EQ(device->SetRenderTarget(0, plainLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(plainLevel), D3DERR_INVALIDCALL);
    plainLevel->Release();
    plain->Release();

    // The target level holds its texture while bound.
    EXPECT_EQ(level->Release(), 1u);
    // The level shares its texture's count, so the two releases return 1 and then 0. The device's
    // own hold is not part of that count, which is why the texture is still alive on the next
    // line.
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 1);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Binding the back buffer drops the last hold on the old target, so the texture count falls to
    // zero.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 0);
}

TEST_F(StateTest, BindingsReadBack) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(640, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(2, vb, 64, 28), D3D_OK);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(2, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, vb);
    EXPECT_EQ(offset, 64u);
    EXPECT_EQ(stride, 28u);
    // GetStreamSource adds a reference for the caller. Giving it back leaves only the one from
    // creation, as the binding does not show in the count.
    EXPECT_EQ(bound->Release(), 1u);
    EXPECT_EQ(device->SetStreamSource(16, vb, 0, 28), D3DERR_INVALIDCALL);
    // Streams run from 0 to 15, and an offset must be a multiple of 4, so 2 is refused.
    EXPECT_EQ(device->SetStreamSource(0, vb, 2, 28), D3DERR_INVALIDCALL);

    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib), D3D_OK);
    IDirect3DIndexBuffer9* bi = nullptr;
    ASSERT_EQ(device->GetIndices(&bi), D3D_OK);
    EXPECT_EQ(bi, ib);
    bi->Release();

    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // The vertex format and the declaration replace each other. Setting the declaration makes
    // GetFVF report 0, and the later SetFVF makes GetVertexDeclaration return null.
    ASSERT_EQ(device->SetFVF(0x4D2), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(decl), D3D_OK);
    // Starts at 1 so that a call which writes nothing cannot pass for the expected 0.
    DWORD fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    IDirect3DVertexDeclaration9* bd = nullptr;
    ASSERT_EQ(device->GetVertexDeclaration(&bd), D3D_OK);
    EXPECT_EQ(bd, decl);
    bd->Release();
    ASSERT_EQ(device->SetFVF(0x1C2), D3D_OK);
    ASSERT_EQ(device->GetVertexDeclaration(&bd), D3D_OK);
    EXPECT_EQ(bd, nullptr);

    // A version token followed at once by the end token, which makes a shader without
    // instructions.
    const DWORD vs[] = {0xFFFE0200, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs, &shader), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(shader), D3D_OK);
    IDirect3DVertexShader9* bs = nullptr;
    ASSERT_EQ(device->GetVertexShader(&bs), D3D_OK);
    EXPECT_EQ(bs, shader);
    bs->Release();
    ASSERT_EQ(device->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(device->GetVertexShader(&bs), D3D_OK);
    EXPECT_EQ(bs, nullptr);

    EXPECT_EQ(shader->Release(), 0u);
    EXPECT_EQ(decl->Release(), 0u);
    // The index and vertex buffers are still bound here, yet their counts reach 0 because bindings
    // are held separately.
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
    // Still bound: the device lets them go at its end.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 1);
}

// Unbinding a stream keeps the offset and stride it had: drivers report
// them afterwards, and code that rebinds only the buffer relies on it.
TEST_F(StateTest, UnbindingAStreamKeepsItsStride) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(640, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, vb, 32, 28), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, nullptr, 0, 0), D3D_OK);
    // Starts as the old buffer, so the null expected below must have been written by the call.
    IDirect3DVertexBuffer9* bound = vb;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(1, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(stride, 28u);
    EXPECT_EQ(offset, 32u);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(StateTest, VertexProcessingFollowsTheDeviceKind) {
    EXPECT_FALSE(device->GetSoftwareVertexProcessing());
    // This device processes vertices in hardware and is not a mixed one, so it accepts only the
    // mode it already has.
    EXPECT_EQ(device->SetSoftwareVertexProcessing(TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSoftwareVertexProcessing(FALSE), D3D_OK);
}

TEST_F(StateTest, CallLogRecordsStateWrites) {
    vxd3d9::SetCallLogging(true);
    // Drops whatever was recorded earlier, so that the three calls below are the whole log and can
    // be found by index.
    vxd3d9::ClearCallLog();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    const auto& log = vxd3d9::CallLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "IDirect3DDevice9::SetRenderState");
    // Arguments are logged as decimal numbers, not names: D3DRS_LIGHTING is 137 and FALSE is 0. In
    // the sampler call, D3DSAMP_MAGFILTER is 5 and D3DTEXF_LINEAR is 2.
    EXPECT_EQ(log[0].arguments, "137, 0");
    EXPECT_EQ(log[0].result, D3D_OK);
    EXPECT_EQ(log[2].arguments, "0, 5, 2");
    // Calls can be counted by the bare method name or by the name with its interface, and a method
    // that was not called counts as 0.
    EXPECT_EQ(vxd3d9::CallCount("SetRenderState"), 2u);
    EXPECT_EQ(vxd3d9::CallCount("IDirect3DDevice9::SetSamplerState"), 1u);
    EXPECT_EQ(vxd3d9::CallCount("SetTexture"), 0u);
}

}  // namespace
