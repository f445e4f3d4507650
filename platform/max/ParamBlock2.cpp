// Parameter blocks of the modelling host stand-in.
//
//   Descriptions   bitmap values, accessor defaults, parameter definitions, block descriptions
//   Blocks         creation, cloning, value slots
//   Values         SetValue, GetValue and the typed getters, accessor calls
//   Saving         one chunk per parameter, and loading it back
#include "ParamBlock2.h"

#include <algorithm>
#include <cstring>

#include "ChunkIO.h"
#include "ClassDesc.h"
#include "ParamMap2.h"

// ---- Descriptions ----
PBBitmap::~PBBitmap() {
    // The PBBitmap owns its loaded bitmap, which may be absent when only the name is known.
    if (bm) bm->DeleteThis();
}

// The defaults do nothing, so the value and the validity interval stay as the block filled them.
void PBAccessor::Get(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue, Interval&) {}
void PBAccessor::Set(PB2Value&, ReferenceMaker*, ParamID, int, TimeValue) {}

ParamDef::ParamDef(ParamID pid, const char* name, ParamType2 ptype, int pflags, int local)
    : id(pid), internalName(name), type(ptype), flags(pflags), localName(local) {}

// Each Default overload fills its own field and does not look at the parameter's type. Default(1)
// on a float parameter sets only defInt, and the block would still start from defFloat; it takes
// Default(1.0f).
ParamDef& ParamDef::Default(float v) {
    hasDefault = true;
    defFloat = v;
    return *this;
}

ParamDef& ParamDef::Default(int v) {
    hasDefault = true;
    defInt = v;
    return *this;
}

ParamDef& ParamDef::Default(const Color& v) {
    hasDefault = true;
    defColor = v;
    return *this;
}

// Only recorded here: SetValue does not clamp to the range.
ParamDef& ParamDef::Range(float lo, float hi) {
    hasRange = true;
    rangeLo = lo;
    rangeHi = hi;
    return *this;
}

// The edit field's id goes first and the spinner's second. A later control call on the same
// definition replaces the type and the ids.
ParamDef& ParamDef::Spinner(int edit, int editId, int spinnerId, float step) {
    ui.type = TYPE_SPINNER;
    ui.editType = edit;
    ui.ctrlIds = {editId, spinnerId};
    ui.scale = step;
    return *this;
}

ParamDef& ParamDef::Radio(std::initializer_list<int> ids) {
    ui.type = TYPE_RADIO;
    ui.ctrlIds = ids;
    return *this;
}

ParamDef& ParamDef::RadioValues(std::initializer_list<int> values) {
    radioValues = values;
    return *this;
}

ParamDef& ParamDef::OneControl(ControlType2 uiType, int ctrl) {
    ui.type = uiType;
    ui.ctrlIds = {ctrl};
    return *this;
}

ParamDef& ParamDef::CheckBox(int ctrl) {
    return OneControl(TYPE_SINGLECHEKBOX, ctrl);
}

ParamDef& ParamDef::ColorSwatch(int ctrl) {
    return OneControl(TYPE_COLORSWATCH, ctrl);
}

ParamDef& ParamDef::EditBox(int ctrl) {
    return OneControl(TYPE_EDITBOX, ctrl);
}

ParamDef& ParamDef::BitmapButton(int ctrl) {
    return OneControl(TYPE_BITMAPBUTTON, ctrl);
}

ParamDef& ParamDef::IntListBox(int ctrl, std::initializer_list<int> itemStringIds) {
    ui.type = TYPE_INTLISTBOX;
    ui.ctrlIds = {ctrl};
    ui.itemIds = itemStringIds;
    return *this;
}

ParamDef& ParamDef::Tag(ULONG tag, int value) {
    extraTags.emplace_back(tag, value);
    return *this;
}

