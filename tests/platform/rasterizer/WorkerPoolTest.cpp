// The worker pool runs every job of a batch exactly once, on a worker
// number in range, and returns only when all have returned; batches follow
// one another without a job of one running in another, whether the threads
// are still spinning from the last batch or asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WorkerPool.h"

namespace vxr {
namespace {

struct Case {
    int workers;
    int jobs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.workers << " workers, " << c.jobs << " jobs"; }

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

// The same with jobs of their own for the workers, unevenly (worker w owns
// a share growing with w, worker 0 none), and for only the last worker:
// jobs of a worker that wakes late or never are taken by the others.
TEST_P(WorkerPoolRuns, OwnedJobsEveryJobOnce) {
    const Case c = GetParam();
    WorkerPool pool;
    pool.SetWorkers(c.workers);
    const int workers = pool.Workers();
    for (int batch = 0; batch < 200; ++batch) {
        std::vector<int> bounds(size_t(workers) + 1, 0);
        const int weights = workers * (workers - 1) / 2;
        for (int w = 1; w <= workers; ++w)
            bounds[size_t(w)] = batch % 2 || weights == 0 ? (w == workers ? c.jobs : 0)
                                                          : int(int64_t(c.jobs) * (w * (w - 1) / 2) / weights);
        std::vector<std::atomic<int>> runs(size_t(c.jobs));
        std::atomic<int> badWorker{0};
        pool.RunOwned(c.jobs, bounds.data(), [&](int i, int w) {
            runs[size_t(i)].fetch_add(1);
            if (w < 0 || w >= workers) badWorker.fetch_add(1);
        });
        int wrong = 0;
        for (auto& r : runs) wrong += r.load() != 1;
        ASSERT_EQ(wrong, 0) << "batch " << batch;
        ASSERT_EQ(badWorker.load(), 0);
        // A plain batch between owned ones.
        std::atomic<int> sum{0};
        pool.Run(c.jobs, [&](int i, int) { sum.fetch_add(i); });
        ASSERT_EQ(sum.load(), c.jobs * (c.jobs - 1) / 2) << "batch " << batch;
    }
}

TEST(WorkerPool, BlockBoundsSplitEvenly) {
    WorkerPool pool;
    pool.SetWorkers(3);
    std::vector<int> bounds;
    for (const auto& [count, want] : std::vector<std::pair<int, std::vector<int>>>{
             {0, {0, 0, 0, 0}}, {2, {0, 0, 1, 2}}, {9, {0, 3, 6, 9}}, {10, {0, 3, 6, 10}}}) {
        pool.BlockBounds(count, bounds);
        EXPECT_EQ(bounds, want) << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerPoolRuns,
                         testing::Values(Case{1, 5}, Case{0, 3}, Case{2, 1}, Case{2, 2}, Case{4, 3}, Case{4, 64},
                                         Case{8, 7}, Case{8, 500}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.workers) + "workers_" +
                                    std::to_string(info.param.jobs) + "jobs";
                         });

// Idle threads spin a little, then sleep: batches after a pause longer than
// the spin find them asleep and must wake them; a caller that waits long
// for a slow job sleeps too and must be woken by the last one.
TEST(WorkerPool, BatchesAfterThreadsWentToSleep) {
    WorkerPool pool;
    pool.SetWorkers(4);
    for (int batch = 0; batch < 6; ++batch) {
        std::this_thread::sleep_for(std::chrono::milliseconds(batch % 2 ? 1 : 8));
        std::atomic<int> sum{0};
        std::atomic<uint32_t> workers{0};
        pool.Run(40, [&](int i, int w) {
            if (i == 39) std::this_thread::sleep_for(std::chrono::milliseconds(6));
            workers.fetch_or(1u << w);
            sum.fetch_add(i);
        });
        EXPECT_EQ(sum.load(), 39 * 40 / 2) << batch;
        EXPECT_NE(workers.load(), 0u);
    }
}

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
