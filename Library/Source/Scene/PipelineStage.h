// Pipeline stages: a frame step with a list of items, kept for programs that
// add steps of their own to a frame. The engine itself makes none; a stage
// executes as nothing and finishes as nothing until a program derives one.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "tsList.h"

// One unit of work a stage holds; the base holds nothing.
class PipelineStageItem : public EngineObject {
public:
    PipelineStageItem(int32_t, int32_t) {}
};

class PipelineStage : public EngineObject {
public:
    PipelineStage() = default;
    // Empties the item list, deleting the items it owns.
    virtual ~PipelineStage();
    PipelineStage(const PipelineStage&) = delete;
    PipelineStage& operator=(const PipelineStage&) = delete;

    // 0: the base stage has nothing to do.
    virtual int32_t Execute(void* argument);
    virtual void Finish();

    tsList<PipelineStageItem> mItems;
};

class PipelineStageEx : public PipelineStage {
public:
    PipelineStageEx() = default;
    ~PipelineStageEx() override;
    int32_t Execute(void* argument) override;
    void Finish() override;
};
