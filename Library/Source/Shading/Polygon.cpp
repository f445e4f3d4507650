// User polygons: vertex storage, upload into the dynamic vertex pool and
// drawing through a view, and the engine-wide polygon list.
#include "Polygon.h"

#include <algorithm>
#include <cstring>

#include "EngineState.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "VantVertexBuffer.h"

// Keeps each polygon's vertices as packed bytes in memory and copies them into a dynamic vertex
// buffer each time the polygon is drawn. The vertex type fixes the size and layout of a vertex, so
// it has to be set before the vertex setters, which refuse a mismatched type. Writing past the
// current count extends the polygon, and Render uploads the counted vertices and then draws them.
// Polygons made through CreatePolygon belong to the engine-wide list and are freed through it.
tsList<Polygon> g_PolygonList VX_STATE_ORDER_SHADING;

namespace {

const char* WrongType(int32_t wanted) {
    return wanted == POLY_WORLD ? "Wrong vertex type -  should be world vertex"
                                : "Wrong vertex type -  should be screen vertex";
}

StreamKind StreamFor(int32_t type) {
    return type == POLY_WORLD ? STREAM_WORLD : STREAM_SCREEN;
}

}  // namespace

// Left alone when no renderer exists any more (the list is emptied at
// program exit, after the renderer has gone).
Polygon::~Polygon() {
    ReleaseVertexBuffer();
}

// An unknown type, POLY_NONE included, is ignored yet still returns 0. Otherwise the old contents
// are discarded, even when the type stays the same, because the two layouts are not
// interchangeable.
int32_t Polygon::SetVertexType(int32_t type, int32_t count) {
    if (type != POLY_SCREEN && type != POLY_WORLD) return 0;
    count = std::clamp(count, 0, kMaxVertices);
    // The type must be stored before Stride() is used below: four vertices take 112 bytes as
    // screen vertices and 256 as world vertices.
    mVertexType = type;
    mVertices.assign(size_t(count) * size_t(Stride()), 0);
    mCapacity = count;
    // The count is only lowered, never reset: a polygon with six vertices given room for four goes
    // on counting four, now all zero.
    mVertexCount = std::min(mVertexCount, mCapacity);
    return 0;
}

// Never allocates. Raising the count within the capacity brings back whatever those slots hold,
// either zeros or vertices written earlier.
int32_t Polygon::SetVertexCount(int32_t count) {
    if (count > mCapacity || count < 0) {
        ReportError(VX_FAIL, "Too many verts specified.");
        return VX_FAIL;
    }
    mVertexCount = count;
    return 0;
}

int32_t Polygon::PrepareWrite(int32_t index, int32_t type) {
    if (mVertexType != type) {
        ReportError(VX_FAIL, "%s", WrongType(type));
        return VX_FAIL;
    }
    // A negative index lies before the storage, a huge one past what the
    // engine's 16-bit vertex numbers can draw.
    if (index < 0 || index >= kMaxVertices) {
        ReportError(VX_FAIL, "Polygon vertex index out of range");
        return VX_FAIL;
    }
    // Writing may skip ahead: with capacity 4 and count 0, index 5 makes both 6, and vertices 0 to
    // 4 stay zero but are drawn unless they are filled in.
    if (index >= mVertexCount) {
        mVertexCount = index + 1;
        if (mVertexCount > mCapacity) {
            mVertices.resize(size_t(mVertexCount) * size_t(Stride()), 0);
            mCapacity = mVertexCount;
        }
    }
    return VX_OK;
}

// Bounded by capacity rather than count, so a slot past the count can be read and gives zeros or
// its earlier contents.
int32_t Polygon::CheckRead(int32_t index, int32_t type) const {
    if (index < 0 || index >= mCapacity) {
        ReportError(VX_FAIL, "Polygon vertex index out of range");
        return VX_FAIL;
    }
    if (mVertexType != type) {
        ReportError(VX_FAIL, "%s", WrongType(type));
        return VX_FAIL;
    }
    return VX_OK;
}

