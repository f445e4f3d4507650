// A fixed set of worker threads that share the numbered jobs of one batch.
//
// Run hands out jobs in order from a shared counter, so which thread takes
// which job varies from run to run; callers make jobs independent (tiles own
// disjoint pixels) and keep per-worker results apart, so the outcome does
// not. A batch may also give each worker jobs of its own (RunOwned): a
// worker takes its own in order, then those others have not taken yet.
// Callers give a worker the same part of the data every batch (the same
// tiles, the same vertices and primitives of a draw's passes), so that the
// data stays in that processor's cache from one pass and one draw to the
// next instead of moving to whichever processor took the job. The calling
// thread works too, as worker 0. A batch ends when its last job has
// returned: a thread that wakes late (the machine busy with other
// work) finds the jobs taken, so nobody waits for it.
//
// A frame is a run of short batches with a little work on the calling
// thread between them. Putting a thread to sleep and waking it again costs
// a system call each way and, in a virtual machine, a wake-up of the idle
// processor, often longer than a small batch itself; so after a batch the
// threads (and the caller, waiting for the last job) spin for a short while
// before they sleep, and a new batch is published without a lock, found by
// the spinning threads at once. Only sleeping threads are woken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Processors.h"

namespace vxr {

// The count every pool is sized by (Processors.h).
using vxsys::AvailableProcessors;

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Workers Run uses, the calling thread included; at least 1. Starts or
    // stops threads; not to be called while a batch runs.
    void SetWorkers(int count);
    int Workers() const { return int(threads_.size()) + 1; }

    // Calls job(index, worker) once for every index in [0, count) and
    // returns when all have returned; worker is in [0, Workers()).
    void Run(int count, const std::function<void(int index, int worker)>& job);
    // The same with jobs [bounds[w], bounds[w + 1]) worker w's own;
    // bounds has Workers() + 1 entries, from 0 to count, not decreasing.
    void RunOwned(int count, const int* bounds, const std::function<void(int index, int worker)>& job);
    // Bounds giving worker w the w-th of Workers() runs of consecutive jobs.
    void BlockBounds(int count, std::vector<int>& bounds) const;
    // Run in two halves, so that the caller can do other work while the
    // threads start on the jobs: Start hands the batch out and returns,
    // Join takes the jobs left on the calling thread and returns when all
    // have returned. `job` must live until Join; nothing else may use the
    // pool in between. Done says whether every job has returned.
    void Start(int count, const std::function<void(int index, int worker)>& job, const int* bounds = nullptr);
    void Join();
    bool Started() const { return startedJob_ != nullptr; }
    bool Done() const { return finished_.load(std::memory_order_acquire) == startedCount_; }

private:
    // A thread's life: waits for a batch newer than `seen`, works, again.
    void Loop(int worker, uint32_t seen);
    // Takes and runs jobs of batch `batch` until none is left.
    void Work(uint32_t batch, int count, const std::function<void(int, int)>& job, int worker);
    // Takes the next job left in worker `list`'s jobs of batch `batch`, or -1.
    int Take(uint32_t batch, int list);
    void Stop();

    std::vector<std::thread> threads_;
    // Sleeping: threads wait on wake_ for a new batch, the caller on done_
    // for the last job; sleepers_ and callerAsleep_ say whether anyone must
    // be woken.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<int> sleepers_{0};
    std::atomic<bool> callerAsleep_{false};
    std::atomic<bool> stopping_{false};
    // The batch now published. Run sets the cursors, then job_ and count_,
    // then this (all release), so a thread that reads a job or count of a
    // newer batch than it holds also sees that batch in the cursors and
    // takes nothing.
    // On a cache line of their own: idle threads poll batch_ without end,
    // and every job taken or finished would otherwise take the line from them.
    alignas(64) std::atomic<uint32_t> batch_{0};
    std::atomic<const std::function<void(int, int)>*> job_{nullptr};
    std::atomic<int> count_{0};
    // Per worker, its jobs left: the batch number (low kBatchBits), the
    // end of its jobs and the next one (kJobBits each), so that a thread
    // still holding an old batch can never take a job of a new one. Each on
    // a cache line of its own: a worker taking its own jobs touches no line
    // another worker writes.
    static constexpr int kJobBits = 22, kBatchBits = 64 - 2 * kJobBits;
    struct alignas(64) Cursor {
        std::atomic<uint64_t> next{0};
    };
    std::unique_ptr<Cursor[]> cursors_ = std::make_unique<Cursor[]>(1);
    alignas(64) std::atomic<int> finished_{0};  // jobs of the current batch that returned
    // The batch Start handed out, until Join.
    const std::function<void(int, int)>* startedJob_ = nullptr;
    int startedCount_ = 0;
    uint32_t startedBatch_ = 0;
};

}  // namespace vxr
