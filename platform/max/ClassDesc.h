// Class descriptors: what a plug-in tells the host about each of its classes,
// and, for ClassDesc2, the parameter block descriptors the host builds blocks
// and rollups from.
#pragma once

#include <vector>

#include "MaxTypes.h"

class ParamBlockDesc2;
class ReferenceMaker;
class ReferenceTarget;
class IAutoMParamDlg;
class IMtlParams;

class MAXAPI ClassDesc {
public:
    virtual ~ClassDesc();
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const char* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char* Category() = 0;
    virtual const char* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
};

class MAXAPI ClassDesc2 : public ClassDesc {
public:
    void AddParamBlockDesc(ParamBlockDesc2* pbd);
    void RemoveParamBlockDesc(ParamBlockDesc2* pbd);
    int NumParamBlockDescs() const { return static_cast<int>(descs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;

    // Gives the owner a fresh block (at the descriptor's reference number)
    // for every descriptor that asks for automatic construction.
    void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Opens the automatic rollup of every descriptor that asks for one, over
    // the owner's block; null when there is none.
    IAutoMParamDlg* CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* owner);

private:
    std::vector<ParamBlockDesc2*> descs_;
};
