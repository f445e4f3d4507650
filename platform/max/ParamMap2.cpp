/*
 * Keeps a recorded dialog in step with a parameter block and turns simulated user input into
 * writes to that block. Values travel both ways through the descriptor: a parameter id leads to
 * its control ids when text and check marks are refreshed, and a control id leads back to its
 * parameter when the user acts. A user action stores its value first and then refreshes the whole
 * rollup from the block, so the controls show what the block reports, not what was typed. Once the
 * block is detached, refreshes do nothing and user actions return FALSE.
 */
#include "ParamMap2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ClassDesc.h"
#include "Texmap.h"

namespace {

// Takes a double for either parameter type, so integer values must use a floating-point format
// such as "%.0f"; "%d" would not match the argument.
std::string FormatNumber(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A button without a listed value stands for its own position: with values {10, 20}, button 1
// gives 20 and button 2 gives 2.
int RadioValue(const ParamDef& d, size_t k) {
    return k < d.radioValues.size() ? d.radioValues[k] : static_cast<int>(k);
}

TimeValue Now() {
    return GetCOREInterface()->GetTime();
}

}  // namespace

IParamMap2::IParamMap2(IParamBlock2* pblock, const DialogTemplate* tmpl, const char* title)
    : desc_(pblock->GetDesc()), pblock_(pblock), window_(tmpl, title) {
    desc_->openMaps_.push_back(this);
    // A block remembers a single map, so the earlier one must let go before this one takes its
    // place. It stays in the descriptor's list, showing its last contents.
    if (IParamMap2* old = pblock->GetMap()) old->Detach();
    pblock->SetMap(this);
    Invalidate();
}

// Uses the descriptor, which therefore has to outlive the map. The block's pointer is cleared only
// if it still names this map, so a successor stays registered.
IParamMap2::~IParamMap2() {
    auto& maps = desc_->openMaps_;
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
    if (pblock_ && pblock_->GetMap() == this) pblock_->SetMap(nullptr);
}

// Needs only the descriptor and the window, so it still works after Detach.
void IParamMap2::Enable(ParamID id, BOOL onOff) {
    const ParamDef* d = desc_->GetParamDef(id);
    if (!d) return;
    for (int ctrl : d->ui.ctrlIds)
        if (ControlState* c = window_.Find(ctrl)) c->enabled = onOff != FALSE;
}

void IParamMap2::Invalidate(ParamID id) {
    const ParamDef* d = desc_->GetParamDef(id);
    if (!d || !pblock_) return;
    TimeValue t = Now();
    switch (d->ui.type) {
        case TYPE_SPINNER: {
            std::string text = d->type == TYPE_FLOAT ? FormatNumber("%g", pblock_->GetFloat(id, t))
                                                     : FormatNumber("%.0f", pblock_->GetInt(id, t));
            for (int ctrl : d->ui.ctrlIds)
                if (ControlState* c = window_.Find(ctrl)) c->text = text;
            break;
        }
        case TYPE_RADIO: {
            int v = pblock_->GetInt(id, t);
            // Every button is set, not just the matching one, which clears the previous choice. A
            // value that matches no button leaves them all unchecked.
            for (size_t k = 0; k < d->ui.ctrlIds.size(); ++k)
                if (ControlState* c = window_.Find(d->ui.ctrlIds[k])) c->checked = RadioValue(*d, k) == v;
            break;
        }
        case TYPE_SINGLECHEKBOX:
            if (ControlState* c = window_.Find(d->ui.ctrlIds[0])) c->checked = pblock_->GetInt(id, t) != 0;
            break;
        case TYPE_COLORSWATCH:
            if (ControlState* c = window_.Find(d->ui.ctrlIds[0])) {
                Color col = pblock_->GetColor(id, t);
                char buf[96];
                std::snprintf(buf, sizeof buf, "%g %g %g", col.r, col.g, col.b);
                c->text = buf;
            }
            break;
        case TYPE_EDITBOX:
            if (ControlState* c = window_.Find(d->ui.ctrlIds[0])) {
                const char* s = pblock_->GetStr(id, t);
                c->text = s ? s : "";
            }
            break;
        case TYPE_BITMAPBUTTON:
            if (ControlState* c = window_.Find(d->ui.ctrlIds[0])) {
                PBBitmap* b = pblock_->GetBitmap(id, t);
                c->text = b && b->bi.Name()[0] ? b->bi.Name() : "None";
            }
            break;
        case TYPE_INTLISTBOX:
            if (ControlState* c = window_.Find(d->ui.ctrlIds[0])) {
                int item = pblock_->GetInt(id, t);
                char buf[256] = "";
                // The stored value is a zero-based index into the item ids; one outside the list
                // shows as empty text.
                if (item >= 0 && item < static_cast<int>(d->ui.itemIds.size()))
                    maxwin::LoadStringA(desc_->GetClassDesc() ? desc_->GetClassDesc()->HInstance() : nullptr,
                                        d->ui.itemIds[item], buf, sizeof buf);
                c->text = buf;
            }
            break;
        default: break;
    }
}

void IParamMap2::Invalidate() {
    for (int k = 0; k < desc_->Count(); ++k) Invalidate(desc_->ParamAt(k).id);
}

// Gives the first parameter, in descriptor order, that lists the control. The output pointer is
// written only on success.
const ParamDef* IParamMap2::ParamOfControl(int controlId, ControlState** control) {
    ControlState* c = window_.Find(controlId);
    if (!pblock_ || !c || !c->enabled || !c->visible) return nullptr;
    for (int k = 0; k < desc_->Count(); ++k) {
        const ParamDef& d = desc_->ParamAt(k);
        if (std::find(d.ui.ctrlIds.begin(), d.ui.ctrlIds.end(), controlId) != d.ui.ctrlIds.end()) {
            if (control) *control = c;
            return &d;
        }
    }
    return nullptr;
}

BOOL IParamMap2::UserSetValue(int controlId, float value) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    // NaN has to be refused here because clamping compares values and would let it through.
    if (!d || d->ui.type != TYPE_SPINNER || std::isnan(value)) return FALSE;
    if (d->hasRange) value = std::clamp(value, d->rangeLo, d->rangeHi);
    // Integer parameters round to nearest, halves away from zero, so 2.5 becomes 3. The clamp to
    // one billion either way keeps the result within int.
    BOOL done = d->type == TYPE_FLOAT
                    ? pblock_->SetValue(d->id, Now(), value)
                    : pblock_->SetValue(d->id, Now(), static_cast<int>(std::lround(std::clamp(value, -1e9f, 1e9f))));
    // Refreshes every parameter, since an accessor may have altered this value or others; a
    // refused value is likewise replaced by the current one.
    Invalidate();
    return done;
}

