/*
 * Checks how shader programs, vertex declarations and queries are validated when they are created.
 * Programs are arrays of tokens: the first gives kind and version, and the end is found by walking
 * the instructions. Whether a version is accepted depends on the active profile, which is shared
 * by the whole process and has to be set before the factory and its device are made. Tests that
 * need special caps build that chain themselves and store the result in the fixture's device
 * pointer, while the others use the ordinary windowed device.
 */
#include <vector>

#include "D3D9Profile.h"
#include "D3D9Shaders.h"
#include "TestDevice.h"

using namespace vxtest;

namespace {

// Tests the token walk alone, without a device. The second argument limits how far it may read,
// and 0 means that no valid stream was found.
TEST(ShaderTokens, StreamsAreWalkedToTheirEnd) {
    // vs_1_1: dcl_position v0; def c4, 1, 0, 0, 1 (raw floats); mov oPos, v0; a comment.
    const DWORD vs11[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000051, 0xA00F0004,
                          0x3F800000, 0x00000000, 0x00000000, 0x3F800000, 0x00000001, 0xC00F0000,
                          0x90E40000, 0x0002FFFE, 0x0000FFFF, 0x12345678, 0x0000FFFF};
    // Version 1, dcl 3, def 6, mov 3, comment 3 and end 1 make 17. The first word inside the
    // comment equals the end token, so a walk that ignored the comment's length of 2 would stop at
    // 15.
    EXPECT_EQ(vxd3d9::ShaderTokenCount(vs11, 100), 17u);
    // ps_2_0 with instruction lengths: texld r0, t0, s0 (3 parameters).
    const DWORD ps20[] = {0xFFFF0200, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x0000FFFF};
    // From 2.0 on the instruction word carries its parameter count, here 3 in the top byte: 1 + 4
    // + 1 = 6.
    EXPECT_EQ(vxd3d9::ShaderTokenCount(ps20, 100), 6u);
    const DWORD noEnd[] = {0xFFFF0200, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800};
    // Without an end token the limit stops the walk at the array's end, and the result is 0 rather
    // than the five tokens seen.
    EXPECT_EQ(vxd3d9::ShaderTokenCount(noEnd, 5), 0u);
    const DWORD notAShader[] = {0x12345678, 0x0000FFFF};
    // The high word is neither 0xFFFE nor 0xFFFF, so the stream is rejected at its first token
    // although it has an end token.
    EXPECT_EQ(vxd3d9::ShaderTokenCount(notAShader, 2), 0u);
}

// Makes no device up front, because some tests must install a profile before any factory or device
// exists.
class ShaderTest : public DeviceTest {};

TEST_F(ShaderTest, VersionsAboveTheCapsAreRefused) {
    // Starts from the default profile and lowers only the two shader versions, so nothing else can
    // cause a refusal.
    vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    profile.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    profile.adapters[0].caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    vxd3d9::SetActiveProfile(profile);
    IDirect3D9* limited = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(limited, nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed();
    ASSERT_EQ(limited->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    EXPECT_EQ(limited->Release(), 1u);  // the device's reference keeps it

    const DWORD ps11[] = {0xFFFF0101, 0x0000FFFF};
    const DWORD ps12[] = {0xFFFF0102, 0x0000FFFF};
    const DWORD vs20[] = {0xFFFE0200, 0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(ps12, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
    ASSERT_EQ(device->CreatePixelShader(ps11, &ps), D3D_OK);
    UINT size = 0;
    ASSERT_EQ(ps->GetFunction(nullptr, &size), D3D_OK);
    // A null buffer asks for the size alone: two tokens of 4 bytes, version and end. The second
    // call passes that size back in as the room available.
    EXPECT_EQ(size, 8u);
    DWORD tokens[2] = {};
    ASSERT_EQ(ps->GetFunction(tokens, &size), D3D_OK);
    EXPECT_EQ(tokens[0], 0xFFFF0101u);
    ps->Release();
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs20, &vs), D3DERR_INVALIDCALL);
    // Version 1.1 is within the caps, but this is a pixel program, so the vertex creation refuses
    // it by its kind.
    EXPECT_EQ(device->CreateVertexShader(ps11, &vs), D3DERR_INVALIDCALL);
    // Zero shows that the refused creations left no reference on the device. The factory lived
    // only through the device, so limited is not used again until it is reassigned.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;

    // Software vertex processing runs vertex shaders the caps do not list.
    vxd3d9::SetActiveProfile(profile);
    limited = Direct3DCreate9(D3D_SDK_VERSION);
    pp = Windowed();
    ASSERT_EQ(limited->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    limited->Release();
    // The same 2.0 program was refused above under the same caps; only the vertex processing flag
    // differs.
    ASSERT_EQ(device->CreateVertexShader(vs20, &vs), D3D_OK);
    vs->Release();
}

// A declaration must come back as it was given, and badly formed ones are refused.
TEST_F(ShaderTest, DeclarationRules) {
    MakeWindowedDevice();
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(kMeshElements, &decl), D3D_OK);
    UINT count = 0;
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
    // The count includes the closing D3DDECL_END entry, so eight real elements give nine, and the
    // last one read back has stream 0xFF.
    EXPECT_EQ(count, 9u);
    D3DVERTEXELEMENT9 back[9] = {};
    ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(back[4].Offset, 32);
    EXPECT_EQ(back[8].Stream, 0xFF);
    decl->Release();

    // The two elements differ only in offset; having the same usage and usage index is what makes
    // them clash.
    const D3DVERTEXELEMENT9 duplicate[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(duplicate, &decl), D3DERR_INVALIDCALL);
    // Offset 2 is not a multiple of 4.
    const D3DVERTEXELEMENT9 misaligned[] = {{0, 2, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(misaligned, &decl), D3DERR_INVALIDCALL);
    // 40 lies beyond the last declared element type.
    const D3DVERTEXELEMENT9 badType[] = {{0, 0, 40, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    EXPECT_EQ(device->CreateVertexDeclaration(badType, &decl), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexDeclaration(nullptr, &decl), D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, QueryTypes) {
    MakeWindowedDevice();
    struct Case {
        D3DQUERYTYPE type;
        HRESULT support;
        DWORD size;
    };
    const Case cases[] = {
        {D3DQUERYTYPE_EVENT, D3D_OK, 4},
        {D3DQUERYTYPE_OCCLUSION, D3D_OK, 4},
        {D3DQUERYTYPE_TIMESTAMP, D3D_OK, 8},
        {D3DQUERYTYPE_TIMESTAMPDISJOINT, D3D_OK, 4},
        {D3DQUERYTYPE_TIMESTAMPFREQ, D3D_OK, 8},
        {D3DQUERYTYPE_VCACHE, D3DERR_NOTAVAILABLE, 0},
        {D3DQUERYTYPE_PIPELINETIMINGS, D3DERR_NOTAVAILABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A null output pointer only asks whether the type is supported, and creates nothing to
        // release.
        EXPECT_EQ(device->CreateQuery(c.type, nullptr), c.support);
        IDirect3DQuery9* q = nullptr;
        if (c.support != D3D_OK) {
            // With a real pointer the answer must be the same, and no object is handed out.
            EXPECT_EQ(device->CreateQuery(c.type, &q), c.support);
            EXPECT_EQ(q, nullptr);
            continue;
        }
        ASSERT_EQ(device->CreateQuery(c.type, &q), D3D_OK);
        EXPECT_EQ(q->GetType(), c.type);
        EXPECT_EQ(q->GetDataSize(), c.size);
        // BEGIN first, as the engine always does; END marks the point.
        EXPECT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
        EXPECT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
        // Eight bytes hold the largest result in the table, though only two are asked for below.
        BYTE data[8] = {};
        EXPECT_EQ(q->GetData(data, 2, 0), S_OK);  // copies at most the size asked
        // 3 sets the BEGIN and END bits together, and they may only be issued one at a time.
        EXPECT_EQ(q->Issue(3), D3DERR_INVALIDCALL);
        q->Release();
    }
    IDirect3DQuery9* freq = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_TIMESTAMPFREQ, &freq), D3D_OK);
    freq->Issue(D3DISSUE_END);
    uint64_t hz = 0;
    ASSERT_EQ(freq->GetData(&hz, sizeof hz, D3DGETDATA_FLUSH), S_OK);
    // Timestamps are divided by this frequency to get seconds, so zero would be useless.
    EXPECT_GT(hz, 0u);
    freq->Release();
}

}  // namespace

// Each shader level the engine tells apart, as an adapter reports it; a
// program is accepted exactly when the caps list a version of its kind at
// or above its own (D3D9 compares major.minor in the token's low word).
TEST_F(ShaderTest, ProfilesStandInForEveryShaderLevel) {
    struct Level {
        const char* name;
        DWORD vs, ps;
    };
    // A version of 0 means the adapter has no programs of that kind at all, as in the first row
    // and for the vertices of the fourth.
    const Level levels[] = {
        {"0x101: no programs", 0, 0},
        {"ps_1_1 only card", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1)},
        {"0x202: vs_1_1 and ps_1_3", D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 3)},
        {"0x404: pixel programs 2.0, vertices in software", 0, D3DPS_VERSION(2, 0)},
        {"0x408: both 2.0", D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0)},
    };
    // These values double as the first token of a program, so each one is turned into a complete
    // empty program by adding the end token.
    const DWORD programs[] = {D3DVS_VERSION(1, 1), D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 1),
                              D3DPS_VERSION(1, 2), D3DPS_VERSION(1, 3), D3DPS_VERSION(2, 0)};
    for (const Level& level : levels) {
        vxd3d9::Profile profile = vxd3d9::DefaultProfile();
        vxd3d9::SetShaderVersions(profile.adapters[0], level.vs, level.ps);
        vxd3d9::SetActiveProfile(profile);
        IDirect3D9* factory = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(factory, nullptr);
        D3DCAPS9 caps{};
        ASSERT_EQ(factory->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        // Only the low words are compared, so a level of 0 matches whatever kind marker the caps
        // carry in the high word.
        EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, level.vs & 0xFFFF) << level.name;
        EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, level.ps & 0xFFFF) << level.name;
        D3DPRESENT_PARAMETERS pp = Windowed();
        ASSERT_EQ(factory->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        factory->Release();
        for (DWORD version : programs) {
            const DWORD tokens[] = {version, 0x0000FFFF};
            const bool pixel = (version >> 16) == 0xFFFF;
            const DWORD cap = pixel ? level.ps : level.vs;
            // Major and minor sit in separate bytes and compare as one number: with caps of 1.3
            // (0x0103), a 1.2 program (0x0102) is taken and a 2.0 one (0x0200) is not.
            const bool expected = (cap & 0xFFFF) != 0 && (version & 0xFFFF) <= (cap & 0xFFFF);
            HRESULT hr;
            if (pixel) {
                IDirect3DPixelShader9* ps = nullptr;
                hr = device->CreatePixelShader(tokens, &ps);
                if (ps) ps->Release();
            } else {
                IDirect3DVertexShader9* vs = nullptr;
                hr = device->CreateVertexShader(tokens, &vs);
                if (vs) vs->Release();
            }
            EXPECT_EQ(hr, expected ? D3D_OK : D3DERR_INVALIDCALL) << level.name << " " << std::hex << version;
        }
        // Every shader made in the inner loop was released at once, so the device must reach zero
        // before the next level replaces it.
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
    // Puts the shared profile back, so later tests do not run with the last level's caps.
    vxd3d9::ResetActiveProfile();
}

// A malformed stream is refused whatever the caps, and nothing is handed out.
TEST_F(ShaderTest, MalformedStreamsAreRefused) {
    MakeWindowedDevice();
    // The register number is in the low bits of the destination, 0x00C = 12, while vs_1_1 has only
    // r0 to r11.
    const DWORD registerOutOfRange[] = {0xFFFE0101, 0x00000001, 0x800F000C, 0x90E40000, 0x0000FFFF};  // mov r12, v0
    const DWORD unknownOpcode[] = {0xFFFF0200, 0x000000C8, 0x0000FFFF};
    // The stream is complete, so it is version 1.4 itself that is refused, although 2.0 pixel
    // programs are accepted on the same kind of device in the next test.
    const DWORD pixelVersion14[] = {0xFFFF0104, 0x0000FFFF};
    for (const DWORD* tokens : {registerOutOfRange, unknownOpcode, pixelVersion14}) {
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        if ((tokens[0] >> 16) == 0xFFFE) {
            EXPECT_EQ(device->CreateVertexShader(tokens, &vs), D3DERR_INVALIDCALL);
            EXPECT_EQ(vs, nullptr);
        } else {
            EXPECT_EQ(device->CreatePixelShader(tokens, &ps), D3DERR_INVALIDCALL);
            EXPECT_EQ(ps, nullptr);
        }
    }
}

// A program over its version's instruction slots is refused at creation;
// one that fills them is taken.
TEST_F(ShaderTest, ProgramsOverTheirInstructionSlotsAreRefused) {
    MakeWindowedDevice();
    struct Case {
        DWORD version;
        DWORD movWord;  // mov r0, c0: 2.0 words carry the length
        int slots;
    };
    // Each mov takes one slot, so the number of repeats is the number of slots used.
    const Case cases[] = {{0xFFFE0101, 0x00000001, 128},
                          {0xFFFE0200, 0x02000001, 256},
                          {0xFFFF0101, 0x00000001, 8},
                          {0xFFFF0200, 0x02000001, 64}};
    for (const Case& c : cases) {
        // Tries the exact limit, one over it, and a very long program that must be refused just as
        // cleanly.
        for (int count : {c.slots, c.slots + 1, 1000000}) {
            std::vector<DWORD> tokens = {c.version};
            // Each mov adds three tokens, so the eight that fill ps_1_1 make 1 + 8 * 3 + 1 = 26
            // tokens with the version and the end.
            for (int k = 0; k < count; ++k) tokens.insert(tokens.end(), {c.movWord, 0x800F0000, 0xA0E40000});
            tokens.push_back(0x0000FFFF);
            const HRESULT want = count == c.slots ? D3D_OK : D3DERR_INVALIDCALL;
            if ((c.version >> 16) == 0xFFFE) {
                IDirect3DVertexShader9* vs = nullptr;
                EXPECT_EQ(device->CreateVertexShader(tokens.data(), &vs), want) << std::hex << c.version << " " << count;
                if (vs) vs->Release();
            } else {
                IDirect3DPixelShader9* ps = nullptr;
                EXPECT_EQ(device->CreatePixelShader(tokens.data(), &ps), want) << std::hex << c.version << " " << count;
                if (ps) ps->Release();
            }
        }
    }
}
