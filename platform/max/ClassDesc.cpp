/*
 * Keeps the parameter block descriptions of a plug-in class and builds blocks and editor rollups
 * from them. The descriptions enter and leave the list in their own constructor and destructor;
 * the list does not own them. Blocks have to exist before CreateParamDlgs, which only looks them
 * up on the owner.
 */
#include "ClassDesc.h"

#include <algorithm>

#include "ParamMap2.h"
#include "Texmap.h"

ClassDesc::~ClassDesc() = default;

// Null and repeated descriptions are ignored, and the order of registration is kept.
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd && std::find(descs_.begin(), descs_.end(), pbd) == descs_.end()) descs_.push_back(pbd);
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* pbd) {
    descs_.erase(std::remove(descs_.begin(), descs_.end(), pbd), descs_.end());
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const {
    return i >= 0 && i < NumParamBlockDescs() ? descs_[i] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
    for (ParamBlockDesc2* d : descs_)
        if (d->ID() == id) return d;
    return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (!owner) return;
    // Descriptions without P_AUTO_CONSTRUCT are left for the plug-in to build itself.
    for (ParamBlockDesc2* d : descs_)
        if (d->Flags() & P_AUTO_CONSTRUCT) owner->ReplaceReference(d->RefNo(), CreateParameterBlock2(d, owner));
}

namespace {

// The material editor's dialog for one object: the automatic rollups of its
// blocks and whatever further dialogs were added. Owns all of them.
class AutoMParamDlg : public IAutoMParamDlg {
public:
    explicit AutoMParamDlg(ReferenceTarget* thing) : thing_(thing) {}
    Class_ID ClassID() override { return thing_ ? thing_->ClassID() : Class_ID(); }
    void SetThing(ReferenceTarget* m) override { thing_ = m; }
    ReferenceTarget* GetThing() override { return thing_; }
    // Frees the maps and added dialogs but not thing_, which is only edited here. The pointer is
    // dead afterwards.
    void DeleteThis() override {
        for (IParamMap2* map : maps_) delete map;
        for (ParamDlg* dlg : dlgs_) dlg->DeleteThis();
        delete this;
    }
    void AddDlg(ParamDlg* dlg) override {
        if (dlg) dlgs_.push_back(dlg);
    }
    int NumDlgs() override { return static_cast<int>(dlgs_.size()); }
    ParamDlg* GetDlg(int i) override { return i >= 0 && i < NumDlgs() ? dlgs_[i] : nullptr; }
    IParamMap2* GetMap(int i) override { return i >= 0 && i < static_cast<int>(maps_.size()) ? maps_[i] : nullptr; }
    void AddMap(IParamMap2* map) { maps_.push_back(map); }

private:
    ReferenceTarget* thing_;
    std::vector<IParamMap2*> maps_;
    std::vector<ParamDlg*> dlgs_;
};

}  // namespace

IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams*, ReferenceTarget* owner) {
    if (!owner) return nullptr;
    // From here on the result is not null, even if no description yields a rollup.
    auto* dlg = new AutoMParamDlg(owner);
    for (ParamBlockDesc2* d : descs_) {
        if (!(d->Flags() & P_AUTO_UI)) continue;
        IParamBlock2* block = owner->GetParamBlockByID(d->ID());
        // A description whose block the owner lacks gets no rollup.
        if (!block) continue;
        char title[256] = "";
        maxwin::LoadStringA(HInstance(), d->TitleString(), title, sizeof title);
        dlg->AddMap(new IParamMap2(block, FindDialogTemplate(HInstance(), d->DialogId()), title));
    }
    return dlg;
}
