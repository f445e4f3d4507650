// Lines, boxes and the per-strip display aids of the Direct3D 9 renderer.
// Everything goes through the three buffers SetDefaultStates makes: the
// 64-vertex screen line buffer (32 lines a draw), the 1024-vertex world line
// buffer (512 lines a draw) and the 24-index box edge buffer.
#include <algorithm>
#include <cstring>

#include "DX9Pipe.h"
#include "LineRecord.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "VertexShader.h"
#include "View.h"

namespace {

// Each batch size is half the vertex count of its buffer, since a line list takes two vertices a
// line: 32 lines fill 64 vertices and 512 lines fill 1024. Raising one without enlarging its
// buffer would write past the locked memory.
constexpr int32_t kScreenBatchLines = 32;
constexpr int32_t kWorldBatchLines = 512;
constexpr int32_t kWorldLineVertices = 1024;
// A vertex's normal, tangent and binormal lines take six line vertices; a
// batch takes more while fewer than this many are written.
constexpr int32_t kAidBatchLimit = 1018;
// The fill loops step through locked memory by these byte strides alone, so they must agree with
// the vertex layouts the two line buffers are made with.
constexpr int32_t kScreenStride = 28;
constexpr int32_t kWorldStride = 64;
constexpr int32_t kWorldColourOffset = 24;

constexpr uint32_t kNormalColour = 0xA0A0A0;
constexpr uint32_t kTangentColour = 0xFF0000;
constexpr uint32_t kBinormalColour = 0x00FF00;
constexpr uint32_t kFaceNormalColour = 0x303030;

// The third coordinate of p is dropped: depth is written as 0 and w as 1. Position takes bytes 0
// to 15 and colour bytes 16 to 19; the last 8 bytes of the 28-byte vertex are left unwritten.
void PutScreenVertex(uint8_t* at, const float p[3], uint32_t colour) {
    const float position[4] = {p[0], p[1], 0.0f, 1.0f};
    std::memcpy(at, position, 16);
    std::memcpy(at + 16, &colour, 4);
}

// Position goes to bytes 0 to 11 and colour to bytes 24 to 27. The rest of the 64-byte vertex is
// not touched, so a caller that wants it zero has to clear the buffer first, as DrawVertexNormals
// does.
void PutWorldVertex(uint8_t* at, const float p[3], uint32_t colour) {
    std::memcpy(at, p, 12);
    std::memcpy(at + kWorldColourOffset, &colour, 4);
}

// PerRecordColour is a marker, not a colour: it selects the record's own colour for this end, so
// the two ends of a line may differ. Any other value overrides the colours of all records in the
// call.
uint32_t StartColour(const LineRecord& r, uint32_t colour) {
    return colour == PerRecordColour ? r.startColor : colour;
}

uint32_t EndColour(const LineRecord& r, uint32_t colour) {
    return colour == PerRecordColour ? r.endColor : colour;
}

// A one-line record carries no colours of its own: asked for them, it
// draws white.
LineRecord OneLine(const float* start, const float* end, uint32_t* colour) {
    // The record starts zeroed, so a null start or end becomes the origin.
    LineRecord r = {};
    if (start) std::memcpy(r.start, start, sizeof r.start);
    if (end) std::memcpy(r.end, end, sizeof r.end);
    // The colour is changed through the pointer, so the caller then hands plain white to the batch
    // function instead of the marker.
    if (*colour == PerRecordColour) *colour = 0xFFFFFFFFu;
    r.startColor = r.endColor = *colour;
    return r;
}

}  // namespace

// ---- Shared set-up ----

void DX9Pipe::BeginLineDraw(const char* shaderName, VantVertexBuffer* buffer, View* view) {
    SetRenderFlags(0x100, 0, 0);
    mStageStates[0].SetColorPreset(0);
    EnableClipping();
    Shader* shader = FindShader(shaderName, 0);
    // If the shader is not found, the buffer is still bound and the draw goes ahead with the
    // shader already in force; only the constants are skipped.
    if (shader) SetShader(shader, 0, 0);
    SetVertexStreams(buffer);
    if (VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr)
        vertexShader->SetConstants(view, nullptr, false);
}

// ---- Screen and world lines ----