// World vertex: x, y, z, normal, colour (offset 24), specular, four texture
// pairs (the first at 32). Screen vertex: x, y, z, rhw, colour (16), u, v.
int32_t Polygon::SetWorldVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t color) {
    if (PrepareWrite(index, POLY_WORLD) != VX_OK) return VX_FAIL;
    // Taken only after PrepareWrite, which may have moved the storage while growing it.
    uint8_t* p = VertexAt(index);
    const float position[3] = {x, y, z}, uv[2] = {u, v};
    // The normal, the specular colour and the last three texture pairs are not written here; they
    // keep the zeros they were allocated with.
    std::memcpy(p, position, 12);
    std::memcpy(p + 24, &color, 4);
    std::memcpy(p + 32, uv, 8);
    return 0;
}

int32_t Polygon::SetScreenVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t color) {
    if (PrepareWrite(index, POLY_SCREEN) != VX_OK) return VX_FAIL;
    uint8_t* p = VertexAt(index);
    // An rhw of 1 goes with positions that are already in pixels. The 16 bytes here, 4 of colour
    // and 8 of texture coordinates make up the 28-byte vertex.
    const float position[4] = {x, y, z, 1.0f}, uv[2] = {u, v};
    std::memcpy(p, position, 16);
    std::memcpy(p + 16, &color, 4);
    std::memcpy(p + 20, uv, 8);
    return 0;
}

int32_t Polygon::SetVertexColor(int32_t index, uint32_t color) {
    if (index < 0 || index >= mVertexCount) {
        ReportError(VX_FAIL, "Vertex out of range - cannot add vertices with SetVertexColor");
        return VX_FAIL;
    }
    std::memcpy(VertexAt(index) + (mVertexType == POLY_WORLD ? 24 : 16), &color, 4);
    return 0;
}

int32_t Polygon::SetAllColors(uint32_t color) {
    for (int32_t i = 0; i < mVertexCount; ++i) SetVertexColor(i, color);
    return 0;
}

namespace {

// Each output may be null when the caller does not want it.
void ReadVertex(const uint8_t* p, int32_t colorAt, int32_t uvAt, float* x, float* y, float* z, float* u, float* v,
                uint32_t* color) {
    float f[3];
    std::memcpy(f, p, 12);
    if (x) *x = f[0];
    if (y) *y = f[1];
    if (z) *z = f[2];
    float uv[2];
    std::memcpy(uv, p + uvAt, 8);
    if (u) *u = uv[0];
    if (v) *v = uv[1];
    if (color) std::memcpy(color, p + colorAt, 4);
}

}  // namespace

int32_t Polygon::GetWorldVertex(int32_t index, float* x, float* y, float* z, float* u, float* v,
                                uint32_t* color) const {
    if (CheckRead(index, POLY_WORLD) != VX_OK) return VX_FAIL;
    ReadVertex(VertexAt(index), 24, 32, x, y, z, u, v, color);
    return 0;
}

int32_t Polygon::GetScreenVertex(int32_t index, float* x, float* y, float* z, float* u, float* v,
                                 uint32_t* color) const {
    if (CheckRead(index, POLY_SCREEN) != VX_OK) return VX_FAIL;
    ReadVertex(VertexAt(index), 16, 20, x, y, z, u, v, color);
    return 0;
}

void Polygon::GetDrawFlags(uint32_t* one, uint32_t* two) const {
    if (one) *one = mDrawFlags[0];
    if (two) *two = mDrawFlags[1];
}

void Polygon::ReleaseVertexBuffer() {
    if (!mVertexBuffer) return;
    // Gives back the reference Upload took; the buffer is destroyed only when no other holder is
    // left.
    if (mVertexBuffer->Release() <= 0 && CurrentPipe) CurrentPipe->DestroyVertexBuffer(mVertexBuffer, 0);
    mVertexBuffer = nullptr;
}

void Polygon::Upload() {
    if (mVertexCount == 0 || mVertexType == POLY_NONE) return;
    // Released before a new range is requested, so if the request fails mVertexBuffer stays null
    // and Render skips the draw.
    ReleaseVertexBuffer();
    if (!CurrentPipe) return;
    const StreamKind kind = StreamFor(mVertexType);
    VantVertexBuffer* buffer = nullptr;
    int32_t start = 0;
    if (CurrentPipe->GetDynamicVertexBuffer(nullptr, 2048, mVertexCount, kind, &buffer, &start, 0) != VX_OK ||
        !buffer) {
        // A buffer handed out by a failed request is still unlocked before leaving.
        if (buffer) CurrentPipe->UnlockVertexBuffer(buffer, kind);
        return;
    }
    // This reference keeps the buffer alive until ReleaseVertexBuffer, called by the next upload
    // or the destructor.
    buffer->IncRefCount();
    mVertexBuffer = buffer;
    mBufferStart = start;
    if (void* data = buffer->LockedData(kind))
        std::memcpy(data, mVertices.data(), size_t(mVertexCount) * size_t(Stride()));
    CurrentPipe->UnlockVertexBuffer(buffer, kind);
}

