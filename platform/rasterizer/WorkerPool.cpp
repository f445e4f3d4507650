#include "WorkerPool.h"

#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxr {

namespace {

// How long an idle thread looks for the next batch before it sleeps: longer
// than the gaps between the batches of one frame (a clear, the set-up of a
// draw), shorter than a frame. Past the first few microseconds it yields
// the processor between looks, so on a busy machine the threads that have
// work (the caller among them) run first.
constexpr std::chrono::microseconds kSpin{2000};
constexpr std::chrono::microseconds kBusySpin{20};
// A look this long after the one before means the thread was descheduled:
// the machine has more runnable threads than processors. Spinning on then
// takes processor time from the threads with work (ours among them, a
// straggler holding a batch's last job first) and, as the scheduler
// counts it, pushes our threads behind the others' when they do have
// work; a sleeping thread gives the time up and is run soon after its
// wake-up. So the thread sleeps at once.
constexpr std::chrono::microseconds kDescheduled{200};

inline void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Spins until done(), the spin time is over or the thread was descheduled;
// whether done() came true.
template <class Done>
bool SpinUntil(Done&& done) {
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            Pause();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kSpin || now - last >= kDescheduled) return done();
        last = now;
        if (now - start >= kBusySpin) {
            std::this_thread::yield();
            // A yield that ran another thread counts as being descheduled.
            const auto back = std::chrono::steady_clock::now();
            if (back - now >= kDescheduled) return done();
            last = back;
        }
    }
}

}  // namespace

WorkerPool::~WorkerPool() {
    Stop();
}

void WorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stopping_.store(false);
}

void WorkerPool::SetWorkers(int count) {
    if (count < 1) count = 1;
    if (count == Workers()) return;
    Stop();
    // New threads wait for the batch after the last one run.
    const uint32_t seen = batch_.load();
    for (int w = 1; w < count; ++w) threads_.emplace_back([this, w, seen] { Loop(w, seen); });
}

void WorkerPool::Work(uint32_t batch, int count, const std::function<void(int, int)>& job, int worker) {
    uint64_t v = next_.load(std::memory_order_acquire);
    for (;;) {
        if (uint32_t(v >> 32) != batch || int(uint32_t(v)) >= count) return;
        if (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
        job(int(uint32_t(v)), worker);
        // Sequentially consistent with the caller's callerAsleep_ store
        // before it checks finished_: one of the two sees the other.
        if (finished_.fetch_add(1) + 1 == count && callerAsleep_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        v = next_.load(std::memory_order_acquire);
    }
}

void WorkerPool::Loop(int worker, uint32_t seen) {
    for (;;) {
        auto fresh = [&] { return stopping_.load(std::memory_order_acquire) || batch_.load() != seen; };
        if (!SpinUntil(fresh)) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Counted before the check, so Run either sees a sleeper or
            // this thread sees the new batch.
            sleepers_.fetch_add(1);
            wake_.wait(lock, fresh);
            sleepers_.fetch_sub(1);
        }
        if (stopping_.load(std::memory_order_acquire)) return;
        seen = batch_.load(std::memory_order_acquire);
        const std::function<void(int, int)>* job = job_.load(std::memory_order_acquire);
        const int count = count_.load(std::memory_order_acquire);
        Work(seen, count, *job, worker);
    }
}

void WorkerPool::Run(int count, const std::function<void(int, int)>& job) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) job(i, 0);
        return;
    }
    Start(count, job);
    Join();
}

void WorkerPool::Start(int count, const std::function<void(int, int)>& job) {
    startedJob_ = &job;
    startedCount_ = count;
    if (count <= 0 || threads_.empty()) {
        finished_.store(0, std::memory_order_relaxed);
        return;  // Join runs them
    }
    const uint32_t batch = batch_.load(std::memory_order_relaxed) + 1;
    startedBatch_ = batch;
    finished_.store(0, std::memory_order_relaxed);
    next_.store(uint64_t(batch) << 32, std::memory_order_release);
    job_.store(&job, std::memory_order_release);
    count_.store(count, std::memory_order_release);
    batch_.store(batch);
    if (sleepers_.load() > 0) {
        // Taking the lock orders this wake after a sleeper's last check.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
}

void WorkerPool::Join() {
    const std::function<void(int, int)>* job = startedJob_;
    const int count = startedCount_;
    startedJob_ = nullptr;
    if (!job || count <= 0) return;
    if (threads_.empty()) {
        for (int i = 0; i < count; ++i) (*job)(i, 0);
        startedCount_ = 0;
        return;
    }
    Work(startedBatch_, count, *job, 0);
    auto allDone = [&] { return finished_.load(std::memory_order_acquire) == count; };
    if (!SpinUntil(allDone)) {
        std::unique_lock<std::mutex> lock(mutex_);
        callerAsleep_.store(true);
        done_.wait(lock, allDone);
        callerAsleep_.store(false);
    }
}

}  // namespace vxr
