// The texture map's saved data: the material-base data in chunk 0x4000, then
// one chunk per stage field holding the field's bytes as they lie in memory on
// the 32-bit little-endian machines the format comes from.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "ChunkIO.h"
#include "TavikTexmap.h"

namespace {

constexpr USHORT kMtlBaseChunk = 0x4000;
constexpr USHORT kMipBiasChunk = 0x7630;

// Numbers are four bytes written little-endian; texts and spare bytes as they are.
enum class FieldKind { Number, Bytes };

struct ChunkField {
    USHORT id;
    FieldKind kind;
    size_t offset;
    size_t size;
};

#define VX_FIELD(id, kind, member)                                                     \
    ChunkField {                                                                       \
        id, kind, offsetof(TavikStageFields, member), sizeof(TavikStageFields::member) \
    }

// In save order.
const ChunkField kFields[] = {
    VX_FIELD(0x7601, FieldKind::Number, textureFlags), VX_FIELD(0x7602, FieldKind::Bytes, spareBytes),
    VX_FIELD(0x7609, FieldKind::Bytes, fileName),      VX_FIELD(0x7603, FieldKind::Number, mipLevel),
    VX_FIELD(0x7604, FieldKind::Number, chromaColor),  VX_FIELD(0x7605, FieldKind::Number, chromaBlend),
    VX_FIELD(0x7606, FieldKind::Number, stageType),    VX_FIELD(0x7607, FieldKind::Number, stageBlend),
    VX_FIELD(0x7608, FieldKind::Number, blendPercent), VX_FIELD(0x7620, FieldKind::Bytes, animName),
    VX_FIELD(0x7622, FieldKind::Number, animMethod),   VX_FIELD(0x7623, FieldKind::Number, frameCount),
    VX_FIELD(0x7624, FieldKind::Number, frameRate),    VX_FIELD(0x7625, FieldKind::Bytes, sequence),
    VX_FIELD(0x7626, FieldKind::Number, spare1),       VX_FIELD(kMipBiasChunk, FieldKind::Number, mipBias),
    VX_FIELD(0x7631, FieldKind::Number, spare2),       VX_FIELD(0x7632, FieldKind::Number, spare3),
    VX_FIELD(0x7633, FieldKind::Number, anisoLevel),
};
#undef VX_FIELD

static_assert(sizeof(float) == 4 && sizeof(uint32_t) == 4);
constexpr size_t kLargestField = sizeof(TavikStageFields::sequence);

const ChunkField* FindField(USHORT id) {
    for (const ChunkField& f : kFields)
        if (f.id == id) return &f;
    return nullptr;
}

void Encode(const TavikStageFields& fields, const ChunkField& f, uint8_t* out) {
    const auto* src = reinterpret_cast<const uint8_t*>(&fields) + f.offset;
    if (f.kind == FieldKind::Number) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        PutU32LE(out, v);
    } else {
        std::memcpy(out, src, f.size);
    }
}

void Decode(TavikStageFields& fields, const ChunkField& f, const uint8_t* in) {
    auto* dst = reinterpret_cast<uint8_t*>(&fields) + f.offset;
    if (f.kind == FieldKind::Number) {
        uint32_t v = GetU32LE(in);
        std::memcpy(dst, &v, 4);
    } else {
        std::memcpy(dst, in, f.size);
    }
}

// MIP biases this close to zero are stored, and kept, as zero.
void RoundSmallBias(float& bias) {
    if (std::fabs(bias) < 0.05f) bias = 0.0f;
}

}  // namespace

IOResult TavikTexmap::Save(ISave* isave) {
    isave->BeginChunk(kMtlBaseChunk);
    IOResult res = MtlBase::Save(isave);
    if (res != IO_OK) return res;
    isave->EndChunk();

    RoundSmallBias(stage_.mipBias);
    uint8_t buf[kLargestField];
    for (const ChunkField& f : kFields) {
        Encode(stage_, f, buf);
        ULONG written = 0;
        isave->BeginChunk(f.id);
        isave->Write(buf, static_cast<ULONG>(f.size), &written);
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult TavikTexmap::Load(ILoad* iload) {
    // Fields are read into a copy and taken over only when the whole stream
    // reads; a damaged stream leaves the map as it was.
    TavikStageFields loaded = stage_;
    const TSTR oldName = GetName();
    const ULONG oldFlags = GetMtlFlags();
    IOResult result = IO_OK;
    while (result == IO_OK) {
        IOResult opened = iload->OpenChunk();
        if (opened == IO_END) break;
        if (opened != IO_OK) {
            result = IO_ERROR;
            break;
        }
        USHORT id = iload->CurChunkID();
        if (id == kMtlBaseChunk) {
            result = MtlBase::Load(iload);
        } else if (const ChunkField* f = FindField(id)) {
            // A chunk of another size is not this map's field.
            uint8_t buf[kLargestField];
            ULONG got = 0;
            if (iload->CurChunkLength() != f->size || iload->Read(buf, static_cast<ULONG>(f->size), &got) != IO_OK) {
                result = IO_ERROR;
            } else {
                Decode(loaded, *f, buf);
                if (id == kMipBiasChunk) RoundSmallBias(loaded.mipBias);
            }
        }
        if (iload->CloseChunk() != IO_OK && result == IO_OK) result = IO_ERROR;
    }
    if (result != IO_OK) {
        SetName(oldName);
        SetMtlFlags(oldFlags);
        return result;
    }
    // Saved texts need not end inside their fields; these always do.
    loaded.fileName[sizeof loaded.fileName - 1] = '\0';
    loaded.animName[sizeof loaded.animName - 1] = '\0';
    loaded.sequence[sizeof loaded.sequence - 1] = '\0';
    stage_ = loaded;
    return IO_OK;
}
