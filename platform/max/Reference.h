// The host's object model: animatables with sub-animatables, reference makers
// that hold numbered references, and reference targets that know who refers to
// them. A target left without any maker deletes itself.
#pragma once

#include <map>
#include <vector>

#include "MaxTypes.h"

class ISave;
class ILoad;
class IParamBlock2;
class RemapDir;

class MAXAPI Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable();

    virtual void GetClassName(TSTR& s) { s.clear(); }
    virtual Class_ID ClassID() { return Class_ID(); }
    virtual SClass_ID SuperClassID() = 0;
    virtual void DeleteThis() = 0;
    virtual int SetProperty(ULONG /*id*/, void* /*data*/) { return 0; }
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int /*i*/) { return nullptr; }
    virtual TSTR SubAnimName(int /*i*/) { return TSTR(); }
    virtual int SubNumToRefNum(int /*subNum*/) { return -1; }
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int /*i*/) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID /*id*/) { return nullptr; }
};

class MAXAPI ReferenceMaker : public Animatable {
public:
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int /*i*/) { return nullptr; }
    virtual void SetReference(int /*i*/, RefTargetHandle /*target*/) {}
    virtual RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message);
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }

    // Makes reference `which` point at the target (null drops it). The old
    // target, left without makers, deletes itself.
    RefResult ReplaceReference(int which, RefTargetHandle target);
    RefResult DeleteReference(int which);
    void DeleteAllRefsFromMe();

private:
    friend class ReferenceTarget;
    void Release(ReferenceTarget* target);
    std::vector<ReferenceTarget*> heldTargets_;
};

class MAXAPI ReferenceTarget : public ReferenceMaker {
public:
    ~ReferenceTarget() override;

    RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message);
    int NumDependents() const { return static_cast<int>(dependents_.size()); }
    ReferenceMaker* GetDependent(int i) const { return dependents_[i]; }

    virtual RefTargetHandle Clone(RemapDir& /*remap*/) { return nullptr; }
    virtual void BaseClone(ReferenceTarget* /*from*/, ReferenceTarget* /*to*/, RemapDir& /*remap*/) {}

protected:
    // Called when a maker starts to refer to this target.
    virtual void RefAdded(ReferenceMaker* /*maker*/) {}

private:
    friend class ReferenceMaker;
    std::vector<ReferenceMaker*> dependents_;
};

// Keeps originals and their clones apart while a group of objects is copied,
// so that shared targets are cloned once.
class MAXAPI RemapDir {
public:
    virtual ~RemapDir();
    virtual RefTargetHandle CloneRef(RefTargetHandle original);
    RefTargetHandle FindMapping(RefTargetHandle original) const;

private:
    std::map<RefTargetHandle, RefTargetHandle> clones_;
};
