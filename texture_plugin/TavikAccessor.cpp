/*
 * Translates between what the dialog's controls send and the engine codes and flag bits kept in a
 * map's TavikStageFields. Set decodes list items, radio values and check boxes into those fields
 * and enables or greys the controls that depend on them; Get runs the same tables backwards, so
 * the two must be changed together. Maps share one accessor object, hence the chroma gate and the
 * scratch value are common to them. Controls are switched only while a dialog is open, whereas the
 * fields are written either way.
 */
#include "TavikAccessor.h"

#include <climits>
#include <cmath>

#include "D3DXImage.h"
#include "ParamMap2.h"
#include "ResourceIds.h"
#include "TavikTexmap.h"
#include "WinApi.h"

using maxwin::EnableWindow;
using maxwin::GetDlgItem;
using maxwin::MessageBoxA;

namespace {

// List item -> stored code, and back.
constexpr int32_t kBlendOfItem[] = {StageBlendCode::Replace, StageBlendCode::Add,    StageBlendCode::Multiply,
                                    StageBlendCode::Shader,  StageBlendCode::MulAdd, StageBlendCode::Lerp,
                                    StageBlendCode::Diffuse};
// Item order follows the string list of pb_stageType, not the order of the codes: item 3 is
// SphericalReflection, stored as 10, and item 7 is Bump, stored as 5.
constexpr int32_t kTypeOfItem[] = {StageTypeCode::Color,
                                   StageTypeCode::Specular,
                                   StageTypeCode::Alpha,
                                   StageTypeCode::SphericalReflection,
                                   StageTypeCode::CubicReflection,
                                   StageTypeCode::LiveSphericalReflection,
                                   StageTypeCode::LiveCubicReflection,
                                   StageTypeCode::Bump,
                                   StageTypeCode::Video,
                                   StageTypeCode::Gloss,
                                   StageTypeCode::Displacement,
                                   StageTypeCode::SpecularPower,
                                   StageTypeCode::Normalizer,
                                   StageTypeCode::Math};

// Linear search for the item that shows a stored code; -1 for codes the list does not offer, such
// as StageBlendCode::Blend or StageTypeCode::Plain, which Get tests for.
template <size_t N>
int ItemOf(const int32_t (&table)[N], int32_t code) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == code) return static_cast<int>(i);
    return -1;
}

// Radio values 5 and 6 stand for Random and Manual, stored as 6 and 5.
int MethodOfRadio(int value) {
    if (value >= AnimMethodCode::Cycle && value <= AnimMethodCode::Transient) return value;
    if (value == 5) return AnimMethodCode::Random;
    if (value == 6) return AnimMethodCode::Manual;
    return AnimMethodCode::None;
}

// Inverse of MethodOfRadio for the values 1 to 6. None and File give 0, which matches no button.
int RadioOfMethod(int method) {
    if (method >= AnimMethodCode::Cycle && method <= AnimMethodCode::Transient) return method;
    if (method == AnimMethodCode::Random) return 5;
    if (method == AnimMethodCode::Manual) return 6;
    return 0;
}

// Truncation that gives 0 for NaN and stays inside int for anything else.
int TruncToInt(float f) {
    // float(INT_MAX) rounds up to 2147483648, which would not fit an int, so the comparison has to
    // be strict. NaN fails both comparisons.
    if (!(f > float(INT_MIN) && f < float(INT_MAX))) return 0;
    return static_cast<int>(f);
}

uint32_t ChannelByte(float component) {
    int c = TruncToInt(component * 255.0f);
    return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on) {
    flags = on ? flags | bit : flags & ~bit;
}

bool IsCubeStage(int32_t stageType) {
    return stageType == StageTypeCode::CubicReflection || stageType == StageTypeCode::LiveCubicReflection;
}

}  // namespace

