// A small user shape drawn over or into the scene without a mesh: screen
// vertices already in pixels, or world vertices transformed by a view. The
// vertices live in memory and are copied into the renderer's dynamic vertex
// pool on every Render, so a lost device costs nothing but the buffer.
// Polygons are engine-wide objects on g_PolygonList (EngineObject::
// CreatePolygon and DestroyPolygon).
#pragma once

#include <cstdint>
#include <vector>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class GraphicsTexture;
class Shader;
class Surface;
class VantVertexBuffer;

enum PolygonVertexType : int32_t {
    POLY_NONE = 0,
    POLY_SCREEN = 1,
    POLY_WORLD = 2,
};

// Bit of the polygon's flag word: a triangle list instead of a fan.
inline constexpr uint32_t POLYF_TRIANGLELIST = 0x1;

class Polygon : public EngineObject, public FlagWord {
public:
    static constexpr int32_t kScreenVertexBytes = 28;
    static constexpr int32_t kWorldVertexBytes = 64;
    // The engine's vertex numbers are 16-bit.
    static constexpr int32_t kMaxVertices = 65536;

    Polygon() = default;
    ~Polygon();
    Polygon(const Polygon&) = delete;
    Polygon& operator=(const Polygon&) = delete;

    int32_t SetVertexType(int32_t type, int32_t count);
    int32_t SetVertexCount(int32_t count);
    void ClearVertices() { mVertexCount = 0; }
    int32_t SetWorldVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t color);
    int32_t SetScreenVertex(int32_t index, float x, float y, float z, float u, float v, uint32_t color);
    int32_t SetVertexColor(int32_t index, uint32_t color);
    int32_t SetAllColors(uint32_t color);
    int32_t GetWorldVertex(int32_t index, float* x, float* y, float* z, float* u, float* v, uint32_t* color) const;
    int32_t GetScreenVertex(int32_t index, float* x, float* y, float* z, float* u, float* v, uint32_t* color) const;
    int32_t SetTexture(GraphicsTexture* texture) {
        mTexture = texture;
        return 0;
    }
    int32_t SetShader(Shader* shader) {
        mShader = shader;
        return 0;
    }
    void SetDrawFlags(uint32_t one, uint32_t two) {
        mDrawFlags[0] = one;
        mDrawFlags[1] = two;
    }
    void GetDrawFlags(uint32_t* one, uint32_t* two) const;
    void SetCullMode(int32_t mode) { mCullMode = mode; }
    void Upload();
    void ReleaseVertexBuffer();
    // Into target through view; without a view, through the engine's global
    // view onto target (the screen when null).
    void Render(Surface* target, View* view);

    int32_t GetVertexType() const { return mVertexType; }
    int32_t GetCapacity() const { return mCapacity; }
    int32_t GetVertexCount() const { return mVertexCount; }
    Shader* GetShader() const { return mShader; }
    GraphicsTexture* GetTexture() const { return mTexture; }
    VantVertexBuffer* GetVertexBuffer() const { return mVertexBuffer; }

private:
    int32_t Stride() const { return mVertexType == POLY_WORLD ? kWorldVertexBytes : kScreenVertexBytes; }
    uint8_t* VertexAt(int32_t index) { return mVertices.data() + size_t(index) * size_t(Stride()); }
    const uint8_t* VertexAt(int32_t index) const { return mVertices.data() + size_t(index) * size_t(Stride()); }
    // The setters' common part: the type checked, the index in range and
    // the storage grown to hold it.
    int32_t PrepareWrite(int32_t index, int32_t type);
    int32_t CheckRead(int32_t index, int32_t type) const;

    int32_t mVertexType = POLY_NONE;
    uint32_t mDrawFlags[2] = {0, 0};
    int32_t mCullMode = 2;
    int32_t mCapacity = 0;
    int32_t mVertexCount = 0;
    int32_t mBufferStart = 0;
    VantVertexBuffer* mVertexBuffer = nullptr;
    GraphicsTexture* mTexture = nullptr;
    Shader* mShader = nullptr;
    std::vector<uint8_t> mVertices;  // mCapacity vertices of the type's size
};

// The engine-wide polygons (owned).
extern tsList<Polygon> g_PolygonList;

// Deletes every listed polygon (releasing all engine resources).
void DestroyAllPolygons();
