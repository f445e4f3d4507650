/*
 * Turns the Direct3D 9 device's current state and a draw call into the plain structures a software
 * rasterizer reads, then draws at once or queues. Captures hold pointers into surfaces, textures
 * and buffers rather than copies, so a queued draw holds those objects until it has been drawn.
 * Two banks of captures are kept: one filling, one in flight. Launch swaps them, Land retires the
 * bank in flight, and Finish empties both, older bank first. In each bank, slot i belongs to the
 * rasterizer's queued item i, which is how sample counts and releases find their draw.
 */
#include "DeviceRasterizer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "D3D9Device.h"
#include "D3D9Resources.h"
#include "D3D9Shaders.h"
#include "PixelFormats.h"

namespace vxr {

namespace {

// A surface the draw writes (the writable Bits() counts as a change).
SurfaceView TargetView(vxd3d9::Surface* s) {
    // With nothing bound the view stays empty, so an absent target or depth surface is passed on
    // as such.
    if (!s) return {};
    return {s->Bits(), int64_t(s->Pitch()), 0, s->Width(), s->Height(), 1, uint32_t(s->Format())};
}

// A surface the draw only reads, leaving its content version alone.
SurfaceView SourceView(const vxd3d9::Surface* s) {
    // The const pointer selects the const Bits(); the cast is there only because SurfaceView has
    // one pointer type for both reading and writing.
    if (!s) return {};
    return {const_cast<uint8_t*>(s->Bits()), int64_t(s->Pitch()), 0, s->Width(), s->Height(), 1,
            uint32_t(s->Format())};
}

bool IsBlockFormat(uint32_t format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// A block-compressed 2-D or cube texture's levels decoded once to A8R8G8B8
// by the rasterizer's own block decoder, so every texel is the one sampling
// the blocks gives; decoding a block per texel fetch was a third of a frame,
// and the 32-bit texture also takes the fast sampler. Kept on the texture
// until its contents change.
struct DecodedTexture final : vxd3d9::TextureBase::Derived {
    // The texture's ContentVersion() at the time of decoding; a different value there means the
    // texels are stale.
    uint64_t version = 0;
    std::vector<uint32_t> texels[6][kMaxLevels];
};

// Sizes round up to whole blocks and the surplus texels are dropped: a 6x5 level is read as 2x2
// blocks, and from the right-hand blocks only columns 4 and 5 are kept.
void DecodeLevel(const vxd3d9::Surface& s, std::vector<uint32_t>& out) {
    const uint32_t w = s.Width(), h = s.Height(), format = uint32_t(s.Format());
    const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    out.assign(size_t(w) * h, 0);
    const uint8_t* bits = s.Bits();
    for (uint32_t by = 0; by < (h + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
            // Pitch here is the bytes in a row of blocks, not of texels: the DXT5 block at bx 2,
            // by 1 starts at Pitch + 32.
            const size_t offset = size_t(by) * s.Pitch() + size_t(bx) * blockBytes;
            if (offset + blockBytes > s.Bytes()) return;  // the device sizes levels whole; never taken
            uint32_t block[16];
            DecodeDxtBlock(format, bits + offset, block);
            // The decoder fills all 16 texels row by row, so the clipping to the level's edges has
            // to happen here.
            for (uint32_t r = 0; r < 4 && by * 4 + r < h; ++r)
                for (uint32_t c = 0; c < 4 && bx * 4 + c < w; ++c)
                    out[size_t(by * 4 + r) * w + bx * 4 + c] = block[r * 4 + c];
        }
    }
}

// Returns the texture's cached copy while the version matches. Otherwise it decodes every face and
// level again into the same object, reusing its vectors. The reference and the texel pointers
// taken from it hold only until the next decoding or until the derived data is replaced.
const DecodedTexture& Decoded(vxd3d9::TextureBase& t, uint32_t levelCount) {
    const uint64_t version = t.ContentVersion();
    // Derived data of another type gives null here just as no data does, and is then replaced.
    auto* d = dynamic_cast<DecodedTexture*>(t.DerivedData().get());
    if (d && d->version == version) return *d;
    if (!d) {
        auto made = std::make_unique<DecodedTexture>();
        d = made.get();
        t.DerivedData() = std::move(made);
    }
    d->version = version;
    for (uint32_t face = 0; face < t.Faces(); ++face) {
        for (uint32_t level = 0; level < levelCount; ++level) {
            // Const, so that decoding reads through the const Bits() and does not itself change
            // the version just recorded.
            const vxd3d9::Surface* s = t.LevelSurface(face, level);
            if (s)
                DecodeLevel(*s, d->texels[face][level]);
            else
                d->texels[face][level].clear();
        }
    }
    return *d;
}

// Fills a view that points into the texture's own memory or into its decoded copy, and owns
// neither. Levels beyond kMaxLevels are left out, and a level with no surface or volume gets an
// empty view.
void DescribeTexture(vxd3d9::TextureBase& t, TextureView& out, bool decodeBlocks) {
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
            out.levels[0][level] = {const_cast<uint8_t*>(std::as_const(*v).Bits()), int64_t(v->RowPitch()), int64_t(v->SlicePitch()), d.Width, d.Height,
                                    d.Depth,   uint32_t(d.Format)};
        } else {
            for (uint32_t face = 0; face < t.Faces(); ++face)
                out.levels[face][level] = SourceView(t.LevelSurface(face, level));
        }
    }
    // Volume textures are left as they are: the decoded copy is laid out by face and level and has
    // no place for slices.
    if (!decodeBlocks || out.kind == TextureKind::Volume || !IsBlockFormat(out.format)) return;
    const DecodedTexture& d = Decoded(t, out.levelCount);
    out.format = D3DFMT_A8R8G8B8;
    for (uint32_t face = 0; face < t.Faces(); ++face) {
        for (uint32_t level = 0; level < out.levelCount; ++level) {
            // Width and height stay as the source surface gave them; only the bits, pitch and
            // format switch to the decoded copy.
            SurfaceView& v = out.levels[face][level];
            const std::vector<uint32_t>& texels = d.texels[face][level];
            if (texels.empty()) {
                v = {};
                continue;
            }
            v.bits = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(texels.data()));
            // Decoded rows are packed without padding, four bytes a texel, so a level 64 wide has
            // a pitch of 256.
            v.pitch = int64_t(v.width) * 4;
            v.format = D3DFMT_A8R8G8B8;
        }
    }
}

}  // namespace

