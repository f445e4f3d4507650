// Draw calls as the device hands them over: vertex formats and declarations,
// indexed draws with a base vertex, and the calls that must draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RasterTestKit.h"
#include "VertexInput.h"

namespace vxr::test {
namespace {

// Builds small scenes through the raster test kit, hands them to the rasterizer and compares both
// the returned DrawResult and the pixels left in the colour buffer. Two tests stop earlier and
// check only how vertex formats and declaration types are decoded. The draw tests either fill the
// state through the Scene helpers or write the streams, indices and DrawCall by hand when a helper
// would hide the case. Tests that expect an empty picture use the helper below, which relies on a
// new Scene starting with a colour buffer of zeros.
bool AnyPixelSet(const Scene& s) {
    // Alpha bytes count too, so opaque black would be noticed. Only a pixel written as 0x00000000
    // would go unseen, which is why the colours drawn in these tests are non-zero.
    for (uint8_t b : s.color)
        if (b) return true;
    return false;
}

// Each row gives the byte offset expected for an element, with -1 for one the format lacks. For
// example 0x4D2 is position (12), normal (12), diffuse (4), specular (4) and four coordinate sets
// of two floats (32), 64 bytes in all. In the last row the bits from 16 up give set 0 three floats
// and set 1 four, so the size is 12 + 12 + 16 = 40.
TEST(DrawCall, EngineVertexFormatsDecodeToTheirOffsets) {
    struct Case {
        DWORD fvf;
        int position, normal, diffuse, specular, tex0;
        uint32_t size;
    };
    // The engine's three formats and two with blend weights and wider sets.
    const Case cases[] = {
        {0x144, 0, -1, 16, -1, 20, 28},
        {0x4D2, 0, 12, 24, 28, 32, 64},
        {0x1C2, 0, -1, 12, 16, 20, 28},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 20, -1, -1, 32, 40},
        {D3DFVF_XYZ | D3DFVF_TEX2 | (1 << 16) | (2 << 18), 0, -1, -1, -1, 12, 40},
    };
    for (const Case& c : cases) {
        InputLayout l;
        ASSERT_TRUE(LayoutFromFvf(c.fvf, l)) << std::hex << c.fvf;
        // The layout stores indices into elements, negative when absent. Mapping those to -1
        // avoids indexing the array with them and matches the table.
        auto offset = [&](int element) { return element < 0 ? -1 : int(l.elements[element].Offset); };
        EXPECT_EQ(offset(l.position), c.position);
        EXPECT_EQ(offset(l.normal), c.normal);
        EXPECT_EQ(offset(l.diffuse), c.diffuse);
        EXPECT_EQ(offset(l.specular), c.specular);
        EXPECT_EQ(offset(l.texcoord[0]), c.tex0);
        const D3DVERTEXELEMENT9& last = l.elements[l.count - 1];
        // The vertex size is taken as the end of the last element, so this also checks that the
        // element list ends with the one furthest into the vertex.
        EXPECT_EQ(last.Offset + DeclTypeSize(last.Type), c.size) << std::hex << c.fvf;
        EXPECT_EQ(l.pretransformed, (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW);
    }
    InputLayout l;
    EXPECT_FALSE(LayoutFromFvf(D3DFVF_DIFFUSE, l));  // no position
}

TEST(DrawCall, DeclarationTypesDecode) {
    struct Case {
        BYTE type;
        uint8_t bytes[8];
        Vec4 expected;
    };
    // Components a type does not carry come out as 0 for y and z and 1 for w. D3DCOLOR bytes lie
    // in memory as blue, green, red, alpha, so 40 80 FF 00 gives red 1 first. Multi-byte values
    // are little-endian: in SHORT2N, FF 7F is 32767 and gives 1, while 01 80 is -32767 and gives
    // -1.
    const Case cases[] = {
        {D3DDECLTYPE_D3DCOLOR, {0x40, 0x80, 0xFF, 0x00}, {1, 128 / 255.f, 64 / 255.f, 0}},
        {D3DDECLTYPE_UBYTE4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {D3DDECLTYPE_UBYTE4N, {255, 0, 51, 255}, {1, 0, 0.2f, 1}},
        {D3DDECLTYPE_SHORT2, {0xFF, 0xFF, 2, 0}, {-1, 2, 0, 1}},
        {D3DDECLTYPE_SHORT2N, {0xFF, 0x7F, 0x01, 0x80}, {1, -1, 0, 1}},
        {D3DDECLTYPE_USHORT4N, {0xFF, 0xFF, 0, 0, 0, 0x80, 0, 0}, {1, 0, 0x8000 / 65535.f, 0}},
        {D3DDECLTYPE_FLOAT16_2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
        {D3DDECLTYPE_UDEC3, {0xFF, 0x03, 0, 0}, {1023, 0, 0, 1}},
        {D3DDECLTYPE_DEC3N, {0xFF, 0x01, 0, 0}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Vec4 v = DecodeElement(c.type, c.bytes);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5) << int(c.type);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5) << int(c.type);
        EXPECT_NEAR(v.z, c.expected.z, 1e-5) << int(c.type);
        EXPECT_NEAR(v.w, c.expected.w, 1e-5) << int(c.type);
    }
}

TEST(DrawCall, VertexDeclarationAcrossTwoStreams) {
    // Positions in stream 0, colours in stream 1.
    Scene s(8, 8);
    // Four floats a vertex, x, y, z and rhw: a triangle over the upper left half of the target,
    // with pixel (1, 1) well inside it.
    const std::vector<float> pos = {0, 0, 0.5f, 1, 8, 0, 0.5f, 1, 0, 8, 0.5f, 1};
    const std::vector<DWORD> col = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    s.state.declaration[0] = {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0};
    s.state.declaration[1] = {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0};
    // Stream 0xFF is Direct3D's end marker for a declaration, and declCount below includes it.
    s.state.declaration[2] = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    s.state.declCount = 3;
    s.state.streams[0] = {reinterpret_cast<const uint8_t*>(pos.data()), pos.size() * 4, 0, 16};
    s.state.streams[1] = {reinterpret_cast<const uint8_t*>(col.data()), col.size() * 4, 0, 4};
    DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = 1;
    ASSERT_EQ(s.raster.Draw(s.state, call), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(1, 1), 0xFF00FF00u);
}

// The four corners sit at vertices 2 to 5, so index 0 with base 2 reads vertex 2 and index 3 reads
// vertex 5. If the base were ignored, indices 0 and 1 would fetch the red points at (100, 100),
// outside the target, and the quad would not be blue.
TEST(DrawCall, IndexedDrawWithBaseVertex) {
    Scene s(16, 16);
    // Two junk vertices first; the base vertex index skips them.
    std::vector<TLVertex> v = {{100, 100, 0.5f, 1, 0xFFFF0000, 0, 0}, {100, 100, 0.5f, 1, 0xFFFF0000, 0, 0}};
    const auto quad = ScreenQuad(0, 0, 16, 16, 0xFF0000FF);
    v.push_back(quad[0]);
    v.push_back(quad[1]);
    v.push_back(quad[2]);
    // quad[3] is left out because the six-vertex quad repeats corners for its second triangle;
    // quad[4] is the fourth distinct one.
    v.push_back(quad[4]);
    const std::vector<uint16_t> indices = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(s.DrawIndexed(D3DPT_TRIANGLELIST, 2, v, indices, kTLFvf, 2), DrawResult::Ok);
    // Steps of 5 sample columns and rows 0, 5, 10 and 15, which takes in both triangles and the
    // outermost pixels.
    for (uint32_t y = 0; y < 16; y += 5)
        for (uint32_t x = 0; x < 16; x += 5) EXPECT_EQ(s.Pixel(x, y), 0xFF0000FFu);
}

TEST(DrawCall, ReadsOutsideABufferDrawNothing) {
    const auto quad = ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
    struct Case {
        const char* what;
        DrawResult (*draw)(Scene&, const std::vector<TLVertex>&);
    };
    // Every case must fail as a whole. Several start with a triangle that is valid on its own, so
    // a draw that checked each triangle only on reaching it would leave pixels behind.
    const Case cases[] = {
        {"index past the vertex buffer",
         [](Scene& s, const std::vector<TLVertex>& q) {
             // The quad has vertices 0 to 5, so index 6 is the first one past the end, and only
             // the second triangle uses it.
             static const std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 6};
             return s.DrawIndexed(D3DPT_TRIANGLELIST, 2, q, idx, kTLFvf);
         }},
        {"negative base vertex",
         [](Scene& s, const std::vector<TLVertex>& q) {
             // Index 0 plus base -1 gives vertex -1, before the start of the stream.
             static const std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5};
             return s.DrawIndexed(D3DPT_TRIANGLELIST, 2, q, idx, kTLFvf, -1);
         }},
        {"more indices than the buffer holds",
         [](Scene& s, const std::vector<TLVertex>& q) {
             // Two triangles need six indices and the buffer holds three.
             static const std::vector<uint16_t> idx = {0, 1, 2};
             return s.DrawIndexed(D3DPT_TRIANGLELIST, 2, q, idx, kTLFvf);
         }},
        {"more vertices than the stream holds",
         [](Scene& s, const std::vector<TLVertex>& q) { return s.Draw(D3DPT_TRIANGLELIST, 3, q, kTLFvf); }},
        {"no stream bound",
         [](Scene& s, const std::vector<TLVertex>& q) {
             // Binding first and then clearing stream 0 leaves the missing stream as the only
             // thing wrong with the draw.
             s.Bind(q, kTLFvf);
             s.state.streams[0] = StreamSource{};
             DrawCall call;
             call.primitiveType = D3DPT_TRIANGLELIST;
             call.primitiveCount = 2;
             return s.raster.Draw(s.state, call);
         }},
        {"no vertex format",
         [](Scene& s, const std::vector<TLVertex>& q) { return s.Draw(D3DPT_TRIANGLELIST, 2, q, 0); }},
        {"unknown primitive type",
         [](Scene& s, const std::vector<TLVertex>& q) { return s.Draw(D3DPRIMITIVETYPE(7), 2, q, kTLFvf); }},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so neither state nor pixels carry over from the one before.
        Scene s(8, 8);
        EXPECT_EQ(c.draw(s, quad), DrawResult::InvalidCall) << c.what;
        EXPECT_FALSE(AnyPixelSet(s)) << c.what;
    }
}

// 32-bit indices: the base vertex may carry an index past the last vertex
// number, an index range may be too sparse for the shared-vertex table, and
// a stream may end part-way through its last vertex.
TEST(DrawCall, ThirtyTwoBitIndicesAndStreamEnds) {
    const auto quad = ScreenQuad(0, 0, 8, 8, 0xFF0000FF);
    // The filler vertices share one point far outside the 8 by 8 target, so a wrongly fetched
    // vertex cannot pass for a corner of the quad.
    std::vector<TLVertex> far(200001, TLVertex{100, 100, 0.5f, 1, 0xFFFF0000, 0, 0});
    for (int i = 0; i < 3; ++i) far[200000 - 2 + i] = quad[i];  // one triangle at the end
    far[0] = quad[3];
    far[1] = quad[4];
    far[2] = quad[5];
    struct Case {
        const char* what;
        const std::vector<TLVertex>* vertices;
        std::vector<uint32_t> indices;
        int32_t baseVertex;
        size_t streamBytesCut;  // bytes taken off the stream's end
        DrawResult expected;
    };
    // Base 1 plus index 0xFFFFFFFF is 2^32. Wrapped to 32 bits, that row's indices would become 0
    // to 5 and draw the whole quad, so the sum must be checked at a wider width. In the cut rows a
    // 28-byte vertex keeps 19 bytes, one short of the end of its colour at 16 to 19.
    const Case cases[] = {
        {"dense indices", &quad, {0, 1, 2, 3, 4, 5}, 0, 0, DrawResult::Ok},
        {"indices 200000 apart", &far, {199998, 199999, 200000, 0, 1, 2}, 0, 0, DrawResult::Ok},
        {"base vertex past 2^32 - 1", &quad, {0xFFFFFFFFu, 0, 1, 2, 3, 4}, 1, 0, DrawResult::InvalidCall},
        // Nine bytes: into the colour (unused texture coordinates are not read).
        {"last vertex cut short", &quad, {0, 1, 2, 3, 4, 5}, 0, 9, DrawResult::InvalidCall},
        {"cut vertex not used", &quad, {0, 1, 2, 3, 4, 4}, 0, 9, DrawResult::Ok},
    };
    for (const Case& c : cases) {
        Scene s(8, 8);
        s.Bind(*c.vertices, kTLFvf);
        // Only the size told to the rasterizer shrinks; the vector keeps its bytes.
        s.state.streams[0].size -= c.streamBytesCut;
        s.state.indices = {reinterpret_cast<const uint8_t*>(c.indices.data()), c.indices.size() * 4, D3DFMT_INDEX32};
        DrawCall call;
        call.primitiveType = D3DPT_TRIANGLELIST;
        call.indexed = true;
        call.baseVertexIndex = c.baseVertex;
        // This counts the cut vertex too, so in the last case the draw must be judged by the
        // vertices its indices use, not by the declared range.
        call.numVertices = uint32_t(c.vertices->size());
        call.primitiveCount = 2;
        EXPECT_EQ(s.raster.Draw(s.state, call), c.expected) << c.what;
        if (c.expected != DrawResult::Ok) {
            EXPECT_FALSE(AnyPixelSet(s)) << c.what;
            continue;
        }
        // Two triangles of the quad, or one and half the quad empty.
        const bool whole = c.indices[5] == 5 || c.vertices == &far;
        EXPECT_EQ(s.Pixel(1, 1), 0xFF0000FFu) << c.what;
        // Pixel (6, 6) belongs to the second triangle. With indices 3, 4, 4 that triangle has no
        // area, so the pixel stays 0.
        EXPECT_EQ(s.Pixel(6, 6), whole ? 0xFF0000FFu : 0u) << c.what;
    }
}

TEST(DrawCall, ShaderProgramsAreReportedNotDrawn) {
    for (bool vertexShader : {true, false}) {
        Scene s(8, 8);
        s.state.vertexShaderBound = vertexShader;
        // Exactly one kind of shader is bound on each pass, so each must be refused by itself.
        s.state.pixelShaderBound = !vertexShader;
        EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF), kTLFvf), DrawResult::NotSupported);
        EXPECT_FALSE(AnyPixelSet(s));
    }
}

