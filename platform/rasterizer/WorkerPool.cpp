#include "WorkerPool.h"

namespace vxr {

WorkerPool::~WorkerPool() {
    Stop();
}

void WorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stopping_ = false;
}

void WorkerPool::SetWorkers(int count) {
    if (count < 1) count = 1;
    if (count == Workers()) return;
    Stop();
    for (int w = 1; w < count; ++w) threads_.emplace_back([this, w] { Loop(w); });
}

void WorkerPool::Work(uint32_t batch, int count, const std::function<void(int, int)>& job, int worker) {
    uint64_t v = next_.load(std::memory_order_acquire);
    for (;;) {
        if (uint32_t(v >> 32) != batch || int(uint32_t(v)) >= count) return;
        if (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
        job(int(uint32_t(v)), worker);
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        v = next_.load(std::memory_order_acquire);
    }
}

void WorkerPool::Loop(int worker) {
    uint32_t seen = 0;
    for (;;) {
        const std::function<void(int, int)>* job;
        int count;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
            if (stopping_) return;
            seen = batch_;
            job = job_;
            count = count_;
        }
        Work(seen, count, *job, worker);
    }
}

void WorkerPool::Run(int count, const std::function<void(int, int)>& job) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) job(i, 0);
        return;
    }
    uint32_t batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch = ++batch_;
        job_ = &job;
        count_ = count;
        finished_.store(0, std::memory_order_relaxed);
        next_.store(uint64_t(batch) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    Work(batch, count, job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == count; });
}

}  // namespace vxr
