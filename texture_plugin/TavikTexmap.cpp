/*
 * Keeps one bitmap and answers for it in three places: shading, the viewport and the material
 * editor. Shading passes through the coordinates generator, which calls back into the sampler; the
 * viewport gets a handle that is kept until it goes stale. Parameter changes arrive in
 * NotifyRefChanged, which may reload the bitmap and tell dependents. FreeBitmap drops the bitmap,
 * the sampler's copy and the handle together, since the last two are made from the same choice.
 * LoadBitmap or GetActiveTexHandle must have filled the sampler before EvalColor can give a
 * colour.
 */
#include "TavikTexmap.h"

#include <cstring>
#include <new>

#include "ParamMap2.h"
#include "PluginMain.h"
#include "ResourceIds.h"
#include "TavikClassDesc.h"
#include "WinApi.h"

using maxwin::EnableWindow;
using maxwin::GetDlgItem;

namespace {

// The coordinates rollup of the material editor, shared by all maps.
ParamDlg* uvGenDlg = nullptr;

// Property id by which the host asks a map to free its bitmaps.
constexpr ULONG kPropFreeBitmaps = 0x50;

// These numbers serve as reference and sub-animation indexes alike, since SubNumToRefNum returns
// its argument, so GetReference, SetReference and SubAnimName must agree on them.
enum { REF_UVGEN = 0, REF_PBLOCK = 1, REF_SUBTEX = 2 };

}  // namespace

TavikTexmap::TavikTexmap() {
    // Empty intervals contain no time, so the first Update and the first viewport request do their
    // work instead of trusting values not yet computed.
    ivalid_.SetEmpty();
    texHandleValid_.SetEmpty();
    sampler_.SetTexmap(this);
    GetTavikClassDesc()->MakeAutoParamBlocks(this);
    ReplaceReference(REF_UVGEN, GetNewDefaultUVGen());
}

TavikTexmap::~TavikTexmap() {
    DiscardTexHandle();
    // A bitmap the map loaded itself goes with it; one supplied from outside
    // stays its supplier's.
    if (!suppliedFromOutside_ && bitmap_) bitmap_->DeleteThis();
    bitmap_ = nullptr;
}

void TavikTexmap::GetClassName(TSTR& s) {
    s = StringCopy(IDS_TAVIK);
}

Class_ID TavikTexmap::ClassID() {
    return kTavikClassID;
}

void TavikTexmap::DeleteThis() {
    delete this;
}

int TavikTexmap::SetProperty(ULONG id, void*) {
    if (id != kPropFreeBitmaps) return 0;
    FreeBitmap();
    return 1;
}

Animatable* TavikTexmap::SubAnim(int i) {
    return GetReference(i);
}

TSTR TavikTexmap::SubAnimName(int i) {
    switch (i) {
        case REF_UVGEN: return StringCopy(IDS_COORDS);
        case REF_PBLOCK: return StringCopy(IDS_PARAMS);
        default: return i > REF_PBLOCK ? GetSubTexmapTVName(i - 2) : TSTR();
    }
}

void TavikTexmap::FreeAllBitmaps() {
    FreeBitmap();
}

IParamBlock2* TavikTexmap::GetParamBlockByID(BlockID id) {
    return pblock_ && pblock_->ID() == id ? pblock_ : nullptr;
}

RefTargetHandle TavikTexmap::GetReference(int i) {
    switch (i) {
        case REF_UVGEN: return uvGen_;
        case REF_PBLOCK: return pblock_;
        case REF_SUBTEX: return subTex_;
        default: return nullptr;
    }
}

// Only stores the pointer. Changes go through ReplaceReference or DeleteReference, which also keep
// the host's dependency records; the casts rely on each index getting its own type.
void TavikTexmap::SetReference(int i, RefTargetHandle target) {
    switch (i) {
        case REF_UVGEN: uvGen_ = static_cast<UVGen*>(target); break;
        case REF_PBLOCK: pblock_ = static_cast<IParamBlock2*>(target); break;
        case REF_SUBTEX: subTex_ = static_cast<Texmap*>(target); break;
        default: break;
    }
}

