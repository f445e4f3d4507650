// Materials' common base, texture maps and their sub-map slots, the material
// editor's parameter dialogs, viewport texture handles and the host interface.
#pragma once

#include "Shade.h"

class Mtl;
class IParamMap2;

// Material flag: the map is shown in the viewports.
#define MTL_TEX_DISPLAY_ENABLED 8

class MAXAPI MtlBase : public ReferenceTarget {
public:
    // Copies the material-base data only (name and flags), never references.
    MtlBase& operator=(const MtlBase& other);

    const TSTR& GetName() const { return name_; }
    void SetName(const TSTR& name) { name_ = name; }
    void SetMtlFlag(int flag, BOOL on = TRUE);
    void ClearMtlFlag(int flag) { SetMtlFlag(flag, FALSE); }
    int TestMtlFlag(int flag) const { return (mtlFlags_ & ULONG(flag)) != 0; }
    ULONG GetMtlFlags() const { return mtlFlags_; }
    void SetMtlFlags(ULONG flags) { mtlFlags_ = flags; }

    // The material-base data, in its own nested chunks. Load changes nothing
    // unless all of it reads.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    virtual ULONG LocalRequirements(int /*subMtlNum*/) { return 0; }
    virtual void LocalMappingsRequired(int /*subMtlNum*/, BitArray& /*mapreq*/, BitArray& /*bumpreq*/) {}
    virtual void Update(TimeValue t, Interval& valid) = 0;
    virtual void Reset() = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) = 0;
    virtual BOOL SupportTexDisplay() { return FALSE; }
    virtual void ActivateTexDisplay(BOOL /*onoff*/) {}
    virtual DWORD_PTR GetActiveTexHandle(TimeValue /*t*/, class TexHandleMaker& /*thmaker*/) { return 0; }
    virtual void FreeAllBitmaps() {}

private:
    TSTR name_;
    ULONG mtlFlags_ = 0;
};

class MAXAPI Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    virtual AColor EvalColor(ShadeContext& sc) = 0;
    virtual float EvalMono(ShadeContext& sc);
    virtual Point3 EvalNormalPerturb(ShadeContext& sc) = 0;
    virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans.IdentityMatrix(); }
    virtual int GetTextureTiling() { return U_WRAP | V_WRAP; }
    virtual int GetUVWSource() { return 0; }
    virtual int GetMapChannel() { return 1; }
    virtual UVGen* GetTheUVGen() { return nullptr; }

    // Renders the map into an image for the viewports: forceW x forceH when
    // given, else the handle maker's size. The caller hands the image on to
    // the handle maker, which owns it from then on. valid is narrowed to the
    // map's validity.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, class TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                int forceW = 0, int forceH = 0);
};

class MAXAPI ISubMap {
public:
    virtual ~ISubMap();
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int /*i*/) { return nullptr; }
    virtual void SetSubTexmap(int /*i*/, Texmap* /*m*/) {}
    virtual TSTR GetSubTexmapSlotName(int /*i*/) { return TSTR(); }
    virtual TSTR GetSubTexmapTVName(int i) { return GetSubTexmapSlotName(i); }
    virtual BOOL SetDlgThing(ParamDlg* /*dlg*/) { return FALSE; }
};

// A rollup (or a set of rollups) of the material editor.
class MAXAPI ParamDlg {
public:
    virtual ~ParamDlg();
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* m) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void DeleteThis() = 0;
};

// The parameter dialog the host builds from a class's block descriptors; it
// owns the dialogs added to it.
class MAXAPI IAutoMParamDlg : public ParamDlg {
public:
    virtual void AddDlg(ParamDlg* dlg) = 0;
    virtual int NumDlgs() = 0;
    virtual ParamDlg* GetDlg(int i) = 0;
    virtual IParamMap2* GetMap(int i = 0) = 0;
};

class MAXAPI IMtlParams {
public:
    virtual ~IMtlParams();
    virtual void MtlChanged() = 0;
};

class MAXAPI TexHandle {
public:
    virtual ~TexHandle();
    virtual DWORD_PTR GetHandle() = 0;
    virtual void DeleteThis() = 0;
};

class MAXAPI TexHandleMaker {
public:
    virtual ~TexHandleMaker();
    // Takes ownership of the image; null when no handle can be made.
    virtual TexHandle* CreateHandle(BITMAPINFO* bminf) = 0;
    virtual int Size() { return 64; }
};

// The running host: its current time and its viewport texture activation.
class MAXAPI Interface {
public:
    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t) { time_ = t; }
    void ActivateTexture(Texmap* map, Mtl* mtl, int subNum);
    Texmap* LastActivatedTexture() const { return lastActivated_; }
    int ActivateTextureCount() const { return activations_; }

private:
    TimeValue time_ = 0;
    Texmap* lastActivated_ = nullptr;
    int activations_ = 0;
};

MAXAPI Interface* GetCOREInterface();

// The host's name for the category of 2D texture maps.
MAXAPI const char* TexmapCategory2D();
#define TEXMAP_CAT_2D TexmapCategory2D()
