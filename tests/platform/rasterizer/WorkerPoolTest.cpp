// The worker pool runs every job of a batch exactly once, on a worker
// number in range, and returns only when all have returned; batches follow
// one another without a job of one running in another.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "WorkerPool.h"

namespace vxr {
namespace {

struct Case {
    int workers;
    int jobs;
};

class WorkerPoolRuns : public testing::TestWithParam<Case> {};

TEST_P(WorkerPoolRuns, EveryJobOnceThenReturns) {
    const Case c = GetParam();
    WorkerPool pool;
    pool.SetWorkers(c.workers);
    EXPECT_EQ(pool.Workers(), std::max(c.workers, 1));
    // Many short batches back to back: a thread waking late must not run a
    // job of the batch after the one it woke for.
    for (int batch = 0; batch < 200; ++batch) {
        std::vector<std::atomic<int>> runs(size_t(c.jobs));
        std::atomic<int> badWorker{0};
        pool.Run(c.jobs, [&](int i, int w) {
            runs[size_t(i)].fetch_add(1);
            if (w < 0 || w >= pool.Workers()) badWorker.fetch_add(1);
        });
        int wrong = 0;
        for (auto& r : runs) wrong += r.load() != 1;
        ASSERT_EQ(wrong, 0) << "batch " << batch;
        ASSERT_EQ(badWorker.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerPoolRuns,
                         testing::Values(Case{1, 5}, Case{0, 3}, Case{2, 1}, Case{2, 2}, Case{4, 3}, Case{4, 64},
                                         Case{8, 7}, Case{8, 500}));

TEST(WorkerPool, ChangingTheNumberOfWorkers) {
    WorkerPool pool;
    for (int workers : {3, 1, 6, 2}) {
        pool.SetWorkers(workers);
        std::atomic<int> sum{0};
        pool.Run(100, [&](int i, int) { sum.fetch_add(i); });
        EXPECT_EQ(sum.load(), 99 * 100 / 2) << workers;
    }
}

}  // namespace
}  // namespace vxr