RefResult TavikTexmap::NotifyRefChanged(Interval, RefTargetHandle hTarget, PartID&, RefMessage message) {
    if (message == REFMSG_CHANGE) {
        ivalid_.SetEmpty();
        if (hTarget && hTarget == pblock_) {
            ParamID changing = pblock_->LastNotifyParamID();
            pblock_->GetDesc()->InvalidateUI(changing);
            // A new bitmap choice reloads only after RequestReloadOnBitmapChange, and one request
            // covers one notice, as the flag is cleared before the reload starts.
            bool reload = changing == pb_reloadBitmap || (changing == pb_bmap1 && reloadOnBitmapChange_);
            if (changing == pb_bmap1) reloadOnBitmapChange_ = false;
            if (reload) {
                DiscardTexHandle();
                ReloadBitmap();
                if (TestMtlFlag(MTL_TEX_DISPLAY_ENABLED) && editorParams_) editorParams_->MtlChanged();
                NotifyDependents(FOREVER, PART_ALL, REFMSG_MAP_RELOADED);
            }
        }
    } else if (message == REFMSG_DISCARD_TEXHANDLE) {
        DiscardTexHandle();
    }
    return REF_SUCCEED;
}

// The constructor has already given the copy default references, which the cloned ones replace.
// The loaded bitmap is not shared, because both destructors would delete it; the copy loads its
// own. Returns null when the allocation fails.
RefTargetHandle TavikTexmap::Clone(RemapDir& remap) {
    auto* copy = new (std::nothrow) TavikTexmap();
    if (!copy) return nullptr;
    static_cast<MtlBase&>(*copy) = static_cast<const MtlBase&>(*this);
    copy->ReplaceReference(REF_PBLOCK, remap.CloneRef(pblock_));
    copy->ReplaceReference(REF_UVGEN, remap.CloneRef(uvGen_));
    copy->stage_ = stage_;
    BaseClone(this, copy, remap);
    return copy;
}

ULONG TavikTexmap::LocalRequirements(int subMtlNum) {
    return (uvGen_ ? uvGen_->Requirements(subMtlNum) : 0) | MTLREQ_UV;
}

void TavikTexmap::LocalMappingsRequired(int subMtlNum, BitArray& mapreq, BitArray& bumpreq) {
    if (uvGen_) uvGen_->MappingsRequired(subMtlNum, mapreq, bumpreq);
}

void TavikTexmap::Update(TimeValue t, Interval&) {
    if (ivalid_.InRange(t)) return;
    // The interval starts at FOREVER and the generator narrows it. If it comes back as 0 to 10, a
    // call at 5 returns at once and a call at 11 computes again.
    ivalid_ = FOREVER;
    if (uvGen_) uvGen_->Update(t, ivalid_);
}

void TavikTexmap::Reset() {
    ivalid_.SetEmpty();
    DeleteReference(REF_PBLOCK);
    GetTavikClassDesc()->MakeAutoParamBlocks(this);
    SyncUi();
}

Interval TavikTexmap::Validity(TimeValue t) {
    Interval valid = FOREVER;
    Update(t, valid);
    return ivalid_;
}

ParamDlg* TavikTexmap::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    editorParams_ = imp;
    IAutoMParamDlg* masterDlg = GetTavikClassDesc()->CreateParamDlgs(hwMtlEdit, imp, this);
    if (uvGen_) {
        uvGenDlg = uvGen_->CreateParamDlg(hwMtlEdit, imp);
        if (masterDlg) masterDlg->AddDlg(uvGenDlg);
        uvGen_->SetSlotType(0);
    }
    SyncUi();
    return masterDlg;
}

BOOL TavikTexmap::SetDlgThing(ParamDlg* dlg) {
    // uvGenDlg is null until a rollup has been made, so a null dlg must be refused first or it
    // would match.
    if (!dlg || dlg != uvGenDlg) return FALSE;
    uvGenDlg->SetThing(uvGen_);
    return TRUE;
}

