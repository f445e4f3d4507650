/*
 * Carries a shading point's texture coordinates through a coordinates generator to a texture
 * sampler. EvalUVMap and EvalUVMapMono both go through Map, which takes the coordinates from the
 * ShadeContext, scales and offsets them and rejects points outside an axis that does not wrap; the
 * sampler is called only for points that pass. Clone, Save and Load carry the same six mapping
 * values, packed for storage into one 24-byte chunk. The context also holds one cached colour per
 * map, which stays until ClearCache is called.
 */
#include "Shade.h"

#include <cstring>

#include "ChunkIO.h"
#include "Texmap.h"

ShadeContext::~ShadeContext() = default;

Point3 ShadeContext::UVW(int) {
    return uvw_;
}

Point3 ShadeContext::DUVW(int) {
    return duvw_;
}

// Leaves c untouched on a miss, so the caller must test the result before using it.
BOOL ShadeContext::GetCache(Texmap* map, AColor& c) {
    for (auto& entry : cache_) {
        if (entry.first == map) {
            c = entry.second;
            return TRUE;
        }
    }
    return FALSE;
}

// Overwrites the entry of a map already cached, so a map has at most one and GetCache's first
// match is the current one.
void ShadeContext::PutCache(Texmap* map, const AColor& c) {
    for (auto& entry : cache_) {
        if (entry.first == map) {
            entry.second = c;
            return;
        }
    }
    cache_.emplace_back(map, c);
}

void ShadeContext::SetUVW(const Point3& uvw, const Point3& duvw) {
    uvw_ = uvw;
    duvw_ = duvw;
}

MapSampler::~MapSampler() = default;

// Averages the three colour channels and ignores alpha: (0.9, 0.6, 0.0) gives 0.5.
float MapSampler::SampleMono(ShadeContext& sc, float u, float v) {
    AColor c = Sample(sc, u, v);
    return (c.r + c.g + c.b) / 3.0f;
}

float MapSampler::SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) {
    AColor c = SampleFilter(sc, u, v, du, dv);
    return (c.r + c.g + c.b) / 3.0f;
}

namespace {

// The material editor's rollup of a coordinates generator.
class UVGenParamDlg : public ParamDlg {
public:
    explicit UVGenParamDlg(ReferenceTarget* thing) : thing_(thing) {}
    Class_ID ClassID() override { return thing_ ? thing_->ClassID() : Class_ID(); }
    void SetThing(ReferenceTarget* m) override { thing_ = m; }
    ReferenceTarget* GetThing() override { return thing_; }
    void DeleteThis() override { delete this; }

private:
    ReferenceTarget* thing_;
};

constexpr USHORT kUVGenChunk = 0x5001;
constexpr ULONG kUVGenSize = 24;

// memcpy, because reading a float through a uint32_t pointer would break the C++ aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// The derivatives take the scale but not the offset, since a shift does not change them. With
// scale 2 and offset 0.5, u 0.25 becomes 1.0 and du 0.01 becomes 0.02.
bool StdUVGen::Map(ShadeContext& sc, float& u, float& v, float& du, float& dv) {
    Point3 uvw = sc.UVW(channel_);
    Point3 duvw = sc.DUVW(channel_);
    u = uvw.x * uScale_ + uOffset_;
    v = uvw.y * vScale_ + vOffset_;
    du = duvw.x * uScale_;
    dv = duvw.y * vScale_;
    // Both ends are inside, so exactly 1.0 passes; the negated form also rejects NaN. With
    // wrapping on, u goes to the sampler as it is, not reduced to 0..1.
    if (!(tiling_ & U_WRAP) && !(u >= 0.0f && u <= 1.0f)) return false;
    if (!(tiling_ & V_WRAP) && !(v >= 0.0f && v <= 1.0f)) return false;
    return true;
}

AColor StdUVGen::EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter) {
    float u, v, du, dv;
    if (!samp || !Map(sc, u, v, du, dv)) return AColor(0, 0, 0, 0);
    return filter ? samp->SampleFilter(sc, u, v, du, dv) : samp->Sample(sc, u, v);
}