void DX9Pipe::DrawScreenLines(uint32_t, const LineRecord* lines, uint32_t color, int32_t count) {
    BeginScene(false);
    // With the depth test off, the lines cover whatever was drawn before them, whatever its depth.
    SetRenderState(D3DRS_ZENABLE, FALSE);
    ResetWorldTransform();
    BeginLineDraw("L0SCREENT0", mScreenLineBuffer, nullptr);
    // Each pass refills the buffer from vertex 0 and draws it before the next lock. A count of 70
    // is drawn as 32, 32 and 6 lines; a null array or a count of zero or less draws nothing.
    for (int32_t done = 0; lines && done < count;) {
        const int32_t batch = std::min(kScreenBatchLines, count - done);
        LockVertexBuffer(mScreenLineBuffer, 0, 2 * batch, STREAM_SCREEN);
        auto* data = mScreenLineBuffer ? static_cast<uint8_t*>(mScreenLineBuffer->LockedData(STREAM_SCREEN)) : nullptr;
        if (!data) return;
        for (int32_t i = 0; i < batch; ++i) {
            const LineRecord& r = lines[done + i];
            PutScreenVertex(data + size_t(2 * i) * kScreenStride, r.start, StartColour(r, color));
            PutScreenVertex(data + size_t(2 * i + 1) * kScreenStride, r.end, EndColour(r, color));
        }
        // The buffer has to be unlocked before the draw, as Direct3D cannot draw from a vertex
        // buffer that is still locked.
        UnlockVertexBuffer(mScreenLineBuffer, STREAM_SCREEN);
        if (mDevice) mLastResult = mDevice->DrawPrimitive(D3DPT_LINELIST, 0, UINT(batch));
        done += batch;
    }
    // Depth testing returns to the mode held in mZEnable, which TakeDeviceCaps sets, not to a
    // value saved on entry.
    SetRenderState(D3DRS_ZENABLE, uint32_t(mZEnable));
    EndScene(false);
}

void DX9Pipe::DrawScreenLine(uint32_t unused, const float* start, const float* end, uint32_t color) {
    const LineRecord r = OneLine(start, end, &color);
    DrawScreenLines(unused, &r, color, 1);
}

void DX9Pipe::DrawWorldLines(View* view, uint32_t, const LineRecord* lines, uint32_t color, int32_t count) {
    BeginScene(false);
    // The view's matrices are brought up to date before BeginLineDraw, which passes the view to
    // the vertex shader's constants.
    if (view && TheSceneHooks.updateViewMatrices) TheSceneHooks.updateViewMatrices(view, 0x11E);
    ResetWorldTransform();
    // Without a view of their own the lines are seen through the view
    // applied last, as the polygons and boxes are.
    BeginLineDraw("L0NOLIGHTING", mWorldLineBuffer, view ? view : GetCurrentView());
    // The same refill and draw loop as for screen lines, with larger batches: 1300 lines are drawn
    // as 512, 512 and 276.
    for (int32_t done = 0; lines && done < count;) {
        const int32_t batch = std::min(kWorldBatchLines, count - done);
        LockVertexBuffer(mWorldLineBuffer, 0, 2 * batch, STREAM_WORLD);
        auto* data = mWorldLineBuffer ? static_cast<uint8_t*>(mWorldLineBuffer->LockedData(STREAM_WORLD)) : nullptr;
        if (!data) return;
        for (int32_t i = 0; i < batch; ++i) {
            const LineRecord& r = lines[done + i];
            PutWorldVertex(data + size_t(2 * i) * kWorldStride, r.start, StartColour(r, color));
            PutWorldVertex(data + size_t(2 * i + 1) * kWorldStride, r.end, EndColour(r, color));
        }
        UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);
        if (mDevice) mLastResult = mDevice->DrawPrimitive(D3DPT_LINELIST, 0, UINT(batch));
        done += batch;
    }
    EndScene(false);
}

void DX9Pipe::DrawWorldLine(View* view, uint32_t unused, const float* start, const float* end, uint32_t color) {
    const LineRecord r = OneLine(start, end, &color);
    DrawWorldLines(view, unused, &r, color, 1);
}

// ---- Boxes ----

