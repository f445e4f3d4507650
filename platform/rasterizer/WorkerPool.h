// A fixed set of worker threads that share the numbered jobs of one batch.
//
// Run hands out jobs in order from a shared counter, so which thread takes
// which job varies from run to run; callers make jobs independent (tiles own
// disjoint pixels) and keep per-worker results apart, so the outcome does
// not. The calling thread works too, as worker 0; the threads sleep between
// batches.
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
    void Work(int worker);
    void Stop();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t batch_ = 0;  // bumped for every batch; threads wait for a new one
    bool stopping_ = false;
    int busy_ = 0;  // threads still inside the current batch
    const std::function<void(int, int)>* job_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
};

}  // namespace vxr
