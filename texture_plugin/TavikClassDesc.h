// The class descriptor of the texture map: its identity for the host, and the
// factory the host creates maps with.
#pragma once

#include "ClassDesc.h"

class ParamBlockDesc2;
class TavikAccessor;

inline constexpr Class_ID kTavikClassID(0x63340D91, 0x322D3DF5);

class TavikClassDesc : public ClassDesc2 {
public:
    ~TavikClassDesc() override;
    int IsPublic() override { return 1; }
    // A new texture map from the host's heap; null when there is no memory.
    void* Create(BOOL loading = FALSE) override;
    const char* ClassName() override;
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return kTavikClassID; }
    const char* Category() override;
    const char* InternalName() override { return "VornexTexture"; }
    HINSTANCE HInstance() override;
};

// The library's one descriptor, accessor and block descriptor.
ClassDesc2* GetTavikClassDesc();
TavikAccessor* GetTavikAccessor();
ParamBlockDesc2* GetTavikParamBlockDesc();