ParamDef& ParamDef::Accessor(PBAccessor* acc) {
    accessor = acc;
    return *this;
}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const char* internalName, int localName, ClassDesc2* cd, ULONG flags,
                                 int refNo, int dialogId, int titleString, ULONG, ULONG, void*,
                                 std::initializer_list<ParamDef> params)
    : id_(id),
      internalName_(internalName),
      localName_(localName),
      cd_(cd),
      flags_(flags),
      refNo_(refNo),
      dialogId_(dialogId),
      titleString_(titleString),
      params_(params) {
    // Registers last, when all members are set. The class descriptor must already be constructed
    // and must outlive this description, since the destructor calls it again.
    if (cd_) cd_->AddParamBlockDesc(this);
}

ParamBlockDesc2::~ParamBlockDesc2() {
    if (cd_) cd_->RemoveParamBlockDesc(this);
}

// Searches in order, so of two parameters with the same id only the first can be reached.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].id == id) return static_cast<int>(i);
    return -1;
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const {
    int index = IDtoIndex(id);
    return index < 0 ? nullptr : &params_[index];
}

// Reaches every map in openMaps_, whereas Store refreshes only the map of its own block.
void ParamBlockDesc2::InvalidateUI(ParamID id) {
    for (IParamMap2* map : openMaps_) map->Invalidate(id);
}

// ---- Blocks ----
IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner)
    : desc_(desc), owner_(owner), slots_(desc->Count()) {
    // Slot k always belongs to parameter k of the description, and Find, Save and Load rely on
    // that. All three default fields are copied whatever the type, as only the one matching the
    // type is read later.
    for (int k = 0; k < desc->Count(); ++k) {
        const ParamDef& d = desc->ParamAt(k);
        slots_[k].i = d.defInt;
        slots_[k].f = d.defFloat;
        slots_[k].c = d.defColor;
    }
}

IParamBlock2::~IParamBlock2() {
    // Lets go of an open map while the slots still exist.
    if (map_) map_->Detach();
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
    return desc ? new IParamBlock2(desc, owner) : nullptr;
}

// The first maker to refer to an ownerless block becomes its owner, the one accessors are called
// with. Later makers do not replace it.
void IParamBlock2::RefAdded(ReferenceMaker* maker) {
    if (!owner_) owner_ = maker;
}

// Copies the stored values directly, so no accessor runs. The copy has no owner until RefAdded
// supplies one, and no open map.
RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* copy = new IParamBlock2(desc_, nullptr);
    for (size_t k = 0; k < slots_.size(); ++k) {
        const Slot& from = slots_[k];
        Slot& to = copy->slots_[k];
        to.i = from.i;
        to.f = from.f;
        to.c = from.c;
        to.hasString = from.hasString;
        to.s = from.s;
        // A slot owns its bitmap alone, so the copy needs a PBBitmap of its own.
        if (from.bm) to.bm = std::make_unique<PBBitmap>(*from.bm);
    }
    BaseClone(this, copy, remap);
    return copy;
}

IParamBlock2::Slot* IParamBlock2::Find(ParamID id, int type) {
    int index = desc_->IDtoIndex(id);
    if (index < 0) return nullptr;
    int have = desc_->ParamAt(index).type;
    // Types must match exactly, except that a BOOL parameter also answers to int. Asking for a
    // float from an int parameter finds nothing.
    bool fits = have == type || (type == TYPE_INT && have == TYPE_BOOL);
    return fits ? &slots_[index] : nullptr;
}