void TavikTexmap::SyncUi() {
    if (!pblock_) return;
    for (ParamID id :
         {pb_animType, pb_stageBlend, pb_stageType, pb_mipType, pb_useChroma, pb_filterType, pb_renderTarget})
        pblock_->CallSet(id);
    // No animation wins over the stage type: a video stage with AnimMethodCode::None gives 0, and
    // with another method 2.
    int mode = stage_.animMethod == AnimMethodCode::None ? 0 : stage_.stageType == StageTypeCode::Video ? 2 : 1;
    EnableAnimControls(mode);
}

void TavikTexmap::EnableAnimControls(int mode) {
    IParamMap2* map = pblock_ ? pblock_->GetMap(0) : nullptr;
    HWND hwnd = map ? map->GetHWnd() : nullptr;
    static const ParamID kParams[] = {pb_animRate, pb_animFrames, pb_animName, pb_animSeq, pb_animMethod};
    static const int kLabels[] = {IDC_NAME_LABEL, IDC_SEQUENCE_LABEL, IDC_FRAMES_LABEL, IDC_RATE_LABEL};
    // Another mode leaves the animation controls as they are. In mode 2 the test below holds for
    // pb_animName and fails for pb_animRate.
    if (mode == 0 || mode == 1 || mode == 2) {
        for (ParamID p : kParams)
            if (map) map->Enable(p, mode == 1 || (mode == 2 && p == pb_animName));
        for (int label : kLabels)
            EnableWindow(GetDlgItem(hwnd, label), mode == 1 || (mode == 2 && label == IDC_NAME_LABEL));
    }
    EnableWindow(GetDlgItem(hwnd, IDC_LIVE_MAPPER), FALSE);
}

// ---- Bitmaps ----

void TavikTexmap::UpdateBitmapInfo() {
    PBBitmap* chosen = pblock_ ? pblock_->GetBitmap(pb_bmap1, 0) : nullptr;
    if (chosen)
        bi_ = chosen->bi;
    else
        bi_.SetName("");
}

BMMRES TavikTexmap::LoadBitmap(TimeValue t) {
    BMMRES status = BMMRES_SUCCESS;
    if (!suppliedFromOutside_) {
        PBBitmap* chosen = pblock_ ? pblock_->GetBitmap(pb_bmap1, t) : nullptr;
        // This must precede UpdateBitmapInfo, which overwrites bi_: afterwards the two names would
        // agree and a bitmap of the former choice would stay loaded.
        if (std::strcmp(chosen ? chosen->bi.Name() : "", bi_.Name()) != 0) FreeBitmap();
        UpdateBitmapInfo();
        if (!bi_.Name()[0] && !bi_.Device()[0]) return BMMRES_NODRIVER;
        if (!bitmap_) {
            // Silent mode keeps the manager from raising message boxes; the former setting is put
            // back rather than FALSE, so a caller that was silent stays so.
            BOOL wasSilent = TheManager->SetSilentMode(TRUE);
            bitmap_ = TheManager->Load(&bi_, &status);
            TheManager->SetSilentMode(wasSilent);
            if (!bitmap_) return status;
            if (PBBitmap* record = pblock_ ? pblock_->GetBitmap(pb_bmap1, t) : nullptr) record->bi = bi_;
        }
        BOOL wasSilent = TheManager->SetSilentMode(TRUE);
        status = bitmap_->GoTo(&bi_);
        TheManager->SetSilentMode(wasSilent);
    }
    sampler_.Init(this);
    return status;
}

void TavikTexmap::ReloadBitmap() {
    TimeValue now = GetCOREInterface()->GetTime();
    if (bitmap_) {
        FreeBitmap();
        LoadBitmap(now);
        TheManager->LoadInto(&bi_, &bitmap_, TRUE);
    } else {
        LoadBitmap(now);
    }
    if (IParamMap2* map = pblock_ ? pblock_->GetMap(0) : nullptr) {
        // A custom control interface obtained here must be released again; null means the rollup
        // has no such button.
        if (ICustButton* button = GetICustButton(GetDlgItem(map->GetHWnd(), IDC_BITMAP))) {
            button->SetText(bi_.Name());
            ReleaseICustButton(button);
        }
    }
}