BOOL IParamMap2::UserClick(int controlId) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    if (!d) return FALSE;
    BOOL done = FALSE;
    if (d->ui.type == TYPE_SINGLECHEKBOX) {
        done = pblock_->SetValue(d->id, Now(), pblock_->GetInt(d->id, Now()) ? 0 : 1);
    } else if (d->ui.type == TYPE_RADIO) {
        // The button's position among the control ids selects its value, the same pairing the
        // refresh uses to check buttons.
        auto it = std::find(d->ui.ctrlIds.begin(), d->ui.ctrlIds.end(), controlId);
        done = pblock_->SetValue(d->id, Now(), RadioValue(*d, it - d->ui.ctrlIds.begin()));
    }
    Invalidate();
    return done;
}

BOOL IParamMap2::UserSelect(int controlId, int item) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    if (!d || d->ui.type != TYPE_INTLISTBOX || item < 0 || item >= static_cast<int>(d->ui.itemIds.size())) return FALSE;
    BOOL done = pblock_->SetValue(d->id, Now(), item);
    Invalidate();
    return done;
}

BOOL IParamMap2::UserSetText(int controlId, const char* text) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    if (!d || d->ui.type != TYPE_EDITBOX) return FALSE;
    BOOL done = pblock_->SetValue(d->id, Now(), text ? text : "");
    Invalidate();
    return done;
}

BOOL IParamMap2::UserPickBitmap(int controlId, const char* file) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    if (!d || d->ui.type != TYPE_BITMAPBUTTON) return FALSE;
    BOOL done;
    if (file) {
        BitmapInfo bi;
        bi.SetName(file);
        PBBitmap picked(bi);
        done = pblock_->SetValue(d->id, Now(), &picked);
    } else {
        // The cast picks the bitmap overload; a bare nullptr would be ambiguous among the pointer
        // versions of SetValue.
        done = pblock_->SetValue(d->id, Now(), static_cast<PBBitmap*>(nullptr));
    }
    Invalidate();
    return done;
}

BOOL IParamMap2::UserPickColor(int controlId, const Color& c) {
    const ParamDef* d = ParamOfControl(controlId, nullptr);
    if (!d || d->ui.type != TYPE_COLORSWATCH) return FALSE;
    BOOL done = pblock_->SetValue(d->id, Now(), c);
    Invalidate();
    return done;
}
