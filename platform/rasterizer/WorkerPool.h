// A fixed set of worker threads that share the numbered jobs of one batch.
//
// Run hands out jobs in order from a shared counter, so which thread takes
// which job varies from run to run; callers make jobs independent (tiles own
// disjoint pixels) and keep per-worker results apart, so the outcome does
// not. The calling thread works too, as worker 0; the threads sleep between
// batches. A batch ends when its last job has returned: a thread that wakes
// late (the machine busy with other work) finds the jobs taken and sleeps
// again, so nobody waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vxr {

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

private:
    void Loop(int worker);
    // Takes and runs jobs of batch `batch` until none is left.
    void Work(uint32_t batch, int count, const std::function<void(int, int)>& job, int worker);
    void Stop();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint32_t batch_ = 0;  // bumped for every batch; threads wait for a new one
    bool stopping_ = false;
    const std::function<void(int, int)>* job_ = nullptr;
    int count_ = 0;
    // The batch number (high half) and the next job (low half): a thread
    // still holding an old batch can never take a job of a new one.
    std::atomic<uint64_t> next_{0};
    std::atomic<int> finished_{0};  // jobs of the current batch that returned
};

}  // namespace vxr