// The common end of the SetValue overloads. An unknown id or a wrong type returns FALSE before
// anything is called or changed; every other call sends a change message, even when the value is
// the same as before.
BOOL IParamBlock2::Store(ParamID id, int type, PB2Value v, TimeValue t, int tabIndex) {
    Slot* slot = Find(id, type);
    if (!slot) return FALSE;
    const ParamDef* d = desc_->GetParamDef(id);
    // The accessor runs before the slot is written, so it can alter the value about to be stored,
    // and reading the block from inside it still gives the old one.
    if (d->accessor) d->accessor->Set(v, owner_, id, tabIndex, t);
    switch (type) {
        case TYPE_INT: slot->i = v.i; break;
        case TYPE_FLOAT: slot->f = v.f; break;
        case TYPE_RGBA: slot->c = v.p ? *v.p : Color(); break;
        case TYPE_STRING: {
            // Copied before the slot changes because v.s may point into slot->s, as when a caller
            // passes back what GetStr returned. hasString keeps a null string apart from an empty
            // one.
            std::string text = v.s ? v.s : "";
            slot->hasString = v.s != nullptr;
            slot->s = std::move(text);
            break;
        }
        case TYPE_BITMAP:
            // Storing the slot's own bitmap must be a no-op. Any other bitmap is copied, so the
            // caller keeps its own, and null clears the slot.
            if (v.bm != slot->bm.get()) slot->bm = v.bm ? std::make_unique<PBBitmap>(*v.bm) : nullptr;
            break;
        default: break;
    }
    // Set before the message goes out, so that it names this parameter while dependents react.
    // Values the accessor stored in this block meanwhile have already set it to their own ids.
    lastNotify_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (map_) map_->Invalidate(id);
    return TRUE;
}

// The id must exist, as the index is not checked; callers make sure through Find or GetParamDef.
void IParamBlock2::Read(ParamID id, PB2Value& v, TimeValue t, Interval& valid, int tabIndex) {
    int index = desc_->IDtoIndex(id);
    const ParamDef& d = desc_->ParamAt(index);
    Slot& slot = slots_[index];
    switch (d.type) {
        case TYPE_INT:
        case TYPE_BOOL: v.i = slot.i; break;
        case TYPE_FLOAT: v.f = slot.f; break;
        case TYPE_RGBA:
            // The accessor gets a pointer to a scratch copy, so changing the colour does not touch
            // the slot. The next colour read overwrites it, which is why GetValue copies the
            // colour out at once.
            scratchColor_ = slot.c;
            v.p = &scratchColor_;
            break;
        case TYPE_STRING: v.s = slot.hasString ? slot.s.c_str() : nullptr; break;
        case TYPE_BITMAP: v.bm = slot.bm.get(); break;
    }
    // Runs last, so the accessor can replace the stored value or narrow the interval.
    if (d.accessor) d.accessor->Get(v, owner_, id, tabIndex, t, valid);
}