// The corners are in the space of the last world transform set.
void DX9Pipe::DrawBox(uint32_t, const float corners[8][3], uint32_t color) {
    // Unlike the line functions, this opens no scene and does not reset the world transform, so
    // the caller has to set up both.
    SetRenderFlags(0x100, 0, 0);
    mStageStates[0].SetColorPreset(0);
    mSamplers[0].SetTexture(nullptr);
    mStageStates[1].Disable();
    mSamplers[1].SetTexture(nullptr);
    LockVertexBuffer(mWorldLineBuffer, 0, 0, STREAM_WORLD);
    auto* data = mWorldLineBuffer ? static_cast<uint8_t*>(mWorldLineBuffer->LockedData(STREAM_WORLD)) : nullptr;
    if (!data || !corners) {
        // Missing corners are noticed only after the lock, so the buffer is unlocked before
        // leaving.
        if (data) UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);
        return;
    }
    for (int32_t c = 0; c < 8; ++c) PutWorldVertex(data + size_t(c) * kWorldStride, corners[c], color);
    UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);
    EnableClipping();
    Shader* shader = FindShader("L0NOLIGHTING", 0);
    if (shader) SetShader(shader, 0, 0);
    SetVertexStreams(mWorldLineBuffer);
    SetIndices(mBoxIndexBuffer);
    if (VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr)
        vertexShader->SetConstants(GetCurrentView(), nullptr, false);
    // The 24 indices pair the 8 corners into 12 edges, so the order of the corners must match the
    // one the index buffer was built for.
    if (mDevice) mLastResult = mDevice->DrawIndexedPrimitive(D3DPT_LINELIST, 0, 0, 8, 0, 12);
}

// ---- Display aids of a strip ----

// Normal lines of the strip's vertices, in batches of the world line buffer.
bool DX9Pipe::DrawVertexNormals(const MeshStrip* strip, float length) {
    const int32_t stride = strip->VertexStride();
    // A strip without world vertices counts as success, because false makes DrawBoundingBox give
    // up the remaining aids. Only a failed lock returns false.
    if (!strip->mWorldVertices || stride == 0) return true;
    const bool bump = stride == kWorldBumpVertexSize;
    for (int32_t v = 0; v < strip->mNumVertices;) {
        LockVertexBuffer(mWorldLineBuffer, 0, 0, STREAM_WORLD);
        auto* data = mWorldLineBuffer ? static_cast<uint8_t*>(mWorldLineBuffer->LockedData(STREAM_WORLD)) : nullptr;
        if (!data) return false;
        // This clears all 1024 vertices, so the lock above has to cover the whole buffer. It
        // zeroes the bytes PutWorldVertex leaves alone.
        std::memset(data, 0, size_t(kWorldLineVertices) * kWorldStride);
        int32_t written = 0;
        auto line = [&](const float* from, const float* direction, float scale, uint32_t colour) {
            float to[3];
            for (int a = 0; a < 3; ++a) to[a] = from[a] + direction[a] * scale;
            PutWorldVertex(data + size_t(written++) * kWorldStride, from, colour);
            PutWorldVertex(data + size_t(written++) * kWorldStride, to, colour);
        };
        // The index v carries over from batch to batch. With bump vertices a batch ends at 170
        // vertices, or 1020 line vertices; with normals only it ends at 509 vertices, or 1018.
        for (; v < strip->mNumVertices && written < kAidBatchLimit; ++v) {
            const uint8_t* vertex = strip->mWorldVertices + size_t(v) * size_t(stride);
            float f[12];
            // Position is in floats 0 to 2 and the normal in floats 3 to 5. Copying out avoids
            // reading floats through a byte pointer.
            std::memcpy(f, vertex, bump ? 12 * sizeof(float) : 6 * sizeof(float));
            float tb[6];
            // In the bump layout the tangent starts at byte 32 and the binormal follows at byte
            // 44. Both are drawn at half the normal's length.
            if (bump) std::memcpy(tb, vertex + 32, sizeof tb);
            line(f, f + 3, length, kNormalColour);
            if (bump) {
                line(f, tb, length / 2, kTangentColour);
                line(f, tb + 3, length / 2, kBinormalColour);
            }
        }
        UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);
        if (mDevice) mLastResult = mDevice->DrawPrimitive(D3DPT_LINELIST, 0, UINT(written / 2));
    }
    return true;
}

