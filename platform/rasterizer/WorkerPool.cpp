#include "WorkerPool.h"

#include <chrono>
#include <cstdlib>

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
    cursors_ = std::make_unique<Cursor[]>(size_t(count));
    for (int w = 1; w < count; ++w) threads_.emplace_back([this, w, seen] { Loop(w, seen); });
}

int WorkerPool::Take(uint32_t batch, int list) {
    constexpr uint64_t kMask = (uint64_t(1) << kJobBits) - 1;
    std::atomic<uint64_t>& cursor = cursors_[size_t(list)].next;
    uint64_t v = cursor.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t next = v >> (64 - kJobBits), end = (v >> kBatchBits) & kMask;
        if ((v & ((uint64_t(1) << kBatchBits) - 1)) != (batch & ((uint64_t(1) << kBatchBits) - 1)) || next >= end)
            return -1;
        if (cursor.compare_exchange_weak(v, v + (uint64_t(1) << (64 - kJobBits)), std::memory_order_acq_rel))
            return int(next);
    }
}

void WorkerPool::Work(uint32_t batch, int count, const std::function<void(int, int)>& job, int worker) {
    // Its own jobs first, then the others' in turn.
    const int workers = Workers();
    for (int k = 0; k < workers; ++k) {
        const int list = worker + k < workers ? worker + k : worker + k - workers;
        for (int i; (i = Take(batch, list)) >= 0;) {
            job(i, worker);
            // Sequentially consistent with the caller's callerAsleep_ store
            // before it checks finished_: one of the two sees the other.
            if (finished_.fetch_add(1) + 1 == count && callerAsleep_.load()) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
        }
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

void WorkerPool::RunOwned(int count, const int* bounds, const std::function<void(int, int)>& job) {
    if (count <= 0) return;
    if (threads_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) job(i, 0);
        return;
    }
    Start(count, job, bounds);
    Join();
}

void WorkerPool::BlockBounds(int count, std::vector<int>& bounds) const {
    const int workers = Workers();
    bounds.resize(size_t(workers) + 1);
    for (int w = 0; w <= workers; ++w) bounds[size_t(w)] = int(int64_t(count) * w / workers);
}

void WorkerPool::Start(int count, const std::function<void(int, int)>& job, const int* bounds) {
    startedJob_ = &job;
    startedCount_ = count;
    if (count <= 0 || threads_.empty()) {
        finished_.store(0, std::memory_order_relaxed);
        return;  // Join runs them
    }
    // Past the cursors' range the jobs are not handed out; no caller comes near.
    if (count >= (1 << kJobBits)) std::abort();
    const uint32_t batch = batch_.load(std::memory_order_relaxed) + 1;
    startedBatch_ = batch;
    finished_.store(0, std::memory_order_relaxed);
    const uint64_t tag = batch & ((uint64_t(1) << kBatchBits) - 1);
    const int workers = Workers();
    for (int w = 0; w < workers; ++w) {
        // Without bounds every job is worker 0's, and all take from its list.
        const uint64_t from = bounds ? uint64_t(bounds[w]) : (w == 0 ? 0 : uint64_t(count));
        const uint64_t to = bounds ? uint64_t(bounds[w + 1]) : uint64_t(count);
        cursors_[size_t(w)].next.store(from << (64 - kJobBits) | to << kBatchBits | tag, std::memory_order_release);
    }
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
