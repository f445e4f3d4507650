#include "Reference.h"

#include <algorithm>

Animatable::~Animatable() = default;

RefResult ReferenceMaker::NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) {
    return REF_SUCCEED;
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle target) {
    if (which < 0 || which >= NumRefs()) return REF_FAIL;
    ReferenceTarget* old = GetReference(which);
    if (old == target) return REF_SUCCEED;
    if (target) {
        target->dependents_.push_back(this);
        heldTargets_.push_back(target);
    }
    SetReference(which, target);
    if (target) target->RefAdded(this);
    if (old) Release(old);
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) {
    return ReplaceReference(which, nullptr);
}

void ReferenceMaker::DeleteAllRefsFromMe() {
    for (int i = 0; i < NumRefs(); ++i) DeleteReference(i);
}

// Drops one hold on the target; the target goes when nobody holds it.
void ReferenceMaker::Release(ReferenceTarget* target) {
    auto held = std::find(heldTargets_.begin(), heldTargets_.end(), target);
    if (held == heldTargets_.end()) return;
    heldTargets_.erase(held);
    auto& deps = target->dependents_;
    auto dep = std::find(deps.begin(), deps.end(), this);
    if (dep != deps.end()) deps.erase(dep);
    if (deps.empty()) target->DeleteThis();
}

ReferenceMaker::~ReferenceMaker() {
    // The derived parts are gone, so the references cannot be cleared through
    // SetReference any more; the holds are released all the same.
    while (!heldTargets_.empty()) Release(heldTargets_.back());
}

ReferenceTarget::~ReferenceTarget() {
    // Makers still pointing here lose their references to this target.
    while (!dependents_.empty()) {
        ReferenceMaker* maker = dependents_.back();
        dependents_.pop_back();
        auto& held = maker->heldTargets_;
        held.erase(std::remove(held.begin(), held.end(), this), held.end());
        for (int i = 0; i < maker->NumRefs(); ++i)
            if (maker->GetReference(i) == this) maker->SetReference(i, nullptr);
        dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), maker), dependents_.end());
    }
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message) {
    // A dependent may drop its reference while being told; walk a copy.
    std::vector<ReferenceMaker*> deps = dependents_;
    for (ReferenceMaker* maker : deps) {
        if (std::find(dependents_.begin(), dependents_.end(), maker) == dependents_.end()) continue;
        PartID part = partID;
        maker->NotifyRefChanged(changeInt, this, part, message);
    }
    return REF_SUCCEED;
}

RemapDir::~RemapDir() = default;

RefTargetHandle RemapDir::CloneRef(RefTargetHandle original) {
    if (!original) return nullptr;
    if (RefTargetHandle done = FindMapping(original)) return done;
    RefTargetHandle copy = original->Clone(*this);
    if (copy) clones_[original] = copy;
    return copy;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle original) const {
    auto it = clones_.find(original);
    return it == clones_.end() ? nullptr : it->second;
}