// A line from each of the strip's collision faces along its plane's normal;
// a face whose plane the mesh does not have is left out.
bool DX9Pipe::DrawFaceNormals(const Mesh* mesh, const MeshStrip* strip, const MeshAidGeometry& geometry, float length) {
    const CollisionFace* faces = mesh->GetCollisionFaces();
    const int32_t count = faces ? mesh->GetNumCollisionFaces() : 0;
    for (int32_t k = 0; k < count;) {
        LockVertexBuffer(mWorldLineBuffer, 0, 0, STREAM_WORLD);
        auto* data = mWorldLineBuffer ? static_cast<uint8_t*>(mWorldLineBuffer->LockedData(STREAM_WORLD)) : nullptr;
        if (!data) return false;
        int32_t written = 0;
        for (; k < count && written + 2 <= kWorldLineVertices; ++k) {
            const CollisionFace& face = faces[k];
            // The face list belongs to the whole mesh, so faces of other strips are passed over
            // here. The plane index is checked before it is used to read the plane array.
            if (face.strip != strip || face.plane >= uint32_t(geometry.planeCount)) continue;
            const float* n = geometry.planes[face.plane].normal;
            const float to[3] = {face.centre[0] + n[0] * length, face.centre[1] + n[1] * length,
                                 face.centre[2] + n[2] * length};
            PutWorldVertex(data + size_t(written++) * kWorldStride, face.centre, kFaceNormalColour);
            PutWorldVertex(data + size_t(written++) * kWorldStride, to, kFaceNormalColour);
        }
        UnlockVertexBuffer(mWorldLineBuffer, STREAM_WORLD);
        // A batch can end with nothing written when all its faces were passed over, and Direct3D
        // rejects a draw of zero primitives.
        if (mDevice && written > 0) mLastResult = mDevice->DrawPrimitive(D3DPT_LINELIST, 0, UINT(written / 2));
    }
    return true;
}

void DX9Pipe::DrawBoundingBox(Scene* scene, View*, Mesh* mesh, MeshStrip* strip) {
    if (!mesh) return;
    const uint32_t aids = mesh->GetDisplayFlags();
    // Meshes with none of these aids switched on leave before any render state is touched.
    if (!(aids & (MESHDA_FACENORMALS | MESHDA_VERTEXNORMALS | MESHDA_BOUNDINGBOX | MESHDA_EXTRA))) return;
    // What the caller had in force comes back at the end.
    const uint32_t renderFlags = mRenderFlags, blendPair = mBlendPair, alphaRef = mAlphaRef;

    MeshAidGeometry geometry;
    if (TheSceneHooks.meshAidGeometry) TheSceneHooks.meshAidGeometry(mesh, &geometry);
    Shader* shader = FindShader("L0NOLIGHTING", 0);
    if (shader) SetShader(shader, 0, 0);
    mStageStates[0].SetColorPreset(0);
    // The matrices come from the current view; the view passed in is not used. Slot 2 takes the
    // view matrix, slot 4 the projection and slot 1 below the world matrix.
    if (View* current = GetCurrentView()) {
        SetTransform(2, current->GetViewMatrix());
        SetTransform(4, current->GetProjectionMatrix());
    }
    SetRenderFlags(0x100, 0, 0);
    // The normals and the box are all drawn under this transform, so it has to be set before any
    // of them. DrawBox in particular relies on it.
    if (geometry.moveable)
        SetTransform(1, &geometry.world);
    else
        ResetWorldTransform();
    EnableClipping();
    SetVertexStreams(mWorldLineBuffer);

    // Without a scene the length is 0 and the normal lines shrink to points.
    const float length = scene ? scene->GetNormalLength() : 0.0f;
    if ((aids & MESHDA_VERTEXNORMALS) && strip && !DrawVertexNormals(strip, length)) return;
    if ((aids & MESHDA_FACENORMALS) && !DrawFaceNormals(mesh, strip, geometry, length)) return;
    if (aids & MESHDA_BOUNDINGBOX) {
        // Box edges can lie at the same depth as the mesh's own surface, where a strict less-than
        // test would reject them.
        if (mDevice) mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // Each mesh keeps its own colour from frame to frame.
        DrawBox(0, geometry.corners, uint32_t(reinterpret_cast<uintptr_t>(mesh)) & 0xFFFFFFu);
        if (mDevice) mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    }
    SetRenderFlags(renderFlags, blendPair, alphaRef);
    // The aids replaced the shader, so the strip's own is put back for whatever is drawn next.
    if (strip && strip->mShader) SetShader(strip->mShader, 0, 0);
}