void TavikTexmap::FreeBitmap() {
    if (bitmap_) bitmap_->DeleteThis();
    bitmap_ = nullptr;
    DiscardTexHandle();
}

// Drops what was built from the bitmap while keeping the bitmap itself. Emptying the interval
// makes the next GetActiveTexHandle build a new handle, and the sampler needs another Init before
// it can serve pixels.
void TavikTexmap::DiscardTexHandle() {
    if (texHandle_) texHandle_->DeleteThis();
    texHandle_ = nullptr;
    sampler_.FreeBitmap();
    texHandleValid_.SetEmpty();
}

void TavikTexmap::SetBitmap(Bitmap* bm) {
    FreeBitmap();
    bitmap_ = bm;
    suppliedFromOutside_ = bm != nullptr;
}

// ---- Viewport display ----

void TavikTexmap::ActivateTexDisplay(BOOL onoff) {
    if (onoff) {
        SetMtlFlag(MTL_TEX_DISPLAY_ENABLED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        GetCOREInterface()->ActivateTexture(this, nullptr, -1);
    } else {
        DiscardTexHandle();
    }
}

DWORD_PTR TavikTexmap::GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) {
    if (texHandle_ && texHandleValid_.InRange(t)) return texHandle_->GetHandle();
    DiscardTexHandle();
    if (sampler_.Init(this) != 0) return 0;
    // Set to infinite before the image is made, because GetVPDisplayDIB receives this interval and
    // may narrow it to the span in which the image holds.
    texHandleValid_.SetInfinite();
    texHandle_ = thmaker.CreateHandle(GetVPDisplayDIB(t, thmaker, texHandleValid_, FALSE, 0, 0));
    return texHandle_ ? texHandle_->GetHandle() : 0;
}

// ---- Evaluation ----

AColor TavikTexmap::EvalColor(ShadeContext& sc) {
    if (!sc.doMaps) return AColor(0, 0, 0, 0);
    AColor c;
    if (sc.GetCache(this, c)) return c;
    if (!sampler_.HasBitmap() || !uvGen_) return AColor(0, 0, 0, 0);
    c = uvGen_->EvalUVMap(sc, &sampler_, FALSE);
    // Only a colour the generator computed is cached; the transparent black of the early returns
    // is not, so a later call at the same point tries again.
    sc.PutCache(this, c);
    return c;
}

float TavikTexmap::EvalMono(ShadeContext& sc) {
    return uvGen_ ? uvGen_->EvalUVMapMono(sc, &sampler_, TRUE) : 0.0f;
}

Point3 TavikTexmap::EvalNormalPerturb(ShadeContext&) {
    return Point3(0, 0, 0);
}

void TavikTexmap::GetUVTransform(Matrix3& uvtrans) {
    if (uvGen_)
        uvGen_->GetUVTransform(uvtrans);
    else
        uvtrans.IdentityMatrix();
}

int TavikTexmap::GetTextureTiling() {
    return uvGen_ ? uvGen_->GetTextureTiling() : 0;
}

int TavikTexmap::GetUVWSource() {
    return uvGen_ ? uvGen_->GetUVWSource() : 0;
}

int TavikTexmap::GetMapChannel() {
    return uvGen_ ? uvGen_->GetMapChannel() : 1;
}

// ---- Sub-map slot ----

Texmap* TavikTexmap::GetSubTexmap(int i) {
    return i == 0 ? subTex_ : nullptr;
}

void TavikTexmap::SetSubTexmap(int i, Texmap* m) {
    if (i != 0) return;
    // The bitmap parameter holds no texture map; the block refuses this.
    if (pblock_) pblock_->SetValue(pb_bmap1, 0, m);
    ReplaceReference(REF_SUBTEX + i, m);
}

// The slot is labelled with the file name of the chosen bitmap, not with a map's name, and stays
// empty while none is chosen.
TSTR TavikTexmap::GetSubTexmapSlotName(int) {
    PBBitmap* chosen = pblock_ ? pblock_->GetBitmap(pb_bmap1, 0) : nullptr;
    return chosen ? TSTR(chosen->bi.Filename()) : TSTR();
}
