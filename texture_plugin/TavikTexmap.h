// The texture map: a bitmap with the engine's texture-stage settings. The
// settings live in the map's own fields; its parameter block carries the user
// interface and the bitmap choice.
#pragma once

#include "Bitmap.h"
#include "ParamBlock2.h"
#include "StageFields.h"
#include "TavikSampler.h"
#include "Texmap.h"

class TavikTexmap : public Texmap, public ISubMap {
public:
    TavikTexmap();
    ~TavikTexmap() override;

    // Animatable and references.
    void GetClassName(TSTR& s) override;
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    void DeleteThis() override;
    int SetProperty(ULONG id, void* data) override;
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override;
    TSTR SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    void FreeAllBitmaps() override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock_; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle target) override;
    RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // Material base.
    ULONG LocalRequirements(int subMtlNum) override;
    void LocalMappingsRequired(int subMtlNum, BitArray& mapreq, BitArray& bumpreq) override;
    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;
    BOOL SupportTexDisplay() override { return TRUE; }
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) override;
    void ActivateTexDisplay(BOOL onoff) override;

    // Texture map.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override;
    int GetUVWSource() override;
    int GetMapChannel() override;
    UVGen* GetTheUVGen() override { return uvGen_; }

    // Sub-map slot.
    int NumSubTexmaps() override { return 1; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;
    TSTR GetSubTexmapSlotName(int i) override;
    BOOL SetDlgThing(ParamDlg* dlg) override;

    // Re-applies the settings that switch controls, then the animation controls.
    void SyncUi();
    // 0 disables the animation controls, 1 enables them, 2 leaves only the
    // animation name; "Live Mapper" is disabled in every case.
    void EnableAnimControls(int mode);
    void UpdateBitmapInfo();
    BMMRES LoadBitmap(TimeValue t);
    void ReloadBitmap();
    void FreeBitmap();
    void DiscardTexHandle();
    // A bitmap supplied from outside; loading leaves it alone.
    void SetBitmap(Bitmap* bm);

    TavikStageFields& Stage() { return stage_; }
    bool AlphaAsGray() const { return alphaAsGray_; }
    void SetAlphaAsGray(bool on) { alphaAsGray_ = on; }
    Bitmap* LoadedBitmap() const { return bitmap_; }
    const BitmapInfo& GetBitmapInfo() const { return bi_; }
    TavikSampler& Sampler() { return sampler_; }
    // The next change notice of the bitmap parameter reloads the bitmap.
    void RequestReloadOnBitmapChange() { reloadOnBitmapChange_ = true; }

private:
    IParamBlock2* pblock_ = nullptr;
    BitmapInfo bi_;
    Bitmap* bitmap_ = nullptr;
    bool suppliedFromOutside_ = false;
    bool alphaAsGray_ = false;
    bool reloadOnBitmapChange_ = false;
    Texmap* subTex_ = nullptr;
    TexHandle* texHandle_ = nullptr;
    Interval texHandleValid_;
    UVGen* uvGen_ = nullptr;
    Interval ivalid_;
    IMtlParams* editorParams_ = nullptr;
    TavikSampler sampler_;
    TavikStageFields stage_;
};
