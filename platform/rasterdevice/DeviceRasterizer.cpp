#include "DeviceRasterizer.h"

#include <algorithm>
#include <cstring>

#include "D3D9Device.h"
#include "D3D9Resources.h"
#include "D3D9Shaders.h"

namespace vxr {

namespace {

SurfaceView ViewOf(vxd3d9::Surface* s) {
    if (!s) return {};
    return {s->Bits(), int64_t(s->Pitch()), 0, s->Width(), s->Height(), 1, uint32_t(s->Format())};
}

void DescribeTexture(vxd3d9::TextureBase& t, TextureView& out) {
    out = TextureView{};
    out.format = t.Params().format;
    out.levelCount = std::min<uint32_t>(t.Levels(), kMaxLevels);
    switch (t.TextureType()) {
        case D3DRTYPE_CUBETEXTURE: out.kind = TextureKind::Cube; break;
        case D3DRTYPE_VOLUMETEXTURE: out.kind = TextureKind::Volume; break;
        default: out.kind = TextureKind::Plain; break;
    }
    for (uint32_t level = 0; level < out.levelCount; ++level) {
        if (out.kind == TextureKind::Volume) {
            vxd3d9::Volume* v = t.LevelVolume(level);
            if (!v) continue;
            const D3DVOLUME_DESC& d = v->Desc();
            out.levels[0][level] = {v->Bits(), int64_t(v->RowPitch()), int64_t(v->SlicePitch()), d.Width, d.Height,
                                    d.Depth,   uint32_t(d.Format)};
        } else {
            for (uint32_t face = 0; face < t.Faces(); ++face)
                out.levels[face][level] = ViewOf(t.LevelSurface(face, level));
        }
    }
}

}  // namespace

void CopyStateValues(const vxd3d9::DeviceState& d, PipelineState& s) {
    std::memcpy(s.renderStates, d.renderStates.data(), sizeof(s.renderStates));
    for (uint32_t i = 0; i < kMaxStages; ++i)
        std::memcpy(s.stageStates[i], d.stageStates[i].data(), sizeof(s.stageStates[i]));
    for (uint32_t i = 0; i < kMaxSamplers; ++i)
        std::memcpy(s.samplerStates[i], d.samplerStates[i].data(), sizeof(s.samplerStates[i]));
    for (uint32_t i = 0; i < 4; ++i) s.world[i] = d.world[i];
    s.view = d.view;
    s.projection = d.projection;
    for (uint32_t i = 0; i < kMaxStages; ++i) s.texture[i] = d.textureTransforms[i];
    s.material = d.material;
    s.lightCount = 0;
    for (const auto& [index, slot] : d.lights) {
        if (!slot.enabled) continue;
        if (s.lightCount == kMaxActiveLights) break;
        s.lights[s.lightCount++] = slot.light;
    }
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        std::memcpy(s.clipPlanes[i], d.clipPlanes[i].data(), sizeof(s.clipPlanes[i]));
    s.viewport = d.viewport;
    s.scissor = d.scissor;
}

void DeviceRasterizer::Capture(const vxd3d9::Device& device, const vxd3d9::DrawCall& call) {
    const vxd3d9::DeviceState& d = device.State();
    PipelineState& s = state_;
    CopyStateValues(d, s);

    // The fixed-function stages read samplers 0..7, pixel programs 0..15.
    for (uint32_t i = 0; i < kMaxSamplers; ++i) s.textures[i] = nullptr;
    for (uint32_t i = 0; i < kMaxSamplers; ++i) {
        if (!d.textures[i]) continue;
        DescribeTexture(*d.textures[i], textures_[i]);
        s.textures[i] = &textures_[i];
    }
    s.renderTarget = ViewOf(d.renderTargets[0]);
    s.depthStencil = ViewOf(d.depthStencil);

    s.declCount = 0;
    s.fvf = 0;
    if (d.declaration) {
        const auto& elements = d.declaration->Elements();
        s.declCount = uint32_t(std::min<size_t>(elements.size(), kMaxVertexElements));
        std::copy_n(elements.begin(), s.declCount, s.declaration);
    } else {
        s.fvf = d.fvf;
    }
    for (uint32_t i = 0; i < kMaxStreams; ++i) {
        const vxd3d9::StreamBinding& b = d.streams[i];
        s.streams[i] =
            b.buffer ? StreamSource{b.buffer->Data(), b.buffer->Length(), b.offset, b.stride} : StreamSource{};
    }
    s.indices =
        d.indices ? IndexSource{d.indices->Data(), d.indices->Length(), uint32_t(d.indices->Format())} : IndexSource{};

    // Draws from user memory bring their own stream 0 and indices.
    using Kind = vxd3d9::DrawCall::Kind;
    if (call.kind == Kind::PrimitiveUP || call.kind == Kind::IndexedPrimitiveUP) {
        const uint64_t vertices = call.kind == Kind::PrimitiveUP ? uint64_t(call.vertexCount)
                                                                 : uint64_t(call.minVertexIndex) + call.numVertices;
        s.streams[0] = {static_cast<const uint8_t*>(call.userVertices), size_t(vertices * call.userStride), 0,
                        call.userStride};
        if (call.kind == Kind::IndexedPrimitiveUP) {
            const size_t indexSize = call.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
            s.indices = {static_cast<const uint8_t*>(call.userIndices), size_t(call.vertexCount) * indexSize,
                         uint32_t(call.userIndexFormat)};
        }
    }
    s.vertexShaderBound = d.vertexShader != nullptr;
    s.vertexProgram = d.vertexShader ? &d.vertexShader->Program() : nullptr;
    if (d.vertexShader) {
        for (uint32_t i = 0; i < 256; ++i) std::copy_n(d.vsConstantsF[i].data(), 4, s.vsConstantsF[i]);
        for (uint32_t i = 0; i < 16; ++i) std::copy_n(d.vsConstantsI[i].data(), 4, s.vsConstantsI[i]);
        std::copy_n(d.vsConstantsB.data(), 16, s.vsConstantsB);
    }
    s.pixelShaderBound = d.pixelShader != nullptr;
    s.pixelProgram = d.pixelShader ? &d.pixelShader->Program() : nullptr;
    if (d.pixelShader) {
        for (uint32_t i = 0; i < 32; ++i) std::copy_n(d.psConstantsF[i].data(), 4, s.psConstantsF[i]);
        s.pixelShader1xMax = device.Caps().PixelShader1xMaxValue;
    }
}

HRESULT DeviceRasterizer::Draw(vxd3d9::Device& device, const vxd3d9::DrawCall& call) {
    Capture(device, call);
    using Kind = vxd3d9::DrawCall::Kind;
    DrawCall draw;
    draw.primitiveType = call.primitiveType;
    draw.primitiveCount = call.primitiveCount;
    draw.indexed = call.kind == Kind::IndexedPrimitive || call.kind == Kind::IndexedPrimitiveUP;
    draw.startVertex = call.kind == Kind::Primitive ? call.startVertex : 0;
    draw.baseVertexIndex = call.kind == Kind::IndexedPrimitive ? call.baseVertexIndex : 0;
    draw.minIndex = call.minVertexIndex;
    draw.numVertices = call.numVertices;
    draw.startIndex = call.kind == Kind::IndexedPrimitive ? call.startIndex : 0;
    DrawStats stats;
    const DrawResult r = raster_.Draw(state_, draw, &stats);
    if (stats.samplesPassed) device.AddOcclusionSamples(DWORD(std::min<uint64_t>(stats.samplesPassed, 0xFFFFFFFFu)));
    switch (r) {
        case DrawResult::Ok: return D3D_OK;
        case DrawResult::NotSupported: return E_NOTIMPL;
        default: return D3DERR_INVALIDCALL;
    }
}

DeviceRasterizer* SoftwareRasterizer() {
    static DeviceRasterizer* rasterizer = new DeviceRasterizer;
    return rasterizer;
}

}  // namespace vxr