void Polygon::Render(Surface* target, View* view) {
    // A fan of two triangles needs four vertices and a list three a
    // triangle: fewer would draw vertices that were never uploaded.
    const bool list = TestFlags(Flags(), POLYF_TRIANGLELIST);
    // Seven vertices in a list give two triangles and the seventh is left out. A fan of three
    // gives one triangle, and a fan of four or more gives two. One or two vertices give zero or
    // less, which the next test rejects.
    const int32_t triangles = list ? mVertexCount / 3 : std::min(2, mVertexCount - 2);
    if (mVertexCount == 0 || triangles <= 0 || !CurrentPipe) return;
    const SceneHooks& hooks = TheSceneHooks;
    View* global = nullptr;
    if (view) {
        if (hooks.updateViewMatrices) hooks.updateViewMatrices(view, 0x11E);
    } else if (hooks.globalView && hooks.updateViewMatrices && hooks.setViewRenderTarget) {
        // Set only on this path, so a non-null global at the end means the screen target and its
        // matrices must be restored.
        global = hooks.globalView();
        if (!target) target = GetScreenSurface();
        if (target != CurrentPipe->GetRenderTarget()) {
            hooks.setViewRenderTarget(global, target);
            hooks.updateViewMatrices(global, 0x118);
        } else {
            hooks.updateViewMatrices(global, 0x100);
        }
    }
    Upload();
    if (mVertexBuffer) {
        CurrentPipe->BeginScene(false);
        CurrentPipe->SetCullMode(uint32_t(mCullMode));
        // A list draws count / 3 triangles whatever the fan count says.
        CurrentPipe->DrawVertexBuffer(mVertexBuffer, mBufferStart, list ? triangles * 3 : mVertexCount, mShader,
                                      mTexture, mDrawFlags[0], mDrawFlags[1], 3, list ? 0 : triangles);
        // Returns to 2, the default mode of a polygon, so that later draws do not inherit this
        // one's culling.
        CurrentPipe->SetCullMode(2);
    }
    if (global) {
        hooks.setViewRenderTarget(global, GetScreenSurface());
        hooks.updateViewMatrices(global, 0x110);
    }
}

// ---- Engine-wide operations ----

void DestroyAllPolygons() {
    g_PolygonList.Clear();
}

int32_t EngineObject::CreatePolygon(Polygon** out, int32_t vertexType, GraphicsTexture* texture, uint32_t drawFlagOne,
                                    uint32_t drawFlagTwo) {
    if (!out) {
        ReportError(VX_FAIL, "Invalid pointer address for CreatePolygon");
        return VX_FAIL;
    }
    auto* polygon = new Polygon;
    g_PolygonList.Add(polygon, true);
    // Makes room for four vertices but leaves the count at 0, so nothing is drawn until vertices
    // are written or SetVertexCount is called.
    if (vertexType != POLY_NONE) polygon->SetVertexType(vertexType, 4);
    if (texture) polygon->SetTexture(texture);
    // Tests the stored type, not the argument: an unknown vertexType leaves POLY_NONE and so gets
    // no shader. Without a renderer the shader also stays null until SetShader is called.
    if (CurrentPipe && polygon->GetVertexType() != POLY_NONE)
        polygon->SetShader(
            CurrentPipe->FindShader(polygon->GetVertexType() == POLY_WORLD ? "L0NOLIGHTING" : "L0SCREENT0", 0));
    polygon->SetDrawFlags(drawFlagOne, drawFlagTwo);
    *out = polygon;
    return 0;
}

int32_t EngineObject::DestroyPolygon(Polygon* polygon) {
    if (!polygon) {
        ReportError(VX_FAIL, "Invalid pointer for DestroyPolygon");
        return VX_FAIL;
    }
    // Only a listed polygon is deleted: anything else is not ours to free.
    if (!g_PolygonList.Remove(polygon, true)) {
        ReportError(VX_FAIL, "Invalid pointer for DestroyPolygon");
        return VX_FAIL;
    }
    return 0;
}