// ---- Values ----
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    PB2Value pv;
    pv.f = v;
    return Store(id, TYPE_FLOAT, pv, t, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    PB2Value pv;
    pv.i = v;
    return Store(id, TYPE_INT, pv, t, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) {
    // Store takes a pointer that the accessor may write through; the local copy keeps the caller's
    // colour unchanged.
    Color c = v;
    PB2Value pv;
    pv.p = &c;
    return Store(id, TYPE_RGBA, pv, t, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const char* v, int tabIndex) {
    PB2Value pv;
    pv.s = v;
    return Store(id, TYPE_STRING, pv, t, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex) {
    PB2Value pv;
    pv.bm = v;
    return Store(id, TYPE_BITMAP, pv, t, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID, TimeValue, Texmap*, int) {
    return FALSE;  // no parameter of this block type holds a texture map
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) {
    // On a missing or mismatched parameter v and valid are left alone, and Read is not reached.
    // The other GetValue overloads work the same way.
    if (!Find(id, TYPE_FLOAT)) return FALSE;
    PB2Value pv;
    Read(id, pv, t, valid, tabIndex);
    v = pv.f;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) {
    if (!Find(id, TYPE_INT)) return FALSE;
    PB2Value pv;
    Read(id, pv, t, valid, tabIndex);
    v = pv.i;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex) {
    if (!Find(id, TYPE_RGBA)) return FALSE;
    PB2Value pv;
    Read(id, pv, t, valid, tabIndex);
    v = pv.p ? *pv.p : Color();
    return TRUE;
}

// Without an accessor in between, the text belongs to the slot and lasts only until the parameter
// is set or the block is loaded again.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const char*& v, Interval& valid, int tabIndex) {
    if (!Find(id, TYPE_STRING)) return FALSE;
    PB2Value pv;
    Read(id, pv, t, valid, tabIndex);
    v = pv.s;
    return TRUE;
}

// The block keeps ownership of the bitmap, so the caller must not delete it.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, PBBitmap*& v, Interval& valid, int tabIndex) {
    if (!Find(id, TYPE_BITMAP)) return FALSE;
    PB2Value pv;
    Read(id, pv, t, valid, tabIndex);
    v = pv.bm;
    return TRUE;
}

// The typed getters drop the result and the interval. A missing or mismatched parameter therefore
// looks like 0, black or null, and callers who need to tell must use GetValue.
float IParamBlock2::GetFloat(ParamID id, TimeValue t) {
    float v = 0.0f;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
    return v;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t) {
    int v = 0;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
    return v;
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t) {
    Color v;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
    return v;
}

const char* IParamBlock2::GetStr(ParamID id, TimeValue t) {
    const char* v = nullptr;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
    return v;
}

PBBitmap* IParamBlock2::GetBitmap(ParamID id, TimeValue t) {
    PBBitmap* v = nullptr;
    Interval valid = FOREVER;
    GetValue(id, t, v, valid);
    return v;
}

// Runs the accessor's Set with the present value, as Get reports it, at time 0. Nothing is stored
// and no message is sent, so a change the accessor makes to v itself is lost.
void IParamBlock2::CallSet(ParamID id, int) {
    const ParamDef* d = desc_->GetParamDef(id);
    if (!d || !d->accessor) return;
    PB2Value v;
    Interval valid = FOREVER;
    Read(id, v, 0, valid, 0);
    d->accessor->Set(v, owner_, id, 0, 0);
}

// ---- Saving ----
// One chunk per parameter: id (16 bits), type (8 bits), then the value: a
// 32-bit number, three floats for a colour, or a presence byte and the text
// (a bitmap's name) for strings and bitmaps.

namespace {
// Every parameter uses this one chunk id; the parameter's own id is in the data.
constexpr USHORT kParamChunk = 0x0100;

// Appends to the vector, unlike PutU32LE, which needs the four bytes to be there. 0x12345678 goes
// out as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutFloatLE(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    // memcpy takes the bits as they are, without a numeric conversion: 1.0f is 0x3F800000 and is
    // written as 00 00 80 3F.
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

float GetFloatLE(const uint8_t* in) {
    uint32_t bits = GetU32LE(in);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
}  // namespace

// Saves the slots themselves, not what accessors would report. A float takes 3 + 4 = 7 bytes of
// data, 13 with the chunk header; a colour takes 3 + 12 = 15, or 21.
IOResult IParamBlock2::Save(ISave* isave) {
    for (int k = 0; k < desc_->Count(); ++k) {
        const ParamDef& d = desc_->ParamAt(k);
        const Slot& slot = slots_[k];
        std::vector<uint8_t> data;
        data.reserve(16 + slot.s.size());
        data.push_back(uint8_t(d.id));
        data.push_back(uint8_t(uint16_t(d.id) >> 8));
        // Type codes must fit in one byte, because Load compares this byte with the full code.
        data.push_back(uint8_t(d.type));
        switch (d.type) {
            case TYPE_INT:
            case TYPE_BOOL: PutU32(data, static_cast<uint32_t>(slot.i)); break;
            case TYPE_FLOAT: PutFloatLE(data, slot.f); break;
            case TYPE_RGBA:
                PutFloatLE(data, slot.c.r);
                PutFloatLE(data, slot.c.g);
                PutFloatLE(data, slot.c.b);
                break;
            case TYPE_STRING:
                data.push_back(slot.hasString);
                for (char ch : slot.s) data.push_back(static_cast<uint8_t>(ch));
                break;
            case TYPE_BITMAP: {
                data.push_back(slot.bm != nullptr);
                // Only the name is saved, not the pixels or the size.
                const char* name = slot.bm ? slot.bm->bi.Name() : "";
                for (const char* p = name; *p; ++p) data.push_back(static_cast<uint8_t>(*p));
                break;
            }
        }
        isave->BeginChunk(kParamChunk);
        ULONG written = 0;
        isave->Write(data.data(), static_cast<ULONG>(data.size()), &written);
        isave->EndChunk();
    }
    return IO_OK;
}

// Expects the stream inside the chunk that encloses the block's parameters and reads to its end.
// Values go in without accessor calls or change messages.
IOResult IParamBlock2::Load(ILoad* iload) {
    // Everything is read into a copy first, so a damaged stream changes nothing.
    std::vector<Slot> fresh(slots_.size());
    // Starting from the present values means a parameter the stream doesn't mention keeps what it
    // had.
    for (size_t k = 0; k < slots_.size(); ++k) {
        fresh[k].i = slots_[k].i;
        fresh[k].f = slots_[k].f;
        fresh[k].c = slots_[k].c;
        fresh[k].hasString = slots_[k].hasString;
        fresh[k].s = slots_[k].s;
        if (slots_[k].bm) fresh[k].bm = std::make_unique<PBBitmap>(*slots_[k].bm);
    }
    for (;;) {
        IOResult res = iload->OpenChunk();
        if (res == IO_END) break;
        if (res != IO_OK) return IO_ERROR;
        // Chunks with another id are passed over, since CloseChunk moves to their end.
        if (iload->CurChunkID() == kParamChunk) {
            std::vector<uint8_t> data(iload->CurChunkLength());
            ULONG got = 0;
            // The id and type take three bytes, so anything shorter cannot be a parameter.
            if (iload->Read(data.data(), static_cast<ULONG>(data.size()), &got) != IO_OK || data.size() < 3)
                return IO_ERROR;
            ParamID id = static_cast<ParamID>(data[0] | data[1] << 8);
            int index = desc_->IDtoIndex(id);
            // A parameter the description doesn't have is skipped rather than refused, so a stream
            // saved with more parameters still loads.
            if (index >= 0) {
                const ParamDef& d = desc_->ParamAt(index);
                // A known id with another type fails the whole load, since its bytes would be
                // misread.
                if (data[2] != d.type) return IO_ERROR;
                const uint8_t* p = data.data() + 3;
                size_t n = data.size() - 3;
                Slot& slot = fresh[index];
                switch (d.type) {
                    case TYPE_INT:
                    case TYPE_BOOL:
                        if (n != 4) return IO_ERROR;
                        slot.i = static_cast<int32_t>(GetU32LE(p));
                        break;
                    case TYPE_FLOAT:
                        if (n != 4) return IO_ERROR;
                        slot.f = GetFloatLE(p);
                        break;
                    case TYPE_RGBA:
                        if (n != 12) return IO_ERROR;
                        slot.c = Color(GetFloatLE(p), GetFloatLE(p + 4), GetFloatLE(p + 8));
                        break;
                    case TYPE_STRING:
                    case TYPE_BITMAP: {
                        if (n < 1) return IO_ERROR;
                        std::string text(reinterpret_cast<const char*>(p + 1), n - 1);
                        // Cuts the text at the first zero byte, so the stored length agrees with
                        // what C string users see: "ab", zero, "c" becomes "ab".
                        text.resize(std::strlen(text.c_str()));
                        if (d.type == TYPE_STRING) {
                            slot.hasString = p[0] != 0;
                            slot.s = slot.hasString ? text : std::string();
                        } else if (p[0]) {
                            BitmapInfo bi;
                            bi.SetName(text.c_str());
                            // The new bitmap carries just the name; no image file is opened here.
                            slot.bm = std::make_unique<PBBitmap>(bi);
                        } else {
                            slot.bm.reset();
                        }
                        break;
                    }
                }
            }
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    // The old slots die on return, and with them any string or bitmap pointer handed out from them
    // earlier.
    slots_.swap(fresh);
    return IO_OK;
}
