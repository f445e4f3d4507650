/*
 * Gives both stage classes do-nothing defaults: executing returns 0, finishing does nothing, and
 * destruction clears mItems.
 */
#include "PipelineStage.h"

PipelineStage::~PipelineStage() {
    mItems.Clear();
}

int32_t PipelineStage::Execute(void*) {
    return 0;
}

void PipelineStage::Finish() {}

PipelineStageEx::~PipelineStageEx() {
    mItems.Clear();
}

int32_t PipelineStageEx::Execute(void*) {
    return 0;
}

void PipelineStageEx::Finish() {}
