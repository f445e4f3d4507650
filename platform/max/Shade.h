// Shading: the shade context a texture map is evaluated in, the sampler a
// coordinates generator calls, and the coordinates generator itself.
#pragma once

#include <vector>

#include "Reference.h"

class Texmap;
class ParamDlg;
class IMtlParams;

// One point being shaded: its texture coordinates and a small per-point cache
// of map results.
class MAXAPI ShadeContext {
public:
    virtual ~ShadeContext();
    BOOL doMaps = TRUE;
    BOOL filterMaps = FALSE;

    virtual Point3 UVW(int channel = 1);
    virtual Point3 DUVW(int channel = 1);
    virtual BOOL GetCache(Texmap* map, AColor& c);
    virtual void PutCache(Texmap* map, const AColor& c);

    void SetUVW(const Point3& uvw, const Point3& duvw = Point3());
    void ClearCache() { cache_.clear(); }

private:
    Point3 uvw_;
    Point3 duvw_;
    std::vector<std::pair<Texmap*, AColor>> cache_;
};

class MAXAPI MapSampler {
public:
    virtual ~MapSampler();
    virtual AColor Sample(ShadeContext& sc, float u, float v) = 0;
    virtual AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) = 0;
    virtual void SetTileNumbers(int /*iu*/, int /*iv*/) {}
    virtual float SampleMono(ShadeContext& sc, float u, float v);
    virtual float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv);
};

// Requirement bit: the material needs texture coordinates.
#define MTLREQ_UV 0x10u

// Tiling flags of a coordinates generator.
#define U_WRAP 0x1
#define V_WRAP 0x2

class MAXAPI UVGen : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    virtual AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    virtual float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    virtual void GetUVTransform(Matrix3& uvtrans) = 0;
    virtual int GetTextureTiling() = 0;
    virtual int GetUVWSource() = 0;
    virtual int GetMapChannel() = 0;
    virtual ULONG Requirements(int subMtlNum) = 0;
    virtual void MappingsRequired(int subMtlNum, BitArray& mapreq, BitArray& bumpreq) = 0;
    virtual void Update(TimeValue t, Interval& valid) = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) = 0;
    // Which kind of slot the generator serves (0: a texture map slot).
    virtual void SetSlotType(int type) = 0;
};

// The default generator: explicit coordinates of one map channel, scaled and
// offset, wrapping in U and V unless told otherwise.
class MAXAPI StdUVGen : public UVGen {
public:
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x0000100, 0); }
    void GetClassName(TSTR& s) override { s = "StdUVGen"; }

    AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) override;
    float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) override;
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override { return tiling_; }
    int GetUVWSource() override { return 0; }
    int GetMapChannel() override { return channel_; }
    ULONG Requirements(int subMtlNum) override;
    void MappingsRequired(int subMtlNum, BitArray& mapreq, BitArray& bumpreq) override;
    void Update(TimeValue t, Interval& valid) override;
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;
    void SetSlotType(int type) override { slotType_ = type; }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    void SetUScl(float s) { uScale_ = s; }
    void SetVScl(float s) { vScale_ = s; }
    void SetUOffs(float o) { uOffset_ = o; }
    void SetVOffs(float o) { vOffset_ = o; }
    void SetTextureTiling(int tiling) { tiling_ = tiling; }
    void SetMapChannel(int channel) { channel_ = channel; }
    float GetUScl() const { return uScale_; }
    float GetVScl() const { return vScale_; }
    float GetUOffs() const { return uOffset_; }
    float GetVOffs() const { return vOffset_; }
    int SlotType() const { return slotType_; }

private:
    bool Map(ShadeContext& sc, float& u, float& v, float& du, float& dv);
    float uScale_ = 1.0f;
    float vScale_ = 1.0f;
    float uOffset_ = 0.0f;
    float vOffset_ = 0.0f;
    int tiling_ = U_WRAP | V_WRAP;
    int channel_ = 1;
    int slotType_ = -1;
};

MAXAPI UVGen* GetNewDefaultUVGen();
