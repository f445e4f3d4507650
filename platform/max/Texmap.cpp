/*
 * Stores the name and flags common to materials and maps, and renders a texture map into a 32-bit
 * viewport image. Save writes one chunk for the name and one for the flags, and Load accepts them
 * in either order. For the image, GetVPDisplayDIB moves its own ShadeContext from pixel to pixel,
 * evaluates the map there and packs the colour with PackChannel. One shared Interface object
 * records which texture was activated last.
 */
#include "Texmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ChunkIO.h"

namespace {
constexpr USHORT kNameChunk = 0x4001;
constexpr USHORT kFlagsChunk = 0x4002;
constexpr ULONG kMaxNameLength = 1024;
constexpr int kMaxViewportSize = 4096;

// Clamps to 0..255 and rounds to nearest: 0.5 gives 128. The negated test also sends NaN to 0,
// since converting it to an integer would be undefined.
DWORD PackChannel(float v, int shift) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return DWORD(255) << shift;
    return DWORD(v * 255.0f + 0.5f) << shift;
}
}  // namespace

MtlBase& MtlBase::operator=(const MtlBase& other) {
    name_ = other.name_;
    mtlFlags_ = other.mtlFlags_;
    return *this;
}

void MtlBase::SetMtlFlag(int flag, BOOL on) {
    if (on)
        mtlFlags_ |= ULONG(flag);
    else
        mtlFlags_ &= ~ULONG(flag);
}

IOResult MtlBase::Save(ISave* isave) {
    ULONG written = 0;
    isave->BeginChunk(kNameChunk);
    isave->Write(name_.data(), static_cast<ULONG>(name_.size()), &written);
    isave->EndChunk();
    uint8_t flags[4];
    PutU32LE(flags, mtlFlags_);
    isave->BeginChunk(kFlagsChunk);
    isave->Write(flags, 4, &written);
    isave->EndChunk();
    return IO_OK;
}

IOResult MtlBase::Load(ILoad* iload) {
    // Starts from the current values, so a missing chunk keeps the name or flags as they are.
    TSTR name = name_;
    ULONG flags = mtlFlags_;
    for (;;) {
        IOResult res = iload->OpenChunk();
        if (res == IO_END) break;
        if (res != IO_OK) return IO_ERROR;
        ULONG length = iload->CurChunkLength();
        ULONG got = 0;
        switch (iload->CurChunkID()) {
            case kNameChunk: {
                // The length comes from the file, so it is bounded before it sizes an allocation.
                if (length > kMaxNameLength) return IO_ERROR;
                std::string text(length, '\0');
                if (iload->Read(text.data(), length, &got) != IO_OK) return IO_ERROR;
                // Going through c_str() ends the name at the first zero byte, so a stored
                // terminator does not become part of it.
                name = text.c_str();
                break;
            }
            case kFlagsChunk: {
                uint8_t b[4];
                if (length != 4 || iload->Read(b, 4, &got) != IO_OK) return IO_ERROR;
                flags = GetU32LE(b);
                break;
            }
            default: break;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    name_ = name;
    mtlFlags_ = flags;
    return IO_OK;
}

float Texmap::EvalMono(ShadeContext& sc) {
    AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

BITMAPINFO* Texmap::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                                    int forceH) {
    // A forced size of zero or less falls back to the maker's size; the clamp then applies to
    // either, so 10000 becomes 4096.
    int w = std::clamp(forceW > 0 ? forceW : thmaker.Size(), 1, kMaxViewportSize);
    int h = std::clamp(forceH > 0 ? forceH : thmaker.Size(), 1, kMaxViewportSize);
    valid &= Validity(t);
    auto* image = new BITMAPINFO;
    image->bmiHeader.biWidth = w;
    // A negative height marks a top-down bitmap, matching the loop below, which fills the top row
    // first.
    image->bmiHeader.biHeight = -h;
    image->bmiHeader.biSizeImage = DWORD(w) * DWORD(h) * 4;
    image->bits.resize(size_t(w) * h);
    ShadeContext sc;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Cached colours belong to one point; kept, they would give this pixel the colour of
            // the one before.
            sc.ClearCache();
            // Samples pixel centres with v pointing up: in a 4 x 4 image the top left pixel gets u
            // 0.125 and v 0.875.
            sc.SetUVW(Point3((x + 0.5f) / w, 1.0f - (y + 0.5f) / h, 0.0f));
            AColor c;
            if (mono) {
                float m = EvalMono(sc);
                c = AColor(m, m, m, 1.0f);
            } else {
                c = EvalColor(sc);
            }
            image->bits[size_t(y) * w + x] =
                PackChannel(c.a, 24) | PackChannel(c.r, 16) | PackChannel(c.g, 8) | PackChannel(c.b, 0);
        }
    }
    return image;
}

ISubMap::~ISubMap() = default;
ParamDlg::~ParamDlg() = default;
IMtlParams::~IMtlParams() = default;
TexHandle::~TexHandle() = default;
TexHandleMaker::~TexHandleMaker() = default;

void Interface::ActivateTexture(Texmap* map, Mtl*, int) {
    lastActivated_ = map;
    ++activations_;
}

Interface* GetCOREInterface() {
    static Interface core;
    return &core;
}

const char* TexmapCategory2D() {
    return "2D maps";
}