// Copies by value, so later state changes on the device do not reach a queued draw. Each memcpy
// takes its size from the destination, so the device's arrays must be at least as large.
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
        // Enabled lights are packed without gaps: with lights 0, 3 and 5 set and 3 disabled, 0 and
        // 5 land in slots 0 and 1. Once kMaxActiveLights are taken the rest are dropped.
        if (!slot.enabled) continue;
        if (s.lightCount == kMaxActiveLights) break;
        s.lights[s.lightCount++] = slot.light;
    }
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        std::memcpy(s.clipPlanes[i], d.clipPlanes[i].data(), sizeof(s.clipPlanes[i]));
    s.viewport = d.viewport;
    s.scissor = d.scissor;
}

// The state keeps pointers into the textures array passed in, so the two must live together and
// the array must not move while the state is in use.
void DeviceRasterizer::CaptureInto(const vxd3d9::Device& device, const vxd3d9::DrawCall& call, PipelineState& s,
                                   TextureView* textures) {
    const vxd3d9::DeviceState& d = device.State();
    CopyStateValues(d, s);

    // The fixed-function stages read samplers 0..7, pixel programs 0..15.
    for (uint32_t i = 0; i < kMaxSamplers; ++i) s.textures[i] = nullptr;
    for (uint32_t i = 0; i < kMaxSamplers; ++i) {
        if (!d.textures[i]) continue;
        DescribeTexture(*d.textures[i], textures[i], decodeBlocks_);
        s.textures[i] = &textures[i];
    }
    // Taking these views already counts as a change to the targets, at capture time, even when the
    // draw itself runs later.
    s.renderTarget = TargetView(d.renderTargets[0]);
    s.depthStencil = TargetView(d.depthStencil);

    s.declCount = 0;
    s.fvf = 0;
    // A vertex declaration wins over the FVF code; the one not used is zeroed, since the state may
    // be left over from an earlier draw.
    if (d.declaration) {
        const auto& elements = d.declaration->Elements();
        s.declCount = uint32_t(std::min<size_t>(elements.size(), kMaxVertexElements));
        std::copy_n(elements.begin(), s.declCount, s.declaration);
    } else {
        s.fvf = d.fvf;
    }
    for (uint32_t i = 0; i < kMaxStreams; ++i) {
        const vxd3d9::StreamBinding& b = d.streams[i];
        s.streams[i] = b.buffer ? StreamSource{std::as_const(*b.buffer).Data(), b.buffer->Length(), b.offset, b.stride}
                                : StreamSource{};
    }
    // The const Data(): reading the indices is no change of them (the
    // device keeps its checks of their ranges until there is one).
    s.indices = d.indices
                    ? IndexSource{std::as_const(*d.indices).Data(), d.indices->Length(), uint32_t(d.indices->Format())}
                    : IndexSource{};

    // Draws from user memory bring their own stream 0 and indices.
    using Kind = vxd3d9::DrawCall::Kind;
    if (call.kind == Kind::PrimitiveUP || call.kind == Kind::IndexedPrimitiveUP) {
        // Indices count from the start of the user's memory, so the vertices below the minimum are
        // included: minimum 10 with 20 vertices of 16 bytes gives 30 vertices, 480 bytes. The
        // 64-bit sum keeps large values from wrapping.
        const uint64_t vertices = call.kind == Kind::PrimitiveUP ? uint64_t(call.vertexCount)
                                                                 : uint64_t(call.minVertexIndex) + call.numVertices;
        s.streams[0] = {static_cast<const uint8_t*>(call.userVertices), size_t(vertices * call.userStride), 0,
                        call.userStride};
        if (call.kind == Kind::IndexedPrimitiveUP) {
            const size_t indexSize = call.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
            // For an indexed draw vertexCount is the number of indices: 36 of them at 16 bits make
            // 72 bytes.
            s.indices = {static_cast<const uint8_t*>(call.userIndices), size_t(call.vertexCount) * indexSize,
                         uint32_t(call.userIndexFormat)};
        }
    }
    s.vertexShaderBound = d.vertexShader != nullptr;
    s.vertexProgram = d.vertexShader ? &d.vertexShader->Program() : nullptr;
    // Constants are copied only for a bound program. Without one, a reused state still has those
    // of an earlier draw, so they mean something only when the bound flag is set.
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

namespace {

DrawCall RasterCall(const vxd3d9::DrawCall& call) {
    using Kind = vxd3d9::DrawCall::Kind;
    DrawCall draw;
    draw.primitiveType = call.primitiveType;
    draw.primitiveCount = call.primitiveCount;
    draw.indexed = call.kind == Kind::IndexedPrimitive || call.kind == Kind::IndexedPrimitiveUP;
    // Start offsets apply to device buffers only; user memory already begins at the first vertex
    // or index, so its draws start at 0.
    draw.startVertex = call.kind == Kind::Primitive ? call.startVertex : 0;
    draw.baseVertexIndex = call.kind == Kind::IndexedPrimitive ? call.baseVertexIndex : 0;
    draw.minIndex = call.minVertexIndex;
    draw.numVertices = call.numVertices;
    draw.startIndex = call.kind == Kind::IndexedPrimitive ? call.startIndex : 0;
    // Only this kind brings the lowest and highest vertex from the device; for the others the
    // range is left marked as not known.
    if (call.kind == Kind::IndexedPrimitive) {
        draw.vertexRangeKnown = true;
        draw.lowestVertex = call.lowestVertex;
        draw.highestVertex = call.highestVertex;
    }
    return draw;
}

HRESULT Result(DrawResult r) {
    switch (r) {
        case DrawResult::Ok: return D3D_OK;
        case DrawResult::NotSupported: return E_NOTIMPL;
        default: return D3DERR_INVALIDCALL;
    }
}

void AddSamples(vxd3d9::Device& device, const DrawStats& stats) {
    // The rasterizer counts in 64 bits and the device takes a DWORD, so a larger count is held at
    // the maximum instead of wrapping.
    if (stats.samplesPassed) device.AddOcclusionSamples(DWORD(std::min<uint64_t>(stats.samplesPassed, 0xFFFFFFFFu)));
}

// What a queued draw reads and writes: its targets, textures, buffers and
// programs, held until it is drawn.
void HoldBindings(const vxd3d9::DeviceState& d, std::vector<vxd3d9::ObjectCore*>& held) {
    // An object bound in two places is held and listed twice, and Done releases it once per entry,
    // so the holds balance.
    auto hold = [&](vxd3d9::ObjectCore* o) {
        if (!o) return;
        o->Hold();
        held.push_back(o);
    };
    // Only target 0 is held because it is the only one captured. The vertex declaration needs no
    // hold, as its elements are copied.
    hold(d.renderTargets[0]);
    hold(d.depthStencil);
    for (vxd3d9::TextureBase* t : d.textures)
        if (t) hold(&t->Core());
    for (const vxd3d9::StreamBinding& b : d.streams) hold(b.buffer);
    hold(d.indices);
    hold(d.vertexShader);
    hold(d.pixelShader);
}

}  // namespace

HRESULT DeviceRasterizer::Draw(vxd3d9::Device& device, const vxd3d9::DrawCall& call) {
    using Kind = vxd3d9::DrawCall::Kind;
    const DrawCall draw = RasterCall(call);
    // Draws from user memory are drawn at once: the memory is the caller's
    // only during the call.
    if (queueDraws_ && call.kind != Kind::PrimitiveUP && call.kind != Kind::IndexedPrimitiveUP) {
        // Slots are reused from draw to draw. They are allocated singly so that growing the bank
        // does not move a capture, whose state points into its own textures.
        if (queued_.size() <= queuedCount_) queued_.push_back(std::make_unique<Queued>());
        Queued* q = queued_[queuedCount_].get();
        CaptureInto(device, call, q->state, q->textures);
        if (raster_.MustFinishBefore(q->state)) {
            // The queue is drawn while this draw and the next are queued:
            // each tile draws it before them, and whatever is touched
            // outside draws waits for the device's Finish.
            const size_t at = queuedCount_;
            // With three draws queued this capture sits in slot 3. Launch swaps the banks, leaving
            // it in flying_[3], just past the three in flight, and the swap below brings it to
            // queued_[0]. Only the owning pointers move, so q stays valid.
            Launch();
            if (queued_.empty()) queued_.push_back(std::make_unique<Queued>());
            std::swap(flying_[at], queued_[0]);  // the capture moves to the front, unchanged
        }
        bool handled = false;
        // A draw can be handled without entering the queue. Only a grown queue takes the slot and
        // holds the bindings; otherwise slot numbers would drift from the rasterizer's.
        const size_t before = raster_.QueuedDraws();
        const DrawResult r = raster_.Queue(q->state, draw, handled);
        if (r != DrawResult::Ok || handled) {
            if (raster_.QueuedDraws() > before) {
                q->device = &device;
                HoldBindings(device.State(), q->held);
                ++queuedCount_;
            }
            return Result(r);
        }
        // A draw the queue does not take: the queue first, then this one.
        Finish();
        DrawStats stats;
        const DrawResult now = raster_.Draw(q->state, draw, &stats);
        AddSamples(device, stats);
        return Result(now);
    }
    // Everything queued earlier must reach the targets before this draw blends with, tests against
    // or samples them.
    Finish();
    Capture(device, call);
    DrawStats stats;
    const DrawResult r = raster_.Draw(state_, draw, &stats);
    AddSamples(device, stats);
    return Result(r);
}

// Queues a fill in order with the draws around it. False means nothing was queued and the caller
// has to do the fill itself.
bool DeviceRasterizer::Fill(vxd3d9::Device& device, const RECT& region,
                            const std::vector<vxd3d9::Surface*>& surfaces, std::function<void(const RECT&)> fill) {
    if (!queueDraws_) return false;
    std::vector<const uint8_t*> writes;
    for (const vxd3d9::Surface* s : surfaces) writes.push_back(s->Bits());  // the const Bits(): no change counted
    Rasterizer::FillFn part = [fill = std::move(fill)](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The rasterizer's bounds include the last pixel while a RECT excludes its right and
        // bottom: 0..63 both ways becomes {0, 0, 64, 64}.
        fill(RECT{x0, y0, x1 + 1, y1 + 1});
    };
    if (!raster_.QueueFill(region, writes, part)) {
        // A queued draw reads what it fills, or the queue is full: the
        // queue drawn first, this after it.
        if (raster_.QueuedDraws() == 0) return false;
        Launch();
        if (!raster_.QueueFill(region, writes, part)) return false;
    }
    if (queued_.size() <= queuedCount_) queued_.push_back(std::make_unique<Queued>());
    // A fill takes a slot as a draw does, keeping both queues in step. The index is read after the
    // possible Launch, which resets it to 0.
    Queued& q = *queued_[queuedCount_++];
    q.device = &device;
    for (vxd3d9::Surface* s : surfaces) {
        s->Hold();
        q.held.push_back(s);
    }
    return true;
}

// Retires the first count slots of a bank whose work is complete. Samples are added in a first
// pass, while every device is still held up by its objects.
void DeviceRasterizer::Done(std::vector<std::unique_ptr<Queued>>& bank, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Queued& q = *bank[i];
        AddSamples(*q.device, raster_.FinishedStats(i));
        q.device = nullptr;
    }
    // Released last: an object that goes may take its device with it.
    for (size_t i = 0; i < count; ++i) {
        std::vector<vxd3d9::ObjectCore*> held;
        // Empties the slot before anything is released, so it is ready for reuse and no object can
        // be released from it twice.
        held.swap(bank[i]->held);
        for (vxd3d9::ObjectCore* o : held) o->Unhold();
    }
}

void DeviceRasterizer::Land() {
    raster_.Land();
    const size_t count = flightCount_;
    // Cleared before Done, so that a call coming back here during the releases finds nothing in
    // flight.
    flightCount_ = 0;
    Done(flying_, count);
}

void DeviceRasterizer::Launch() {
    // Only one batch flies at a time. The previous one must be retired before the swap, or its
    // slots would be filled again while their objects are still held.
    Land();
    raster_.Launch();
    std::swap(queued_, flying_);
    flightCount_ = queuedCount_;
    queuedCount_ = 0;
}

void DeviceRasterizer::Finish() {
    // The batch in flight is older, so it goes first. Its statistics must also be read before the
    // queue finishes, since both banks number theirs from 0.
    Land();
    raster_.Finish();
    const size_t count = queuedCount_;
    queuedCount_ = 0;
    Done(queued_, count);
}

DeviceRasterizer* SoftwareRasterizer() {
    // One instance shared by all callers, made on first use and deliberately not destroyed, so no
    // destructor runs at exit.
    static DeviceRasterizer* rasterizer = new DeviceRasterizer;
    return rasterizer;
}

}  // namespace vxr