// Runs before the block stores the value, so v may still be replaced here, as the bitmap case
// does. List items outside their table are ignored.
void TavikAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
    auto* map = static_cast<TavikTexmap*>(owner);
    if (!map) return;
    TavikStageFields& f = map->Stage();
    IParamBlock2* pblock = map->GetParamBlock(0);
    IParamMap2* pmap = pblock ? pblock->GetMap(0) : nullptr;
    HWND hwnd = pmap ? pmap->GetHWnd() : nullptr;
    auto enable = [pmap](ParamID p, bool on) {
        if (pmap) pmap->Enable(p, on);
    };
    // Labels are not parameters, so the parameter map cannot switch them; they are reached by
    // control id through the window.
    auto label = [hwnd](int ctrl, bool on) {
        if (hwnd) EnableWindow(GetDlgItem(hwnd, ctrl), on);
    };

    switch (id) {
        case pb_bmap1: {
            const char* name = v.bm ? v.bm->bi.Name() : "";
            D3DXIMAGE_INFO info;
            // The file is examined only for a cube stage with a non-empty name. Refusal needs a
            // header that was read and is not a DDS cube map; when the query itself fails, the
            // choice goes through.
            if (IsCubeStage(f.stageType) && name[0] && SUCCEEDED(D3DXGetImageInfoFromFileA(name, &info)) &&
                !(info.ImageFileFormat == D3DXIFF_DDS && info.ResourceType == D3DRTYPE_CUBETEXTURE)) {
                MessageBoxA(hwnd, "DDS format cube map required for this stage.", "Texture Error", MB_OK);
                // The block keeps its bitmap too, so that map and block agree.
                v.bm = pblock ? pblock->GetBitmap(pb_bmap1, t) : v.bm;
                return;
            }
            CopyText(f.fileName, name);
            // The block stores the choice after this call; the reload waits for
            // its change notice so that it loads the new bitmap, not the old.
            map->RequestReloadOnBitmapChange();
            break;
        }
        case pb_animRate: f.frameRate = v.f; break;
        case pb_animFrames: f.frameCount = v.i; break;
        case pb_animName: CopyText(f.animName, v.s); break;
        case pb_animSeq: CopyText(f.sequence, v.s); break;
        case pb_blendPct: f.blendPercent = v.f; break;
        case pb_chromaBlend: f.chromaBlend = v.i; break;
        case pb_chromaColor:
            // With the key off, Get shows a grey swatch; the gate stops such a grey from replacing
            // the stored colour. Components pack as 0x00BBGGRR, so red 1, green 0.5, blue 0
            // becomes 0x00007FFF.
            if (chromaEnabled_ && v.p)
                f.chromaColor = ChannelByte(v.p->b) << 16 | ChannelByte(v.p->g) << 8 | ChannelByte(v.p->r);
            break;
        case pb_mipLevel: f.mipLevel = v.i; break;
        case pb_animMethod: f.animMethod = MethodOfRadio(v.i); break;
        case pb_animType:
            if (v.i == 0 || v.i == 1) {
                // The Video stage type goes with file animation, so leaving that mode resets the
                // list to item 0, Color. This goes through the block so that the list and the
                // field change together.
                if (f.stageType == StageTypeCode::Video && pblock) pblock->SetValue(pb_stageType, 0, 0);
                if (v.i == 0)
                    f.animMethod = AnimMethodCode::None;
                else if (f.animMethod < AnimMethodCode::Cycle || f.animMethod > AnimMethodCode::Random)
                    f.animMethod = AnimMethodCode::Cycle;  // a texture-map method already chosen stays
            } else if (v.i == 2) {
                // ItemOf turns the code into the list index, here 8, because the block holds items
                // and not codes.
                if (pblock) pblock->SetValue(pb_stageType, 0, ItemOf(kTypeOfItem, StageTypeCode::Video));
                f.animMethod = AnimMethodCode::File;
            }
            if (hwnd) map->EnableAnimControls(v.i);
            break;
        case pb_mipType:
            if (v.i == 0) {
                // Anisotropic is not cleared with the others, so turning MIP mapping on again
                // finds that choice; Trilinear is cleared but comes back as the default.
                f.textureFlags &=
                    ~(TextureFlags::ExplicitMipLevels | TextureFlags::AutoMipMaps | TextureFlags::Trilinear);
                for (ParamID p : {pb_mipLevel, pb_mipBias, pb_filterType, pb_anisoLevel}) enable(p, false);
                for (int c : {IDC_LEVELS_LABEL, IDC_MIPBIAS_LABEL, IDC_ANISO_LABEL}) label(c, false);
            } else if (v.i == 1 || v.i == 2) {
                if (v.i == 1) {
                    f.textureFlags &= ~TextureFlags::ExplicitMipLevels;
                    f.textureFlags |= TextureFlags::AutoMipMaps;
                } else {
                    f.textureFlags &= ~TextureFlags::AutoMipMaps;
                    f.textureFlags |= TextureFlags::ExplicitMipLevels;
                }
                // Without a filter bit, MIP mapping filters trilinearly.
                Interval valid = FOREVER;
                // Reads the filter from the flag bits through Get. With flags 0x8 it yields 0 and
                // Trilinear is added, giving 0x18; an Anisotropic bit yields 32, which is kept.
                Get(scratch_, owner, pb_filterType, tabIndex, t, valid);
                f.textureFlags |= scratch_.i ? static_cast<uint32_t>(scratch_.i) : TextureFlags::Trilinear;
                for (ParamID p : {pb_mipLevel, pb_mipBias, pb_filterType}) enable(p, true);
                if (v.i == 1) {
                    label(IDC_LEVELS_LABEL, true);
                    label(IDC_MIPBIAS_LABEL, true);
                    bool aniso = f.textureFlags & TextureFlags::Anisotropic;
                    enable(pb_anisoLevel, aniso);
                    label(IDC_ANISO_LABEL, aniso);
                }
            }
            break;
        case pb_uniqueTex: SetFlag(f.textureFlags, TextureFlags::Unique, v.i); break;
        case pb_noReduce: SetFlag(f.textureFlags, TextureFlags::NoDetailReduction, v.i); break;
        case pb_noCompress: SetFlag(f.textureFlags, TextureFlags::NoCompression, v.i); break;
        case pb_useChroma:
            SetFlag(f.textureFlags, TextureFlags::ChromaKey, v.i);
            chromaEnabled_ = v.i != 0;
            enable(pb_chromaColor, v.i);
            enable(pb_chromaBlend, v.i);
            break;
        case pb_renderTarget:
            SetFlag(f.textureFlags, TextureFlags::RenderTarget, v.i);
            enable(pb_globalShadow, v.i);
            break;
        // Stored inverted: a ticked box clears NoGlobalShadow, and Get inverts it again.
        case pb_globalShadow: SetFlag(f.textureFlags, TextureFlags::NoGlobalShadow, !v.i); break;
        case pb_stageBlend:
            if (v.i >= 0 && v.i < int(std::size(kBlendOfItem))) {
                f.stageBlend = kBlendOfItem[v.i];
                // The percentage is open for items 1 to 5, Add to Lerp; Replace and Diffuse grey
                // it out.
                enable(pb_blendPct, v.i >= 1 && v.i <= 5);
            }
            break;
        case pb_stageType:
            if (v.i >= 0 && v.i < int(std::size(kTypeOfItem))) {
                f.stageType = kTypeOfItem[v.i];
                // Items 2 to 6 are Alpha and the four reflections, item 9 is Gloss; these indices
                // must move with kTypeOfItem if it is reordered.
                enable(pb_blendPct, (v.i >= 2 && v.i <= 6) || v.i == 9);
            }
            break;
        case pb_mipBias: f.mipBias = v.f; break;
        case pb_reloadBitmap:
            // Reload first, notify second, so that dependents answering the message find the new
            // bitmap.
            map->ReloadBitmap();
            map->NotifyDependents(FOREVER, PART_ALL, REFMSG_MAP_RELOADED);
            break;
        case pb_rgbOutput:
            // The sampler reads this mode through AlphaAsGray, so it is set before dependents are
            // told to refresh.
            if (v.i == 0 || v.i == 1) map->SetAlphaAsGray(v.i == 1);
            map->ReloadBitmap();
            map->NotifyDependents(FOREVER, PART_ALL, REFMSG_MAP_RELOADED);
            break;
        case pb_filterType:
            if (v.i == TextureFlags::Trilinear) {
                f.textureFlags = (f.textureFlags & ~TextureFlags::Anisotropic) | TextureFlags::Trilinear;
                enable(pb_anisoLevel, false);
                label(IDC_ANISO_LABEL, false);
            } else if (v.i == TextureFlags::Anisotropic) {
                f.textureFlags = (f.textureFlags & ~TextureFlags::Trilinear) | TextureFlags::Anisotropic;
                enable(pb_anisoLevel, true);
                label(IDC_ANISO_LABEL, true);
            }
            break;
        case pb_liveMapper: SetFlag(f.textureFlags, TextureFlags::LiveMapper, v.i); break;
        case pb_anisoLevel: {
            // One spinner step up or down doubles or halves the level within 2..16.
            int n = v.i;
            // The stored level, not the spinner's previous value, gives the direction of the step;
            // equality means no step.
            float c = f.anisoLevel;
            if (float(n) == c) break;
            // Going up, the level snaps to the next power of two: stored 4 and incoming 5 give 8,
            // and Get then reports 8 instead of 5.
            if (c <= float(n)) {
                if (n < 4)
                    f.anisoLevel = 4;
                else if (n < 8)
                    f.anisoLevel = 8;
                else if (n < 16)
                    f.anisoLevel = 16;
            } else {
                // Going down from 8, an incoming 7 gives 4; from 16, an incoming 15 gives 8.
                if (n < 4)
                    f.anisoLevel = 2;
                else if (n < 8)
                    f.anisoLevel = 4;
                else if (n < 16)
                    f.anisoLevel = 8;
            }
            break;
        }
        default: break;
    }
}

