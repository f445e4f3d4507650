// Parameter blocks: a descriptor lists a block's parameters (type, default,
// range, the control that shows each, an accessor), and a block holds the
// values of one owner. An accessor sees every value before it is stored and
// may report another value when it is read.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "Reference.h"

class ClassDesc2;
class IParamMap2;
class Texmap;

// Parameter types.
enum ParamType2 {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_BOOL = 4,
    TYPE_STRING = 8,
    TYPE_BITMAP = 16,
};

// Parameter flags.
#define P_ANIMATABLE 0x1

// Block descriptor flags.
#define P_AUTO_CONSTRUCT 0x2
#define P_AUTO_UI 0x4

// Tags of a parameter's description entries.
#define p_default 0xC0000000u
#define p_range 0xC0000002u
#define p_ui 0xC0000003u
#define p_accessor 0xC0000005u
#define p_vals 0xC0000006u
#define p_end 0xC0000400u

// Control types of the automatic user interface.
enum ControlType2 {
    TYPE_SPINNER = 0,
    TYPE_RADIO = 1,
    TYPE_SINGLECHEKBOX = 2,
    TYPE_COLORSWATCH = 4,
    TYPE_EDITBOX = 5,
    TYPE_BITMAPBUTTON = 10,
    TYPE_INTLISTBOX = 13,
    TYPE_NO_UI = -1,
};
#define EDITTYPE_INT 0
#define EDITTYPE_FLOAT 1

// A bitmap parameter's value. Copies take the information only.
class MAXAPI PBBitmap {
public:
    PBBitmap() = default;
    explicit PBBitmap(const BitmapInfo& info) : bi(info) {}
    PBBitmap(const PBBitmap& other) : bi(other.bi) {}
    PBBitmap& operator=(const PBBitmap&) = delete;
    ~PBBitmap();
    BitmapInfo bi;
    Bitmap* bm = nullptr;
};

struct PB2Value {
    union {
        int i;
        float f;
        Color* p;
        const char* s;
        PBBitmap* bm;
        ReferenceTarget* r;
    };
    PB2Value() : i(0) {}
};

class MAXAPI PBAccessor {
public:
    virtual void DeleteThis() {}
    // Called after a value has been read; may replace it.
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid);
    // Called before a value is stored; may change what is stored.
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t);

protected:
    ~PBAccessor() = default;
};

struct ParamUiSpec {
    ControlType2 type = TYPE_NO_UI;
    int editType = EDITTYPE_INT;
    std::vector<int> ctrlIds;  // every control that shows the parameter
    float scale = 0.0f;        // spinner step
    std::vector<int> itemIds;  // string ids of a list's items
};

// One parameter's description, built entry by entry:
//   ParamDef(5, "blendPct", TYPE_FLOAT, P_ANIMATABLE, 30646).Default(100.0f).Range(0, 100)...
struct MAXAPI ParamDef {
    ParamDef(ParamID id, const char* internalName, ParamType2 type, int flags, int localName);

    ParamDef& Default(float v);
    ParamDef& Default(int v);
    ParamDef& Default(const Color& v);
    ParamDef& Range(float lo, float hi);
    ParamDef& Spinner(int editType, int editId, int spinnerId, float scale);
    ParamDef& Radio(std::initializer_list<int> ids);
    ParamDef& RadioValues(std::initializer_list<int> values);
    ParamDef& CheckBox(int id);
    ParamDef& ColorSwatch(int id);
    ParamDef& EditBox(int id);
    ParamDef& BitmapButton(int id);
    ParamDef& IntListBox(int id, std::initializer_list<int> itemStringIds);
    // An entry whose meaning is the plug-in's; kept, not interpreted.
    ParamDef& Tag(ULONG tag, int value);
    ParamDef& Accessor(PBAccessor* accessor);

    ParamID id;
    const char* internalName;
    ParamType2 type;
    int flags;
    int localName;
    bool hasDefault = false;
    int defInt = 0;
    float defFloat = 0.0f;
    Color defColor;
    bool hasRange = false;
    float rangeLo = 0.0f;
    float rangeHi = 0.0f;
    ParamUiSpec ui;
    std::vector<int> radioValues;
    std::vector<std::pair<ULONG, int>> extraTags;
    PBAccessor* accessor = nullptr;

private:
    // A control of one dialog item.
    ParamDef& OneControl(ControlType2 uiType, int ctrl);
};

class MAXAPI ParamBlockDesc2 {
public:
    // Registers itself with the class descriptor.
    ParamBlockDesc2(BlockID id, const char* internalName, int localName, ClassDesc2* cd, ULONG flags, int refNo,
                    int dialogId, int titleString, ULONG testFlags, ULONG rollupFlags, void* dlgProc,
                    std::initializer_list<ParamDef> params);
    ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    BlockID ID() const { return id_; }
    const char* InternalName() const { return internalName_; }
    ClassDesc2* GetClassDesc() const { return cd_; }
    ULONG Flags() const { return flags_; }
    int RefNo() const { return refNo_; }
    int DialogId() const { return dialogId_; }
    int TitleString() const { return titleString_; }
    int Count() const { return static_cast<int>(params_.size()); }
    const ParamDef& ParamAt(int index) const { return params_[index]; }
    const ParamDef* GetParamDef(ParamID id) const;
    int IDtoIndex(ParamID id) const;

    // Refreshes the parameter's controls in every open rollup of this block type.
    void InvalidateUI(ParamID id);

private:
    friend class IParamMap2;
    BlockID id_;
    const char* internalName_;
    int localName_;
    ClassDesc2* cd_;
    ULONG flags_;
    int refNo_;
    int dialogId_;
    int titleString_;
    std::vector<ParamDef> params_;
    std::vector<IParamMap2*> openMaps_;
};

class MAXAPI IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~IParamBlock2() override;

    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    void DeleteThis() override { delete this; }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    BlockID ID() const { return desc_->ID(); }
    ParamBlockDesc2* GetDesc() const { return desc_; }
    ReferenceMaker* GetOwner() const { return owner_; }

    // Each refuses (FALSE) a parameter of another type or an unknown id.
    // TYPE_BOOL parameters take int values.
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const char* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0);

    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const char*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex = 0);

    float GetFloat(ParamID id, TimeValue t = 0);
    int GetInt(ParamID id, TimeValue t = 0);
    Color GetColor(ParamID id, TimeValue t = 0);
    const char* GetStr(ParamID id, TimeValue t = 0);
    PBBitmap* GetBitmap(ParamID id, TimeValue t = 0);

    // Hands the parameter's current value (as read, accessor included) to the
    // accessor's Set again, for every table index; nothing is stored.
    void CallSet(ParamID id, int tabIndex = -1);

    IParamMap2* GetMap(int i = 0) const { return i == 0 ? map_ : nullptr; }
    void SetMap(IParamMap2* map) { map_ = map; }
    ParamID LastNotifyParamID() const { return lastNotify_; }

protected:
    void RefAdded(ReferenceMaker* maker) override;

private:
    struct Slot {
        int i = 0;
        float f = 0.0f;
        Color c;
        bool hasString = false;
        std::string s;
        std::unique_ptr<PBBitmap> bm;
    };
    Slot* Find(ParamID id, int type);
    BOOL Store(ParamID id, int type, PB2Value v, TimeValue t, int tabIndex);
    void Read(ParamID id, PB2Value& v, TimeValue t, Interval& valid, int tabIndex);

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    IParamMap2* map_ = nullptr;
    ParamID lastNotify_ = -1;
    std::vector<Slot> slots_;
    Color scratchColor_;
};

MAXAPI IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
