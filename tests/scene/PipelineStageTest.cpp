// Pipeline stages: the base and extended stage do nothing when run, and a
// stage lets go of what its list owns (LeakSanitizer watches the owned
// items) while leaving the items it only lists alone.
#include <gtest/gtest.h>

#include <memory>

#include "PipelineStage.h"

namespace {

TEST(PipelineStage, BothKindsExecuteAsNothing) {
    PipelineStage base;
    PipelineStageEx extended;
    int argument = 7;
    for (PipelineStage* stage : {&base, static_cast<PipelineStage*>(&extended)}) {
        EXPECT_EQ(stage->Execute(&argument), 0);
        EXPECT_EQ(stage->Execute(nullptr), 0);
        stage->Finish();
        EXPECT_EQ(stage->mItems.Num(), 0);
    }
    EXPECT_EQ(argument, 7);
}

TEST(PipelineStage, DestroyingAStageDeletesOnlyWhatItsListOwns) {
    auto kept = std::make_unique<PipelineStageItem>(1, 2);
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<PipelineStage> stage =
            kind == 0 ? std::make_unique<PipelineStage>() : std::make_unique<PipelineStageEx>();
        stage->mItems.Add(new PipelineStageItem(0, 0), true);
        stage->mItems.Add(new PipelineStageItem(3, 4), true);
        stage->mItems.Add(kept.get(), false);
        EXPECT_EQ(stage->mItems.Num(), 3);
        stage.reset();  // through the base pointer: the derived stage's own destructor runs
    }
    EXPECT_NE(kept.get(), nullptr);  // still ours, and freed by its owner below
}

}  // namespace