// Overwrites v with the map's own field; an id without a case, or a null owner, leaves v as it
// came in.
void TavikAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue, Interval&) {
    auto* map = static_cast<TavikTexmap*>(owner);
    if (!map) return;
    TavikStageFields& f = map->Stage();
    uint32_t flags = f.textureFlags;
    switch (id) {
        case pb_animRate: v.f = f.frameRate; break;
        case pb_animFrames: v.i = f.frameCount; break;
        // Hands out a pointer into the stage fields, not a copy, so the text changes with the next
        // Set and lives only as long as the map.
        case pb_animName: v.s = f.animName; break;
        case pb_animSeq: v.s = f.sequence; break;
        case pb_blendPct: v.f = f.blendPercent; break;
        case pb_chromaBlend: v.i = f.chromaBlend; break;
        case pb_chromaColor:
            if (!v.p) break;
            if (!(flags & TextureFlags::ChromaKey))
                *v.p = Color(200 / 255.0f, 200 / 255.0f, 200 / 255.0f);
            else
                *v.p = Color((f.chromaColor & 0xFF) / 255.0f, ((f.chromaColor >> 8) & 0xFF) / 255.0f,
                             ((f.chromaColor >> 16) & 0xFF) / 255.0f);
            break;
        case pb_mipLevel: v.i = f.mipLevel; break;
        case pb_animMethod: v.i = RadioOfMethod(f.animMethod); break;
        case pb_animType:
            // The methods between None and File count as map animation: Pendulum, stored as 3,
            // gives 1.
            v.i = f.animMethod == AnimMethodCode::None ? 0 : f.animMethod == AnimMethodCode::File ? 2 : 1;
            break;
        case pb_mipType: v.i = (flags & TextureFlags::AutoMipMaps) ? 1 : 0; break;
        case pb_uniqueTex: v.i = (flags & TextureFlags::Unique) != 0; break;
        case pb_noReduce: v.i = (flags & TextureFlags::NoDetailReduction) != 0; break;
        case pb_noCompress: v.i = (flags & TextureFlags::NoCompression) != 0; break;
        case pb_useChroma: v.i = (flags & TextureFlags::ChromaKey) != 0; break;
        case pb_renderTarget: v.i = (flags & TextureFlags::RenderTarget) != 0; break;
        case pb_globalShadow: v.i = !(flags & TextureFlags::NoGlobalShadow); break;
        case pb_stageBlend:
            if (int item = ItemOf(kBlendOfItem, f.stageBlend); item >= 0) v.i = item;
            break;
        case pb_stageType:
            if (int item = ItemOf(kTypeOfItem, f.stageType); item >= 0) v.i = item;
            break;
        case pb_rgbOutput: v.i = map->AlphaAsGray() ? 1 : 0; break;
        case pb_filterType:
            // The bit values 16 and 32 double as the radio values, so no table is needed; 0 means
            // no filter bit, which the pb_mipType case of Set relies on.
            v.i = static_cast<int>(flags & (TextureFlags::Trilinear | TextureFlags::Anisotropic));
            break;
        case pb_anisoLevel: v.i = TruncToInt(f.anisoLevel); break;
        default: break;
    }
}
