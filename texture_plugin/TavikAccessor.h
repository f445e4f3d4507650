// The one accessor of every parameter of the texture map's block. Set writes
// each change into the map's own stage fields and switches the dependent
// controls; Get reports those fields in place of the block's values.
#pragma once

#include "ParamBlock2.h"

class TavikAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

    // Follows the last "useChroma" value any map applied; gates every map's
    // chroma-colour changes.
    bool ChromaEnabled() const { return chromaEnabled_; }

private:
    PB2Value scratch_;
    bool chromaEnabled_ = false;
};