TEST(DrawCall, UnbuiltFixedFunctionPathsAreReportedNotDrawn) {
    Scene s(8, 8);
    s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_PREMODULATE;
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF), kTLFvf), DrawResult::NotSupported);
    EXPECT_FALSE(AnyPixelSet(s));
}

TEST(DrawCall, ZeroPrimitivesAndEmptyViewportDrawNothing) {
    Scene s(8, 8);
    // A count of zero is a successful draw, not an invalid call.
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 0, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    // Zero width and height with a depth range of 0 to 1. The pixel check at the end covers both
    // draws, as they share the scene.
    s.state.viewport = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF), kTLFvf), DrawResult::Ok);
    EXPECT_FALSE(AnyPixelSet(s));
}

TEST(DrawCall, HugeAndDegenerateCoordinatesStaySafe) {
    // Far outside the guard band, non-finite and degenerate vertices: drawn
    // where they can be, never outside the target.
    Scene s(8, 8);
    const float inf = std::numeric_limits<float>::infinity();
    // As a list these make three triangles: a giant one around the target, one with an infinite
    // and a NaN coordinate, and one whose corners coincide.
    const std::vector<TLVertex> v = {{-1e30f, -1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {1e30f, -1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {0, 1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {inf, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {std::nanf(""), 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {3, 3, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    EXPECT_EQ(s.Draw(D3DPT_TRIANGLELIST, 3, v, kTLFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(4, 4), 0xFFFFFFFFu);  // the giant triangle covers the target
    s.state.renderStates[D3DRS_POINTSIZE] = FloatBits(1e30f);
    // The maximum is raised as well, since Direct3D clamps the point size to it and a lower one
    // would hide the huge size.
    s.state.renderStates[D3DRS_POINTSIZE_MAX] = FloatBits(1e30f);
    EXPECT_EQ(s.Draw(D3DPT_POINTLIST, 9, v, kTLFvf), DrawResult::Ok);
    // Eight segments join all nine vertices; the last two have zero length. Here, as for the
    // points, only the result is checked.
    EXPECT_EQ(s.Draw(D3DPT_LINESTRIP, 8, v, kTLFvf), DrawResult::Ok);
}

}  // namespace
}  // namespace vxr::test