float StdUVGen::EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter) {
    float u, v, du, dv;
    if (!samp || !Map(sc, u, v, du, dv)) return 0.0f;
    return filter ? samp->SampleMonoFilter(sc, u, v, du, dv) : samp->SampleMono(sc, u, v);
}

// The same mapping as Map in matrix form: scales on the diagonal, offsets in the translation row.
void StdUVGen::GetUVTransform(Matrix3& uvtrans) {
    uvtrans.IdentityMatrix();
    uvtrans.m[0][0] = uScale_;
    uvtrans.m[1][1] = vScale_;
    uvtrans.m[3][0] = uOffset_;
    uvtrans.m[3][1] = vOffset_;
}

ULONG StdUVGen::Requirements(int) {
    return 0;
}

void StdUVGen::MappingsRequired(int, BitArray& mapreq, BitArray&) {
    // Bit channel_ needs channel_ + 1 bits, so a one-bit array grows to two for channel 1. Bits
    // already set are carried over to keep the requests of other maps.
    if (mapreq.GetSize() <= channel_) {
        BitArray grown;
        grown.SetSize(channel_ + 1);
        for (int i = 0; i < mapreq.GetSize(); ++i)
            if (mapreq[i]) grown.Set(i);
        mapreq = grown;
    }
    mapreq.Set(channel_);
}

void StdUVGen::Update(TimeValue, Interval& valid) {
    valid &= FOREVER;
}

ParamDlg* StdUVGen::CreateParamDlg(HWND, IMtlParams*) {
    return new UVGenParamDlg(this);
}

RefTargetHandle StdUVGen::Clone(RemapDir& remap) {
    auto* copy = new StdUVGen;
    copy->uScale_ = uScale_;
    copy->vScale_ = vScale_;
    copy->uOffset_ = uOffset_;
    copy->vOffset_ = vOffset_;
    copy->tiling_ = tiling_;
    copy->channel_ = channel_;
    BaseClone(this, copy, remap);
    return copy;
}

IOResult StdUVGen::Save(ISave* isave) {
    uint8_t data[kUVGenSize];
    PutU32LE(data, FloatBits(uScale_));
    PutU32LE(data + 4, FloatBits(vScale_));
    PutU32LE(data + 8, FloatBits(uOffset_));
    PutU32LE(data + 12, FloatBits(vOffset_));
    PutU32LE(data + 16, static_cast<uint32_t>(tiling_));
    PutU32LE(data + 20, static_cast<uint32_t>(channel_));
    ULONG written = 0;
    isave->BeginChunk(kUVGenChunk);
    isave->Write(data, kUVGenSize, &written);
    isave->EndChunk();
    return IO_OK;
}

// Members change only after all chunks are read and the channel is checked, so a failed load
// leaves the generator as it was. Chunks with other ids are skipped, and a stream without this
// chunk keeps the current values.
IOResult StdUVGen::Load(ILoad* iload) {
    uint8_t data[kUVGenSize];
    bool have = false;
    for (;;) {
        IOResult res = iload->OpenChunk();
        if (res == IO_END) break;
        if (res != IO_OK) return IO_ERROR;
        if (iload->CurChunkID() == kUVGenChunk) {
            ULONG got = 0;
            if (iload->CurChunkLength() != kUVGenSize || iload->Read(data, kUVGenSize, &got) != IO_OK) return IO_ERROR;
            have = true;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    if (have) {
        int channel = static_cast<int32_t>(GetU32LE(data + 20));
        // Checked before the first assignment; MappingsRequired sizes a bit array from this
        // number.
        if (channel < 0 || channel > 99) return IO_ERROR;
        uScale_ = BitsFloat(GetU32LE(data));
        vScale_ = BitsFloat(GetU32LE(data + 4));
        uOffset_ = BitsFloat(GetU32LE(data + 8));
        vOffset_ = BitsFloat(GetU32LE(data + 12));
        tiling_ = static_cast<int>(GetU32LE(data + 16));
        channel_ = channel;
    }
    return IO_OK;
}

UVGen* GetNewDefaultUVGen() {
    return new StdUVGen;
}
